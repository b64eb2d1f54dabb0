/*
 * Keeps the region name and the last used dialog folders in two text files under the home folder.
 * Both are read through one decoder and written through one replace step. Nothing read from them
 * is cached: a call goes to the disk again and so sees what another copy of the program has saved.
 * A region that can't be saved reaches the user or the caller, while a folder that can't be
 * remembered is dropped in silence.
 */
#include "core/settings/local_settings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/errors.h"
#include "core/interaction.h"
#include "core/text_util.h"
#include "core/xlsx/replace_file_safely.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tamrivo::settings {
namespace {

constexpr std::string_view missing_region_message = "지역 교육청 정보가 없습니다. 설정해주세요.";
constexpr std::string_view first_start_message =
    "지역 교육청 정보가 없습니다.\n설정에서 등록하세요.\n기본 지역은 '서울'입니다.";
constexpr std::string_view default_region = "서울";

// A path that can't be queried gives false instead of an exception, so callers treat it like a
// missing file.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("설정 파일을 읽을 수 없습니다: " + platform::path_to_utf8(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string decode_setting_text(std::string bytes) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // The mark has to go here: strip() doesn't count U+FEFF as a blank, so it would stay in front of
  // the region name or the first folder kind.
  if (bytes.starts_with(bom)) bytes.erase(0, bom.size());
  // Tested before the legacy code page, whose conversion could also accept UTF-8 bytes and turn
  // them into other characters.
  if (platform::is_valid_utf8(bytes)) return bytes;
  if (auto converted = platform::legacy_codepage_to_utf8(bytes)) return *converted;
  return bytes;
}

namespace {

std::string read_setting_text(const std::filesystem::path& path) {
  return strip(decode_setting_text(read_bytes(path)));
}

// Writes `text` over `path` through a temporary file, so that a failed write keeps the old file.
bool write_whole_file(const std::filesystem::path& path, const std::string& text) {
  return xlsx::replace_file_safely(path, [&text](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a disk that fills up only at this point still makes the
    // result below false.
    out.close();
    return static_cast<bool>(out);
  });
}

using FolderTable = std::vector<std::pair<std::string, std::string>>;

FolderTable read_folder_table() {
  FolderTable table;
  std::string text;
  try {
    text = decode_setting_text(read_bytes(folders_file()));
  } catch (const std::exception&) {
    // No file yet, as before the first remembered folder, simply means an empty table.
    return table;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a line break gives npos, which becomes the text's size; `start` then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    // Split at the first tab: "notes<TAB>D:\work\r" gives {"notes", "D:\work"}, as strip() takes
    // off the \r of a Windows line end. A line without a tab is skipped, and so is gone after the
    // next remember_folder().
    if (tab != std::string::npos) table.emplace_back(line.substr(0, tab), strip(line.substr(tab + 1)));
    start = end + 1;
  }
  return table;
}

bool fits_one_line(std::string_view text) { return text.find_first_of("\t\r\n") == std::string_view::npos; }

std::string region_for_the_label() {
  try {
    return read_region();
  } catch (const UserError&) {
    return {};  // removed meanwhile: its box has been shown
  } catch (const std::exception& error) {
    // An unreadable file must not stop the start: the label stays blank and the
    // browser tasks report the region when they need it.
    interaction().show_error("오류", error.what());
    return {};
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& region_params() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"서울", "sen"}, {"경기", "goe"}, {"경남", "gne"}, {"부산", "pen"}, {"대구", "dge"}, {"대전", "dje"},
      {"경북", "gbe"}, {"세종", "sje"}, {"울산", "use"}, {"인천", "ice"}, {"광주", "gen"}, {"전남", "jne"},
      {"전북", "jbe"}, {"충남", "cne"}, {"충북", "cbe"}, {"강원", "gwe"}, {"제주", "jje"},
  };
  return table;
}

std::filesystem::path HOME_DIR() { return platform::home_dir(); }

std::filesystem::path driver_folder() { return HOME_DIR() / "drivers"; }

std::filesystem::path region_file() { return HOME_DIR() / "region.txt"; }

void delete_legacy_password_file() noexcept {
  // The error_code overloads report file errors without throwing; the catch takes what the path
  // look-up or an allocation throws, which would end the program if it left a noexcept function.
  try {
    std::error_code error;
    const auto path = platform::legacy_password_file();
    if (std::filesystem::exists(path, error)) std::filesystem::remove(path, error);
  } catch (...) {
  }
}

std::string read_region() {
  const auto path = region_file();
  // Checked first so that a missing file gives the message about the region and not the read error
  // of read_bytes(). An empty file passes and gives an empty region.
  if (!file_exists(path)) raise_exception(std::string(missing_region_message));
  return read_setting_text(path);
}

std::string get_region() {
  if (file_exists(region_file())) return region_for_the_label();
  interaction().show_error("오류", std::string(first_start_message));
  // A second copy of the program, started at the same time, may have saved the
  // teacher's region while this box waited: that region stays.
  if (file_exists(region_file())) return region_for_the_label();
  try {
    save_region(std::string(default_region));
  } catch (const std::exception& error) {
    interaction().show_error("오류", error.what());
  }
  // Returned even when saving failed, so the caller still has a region; with no file written, the
  // next call shows the first box again.
  return std::string(default_region);
}

void save_region(const std::string& region) {
  const auto path = region_file();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // The error code is tested and not the return value, which is also false when the folder already
  // exists.
  if (error) {
    throw std::runtime_error("설정 폴더를 만들 수 없습니다.\n" + platform::path_to_utf8(path.parent_path()) +
                             "\n(" + error.message() + ")");
  }
  // A failed write (a full disk) leaves the old region as it was.
  if (!write_whole_file(path, region)) {
    throw std::runtime_error("설정 파일을 저장할 수 없습니다.\n" + platform::path_to_utf8(path));
  }
}

// Unlike get_region(), shows no box and writes nothing, whatever state the file is in.
std::string initial_region_choice() {
  const auto path = region_file();
  if (!file_exists(path)) return std::string(default_region);
  try {
    return read_setting_text(path);
  } catch (const std::exception&) {
    return std::string(default_region);
  }
}

std::filesystem::path folders_file() { return HOME_DIR() / "folders.txt"; }

std::filesystem::path remembered_folder(std::string_view kind) {
  // The first line of this kind with a folder wins; later duplicates are ignored.
  for (const auto& [name, folder] : read_folder_table())
    if (name == kind && !folder.empty()) return platform::path_from_utf8(folder);
  return {};
}

void remember_folder(std::string_view kind, const std::filesystem::path& folder) noexcept {
  try {
    const std::string place = platform::path_to_utf8(folder);
    // A tab or line break inside either value would be split wrongly by read_folder_table().
    // Returning here leaves the file untouched, so an empty folder doesn't erase the one
    // remembered before.
    if (kind.empty() || place.empty() || !fits_one_line(kind) || !fits_one_line(place)) return;
    std::string text;
    // Copies the lines of other kinds and drops every old line of this one. With notes→A and
    // criteria→B stored, remembering notes→C writes criteria→B, then notes→C.
    for (const auto& [name, known] : read_folder_table())
      if (name != kind && fits_one_line(name)) text += name + "\t" + known + "\n";
    text += std::string(kind) + "\t" + place + "\n";
    std::error_code error;
    std::filesystem::create_directories(folders_file().parent_path(), error);
    if (!error) write_whole_file(folders_file(), text);
  } catch (...) {
  }
}

}  // namespace tamrivo::settings
