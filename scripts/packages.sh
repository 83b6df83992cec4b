#!/usr/bin/env bash
# Debian packages the build, the host, the editor and the tests need.
# Installs only what is missing, so a second run costs one dpkg query.
set -euo pipefail

KRYOFAL_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils
    libjpeg-dev libpng-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool imagemagick x11-utils fonts-liberation python3
    python3-pil python3-numpy librsvg2-bin
    chromium
    g++-aarch64-linux-gnu qemu-user
)

missing=()
for p in "${KRYOFAL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# Any Node.js with its npm will do (the machine may carry one of its own).
if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
