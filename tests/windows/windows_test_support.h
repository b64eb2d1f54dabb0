#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Helpers of the Windows platform tests: fixtures, scratch files, registry, processes.
namespace tamrivo::wintest {

std::wstring utf16(const std::string& utf8);
std::string utf8(const std::wstring& utf16);

void set_fixture_folder(const std::filesystem::path& folder);
// A file the test script or the build made, e.g. L"echo_args.exe".
std::filesystem::path fixture(const std::wstring& name);

// A fresh, empty folder of the given name under the system's temporary folder.
std::filesystem::path scratch_folder(const std::wstring& name);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The file's content once it exists, or nothing after `limit`.
std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10));

// The arguments echo_args.exe wrote to its output file.
std::vector<std::string> echoed_arguments(const std::string& output);

// Registry values under `root`, creating the key when missing.
void set_registry_value(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                        DWORD size);
void set_registry_text(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text);
void delete_registry_key(HKEY root, const std::wstring& key);

// Runs a program with plain arguments (no quotes or trailing backslashes inside),
// waits at most 30 s and gives its exit code.
DWORD run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

}  // namespace tamrivo::wintest
