#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/process.h"
#include "platform/text_win.h"

namespace tamrivo::platform {
namespace {

// Quotes one argument so that CommandLineToArgvW and the C runtime give it back
// unchanged: backslashes count only before a quote, where they are doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring command_line(const std::filesystem::path& executable,
                          const std::vector<std::string>& arguments) {
  // The program name follows simpler rules: quoted whole, never escaped (a file name
  // cannot hold a quote).
  std::wstring line = L"\"" + executable.native() + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    append_quoted(line, win::widen(argument));
  }
  return line;
}

class NullDevice {
 public:
  NullDevice() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inheritable, OPEN_EXISTING, 0, nullptr);
  }
  ~NullDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Limits what a child inherits to the given handles; without it every inheritable
// handle of the program would leak into the child.
class InheritedHandles {
 public:
  explicit InheritedHandles(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    InitializeProcThreadAttributeList(list_, 1, 0, &size);
    UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof handle_, nullptr,
                              nullptr);
  }
  ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  HANDLE handle_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the executable itself (the application name is given, so no search and no
// command interpreter) and returns its process handle.
HANDLE create_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      DWORD flags, STARTUPINFOW& startup, bool inherit_handles) {
  std::wstring line = command_line(executable, arguments);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, inherit_handles, flags, nullptr,
                      nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    throw std::runtime_error("프로그램을 실행할 수 없습니다: " + win::narrow(executable.native()) + " (" +
                             win::system_message(error) + ")");
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

void start_detached_process(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  CloseHandle(create_process(executable, arguments, DETACHED_PROCESS, startup, false));
}

void exit_process_now(int status) {
  // TerminateProcess, unlike ExitProcess, runs no DLL detach code and no destructors.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

struct ChildProcess::Handle {
  HANDLE process = nullptr;
  ~Handle() {
    if (process != nullptr) CloseHandle(process);
  }
};

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
    : handle_(std::make_unique<Handle>()) {
  const NullDevice null_device;
  const InheritedHandles inherited(null_device.get());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError =
      null_device.get();
  startup.lpAttributeList = inherited.get();
  // No job object that kills on close: the browser the WebDriver service starts must
  // outlive this program, which ends without clean-up.
  handle_->process = create_process(executable, arguments, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                    startup.StartupInfo, true);
}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::running() { return WaitForSingleObject(handle_->process, 0) == WAIT_TIMEOUT; }

void ChildProcess::terminate() {
  if (!running()) return;
  TerminateProcess(handle_->process, 1);
  WaitForSingleObject(handle_->process, 5000);
}

}  // namespace tamrivo::platform
