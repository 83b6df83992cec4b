#!/usr/bin/env bash
# Fetches JUCE 8.0.6 as Debian's source package and unpacks it, with Debian's
# patches applied, into a cache outside the repository. Prints the tree's path.
#
# apt is run with a private state of its own (sources list, lists and cache in
# the cache folder), so the machine's own apt sources are never touched. The
# archive's address is taken from the machine's apt configuration.
set -euo pipefail

JUCE_SOURCE_VERSION="8.0.6+ds-2"
JUCE_DSC="juce_8.0.6+ds-2.dsc"
JUCE_DSC_SHA256="875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58"
JUCE_ORIG="juce_8.0.6+ds.orig.tar.xz"
JUCE_ORIG_SHA256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"
JUCE_SUITE="trixie"

cacheDir="${KRYOFAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kryofal}"
downloadDir="$cacheDir/juce-download"
treeDir="$cacheDir/juce-$JUCE_SOURCE_VERSION"

if [ -f "$treeDir/.kryofal-unpacked" ]; then
    echo "$treeDir"
    exit 0
fi

mkdir -p "$downloadDir"
cd "$downloadDir"

verify()
{
    local file="$1" expected="$2" actual
    actual=$(sha256sum "$file" | cut -d' ' -f1)
    if [ "$actual" != "$expected" ]; then
        echo "error: $file has SHA-256 $actual, expected $expected; refusing to use it" >&2
        return 1
    fi
}

have_verified_downloads()
{
    [ -f "$JUCE_DSC" ] && [ -f "$JUCE_ORIG" ] \
        && verify "$JUCE_DSC" "$JUCE_DSC_SHA256" 2>/dev/null \
        && verify "$JUCE_ORIG" "$JUCE_ORIG_SHA256" 2>/dev/null
}

if ! have_verified_downloads; then
    archiveUri=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL)' \
                    | awk '$2 == "Debian" && $3 == "Debian" { print $1; exit }')
    if [ -z "$archiveUri" ]; then
        echo "error: no Debian archive found in this machine's apt configuration" >&2
        exit 1
    fi

    aptRoot="$downloadDir/apt"
    mkdir -p "$aptRoot/lists/partial" "$aptRoot/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archiveUri $JUCE_SUITE main" \
        > "$aptRoot/sources.list"

    aptOptions=(
        -o "Dir::State=$aptRoot"
        -o "Dir::State::Lists=$aptRoot/lists"
        -o "Dir::Cache=$aptRoot"
        -o "Dir::Etc::SourceList=$aptRoot/sources.list"
        -o "Dir::Etc::SourceParts=/nonexistent"
        -o "APT::Sandbox::User=root"
        -o "Debug::NoLocking=1"
    )

    echo "Fetching JUCE $JUCE_SOURCE_VERSION source package..." >&2
    apt-get "${aptOptions[@]}" -qq update >&2
    apt-get "${aptOptions[@]}" -qq source --download-only "juce=$JUCE_SOURCE_VERSION" >&2
fi

verify "$JUCE_DSC" "$JUCE_DSC_SHA256"
verify "$JUCE_ORIG" "$JUCE_ORIG_SHA256"

rm -rf "$treeDir.partial"
# dpkg-source checks the Debian tarball against the checksums in the verified .dsc
dpkg-source -x "$JUCE_DSC" "$treeDir.partial" >&2
touch "$treeDir.partial/.kryofal-unpacked"
rm -rf "$treeDir"
mv "$treeDir.partial" "$treeDir"
echo "$treeDir"
