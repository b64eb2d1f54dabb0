#pragma once

#include <string>
#include <vector>

namespace tamrivo::update {

// The hand-over switch a new version is started with, followed by the old
// executable's full path.
inline constexpr const char* delete_old_switch = "--delete-old";

// With "--delete-old" as the first of `arguments` (the command line after the
// program name, in UTF-8), deletes the regular file named by the second one. Never a
// folder; a missing path, a missing file or one that cannot be deleted is ignored.
void delete_old_version(const std::vector<std::string>& arguments) noexcept;

}  // namespace tamrivo::update
