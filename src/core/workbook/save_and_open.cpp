#include <filesystem>
#include <iostream>

#include "core/interaction.h"
#include "core/workbook/save_and_open.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace tamrivo::workbook {

std::optional<std::string> choose_xlsx_save_path(const std::string& initial_name, const std::string& title,
                                                 const std::string& kind, const std::string& source) {
  FileDialogOptions options;
  options.title = title + " 파일 저장 위치 선택";
  options.filter_label = "엑셀 파일";
  options.kind = kind;
  if (!source.empty()) options.initial_folder = platform::path_to_utf8(place_of(source).parent_path());
  options.filter_pattern = "*.xlsx";
  options.initial_name = "(Tamrivo)" + initial_name + ".xlsx";
  options.default_suffix = "xlsx";
  auto path = interaction().choose_save_file(options);
  if (path && path->empty()) return std::nullopt;
  return path;
}

std::string get_xlsx_save_path(const std::string& initial_name, const std::string& title,
                               const std::string& kind, const std::string& source) {
  const auto path = choose_xlsx_save_path(initial_name, title, kind, source);
  if (!path) raise_exception("파일 저장 위치를 선택하지 않았습니다.");
  return *path;
}

void refuse_unwritable_place(const std::string& save_path) {
  const auto path = platform::path_from_utf8(save_path);
  switch (platform::check_save_place(path)) {
    case platform::SavePlace::writable:
      return;
    case platform::SavePlace::folder_refuses:
      raise_exception("이 폴더에는 파일을 저장할 수 없습니다.\n" +
                      platform::path_to_utf8(path.parent_path()) + "\n\n다른 위치를 골라 주세요.");
    case platform::SavePlace::file_held:
      raise_exception(platform::path_to_utf8(path.filename()) +
                      " 파일을 바꿀 수 없습니다. 엑셀 등 다른 프로그램에 열려 있거나 읽기 전용입니다.\n\n"
                      "그 파일을 닫은 뒤 다시 시도하거나, 다른 위치를 골라 주세요.");
  }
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
