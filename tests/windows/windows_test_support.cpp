/*
 * Gives the Windows tests their shared plumbing: UTF-8 and UTF-16 conversion, fixture and scratch
 * paths, whole-file reads and writes, registry edits and child processes. The fixture folder is
 * the one piece of shared state; it has to be set before a test asks for a fixture, since names
 * are simply appended to it. Registry and process helpers throw std::runtime_error when a key,
 * value or process cannot be created, with the key or program name converted to UTF-8 for the
 * message.
 */
#include "windows_test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tamrivo::wintest {
namespace {

std::filesystem::path& fixture_folder() {
  // Built on first use, so it does not depend on the order in which other globals are initialised.
  // The reference lets the setter replace the path in place.
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

std::wstring utf16(const std::string& utf8) {
  // The first call has no output buffer and just returns the length needed. Passing the byte count
  // keeps a terminator out of the result: the 6 bytes of "부산" give length 2. Empty input gives
  // length 0 and an empty string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

std::string utf8(const std::wstring& utf16) {
  const int size = static_cast<int>(utf16.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

void set_fixture_folder(const std::filesystem::path& folder) { fixture_folder() = folder; }

std::filesystem::path fixture(const std::wstring& name) { return fixture_folder() / name; }

std::filesystem::path scratch_folder(const std::wstring& name) {
  const auto folder = std::filesystem::temp_directory_path() / L"tamrivo-tests" / name;
  // Clears what an earlier run left behind; a folder that does not exist is no error here.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the function returns. Binary mode keeps "\n" from becoming "\r\n".
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // With an error code, exists() does not throw; a failed look counts as "not there yet" and is
    // tried again in 10 ms.
    std::error_code error;
    if (std::filesystem::exists(path, error)) return read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::vector<std::string> echoed_arguments(const std::string& output) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends with a NUL: "a\0b c\0" gives "a" and "b c". Two NULs in a row give an empty
  // argument, and text after the last NUL is dropped.
  for (std::size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(output.substr(start, end - start));
  }
  return arguments;
}

void set_registry_value(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                        DWORD size) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot create registry key " + utf8(key));
  }
  // The status is kept until the key is closed, so the handle is released before a failure throws.
  const LSTATUS status = RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set registry value in " + utf8(key));
}

void set_registry_text(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
  set_registry_value(root, key, name, REG_SZ, text.c_str(),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void delete_registry_key(HKEY root, const std::wstring& key) {
  RegDeleteTreeW(root, key.c_str());
  RegDeleteKeyW(root, key.c_str());
}

DWORD run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
  // The quoted program path comes first because the child reads it as argv[0]. CreateProcessW may
  // modify the command line, so it gets the writable buffer of this string.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& argument : arguments) line += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("cannot start " + utf8(program.native()));
  }
  CloseHandle(process.hThread);
  // After a timeout the child is ended with code 1, but this variable is left alone, so the caller
  // receives STILL_ACTIVE (259).
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  else
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace tamrivo::wintest
