#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace tamrivo::test {

// Puts a folder first and alone on PATH for the life of the object. With `present`
// it holds an xdg-open that writes the path it was given into folder/"opened" (it runs
// on its own: read it with wait_for_file);
// without, opening files fails as on a system with no associated application.
class FakeOpener {
 public:
  FakeOpener(const TempDir& folder, bool present) : previous_(std::getenv("PATH")) {
    const auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    if (present) {
      write_file(bin / "xdg-open", "#!/bin/sh\n" + write_in_one_step("\"$1\"", folder / "opened") + "\n");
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
