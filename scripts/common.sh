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

# Installs missing Debian packages and fetches JUCE; prints JUCE's path.
kryofal_setup()
{
    bash "$KRYOFAL_ROOT/scripts/packages.sh" >&2
    bash "$KRYOFAL_ROOT/scripts/fetch-juce.sh"
}

# kryofal_build <build folder> [extra CMake arguments...]
# Builds everything, or only the targets named in KRYOFAL_BUILD_TARGETS.
kryofal_build()
{
    local buildDir="$1"; shift
    local juceDir
    juceDir="${KRYOFAL_JUCE_DIR:-$(bash "$KRYOFAL_ROOT/scripts/fetch-juce.sh")}"

    if [ ! -f "$buildDir/build.ninja" ]; then
        cmake -S "$KRYOFAL_ROOT" -B "$buildDir" -G Ninja \
              -DCMAKE_BUILD_TYPE=Release \
              -DKRYOFAL_JUCE_DIR="$juceDir" "$@" >&2
    fi
    local targets=()
    if [ -n "${KRYOFAL_BUILD_TARGETS:-}" ]; then
        read -r -a targets <<< "$KRYOFAL_BUILD_TARGETS"
        targets=(--target "${targets[@]}")
    fi
    cmake --build "$buildDir" --parallel "$(kryofal_jobs)" "${targets[@]}" >&2
}
