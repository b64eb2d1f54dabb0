#pragma once

#include <filesystem>

namespace tamrivo::platform {

// The program's fixed places. Windows: C:\Tamrivo, C:\GPKI\password.txt and the
// Edge profile under the user's local application data. Elsewhere they map under
// the user's home folder (~/Tamrivo, ~/GPKI/password.txt, ~/.local/share/Tamrivo).
std::filesystem::path home_dir();
std::filesystem::path legacy_password_file();
std::filesystem::path browser_profile_dir();

// Full path of the running executable.
std::filesystem::path executable_path();

}  // namespace tamrivo::platform
