#include "core/update/old_version.h"

#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo {

void delete_old_version(const std::vector<std::string>& arguments) noexcept {
  if (arguments.size() < 2 || arguments[0] != delete_old_switch || arguments[1].empty()) return;
  try {
    platform::delete_regular_file(platform::path_from_utf8(arguments[1]));
  } catch (...) {
    // A path the system cannot even represent names nothing to delete.
  }
}

}  // namespace tamrivo
