#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrivo::server {

// What a valid token says about itself.
struct TokenClaims {
  std::string id;               // 32 hex digits; what logs, usage records and revocations name
  std::int64_t expires_at = 0;  // seconds since the epoch
};

// Short-lived bearer tokens that stand in for the model key:
// "tv1.<id>.<expiry>.<HMAC-SHA256 of the text before it, hex>". Every server that
// shares the secret accepts the tokens of the others.
class TokenSigner {
 public:
  // At least 32 bytes of secret.
  explicit TokenSigner(std::string secret);

  struct Issued {
    std::string token;
    TokenClaims claims;
  };
  Issued issue(std::int64_t now, std::chrono::seconds lifetime) const;
  // The claims of a well-formed, correctly signed token that has not expired at `now`.
  std::optional<TokenClaims> verify(std::string_view token, std::int64_t now) const;

 private:
  std::string signature(std::string_view text) const;

  std::string secret_;
};

// The secret in `file`; a missing file is created with 32 random bytes (hex), readable
// by its owner only. Throws when the file cannot be read or made, or is too short.
std::string load_or_create_secret(const std::filesystem::path& file);

// Whether `text` has the shape of a token id: 32 lower-case hex digits.
bool is_token_id(std::string_view text);

// `bytes` random bytes from the system's generator as hex digits.
std::string random_hex(std::size_t bytes);

}  // namespace tamrivo::server
