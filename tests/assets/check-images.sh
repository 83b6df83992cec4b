#!/usr/bin/env bash
# Checks that the editor page's two images are in the formats the page and the
# embedded resources rely on: sizes, a baseline 4:2:0 YCbCr JPEG with Exif, and
# a non-interlaced 72 dpi RGBA PNG that is mostly fully transparent.
#
#     tests/assets/check-images.sh [ASSETS_DIR]    (default: web/assets)
#
# The file structure is read byte by byte here, so a check does not depend on
# how an image library chooses to interpret a file; only the alpha count
# decodes pixels (python3-pil).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
assets="${1:-$here/../../web/assets}"

# Debian's interpreter, which is the one that has python3-pil.
exec /usr/bin/python3 - "$assets" <<'PY'
import os
import struct
import sys
import zlib

assets = sys.argv[1]
results = []


def check (name, ok, detail=""):
    results.append (ok)
    print ("%s  %s%s" % ("ok  " if ok else "FAIL", name, (": " + detail) if detail else ""))


def jpeg_segments (data):
    """(marker, payload) for each segment up to the start of scan."""
    pos = 2
    while pos < len (data):
        if data[pos] != 0xFF:
            raise ValueError ("no marker at byte %d" % pos)
        while data[pos] == 0xFF:
            pos += 1
        marker = data[pos]
        pos += 1
        if marker == 0x01 or 0xD0 <= marker <= 0xD7:
            continue
        length = struct.unpack (">H", data[pos:pos + 2])[0]
        yield marker, data[pos + 2:pos + length]
        if marker == 0xDA:
            return
        pos += length


def check_paper (path):
    with open (path, "rb") as f:
        data = f.read ()
    check ("paper1.jpg starts with the JPEG start-of-image marker", data[:2] == b"\xff\xd8")
    segments = list (jpeg_segments (data))
    frames = [(m, p) for m, p in segments if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC)]
    check ("paper1.jpg has one frame header", len (frames) == 1, "found %d" % len (frames))
    if not frames:
        return
    marker, sof = frames[0]
    check ("paper1.jpg is baseline (SOF0), not progressive", marker == 0xC0, "SOF marker 0x%02X" % marker)
    precision, height, width, count = struct.unpack (">BHHB", sof[:6])
    check ("paper1.jpg has 8 bits per sample", precision == 8, str (precision))
    check ("paper1.jpg is 964 x 598", (width, height) == (964, 598), "%d x %d" % (width, height))
    check ("paper1.jpg has three components", count == 3, str (count))
    sampling = [sof[6 + 3 * i + 1] for i in range (count)]
    check ("paper1.jpg samples colour at half resolution both ways (4:2:0)",
           sampling == [0x22, 0x11, 0x11], " ".join ("%dx%d" % (s >> 4, s & 15) for s in sampling))
    # Three components are YCbCr unless an Adobe marker says they are not transformed.
    adobe = [p for m, p in segments if m == 0xEE and p.startswith (b"Adobe")]
    check ("paper1.jpg components are YCbCr", not adobe or adobe[0][11] == 1)
    exif = [p for m, p in segments if m == 0xE1 and p.startswith (b"Exif\x00\x00")]
    check ("paper1.jpg carries an Exif block (APP1 \"Exif\")", len (exif) == 1 and exif[0][6:8] in (b"II", b"MM"))


def png_chunks (data):
    pos = 8
    while pos + 8 <= len (data):
        length, kind = struct.unpack (">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack (">I", data[pos + 8 + length:pos + 12 + length])[0]
        yield kind, body, crc == zlib.crc32 (kind + body)
        pos += 12 + length


def check_plate (path):
    with open (path, "rb") as f:
        data = f.read ()
    check ("muscles.png starts with the PNG signature", data[:8] == b"\x89PNG\r\n\x1a\n")
    chunks = list (png_chunks (data))
    check ("muscles.png chunks are intact (CRCs match, ends with IEND)",
           all (ok for _, _, ok in chunks) and chunks and chunks[-1][0] == b"IEND")
    check ("muscles.png begins with IHDR", chunks and chunks[0][0] == b"IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack (">IIBBBBB", chunks[0][1])
    check ("muscles.png is 618 x 850", (width, height) == (618, 850), "%d x %d" % (width, height))
    check ("muscles.png is 8-bit RGBA (colour type 6)", (depth, colour) == (8, 6), "depth %d, type %d" % (depth, colour))
    check ("muscles.png is not interlaced", interlace == 0, str (interlace))
    phys = [body for kind, body, _ in chunks if kind == b"pHYs"]
    dpm = struct.unpack (">IIB", phys[0]) if phys else None
    check ("muscles.png is 72 dpi (pHYs 2835 px/m)", dpm == (2835, 2835, 1), str (dpm))

    from PIL import Image
    with Image.open (path) as image:
        alpha = image.getchannel ("A").histogram ()
    clear = alpha[0] / float (sum (alpha))
    check ("muscles.png is at least 70 % fully transparent", clear >= 0.70, "%.1f %%" % (clear * 100))


for name, run in (("paper1.jpg", check_paper), ("muscles.png", check_plate)):
    path = os.path.join (assets, name)
    if not os.path.isfile (path):
        check (name + " exists", False, path)
        continue
    try:
        run (path)
    except (ValueError, struct.error, IndexError, OSError) as e:
        check (name + " can be read", False, str (e))

failed = results.count (False)
print ("%d passed, %d failed" % (len (results) - failed, failed))
sys.exit (1 if failed else 0)
PY
