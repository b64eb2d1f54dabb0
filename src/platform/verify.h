#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamrivo::platform {

struct VerificationResult {
  bool trusted = false;
  std::string reason;  // why it failed; empty when trusted
};

// Checks that an executable carries a valid code signature whose chain is trusted
// by the system and whose signer is `expected_publisher`. On systems without
// Authenticode every file fails: those builds never run downloaded executables.
VerificationResult verify_executable(const std::filesystem::path& file, std::string_view expected_publisher);

}  // namespace tamrivo::platform
