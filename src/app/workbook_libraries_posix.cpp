// The libraries of the workbook code, loaded at their first call instead of at program
// start: libzip and libxlsxwriter bring libcrypto, libbz2 and minizip along, and with
// libdeflate they took a few milliseconds of loading and relocating before the first
// window, for workbooks that a start-up never opens. The program links the functions
// the core calls from here instead of from the libraries (see CMakeLists.txt); each
// opens its library on its first call and hands the call on.
#include <dlfcn.h>
#include <libdeflate.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <stdexcept>
#include <string>

namespace tamrivo::app {
namespace {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* name) : name_(name), handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) fail();
  }

  template <typename Function>
  Function function(const char* symbol) const {
    void* address = dlsym(handle_, symbol);
    if (address == nullptr) fail();
    return reinterpret_cast<Function>(address);
  }

 private:
  [[noreturn]] void fail() const {
    const char* detail = dlerror();
    throw std::runtime_error(std::string("엑셀 파일 라이브러리(") + name_ + ")를 불러올 수 없습니다. (" +
                             (detail != nullptr ? detail : "") + ")");
  }

  const char* name_;
  void* handle_;  // kept for the process's life
};

const SharedLibrary& libzip() {
  static const SharedLibrary library(TAMRIVO_ZIP_SONAME);
  return library;
}

const SharedLibrary& libxlsxwriter() {
  static const SharedLibrary library(TAMRIVO_XLSXWRITER_SONAME);
  return library;
}

const SharedLibrary& libdeflate() {
  static const SharedLibrary library(TAMRIVO_DEFLATE_SONAME);
  return library;
}

}  // namespace
}  // namespace tamrivo::app

// Defines `name` with the header's declaration and hands the call on to the function
// of that name in `library`, looked up once. The arguments are names and lists, not
// expressions, so they take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAMRIVO_FORWARD(library, name, parameters, arguments)                              \
  extern "C" auto name parameters->decltype(name arguments) {                              \
    static const auto function = tamrivo::app::library().function<decltype(&name)>(#name); \
    return function arguments;                                                             \
  }
// NOLINTEND(bugprone-macro-parentheses)

TAMRIVO_FORWARD(libzip, zip_discard, (zip_t * archive), (archive))
TAMRIVO_FORWARD(libzip, zip_error_fini, (zip_error_t * error), (error))
TAMRIVO_FORWARD(libzip, zip_error_init, (zip_error_t * error), (error))
TAMRIVO_FORWARD(libzip, zip_fclose, (zip_file_t * file), (file))
TAMRIVO_FORWARD(libzip, zip_fopen_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                (archive, index, flags))
TAMRIVO_FORWARD(libzip, zip_fread, (zip_file_t * file, void* buffer, zip_uint64_t length),
                (file, buffer, length))
TAMRIVO_FORWARD(libzip, zip_get_num_entries, (zip_t * archive, zip_flags_t flags), (archive, flags))
TAMRIVO_FORWARD(libzip, zip_name_locate, (zip_t * archive, const char* name, zip_flags_t flags),
                (archive, name, flags))
TAMRIVO_FORWARD(libzip, zip_open_from_source, (zip_source_t * source, int flags, zip_error_t* error),
                (source, flags, error))
TAMRIVO_FORWARD(libzip, zip_source_buffer_create,
                (const void* data, zip_uint64_t length, int free_data, zip_error_t* error),
                (data, length, free_data, error))
TAMRIVO_FORWARD(libzip, zip_source_filep_create,
                (FILE * file, zip_uint64_t start, zip_int64_t length, zip_error_t* error),
                (file, start, length, error))
TAMRIVO_FORWARD(libzip, zip_source_free, (zip_source_t * source), (source))
TAMRIVO_FORWARD(libzip, zip_stat_index,
                (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                (archive, index, flags, stat))
TAMRIVO_FORWARD(libzip, zip_stat_init, (zip_stat_t * stat), (stat))

TAMRIVO_FORWARD(libxlsxwriter, workbook_new, (const char* filename), (filename))
TAMRIVO_FORWARD(libxlsxwriter, workbook_add_format, (lxw_workbook * workbook), (workbook))
TAMRIVO_FORWARD(libxlsxwriter, workbook_add_worksheet, (lxw_workbook * workbook, const char* name),
                (workbook, name))
TAMRIVO_FORWARD(libxlsxwriter, workbook_close, (lxw_workbook * workbook), (workbook))
TAMRIVO_FORWARD(libxlsxwriter, format_set_align, (lxw_format * format, uint8_t alignment),
                (format, alignment))
TAMRIVO_FORWARD(libxlsxwriter, format_set_text_wrap, (lxw_format * format), (format))
TAMRIVO_FORWARD(libxlsxwriter, worksheet_set_column,
                (lxw_worksheet * sheet, lxw_col_t first, lxw_col_t last, double width, lxw_format* format),
                (sheet, first, last, width, format))
TAMRIVO_FORWARD(libxlsxwriter, worksheet_write_number,
                (lxw_worksheet * sheet, lxw_row_t row, lxw_col_t column, double number, lxw_format* format),
                (sheet, row, column, number, format))
TAMRIVO_FORWARD(libxlsxwriter, worksheet_write_string,
                (lxw_worksheet * sheet, lxw_row_t row, lxw_col_t column, const char* text,
                 lxw_format* format),
                (sheet, row, column, text, format))

TAMRIVO_FORWARD(libdeflate, libdeflate_alloc_decompressor, (), ())
TAMRIVO_FORWARD(libdeflate, libdeflate_free_decompressor, (libdeflate_decompressor * decompressor),
                (decompressor))
TAMRIVO_FORWARD(libdeflate, libdeflate_deflate_decompress,
                (libdeflate_decompressor * decompressor, const void* in, size_t in_length, void* out,
                 size_t out_space, size_t* out_length),
                (decompressor, in, in_length, out, out_space, out_length))
TAMRIVO_FORWARD(libdeflate, libdeflate_crc32, (uint32_t crc, const void* buffer, size_t length),
                (crc, buffer, length))
