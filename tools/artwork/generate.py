#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the launcher's artwork into launcher/images/.

    tools/artwork/generate.py [--out DIR] [--only PREFIX]

Needs Debian's python3-pil and the font file of fonts-noto-cjk named in FONT_FILE. Everything is
drawn at SS times its size and scaled down, with fixed random seeds: two runs write the same bytes.
"""

import argparse
import math
import os
import random
import struct
import sys
import zlib

try:
    from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont
except ImportError:
    sys.exit("generate.py: needs the Python Imaging Library; install the Debian package python3-pil")

FONT_FILE = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc"
FONT_INDEX = 2  # Noto Serif CJK SC inside the collection
SS = 4

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "launcher", "images"))


# --- colours ---------------------------------------------------------------------------------


def rgba(colour, a=255):
    if isinstance(colour, tuple):
        return colour if len(colour) == 4 else colour + (a,)
    s = colour.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a if len(s) == 6 else int(s[6:8], 16))


GOLD = [(0.0, "fff3c4"), (0.28, "f0c964"), (0.5, "a8701f"), (0.62, "7a4c12"), (0.78, "c9963a"), (1.0, "f6dc8c")]
GOLD_LIT = [(0.0, "ffffff"), (0.3, "fff0b0"), (0.5, "f2c35a"), (0.65, "c08a30"), (0.8, "efcb6e"), (1.0, "fff1c0")]
GOLD_DIM = [(0.0, "b89a5a"), (0.3, "a4802e"), (0.5, "6e4812"), (0.65, "50320a"), (0.8, "8a6422"), (1.0, "a88a4e")]
STEEL = [(0.0, "6e6e7a"), (0.45, "34343c"), (0.55, "222228"), (1.0, "141418")]
IRON = [(0.0, "5a4440"), (0.4, "332624"), (0.6, "231918"), (1.0, "120c0b")]


def shade(stops, k):
    """Scales the colours of a gradient: k > 1 lights it, k < 1 dims it."""
    out = []
    for t, c in stops:
        r, g, b, a = rgba(c)
        out.append((t, (min(255, int(r * k)), min(255, int(g * k)), min(255, int(b * k)), a)))
    return out


# --- canvas and masks --------------------------------------------------------------------------


class Canvas:
    """An RGBA picture drawn at s times its final size; coordinates are given at final size."""

    def __init__(self, w, h, s=SS):
        self.w, self.h, self.s = w, h, s
        self.img = Image.new("RGBA", (w * s, h * s), (0, 0, 0, 0))

    @property
    def size(self):
        return self.img.size

    def mask(self, fill=0):
        return Image.new("L", self.size, fill)

    def pts(self, points):
        return [(x * self.s, y * self.s) for x, y in points]

    def box(self, b):
        return [b[0] * self.s, b[1] * self.s, b[2] * self.s - 1, b[3] * self.s - 1]

    def result(self):
        if self.s == 1:
            return self.img.copy()
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def poly(cv, points):
    m = cv.mask()
    ImageDraw.Draw(m).polygon(cv.pts(points), fill=255)
    return m


def ellipse(cv, box):
    m = cv.mask()
    ImageDraw.Draw(m).ellipse(cv.box(box), fill=255)
    return m


def circle(cv, cx, cy, r):
    return ellipse(cv, (cx - r, cy - r, cx + r, cy + r))


def rrect(cv, box, r):
    m = cv.mask()
    ImageDraw.Draw(m).rounded_rectangle(cv.box(box), radius=r * cv.s, fill=255)
    return m


def rect(cv, box):
    m = cv.mask()
    ImageDraw.Draw(m).rectangle(cv.box(box), fill=255)
    return m


def stroke(cv, points, width, closed=False):
    """A line of round joints and caps along points."""
    m = cv.mask()
    d = ImageDraw.Draw(m)
    p = cv.pts(points + ([points[0]] if closed else []))
    w = max(1, int(round(width * cv.s)))
    d.line(p, fill=255, width=w, joint="curve")
    for x, y in p:
        d.ellipse([x - w / 2, y - w / 2, x + w / 2, y + w / 2], fill=255)
    return m


def ring(cv, cx, cy, r, width):
    return cut(circle(cv, cx, cy, r), circle(cv, cx, cy, r - width))


def union(*ms):
    out = ms[0]
    for m in ms[1:]:
        out = ImageChops.lighter(out, m)
    return out


def inter(a, b):
    return ImageChops.multiply(a, b)


def cut(a, b):
    return ImageChops.subtract(a, b)


def blur(cv, m, r):
    if r <= 0:
        return m
    box = m.getbbox()
    if box is None:
        return m
    pad = int(3 * r * cv.s) + 2
    box = (max(0, box[0] - pad), max(0, box[1] - pad), min(m.size[0], box[2] + pad), min(m.size[1], box[3] + pad))
    out = Image.new("L", m.size, 0)
    out.paste(m.crop(box).filter(ImageFilter.GaussianBlur(r * cv.s)), box[:2])
    return out


def shift(cv, m, dx, dy):
    out = Image.new("L", m.size, 0)
    out.paste(m, (int(round(dx * cv.s)), int(round(dy * cv.s))))
    return out


def scale(m, k):
    return m.point([min(255, int(v * k)) for v in range(256)])


def levels(m, lo, hi):
    """Maps lo..hi to 0..255, clamping outside."""
    span = max(1, hi - lo)
    return m.point([max(0, min(255, int((v - lo) * 255 / span))) for v in range(256)])


def grow(cv, m, r):
    """Dilates (r > 0) or erodes (r < 0) a mask by about r pixels, soft at the new edge."""
    b = blur(cv, m, abs(r) / 2)
    return levels(b, 0, 128) if r > 0 else levels(b, 127, 255)


def edge_light(cv, m, dx, dy, r):
    """The rim of a shape on the side the offset points away from, for bevels and rim light."""
    return inter(m, blur(cv, cut(m, shift(cv, m, dx, dy)), r))


# --- paints ------------------------------------------------------------------------------------

_PAD = 4096
_RAMP = Image.frombytes("L", (2 * _PAD + 256, 3), bytes(([0] * _PAD + list(range(256)) + [255] * _PAD) * 3))
_RADIAL = Image.radial_gradient("L")


def lut(stops):
    st = [(t, rgba(c)) for t, c in stops]
    tables = [[], [], [], []]
    for v in range(256):
        t = v / 255
        for i in range(len(st) - 1):
            if t <= st[i + 1][0] or i == len(st) - 2:
                t0, c0 = st[i]
                t1, c1 = st[i + 1]
                break
        k = 0.0 if t1 == t0 else max(0.0, min(1.0, (t - t0) / (t1 - t0)))
        for ch in range(4):
            tables[ch].append(int(round(c0[ch] + (c1[ch] - c0[ch]) * k)))
    return tables


def colorize(t, stops):
    tables = lut(stops)
    return Image.merge("RGBA", [t.point(tables[ch]) for ch in range(4)])


class Gradient:
    """A gradient evaluated only where it is painted."""

    def __init__(self, cv, kind, args, stops):
        self.cv, self.kind, self.args, self.stops = cv, kind, args, stops

    def t(self, box):
        s = self.cv.s
        size = (box[2] - box[0], box[3] - box[1])
        if self.kind == "linear":
            (x0, y0), (x1, y1) = [(p[0] * s - box[0], p[1] * s - box[1]) for p in self.args]
            dx, dy = x1 - x0, y1 - y0
            l2 = dx * dx + dy * dy
            a, b = 255 * dx / l2, 255 * dy / l2
            c = _PAD - 255 * (x0 * dx + y0 * dy) / l2
            return _RAMP.transform(size, Image.AFFINE, (a, b, c, 0, 0, 1.5), Image.BILINEAR)
        (cx, cy), rx, ry = self.args
        cx, cy = cx * s - box[0], cy * s - box[1]
        a, e = 128 / (rx * s), 128 / (ry * s)
        return _RADIAL.transform(size, Image.AFFINE, (a, 0, 128 - cx * a, 0, e, 128 - cy * e), Image.BILINEAR,
                                 fillcolor=255)

    def render(self, box):
        return colorize(self.t(box), self.stops)

    def full(self):
        return self.render((0, 0) + self.cv.size)


def linear(cv, p0, p1, stops):
    return Gradient(cv, "linear", (p0, p1), stops)


def radial(cv, c, rx, stops, ry=None):
    return Gradient(cv, "radial", (c, rx, rx if ry is None else ry), stops)


def solid(cv, color):
    return Image.new("RGBA", cv.size, rgba(color))


def paint(cv, m, src, opacity=1.0):
    """Lays src (a colour, a Gradient or a picture of the canvas's size) over the canvas through mask m."""
    box = m.getbbox()
    if box is None:
        return
    m = m.crop(box)
    if isinstance(src, Gradient):
        layer = src.render(box)
    elif isinstance(src, Image.Image):
        layer = src.crop(box)
    else:
        layer = Image.new("RGBA", m.size, rgba(src))
    a = ImageChops.multiply(layer.getchannel("A"), m)
    if opacity < 1.0:
        a = scale(a, opacity)
    layer.putalpha(a)
    cv.img.alpha_composite(layer, box[:2])


def glow(cv, m, color, r, strength=1.0):
    paint(cv, scale(blur(cv, m, r), strength), color)


def noise(cv, cell, seed, octaves=1):
    """Smooth value noise in 0..255 with features of about `cell` pixels."""
    rnd = random.Random(seed)
    out = None
    weight = 1.0
    for _ in range(octaves):
        gw = max(2, int(cv.w / cell) + 3)
        gh = max(2, int(cv.h / cell) + 3)
        small = Image.frombytes("L", (gw, gh), rnd.randbytes(gw * gh))
        big = small.resize((int(gw * cell * cv.s), int(gh * cell * cv.s)), Image.BICUBIC)
        o = int(cell * cv.s)
        big = big.crop((o, o, o + cv.size[0], o + cv.size[1]))
        out = big if out is None else Image.blend(out, big, weight)
        cell /= 2
        weight *= 0.5
    return out


def brushed(cv, seed, length=40, strength=40):
    """Horizontal streaks for brushed metal: a mask around 128."""
    rnd = random.Random(seed)
    gw = max(2, cv.w // length + 2)
    gh = cv.h * cv.s
    small = Image.frombytes("L", (gw, gh), rnd.randbytes(gw * gh))
    big = small.resize((gw * length * cv.s, gh), Image.BILINEAR).crop((0, 0) + cv.size)
    return big.point([max(0, min(255, int(128 + (v - 128) * strength / 128))) for v in range(256)])


def texture(cv, m, tex, dark, light, amount=1.0):
    """Darkens where tex < 128 and lights where tex > 128, inside m."""
    lo = tex.point([max(0, 128 - v) * 2 for v in range(256)])
    hi = tex.point([max(0, v - 128) * 2 for v in range(256)])
    paint(cv, scale(inter(m, lo), amount), dark)
    paint(cv, scale(inter(m, hi), amount), light)


# --- curves ------------------------------------------------------------------------------------


def spline(points, closed=True, n=12):
    """Catmull-Rom curve through the points."""
    out = []
    count = len(points)
    last = count if closed else count - 1
    for i in range(last):
        p0 = points[(i - 1) % count] if (closed or i > 0) else points[0]
        p1 = points[i]
        p2 = points[(i + 1) % count]
        p3 = points[(i + 2) % count] if (closed or i + 2 < count) else points[-1]
        for k in range(n):
            t = k / n
            t2, t3 = t * t, t * t * t
            out.append(
                tuple(
                    0.5
                    * (
                        2 * p1[j]
                        + (-p0[j] + p2[j]) * t
                        + (2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]) * t2
                        + (-p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j]) * t3
                    )
                    for j in (0, 1)
                )
            )
    if not closed:
        out.append(points[-1])
    return out


def ribbon(points, w0, w1, n=10):
    """A tapering band along a smooth open curve, as a polygon."""
    c = spline(points, closed=False, n=n)
    left, right = [], []
    for i, (x, y) in enumerate(c):
        a = c[max(0, i - 1)]
        b = c[min(len(c) - 1, i + 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy) or 1
        nx, ny = -dy / ln, dx / ln
        w = (w0 + (w1 - w0) * i / (len(c) - 1)) / 2
        left.append((x + nx * w, y + ny * w))
        right.append((x - nx * w, y - ny * w))
    return left + right[::-1]


# --- lettering ---------------------------------------------------------------------------------

_FONTS = {}


def font(px):
    if px not in _FONTS:
        _FONTS[px] = ImageFont.truetype(FONT_FILE, px, index=FONT_INDEX)
    return _FONTS[px]


def text_mask(cv, text, size, center, tracking=0.0, sizes=None):
    """Lettering whose inked box is centred on `center`; `sizes` gives a size per character."""
    sizes = sizes or [size] * len(text)
    s = cv.s
    glyphs = []
    x = 0.0
    top, bottom = 1e9, -1e9
    for ch, sz in zip(text, sizes):
        f = font(int(round(sz * s)))
        l, t, r, b = f.getbbox(ch, anchor="ls")
        glyphs.append((ch, f, x))
        top, bottom = min(top, t), max(bottom, b)
        x += f.getlength(ch) + tracking * s
    first = font(int(round(sizes[0] * s))).getbbox(text[0], anchor="ls")[0]
    lastf = glyphs[-1][1]
    right = glyphs[-1][2] + lastf.getbbox(text[-1], anchor="ls")[2]
    width = right - first
    ox = center[0] * s - width / 2 - first
    oy = center[1] * s - (top + bottom) / 2
    m = cv.mask()
    d = ImageDraw.Draw(m)
    for ch, f, gx in glyphs:
        d.text((ox + gx, oy), ch, font=f, fill=255, anchor="ls")
    bbox = ((ox + first) / s, (oy + top) / s, (ox + right) / s, (oy + bottom) / s)
    return m, bbox


def gold_text(cv, m, bbox, stops=GOLD, outline=1.2, outline_color="1a0804", glow_color=None, glow_r=0, shadow=1.0):
    if glow_color:
        glow(cv, m, glow_color, glow_r, 1.6)
    if shadow:
        paint(cv, blur(cv, shift(cv, m, shadow * 0.6, shadow), shadow * 0.8), (0, 0, 0, 200))
    if outline:
        paint(cv, grow(cv, m, outline), outline_color)
    paint(cv, m, linear(cv, (0, bbox[1]), (0, bbox[3]), stops))
    paint(cv, edge_light(cv, m, 0, max(0.5, (bbox[3] - bbox[1]) * 0.04), 0.3), (255, 250, 225, 150))


# --- shared pieces -----------------------------------------------------------------------------


def rivet(cv, x, y, r, lit=1.0):
    paint(cv, circle(cv, x + r * 0.25, y + r * 0.35, r * 1.1), (0, 0, 0, 150))
    paint(cv, circle(cv, x, y, r), radial(cv, (x - r * 0.35, y - r * 0.4), r * 1.6, shade(
        [(0.0, "fff6d8"), (0.25, "d8ac55"), (0.7, "6a4512"), (1.0, "2a1804")], lit)))


def metal_plate(cv, m, box, seed, base=STEEL, k=1.0):
    paint(cv, m, linear(cv, (0, box[1]), (0, box[3]), shade(base, k)))
    texture(cv, m, brushed(cv, seed), (0, 0, 0, 80), (200, 190, 190, 50))
    texture(cv, m, noise(cv, 8, seed + 1, 2), (0, 0, 0, 45), (255, 230, 200, 12))


def bevel(cv, m, d=1.0, r=0.6, light=(255, 240, 210, 120), dark=(0, 0, 0, 170)):
    paint(cv, edge_light(cv, m, d, d, r), light)
    paint(cv, edge_light(cv, m, -d, -d, r), dark)


def png_bytes(img):
    """An 8-bit RGBA PNG, not interlaced, with unfiltered rows in stored deflate blocks: the launcher
    decodes its artwork while it starts, and such files decode several times as fast as compressed
    ones (bg1.png: 3 ms instead of 12), which matters more than their size."""
    w, h = img.size
    pixels = img.tobytes()
    stride = 4 * w
    rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


def save(img, path, written):
    assert img.mode == "RGBA"
    with open(path, "wb") as f:
        f.write(png_bytes(img))
    written.append(os.path.basename(path))


def chamfer(box, c):
    x0, y0, x1, y1 = box
    return [(x0 + c, y0), (x1 - c, y0), (x1, y0 + c), (x1, y1 - c),
            (x1 - c, y1), (x0 + c, y1), (x0, y1 - c), (x0, y0 + c)]


STATE_LIGHT = {"n": 1.0, "o": 1.3, "d": 0.62}


# --- launcher buttons --------------------------------------------------------------------------


def round_button(size, glyph, state):
    """The launcher's circular close and minimise buttons."""
    cv = Canvas(size, size)
    k = STATE_LIGHT[state]
    c = size / 2
    r = size / 2 - 0.4
    paint(cv, circle(cv, c, c, r), linear(cv, (0, 0), (size, size), shade(GOLD, k)))
    face = circle(cv, c, c, r - size * 0.085)
    paint(cv, face, (10, 4, 4, 255))
    face_in = circle(cv, c, c, r - size * 0.12)
    paint(cv, face_in, radial(cv, (c - r * 0.3, c - r * 0.45), r * 1.5, shade(
        [(0.0, "8c2a22"), (0.45, "4e0d0b"), (1.0, "1a0404")], k)))
    if state == "o":
        paint(cv, face_in, radial(cv, (c, c), r, [(0.0, "ff5a2aa0"), (1.0, "ff5a2a00")]))
    paint(cv, edge_light(cv, face_in, 0, size * 0.06, size * 0.03), (255, 220, 180, 90))
    off = 0.5 if state == "d" else 0.0
    if glyph == "cross":
        a = size * 0.33
        g = union(stroke(cv, [(a, a + off), (size - a, size - a + off)], size * 0.09),
                  stroke(cv, [(size - a, a + off), (a, size - a + off)], size * 0.09))
    else:
        a = size * 0.3
        g = stroke(cv, [(a, c + off), (size - a, c + off)], size * 0.11)
    stops = {"n": GOLD, "o": GOLD_LIT, "d": GOLD_DIM}[state]
    if state == "o":
        glow(cv, g, "ffc060", size * 0.06, 1.5)
    paint(cv, grow(cv, g, size * 0.04), (20, 6, 2, 230))
    paint(cv, g, linear(cv, (0, size * 0.3), (0, size * 0.7), stops))
    return cv.result()


def link_plaque(text, state):
    """The launcher's riveted link plaques, 122 x 38."""
    cv = Canvas(122, 38)
    lit = state == "o"
    outer = poly(cv, chamfer((0.3, 0.3, 121.7, 37.7), 6))
    paint(cv, outer, linear(cv, (0, 0), (0, 38), GOLD_LIT if lit else GOLD))
    inner = poly(cv, chamfer((2.2, 2.2, 119.8, 35.8), 5))
    paint(cv, inner, (12, 4, 3, 255))
    plate = poly(cv, chamfer((3.0, 3.0, 119.0, 35.0), 4.5))
    metal_plate(cv, plate, (0, 3, 122, 35), 11, base=IRON, k=1.25 if lit else 1.0)
    paint(cv, plate, linear(cv, (0, 3), (0, 35), [(0.0, "ffffff30"), (0.5, "ffffff00"), (1.0, "00000060")]))
    if lit:
        paint(cv, plate, radial(cv, (61, 19), 48, [(0.0, "ff6a2a90"), (1.0, "ff6a2a00")], ry=16))
    line = cut(poly(cv, chamfer((5.0, 5.0, 117.0, 33.0), 3.5)), poly(cv, chamfer((5.9, 5.9, 116.1, 32.1), 3.0)))
    paint(cv, line, (214, 168, 80, 150 if lit else 110))
    bevel(cv, plate, 0.8, 0.4)
    for x, y in ((9.5, 10), (112.5, 10), (9.5, 28), (112.5, 28)):
        rivet(cv, x, y, 2.1, 1.2 if lit else 1.0)
    m, bb = text_mask(cv, text, 17, (61, 19.4), tracking=2.0)
    if lit:
        gold_text(cv, m, bb, GOLD_LIT, 1.0, glow_color=(255, 170, 60, 255), glow_r=3.0)
        glow(cv, m, (255, 240, 190, 255), 0.8, 0.8)
        paint(cv, m, linear(cv, (0, bb[1]), (0, bb[3]), [(0.0, "ffffff"), (0.5, "fff3c8"), (1.0, "ffd784")]), 0.7)
    else:
        gold_text(cv, m, bb, GOLD, 1.0)
    return cv.result()


# --- game window buttons -----------------------------------------------------------------------


def square_button(glyph, state):
    """The game window's 25 x 24 window buttons."""
    cv = Canvas(25, 24)
    k = STATE_LIGHT[state]
    body = rrect(cv, (0.4, 0.4, 24.6, 23.6), 4)
    paint(cv, body, linear(cv, (0, 0), (0, 24), shade(GOLD, k * 0.95)))
    face = rrect(cv, (1.5, 1.5, 23.5, 22.5), 3)
    paint(cv, face, linear(cv, (0, 1.5), (0, 22.5), shade([(0.0, "5a2420"), (0.5, "2c0c0a"), (1.0, "140404")], k)))
    if state == "o":
        paint(cv, face, radial(cv, (12.5, 13), 11, [(0.0, "ff5a2a70"), (1.0, "ff5a2a00")]))
    paint(cv, edge_light(cv, face, 0, 1.2, 0.5), (255, 225, 190, 80))
    o = 0.5 if state == "d" else 0.0
    if glyph == "cross":
        g = union(stroke(cv, [(8.5, 8 + o), (16.5, 16 + o)], 2.1), stroke(cv, [(16.5, 8 + o), (8.5, 16 + o)], 2.1))
    elif glyph == "restore":
        back = cut(rect(cv, (10, 6 + o, 18.5, 14.5 + o)), rect(cv, (11.5, 8 + o, 17, 13 + o)))
        front_box = (6.5, 9.5 + o, 15, 18 + o)
        front = cut(rect(cv, front_box), rect(cv, (8, 11.5 + o, 13.5, 16.5 + o)))
        g = union(cut(back, grow(cv, rect(cv, front_box), 1.0)), front)
    elif glyph == "min":
        g = stroke(cv, [(8.5, 16 + o), (16.5, 16 + o)], 2.3)
    elif glyph == "max":
        g = cut(rect(cv, (7, 7 + o, 18, 17 + o)), rect(cv, (8.6, 9.6 + o, 16.4, 15.4 + o)))
    else:  # refresh: an open circle with an arrow head
        pts = []
        for i in range(0, 29):
            a = math.radians(-50 + i * 10)
            pts.append((12.5 + 4.8 * math.cos(a), 12 + o + 4.8 * math.sin(a)))
        g = stroke(cv, pts, 1.9)
        a = math.radians(-50)
        tip = (12.5 + 4.8 * math.cos(a), 12 + o + 4.8 * math.sin(a))
        head = [(tip[0] - 3.2, tip[1] - 1.0), (tip[0] + 2.6, tip[1] - 2.4), (tip[0] + 1.0, tip[1] + 3.4)]
        g = union(g, poly(cv, head))
    stops = {"n": GOLD, "o": GOLD_LIT, "d": GOLD_DIM}[state]
    if state == "o":
        glow(cv, g, "ffc060", 1.5, 1.4)
    paint(cv, grow(cv, g, 0.8), (16, 4, 2, 220))
    paint(cv, g, linear(cv, (0, 6), (0, 18), stops))
    return cv.result()


def icon_glyph(cv, kind, o):
    if kind == "forum":
        bubble = union(ellipse(cv, (6.2, 6.6, 16.8, 14.8)), poly(cv, [(8, 12.5 + o), (6.5, 17 + o), (11.5, 14 + o)]))
        bubble = shift(cv, bubble, 0, o)
        dots = union(*[circle(cv, x, 10.7 + o, 0.95) for x in (8.9, 11.5, 14.1)])
        return cut(bubble, dots)
    if kind == "house":
        roof = poly(cv, [(5.6, 11.6 + o), (11.5, 6.0 + o), (17.4, 11.6 + o), (15.6, 11.6 + o), (11.5, 7.9 + o),
                         (7.4, 11.6 + o)])
        walls = rect(cv, (7.6, 10.6 + o, 15.4, 16.8 + o))
        door = rect(cv, (10.4, 13.0 + o, 12.6, 16.8 + o))
        return union(roof, cut(walls, door))
    bowl = poly(cv, spline([(5.2, 10.0 + o), (8.0, 12.0 + o), (11.5, 12.6 + o), (15.0, 12.0 + o), (17.8, 10.0 + o),
                            (16.6, 13.8 + o), (13.6, 16.0 + o), (9.4, 16.0 + o), (6.4, 13.8 + o)]))
    dome = ellipse(cv, (8.4, 7.4 + o, 14.6, 12.4 + o))
    return union(bowl, dome)


def link_button(text, kind, state):
    """The game window's 51 x 24 page buttons: a round icon and two characters."""
    cv = Canvas(51, 24)
    k = STATE_LIGHT[state]
    pill = rrect(cv, (4, 3.2, 50.6, 20.8), 8.8)
    paint(cv, pill, linear(cv, (0, 3), (0, 21), shade(GOLD, k * 0.85)))
    pill_in = rrect(cv, (5, 4.2, 49.6, 19.8), 7.8)
    paint(cv, pill_in, linear(cv, (0, 4), (0, 20), shade([(0.0, "4c1612"), (0.55, "240807"), (1.0, "120303")], k)))
    paint(cv, edge_light(cv, pill_in, 0, 1.0, 0.4), (255, 220, 180, 70))
    disc = circle(cv, 11.5, 12, 10.6)
    paint(cv, circle(cv, 11.8, 12.6, 10.8), (0, 0, 0, 120))
    paint(cv, disc, linear(cv, (2, 2), (21, 22), shade(GOLD, k)))
    face = circle(cv, 11.5, 12, 9.1)
    paint(cv, face, radial(cv, (9, 8.5), 13, shade([(0.0, "b3302a"), (0.5, "6a1210"), (1.0, "2a0505")], k)))
    o = 0.4 if state == "d" else 0.0
    g = icon_glyph(cv, kind, o)
    stops = {"n": GOLD, "o": GOLD_LIT, "d": GOLD_DIM}[state]
    paint(cv, grow(cv, g, 0.7), (30, 6, 2, 200))
    paint(cv, g, linear(cv, (0, 6), (0, 17), stops))
    m, bb = text_mask(cv, text, 11.5, (36.2, 12.2 + o), tracking=0.6)
    if state == "o":
        glow(cv, m, (255, 160, 60, 255), 1.6, 1.3)
    tstops = {"n": [(0.0, "fff2c8"), (0.6, "f0c870"), (1.0, "c99640")],
              "o": [(0.0, "ffffff"), (0.6, "fff0c0"), (1.0, "ffd27a")],
              "d": [(0.0, "b8a070"), (0.6, "9a7a40"), (1.0, "7a5a2a")]}[state]
    paint(cv, grow(cv, m, 0.6), (20, 4, 2, 220))
    paint(cv, m, linear(cv, (0, bb[1]), (0, bb[3]), tstops))
    return cv.result()


# --- game window frame and title -------------------------------------------------------------


def frame_piece():
    """bg2.png, a nine-slice of 34/25/4/25: only the corners carry detail, so the stretched
    middle row and column must vary in one direction only."""
    w, h = 52, 50
    cv = Canvas(w, h)
    outer = rrect(cv, (0, 0, w, h), 3)
    # title band, a function of y only
    band = inter(outer, rect(cv, (0, 0, w, 34)))
    paint(cv, band, linear(cv, (0, 0), (0, 34), [(0.0, "4a4248"), (0.06, "2c272b"), (0.5, "1c181b"),
                                                   (0.74, "141012"), (0.76, "3a0a08"), (0.86, "5a120e"),
                                                   (0.88, "1a0a06"), (1.0, "0c0606")]))
    paint(cv, inter(band, rect(cv, (0, 1, w, 2))), (212, 170, 90, 160))
    paint(cv, inter(outer, rect(cv, (0, 30.6, w, 32.2))), linear(cv, (0, 30.6), (0, 32.2), GOLD))
    paint(cv, inter(outer, rect(cv, (0, 32.2, w, 33.0))), (0, 0, 0, 200))
    # sides and bottom, functions of x (sides) and y (bottom) only
    sides = union(rect(cv, (0, 33, 25, h)), rect(cv, (27, 33, w, h)))
    side_stops = [(0.0, "0a0808"), (0.04, "2a2428"), (0.1, "c9963a"), (0.16, "f0d08a"), (0.2, "6a4512"),
                  (0.26, "2a2528"), (0.55, "18151a"), (0.9, "0c0a0c"), (1.0, "000000")]
    paint(cv, inter(outer, inter(sides, rect(cv, (0, 33, 25, h)))), linear(cv, (0, 0), (25, 0), side_stops))
    paint(cv, inter(outer, inter(sides, rect(cv, (27, 33, w, h)))), linear(cv, (w, 0), (27, 0), side_stops))
    paint(cv, rect(cv, (25, 34, 27, 46)), (0, 0, 0, 255))
    bottom = inter(outer, rect(cv, (0, 46, w, h)))
    paint(cv, bottom, linear(cv, (0, 46), (0, h), [(0.0, "000000"), (0.2, "6a4512"), (0.45, "e6c070"),
                                                     (0.7, "7a5218"), (1.0, "1a1210")]))
    # corner decoration, kept inside the 25 x 34 corner pieces
    for cx in (4.8, 47.2):
        rivet(cv, cx, 6.0, 2.0)
        rivet(cv, cx, 26.0, 2.0)
    img = cv.result()
    # the stretched slices must be exactly uniform along their stretch
    px = img.load()
    for y in range(h):
        px[26, y] = px[25, y]
    for y in range(34, 46):
        for x in range(52):
            px[x, y] = px[x, 34] if x < 25 or x > 26 else (0, 0, 0, 255)
    for x in (0, 51):
        for y in (0, 49):
            px[x, y] = (0, 0, 0, 0)
    return img


def fit_logo(cv, text, height, max_width, center, first_scale=1.3, tracking=0.0):
    size = height
    while True:
        sizes = [size * first_scale] + [size] * (len(text) - 1)
        m, bb = text_mask(cv, text, size, center, tracking, sizes)
        if bb[2] - bb[0] <= max_width or size < 4:
            return m, bb
        size -= 0.25


def title_small():
    """bg3.png: the title logo for the game window's title row, 83 x 26."""
    cv = Canvas(83, 26)
    m, bb = fit_logo(cv, "Ashkarun", 17, 77, (41.5, 13.4), 1.3, 0.2)
    backing = radial(cv, (41.5, 13), 42, [(0.0, "6a0c08c0"), (0.7, "3a060440"), (1.0, "3a060400")], ry=13)
    paint(cv, backing.full().getchannel("A"), (80, 10, 6, 255))
    gold_text(cv, m, bb, GOLD, 1.1, glow_color=(255, 150, 40, 200), glow_r=1.6, shadow=0.8)
    return cv.result()


def app_icon(n):
    s = 16 if n < 32 else 8
    cv = Canvas(n, n, s)
    c = n / 2
    r = n / 2 - 0.3
    ring_w = max(1.1, n * 0.085)
    paint(cv, circle(cv, c, c, r), linear(cv, (0, 0), (n, n), GOLD))
    face = circle(cv, c, c, r - ring_w)
    paint(cv, face, (20, 3, 3, 255))
    paint(cv, circle(cv, c, c, r - ring_w - max(0.35, n * 0.02)),
          radial(cv, (c - r * 0.25, c - r * 0.35), r * 1.4, [(0.0, "b0261c"), (0.5, "6e0e0c"), (1.0, "2c0404")]))
    m, bb = text_mask(cv, "A", n * (0.78 if n < 32 else 0.7), (c, c + n * 0.02))
    paint(cv, grow(cv, m, max(0.5, n * 0.04)), (20, 4, 2, 255))
    paint(cv, m, linear(cv, (0, bb[1]), (0, bb[3]), GOLD_LIT if n < 32 else GOLD))
    return cv.result()


def write_ico(images, path):
    """A Windows icon of 32-bit bitmaps (BITMAPINFOHEADER, bottom-up BGRA rows, AND mask)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for im in images:
        w, h = im.size
        im = Image.composite(im, Image.new("RGBA", im.size, (0, 0, 0, 0)), im.getchannel("A"))
        raw = im.tobytes("raw", "BGRA")
        xor = b"".join(raw[y * w * 4:(y + 1) * w * 4] for y in reversed(range(h)))
        stride = (w + 31) // 32 * 4
        alpha = im.getchannel("A").tobytes()
        andmask = bytearray()
        for y in reversed(range(h)):
            row = bytearray(stride)
            for x in range(w):
                if alpha[y * w + x] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            andmask += row
        info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
        blob = info + xor + bytes(andmask)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(head + entries + blobs)


# --- the launcher background -------------------------------------------------------------------

BG_W, BG_H = 975, 628
PANEL = (320, 250, 941, 605)  # outer edge of the frame around the web view at 330, 280, 601 x 315
VIEW = (330, 280, 931, 595)
BOARD = (180, 394, 336, 600)  # behind the four link plaques


def smoky(cv, shape, soft, cell, seed, lo=100, hi=150):
    """A shape with a ragged, smoky edge: partly transparent where the noise frays it."""
    b = blur(cv, shape, soft)
    return levels(Image.blend(b, noise(cv, cell, seed, 3), 0.32), lo, hi)


def backdrop(cv, figure):
    """The fire behind the heroine: a sun disk, a ragged aura around her and smoke at her feet. Its
    outline is the launcher's outline on the left."""
    disk = circle(cv, 166, 212, 142)
    ground = poly(cv, spline([(-20, 660), (-10, 560), (40, 530), (110, 516), (190, 522), (262, 508), (300, 520),
                              (316, 580), (316, 660)]))
    shape = union(disk, grow(cv, figure, 8), ground)
    alpha = smoky(cv, shape, 9, 16, 21, 104, 150)
    sky = radial(cv, (166, 220), 260, [(0.0, "ffb24a"), (0.18, "f07a2a"), (0.42, "b8281a"), (0.7, "5a0a0a"),
                                       (1.0, "1e0303")], ry=330)
    paint(cv, alpha, sky)
    paint(cv, circle(cv, 166, 212, 128), radial(cv, (166, 212), 128, [(0.0, "ffd27a"), (0.55, "ff9a3a"),
                                                                      (0.85, "e0501e"), (1.0, "c0381a")]), 0.85)
    clouds = inter(alpha, levels(noise(cv, 46, 33, 4), 110, 200))
    paint(cv, clouds, (40, 4, 4, 190))
    wisps = inter(alpha, levels(noise(cv, 22, 34, 3), 150, 230))
    paint(cv, wisps, (255, 150, 80, 60))
    paint(cv, ring(cv, 166, 212, 134, 3), linear(cv, (0, 80), (0, 346), GOLD), 0.9)
    glow(cv, ring(cv, 166, 212, 134, 3), (255, 190, 90, 255), 6, 0.7)
    paint(cv, inter(alpha, ring(cv, 166, 212, 146, 1.2)), (230, 180, 90, 140))
    # a dark rim where the aura meets the desktop
    paint(cv, cut(alpha, grow(cv, alpha, -2)), (30, 4, 2, 120))
    return alpha


def embers(cv, area, count, seed):
    rnd = random.Random(seed)
    dots = cv.mask()
    big = cv.mask()
    d, db = ImageDraw.Draw(dots), ImageDraw.Draw(big)
    for _ in range(count):
        x, y = rnd.uniform(area[0], area[2]), rnd.uniform(area[1], area[3])
        r = rnd.choice((0.6, 0.8, 1.0, 1.2, 1.6, 2.2))
        s = cv.s
        (db if r > 1.3 else d).ellipse([(x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s], fill=255)
    return dots, big


def heroine(cv):
    """The warrior at the left: cape, hair, armour and a raised sword."""
    parts = []
    # cape
    cape = poly(cv, spline([(98, 200), (78, 236), (54, 300), (34, 380), (20, 460), (14, 540), (24, 606), (46, 586),
                            (70, 618), (98, 578), (124, 606), (120, 480), (114, 400), (120, 320), (114, 258)]))
    cape_r = poly(cv, spline([(196, 206), (228, 250), (248, 330), (262, 430), (266, 520), (240, 560), (214, 520),
                              (200, 420), (194, 320)]))
    capes = union(cape, cape_r)
    parts.append(capes)
    paint(cv, capes, linear(cv, (10, 300), (200, 560), [(0.0, "8e1a14"), (0.45, "5a0c0a"), (1.0, "2a0404")]))
    for pts, w in (([(92, 230), (64, 320), (40, 420), (26, 520), (30, 590)], 9),
                   ([(104, 260), (88, 360), (74, 460), (70, 560), (72, 608)], 7),
                   ([(112, 300), (106, 400), (104, 500), (110, 590)], 5),
                   ([(226, 280), (240, 380), (248, 470), (240, 540)], 6)):
        paint(cv, inter(capes, blur(cv, poly(cv, ribbon(pts, w, w * 2.4)), 2.5)), (20, 2, 2, 190))
    for pts, w in (([(84, 250), (56, 340), (36, 440), (22, 540)], 4),
                   ([(98, 290), (82, 380), (70, 480), (60, 580)], 3),
                   ([(214, 260), (232, 360), (240, 450)], 3)):
        paint(cv, inter(capes, blur(cv, poly(cv, ribbon(pts, w, w * 0.3)), 1.8)), (230, 90, 60, 120))
    hem = inter(capes, cut(capes, shift(cv, grow(cv, capes, -3), 1, -3)))
    paint(cv, hem, linear(cv, (0, 400), (0, 620), GOLD), 0.8)

    # hair behind the body
    hair_back = poly(cv, spline([(132, 94), (152, 82), (176, 86), (192, 104), (190, 134), (180, 150), (170, 120),
                                 (152, 114), (142, 130), (144, 164), (138, 196), (122, 226), (98, 262), (72, 300),
                                 (44, 336), (30, 326), (46, 284), (66, 242), (86, 200), (100, 158), (108, 124), (124, 98)]))
    strands = union(poly(cv, ribbon([(118, 132), (92, 180), (64, 214), (28, 236)], 12, 1)),
                    poly(cv, ribbon([(110, 170), (84, 228), (56, 268), (20, 290)], 10, 1)),
                    poly(cv, ribbon([(128, 200), (112, 250), (94, 300), (70, 352)], 9, 1)))
    hair = union(hair_back, strands)
    parts.append(hair)
    paint(cv, hair, linear(cv, (180, 90), (40, 320), [(0.0, "3a1416"), (0.5, "1e080a"), (1.0, "120406")]))
    for pts in ([(160, 92), (130, 118), (116, 170), (96, 220), (64, 270)], [(176, 98), (150, 110), (132, 160),
                                                                          (116, 210), (90, 256), (52, 300)],
                [(120, 140), (96, 184), (66, 216), (36, 234)], [(112, 180), (86, 232), (58, 270)]):
        paint(cv, inter(hair, poly(cv, ribbon(pts, 1.6, 0.3))), (200, 90, 70, 150))
    paint(cv, edge_light(cv, hair, 3, 3, 1.5), (255, 150, 70, 200))

    # legs and tassets, fading into the smoke
    legs = union(poly(cv, spline([(118, 384), (144, 392), (146, 500), (138, 640), (108, 640), (114, 500)])),
                 poly(cv, spline([(166, 392), (198, 380), (206, 500), (216, 640), (184, 640), (176, 500)])))
    parts.append(legs)
    paint(cv, legs, linear(cv, (110, 0), (216, 0), shade(STEEL, 0.55)))
    paint(cv, legs, linear(cv, (0, 420), (0, 600), [(0.0, "00000000"), (1.0, "0a0202ff")]))
    paint(cv, edge_light(cv, legs, -2, 0, 1.2), (255, 170, 90, 120))
    for y in (430, 470):
        paint(cv, inter(legs, stroke(cv, [(100, y), (230, y - 6)], 1.4)), (210, 160, 80, 160))
    tassets = union(poly(cv, [(112, 330), (142, 336), (140, 398), (106, 386)]),
                    poly(cv, [(166, 334), (196, 326), (208, 382), (174, 396)]))
    parts.append(tassets)
    paint(cv, tassets, linear(cv, (0, 330), (0, 398), STEEL))
    bevel(cv, tassets, 1.5, 0.8)
    paint(cv, cut(tassets, grow(cv, tassets, -2.2)), linear(cv, (0, 330), (0, 398), GOLD))
    tabard = poly(cv, spline([(140, 334), (168, 334), (172, 420), (176, 486), (156, 500), (136, 486), (138, 420)]))
    parts.append(tabard)
    paint(cv, tabard, linear(cv, (140, 0), (176, 0), [(0.0, "4a0808"), (0.5, "8a1612"), (1.0, "3a0606")]))
    paint(cv, cut(tabard, grow(cv, tabard, -2.2)), linear(cv, (0, 334), (0, 500), GOLD))
    emblem = poly(cv, [(156, 392), (164, 404), (156, 420), (148, 404)])
    paint(cv, emblem, linear(cv, (0, 392), (0, 420), GOLD))

    # the back arm, half behind the body
    arm = union(poly(cv, ribbon([(100, 232), (92, 270), (90, 304)], 22, 18)),
                poly(cv, ribbon([(90, 300), (98, 324), (112, 338)], 17, 14)))
    parts.append(arm)
    paint(cv, arm, linear(cv, (80, 250), (120, 340), shade(STEEL, 0.6)))
    paint(cv, cut(arm, grow(cv, arm, -1.8)), linear(cv, (0, 230), (0, 340), GOLD_DIM), 0.8)
    hand = poly(cv, spline([(104, 330), (116, 328), (124, 336), (120, 348), (108, 348), (102, 340)]))
    parts.append(hand)
    paint(cv, hand, linear(cv, (124, 328), (102, 348), [(0.0, "6a6a78"), (0.5, "2a2a32"), (1.0, "101014")]))
    for y in (335, 341):
        paint(cv, inter(hand, stroke(cv, [(102, y), (124, y - 1)], 1.0)), (180, 130, 70, 180))

    # breastplate and collar
    torso = poly(cv, spline([(118, 196), (150, 204), (188, 194), (202, 222), (198, 262), (188, 298), (174, 330),
                             (132, 332), (116, 298), (106, 258), (106, 222)]))
    parts.append(torso)
    paint(cv, torso, linear(cv, (196, 206), (110, 320), [(0.0, "9aa0b0"), (0.3, "4a4e5c"), (0.7, "22242c"),
                                                          (1.0, "101116")]))
    for box in ((124, 218, 152, 250), (156, 214, 186, 246)):
        paint(cv, inter(torso, blur(cv, ellipse(cv, box), 4)), (220, 225, 240, 70))
    paint(cv, inter(torso, blur(cv, ellipse(cv, (162, 220, 178, 232)), 2)), (255, 250, 240, 110))
    paint(cv, inter(torso, blur(cv, ellipse(cv, (118, 250, 190, 300)), 6)), (0, 0, 0, 70))
    paint(cv, inter(torso, stroke(cv, [(152, 206), (154, 250), (152, 326)], 1.2)), (20, 20, 24, 200))
    trim = cut(torso, grow(cv, torso, -2.6))
    paint(cv, trim, linear(cv, (0, 196), (0, 332), GOLD))
    paint(cv, inter(torso, stroke(cv, [(155, 208), (157, 250), (155, 324)], 1.0)), (200, 200, 220, 90))
    wings = union(poly(cv, ribbon([(148, 254), (134, 246), (120, 232), (114, 220)], 4.0, 0.6)),
                  poly(cv, ribbon([(158, 254), (172, 246), (186, 232), (192, 220)], 4.0, 0.6)),
                  poly(cv, ribbon([(148, 262), (138, 262), (128, 256)], 2.6, 0.5)),
                  poly(cv, ribbon([(158, 262), (168, 262), (178, 256)], 2.6, 0.5)),
                  poly(cv, ribbon([(153, 262), (153, 290), (153, 306)], 3.0, 0.5)))
    paint(cv, grow(cv, wings, 0.8), (20, 6, 4, 200))
    paint(cv, wings, linear(cv, (0, 220), (0, 300), GOLD))
    gem = circle(cv, 153, 252, 5.5)
    paint(cv, grow(cv, gem, 1.5), linear(cv, (0, 244), (0, 260), GOLD))
    paint(cv, gem, radial(cv, (151, 250), 7, [(0.0, "ffb0a0"), (0.3, "e0301e"), (1.0, "5a0606")]))
    glow(cv, gem, (255, 80, 40, 255), 4, 0.6)
    belt = poly(cv, ribbon([(122, 324), (154, 334), (184, 322)], 11, 11))
    parts.append(belt)
    paint(cv, belt, linear(cv, (0, 318), (0, 340), GOLD))
    paint(cv, rect(cv, (148, 325, 160, 339)), linear(cv, (0, 325), (0, 339), shade(GOLD, 0.7)))
    paint(cv, circle(cv, 154, 332, 3), (200, 30, 20, 255))

    # neck and collar
    neck = poly(cv, [(146, 156), (166, 162), (168, 192), (144, 194)])
    parts.append(neck)
    paint(cv, neck, linear(cv, (168, 0), (144, 0), [(0.0, "e0a888"), (1.0, "6a3028")]))
    paint(cv, neck, linear(cv, (0, 166), (0, 190), [(0.0, "20060400"), (0.2, "200604a0"), (1.0, "20060400")]))
    collar = poly(cv, spline([(134, 184), (170, 180), (188, 194), (152, 208), (122, 200)]))
    parts.append(collar)
    paint(cv, collar, linear(cv, (184, 180), (130, 206), [(0.0, "9a9aa8"), (0.5, "3c3c46"), (1.0, "16161a")]))
    paint(cv, cut(collar, grow(cv, collar, -1.8)), linear(cv, (0, 180), (0, 208), GOLD))

    # pauldrons, back one first
    def pauldron(boxes):
        for b in boxes:
            m = ellipse(cv, b)
            parts.append(m)
            paint(cv, grow(cv, m, 1.2), (12, 6, 4, 255))
            paint(cv, m, linear(cv, (b[2], b[1]), (b[0], b[3]), [(0.0, "9a9aa8"), (0.35, "4c4c58"), (0.8, "1c1c22"),
                                                                (1.0, "0e0e12")]))
            paint(cv, cut(m, grow(cv, m, -2.4)), linear(cv, (0, b[1]), (0, b[3]), GOLD))
            paint(cv, inter(m, blur(cv, ellipse(cv, (b[0] + 8, b[1] + 4, b[2] - 14, b[1] + 14)), 3)),
                  (255, 230, 200, 90))

    pauldron([(70, 212, 122, 250), (74, 190, 132, 236)])
    spike = poly(cv, spline([(196, 200), (206, 174), (220, 156), (216, 182), (222, 200)], n=8))
    parts.append(spike)
    paint(cv, spike, linear(cv, (200, 200), (222, 156), GOLD))
    pauldron([(188, 236, 236, 270), (182, 214, 240, 256), (174, 188, 238, 236)])
    rivet(cv, 186, 206, 2.4)
    rivet(cv, 224, 200, 2.4)

    # sword: blade raised before her, held in her right hand
    base, tip = (212.0, 318.0), (238.0, 36.0)
    ax, ay = tip[0] - base[0], tip[1] - base[1]
    ln = math.hypot(ax, ay)
    ux, uy = ax / ln, ay / ln
    px_, py_ = -uy, ux

    def along(t, off):
        return (base[0] + ux * t + px_ * off, base[1] + uy * t + py_ * off)

    blade_pts = [along(0, -7.5), along(ln * 0.86, -5.5), tip, along(ln * 0.86, 5.5), along(0, 7.5)]
    blade = poly(cv, blade_pts)
    glow(cv, blade, (255, 140, 50, 255), 10, 1.0)
    glow(cv, blade, (255, 230, 170, 255), 3, 0.8)
    parts.append(blade)
    paint(cv, blade, linear(cv, along(0, -7.5), along(0, 7.5), [(0.0, "f4f8ff"), (0.45, "c0c8d8"),
                                                                (0.55, "6a7080"), (1.0, "b8c0d0")]))
    paint(cv, poly(cv, [along(6, -1.6), along(ln * 0.62, -1.0), along(ln * 0.64, 0), along(ln * 0.62, 1.0),
                        along(6, 1.6)]), (60, 64, 78, 200))
    paint(cv, blade, linear(cv, base, tip, [(0.0, "ff602000"), (0.5, "ff602030"), (1.0, "fff0d080")]))
    grip = poly(cv, [along(-58, -3.2), along(-2, -3.2), along(-2, 3.2), along(-58, 3.2)])
    parts.append(grip)
    paint(cv, grip, linear(cv, along(0, -3.2), along(0, 3.2), [(0.0, "5a1a12"), (0.5, "2a0806"), (1.0, "140404")]))
    for t in range(-54, -4, 6):
        paint(cv, stroke(cv, [along(t, -3.2), along(t + 3, 3.2)], 0.9), (200, 150, 80, 160))
    pommel = circle(cv, *along(-63, 0), 6.5)
    parts.append(pommel)
    paint(cv, pommel, radial(cv, along(-65, -2), 9, GOLD))
    paint(cv, circle(cv, *along(-63, 0), 2.8), (190, 24, 18, 255))
    guard = union(poly(cv, ribbon([along(2, -0.5), along(4, -16), along(10, -30), along(16, -36)], 9, 2)),
                  poly(cv, ribbon([along(2, 0.5), along(4, 16), along(10, 30), along(16, 36)], 9, 2)),
                  circle(cv, *along(3, 0), 7.5))
    parts.append(guard)
    paint(cv, guard, linear(cv, along(12, 0), along(-6, 0), GOLD))
    bevel(cv, guard, 0.8, 0.5)
    paint(cv, circle(cv, *along(3, 0), 3.4), radial(cv, along(2, -1), 5, [(0.0, "ffb0a0"), (0.4, "d02818"),
                                                                         (1.0, "4a0404")]))

    # the sword arm: upper arm, elbow, forearm and gauntlet
    upper = poly(cv, ribbon([(214, 240), (226, 272), (232, 300)], 26, 20))
    parts.append(upper)
    paint(cv, upper, linear(cv, (240, 250), (210, 300), STEEL))
    bevel(cv, upper, 1.5, 1.0)
    fore = poly(cv, ribbon([(234, 304), (226, 322), (214, 338)], 20, 16))
    parts.append(fore)
    paint(cv, fore, linear(cv, (244, 300), (212, 340), [(0.0, "8a8a98"), (0.4, "3c3c46"), (1.0, "16161a")]))
    paint(cv, cut(fore, grow(cv, fore, -2.2)), linear(cv, (0, 300), (0, 340), GOLD))
    elbow = circle(cv, 232, 302, 10)
    parts.append(elbow)
    paint(cv, elbow, radial(cv, (236, 296), 14, [(0.0, "b0b0c0"), (0.5, "3a3a44"), (1.0, "101014")]))
    paint(cv, ring(cv, 232, 302, 10, 2.2), linear(cv, (0, 292), (0, 312), GOLD))
    fist = poly(cv, spline([(200, 326), (216, 322), (226, 330), (224, 346), (210, 352), (198, 344)]))
    parts.append(fist)
    paint(cv, fist, linear(cv, (226, 322), (198, 350), [(0.0, "9a9aa8"), (0.5, "3a3a44"), (1.0, "121216")]))
    for y in (331, 337, 343):
        paint(cv, inter(fist, stroke(cv, [(199, y), (224, y - 2)], 1.1)), (200, 150, 80, 200))

    # head
    face = poly(cv, spline([(140, 108), (160, 104), (173, 113), (177, 127), (176, 135), (182, 146), (177, 150),
                            (178, 156), (175, 162), (167, 170), (155, 168), (142, 156), (136, 134)]))
    parts.append(face)
    paint(cv, face, linear(cv, (182, 120), (136, 150), [(0.0, "f6d0b4"), (0.4, "d89a7c"), (0.8, "8a4a3c"),
                                                        (1.0, "5a2a24")]))
    paint(cv, inter(face, blur(cv, ellipse(cv, (160, 140, 176, 156)), 3)), (230, 110, 100, 80))
    paint(cv, poly(cv, ribbon([(176, 133), (181, 145), (177, 149)], 1.2, 0.6)), (110, 50, 40, 180))
    paint(cv, inter(face, blur(cv, ellipse(cv, (156, 124, 178, 138)), 2.5)), (90, 40, 40, 70))
    white = poly(cv, spline([(161.5, 132.2), (166.5, 129.4), (172.8, 131.0), (167.5, 133.6)], n=8))
    paint(cv, white, (238, 226, 214, 255))
    paint(cv, inter(white, circle(cv, 167.6, 131.5, 1.9)), (120, 52, 18, 255))
    paint(cv, inter(white, circle(cv, 167.6, 131.5, 0.9)), (20, 6, 4, 255))
    paint(cv, circle(cv, 168.2, 130.8, 0.45), (255, 240, 220, 255))
    paint(cv, poly(cv, ribbon([(160.5, 132.4), (165.5, 129.0), (170, 129.4), (174, 131.2)], 1.6, 0.6)),
          (24, 8, 8, 255))
    paint(cv, poly(cv, ribbon([(163, 133.6), (168, 134.2), (172, 132.4)], 0.6, 0.3)), (90, 40, 36, 160))
    paint(cv, poly(cv, ribbon([(158, 125.5), (166, 122.2), (175.5, 123.8)], 2.0, 0.6)), (40, 14, 14, 230))
    paint(cv, poly(cv, ribbon([(171.5, 155.8), (175, 155.3), (178, 156.2)], 1.3, 0.9)), (120, 24, 28, 240))
    paint(cv, poly(cv, ribbon([(172, 157.6), (175.5, 158.2)], 1.4, 1.0)), (200, 90, 90, 220))
    paint(cv, poly(cv, ribbon([(160, 160), (168, 167), (174, 164)], 1.2, 0.4)), (90, 40, 36, 90))
    paint(cv, edge_light(cv, face, -1.5, 0, 0.8), (255, 220, 190, 160))
    bangs = poly(cv, spline([(138, 104), (158, 92), (180, 100), (190, 116), (186, 130), (180, 118), (172, 121),
                             (166, 112), (156, 122), (148, 116), (140, 128)]))
    parts.append(bangs)
    paint(cv, bangs, linear(cv, (190, 96), (138, 126), [(0.0, "5a2024"), (0.5, "2a0a0c"), (1.0, "14050a")]))
    for pts in ([(178, 102), (166, 108), (158, 118)], [(186, 110), (180, 116)], [(160, 98), (148, 108), (142, 122)]):
        paint(cv, inter(bangs, poly(cv, ribbon(pts, 1.6, 0.3))), (220, 110, 80, 160))
    diadem = poly(cv, ribbon([(140, 110), (156, 104), (176, 104), (188, 112)], 3.0, 2.0))
    parts.append(diadem)
    paint(cv, diadem, linear(cv, (0, 100), (0, 114), GOLD))
    paint(cv, poly(cv, [(168, 96), (172, 103), (168, 110), (164, 103)]), linear(cv, (0, 96), (0, 110), GOLD_LIT))
    paint(cv, circle(cv, 168, 103, 1.8), (210, 30, 24, 255))

    figure = union(*parts)
    paint(cv, edge_light(cv, figure, 2.5, 2, 1.2), (255, 170, 80, 170))
    return figure


def plaque_board(cv):
    x0, y0, x1, y1 = BOARD
    shape = poly(cv, [(x0, y0 + 10), (x0 + 10, y0), (x1, y0), (x1, y1), (x0 + 40, y1), (x0 + 20, y1 + 6),
                      (x0, y1 - 14)])
    paint(cv, blur(cv, shift(cv, shape, -2, 4), 5), (0, 0, 0, 200))
    paint(cv, shape, linear(cv, (0, y0), (0, y1), GOLD))
    inner = grow(cv, shape, -2.5)
    metal_plate(cv, inner, BOARD, 41, base=IRON, k=0.85)
    paint(cv, inner, linear(cv, (x0, 0), (x1, 0), [(0.0, "00000000"), (0.7, "00000040"), (1.0, "000000a0")]))
    bevel(cv, inner, 1.0, 0.6)
    for y in (404, 452, 500, 548, 584):
        rivet(cv, x0 + 7, y, 2.2)
    # top crest
    crest = poly(cv, spline([(232, 396), (248, 384), (258, 372), (268, 384), (284, 396), (258, 404)], n=8))
    paint(cv, crest, linear(cv, (0, 372), (0, 404), GOLD))
    bevel(cv, crest, 0.8, 0.5)
    paint(cv, circle(cv, 258, 390, 3.2), (180, 24, 18, 255))
    return shape


def panel(cv):
    x0, y0, x1, y1 = PANEL
    outer = poly(cv, chamfer(PANEL, 7))
    paint(cv, blur(cv, grow(cv, outer, 2), 2.5), (0, 0, 0, 220))
    glow(cv, outer, (220, 60, 20, 255), 5, 0.7)
    paint(cv, outer, linear(cv, (0, y0), (0, y1), GOLD))
    body = poly(cv, chamfer((x0 + 2.5, y0 + 2.5, x1 - 2.5, y1 - 2.5), 5.5))
    metal_plate(cv, body, PANEL, 51, k=0.95)
    # title band along the top
    band = inter(body, rect(cv, (x0, y0, x1, VIEW[1] - 2)))
    paint(cv, band, linear(cv, (0, y0), (0, VIEW[1]), [(0.0, "ffffff30"), (0.3, "00000000"), (0.8, "5a0a0850"),
                                                        (1.0, "00000090")]))
    paint(cv, inter(body, rect(cv, (x0, y0 + 6, x1, y0 + 7))), (210, 170, 90, 120))
    bevel(cv, body, 1.2, 0.6)
    for x in range(356, 870, 38):
        rivet(cv, x, 266, 2.4)
    for y in range(306, 590, 40):
        rivet(cv, x0 + 5, y, 1.7)
        rivet(cv, x1 - 5, y, 1.7)
    # the dark window under the web view, with a gold fillet
    paint(cv, rect(cv, (VIEW[0] - 2, VIEW[1] - 2, VIEW[2] + 2, VIEW[3] + 2)), linear(cv, (0, VIEW[1]), (0, VIEW[3]),
                                                                                       shade(GOLD, 0.9)))
    paint(cv, rect(cv, (VIEW[0] - 1, VIEW[1] - 1, VIEW[2] + 1, VIEW[3] + 1)), (8, 4, 4, 255))
    paint(cv, rect(cv, VIEW), radial(cv, (630, 437), 340, [(0.0, "2a0c0a"), (0.7, "140606"), (1.0, "070303")],
                                     ry=200))
    # corner brackets
    for cx, cy, sx, sy in ((x0, y0, 1, 1), (x1, y0, -1, 1), (x0, y1, 1, -1), (x1, y1, -1, -1)):
        pts = [(cx - 3 * sx, cy - 3 * sy), (cx + 34 * sx, cy - 3 * sy), (cx + 26 * sx, cy + 5 * sy),
               (cx + 5 * sx, cy + 5 * sy), (cx + 5 * sx, cy + 26 * sy), (cx - 3 * sx, cy + 34 * sy)]
        br = poly(cv, pts)
        paint(cv, blur(cv, shift(cv, br, 1, 2), 1.5), (0, 0, 0, 160))
        paint(cv, br, linear(cv, (0, cy - 3 * sy), (0, cy + 34 * sy), GOLD))
        bevel(cv, br, 0.8, 0.4)
        rivet(cv, cx + 1.2 * sx, cy + 1.2 * sy, 2.3, 1.1)
    # crest on the middle of the title band
    mid = (x0 + x1) / 2
    crest = poly(cv, spline([(mid - 60, y0 + 2), (mid - 24, y0 - 6), (mid, y0 - 18), (mid + 24, y0 - 6),
                             (mid + 60, y0 + 2), (mid + 24, y0 + 14), (mid, y0 + 24), (mid - 24, y0 + 14)], n=10))
    paint(cv, blur(cv, shift(cv, crest, 0, 2), 2), (0, 0, 0, 180))
    paint(cv, crest, linear(cv, (0, y0 - 18), (0, y0 + 24), GOLD))
    bevel(cv, crest, 0.8, 0.5)
    inner = grow(cv, crest, -3)
    paint(cv, inner, linear(cv, (0, y0 - 14), (0, y0 + 20), [(0.0, "3a3a44"), (1.0, "101014")]))
    gem = poly(cv, [(mid, y0 - 10), (mid + 9, y0 + 3), (mid, y0 + 16), (mid - 9, y0 + 3)])
    glow(cv, gem, (255, 60, 30, 255), 4, 0.8)
    paint(cv, gem, radial(cv, (mid - 2, y0 - 2), 14, [(0.0, "ffb0a0"), (0.35, "d0281a"), (1.0, "4a0404")]))
    # sockets under the close and minimise buttons
    for cx, cy, r in ((925, 280, 17.5), (891, 273, 14.5)):
        paint(cv, circle(cv, cx, cy, r), linear(cv, (0, cy - r), (0, cy + r), GOLD))
        paint(cv, circle(cv, cx, cy, r - 1.6), radial(cv, (cx, cy + 3), r, [(0.0, "000000"), (0.8, "120606"),
                                                                             (1.0, "2a2a30")]))
    return outer


def logo(cv):
    center = (716, 160)
    m, bb = fit_logo(cv, "Ashkarun", 74, 430, center, 1.36, 3.0)
    # a dark halo keeps the lettering readable on any desktop
    halo = blur(cv, grow(cv, m, 5), 2.0)
    paint(cv, halo, (30, 4, 2, 210))
    glow(cv, m, (255, 110, 30, 255), 5, 1.1)
    glow(cv, m, (255, 200, 90, 255), 4, 1.0)
    paint(cv, grow(cv, m, 5), (28, 6, 2, 255))
    paint(cv, cut(grow(cv, m, 6.5), grow(cv, m, 5)), linear(cv, (0, bb[1]), (0, bb[3]), GOLD), 0.9)
    paint(cv, blur(cv, shift(cv, m, 1.5, 3), 1.5), (0, 0, 0, 230))
    paint(cv, m, linear(cv, (0, bb[1]), (0, bb[3]), GOLD))
    paint(cv, edge_light(cv, m, 0, 2.2, 0.6), (255, 255, 235, 220))
    paint(cv, edge_light(cv, m, 0, -2.0, 0.8), (60, 20, 4, 180))
    # ornament under the title: two blades meeting at a gem
    y = bb[3] + 20
    left = poly(cv, ribbon([(center[0] - 16, y), (center[0] - 120, y - 1), (center[0] - 210, y - 6)], 5, 0.5))
    right = poly(cv, ribbon([(center[0] + 16, y), (center[0] + 120, y - 1), (center[0] + 210, y - 6)], 5, 0.5))
    gem = poly(cv, [(center[0], y - 10), (center[0] + 12, y), (center[0], y + 10), (center[0] - 12, y)])
    deco = union(left, right, grow(cv, gem, 2))
    glow(cv, deco, (255, 150, 50, 255), 3, 1.0)
    paint(cv, grow(cv, deco, 1.2), (28, 6, 2, 255))
    paint(cv, deco, linear(cv, (0, y - 10), (0, y + 10), GOLD))
    paint(cv, gem, radial(cv, (center[0] - 3, y - 3), 14, [(0.0, "ffb0a0"), (0.35, "d0281a"), (1.0, "4a0404")]))
    # a glint on the capital
    star = (bb[0] + 30, bb[1] + 4)
    glint = union(poly(cv, [(star[0] - 18, star[1]), (star[0], star[1] - 1.2), (star[0] + 18, star[1]),
                            (star[0], star[1] + 1.2)]),
                  poly(cv, [(star[0], star[1] - 14), (star[0] + 1.2, star[1]), (star[0], star[1] + 14),
                            (star[0] - 1.2, star[1])]))
    glow(cv, glint, (255, 240, 200, 255), 3, 1.2)
    paint(cv, glint, (255, 255, 245, 255))
    return halo


def launcher_background(s=SS):
    cv = Canvas(BG_W, BG_H, s)
    hero = Canvas(BG_W, BG_H, s)
    figure = heroine(hero)
    scene_alpha = backdrop(cv, figure)
    dots, big = embers(cv, (0, 60, 320, 470), 150, 71)
    glow(cv, big, (255, 140, 40, 255), 3, 1.2)
    paint(cv, inter(scene_alpha, union(dots, big)), (255, 200, 110, 255))
    cv.img.alpha_composite(hero.img)
    # smoke drifting over her feet
    fade = linear(cv, (0, 440), (0, 600), [(0.0, "00000000"), (1.0, "000000ff")]).full().getchannel("A")
    smoke = inter(scene_alpha, union(inter(levels(noise(cv, 30, 81, 4), 80, 170), fade), levels(fade, 160, 255)))
    paint(cv, smoke, linear(cv, (0, 460), (0, 628), [(0.0, "3a0806"), (1.0, "120202")]))
    paint(cv, inter(smoke, levels(noise(cv, 14, 82, 3), 160, 240)), (255, 120, 60, 50))
    board = plaque_board(cv)
    frame = panel(cv)
    logo(cv)
    # the scene dissolves into smoke along the bottom
    bottom = smoky(cv, rect(cv, (-40, -40, BG_W + 40, 606)), 8, 14, 91, 90, 170)
    keep = union(bottom, blur(cv, grow(cv, board, 5), 1.5), blur(cv, grow(cv, frame, 8), 3),
                 rect(cv, (PANEL[0], 0, BG_W, PANEL[1])))
    a = ImageChops.multiply(cv.img.getchannel("A"), keep)
    cv.img.putalpha(a)
    img = cv.result()
    # The faint tails of glows would only tint the desktop, and the scaling's ringing would let it
    # show faintly through solid edges: snap both.
    img.putalpha(img.getchannel("A").point([0 if v < 12 else 255 if v > 247 else v for v in range(256)]))
    return img


# --- the collection ----------------------------------------------------------------------------

PLAQUES = [("guanfang", "官方网站"), ("luntan", "游戏论坛"), ("huodong", "活动专区"), ("chongzhi", "充值中心")]
SQUARES = [("btn1", "cross"), ("btn2", "restore"), ("btn3", "min"), ("btn4", "refresh"), ("btn8", "max")]
LINKS = [("btn5", "论坛", "forum"), ("btn6", "官网", "house"), ("btn7", "充值", "ingot")]


def main():
    ap = argparse.ArgumentParser(description="Draws the launcher's artwork.")
    ap.add_argument("--out", default=DEFAULT_OUT, help="output folder (default: launcher/images)")
    ap.add_argument("--only", help="draw only the files whose names start with this")
    args = ap.parse_args()
    if not os.path.isfile(FONT_FILE):
        sys.exit("generate.py: font file %s is missing; install the Debian package fonts-noto-cjk" % FONT_FILE)
    os.makedirs(args.out, exist_ok=True)
    written = []

    def want(name):
        return not args.only or name.startswith(args.only)

    def out(name):
        return os.path.join(args.out, name)

    if want("bg1"):
        save(launcher_background(), out("bg1.png"), written)
    if want("bg2"):
        save(frame_piece(), out("bg2.png"), written)
    if want("bg3"):
        save(title_small(), out("bg3.png"), written)
    if want("dicon"):
        write_ico([app_icon(n) for n in (16, 24, 32, 48)], out("dicon_32.ico"))
        written.append("dicon_32.ico")
    for state in "nod":
        if want("close"):
            save(round_button(30, "cross", state), out("close_%s.png" % state), written)
        if want("zuixiao"):
            save(round_button(24, "bar", state), out("zuixiao_%s.png" % state), written)
        for name, glyph in SQUARES:
            if want(name):
                save(square_button(glyph, state), out("%s_%s.png" % (name, state)), written)
        for name, text, kind in LINKS:
            if want(name):
                save(link_button(text, kind, state), out("%s_%s.png" % (name, state)), written)
    for state in "no":
        for name, text in PLAQUES:
            if want(name):
                save(link_plaque(text, state), out("%s_%s.png" % (name, state)), written)
    print("wrote %d files to %s" % (len(written), args.out))


if __name__ == "__main__":
    main()
