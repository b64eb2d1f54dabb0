#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/xlsx/workbook.h"
#include "support/temp_home.h"

namespace tamrivo::app {
namespace {

bool is_loaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Linked as the program is: none of the workbook libraries is loaded before the first
// workbook, and written and read back through the forwarded functions, a workbook keeps
// its cells. A library loaded from the start means the core calls one of its functions
// that workbook_libraries_posix.cpp does not forward.
TEST(WorkbookLibrariesTest, LoadedByTheFirstWorkbook) {
  const char* libraries[] = {TAMRIVO_ZIP_SONAME, TAMRIVO_XLSXWRITER_SONAME, TAMRIVO_DEFLATE_SONAME};
  for (const char* library : libraries) EXPECT_FALSE(is_loaded(library)) << library;

  test::TempDir folder;
  const std::string long_text(5000, 'x');  // stored compressed, so libdeflate unpacks it
  xlsx::write_workbook(folder / "명렬.xlsx", {{std::string("번호"), std::string("이름")},
                                              {1.0, std::string("김하나 ") + long_text}});
  const xlsx::Workbook book = xlsx::read_workbook(folder / "명렬.xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].at(1, 2).text, "이름");
  EXPECT_EQ(book.sheets[0].at(2, 1).number, 1.0);
  EXPECT_EQ(book.sheets[0].at(2, 2).text, "김하나 " + long_text);

  for (const char* library : libraries) EXPECT_TRUE(is_loaded(library)) << library;
}

}  // namespace
}  // namespace tamrivo::app
