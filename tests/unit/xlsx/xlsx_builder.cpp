/*
 * Builds small .xlsx packages from hand-made XML, so that tests control exactly what a reader
 * meets. The styles and shared_strings functions produce optional part texts, package joins them
 * with the sheets and the relationships that link them, and write_zip stores the resulting map as
 * an archive. Strings from the caller go into the XML unescaped, so they must already be valid
 * markup, and this also lets a test pass in broken XML.
 */
#include "xlsx_builder.h"

#include <zip.h>

#include <stdexcept>

namespace tamrivo::test {
namespace {

const std::string main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the namespace of the r: prefix in the workbook part and as the stem of each
// relationship type.
const std::string relationship_base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + relationship_base + "/" + type + "\" Target=\"" +
         target + "\"/>";
}

}  // namespace

Parts package(const std::vector<std::pair<std::string, std::string>>& sheets, const std::string& shared,
              const std::string& style_sheet, bool date1904) {
  Parts parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  parts["_rels/.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      relationship("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>";
  std::string listed;
  std::string relationships;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Counts down while i counts up: of two sheets, the first gets sheet2.xml and the second
    // sheet1.xml. The id, sheetId and part name share this number, so the link from tab to part
    // holds.
    const std::string number = std::to_string(sheets.size() - i);
    const std::string id = "rIdSheet" + number;
    listed += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + number + "\" r:id=\"" + id + "\"/>";
    relationships += relationship(id, "worksheet", "worksheets/sheet" + number + ".xml");
    parts["xl/worksheets/sheet" + number + ".xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main_namespace + "\"><sheetData>" +
        sheets[i].second + "</sheetData></worksheet>";
  }
  // Without shared strings, both the part and its relationship are left out, so no link points to
  // a missing part.
  if (!shared.empty()) {
    parts["xl/sharedStrings.xml"] = shared;
    relationships += relationship("rIdStrings", "sharedStrings", "sharedStrings.xml");
  }
  if (!style_sheet.empty()) {
    parts["xl/styles.xml"] = style_sheet;
    // This target starts at the package root, while the others are relative to xl/, so a reader
    // has to resolve both forms.
    relationships += relationship("rIdStyles", "styles", "/xl/styles.xml");
  }
  parts["xl/workbook.xml"] = "<workbook xmlns=\"" + main_namespace + "\" xmlns:r=\"" + relationship_base +
                             "\">" + (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>" + listed +
                             "</sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      relationships + "</Relationships>";
  return parts;
}

// Replaces an existing file at the path. An encrypted_part that matches no name, such as the
// default "", leaves every part unencrypted.
void write_zip(const std::filesystem::path& path, const Parts& parts, const std::string& encrypted_part) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, content] : parts) {
    // The final 0 keeps ownership of the buffer with the caller. libzip reads it only in
    // zip_close, so parts must stay alive and unchanged until then; the loop binds by reference
    // for the same reason.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A successful zip_file_add takes over the source; after a failure it still belongs to this
      // function. Discarding the archive then drops it without writing.
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
    if (name == encrypted_part) {
      zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "password");
    }
  }
  // The archive is written here, so errors in reading, compressing or encrypting the parts surface
  // only now.
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::string shared_strings(const std::vector<std::string>& items) {
  std::string xml = "<sst xmlns=\"" + main_namespace + "\">";
  // An empty item still takes up an index, because cells refer to strings by position: in
  // {"<t>a</t>", ""}, index 1 is the <si/>.
  for (const auto& item : items) xml += item.empty() ? "<si/>" : "<si>" + item + "</si>";
  return xml + "</sst>";
}

std::string styles(const std::vector<std::pair<int, std::string>>& formats,
                   const std::vector<int>& cell_formats) {
  std::string xml = "<styleSheet xmlns=\"" + main_namespace + "\"><numFmts>";
  for (const auto& [id, code] : formats) {
    xml += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
  }
  xml += "</numFmts><cellXfs>";
  // A cell's s attribute is a position in this list, not a format id: with {0, 164}, s="1" selects
  // format 164.
  for (int id : cell_formats) xml += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
  return xml + "</cellXfs></styleSheet>";
}

}  // namespace tamrivo::test
