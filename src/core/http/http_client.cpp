#include "core/http/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "core/http/curl_api.h"
#include "platform/proxy.h"

namespace tamrivo::http {
namespace {

// Read by configure_security for each transfer, possibly on another thread than the one that sets
// it, hence atomic.
std::atomic<bool> system_store = false;

// Loads libcurl, where the build loads it on first use, and initialises it.
const CurlApi& initialised_curl() {
  static std::once_flag once;
  // Global initialisation has to finish before the first easy handle is made; call_once makes
  // other threads that arrive meanwhile wait for it.
  std::call_once(once, [] { curl_api().global_init(CURL_GLOBAL_DEFAULT); });
  return curl_api();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char above 0x7F can be.
           // The size check comes first because std::equal reads b as far as a reaches.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Also removes the line end that libcurl leaves on each header line: " 42\r\n" has first = 1 and
// last = 2, giving "42". Text of blanks alone gives an empty string.
std::string trim_header_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const HeadHandler* on_head = nullptr;
  const BodySink* sink = nullptr;
  const CurlApi* api = nullptr;
  CURL* handle = nullptr;
  ResponseHead head;
  // Lets deliver_head do its work once, whether on_body or the end of fetch_streamed gets there
  // first.
  bool head_delivered = false;
  bool stopped_by_caller = false;
  std::string pending;  // body bytes not yet handed on, fewer than chunk_size
  // What a handler or sink threw inside on_body, kept until fetch_streamed can rethrow it.
  std::exception_ptr failure;
  std::optional<std::chrono::steady_clock::time_point> answer_deadline;
  // Set by the first header line, even one of a redirect; from then on on_progress ignores
  // answer_deadline and the total limit alone applies.
  bool answered = false;
  bool answer_overdue = false;
  const std::atomic<bool>* cancelled = nullptr;
  bool was_cancelled = false;

  // A new status line starts a new head (redirects, 100 Continue).
  void header_line(std::string_view line) {
    answered = true;
    if (line.starts_with("HTTP/")) {
      // After a 302 followed by a 200, the headers of the 302 are gone and the caller sees those
      // of the 200.
      head.headers.clear();
      return;
    }
    // The blank line that ends a head has no colon and is skipped. Splitting at the first colon
    // keeps later ones in the value: "X: a:b" gives "X" and "a:b".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    head.headers.emplace_back(trim_header_text(line.substr(0, colon)),
                              trim_header_text(line.substr(colon + 1)));
  }

  // Returns false when the caller wants the body left unread.
  bool deliver_head() {
    // This also answers true after a refusal, so fetch_streamed must test stopped_by_caller before
    // it calls here again.
    if (head_delivered) return true;
    head_delivered = true;
    api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    if (on_head != nullptr && *on_head && !(*on_head)(head)) {
      stopped_by_caller = true;
      return false;
    }
    return true;
  }

  // Regroups libcurl's pieces, whose sizes vary, into full chunks. With 5000 bytes pending and
  // 5000 more arriving, the sink gets 8192 and 1808 stay. The sink's view points into pending, so
  // it is invalid once the sink has returned.
  void body_bytes(std::string_view bytes) {
    pending.append(bytes);
    std::size_t offset = 0;
    while (pending.size() - offset >= chunk_size) {
      (*sink)(std::string_view(pending).substr(offset, chunk_size));
      offset += chunk_size;
    }
    pending.erase(0, offset);
  }

  // Hands on the last, shorter chunk. It runs only after a successful transfer, so the tail of a
  // broken one never reaches the sink.
  void flush() {
    if (!pending.empty() && sink != nullptr && *sink) (*sink)(pending);
    pending.clear();
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->header_line(std::string_view(data, size * count));
  // Any other count would tell libcurl to abort the transfer.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    // Accepting 0 of the bytes offered makes libcurl stop with a write error; stopped_by_caller
    // tells fetch_streamed that this was no failure.
    if (!transfer->deliver_head()) return 0;
    if (transfer->sink != nullptr && *transfer->sink)
      transfer->body_bytes(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    // An exception must not unwind through libcurl's C frames, so it is parked here and the
    // transfer aborted.
    transfer->failure = std::current_exception();
    return 0;
  }
}

// libcurl calls this often while data flows and about once a second while it waits.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // Tested before the answer deadline and also once the body is flowing, so a cancel works in each
  // phase. A nonzero return makes easy_perform fail, and the flag set here says why.
  if (transfer->cancelled != nullptr && *transfer->cancelled) {
    transfer->was_cancelled = true;
    return 1;
  }
  if (transfer->answered || !transfer->answer_deadline) return 0;
  transfer->answer_overdue = std::chrono::steady_clock::now() >= *transfer->answer_deadline;
  return transfer->answer_overdue ? 1 : 0;
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_api().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_api().slist_free_all(list); }
};

void configure_security(const CurlApi& api, CURL* handle, const std::string& url) {
  api.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name in the URL.
  api.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's own store: Windows keeps its trusted roots (and revocation) there; the
  // TLS library elsewhere reads the system's certificates by itself and ignores these.
  if (system_store) {
    api.easy_setopt(handle, CURLOPT_SSL_OPTIONS,
                    static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
  }
  // Windows keeps the user's proxy in its own settings; elsewhere libcurl reads the
  // usual proxy variables itself.
  if (const auto proxy = platform::system_proxy_for(url))
    api.easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
  // Only the web's schemes, also after a redirect.
  api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

bool is_transient(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

constexpr std::string_view check_the_network = "학교 인터넷 연결이나 방화벽·프록시 설정을 확인해 주세요.";
constexpr std::string_view timed_out = "서버 응답 시간이 초과되었습니다.";
constexpr std::string_view try_again_later =
    "인터넷 연결이 느리거나 서버가 바쁠 수 있으니 잠시 후 다시 시도해 주세요.";

std::string sentences(std::string_view what, std::string_view check) {
  return std::string(what) + " " + std::string(check);
}

HttpError transfer_failure(const CurlApi& api, CURLcode code, const char* detail) {
  const std::string text = detail != nullptr && *detail != '\0' ? detail : api.easy_strerror(code);
  return HttpError(describe_transfer_failure(code, text), is_transient(code));
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [key, text] : headers) {
    // No break after a match: a later header of the same name overwrites the earlier value.
    if (equal_ignoring_case(key, name)) value = text;
  }
  return value;
}

std::string describe_transfer_failure(int curl_code, std::string_view detail) {
  std::string text;
  switch (curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      text = sentences("서버 주소를 찾을 수 없습니다.", check_the_network);
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      text =
          sentences("프록시 서버를 거쳐 연결할 수 없습니다.", "인터넷 옵션의 프록시 설정을 확인해 주세요.");
      break;
    case CURLE_COULDNT_CONNECT:
      text = sentences("서버에 연결할 수 없습니다.", check_the_network);
      break;
    case CURLE_OPERATION_TIMEDOUT:
      text = sentences(timed_out, try_again_later);
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
      text =
          sentences("서버의 보안 인증서를 확인할 수 없습니다.",
                    "컴퓨터의 날짜와 시간, 학교 보안 프로그램이나 프록시의 HTTPS 검사 설정을 확인해 주세요.");
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      text = sentences("서버와의 연결이 끊어졌습니다.", check_the_network);
      break;
    // The server answered, but broke off before the end of its answer.
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
      text = sentences("서버와의 연결이 응답 도중에 끊어졌습니다.", "잠시 후 다시 시도해 주세요.");
      break;
    default:
      text = sentences("서버와 통신할 수 없습니다.", check_the_network);
  }
  if (!detail.empty()) text += "\n(" + std::string(detail) + ")";
  return text;
}

// Only recorded: every request reads it, and libcurl is loaded with the first one.
void use_system_certificate_store() { system_store = true; }

ResponseHead fetch_streamed(const Request& request, const HeadHandler& on_head, const BodySink& sink) {
  const CurlApi& api = initialised_curl();
  std::unique_ptr<CURL, HandleDeleter> handle(api.easy_init());
  if (!handle) throw HttpError("HTTP 연결을 준비할 수 없습니다.");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.sink = &sink;
  transfer.api = &api;
  transfer.handle = curl;

  std::unique_ptr<curl_slist, ListDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    header_list.reset(api.slist_append(header_list.release(), (name + ": " + value).c_str()));
  }
  // No "Expect: 100-continue" round trip for bodies.
  header_list.reset(api.slist_append(header_list.release(), "Expect:"));

  char error_detail[CURL_ERROR_SIZE] = {};
  api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (!request.body.empty() || request.method == "POST") {
    api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  api.easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(chunk_size));
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to opening a tunnel is no answer of the server.
  api.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);
  if (request.timeouts.first_answer.count() > 0) {
    transfer.answer_deadline = std::chrono::steady_clock::now() + request.timeouts.first_answer;
  }
  transfer.cancelled = request.cancelled;
  if (transfer.answer_deadline || transfer.cancelled != nullptr) {
    api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  configure_security(api, curl, request.url);
  if (request.direct) {
    api.easy_setopt(curl, CURLOPT_PROXY, "");
    api.easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }

  const CURLcode code = api.easy_perform(curl);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.stopped_by_caller) return transfer.head;
  if (transfer.was_cancelled) throw HttpError("요청이 취소되었습니다.");
  if (transfer.answer_overdue) throw HttpError(sentences(timed_out, try_again_later), true);
  if (code != CURLE_OK) throw transfer_failure(api, code, error_detail);
  // An empty body never reaches on_body: the head is delivered here.
  if (!transfer.deliver_head()) return transfer.head;
  transfer.flush();
  return transfer.head;
}

Response fetch(const Request& request, std::size_t max_body_bytes) {
  Response response;
  const BodySink sink = [&](std::string_view chunk) {
    // Checked before appending, so the body never exceeds the limit but may equal it: with 10000
    // allowed, chunks of 8192 and 1808 pass and one more byte throws.
    if (response.body.size() + chunk.size() > max_body_bytes) {
      throw HttpError("서버 응답이 너무 큽니다.");
    }
    response.body.append(chunk);
  };
  // Assigns just the head part of the response; the sink has already filled its body. The empty
  // handler accepts each head.
  static_cast<ResponseHead&>(response) = fetch_streamed(request, {}, sink);
  return response;
}

}  // namespace tamrivo::http
