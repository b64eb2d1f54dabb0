#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tamrivo::test {

// Stands in for the system's xdg-open for its lifetime, so opening a saved workbook or
// a web page only notes the path instead of starting an application. `recording`
// puts folder/"bin" with an xdg-open that notes each path first on PATH; `missing`
// makes that empty folder the whole PATH, as on a system with no associated application.
class FakeOpener {
 public:
  enum class Kind { recording, missing };

  explicit FakeOpener(const std::filesystem::path& folder, Kind kind = Kind::recording);
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // The paths opened so far, in order.
  std::vector<std::string> opened() const;
  // The same once `count` paths have come (the opener runs on its own), or after 5 s.
  std::vector<std::string> wait_for_opened(std::size_t count) const;
  void forget();

 private:
  std::filesystem::path log_;
  std::string previous_path_;
};

}  // namespace tamrivo::test
