#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tamrivo::test {

// Puts a recording xdg-open first on PATH for its lifetime, so opening a saved
// workbook only notes the path instead of starting an application.
class StubOpener {
 public:
  explicit StubOpener(const std::filesystem::path& folder);
  ~StubOpener();
  StubOpener(const StubOpener&) = delete;
  StubOpener& operator=(const StubOpener&) = delete;

  // The paths opened so far, in order.
  std::vector<std::string> opened() const;
  // The same once `count` openings have come (the opener runs on its own), or after 5 s.
  std::vector<std::string> wait_for_opened(std::size_t count) const;
  void forget();

 private:
  std::filesystem::path log_;
  std::string previous_path_;
};

}  // namespace tamrivo::test
