#!/bin/bash
# The unit tests and tests/cli_roundtrip.sh once more, in a build of their
# own with AddressSanitizer and UndefinedBehaviorSanitizer. Every program
# writes its findings (a leak included) into $BUILD/sanitizer-logs; the run
# fails when a test fails or any program left a finding there, even one
# whose exit status a test did not look at.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-san}
JOBS=${JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

logs=$(cd "$BUILD" && pwd)/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS") || status=1
tests/cli_roundtrip.sh "$BUILD" || status=1
shopt -s nullglob
found=("$logs"/*)
if [ ${#found[@]} -ne 0 ]; then
  echo "sanitizer findings in ${#found[@]} program run(s):"
  for f in "${found[@]}"; do echo "== $f"; cat "$f"; done
  status=1
fi
[ "$status" = 0 ] && echo "sanitize: OK"
exit $status
