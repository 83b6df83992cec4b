#!/usr/bin/env bash
# Builds the plug-in, the host, the tests and the benchmarks.
# Usage: scripts/build.sh [build folder] [extra CMake arguments...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
buildDir="${1:-$KRYOFAL_ROOT/build}"
shift || true
kryofal_build "$buildDir" "$@"
