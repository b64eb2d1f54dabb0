/*
 * Opens a zip-based workbook from a file or from memory through libzip and unpacks single parts
 * into strings. Both ways of opening build a libzip source and pass it through the same checks,
 * and the resulting archive object owns the handle until it is destroyed or moved from. Successful
 * reads add to a running total, so one overall limit covers the parts unpacked from an archive, on
 * top of the limit given for a single read.
 */
#include "core/workbook/xlsx_archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>

#include "core/workbook/read_errors.h"
#include "core/workbook/workbook.h"
#include "platform/text.h"

namespace tamrivo::workbook::detail {
namespace {

// More than any workbook a teacher keeps; beyond these the file is refused.
constexpr std::size_t max_unpacked_total = 300u << 20;
constexpr zip_int64_t max_entries = 100'000;

std::string not_xlsx_message() {
  return "올바른 엑셀(.xlsx) 파일이 아닙니다. 암호가 걸린 파일이나 .xls 파일이라면 엑셀에서 암호를 풀고 "
         "'Excel 통합 문서(*.xlsx)'로 다시 저장해주세요.";
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// Takes over the source: libzip leaves it with the caller when opening fails, so it is freed here,
// and an opened archive owns it, so zip_discard alone releases both.
zip_t* open_source(zip_source_t* source, zip_error_t& error) {
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    throw WorkbookError(not_xlsx_message());
  }
  if (zip_get_num_entries(zip, 0) > max_entries) {
    zip_discard(zip);
    throw WorkbookError(too_large_message());
  }
  return zip;
}

// Closes the entry on every way out of read_if_present, including the throws inside its loop.
struct ZipFile {
  zip_file_t* file;
  ~ZipFile() {
    if (file != nullptr) zip_fclose(file);
  }
};

}  // namespace

XlsxArchive::XlsxArchive(zip_t* zip) : zip_(zip) {}

XlsxArchive::XlsxArchive(XlsxArchive&& other) noexcept : zip_(other.zip_), unpacked_(other.unpacked_) {
  other.zip_ = nullptr;
}

XlsxArchive::~XlsxArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

XlsxArchive XlsxArchive::open_file(const std::filesystem::path& path) {
  std::FILE* file = open_for_reading(path);
  if (file == nullptr) {
    throw WorkbookError("엑셀 파일을 열 수 없습니다: " + platform::path_to_utf8(path.filename()));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    // The source owns the FILE only once it has been created, so this path closes it by hand.
    std::fclose(file);
    throw WorkbookError(not_xlsx_message());
  }
  return XlsxArchive(open_source(source, error));
}

XlsxArchive XlsxArchive::open_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, and it isn't copied either, so the caller's bytes
  // must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) throw WorkbookError(not_xlsx_message());
  return XlsxArchive(open_source(source, error));
}

std::optional<std::string> XlsxArchive::read_if_present(std::string_view part, std::size_t limit) {
  const std::string name(part);
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;

  // The subtraction can't wrap, since the total grows only by sizes within this budget: with 290
  // MiB unpacked and a limit of 50 MiB, 10 MiB remain.
  const std::size_t budget = std::min(limit, max_unpacked_total - unpacked_);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > budget) {
    throw WorkbookError(too_large_message());
  }
  ZipFile file{zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0)};
  if (file.file == nullptr) throw WorkbookError(damaged_message(part));

  // The stated size only sizes the buffer; the budget bounds what is really unpacked.
  constexpr std::size_t chunk = 1 << 16;
  std::string bytes;
  // The extra chunk covers the last pass, which enlarges the string once more just to learn that
  // nothing is left.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) bytes.reserve(static_cast<std::size_t>(stat.size) + chunk);
  std::size_t size = 0;
  while (true) {
    bytes.resize(size + chunk);
    const zip_int64_t count = zip_fread(file.file, bytes.data() + size, chunk);
    if (count < 0) throw WorkbookError(damaged_message(part));
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
    if (size > budget) throw WorkbookError(too_large_message());
  }
  bytes.resize(size);
  unpacked_ += bytes.size();
  return bytes;
}

std::string XlsxArchive::read(std::string_view part, std::size_t limit) {
  auto bytes = read_if_present(part, limit);
  if (!bytes) throw WorkbookError(damaged_message(part));
  return std::move(*bytes);
}

}  // namespace tamrivo::workbook::detail
