#pragma once

// The statements of both engines; SQLite reads $1, $2 ... as numbered parameters too.
namespace tamrivo::server::statements {

inline constexpr const char* record_usage =
    "INSERT INTO usage_records (recorded_at, token_id, status, prompt_tokens, completion_tokens, "
    "total_tokens) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr const char* revoke =
    "INSERT INTO revoked_tokens (token_id, revoked_at) VALUES ($1, $2) ON CONFLICT (token_id) DO NOTHING";
inline constexpr const char* is_revoked = "SELECT 1 FROM revoked_tokens WHERE token_id = $1";
inline constexpr const char* count_hit =
    "INSERT INTO rate_windows (counter_key, window_start, hits) VALUES ($1, $2, 1) "
    "ON CONFLICT (counter_key, window_start) DO UPDATE SET hits = rate_windows.hits + 1 RETURNING hits";
inline constexpr const char* forget_windows = "DELETE FROM rate_windows WHERE window_start < $1";
inline constexpr const char* usage_since =
    "SELECT recorded_at, token_id, status, prompt_tokens, completion_tokens, total_tokens FROM usage_records "
    "WHERE recorded_at >= $1 ORDER BY recorded_at";
// Reaches a table, so that a database that lost its schema is not taken for healthy.
inline constexpr const char* check = "SELECT 1 FROM revoked_tokens WHERE token_id = ''";

}  // namespace tamrivo::server::statements
