#!/usr/bin/env bash
# Fetches one of Debian's source packages, checks it against pinned SHA-256
# sums and unpacks it, with Debian's patches applied, into a cache outside the
# repository. Prints the tree's path.
#
# Usage: scripts/fetch-debian-source.sh <package> <version> <suite> \
#            <.dsc SHA-256> <orig tarball> <orig tarball SHA-256>
#
# The tree lands in <cache>/<package>-<version> and is reused once unpacked.
# apt is run with a private state of its own (sources list, lists and cache in
# the cache folder), so the machine's own apt sources are never touched. The
# archive's address is taken from the machine's apt configuration. The Debian
# tarball is checked by dpkg-source against the sums in the verified .dsc.
set -euo pipefail

if [ $# -ne 6 ]; then
    echo "usage: $0 <package> <version> <suite> <dsc-sha256> <orig-tarball> <orig-sha256>" >&2
    exit 2
fi

package="$1"
version="$2"
suite="$3"
dscSha256="$4"
orig="$5"
origSha256="$6"
dsc="${package}_${version#*:}.dsc"

cacheDir="${KRYOFAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kryofal}"
downloadDir="$cacheDir/$package-download"
treeDir="$cacheDir/$package-$version"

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
    [ -f "$dsc" ] && [ -f "$orig" ] \
        && verify "$dsc" "$dscSha256" 2>/dev/null \
        && verify "$orig" "$origSha256" 2>/dev/null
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
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archiveUri $suite main" \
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

    echo "Fetching $package $version source package..." >&2
    apt-get "${aptOptions[@]}" -qq update >&2
    apt-get "${aptOptions[@]}" -qq source --download-only "$package=$version" >&2
fi

verify "$dsc" "$dscSha256"
verify "$orig" "$origSha256"

rm -rf "$treeDir.partial"
# dpkg-source checks the Debian tarball against the checksums in the verified .dsc
dpkg-source -x "$dsc" "$treeDir.partial" >&2
touch "$treeDir.partial/.kryofal-unpacked"
rm -rf "$treeDir"
mv "$treeDir.partial" "$treeDir"
echo "$treeDir"
