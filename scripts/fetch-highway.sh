#!/usr/bin/env bash
# Fetches Google Highway 1.2.0 (portable SIMD with run-time dispatch) as
# Debian's source package and unpacks it, with Debian's patches applied, into
# a cache outside the repository. Prints the tree's path. The build compiles
# it statically into the plug-in, so the bundle needs no shared library.
set -euo pipefail

exec bash "$(dirname "$0")/fetch-debian-source.sh" highway "1.2.0-2" trixie \
    dbb82d12fe7a8a7cae6970d5ccc74d0854ce405dfaab3a7f0d1345cfe351dcd4 \
    highway_1.2.0.orig.tar.gz \
    7e0be78b8318e8bdbf6fa545d2ecb4c90f947df03f7aadc42c1967f019e63343
