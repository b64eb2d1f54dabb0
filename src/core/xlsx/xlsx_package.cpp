/*
 * Follows a workbook's structure from the zip down to its sheets and notes where each part lies.
 * read_package asks the package's own relationships for the main document, reads that document's
 * relationships and joins its sheet list to them by id. Targets come out as paths from the package
 * root, ready for the archive. read_date_styles is a second step, given the styles part that
 * read_package found. Both load XML through parse, which bounds the size and answers unreadable
 * markup with WorkbookError.
 */
#include "core/xlsx/xlsx_package.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>

#include "core/xlsx/number_formats.h"
#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_limits.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {
namespace {

// One internal relationship: `type` is the whole type URI, compared by its ending, and `target` is
// already resolved from the package root.
struct Relationship {
  std::string type;
  std::string target;
};

std::string_view node_name(const pugi::xml_node& node) { return local_name(node.name()); }

// The first child element of that local name. Where there is none the null node comes back, whose
// children and attributes are empty in pugixml, so callers chain lookups without a check.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node node : parent.children()) {
    if (node.type() == pugi::node_element && node_name(node) == name) return node;
  }
  return {};
}

// An attribute by local name, so that r:id and x:id alike are found.
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute found : node.attributes()) {
    if (local_name(found.name()) == name) return found;
  }
  return {};
}

// A missing part that is not required gives an empty document, in which later lookups find
// nothing. A part that is there but empty or malformed is damage, required or not.
pugi::xml_document parse(XlsxArchive& archive, const std::string& part, bool required) {
  pugi::xml_document document;
  auto bytes = archive.read_if_present(part, limits::max_structure_part);
  if (!bytes) {
    if (required) throw WorkbookError(damaged_message(part));
    return document;
  }
  // By default pugixml drops a DOCTYPE silently; parse_doctype keeps it as a node, so that the
  // loop below can see and refuse it.
  const auto result =
      document.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_doctype);
  if (!result) throw WorkbookError(damaged_message(part));
  for (pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) throw WorkbookError(damaged_message(part));
  }
  return document;
}

// Relationship types are matched by ending because the transitional and strict forms of the format
// differ in the URI before it. The size test must come first: without it the subtraction would
// wrap and substr throw.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Keeps the slash, so that a name can be appended directly: "xl/workbook.xml" gives "xl/", and a
// part at the root gives "".
std::string folder_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Resolves a relationship target against the folder of the part that names it.
std::string resolve(const std::string& base_folder, const std::string& target) {
  // With base "xl/worksheets/" and target "../styles.xml", ".." drops "worksheets" and
  // "xl/styles.xml" remains. A ".." above the root is ignored.
  const std::string joined = target.starts_with('/') ? target.substr(1) : base_folder + target;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
  return resolved;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name gives "_rels/.rels", the
// relationships of the package itself.
std::string rels_part_of(const std::string& part) {
  const auto folder = folder_of(part);
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// Keyed by Id; of two with the same Id the later wins. A part without a relationships file gives
// an empty map.
std::map<std::string, Relationship> read_relationships(XlsxArchive& archive, const std::string& part) {
  std::map<std::string, Relationship> relationships;
  const auto document = parse(archive, rels_part_of(part), false);
  for (pugi::xml_node node : child(document, "Relationships").children()) {
    if (node_name(node) != "Relationship" ||
        std::strcmp(node.attribute("TargetMode").value(), "External") == 0) {
      continue;
    }
    relationships[node.attribute("Id").value()] = {
        node.attribute("Type").value(), resolve(folder_of(part), node.attribute("Target").value())};
  }
  return relationships;
}

// The part the package names as its main document, or, where it names none, the
// place spreadsheet programs give the workbook.
struct MainPart {
  std::string part;
  bool named = false;
};

// The map is ordered by Id, so among several matches the first Id in string order decides. `named`
// tells read_package whether a missing part is damage.
MainPart main_part(XlsxArchive& archive) {
  for (const auto& [id, relationship] : read_relationships(archive, "")) {
    if (ends_with(relationship.type, "/officeDocument")) return {relationship.target, true};
  }
  return {"xl/workbook.xml", false};
}

// Empty when no relationship has the type, which is how Package marks an absent part.
std::string target_of_type(const std::map<std::string, Relationship>& relationships, std::string_view type) {
  for (const auto& [id, relationship] : relationships) {
    if (ends_with(relationship.type, type)) return relationship.target;
  }
  return {};
}

bool is_true(const pugi::xml_attribute& flag) {
  return std::strcmp(flag.value(), "1") == 0 || std::strcmp(flag.value(), "true") == 0;
}

}  // namespace

Package read_package(XlsxArchive& archive) {
  const auto [part, named] = main_part(archive);
  const auto relationships = read_relationships(archive, part);
  // A main document the package names but lacks is damage; a zip archive that names
  // none and has no workbook, or whose main document is another kind (an OpenDocument
  // spreadsheet, a Word file), holds no workbook at all.
  const auto document = parse(archive, part, named);
  // An absent part that no relationship named gives an empty document and so ends here too.
  const pugi::xml_node workbook = child(document, "workbook");
  if (!workbook) throw WorkbookError(not_xlsx_message());

  Package package;
  package.date1904 = is_true(child(workbook, "workbookPr").attribute("date1904"));
  package.shared_strings_part = target_of_type(relationships, "/sharedStrings");
  package.styles_part = target_of_type(relationships, "/styles");
  // Document order is kept, as it is the tab order.
  for (pugi::xml_node sheet : child(workbook, "sheets").children()) {
    if (node_name(sheet) != "sheet") continue;
    const auto found = relationships.find(attribute(sheet, "id").value());
    // A sheet that leads nowhere would be missing without a word.
    if (found == relationships.end()) throw WorkbookError(damaged_message(part));
    // Chart sheets and dialog sheets hold no cells.
    if (!ends_with(found->second.type, "/worksheet")) continue;
    // Counts worksheets only, before adding: the sheet that would exceed max_sheets is refused.
    if (package.sheets.size() >= limits::max_sheets) throw WorkbookError(too_large_message());
    package.sheets.push_back({sheet.attribute("name").value(), found->second.target});
  }
  return package;
}

// The result is indexed by position in cellXfs, so each xf must add exactly one entry. It is empty
// without a styles part, and callers must expect an index past its end.
std::vector<bool> read_date_styles(XlsxArchive& archive, const std::string& styles_part) {
  std::vector<bool> date_styles;
  if (styles_part.empty()) return date_styles;
  const auto document = parse(archive, styles_part, false);
  const pugi::xml_node style_sheet = child(document, "styleSheet");

  // Collected before the xf elements are read, since those refer to formats by id.
  std::map<int, std::string> custom_formats;
  for (pugi::xml_node format : child(style_sheet, "numFmts").children()) {
    if (node_name(format) == "numFmt") {
      custom_formats[format.attribute("numFmtId").as_int(-1)] = format.attribute("formatCode").value();
    }
  }
  for (pugi::xml_node xf : child(style_sheet, "cellXfs").children()) {
    if (node_name(xf) != "xf") continue;
    const int id = xf.attribute("numFmtId").as_int(0);
    const auto custom = custom_formats.find(id);
    // A format the file defines wins over the built-in meaning of the same id.
    date_styles.push_back(custom != custom_formats.end() ? is_date_format_code(custom->second)
                                                         : is_builtin_date_format(id));
  }
  return date_styles;
}

}  // namespace tamrivo::xlsx::detail
