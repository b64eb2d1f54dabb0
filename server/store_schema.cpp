/*
 * Holds the table definitions that a store runs on opening; IF NOT EXISTS makes a repeat harmless
 * to existing rows.
 */
#include "server/store.h"

namespace tamrivo::server {

// The ON CONFLICT clauses of revoke and count_hit rely on these primary keys.
const char* const store_schema = R"sql(
CREATE TABLE IF NOT EXISTS usage_records (
  recorded_at BIGINT NOT NULL,
  token_id TEXT NOT NULL,
  status INTEGER NOT NULL,
  prompt_tokens BIGINT,
  completion_tokens BIGINT,
  total_tokens BIGINT
);
CREATE INDEX IF NOT EXISTS usage_records_time ON usage_records (recorded_at);
CREATE TABLE IF NOT EXISTS revoked_tokens (
  token_id TEXT PRIMARY KEY,
  revoked_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS rate_windows (
  counter_key TEXT NOT NULL,
  window_start BIGINT NOT NULL,
  hits BIGINT NOT NULL,
  PRIMARY KEY (counter_key, window_start)
);
)sql";

}  // namespace tamrivo::server
