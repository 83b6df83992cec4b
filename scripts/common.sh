# Shared by the project's scripts: where things live and how a build is made.
# Source it; it defines functions and exports nothing surprising.

KRYOFAL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ccache keys on paths relative to the checkout, so build folders side by side
# share their cached JUCE objects.
export CCACHE_BASEDIR="$KRYOFAL_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# KRYOFAL_JOBS limits the build's parallel jobs (all cores by default).
kryofal_jobs()
{
    echo "${KRYOFAL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Installs missing Debian packages and fetches JUCE and Highway (unless
# KRYOFAL_JUCE_DIR or KRYOFAL_HIGHWAY_DIR name trees already); exports both
# paths. Call it directly, not in a subshell.
kryofal_setup()
{
    bash "$KRYOFAL_ROOT/scripts/packages.sh" >&2
    KRYOFAL_JUCE_DIR="${KRYOFAL_JUCE_DIR:-$(bash "$KRYOFAL_ROOT/scripts/fetch-juce.sh")}" || return 1
    KRYOFAL_HIGHWAY_DIR="${KRYOFAL_HIGHWAY_DIR:-$(bash "$KRYOFAL_ROOT/scripts/fetch-highway.sh")}" || return 1
    export KRYOFAL_JUCE_DIR KRYOFAL_HIGHWAY_DIR
}

# kryofal_build <build folder> [extra CMake arguments...]
# Builds everything, or only the targets named in KRYOFAL_BUILD_TARGETS.
kryofal_build()
{
    local buildDir="$1"; shift
    local juceDir highwayDir
    juceDir="${KRYOFAL_JUCE_DIR:-$(bash "$KRYOFAL_ROOT/scripts/fetch-juce.sh")}" || return 1
    highwayDir="${KRYOFAL_HIGHWAY_DIR:-$(bash "$KRYOFAL_ROOT/scripts/fetch-highway.sh")}" || return 1

    # A folder configured before a source tree was added or moved is
    # configured again with the present paths.
    if [ ! -f "$buildDir/build.ninja" ] \
       || ! grep -qxF "KRYOFAL_JUCE_DIR:PATH=$juceDir" "$buildDir/CMakeCache.txt" \
       || ! grep -qxF "KRYOFAL_HIGHWAY_DIR:PATH=$highwayDir" "$buildDir/CMakeCache.txt"; then
        cmake -S "$KRYOFAL_ROOT" -B "$buildDir" -G Ninja \
              -DCMAKE_BUILD_TYPE=Release \
              -DKRYOFAL_JUCE_DIR="$juceDir" \
              -DKRYOFAL_HIGHWAY_DIR="$highwayDir" "$@" >&2
    fi
    local targets=()
    if [ -n "${KRYOFAL_BUILD_TARGETS:-}" ]; then
        read -r -a targets <<< "$KRYOFAL_BUILD_TARGETS"
        targets=(--target "${targets[@]}")
    fi
    cmake --build "$buildDir" --parallel "$(kryofal_jobs)" "${targets[@]}" >&2
}
