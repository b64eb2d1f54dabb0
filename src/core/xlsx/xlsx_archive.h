#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/xlsx/xml_stream.h"

typedef struct zip zip_t;
typedef struct zip_stat zip_stat_t;
typedef struct zip_file zip_file_t;

namespace tamrivo::xlsx::detail {

class Inflater;

// One part unpacked as it is read, counted against its bound as it comes. Valid
// while its archive lives.
class PartStream : public XmlSource {
 public:
  // `inflater` unpacks the packed bytes that `file` gives; without one, libzip unpacks.
  PartStream(zip_file_t* file, std::unique_ptr<Inflater> inflater, std::string part, std::size_t budget,
             std::size_t& unpacked);
  PartStream(PartStream&& other) noexcept;
  PartStream& operator=(PartStream&&) = delete;
  ~PartStream() override;

  std::size_t read(char* out, std::size_t room) override;

 private:
  std::size_t unpack(char* out, std::size_t room);

  zip_file_t* file_;
  std::unique_ptr<Inflater> inflater_;
  std::string part_;
  std::size_t budget_;
  std::size_t& unpacked_;
};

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
  // The same as a stream, for parts too large to hold whole.
  std::optional<PartStream> stream_if_present(std::string_view part, std::size_t limit);
  PartStream stream(std::string_view part, std::size_t limit);
  // The unpacked size the archive states for a part, which may be untrue; 0 when
  // the archive lacks the part or states none.
  std::uint64_t stated_size(std::string_view part);
  // What has been unpacked so far. A part read again from its start counts once:
  // forget_unpacked_since(mark) drops what was unpacked after unpacked() gave `mark`.
  std::size_t unpacked() const { return unpacked_; }
  void forget_unpacked_since(std::size_t mark) { unpacked_ = std::min(unpacked_, mark); }

 private:
  explicit XlsxArchive(zip_t* zip);
  std::optional<std::uint64_t> locate(std::string_view part);
  // What may still be unpacked of a part: its bound and what is left of the total.
  std::size_t budget_for(std::uint64_t index, std::string_view part, std::size_t limit, zip_stat_t& stat);
  std::string inflate_whole(std::uint64_t index, const zip_stat_t& stat, std::string_view part);
  std::string inflate_streamed(std::uint64_t index, std::string_view part, std::size_t budget);

  zip_t* zip_;
  std::size_t unpacked_ = 0;
};

}  // namespace tamrivo::xlsx::detail
