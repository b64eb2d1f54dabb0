#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "server/versions.h"

namespace tamrivo::server {

// A file that the server hands out: releases/<version>/<file> and drivers/<version>/<file>.
struct StoredFile {
  std::filesystem::path path;
  std::string name;  // safe to put inside a quoted Content-Disposition file name
  std::uintmax_t size = 0;
};

// The one file of a version folder. A folder that is a symbolic link, or that holds no
// file, more than one entry or an entry that is not a plain file with a usable name,
// gives nothing: the server never follows links out of its data folder.
std::optional<StoredFile> single_file_in(const std::filesystem::path& folder);

// The newest release in `releases` (folders named by version) that is newer than
// `current`, skipping folders whose name is not a version or that hold no single file.
std::optional<StoredFile> newest_release_above(const std::filesystem::path& releases, const Version& current);

// drivers/<version>/<file> for an Edge version.
std::optional<StoredFile> stored_driver(const std::filesystem::path& drivers, const Version& version);

// Printable ASCII without quotes, backslashes, slashes or a leading dot.
bool is_safe_file_name(const std::string& name);

}  // namespace tamrivo::server
