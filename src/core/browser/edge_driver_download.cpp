#include "core/browser/edge_driver_download.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/http/http_client.h"
#include "core/settings/build_settings.h"
#include "platform/files.h"

namespace tamrivo::browser {
namespace {

using namespace std::chrono_literals;

constexpr const char* archive_name = "edgedriver_win64.zip";
constexpr const char* driver_entry = "msedgedriver.exe";
// The archive is about 10 MB and the driver inside about 20 MB.
constexpr std::size_t max_archive_bytes = 64u << 20;
constexpr std::size_t max_driver_bytes = 128u << 20;
constexpr http::Timeouts download_timeouts{10s, 5min};

struct ArchiveCloser {
  // Discarding closes the archive without writing anything back and also frees the source it was
  // opened from.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string fetch_archive(std::string_view edge_version) {
  auto request = http::Request::get(settings::build_settings().edgedriver_base_url +
                                    std::string(edge_version) + "/" + archive_name);
  request.timeouts = download_timeouts;
  auto response = http::fetch(request, max_archive_bytes);
  if (response.status != 200) {
    throw std::runtime_error("Microsoft에서 드라이버를 받을 수 없습니다 (HTTP " +
                             std::to_string(response.status) + ")");
  }
  return std::move(response.body);
}

std::unique_ptr<zip_t, ArchiveCloser> open_archive(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It keeps pointing into `bytes`, so the string must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  // Only a successful open takes over the source; after a failed one it still has to be freed
  // here.
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  zip_error_fini(&error);
  if (archive == nullptr) throw std::runtime_error("드라이버 압축 파일을 열 수 없습니다.");
  return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

// Writes the entry to `target`, counting the bytes as they come rather than trusting
// the size the archive states.
void unpack_entry(zip_t* archive, const std::filesystem::path& target) {
  // Flags of 0 ask for the exact full name, so an entry in a subfolder or in other letter case is
  // not found.
  const zip_int64_t index = zip_name_locate(archive, driver_entry, 0);
  if (index < 0) throw std::runtime_error("드라이버 압축 파일에 msedgedriver.exe가 없습니다.");
  std::unique_ptr<zip_file_t, EntryCloser> entry(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!entry) throw std::runtime_error("드라이버 압축 파일을 풀 수 없습니다.");
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  char buffer[8192];
  std::size_t total = 0;
  zip_int64_t count = 0;
  while ((count = zip_fread(entry.get(), buffer, sizeof(buffer))) > 0) {
    total += static_cast<std::size_t>(count);
    // Tested before the write, so at most 128 MiB (134217728 bytes) reach the disk.
    if (total > max_driver_bytes) throw std::runtime_error("드라이버 압축 파일이 너무 큽니다.");
    out.write(buffer, count);
  }
  out.close();
  // A negative count is a read error, where 0 is the normal end. The stream is tested after close
  // because the last buffered bytes are written then, and a full disk may show only at that point.
  if (count < 0 || !out) throw std::runtime_error("드라이버 압축 파일을 풀 수 없습니다.");
}

}  // namespace

std::filesystem::path download_edge_driver_from_microsoft(std::string_view edge_version,
                                                          const std::filesystem::path& folder) {
  const auto bytes = fetch_archive(edge_version);
  // Declared after `bytes`, so it is destroyed first, while the buffer it reads still exists.
  const auto archive = open_archive(bytes);
  const auto target = folder / driver_entry;
  const auto part = folder / (std::string(driver_entry) + ".part");
  try {
    unpack_entry(archive.get(), part);
    platform::replace_file(part, target);
  } catch (...) {
    // By now unwinding has closed the output stream, which matters on Windows, where an open file
    // usually cannot be deleted.
    platform::delete_regular_file(part);
    throw;
  }
  return target;
}

}  // namespace tamrivo::browser
