#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace tamrivo::test {

// Puts a folder first and alone on PATH for the life of the object. With `present`
// it holds an xdg-open that writes the path it was given into folder/"opened";
// without, opening files fails as on a system with no associated application.
class FakeOpener {
 public:
  FakeOpener(const TempDir& folder, bool present) : previous_(std::getenv("PATH")) {
    const auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    if (present) {
      write_file(bin / "xdg-open",
                 "#!/bin/sh\nprintf '%s' \"$1\" > '" + (folder / "opened").string() + "'\n");
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", bin.c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", previous_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

 private:
  std::string previous_;
};

}  // namespace tamrivo::test
