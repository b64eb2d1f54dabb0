#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL server in a temporary folder, reachable
# only through a Unix socket in that folder; TAMRIVO_TEST_POSTGRES_URL names it.
#   with_postgres.sh COMMAND...               exits 77 (skipped) without PostgreSQL
#   with_postgres.sh --or-without COMMAND...  runs COMMAND alone without PostgreSQL
set -euo pipefail

optional=0
if [ "${1:-}" = "--or-without" ]; then
  optional=1
  shift
fi

bin=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
  [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ] && bin="$candidate"
done
if [ -z "$bin" ]; then
  if [ "$optional" = 1 ]; then exec "$@"; fi
  echo "SKIPPED: the PostgreSQL server programs (initdb, pg_ctl) are not installed; install the Debian package postgresql" >&2
  exit 77
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/tamrivo-postgres.XXXXXX")"
# PostgreSQL refuses to run as root: there it runs as its own system account.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  if ! id "$owner" >/dev/null 2>&1; then
    echo "the account $owner for PostgreSQL is missing (it comes with the Debian package postgresql)" >&2
    exit 1
  fi
  chown "$owner" "$folder"
  as_owner=(runuser -u "$owner" --)
fi

stop() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap stop EXIT

"${as_owner[@]}" "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1 ||
  { cat "$folder/initdb.log" >&2; exit 1; }
options="-c listen_addresses='' -k $folder -p 5432 -c fsync=off -c max_connections=200"
"${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -o "$options" start >/dev/null ||
  { cat "$folder/server.log" >&2; exit 1; }

export TAMRIVO_TEST_POSTGRES_URL="postgresql://postgres@/postgres?host=$folder&port=5432"
# For the benchmark's database faults: where it runs, and how to stop and start it again.
export TAMRIVO_TEST_POSTGRES_DATA="$folder/data"
export TAMRIVO_TEST_POSTGRES_STOP="${as_owner[*]} $bin/pg_ctl -D $folder/data -m fast -w stop >/dev/null"
export TAMRIVO_TEST_POSTGRES_START="${as_owner[*]} $bin/pg_ctl -D $folder/data -l $folder/server.log -w -o \"$options\" start >/dev/null"
set +e
"$@"
status=$?
set -e
exit "$status"
