#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "core/xlsx/read_ahead.h"
#include "core/xlsx/read_errors.h"
#include "core/xlsx/shared_strings.h"
#include "core/xlsx/sheet_parser.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"
#include "core/xlsx/xlsx_limits.h"
#include "core/xlsx/xlsx_package.h"

namespace tamrivo::xlsx {
namespace {

using detail::XlsxArchive;

// A part too large to unpack whole, read in one pass: unpacked on a thread of its
// own as it is parsed.
template <typename Parse>
auto parse_streamed(detail::PartStream& stream, Parse parse) {
  std::optional<detail::ReadAhead> ahead;
  try {
    ahead.emplace(stream);
  } catch (const std::system_error&) {
    return parse(static_cast<detail::XmlSource&>(stream));  // no thread to be had: unpack here
  }
  return parse(static_cast<detail::XmlSource&>(*ahead));
}

// Such a part read in pieces as it is unpacked, or, where the pieces cannot make it,
// read again in one pass, which counts once toward what the archive may unpack. The
// pieces are parsed on workers, so the unpacking keeps this thread.
template <typename InPieces, typename OnePass>
auto read_streamed(XlsxArchive& archive, const std::string& part, std::size_t limit, InPieces in_pieces,
                   OnePass one_pass) {
  const std::size_t mark = archive.unpacked();
  auto stream = archive.stream(part, limit);
  if (auto read = in_pieces(static_cast<detail::XmlSource&>(stream))) return std::move(*read);
  archive.forget_unpacked_since(mark);
  auto again = archive.stream(part, limit);
  return parse_streamed(again, one_pass);
}

// One opened workbook: the structure and the shared strings are read once, each
// sheet only when asked for, everything counted against one budget.
class OpenWorkbook {
 public:
  explicit OpenWorkbook(XlsxArchive archive)
      : archive_(std::move(archive)),
        package_(detail::read_package(archive_)),
        date_styles_(detail::read_date_styles(archive_, package_.styles_part)) {}

  std::size_t sheet_count() const { return package_.sheets.size(); }

  Sheet sheet(std::size_t index) {
    if (index >= package_.sheets.size()) {
      throw WorkbookError(package_.sheets.empty()
                              ? std::string("엑셀 파일에 시트가 없습니다.")
                              : "엑셀 파일에 " + std::to_string(index + 1) + "번째 시트가 없습니다.");
    }
    const auto& entry = package_.sheets[index];
    budget_.take(limits::sheet_share);
    Sheet sheet = part_sheet(entry.part);
    sheet.name = entry.name;
    return sheet;
  }

 private:
  struct ReadPart {
    Sheet sheet;
    std::size_t cost;  // what it took from the budget
  };

  // A part that several sheets name is read once; every further sheet costs the same again.
  Sheet part_sheet(const std::string& part) {
    if (const auto read = read_parts_.find(part); read != read_parts_.end()) {
      budget_.take(read->second.cost);
      return read->second.sheet;
    }
    const detail::SheetContext context{shared_strings(), budget_, date_styles_, package_.date1904};
    const std::size_t before = budget_.left();
    Sheet sheet = parse_part(part, context);
    if (named_more_than_once(part)) read_parts_[part] = {sheet, before - budget_.left()};
    return sheet;
  }

  Sheet parse_part(const std::string& part, const detail::SheetContext& context) {
    const std::uint64_t size = archive_.stated_size(part);
    if (size <= limits::whole_part_limit)
      return detail::parse_sheet(archive_.read(part, limits::max_sheet_part), part, context);
    const auto stated = static_cast<std::size_t>(size);
    return read_streamed(
        archive_, part, limits::max_sheet_part,
        [&](detail::XmlSource& source) {
          return detail::parse_sheet_in_pieces(source, stated, part, context);
        },
        [&](detail::XmlSource& source) { return detail::parse_sheet(source, stated, part, context); });
  }

  bool named_more_than_once(const std::string& part) const {
    return std::count_if(package_.sheets.begin(), package_.sheets.end(),
                         [&](const auto& entry) { return entry.part == part; }) > 1;
  }

  const detail::SharedStrings& shared_strings() {
    if (!shared_strings_) shared_strings_ = read_shared_strings(package_.shared_strings_part);
    return *shared_strings_;
  }

  detail::SharedStrings read_shared_strings(const std::string& part) {
    if (part.empty()) return {};
    if (archive_.stated_size(part) > limits::whole_part_limit) {  // so the archive holds it
      return read_streamed(
          archive_, part, limits::max_shared_strings_part,
          [&](detail::XmlSource& source) {
            return detail::parse_shared_strings_in_pieces(source, part, budget_);
          },
          [&](detail::XmlSource& source) { return detail::parse_shared_strings(source, part, budget_); });
    }
    const auto xml = archive_.read_if_present(part, limits::max_shared_strings_part);
    return xml ? detail::parse_shared_strings(*xml, part, budget_) : detail::SharedStrings{};
  }

  XlsxArchive archive_;
  detail::Package package_;
  std::vector<bool> date_styles_;
  detail::ReadBudget budget_;
  std::optional<detail::SharedStrings> shared_strings_;
  std::map<std::string, ReadPart> read_parts_;
};

Workbook read_all(OpenWorkbook workbook) {
  Workbook result;
  for (std::size_t index = 0; index < workbook.sheet_count(); ++index)
    result.sheets.push_back(workbook.sheet(index));
  return result;
}

}  // namespace

Workbook read_workbook(const std::filesystem::path& path) {
  return read_all(OpenWorkbook(XlsxArchive::open_file(path)));
}

Workbook read_workbook_bytes(std::string_view bytes) {
  return read_all(OpenWorkbook(XlsxArchive::open_bytes(bytes)));
}

Sheet read_sheet(const std::filesystem::path& path, std::size_t index) {
  return OpenWorkbook(XlsxArchive::open_file(path)).sheet(index);
}

}  // namespace tamrivo::xlsx
