#pragma once

#include <filesystem>
#include <functional>

namespace tamrivo::files {

// Makes `target` anew: `write` fills a new file beside it (same folder, so the final
// rename stays on one file system) and that file replaces the target in one step
// once `write` reports it complete. On any failure the new file is removed, the old
// target stays as it was, and false is returned.
bool replace_file_safely(const std::filesystem::path& target,
                         const std::function<bool(const std::filesystem::path& temporary)>& write);

}  // namespace tamrivo::files
