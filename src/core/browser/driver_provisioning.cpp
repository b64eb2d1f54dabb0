#include "core/browser/driver_provisioning.h"

#include <optional>

#include "core/http/service_server.h"
#include "platform/executables.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::browser {
namespace {

namespace fs = std::filesystem;

bool is_stored(const fs::path& file) {
  // With the error code a missing or unreadable path counts as not stored instead of throwing.
  std::error_code error;
  return fs::is_regular_file(file, error);
}

// Whether `file` may be used, and why not; one that fails the check is deleted.
platform::VerificationResult check(const DriverSources& sources, const fs::path& file) {
  // Calling an empty std::function would throw std::bad_function_call, so an unset check passes
  // here.
  if (!sources.verify) return {true, ""};
  auto result = sources.verify(file);
  if (!result.trusted) platform::delete_regular_file(file);
  return result;
}

bool passes_check(const DriverSources& sources, const fs::path& file) { return check(sources, file).trusted; }

std::optional<fs::path> stored_driver(const DriverSources& sources) {
  const auto file = sources.driver_folder / platform::path_from_utf8(sources.versioned_name);
  if (is_stored(file) && passes_check(sources, file)) return file;
  return std::nullopt;
}

// The server's driver, or nothing when it has none or its file fails the check.
std::optional<fs::path> server_driver(const DriverSources& sources) {
  // Set by the callback below when the file named in the response head is already in the folder.
  // The callback then returns false to decline the body, and this path is used in place of a
  // downloaded one.
  std::optional<fs::path> existing;
  const auto accepts_body = [&](const http::ResponseHead& head) {
    if (head.status != 200) return false;
    const auto name = http::file_name_from_content_disposition(head.header("Content-Disposition"));
    const auto file = sources.driver_folder / platform::path_from_utf8(name);
    if (is_stored(file)) existing = file;
    return !existing;
  };
  const auto answer = http::download_file_answer(http::driver_path(sources.version), sources.driver_folder,
                                                 accepts_body, http::max_driver_bytes);
  const auto file = existing ? existing : answer.file;
  if (file && passes_check(sources, *file)) return file;
  return std::nullopt;
}

// Copies under a temporary name first, so that the versioned name never holds half
// a driver.
void copy_with_time_stamps(const fs::path& source, const fs::path& target) {
  // concat appends to the full name, giving "chromedriver_v120.0.210.91.part" beside the target;
  // replace_extension would cut off the last version number.
  const auto part = fs::path(target).concat(".part");
  try {
    fs::copy_file(source, part, fs::copy_options::overwrite_existing);
    // The time is set before the rename, so the file has it from the moment it appears under its
    // final name.
    fs::last_write_time(part, fs::last_write_time(source));
    platform::replace_file(part, target);
  } catch (...) {
    platform::delete_regular_file(part);
    throw;
  }
}

fs::path facility_driver(const DriverSources& sources) {
  const auto target = sources.driver_folder / platform::path_from_utf8(sources.versioned_name);
  platform::VerificationResult checked;
  try {
    copy_with_time_stamps(sources.facility(), target);
    // Checks the copy, not the facility's file, so a failed check deletes only the copy.
    checked = check(sources, target);
  } catch (...) {
    throw std::runtime_error(std::string(driver_unavailable_message) + sources.version);
  }
  // Stands outside the try block; inside it, the catch would replace this message with the
  // unavailable one.
  if (!checked.trusted) throw std::runtime_error(std::string(driver_unverified_message) + checked.reason);
  return target;
}

}  // namespace

std::string versioned_driver_name(platform::BrowserFlavour flavour, std::string_view version) {
  const std::string stem = flavour == platform::BrowserFlavour::edge ? "msedgedriver_v" : "chromedriver_v";
  return stem + std::string(version) + std::string(platform::executable_suffix());
}

fs::path provide_driver(const DriverSources& sources) {
  if (auto stored = stored_driver(sources)) return *stored;
  if (sources.consult_server) {
    // Only an empty result leads on to the facility; an exception from the request leaves this
    // function.
    if (auto from_server = server_driver(sources)) return *from_server;
  }
  return facility_driver(sources);
}

}  // namespace tamrivo::browser
