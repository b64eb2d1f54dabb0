#!/usr/bin/env bash
# Checks the page scripts (src/core/<area>/scripts/*.js): node --check for their syntax,
# eslint with .eslintrc.json at the top for mistakes and layout. `--fix` lets eslint
# rewrite the layout first.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in node eslint; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (make deps)" >&2; exit 1; }
done
# Debian's eslint finds its modules there, whichever Node.js runs it.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

mapfile -t files < <(git ls-files -- 'src/core/*/scripts/*.js' 2>/dev/null ||
                     find src/core -path '*/scripts/*.js')
[ ${#files[@]} -gt 0 ] || { echo "no page scripts found under src/core/*/scripts" >&2; exit 1; }
for file in "${files[@]}"; do
  node --check "$file"
done
fix=()
[ "${1:-}" = "--fix" ] && fix=(--fix)
eslint --no-eslintrc -c .eslintrc.json -f unix --max-warnings 0 "${fix[@]}" "${files[@]}"
echo "page scripts: ${#files[@]} files pass node --check and eslint"
