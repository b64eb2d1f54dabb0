#include <filesystem>
#include <iostream>

#include "core/interaction.h"
#include "core/workbook/save_and_open.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace tamrivo::workbook {

std::string get_xlsx_save_path(const std::string& initial_name, const std::string& title) {
  FileDialogOptions options;
  options.title = title + " 파일 저장 위치 선택";
  options.filter_label = "Excel 파일";
  options.filter_pattern = "*.xlsx";
  options.initial_name = "(Tamrivo)" + initial_name + ".xlsx";
  options.default_suffix = "xlsx";
  const auto path = interaction().choose_save_file(options);
  if (!path || path->empty()) raise_exception("파일 저장 위치를 선택하지 않았습니다.");
  return *path;
}

void refuse_saving_over(const std::string& source, const std::string& save_path, const std::string& message) {
  std::error_code error;
  if (std::filesystem::equivalent(platform::path_from_utf8(source), platform::path_from_utf8(save_path),
                                  error))
    raise_exception(message);
}

std::filesystem::path place_of(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(platform::path_from_utf8(path), error).lexically_normal();
  const auto place = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : place;
}

void open_file(const std::string& path) {
  std::optional<std::string> failure;
  try {
    failure = platform::open_with_associated_application(place_of(path));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) std::cout << "파일 자동 열기 실패: " << *failure << std::endl;
}

}  // namespace tamrivo::workbook
