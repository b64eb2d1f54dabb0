#include "core/http/service_server.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

#include "core/settings/build_settings.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::http {
namespace {

// A longer answer makes fetch throw HttpError before any parsing.
constexpr std::size_t max_key_answer_bytes = 64 * 1024;

// Taking an unsigned char keeps UTF-8 bytes from 0x80 up out of the control range, so Korean names
// pass. Slashes are not listed because file_name_from_content_disposition has already cut at them.
bool is_forbidden_in_file_name(unsigned char c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Windows drops trailing dots and blanks, so "..." or "x." would not name what it says.
bool is_usable_file_name(std::string_view name) {
  // The trailing dot test also refuses "." and "..".
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (is_forbidden_in_file_name(static_cast<unsigned char>(c))) return false;
  }
  // commit later converts the name from UTF-8 to a path.
  return platform::is_valid_utf8(name);
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // The result is a view into the caller's text and lives no longer than that text.
  return text;
}

// Sixteen hex digits give 64 random bits, so downloads running side by side in one folder get
// different part names in practice.
std::string random_hex() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string text;
  for (int i = 0; i < 16; ++i) text += "0123456789abcdef"[digit(device)];
  return text;
}

// The body of a file answer while it arrives: a temporary file inside the target
// folder that only becomes the named file once complete, and is removed otherwise.
class PartFile {
 public:
  PartFile(std::filesystem::path folder, std::uint64_t max_bytes)
      : folder_(std::move(folder)), max_bytes_(max_bytes) {}
  // Covers each exit without a commit, including exceptions from the transfer. The stream is
  // closed first because Windows does not delete a file that is open this way; an empty path_
  // means open was never reached.
  ~PartFile() {
    if (stream_.is_open()) stream_.close();
    if (!path_.empty() && !committed_) platform::delete_regular_file(path_);
  }
  // A copy would delete the same part file a second time.
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void open() {
    // Placed in the target folder itself, so that the final rename stays on one volume.
    path_ = folder_ / platform::path_from_utf8(".download-" + random_hex() + ".part");
    stream_.open(path_, std::ios::binary | std::ios::trunc);
    if (!stream_) throw std::runtime_error("다운로드한 파일을 저장할 폴더에 쓸 수 없습니다.");
  }

  void write(std::string_view chunk) {
    // Counted before writing, so the chunk that crosses the limit never reaches the disk. With
    // max_driver_bytes (67108864) exactly 8192 full chunks fit; one more byte throws.
    written_ += chunk.size();
    if (written_ > max_bytes_) throw HttpError("다운로드한 파일이 너무 큽니다.");
    stream_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!stream_) throw std::runtime_error("다운로드한 파일을 저장하는 중 오류가 발생했습니다.");
  }

  std::filesystem::path commit(const std::string& name) {
    // Closing writes out what is still buffered, so a full disk may show up only here; hence the
    // check after it. The file must also be closed before it is renamed.
    stream_.close();
    if (!stream_) throw std::runtime_error("다운로드한 파일을 저장하는 중 오류가 발생했습니다.");
    const auto target = folder_ / platform::path_from_utf8(name);
    try {
      platform::replace_file(path_, target);
    } catch (const std::filesystem::filesystem_error&) {
      // committed_ is still false here, so the destructor removes the part file while the caller
      // gets a readable message.
      throw std::runtime_error(
          "다운로드한 파일을 저장할 수 없습니다. 다른 프로그램이 파일을 사용 중인지 확인해주세요.");
    }
    committed_ = true;
    return target;
  }

 private:
  std::filesystem::path folder_;
  std::uint64_t max_bytes_;
  std::uint64_t written_ = 0;
  std::filesystem::path path_;
  std::ofstream stream_;
  bool committed_ = false;
};

// The messages name the member but never quote its value, which keeps the key out of error texts.
std::string text_member(const nlohmann::json& body, const char* name) {
  const auto member = body.find(name);
  if (member == body.end()) {
    throw ServiceAnswerError(std::string("서버에서 받은 AI 접속 정보에 ") + name + " 값이 없습니다.");
  }
  if (!member->is_string()) {
    throw ServiceAnswerError(std::string("서버에서 받은 AI 접속 정보의 ") + name +
                             " 값이 올바르지 않습니다.");
  }
  return member->get<std::string>();
}

std::pair<std::string, std::string> key_answer_members(const std::string& answer) {
  // With false as the last argument bad JSON gives a discarded value instead of an exception.
  const auto body = nlohmann::json::parse(answer, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    throw ServiceAnswerError("서버에서 받은 AI 접속 정보를 읽을 수 없습니다.");
  }
  return {text_member(body, "SOLAR_API_KEY"), text_member(body, "SOLAR_ENDPOINT")};
}

Request service_get(std::string_view path, const Timeouts& timeouts) {
  Request request = Request::get(service_url(path));
  request.timeouts = timeouts;
  return request;
}

}  // namespace

std::string service_url(std::string_view path) { return settings::ROOT_URL() + std::string(path); }

std::string update_path(std::string_view current_version) {
  return "update/latest/" + std::string(current_version);
}

std::string driver_path(std::string_view edge_version) { return "drivers/ms/" + std::string(edge_version); }

std::string file_name_from_content_disposition(const std::optional<std::string>& header) {
  if (!header) throw ServiceAnswerError("서버 응답에 파일 이름이 없습니다.");
  constexpr std::string_view marker = "filename=";
  // For attachment; filename="C:\tmp\setup.exe" the text after the marker loses its quotes, then
  // everything up to the last separator, leaving setup.exe.
  const auto at = header->rfind(marker);
  if (at == std::string::npos) throw ServiceAnswerError("서버 응답에 파일 이름이 없습니다.");
  std::string_view name = strip_quotes(std::string_view(*header).substr(at + marker.size()));
  const auto separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  if (!is_usable_file_name(name)) throw ServiceAnswerError("서버가 보낸 파일 이름을 사용할 수 없습니다.");
  return std::string(name);
}

FileAnswer download_file_answer(std::string_view path, const std::filesystem::path& folder,
                                const IsFileAnswer& is_file_answer, std::uint64_t max_bytes,
                                const Timeouts& timeouts, const std::atomic<bool>* cancelled) {
  PartFile part(folder, max_bytes);
  std::optional<std::string> name;
  const HeadHandler on_head = [&](const ResponseHead& head) {
    if (!is_file_answer(head)) return false;
    name = file_name_from_content_disposition(head.header("Content-Disposition"));
    part.open();
    return true;
  };
  const BodySink sink = [&](std::string_view chunk) { part.write(chunk); };
  Request request = service_get(path, timeouts);
  request.cancelled = cancelled;
  const ResponseHead head = fetch_streamed(request, on_head, sink);
  if (!name) return {head.status, std::nullopt};
  return {head.status, part.commit(*name)};
}

FileAnswer download_latest_update(std::string_view current_version, const std::filesystem::path& folder,
                                  const Timeouts& timeouts, std::uint64_t max_bytes) {
  return download_file_answer(
      update_path(current_version), folder, [](const ResponseHead& head) { return head.status != 204; },
      max_bytes, timeouts);
}

FileAnswer download_edge_driver(std::string_view edge_version, const std::filesystem::path& folder,
                                const Timeouts& timeouts, std::uint64_t max_bytes) {
  return download_file_answer(
      driver_path(edge_version), folder, [](const ResponseHead& head) { return head.status == 200; },
      max_bytes, timeouts);
}

std::pair<std::string, std::string> get_api_key(const Timeouts& timeouts,
                                                const std::atomic<bool>* cancelled) {
  Request request = service_get("key/api", timeouts);
  request.cancelled = cancelled;
  const Response response = fetch(request, max_key_answer_bytes);
  try {
    return key_answer_members(response.body);
  } catch (const ServiceAnswerError&) {
    // A refusal (busy, too many requests) is told as such, not as a malformed answer.
    if (response.status >= 200 && response.status < 300) throw;
    throw ServiceAnswerError("서버가 AI 접속 정보를 보내지 않았습니다 (응답 " +
                             std::to_string(response.status) + "). 잠시 후 다시 시도하세요.");
  }
}

}  // namespace tamrivo::http
