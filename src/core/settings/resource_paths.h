#pragma once

#include <filesystem>
#include <string_view>

namespace tamrivo::settings {

// The folder of the pictures ("images/") and workbook templates ("resources/") that
// ship with the program. By default "data" beside the executable, or the installed
// "share/tamrivo"; a program that carries them inside itself unpacks them at start and
// names the folder here.
std::filesystem::path resource_folder();
void set_resource_folder(const std::filesystem::path& folder);

// A file shipped with the program: the resource folder joined with `relative_path`
// (e.g. "images/시트_과목명.png", "resources/(서식)학기말종합의견.xlsx").
std::filesystem::path resource_path(std::string_view relative_path);

}  // namespace tamrivo::settings
