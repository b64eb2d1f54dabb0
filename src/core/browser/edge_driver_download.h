#pragma once

#include <filesystem>
#include <string_view>

namespace tamrivo::browser {

// The driver-download facility on Windows: fetches the msedgedriver archive for
// `edge_version` from Microsoft's distribution (build_settings().edgedriver_base_url
// followed by "<version>/edgedriver_win64.zip") and unpacks its one entry
// "msedgedriver.exe" into `folder`, which must exist. Returns the unpacked file's
// path; the caller verifies it before use. Throws on any failure, among them an
// answer other than 200 and an archive or entry over the size limits.
std::filesystem::path download_edge_driver_from_microsoft(std::string_view edge_version,
                                                          const std::filesystem::path& folder);

}  // namespace tamrivo::browser
