#!/bin/bash
# Builds the workbook fuzz targets with clang and runs each for a bounded time; fails
# when a target finds a crash, a leak or a hang.
#   tests/fuzz/run_fuzz.sh [seconds per target, default 15]
set -euo pipefail
seconds="${1:-15}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/fuzz"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target workbook_fuzz sheet_xml_fuzz

# Seeds: the shipped templates and hostile shapes for whole files, small parts for
# the XML target.
# Findings land in build/fuzz/findings; the corpora grow in build/fuzz/corpus.
mkdir -p "$build/corpus/workbook" "$build/corpus/sheet_xml" "$build/findings"
cp "$root"/resources/templates/*.xlsx "$here"/corpus/workbook/*.xlsx "$build/corpus/workbook/"
cp "$here"/corpus/sheet_xml/* "$build/corpus/sheet_xml/"

for target in workbook_fuzz sheet_xml_fuzz; do
  corpus="$build/corpus/${target%_fuzz}"
  echo "fuzzing $target for ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1 "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" 2>&1 | tail -n 40
done
