#!/usr/bin/python3
"""Remakes the editor page's two images, paper1.jpg and muscles.png.

The page embeds the committed files as they are; this script is here so that
anyone can remake them. Every random choice comes from a fixed seed, so a
second run with the same Debian packages (python3-pil, python3-numpy,
librsvg2-bin, fonts-liberation) writes the same bytes.

    web/assets/generate-images.py            # writes beside this script
    web/assets/generate-images.py OUT_DIR    # writes into OUT_DIR
"""

import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

PAPER_SIZE = (964, 598)
PAPER_SEED = 1962
PAPER_QUALITY = 97

PLATE_SIZE = (618, 850)
PLATE_SEED = 1747


# ---------------------------------------------------------------------------
# Paper: cream to light tan, mottled, with stains, fibres and a soft vignette.
# ---------------------------------------------------------------------------

def smooth_noise (rng, width, height, cells):
    """Value noise: a coarse random grid, enlarged with bicubic smoothing."""
    gw = max (2, int (round (width / cells)) + 2)
    gh = max (2, int (round (height / cells)) + 2)
    grid = rng.random ((gh, gw), dtype=np.float32)
    img = Image.fromarray (grid, mode="F").resize ((width, height), Image.BICUBIC)
    return np.asarray (img, dtype=np.float32)


def fractal_noise (rng, width, height, base_cells, octaves, falloff=0.5):
    total = np.zeros ((height, width), dtype=np.float32)
    amplitude, norm, cells = 1.0, 0.0, base_cells
    for _ in range (octaves):
        total += amplitude * (smooth_noise (rng, width, height, cells) - 0.5)
        norm += amplitude
        amplitude *= falloff
        cells = max (1.5, cells / 2.0)
    return total / norm


def soften (a):
    """A 3 x 3 binomial blur, so the grain reads as paper tooth rather than sensor noise."""
    p = np.pad (a, 1, mode="edge")
    rows = p[:-2, :] + 2.0 * p[1:-1, :] + p[2:, :]
    return (rows[:, :-2] + 2.0 * rows[:, 1:-1] + rows[:, 2:]) / 16.0


def draw_fibres (rng, width, height, count, lightness):
    """Short curling paper fibres on a grey layer: 0 = none, +/- = lighter or darker."""
    layer = Image.new ("L", (width, height), 128)
    draw = ImageDraw.Draw (layer)
    for _ in range (count):
        x, y = rng.uniform (0, width), rng.uniform (0, height)
        angle = rng.uniform (0, 2 * math.pi)
        length = rng.uniform (6, 34)
        curl = rng.normal (0, 0.09)
        steps = max (3, int (length / 2))
        points = []
        for _ in range (steps):
            points.append ((x, y))
            x += 2 * math.cos (angle)
            y += 2 * math.sin (angle)
            angle += curl + rng.normal (0, 0.05)
        shade = int (128 + lightness * rng.choice ([-1, -1, 1]) * rng.uniform (0.4, 1.0))
        draw.line (points, fill=shade, width=1)
    layer = layer.filter (ImageFilter.GaussianBlur (0.6))
    return (np.asarray (layer, dtype=np.float32) - 128.0) / 128.0


def stain_field (rng, width, height, count):
    """Faint water stains: a darker interior and a tide line at the rim."""
    yy, xx = np.mgrid[0:height, 0:width].astype (np.float32)
    wobble = fractal_noise (rng, width, height, 60, 4)
    field = np.zeros ((height, width), dtype=np.float32)
    for _ in range (count):
        cx, cy = rng.uniform (-0.1, 1.1) * width, rng.uniform (-0.1, 1.1) * height
        rx = rng.uniform (50, 210)
        ry = rx * rng.uniform (0.55, 1.2)
        strength = rng.uniform (0.25, 1.0)
        d = np.sqrt (((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2) + wobble * 0.45
        interior = np.clip (1.0 - d, 0.0, 1.0) ** 0.7 * 0.35
        rim = np.exp (-((d - 1.0) / 0.035) ** 2)
        field += strength * (interior + 0.55 * rim) * (d < 1.15)
    return field


def foxing (rng, width, height, count):
    """Small rust-brown spots of age."""
    layer = Image.new ("L", (width, height), 0)
    draw = ImageDraw.Draw (layer)
    for _ in range (count):
        x, y = rng.uniform (0, width), rng.uniform (0, height)
        r = rng.uniform (0.8, 3.5)
        draw.ellipse ((x - r, y - r * rng.uniform (0.7, 1.3), x + r, y + r), fill=int (rng.uniform (60, 200)))
    layer = layer.filter (ImageFilter.GaussianBlur (1.2))
    return np.asarray (layer, dtype=np.float32) / 255.0


def make_paper (path):
    rng = np.random.default_rng (PAPER_SEED)
    width, height = PAPER_SIZE

    cream = np.array ([243, 231, 203], dtype=np.float32)
    tan = np.array ([214, 187, 142], dtype=np.float32)
    stain_brown = np.array ([150, 108, 62], dtype=np.float32)

    mottle = fractal_noise (rng, width, height, 240, 6, 0.55)
    mottle = np.clip (0.45 + mottle * 1.4, 0.0, 1.0)
    tone = mottle[..., None]
    rgb = cream * (1.0 - tone) + tan * tone

    clouds = fractal_noise (rng, width, height, 40, 4, 0.6)
    rgb *= (1.0 + clouds * 0.05)[..., None]

    stains = stain_field (rng, width, height, 9)
    rgb = rgb * (1.0 - 0.16 * stains[..., None]) + stain_brown * (0.16 * stains[..., None])

    spots = foxing (rng, width, height, 70)
    rgb = rgb * (1.0 - 0.22 * spots[..., None]) + stain_brown * (0.22 * spots[..., None])

    fibres = draw_fibres (rng, width, height, 3200, 60)
    rgb += fibres[..., None] * np.array ([26, 24, 20], dtype=np.float32)

    # Laid-paper chain lines, barely there: they tell the eye it is paper, not plaster.
    xs = np.arange (width, dtype=np.float32)
    ys = np.arange (height, dtype=np.float32)
    laid = 0.5 + 0.5 * np.cos (ys * (2 * math.pi / 3.2))
    rgb *= (1.0 - 0.012 * laid)[:, None, None]
    chain = np.exp (-((np.mod (xs, 62.0) - 31.0) / 1.6) ** 2)
    rgb *= (1.0 - 0.018 * chain)[None, :, None]

    grain = rng.normal (0.0, 1.0, (height, width)).astype (np.float32)
    grain = soften (grain)
    rgb += grain[..., None] * np.array ([8.0, 7.5, 7.0], dtype=np.float32)

    # Vignette: the edges have seen more light and hands, so they are darker and warmer.
    u = (xs / (width - 1) - 0.5) * 2.0
    v = (ys / (height - 1) - 0.5) * 2.0
    r2 = (u[None, :] ** 2) * 0.8 + (v[:, None] ** 2)
    edge = np.clip (r2 - 0.25, 0.0, None) ** 1.3
    edge += 0.05 * fractal_noise (rng, width, height, 120, 3)
    edge = np.clip (edge, 0.0, None)[..., None]
    rgb = rgb * (1.0 - 0.17 * edge) + stain_brown * (0.05 * edge)

    image = Image.fromarray (np.clip (np.round (rgb), 0, 255).astype (np.uint8), mode="RGB")

    exif = Image.Exif ()
    exif[0x010E] = "Aged paper texture"   # ImageDescription
    exif[0x0112] = 1                      # Orientation: top left
    exif[0x011A] = 72.0                   # XResolution
    exif[0x011B] = 72.0                   # YResolution
    exif[0x0128] = 2                      # ResolutionUnit: inch
    exif[0x0131] = "generate-images.py"   # Software
    exif[0x8298] = "Tamsvale Audio"       # Copyright

    image.save (path, "JPEG", quality=PAPER_QUALITY, subsampling=2, progressive=False,
                optimize=False, dpi=(72, 72), exif=exif.tobytes ())

# ---------------------------------------------------------------------------
# Plate: three engraved studies of the shoulder and upper arm.
#
# Each muscle, tendon or long bone is a "form" bounded by two edge curves that
# run from origin to insertion. The engraved fibre lines are the curves in
# between, so they follow the belly, fan out and converge as the edges do.
# ---------------------------------------------------------------------------

PALETTES = {
    "muscle": {"light": "#dc7a62", "mid": "#b33b2b", "dark": "#701a13", "line": "#57110c",
               "cross": "#4a0d09", "edge": "#3a0a07", "spacing": 2.7, "line_width": 0.62,
               "line_opacity": 0.62, "cross_from": 0.6},
    "tendon": {"light": "#faf4e6", "mid": "#ebe1c9", "dark": "#c7b590", "line": "#8a7656",
               "cross": "#8a7656", "edge": "#6b5638", "spacing": 2.2, "line_width": 0.42,
               "line_opacity": 0.5, "cross_from": 2.0},
    "bone": {"light": "#fbf5e6", "mid": "#eee3c8", "dark": "#c9b48b", "line": "#7a6546",
             "cross": "#7a6546", "edge": "#4f3f2b", "spacing": 4.2, "line_width": 0.45,
             "line_opacity": 0.45, "cross_from": 0.72},
}


def catmull_rom (points, samples=72):
    """A smooth curve through the points, resampled evenly by arc length."""
    pts = np.asarray (points, dtype=np.float64)
    ext = np.vstack ([2 * pts[0] - pts[1], pts, 2 * pts[-1] - pts[-2]])
    dense = []
    for i in range (1, len (ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]
        for t in np.linspace (0.0, 1.0, 24, endpoint=False):
            t2, t3 = t * t, t * t * t
            dense.append (0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                                 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3))
    dense.append (pts[-1])
    dense = np.asarray (dense)
    seg = np.hypot (*np.diff (dense, axis=0).T)
    arc = np.concatenate ([[0.0], np.cumsum (seg)])
    at = np.linspace (0.0, arc[-1], samples)
    return np.stack ([np.interp (at, arc, dense[:, 0]), np.interp (at, arc, dense[:, 1])], axis=1)


def cap (a, b, bulge, away):
    """Points of a gentle arc from a to b, bowed by `bulge` px on the side of `away`."""
    mid = (a + b) / 2
    chord = b - a
    normal = np.array ([-chord[1], chord[0]]) / max (1e-9, np.hypot (*chord))
    if np.dot (normal, away) < 0:
        normal = -normal
    ctrl = mid + normal * bulge * 2
    t = np.linspace (0.0, 1.0, 12)[:, None]
    return (1 - t) ** 2 * a + 2 * (1 - t) * t * ctrl + t ** 2 * b


def path_d (points, closed=True):
    head = "M%.2f %.2f" % tuple (points[0])
    body = "".join ("L%.2f %.2f" % tuple (p) for p in points[1:])
    return head + body + ("Z" if closed else "")


class Plate:
    def __init__ (self, rng):
        self.rng = rng
        self.parts = []
        self.defs = []
        self.next_id = 0

    def new_id (self, prefix):
        self.next_id += 1
        return "%s%d" % (prefix, self.next_id)

    def gradient (self, kind, a, b):
        pal = PALETTES[kind]
        gid = self.new_id ("g")
        self.defs.append (
            '<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f">'
            '<stop offset="0" stop-color="%s"/><stop offset="0.5" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>'
            % (gid, a[0], a[1], b[0], b[1], pal["light"], pal["mid"], pal["dark"]))
        return gid

    def clip (self, d):
        cid = self.new_id ("c")
        self.defs.append ('<clipPath id="%s"><path d="%s"/></clipPath>' % (cid, d))
        return cid

    def form (self, kind, left, right, shadow="right", start_bulge=0.0, end_bulge=3.0, density=1.0):
        """A muscle belly, tendon or bone shaft between two edge curves."""
        pal = PALETTES[kind]
        rng = self.rng
        L, R = catmull_rom (left), catmull_rom (right)
        along = (L[-1] + R[-1]) / 2 - (L[0] + R[0]) / 2
        outline = np.vstack ([L, cap (L[-1], R[-1], end_bulge, along)[1:-1], R[::-1],
                              cap (R[0], L[0], start_bulge, -along)[1:-1]])
        d = path_d (outline)
        mid = len (L) // 2
        lit, dark = (L[mid], R[mid]) if shadow == "right" else (R[mid], L[mid])
        gid = self.gradient (kind, lit, dark)
        cid = self.clip (d)

        out = ['<path d="%s" fill="url(#%s)"/>' % (d, gid), '<g clip-path="url(#%s)">' % cid]
        width = np.max (np.hypot (*(R - L).T))
        count = max (3, int (width / (pal["spacing"] / density)))
        for k in range (count + 1):
            u = (k + rng.uniform (-0.3, 0.3)) / count
            u = min (1.0, max (0.0, u))
            wobble = rng.normal (0.0, 0.35, len (L))
            wobble = np.convolve (wobble, np.ones (9) / 9, mode="same")
            pts = L * (1 - u) + R * u
            tangent = np.gradient (pts, axis=0)
            normal = np.stack ([-tangent[:, 1], tangent[:, 0]], axis=1)
            normal /= np.maximum (1e-9, np.hypot (*normal.T))[:, None]
            pts = pts + normal * wobble[:, None]
            shade = u if shadow == "right" else 1 - u
            w = pal["line_width"] * (0.55 + 0.95 * shade ** 1.4)
            out.append ('<path d="%s" fill="none" stroke="%s" stroke-width="%.2f" stroke-opacity="%.2f" '
                        'stroke-linecap="round"/>' % (path_d (pts, closed=False), pal["line"], w, pal["line_opacity"]))

        # Cross-hatching across the fibres on the shadow side, as an engraver deepens a tone.
        if pal["cross_from"] < 1.0:
            mid_line = (L + R) / 2
            length = np.sum (np.hypot (*np.diff (mid_line, axis=0).T))
            steps = int (length / 3.1)
            for k in range (1, steps):
                i = int (round (k / steps * (len (L) - 1)))
                u0 = pal["cross_from"] + rng.uniform (-0.06, 0.06)
                a, b = (L[i] * (1 - u0) + R[i] * u0, R[i]) if shadow == "right" else (R[i] * (1 - u0) + L[i] * u0, L[i])
                out.append ('<path d="M%.2f %.2fL%.2f %.2f" stroke="%s" stroke-width="%.2f" stroke-opacity="%.2f"/>'
                            % (a[0], a[1], b[0], b[1], pal["cross"], pal["line_width"] * 0.8, pal["line_opacity"] * 0.8))
        if kind == "bone":
            out.extend (self.stipple_form (L, R, shadow, pal))
        out.append ('</g>')
        out.append ('<path d="%s" fill="none" stroke="%s" stroke-width="1.0" stroke-linejoin="round"/>' % (d, pal["edge"]))
        self.parts.append ("".join (out))

    def stipple_form (self, L, R, shadow, pal):
        rng = self.rng
        area = np.mean (np.hypot (*(R - L).T)) * np.sum (np.hypot (*np.diff ((L + R) / 2, axis=0).T))
        dots = []
        for _ in range (int (area / 14)):
            s, u = rng.uniform (0, 1), rng.uniform (0, 1)
            shade = u if shadow == "right" else 1 - u
            if rng.uniform () > shade ** 2:
                continue
            i = s * (len (L) - 1)
            j = int (i)
            f = i - j
            j2 = min (j + 1, len (L) - 1)
            p = (L[j] * (1 - f) + L[j2] * f) * (1 - u) + (R[j] * (1 - f) + R[j2] * f) * u
            dots.append ('<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s" fill-opacity="0.6"/>'
                         % (p[0], p[1], rng.uniform (0.3, 0.55), pal["line"]))
        return dots

    def blob (self, kind, points, light=(-0.7, -0.7)):
        """A bone end or process: a smooth closed outline, shaded and stippled."""
        pal = PALETTES[kind]
        rng = self.rng
        pts = np.asarray (points, dtype=np.float64)
        closed = catmull_rom (np.vstack ([pts, pts[:1]]), samples=90)
        centre = closed.mean (axis=0)
        extent = np.max (np.hypot (*(closed - centre).T))
        direction = np.asarray (light) / np.hypot (*light)
        gid = self.gradient (kind, centre + direction * extent, centre - direction * extent * 0.8)
        d = path_d (closed)
        cid = self.clip (d)
        out = ['<path d="%s" fill="url(#%s)"/>' % (d, gid), '<g clip-path="url(#%s)">' % cid]
        lo, hi = closed.min (axis=0), closed.max (axis=0)
        for _ in range (int ((hi - lo).prod () / 10)):
            p = rng.uniform (lo, hi)
            shade = 0.5 - np.dot (p - centre, direction) / (2 * extent)
            if rng.uniform () > max (0.0, shade) ** 2:
                continue
            out.append ('<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s" fill-opacity="0.6"/>'
                        % (p[0], p[1], rng.uniform (0.3, 0.55), pal["line"]))
        out.append ('</g><path d="%s" fill="none" stroke="%s" stroke-width="1.0"/>' % (d, pal["edge"]))
        self.parts.append ("".join (out))

    def label (self, letter, anchor, at):
        """A small italic letter with a thin leader line to the part it names."""
        ax, ay = anchor
        tx, ty = at
        dx, dy = ax - tx, ay - ty
        n = math.hypot (dx, dy)
        sx, sy = tx + dx / n * 6, ty + dy / n * 6
        self.parts.append (
            '<path d="M%.2f %.2fL%.2f %.2f" stroke="#2a1a10" stroke-width="0.55" stroke-opacity="0.85"/>'
            '<circle cx="%.2f" cy="%.2f" r="1.0" fill="#2a1a10"/>'
            '<text x="%.2f" y="%.2f" font-family="Liberation Serif" font-style="italic" font-size="14" '
            'fill="#2a1a10" text-anchor="middle" dominant-baseline="central">%s</text>'
            % (sx, sy, ax, ay, ax, ay, tx, ty, letter))

    def caption (self, text, at):
        self.parts.append ('<text x="%.2f" y="%.2f" font-family="Liberation Serif" font-style="italic" '
                           'font-size="15" fill="#2a1a10" text-anchor="middle">%s</text>' % (at[0], at[1], text))

    def group (self, transform, build):
        start = len (self.parts)
        build (self)
        body = "".join (self.parts[start:])
        del self.parts[start:]
        self.parts.append ('<g transform="%s">%s</g>' % (transform, body))

    def svg (self, width, height):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
                '<defs>%s</defs>%s</svg>\n' % (width, height, width, height, "".join (self.defs), "".join (self.parts)))


def anterior_study (p):
    """Fig. 1: the right shoulder and arm from the front."""
    # Bones beneath.
    p.blob ("bone", [(262, 40), (284, 36), (292, 52), (284, 72), (288, 160), (286, 250), (274, 262),
                     (262, 250), (262, 160), (266, 74), (256, 54)])
    p.form ("bone", [(262, 268), (222, 280), (178, 268)], [(262, 280), (220, 292), (176, 280)], end_bulge=2)
    p.form ("bone", [(76, 300), (68, 350), (48, 378), (46, 392)], [(114, 300), (118, 350), (136, 372), (140, 386)],
            end_bulge=9)
    # Deep muscles.
    p.form ("muscle", [(124, 66), (150, 120), (172, 176)], [(134, 62), (192, 116), (234, 176)], start_bulge=0,
            end_bulge=4)                                                                              # pectoralis minor
    for i in range (4):
        y0 = 206 + i * 22
        p.form ("muscle", [(216, y0 + 6), (192, y0 - 2), (164, y0 - 12)], [(220, y0 + 20), (194, y0 + 12), (166, y0)],
                start_bulge=5, end_bulge=0)                                                            # serratus
    p.form ("muscle", [(150, 336), (146, 262), (136, 200), (126, 168)], [(176, 336), (170, 262), (158, 200), (138, 164)],
            start_bulge=6, end_bulge=2, shadow="left")                                                # latissimus
    p.form ("muscle", [(56, 230), (54, 300), (68, 350), (78, 380)], [(76, 226), (74, 300), (84, 350), (88, 382)])
    p.form ("muscle", [(108, 250), (112, 320), (98, 372)], [(124, 246), (130, 320), (112, 374)])       # brachialis
    p.form ("muscle", [(116, 168), (128, 240), (132, 310), (122, 360)], [(128, 160), (142, 240), (146, 310), (132, 366)])
    p.form ("muscle", [(118, 122), (114, 172), (118, 236)], [(132, 126), (136, 176), (126, 240)])      # coracobrachialis
    # Biceps and its tendon.
    p.form ("muscle", [(80, 150), (64, 220), (62, 290), (76, 350)], [(120, 146), (128, 220), (118, 292), (98, 352)],
            shadow="right", end_bulge=6)
    p.form ("tendon", [(92, 360), (110, 380), (128, 394)], [(96, 372), (106, 388), (114, 400)], end_bulge=0)
    p.form ("tendon", [(80, 344), (84, 372), (87, 400)], [(96, 344), (95, 372), (94, 400)], end_bulge=0)
    # Neck and shoulder girdle.
    p.form ("muscle", [(176, 0), (130, 14), (88, 24)], [(214, 0), (180, 26), (140, 40)], shadow="left")   # trapezius
    p.form ("muscle", [(236, 44), (228, 20), (216, 0)], [(262, 42), (252, 20), (240, 0)], start_bulge=2,
            end_bulge=0, shadow="left")                                                               # sternomastoid
    pectoral_seam = [(254, 58), (210, 84), (150, 122), (108, 142)]
    p.form ("muscle", [(152, 50), (134, 80), (116, 112), (102, 134)], pectoral_seam, end_bulge=2)   # pectoral, clavicular
    p.form ("muscle", pectoral_seam,
            [(262, 250), (232, 262), (186, 240), (150, 196), (112, 158)], end_bulge=2)               # pectoral, sternal
    p.form ("muscle", [(80, 26), (46, 52), (34, 110), (42, 170), (60, 206)],
            [(150, 46), (130, 80), (108, 140), (76, 210)], shadow="left", end_bulge=4)              # deltoid
    p.blob ("bone", [(58, 26), (74, 16), (98, 18), (102, 30), (84, 36), (62, 36)])                     # acromion
    p.blob ("bone", [(112, 58), (126, 54), (136, 62), (128, 70), (114, 68)])                           # coracoid
    p.form ("bone", [(256, 42), (205, 32), (150, 46), (108, 36), (80, 26)],
            [(258, 54), (205, 44), (150, 58), (110, 48), (84, 38)], start_bulge=4, end_bulge=3)        # clavicle
    p.label ("a", (60, 120), (12, 112))
    p.label ("b", (205, 128), (292, 112))
    p.label ("c", (92, 262), (14, 262))
    p.label ("d", (186, 48), (196, 14))
    p.label ("e", (50, 318), (14, 318))
    p.label ("f", (196, 244), (292, 212))
    p.label ("g", (108, 384), (150, 404))
    p.label ("h", (274, 150), (296, 176))
    p.caption ("Fig. 1", (210, 360))


def lateral_study (p):
    """Fig. 2: the right shoulder and arm from the outer side, the front to the right."""
    p.form ("bone", [(130, 300), (124, 350), (116, 380)], [(170, 300), (174, 350), (182, 380)], end_bulge=9)
    p.blob ("bone", [(86, 368), (110, 362), (124, 380), (118, 402), (92, 400)])                      # olecranon
    p.form ("muscle", [(44, 70), (26, 150), (34, 250), (88, 352)], [(62, 64), (58, 150), (74, 250), (104, 346)],
            shadow="left")                                                                            # triceps, long
    p.form ("muscle", [(66, 130), (60, 200), (76, 270), (98, 330)], [(118, 170), (118, 240), (120, 300), (122, 330)],
            shadow="left")                                                                            # triceps, lateral
    p.form ("tendon", [(72, 322), (90, 350), (100, 378)], [(122, 320), (118, 350), (112, 378)], end_bulge=2)
    p.form ("muscle", [(118, 200), (120, 260), (130, 320), (140, 380)], [(150, 205), (160, 260), (166, 320), (164, 380)])
    p.form ("muscle", [(150, 140), (152, 220), (160, 300), (170, 350)], [(196, 110), (210, 190), (206, 270), (188, 350)],
            end_bulge=5)                                                                              # biceps
    p.form ("tendon", [(170, 344), (172, 372), (174, 400)], [(186, 344), (183, 372), (181, 400)], end_bulge=0)
    p.form ("muscle", [(110, 0), (80, 22), (40, 48)], [(170, 0), (172, 16), (184, 34)], shadow="left")   # trapezius
    p.form ("muscle", [(44, 54), (34, 100), (64, 170), (122, 212)], [(96, 46), (100, 110), (118, 170), (128, 214)],
            shadow="left", end_bulge=2)                                                               # deltoid, back
    p.form ("muscle", [(96, 46), (100, 110), (118, 170), (128, 214)], [(150, 38), (150, 110), (140, 170), (132, 216)],
            shadow="right", end_bulge=2)                                                              # deltoid, middle
    p.form ("muscle", [(150, 38), (150, 110), (140, 170), (132, 216)], [(190, 44), (206, 90), (192, 160), (136, 216)],
            shadow="right", end_bulge=2)                                                              # deltoid, front
    p.form ("bone", [(40, 48), (90, 40), (150, 30), (186, 34)], [(42, 58), (92, 52), (150, 42), (188, 46)],
            start_bulge=3, end_bulge=5)                                                               # spine, acromion
    p.form ("bone", [(184, 36), (222, 34), (262, 44)], [(186, 46), (220, 46), (258, 56)], end_bulge=4)  # clavicle
    p.label ("a", (130, 16), (40, 12))
    p.label ("b", (122, 112), (14, 104))
    p.label ("c", (194, 250), (264, 250))
    p.label ("d", (148, 300), (264, 306))
    p.label ("e", (96, 260), (14, 232))
    p.label ("f", (42, 196), (12, 176))
    p.label ("g", (168, 40), (226, 14))
    p.label ("h", (104, 386), (40, 396))
    p.caption ("Fig. 2", (250, 190))


def posterior_study (p):
    """Fig. 3: the right shoulder from behind, the spine to the left."""
    p.parts.append ('<path d="M36 -4L36 372" stroke="#6b5638" stroke-width="1.6" stroke-opacity="0.7"/>')
    for k in range (13):
        y = 6 + k * 29
        p.blob ("bone", [(28, y), (38, y - 4), (46, y + 2), (38, y + 8), (29, y + 6)])                 # spinous processes
    p.blob ("bone", [(118, 28), (170, 34), (215, 40), (262, 70), (268, 96), (240, 150), (175, 222), (140, 238),
                     (122, 170), (110, 60)])                                                          # scapula
    p.form ("bone", [(310, 300), (302, 340), (288, 362)], [(352, 300), (362, 340), (378, 358)], end_bulge=6)
    p.blob ("bone", [(318, 352), (345, 350), (352, 372), (334, 386), (318, 374)])                     # olecranon
    p.form ("muscle", [(114, 96), (180, 86), (240, 72), (290, 60)], [(138, 228), (200, 200), (260, 150), (292, 88)],
            end_bulge=2)                                                                              # infraspinatus
    p.form ("muscle", [(205, 200), (250, 150), (292, 92)], [(214, 216), (262, 166), (294, 112)])        # teres minor
    p.form ("muscle", [(140, 236), (200, 214), (262, 180), (302, 160)], [(150, 258), (210, 240), (270, 200), (304, 178)],
            start_bulge=5)                                                                            # teres major
    p.form ("muscle", [(70, 240), (130, 254), (220, 230), (300, 180)], [(70, 330), (160, 322), (250, 276), (304, 192)],
            start_bulge=8, end_bulge=2)                                                               # latissimus
    p.form ("muscle", [(290, 150), (292, 220), (302, 290), (316, 330)], [(318, 160), (330, 230), (334, 290), (330, 330)],
            shadow="left")                                                                            # triceps, long
    p.form ("muscle", [(330, 200), (332, 250), (334, 300), (332, 330)], [(356, 210), (378, 260), (372, 300), (356, 330)])
    p.form ("tendon", [(312, 318), (322, 340), (328, 358)], [(360, 318), (348, 340), (342, 358)], end_bulge=3)
    p.form ("muscle", [(46, 110), (80, 104), (114, 100)], [(46, 214), (92, 224), (140, 236)], start_bulge=0,
            end_bulge=2, shadow="left")                                                               # rhomboid
    p.form ("muscle", [(46, -2), (120, 6), (220, 22), (298, 36)], [(46, 60), (120, 64), (200, 60)], shadow="left",
            end_bulge=0)                                                                              # trapezius, upper
    p.form ("muscle", [(46, 60), (120, 64), (200, 60)], [(46, 122), (92, 102), (126, 84)], end_bulge=0)
    p.form ("muscle", [(170, 82), (230, 130), (300, 190), (340, 226)], [(300, 46), (346, 62), (372, 140), (354, 228)],
            shadow="right", end_bulge=3)                                                              # deltoid
    p.form ("bone", [(110, 80), (180, 66), (250, 46), (300, 36)], [(112, 92), (180, 80), (250, 60), (300, 50)],
            start_bulge=4, end_bulge=10)                                                              # spine of scapula
    p.label ("a", (96, 36), (62, 16))
    p.label ("b", (350, 120), (404, 104))
    p.label ("c", (196, 132), (236, 104))
    p.label ("d", (362, 272), (404, 262))
    p.label ("e", (312, 246), (404, 226))
    p.label ("f", (336, 370), (404, 370))
    p.label ("g", (230, 212), (262, 340))
    p.label ("h", (120, 290), (88, 350))
    p.label ("k", (84, 170), (14, 190))
    p.label ("i", (200, 68), (176, 100))
    p.caption ("Fig. 3", (190, 384))


def make_plate (path):
    plate = Plate (np.random.default_rng (PLATE_SEED))
    # The page crops the plate's top and bottom (it covers a wider than tall panel), so the studies keep to
    # the middle band and only the plate's title and margin fall outside it.
    plate.caption ("TAB. IV.", (PLATE_SIZE[0] / 2, 96))
    plate.group ("translate(50 124) scale(0.72)", anterior_study)
    plate.group ("translate(344 124) scale(0.72)", lateral_study)
    plate.group ("translate(150 436) scale(0.72)", posterior_study)
    with tempfile.TemporaryDirectory () as tmp:
        svg_path = os.path.join (tmp, "muscles.svg")
        png_path = os.path.join (tmp, "muscles-rendered.png")
        with open (svg_path, "w", encoding="utf-8") as f:
            f.write (plate.svg (*PLATE_SIZE))
        subprocess.run (["rsvg-convert", "--format=png", "--width=%d" % PLATE_SIZE[0],
                         "--height=%d" % PLATE_SIZE[1], "--output", png_path, svg_path], check=True)
        image = Image.open (png_path).convert ("RGBA")
        image.load ()
    # Re-saved through PIL so the file is plain RGBA, not interlaced, at 72 dpi, with no time stamp.
    image.save (path, "PNG", dpi=(72, 72), compress_level=9)


if __name__ == "__main__":
    out_dir = sys.argv[1] if len (sys.argv) > 1 else os.path.dirname (os.path.abspath (__file__))
    make_paper (os.path.join (out_dir, "paper1.jpg"))
    make_plate (os.path.join (out_dir, "muscles.png"))
