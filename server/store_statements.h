#pragma once

// The statements of both engines; SQLite reads $1, $2 ... as numbered parameters too.
namespace tamrivo::server::statements {

// A pending record never replaces a finished one, so a late copy from the spool is harmless.
inline constexpr const char* record_usage =
    "INSERT INTO usage_records (recorded_at, token_id, status, prompt_tokens, completion_tokens, "
    "total_tokens, call_id, pending) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
    "ON CONFLICT (call_id) DO UPDATE SET status = excluded.status, prompt_tokens = excluded.prompt_tokens, "
    "completion_tokens = excluded.completion_tokens, total_tokens = excluded.total_tokens, pending = 0 "
    "WHERE excluded.pending = 0";
inline constexpr const char* revoke =
    "INSERT INTO revoked_tokens (token_id, revoked_at) VALUES ($1, $2) ON CONFLICT (token_id) DO NOTHING";
inline constexpr const char* is_revoked = "SELECT 1 FROM revoked_tokens WHERE token_id = $1";
// $2 now, $3 interval, $4 burst; a row comes back only when the hit is taken.
inline constexpr const char* take_rate_slot =
    "INSERT INTO rate_limits (counter_key, next_free) VALUES ($1, CAST($2 AS BIGINT) + CAST($3 AS BIGINT)) "
    "ON CONFLICT (counter_key) DO UPDATE SET next_free = "
    "(CASE WHEN rate_limits.next_free > CAST($2 AS BIGINT) THEN rate_limits.next_free ELSE CAST($2 AS "
    "BIGINT) END) "
    "+ CAST($3 AS BIGINT) "
    "WHERE (CASE WHEN rate_limits.next_free > CAST($2 AS BIGINT) THEN rate_limits.next_free "
    "ELSE CAST($2 AS BIGINT) END) + CAST($3 AS BIGINT) - CAST($2 AS BIGINT) <= CAST($4 AS BIGINT) "
    "RETURNING next_free";
inline constexpr const char* rate_next_free = "SELECT next_free FROM rate_limits WHERE counter_key = $1";
inline constexpr const char* forget_rates = "DELETE FROM rate_limits WHERE next_free < $1";
inline constexpr const char* usage_since =
    "SELECT recorded_at, token_id, status, prompt_tokens, completion_tokens, total_tokens, call_id, pending "
    "FROM usage_records WHERE recorded_at >= $1 ORDER BY recorded_at";
// Reaches a table, so that a database that lost its schema is not taken for healthy.
inline constexpr const char* check = "SELECT 1 FROM revoked_tokens WHERE token_id = ''";

}  // namespace tamrivo::server::statements
