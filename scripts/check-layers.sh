#!/usr/bin/env bash
# Fails when the core or the platform layer includes a Qt header: only the GUI layer
# (src/gui, src/app) may use Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt)' \
     --include='*.cpp' --include='*.h' src/core src/platform; then
  echo "Qt headers above are included below the GUI layer (src/core, src/platform)" >&2
  exit 1
fi
echo "layers: no Qt header in src/core or src/platform"
