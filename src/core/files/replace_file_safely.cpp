#include "core/files/replace_file_safely.h"

#include <random>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::files {
namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::random_device seed;
  const auto suffix = ".tmp-" + std::to_string(seed() % 1'000'000'000);
  return target.parent_path() /
         platform::path_from_utf8("." + platform::path_to_utf8(target.filename()) + suffix);
}

}  // namespace

bool replace_file_safely(const std::filesystem::path& target,
                         const std::function<bool(const std::filesystem::path& temporary)>& write) {
  const auto absolute = std::filesystem::absolute(target);
  const auto temporary = temporary_beside(absolute);
  bool replaced = false;
  try {
    if (write(temporary)) {
      platform::replace_file(temporary, absolute);
      replaced = true;
    }
  } catch (const std::exception&) {
    replaced = false;
  }
  if (!replaced) platform::delete_regular_file(temporary);
  return replaced;
}

}  // namespace tamrivo::files
