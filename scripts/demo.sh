#!/bin/bash
# The main job: shows what Quorvale does today, in a throwaway profile.
set -euo pipefail
BUILD=${1:-build}
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/quorvale-demo.XXXXXX)
trap 'rm -rf "$QUORVALE_HOME"' EXIT
echo "Profile: $QUORVALE_HOME"
"$QV" --help
