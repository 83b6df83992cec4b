#!/usr/bin/env bash
# Sets up and builds the plug-in and our host, installs Kryofal.vst3 in
# ~/.vst3 (where Linux VST3 hosts look), and renders a short demo through the
# installed module: a generated chord, frozen at 1 s and let go at 4 s.
set -euo pipefail
source "$(dirname "$0")/common.sh"

kryofal_setup

buildDir="$KRYOFAL_ROOT/build"
KRYOFAL_BUILD_TARGETS="Kryofal_VST3 kryofal-host" kryofal_build "$buildDir"

bundle="$(find "$buildDir/Kryofal_artefacts" -maxdepth 3 -name Kryofal.vst3 -type d | head -n 1)"
installDir="$HOME/.vst3"
mkdir -p "$installDir"
rm -rf "$installDir/Kryofal.vst3"
cp -R "$bundle" "$installDir/"
echo "Installed $installDir/Kryofal.vst3"

host="$(find "$buildDir/host" -maxdepth 3 -name kryofal-host -type f -perm -u+x | head -n 1)"
mkdir -p "$KRYOFAL_ROOT/demo"
"$host" render --plugin "$installDir/Kryofal.vst3" \
    --generate chord --seconds 6 --sample-rate 48000 --block-size 512 \
    --set GRAIN_SIZE=400 --set DRIFT=30 --set DETUNE=10 \
    --at 1:FREEZE=1 --at 4:FREEZE=0 \
    --output "$KRYOFAL_ROOT/demo/kryofal-demo.wav"
