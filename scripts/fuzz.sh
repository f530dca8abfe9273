#!/bin/bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS,
# starting from the seeds in fuzz/corpus/<target>/ when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-30}
JOBS=${JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DQV_FUZZ=ON -DQV_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"
shopt -s nullglob
status=0
for target in "$BUILD"/fuzz/*_fuzz; do
  name=$(basename "$target")
  work="$BUILD/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== fuzzing $name for ${SECONDS_EACH}s"
  if ! "$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
      -artifact_prefix="$BUILD/" "$work" "${seeds[@]}" >"$BUILD/$name.log" 2>&1; then
    echo "FAILED: $name (see $BUILD/$name.log)"; tail -40 "$BUILD/$name.log"; status=1
  else
    grep -E '^#[0-9]+.*DONE' "$BUILD/$name.log" | tail -1 || true
  fi
done
exit $status
