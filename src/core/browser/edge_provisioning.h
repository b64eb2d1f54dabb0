#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/webdriver/webdriver.h"

namespace tamrivo::browser {

// The installed browser's version, four numbers joined by ".".
std::string find_edge_version_full();

// A driver for the installed browser in the driver folder (driver_folder()),
// stored, from the service server (Windows) or from the driver-download facility.
std::filesystem::path get_driver_path();

// A new browser session with the program's own profile folder.
std::unique_ptr<webdriver::Session> create_edge_driver();

// Whether a browser still holds the program's profile folder (its lock is there), so
// that no new session can start with it.
bool browser_profile_in_use();

// What tests change about create_edge_driver; the program never sets it.
struct EdgeDriverOptions {
  // Added after the program's own browser arguments (e.g. "--headless=new").
  std::vector<std::string> extra_browser_arguments;
  // Replaces get_driver_path when set.
  std::function<std::filesystem::path()> provide_driver;
};

namespace test_hooks {
void set_edge_driver_options(EdgeDriverOptions options);
void clear_edge_driver_options();
}  // namespace test_hooks

}  // namespace tamrivo::browser
