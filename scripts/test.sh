#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the plug-in, the host, the
# tests and the benchmarks, runs the whole suite (engine, state, host, editor,
# page in a real browser, the real editor under Xvfb), then the saved-state
# fuzz tests and the oversized-block test again in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
# Ends with one line: "Summary: N passed, N failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"

set -e
kryofal_setup
set +e

passed=0
failed=0

# run_ctest <build folder> [ctest arguments...]: adds the folder's results to the totals.
run_ctest()
{
    local buildDir="$1"; shift
    local log
    log="$(mktemp)"
    ctest --test-dir "$buildDir" --output-on-failure --timeout 600 "$@" 2>&1 | tee "$log"
    local line total failures
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failures=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
        total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        passed=$((passed + total - failures))
        failed=$((failed + failures))
    else
        echo "error: no tests ran in $buildDir" >&2
        failed=$((failed + 1))
    fi
    rm -f "$log"
}

buildDir="$KRYOFAL_ROOT/build"
if kryofal_build "$buildDir"; then
    run_ctest "$buildDir"
else
    echo "error: the build failed" >&2
    failed=$((failed + 1))
fi

# Only the tests labelled "fuzz" or "sanitize" run under the sanitizers, so
# only they are built there: with the plug-in's shared code and JUCE beneath
# them, and the bundle they load (no host program, no benchmarks). Among them
# are the vector kernels, at every instruction set: the splice search's tests
# and the bit-identity test's short scenarios.
sanitizeDir="$KRYOFAL_ROOT/build-sanitize"
if KRYOFAL_BUILD_TARGETS="StateFuzzTest BundleStateFuzzTest OversizedBlockTest FastEngineMatchesReferenceTest SpliceSearchTest KernelHashes" \
   kryofal_build "$sanitizeDir" -DKRYOFAL_SANITIZE=ON -DKRYOFAL_BUILD_HOST=OFF -DKRYOFAL_BUILD_BENCHMARKS=OFF; then
    run_ctest "$sanitizeDir" -L "fuzz|sanitize"
else
    echo "error: the sanitizer build failed" >&2
    failed=$((failed + 1))
fi

echo
echo "Summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
