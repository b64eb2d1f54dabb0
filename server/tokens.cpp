/*
 * Issues and checks signed, expiring bearer tokens, and loads or creates the secret that signs
 * them. issue joins prefix, random id and expiry into a body and appends its HMAC; verify
 * recomputes the HMAC over the same bytes and reads the fields only once it matches. Issued tokens
 * are not stored here, so a signer built with the same secret can verify them, and after a change
 * of secret the old ones fail.
 */
#include "server/tokens.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tamrivo::server {
namespace {

constexpr std::string_view prefix = "tv1.";
constexpr std::size_t id_bytes = 16;
constexpr std::size_t min_secret_bytes = 32;

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0F];
  }
  return text;
}

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  // Twelve digits at most keeps std::stoll clear of overflow, and digits alone rule out signs and
  // spaces.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoll(std::string(text));
}

std::string trimmed(std::string text) {
  const auto last = text.find_last_not_of(" \t\r\n");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

void write_new_secret(const std::filesystem::path& file) {
  const std::string secret = random_hex(32) + "\n";
  // O_EXCL makes creation fail when the file already exists, so a secret another server has just
  // written is not overwritten; mode 0600 applies from the start.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the token secret file " + file.string());
  const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write the token secret file " + file.string());
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> data(bytes);
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  return hex(data.data(), data.size());
}

bool is_token_id(std::string_view text) { return text.size() == id_bytes * 2 && is_hex(text); }

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < min_secret_bytes)
    throw std::runtime_error("the token secret is shorter than 32 bytes");
}

std::string TokenSigner::signature(std::string_view text) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  return hex(digest, length);
}

TokenSigner::Issued TokenSigner::issue(std::int64_t now, std::chrono::seconds lifetime) const {
  TokenClaims claims{random_hex(id_bytes), now + lifetime.count()};
  const std::string body = std::string(prefix) + claims.id + "." + std::to_string(claims.expires_at);
  return {body + "." + signature(body), std::move(claims)};
}

std::optional<TokenClaims> TokenSigner::verify(std::string_view token, std::int64_t now) const {
  if (!token.starts_with(prefix)) return std::nullopt;
  const auto last_dot = token.rfind('.');
  if (last_dot == std::string_view::npos) return std::nullopt;
  // The last dot splits off the signature, so the body is exactly the text that issue signed.
  const std::string_view body = token.substr(0, last_dot);
  const std::string_view mac = token.substr(last_dot + 1);
  const std::string expected = signature(body);
  // Lengths are compared first because CRYPTO_memcmp reads mac.size() bytes from both; its time
  // does not depend on where they differ.
  if (mac.size() != expected.size() || CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) != 0) {
    return std::nullopt;
  }
  const std::string_view rest = body.substr(prefix.size());
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view id = rest.substr(0, dot);
  const auto expires_at = parse_seconds(rest.substr(dot + 1));
  // The expiry second itself is already too late: issued at 1000 for 600 seconds, a token passes
  // at 1599 and fails at 1600. Revocation is not looked up here.
  if (!is_token_id(id) || !expires_at || *expires_at <= now) return std::nullopt;
  return TokenClaims{std::string(id), *expires_at};
}

std::string load_or_create_secret(const std::filesystem::path& file) {
  std::error_code error;
  // An error while looking also counts as missing; creation then fails on an existing file rather
  // than replacing it.
  if (!std::filesystem::exists(file, error)) write_new_secret(file);
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read the token secret file " + file.string());
  std::ostringstream text;
  text << stream.rdbuf();
  // Drops the newline that write_new_secret adds, so a created file yields its 64 hex digits; they
  // serve as the key as text, not decoded.
  std::string secret = trimmed(text.str());
  if (secret.size() < min_secret_bytes) {
    throw std::runtime_error("the token secret file " + file.string() + " holds fewer than 32 bytes");
  }
  return secret;
}

}  // namespace tamrivo::server
