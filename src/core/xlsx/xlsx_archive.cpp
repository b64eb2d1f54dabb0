/*
 * Opens a zip archive through libzip and hands out its parts unpacked, either whole as a string or
 * a stretch at a time through a PartStream. Both ways find the part with locate and get a byte
 * budget from budget_for; is_plain_deflate then decides between unpacking the raw deflate bytes
 * here and leaving the work to libzip. What is unpacked counts toward one total for the archive,
 * from which the next part's budget is reckoned. Damaged or oversized input ends in a
 * WorkbookError, lack of memory in std::bad_alloc.
 */
#include "core/xlsx/xlsx_archive.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_limits.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::xlsx::detail {
namespace {

// Takes over the source. A successful open hands it to the archive, so zip_discard releases both;
// after a failed open it still belongs to the caller and must be freed here.
zip_t* open_source(zip_source_t* source, zip_error_t& error) {
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    throw WorkbookError(not_xlsx_message());
  }
  if (zip_get_num_entries(zip, 0) > limits::max_entries) {
    zip_discard(zip);
    throw WorkbookError(too_large_message());
  }
  return zip;
}

struct ZipFile {
  zip_file_t* file;
  ~ZipFile() {
    if (file != nullptr) zip_fclose(file);
  }
};

// libzip fills in only the fields whose bits are set in `valid`, so the mask must be complete
// before the method, sizes and checksum are relied on.
bool is_plain_deflate(const zip_stat_t& stat) {
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return (stat.valid & needed) == needed && stat.comp_method == ZIP_CM_DEFLATE &&
         stat.encryption_method == ZIP_EM_NONE;
}

}  // namespace

// A plain deflated part is unpacked here from its packed bytes, its checksum taken
// with libdeflate: libzip takes it with zlib, which costs almost as much again as
// the unpacking. The part must come out at exactly the size and checksum the
// archive states; the stream's bound stops one that runs on past it.
class Inflater {
 public:
  // Negative window bits mean raw deflate: parts in a zip carry no zlib header or trailer, and so
  // no checksum that zlib could compare.
  explicit Inflater(const zip_stat_t& stat) : size_(stat.size), crc_(stat.crc), input_(1u << 16) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  // zlib's state points back to its z_stream, so the object must stay where it was built.
  // PartStream holds it by pointer and can therefore still be moved.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }

  // Up to `room` bytes unpacked from what `packed` gives; 0 at the end of the part.
  std::size_t read(zip_file_t* packed, char* out, std::size_t room, std::string_view part) {
    if (ended_ || room == 0) return 0;
    const auto given = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    // avail_out equals `given` until a byte comes out. inflate may take in input without producing
    // output, and returning 0 then would look like the end of the part, hence the loop.
    stream_.avail_out = given;
    while (!ended_ && stream_.avail_out == given) inflate_some(packed, part);
    const std::size_t count = given - stream_.avail_out;
    checksum_ = libdeflate_crc32(checksum_, out, count);
    done_ += count;
    // This verdict comes only with the end of the deflate data, after earlier stretches have been
    // handed out; a caller that stops sooner has read unchecked bytes.
    if (ended_ && (done_ != size_ || checksum_ != crc_)) throw WorkbookError(damaged_message(part));
    return count;
  }

 private:
  void inflate_some(zip_file_t* packed, std::string_view part) {
    if (stream_.avail_in == 0) {
      const zip_int64_t count = zip_fread(packed, input_.data(), input_.size());
      if (count <= 0) throw WorkbookError(damaged_message(part));  // the packed bytes end too soon
      stream_.next_in = input_.data();
      stream_.avail_in = static_cast<uInt>(count);
    }
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK && result != Z_STREAM_END) throw WorkbookError(damaged_message(part));
    ended_ = result == Z_STREAM_END;
  }

  z_stream stream_{};
  zip_uint64_t size_;
  std::uint32_t crc_;
  std::vector<Bytef> input_;
  zip_uint64_t done_ = 0;
  std::uint32_t checksum_ = 0;
  bool ended_ = false;
};

XlsxArchive::XlsxArchive(zip_t* zip) : zip_(zip) {}

XlsxArchive::XlsxArchive(XlsxArchive&& other) noexcept : zip_(other.zip_), unpacked_(other.unpacked_) {
  other.zip_ = nullptr;
}

XlsxArchive::~XlsxArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

XlsxArchive XlsxArchive::open_file(const std::filesystem::path& path) {
  std::FILE* file = platform::open_for_reading(path);
  if (file == nullptr) {
    throw WorkbookError("엑셀 파일을 열 수 없습니다: " + platform::path_to_utf8(path.filename()));
  }
  zip_error_t error;
  zip_error_init(&error);
  // From here the source owns the FILE and closes it when freed; only if none was made is the file
  // closed by hand.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    throw WorkbookError(not_xlsx_message());
  }
  return XlsxArchive(open_source(source, error));
}

XlsxArchive XlsxArchive::open_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It is not copied either, so `bytes` must outlive
  // the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) throw WorkbookError(not_xlsx_message());
  return XlsxArchive(open_source(source, error));
}

std::optional<std::uint64_t> XlsxArchive::locate(std::string_view part) {
  const std::string name(part);
  // The exact name goes first, so that of two entries differing only in case the one asked for
  // wins; the second search accepts a different spelling.
  zip_int64_t found = zip_name_locate(zip_, name.c_str(), 0);
  if (found < 0) found = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (found < 0) return std::nullopt;
  return static_cast<std::uint64_t>(found);
}

std::size_t XlsxArchive::budget_for(std::uint64_t index, std::string_view part, std::size_t limit,
                                    zip_stat_t& stat) {
  // With a total of 100, 70 already unpacked and a limit of 50, the budget is 30, and a part
  // stating 40 is refused before unpacking. Readers add no more than their budget, which keeps the
  // subtraction from wrapping. Streams open at the same time would each reckon from the same
  // total, so parts are to be streamed one after another.
  const std::size_t budget = std::min(limit, limits::max_unpacked_total - unpacked_);
  zip_stat_init(&stat);
  if (zip_stat_index(zip_, index, 0, &stat) != 0) throw WorkbookError(damaged_message(part));
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > budget) throw WorkbookError(too_large_message());
  return budget;
}

std::optional<std::string> XlsxArchive::read_if_present(std::string_view part, std::size_t limit) {
  const auto index = locate(part);
  if (!index) return std::nullopt;
  zip_stat_t stat;
  const std::size_t budget = budget_for(*index, part, limit, stat);
  std::string bytes =
      is_plain_deflate(stat) ? inflate_whole(*index, stat, part) : inflate_streamed(*index, part, budget);
  unpacked_ += bytes.size();
  return bytes;
}

std::optional<PartStream> XlsxArchive::stream_if_present(std::string_view part, std::size_t limit) {
  const auto index = locate(part);
  if (!index) return std::nullopt;
  zip_stat_t stat;
  const std::size_t budget = budget_for(*index, part, limit, stat);
  const bool plain = is_plain_deflate(stat);
  auto inflater = plain ? std::make_unique<Inflater>(stat) : nullptr;
  // The flag must match the inflater: with it libzip hands over the packed bytes as they lie,
  // without it the unpacked ones.
  zip_file_t* file = zip_fopen_index(zip_, *index, plain ? ZIP_FL_COMPRESSED : 0);
  if (file == nullptr) throw WorkbookError(damaged_message(part));
  return PartStream(file, std::move(inflater), std::string(part), budget, unpacked_);
}

PartStream XlsxArchive::stream(std::string_view part, std::size_t limit) {
  auto stream = stream_if_present(part, limit);
  if (!stream) throw WorkbookError(damaged_message(part));
  return std::move(*stream);
}

// Never throws for a part that is absent or states no size but gives 0, so 0 does not mean that
// the part is empty.
std::uint64_t XlsxArchive::stated_size(std::string_view part) {
  const auto index = locate(part);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (!index || zip_stat_index(zip_, *index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return 0;
  return stat.size;
}

PartStream::PartStream(zip_file_t* file, std::unique_ptr<Inflater> inflater, std::string part,
                       std::size_t budget, std::size_t& unpacked)
    : file_(file),
      inflater_(std::move(inflater)),
      part_(std::move(part)),
      budget_(budget),
      unpacked_(unpacked) {}

PartStream::PartStream(PartStream&& other) noexcept
    : file_(other.file_),
      inflater_(std::move(other.inflater_)),
      part_(std::move(other.part_)),
      budget_(other.budget_),
      unpacked_(other.unpacked_) {
  other.file_ = nullptr;
}

PartStream::~PartStream() {
  if (file_ != nullptr) zip_fclose(file_);
}

std::size_t PartStream::read(char* out, std::size_t room) {
  const std::size_t bytes = unpack(out, room);
  // The check must come before the subtraction, which would wrap otherwise: with 40 left, a read
  // of 50 throws and neither counter changes.
  if (bytes > budget_) throw WorkbookError(too_large_message());
  budget_ -= bytes;
  unpacked_ += bytes;
  return bytes;
}

// Without an inflater, libzip unpacks and checks the checksum as the end is read.
std::size_t PartStream::unpack(char* out, std::size_t room) {
  if (inflater_) return inflater_->read(file_, out, room, part_);
  const zip_int64_t count = zip_fread(file_, out, room);
  if (count < 0) throw WorkbookError(damaged_message(part_));
  return static_cast<std::size_t>(count);
}

// The usual case, an unencrypted deflated part whose sizes and checksum the archive
// states: unpacked in one step into exactly the stated size, which the budget has
// bounded, and checked against the stated checksum.
std::string XlsxArchive::inflate_whole(std::uint64_t index, const zip_stat_t& stat, std::string_view part) {
  ZipFile file{zip_fopen_index(zip_, index, ZIP_FL_COMPRESSED)};
  // Both sizes are only what the archive claims, so they are tested before memory is taken for
  // them. The packed size is bounded before it is multiplied; 10 packed bytes may state at most 11
  // times the ratio limit.
  if (file.file == nullptr || stat.comp_size > limits::max_unpacked_total ||
      stat.size > (stat.comp_size + 1) * limits::max_deflate_ratio) {
    throw WorkbookError(damaged_message(part));
  }
  std::string packed(static_cast<std::size_t>(stat.comp_size), '\0');
  for (std::size_t done = 0; done < packed.size();) {
    const zip_int64_t count = zip_fread(file.file, packed.data() + done, packed.size() - done);
    if (count <= 0) throw WorkbookError(damaged_message(part));
    done += static_cast<std::size_t>(count);
  }
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) throw std::bad_alloc();
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  std::size_t unpacked = 0;
  // Given a place for the count, libdeflate reports success even when the output falls short of
  // the room, so the count is compared too. Output that would run past the room is an error of its
  // own.
  const auto result = libdeflate_deflate_decompress(decompressor.get(), packed.data(), packed.size(),
                                                    bytes.data(), bytes.size(), &unpacked);
  if (result != LIBDEFLATE_SUCCESS || unpacked != bytes.size() ||
      libdeflate_crc32(0, bytes.data(), bytes.size()) != stat.crc) {
    throw WorkbookError(damaged_message(part));
  }
  return bytes;
}

// Any other part goes through libzip's own stream, counted against the budget as it
// comes.
std::string XlsxArchive::inflate_streamed(std::uint64_t index, std::string_view part, std::size_t budget) {
  ZipFile file{zip_fopen_index(zip_, index, 0)};
  if (file.file == nullptr) throw WorkbookError(damaged_message(part));
  constexpr std::size_t chunk = 1 << 16;
  std::string bytes;
  std::size_t size = 0;
  while (true) {
    // If reads fill their chunk, 100,000 bytes arrive as 65,536 and 34,464; a third read gives 0
    // and the string is cut back to size. That last read is needed, since libzip compares the
    // checksum at the end of the data. At most one chunk beyond the budget is ever held.
    bytes.resize(size + chunk);
    const zip_int64_t count = zip_fread(file.file, bytes.data() + size, chunk);
    if (count < 0) throw WorkbookError(damaged_message(part));
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
    if (size > budget) throw WorkbookError(too_large_message());
  }
  bytes.resize(size);
  return bytes;
}

std::string XlsxArchive::read(std::string_view part, std::size_t limit) {
  auto bytes = read_if_present(part, limit);
  if (!bytes) throw WorkbookError(damaged_message(part));
  return std::move(*bytes);
}

}  // namespace tamrivo::xlsx::detail
