#!/usr/bin/env bash
# Fetches JUCE 8.0.6 as Debian's source package and unpacks it, with Debian's
# patches applied, into a cache outside the repository. Prints the tree's path.
set -euo pipefail

exec bash "$(dirname "$0")/fetch-debian-source.sh" juce "8.0.6+ds-2" trixie \
    875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58 \
    juce_8.0.6+ds.orig.tar.xz \
    4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef
