/*
 * Finds the files to hand out by reading the data folder afresh on each call, without a cache.
 * Both the release and the driver lookup end in single_file_in, which decides whether a version
 * folder counts as complete. File system failures arrive through error_code and lead to an empty
 * or shorter search, not an exception.
 */
#include "server/file_store.h"

#include <compare>

namespace tamrivo::server {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a link to a folder is refused, as is a missing path.
bool is_real_folder(const fs::path& folder) {
  std::error_code error;
  return fs::symlink_status(folder, error).type() == fs::file_type::directory;
}

}  // namespace

bool is_safe_file_name(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (const char c : name) {
    // Bytes above 0x7F are refused whether char is signed (negative, below 0x21) or unsigned
    // (above 0x7E).
    if (c < 0x21 || c > 0x7E || c == '"' || c == '\\' || c == '/' || c == ';') return false;
  }
  return true;
}

std::optional<StoredFile> single_file_in(const fs::path& folder) {
  if (!is_real_folder(folder)) return std::nullopt;
  std::error_code error;
  std::optional<StoredFile> found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto status = it->symlink_status(error);
    const auto name = it->path().filename().string();
    if (found || error || status.type() != fs::file_type::regular || !is_safe_file_name(name)) {
      return std::nullopt;
    }
    const auto size = it->file_size(error);
    if (error) return std::nullopt;
    found = StoredFile{it->path(), name, size};
  }
  // A failed increment ends the loop like a normal end; without this check a partly read folder
  // could pass as holding one file.
  if (error) return std::nullopt;
  return found;
}

std::optional<StoredFile> newest_release_above(const fs::path& releases, const Version& current) {
  if (!is_real_folder(releases)) return std::nullopt;
  std::error_code error;
  std::optional<Version> newest;
  std::optional<StoredFile> newest_file;
  for (fs::directory_iterator it(releases, error), end; !error && it != end; it.increment(error)) {
    const auto version = parse_program_version(it->path().filename().string());
    if (!version || std::is_lteq(compare_versions(*version, current))) continue;
    if (newest && std::is_lteq(compare_versions(*version, *newest))) continue;
    // newest moves on only when the folder yields a file, so an empty folder of the highest
    // version does not hide a complete lower one.
    if (auto file = single_file_in(it->path())) {
      newest = version;
      newest_file = std::move(file);
    }
  }
  return newest_file;
}

std::optional<StoredFile> stored_driver(const fs::path& drivers, const Version& version) {
  if (!is_real_folder(drivers)) return std::nullopt;
  return single_file_in(drivers / version_text(version));
}

}  // namespace tamrivo::server
