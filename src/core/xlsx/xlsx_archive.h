#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef struct zip zip_t;
typedef struct zip_stat zip_stat_t;

namespace tamrivo::workbook::detail {

// The zip container of an .xlsx file. Every part is read with a size bound and the
// archive counts what has been unpacked in total, so a zip bomb ends in
// WorkbookError instead of filling memory; the sizes that the archive itself
// states are not trusted.
class XlsxArchive {
 public:
  // Fails with WorkbookError when the file cannot be opened or is not a zip archive.
  static XlsxArchive open_file(const std::filesystem::path& path);
  // `bytes` must outlive the archive.
  static XlsxArchive open_bytes(std::string_view bytes);

  XlsxArchive(XlsxArchive&& other) noexcept;
  XlsxArchive& operator=(XlsxArchive&&) = delete;
  ~XlsxArchive();

  // A part by its name inside the package ("xl/workbook.xml"), matched without case
  // as packages require; nothing when the archive lacks it.
  std::optional<std::string> read_if_present(std::string_view part, std::size_t limit);
  std::string read(std::string_view part, std::size_t limit);

 private:
  explicit XlsxArchive(zip_t* zip);
  std::string inflate_whole(std::uint64_t index, const zip_stat_t& stat, std::string_view part);
  std::string inflate_streamed(std::uint64_t index, std::string_view part, std::size_t budget);

  zip_t* zip_;
  std::size_t unpacked_ = 0;
};

}  // namespace tamrivo::workbook::detail
