#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tamrivo::test {
namespace {

std::filesystem::path make_unique_folder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("tamrivo-test-" + std::to_string(random()));
    // create_directory returns false when the name already exists, so a collision draws another
    // name and a returned folder is new and empty.
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace

TempDir::TempDir() : path_(make_unique_folder()) {}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

TempHome::TempHome() {
  if (const char* home = std::getenv("HOME")) {
    had_home_ = true;
    previous_home_ = home;
  }
  setenv("HOME", path().c_str(), 1);
}

// The home is given back before its folder goes.
TempHome::~TempHome() {
  if (had_home_) {
    setenv("HOME", previous_home_.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tamrivo::test
