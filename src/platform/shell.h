#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamrivo::platform {

// Opens a file with the application the system associates with it (Windows: the
// shell's default verb; macOS: `open`; others: `xdg-open`, started and not waited
// for). Returns the failure's text when the opening could not be started.
std::optional<std::string> open_with_associated_application(const std::filesystem::path& file);

// Opens an address in the system's default web browser; returns a failure text.
std::optional<std::string> open_in_default_browser(const std::string& url);

}  // namespace tamrivo::platform
