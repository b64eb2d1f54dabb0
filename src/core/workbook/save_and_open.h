#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamrivo::workbook {

// The save dialog for a result workbook ("(Tamrivo){initial_name}.xlsx", title
// "{title} 파일 저장 위치 선택"), opening in the folder of `source` (the workbook the
// result is made from) and remembering the folder for `kind`; raise_exception with
// "파일 저장 위치를 선택하지 않았습니다." when cancelled.
std::string get_xlsx_save_path(const std::string& initial_name, const std::string& title,
                               const std::string& kind = {}, const std::string& source = {});
// The same dialog; nothing when cancelled, and no box.
std::optional<std::string> choose_xlsx_save_path(const std::string& initial_name, const std::string& title,
                                                 const std::string& kind = {},
                                                 const std::string& source = {});

// raise_exception when no file can be saved at `save_path` (a folder that refuses new
// files, a file held open by another program or read-only), before any work is done
// for it.
void refuse_unwritable_place(const std::string& save_path);

// raise_exception with `message` when `save_path` names the workbook `source` (in any
// spelling): a result written over the workbook it was made from would take with it
// everything of that workbook that the result does not hold.
void refuse_saving_over(const std::string& source, const std::string& save_path, const std::string& message);

// The file `path` names, spelled one way: absolute, with links, "." and ".." resolved
// as far as the file exists; as given, made absolute, where that fails.
std::filesystem::path place_of(const std::string& path);

// Opens a saved file in its associated application; never fails: a failure prints
// "파일 자동 열기 실패: ..." on one line of standard output.
void open_file(const std::string& path);

}  // namespace tamrivo::workbook
