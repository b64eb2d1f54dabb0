#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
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

// Closes the handle when the scope ends.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// Limits what a child inherits to the given handles; without it every inheritable
// handle of the program would leak into the child.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    InitializeProcThreadAttributeList(list_, 1, 0, &size);
    UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                              handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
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

// Starts without a console window, standard input and error on NUL and standard
// output on `output` (NUL when none is given), inheriting nothing else.
HANDLE spawn_quiet(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   HANDLE output = nullptr) {
  const OwnedHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                            0, nullptr));
  std::vector<HANDLE> handles = {null_device.get()};
  if (output != nullptr) handles.push_back(output);
  const InheritedHandles inherited(handles);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = startup.StartupInfo.hStdError = null_device.get();
  startup.StartupInfo.hStdOutput = output != nullptr ? output : null_device.get();
  startup.lpAttributeList = inherited.get();
  return create_process(executable, arguments, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                        startup.StartupInfo, true);
}

DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// A child's standard output. An anonymous pipe cannot be read with a time limit; a
// named pipe read with overlapped calls can.
class OutputPipe {
 public:
  OutputPipe() : OutputPipe(unique_name()) {}

  explicit OutputPipe(const std::wstring& name)
      : read_end_(CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr)),
        write_end_(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr)) {
    if (read_end_.get() == nullptr || write_end_.get() == nullptr || event_.get() == nullptr) {
      throw std::runtime_error("프로그램 출력을 받을 수 없습니다.");
    }
  }

  HANDLE write_end() const { return write_end_.get(); }
  void close_write_end() { write_end_.reset(); }

  // Reads until the child closes its end; false when the deadline passes or more than
  // `max_bytes` arrive.
  bool read_all_until(std::chrono::steady_clock::time_point deadline, std::size_t max_bytes,
                      std::string& output) {
    char buffer[4096];
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = event_.get();
      if (!ReadFile(read_end_.get(), buffer, sizeof buffer, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return true;
        if (error != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_.get(), milliseconds_until(deadline)) != WAIT_OBJECT_0) {
          CancelIo(read_end_.get());
          DWORD ignored = 0;
          GetOverlappedResult(read_end_.get(), &overlapped, &ignored, TRUE);
          return false;
        }
      }
      DWORD count = 0;
      if (!GetOverlappedResult(read_end_.get(), &overlapped, &count, FALSE)) {
        return GetLastError() == ERROR_BROKEN_PIPE;
      }
      if (output.size() + count > max_bytes) return false;
      output.append(buffer, count);
    }
  }

 private:
  static std::wstring unique_name() {
    static std::atomic<unsigned> serial{0};
    return L"\\\\.\\pipe\\tamrivo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(serial++);
  }

  OwnedHandle read_end_;
  OwnedHandle write_end_;
  OwnedHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

std::string run_and_capture_output(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds time_limit, std::size_t max_bytes) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  OutputPipe pipe;
  const OwnedHandle process(spawn_quiet(executable, arguments, pipe.write_end()));
  // Only the child holds the writing end now, so the reading ends with the child.
  pipe.close_write_end();
  std::string output;
  const bool complete = pipe.read_all_until(deadline, max_bytes, output);
  const bool ended =
      WaitForSingleObject(process.get(), complete ? milliseconds_until(deadline) : 0) == WAIT_OBJECT_0;
  const std::string program = win::narrow(executable.native());
  if (!complete || !ended) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    throw std::runtime_error("프로그램의 실행 결과를 제때 받을 수 없습니다: " + program);
  }
  DWORD status = 1;
  GetExitCodeProcess(process.get(), &status);
  if (status != 0) throw std::runtime_error("프로그램이 오류로 끝났습니다: " + program);
  return output;
}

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
  explicit Handle(HANDLE handle) : process(handle) {}
  OwnedHandle process;
};

// No job object that kills on close: the browser the WebDriver service starts must
// outlive this program, which ends without clean-up.
ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
    : handle_(std::make_unique<Handle>(spawn_quiet(executable, arguments))) {}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::running() { return WaitForSingleObject(handle_->process.get(), 0) == WAIT_TIMEOUT; }

void ChildProcess::terminate() {
  if (!running()) return;
  TerminateProcess(handle_->process.get(), 1);
  WaitForSingleObject(handle_->process.get(), 5000);
}

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(path_to_utf8(std::filesystem::path(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace tamrivo::platform
