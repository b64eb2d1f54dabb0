#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/http/http_client.h"

namespace tamrivo::http {

// The service server's three calls. Each is a plain GET of ROOT_URL() followed by
// the call's path: no body, query, credentials or extra headers. Transport failures
// (unreachable server, time-out) arrive as HttpError, unusable answers as
// ServiceAnswerError; both carry a Korean message fit for the teacher.

// The server answered, but not in a form the program can use.
class ServiceAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Default time limits per call; every call takes its own as a parameter.
inline constexpr Timeouts key_timeouts{std::chrono::seconds(10), std::chrono::seconds(30)};
inline constexpr Timeouts file_timeouts{std::chrono::seconds(10), std::chrono::minutes(5)};

// The most a file answer may bring; a longer body stops the download and its partial
// file is deleted.
inline constexpr std::uint64_t max_program_bytes = 512ull << 20;
inline constexpr std::uint64_t max_driver_bytes = 64ull << 20;

// ROOT_URL() followed at once by `path`.
std::string service_url(std::string_view path);

// "update/latest/" + version and "drivers/ms/" + version.
std::string update_path(std::string_view current_version);
std::string driver_path(std::string_view edge_version);

// The file name of a file answer: the text after the last "filename=", double quotes
// stripped from both ends, then only its last path component ("/" and "\" both
// separate). Throws ServiceAnswerError when the header is missing, or when the name
// is empty, "." or "..", holds a control character or a character that Windows
// forbids in file names (<>:"|?*, which also rules out drive prefixes like "C:").
// The result is a single plain file name: joined to a folder it stays in that folder.
std::string file_name_from_content_disposition(const std::optional<std::string>& header);

// What a file call brought back.
struct FileAnswer {
  long status = 0;
  // The saved file, inside the caller's folder; nothing when the answer was not a file.
  std::optional<std::filesystem::path> file;
};

// Decides from the status and headers whether the answer's body is a file to save.
using IsFileAnswer = std::function<bool(const ResponseHead&)>;

// GETs ROOT_URL() + `path`. When `is_file_answer` accepts the head, the body is
// streamed in chunks of 8192 bytes into a temporary file inside `folder` and, only
// once complete, renamed to the name from Content-Disposition in that folder,
// replacing a file of that name (platform::replace_file). Any failure (transport,
// bad file name, write error, a body beyond `max_bytes`) removes the temporary file,
// leaves an existing file of that name untouched and throws. When the head is not
// accepted the body is left unread and `file` stays empty. `folder` must exist.
// `cancelled`, set from another thread, ends the call as a failure.
FileAnswer download_file_answer(std::string_view path, const std::filesystem::path& folder,
                                const IsFileAnswer& is_file_answer, std::uint64_t max_bytes,
                                const Timeouts& timeouts = file_timeouts,
                                const std::atomic<bool>* cancelled = nullptr);

// update/latest/<version>: status 204 means the running version is current (no file);
// any other status is a file answer holding the newer program.
FileAnswer download_latest_update(std::string_view current_version, const std::filesystem::path& folder,
                                  const Timeouts& timeouts = file_timeouts,
                                  std::uint64_t max_bytes = max_program_bytes);

// drivers/ms/<version>: status 200 is a file answer holding msedgedriver for that
// Edge version; any other status means the server has no such driver (no file).
FileAnswer download_edge_driver(std::string_view edge_version, const std::filesystem::path& folder,
                                const Timeouts& timeouts = file_timeouts,
                                std::uint64_t max_bytes = max_driver_bytes);

// key/api: the pair (SOLAR_API_KEY, SOLAR_ENDPOINT), in this order. The status is
// not examined; a body that is not a JSON object, or a member that is missing or not
// text, throws ServiceAnswerError. The key is never written anywhere by this call.
// Setting `cancelled` from another thread ends the call with HttpError.
std::pair<std::string, std::string> get_api_key(const Timeouts& timeouts = key_timeouts,
                                                const std::atomic<bool>* cancelled = nullptr);

}  // namespace tamrivo::http
