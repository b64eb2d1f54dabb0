/*
 * Holds the SQL text that creates the server's tables and, separately, their indexes, for an
 * engine to run when it sets up.
 */
#include "server/store.h"

namespace tamrivo::server {

const char* const store_schema = R"sql(
CREATE TABLE IF NOT EXISTS usage_records (
  recorded_at BIGINT NOT NULL,
  token_id TEXT NOT NULL,
  status INTEGER NOT NULL,
  prompt_tokens BIGINT,
  completion_tokens BIGINT,
  total_tokens BIGINT,
  call_id TEXT,
  pending INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS revoked_tokens (
  token_id TEXT PRIMARY KEY,
  revoked_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS rate_limits (
  counter_key TEXT PRIMARY KEY,
  next_free BIGINT NOT NULL
);
)sql";

// The unique call_id is what ON CONFLICT (call_id) in record_usage relies on; rows whose call_id
// is NULL do not conflict.
const char* const store_indexes = R"sql(
CREATE INDEX IF NOT EXISTS usage_records_time ON usage_records (recorded_at);
CREATE UNIQUE INDEX IF NOT EXISTS usage_records_call ON usage_records (call_id);
)sql";

}  // namespace tamrivo::server
