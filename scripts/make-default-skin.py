#!/usr/bin/env python3
"""Draws the built-in "Default" skin's images: plain, flat shapes in the
interface's warm-grey dark theme, each PNG with its "@2x" twin.

Run from the repository root; writes into
WidgetKit/ControlFoundation/share/Skins/Default/. Needs only the standard
library (the PNGs are encoded here)."""

import math
import os
import struct
import zlib

OUT = "WidgetKit/ControlFoundation/share/Skins/Default"

LIGHT = (0xE5, 0xE1, 0xDA)
DIM = (0x8A, 0x84, 0x7D)
ACCENT = (0x3F, 0xA7, 0xD6)
RED = (0xE0, 0x3C, 0x31)
PANEL = (0x3C, 0x40, 0x48)
PANEL_ON = (0x55, 0x5B, 0x66)
OUTLINE = (0x1A, 0x18, 0x16)
MAGENTA = (255, 0, 255)


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------- shapes in a unit box (0..1)

def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def tri(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1, d2, d3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)

    return inside


def line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= (w / 2) ** 2

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arc(cx, cy, r, w, gap_from, gap_to):
    def inside(x, y):
        if not ring(cx, cy, r, w)(x, y):
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return not (gap_from <= angle <= gap_to)

    return inside


def render(shape, width, height, colour, x0=0, y0=0, w=None, h=None, into=None, inset=0.0):
    """Coverage-antialiased drawing of a unit-box shape into a pixel grid."""
    w = w or width
    h = h or height
    grid = into or [[(MAGENTA[0], MAGENTA[1], MAGENTA[2], 0)] * width for _ in range(height)]
    n = 4
    for py in range(y0, y0 + h):
        for px in range(x0, x0 + w):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    ux = ((px - x0) + (sx + 0.5) / n) / w
                    uy = ((py - y0) + (sy + 0.5) / n) / h
                    ux = (ux - inset) / (1 - 2 * inset)
                    uy = (uy - inset) / (1 - 2 * inset)
                    if 0 <= ux <= 1 and 0 <= uy <= 1 and shape(ux, uy):
                        hits += 1
            if hits:
                a = round(255 * hits / (n * n))
                r0, g0, b0, a0 = grid[py][px]
                if a0 == 0:
                    grid[py][px] = (colour[0], colour[1], colour[2], a)
                else:
                    # over an opaque or partly covered pixel
                    t = a / 255
                    out_a = a + a0 * (1 - t)
                    mix = lambda c, c0: round((c * a + c0 * a0 * (1 - t)) / max(out_a, 1))
                    grid[py][px] = (mix(colour[0], r0), mix(colour[1], g0), mix(colour[2], b0), round(out_a))
    return grid


# ---------------------------------------------------------------- the standard icon strip

ICONS = [
    tri(0.3, 0.2, 0.3, 0.8, 0.8, 0.5),                                   # play
    box(0.25, 0.25, 0.75, 0.75),                                          # stop
    disc(0.5, 0.5, 0.28),                                                 # record
    union(box(0.28, 0.22, 0.42, 0.78), box(0.58, 0.22, 0.72, 0.78)),      # pause
    union(box(0.2, 0.44, 0.8, 0.56), box(0.44, 0.2, 0.56, 0.8)),          # plus
    box(0.2, 0.44, 0.8, 0.56),                                            # minus
    union(line(0.25, 0.25, 0.75, 0.75, 0.12), line(0.75, 0.25, 0.25, 0.75, 0.12)),  # close
    union(line(0.2, 0.52, 0.42, 0.74, 0.12), line(0.42, 0.74, 0.8, 0.3, 0.12)),     # check
    union(tri(0.15, 0.5, 0.45, 0.25, 0.45, 0.75), box(0.45, 0.42, 0.85, 0.58)),     # left
    union(tri(0.85, 0.5, 0.55, 0.25, 0.55, 0.75), box(0.15, 0.42, 0.55, 0.58)),     # right
    union(tri(0.5, 0.15, 0.25, 0.45, 0.75, 0.45), box(0.42, 0.45, 0.58, 0.85)),     # up
    union(tri(0.5, 0.85, 0.25, 0.55, 0.75, 0.55), box(0.42, 0.15, 0.58, 0.55)),     # down
    union(box(0.15, 0.3, 0.85, 0.8), box(0.15, 0.22, 0.45, 0.32)),                  # folder
    union(disc(0.35, 0.72, 0.13), box(0.44, 0.2, 0.52, 0.72), box(0.44, 0.2, 0.75, 0.3)),  # note
    union(ring(0.5, 0.5, 0.32, 0.1), disc(0.5, 0.5, 0.08)),               # settings
    union(box(0.25, 0.45, 0.75, 0.82), ring(0.5, 0.45, 0.2, 0.07)),       # lock
    union(ring(0.5, 0.5, 0.3, 0.08), disc(0.5, 0.5, 0.12)),               # eye
    union(box(0.18, 0.38, 0.38, 0.62), tri(0.38, 0.38, 0.62, 0.18, 0.62, 0.82)),     # speaker
    union(arc(0.5, 0.5, 0.32, 0.09, 300, 360), tri(0.82, 0.3, 0.95, 0.55, 0.68, 0.5)),  # loop
    tri(0.5, 0.12, 0.2, 0.85, 0.8, 0.85),                                 # warning
    union(line(0.2, 0.8, 0.7, 0.3, 0.14), tri(0.7, 0.3, 0.85, 0.15, 0.8, 0.38)),  # pencil
    union(box(0.2, 0.25, 0.8, 0.35), box(0.2, 0.45, 0.8, 0.55), box(0.2, 0.65, 0.8, 0.75)),  # list
    union(ring(0.42, 0.42, 0.25, 0.08), line(0.6, 0.6, 0.82, 0.82, 0.12)),  # search
    union(box(0.22, 0.3, 0.78, 0.85), box(0.15, 0.2, 0.85, 0.28), box(0.4, 0.12, 0.6, 0.2)),  # delete
]


def icon_strip(scale):
    size = 24 * scale
    grid = None
    width = size * len(ICONS)
    for i, shape in enumerate(ICONS):
        grid = render(shape, width, size, LIGHT, x0=i * size, w=size, h=size, into=grid, inset=0.04)
    write_png(os.path.join(OUT, "qndra4" + ("@2x" if scale == 2 else "") + ".png"), width, size, grid)


# ---------------------------------------------------------------- transport buttons (55 x 30, off and on)

TRANSPORT = [
    union(tri(0.2, 0.5, 0.45, 0.3, 0.45, 0.7), tri(0.45, 0.5, 0.7, 0.3, 0.7, 0.7)),   # rewind
    tri(0.4, 0.28, 0.4, 0.72, 0.62, 0.5),                                             # play
    box(0.4, 0.3, 0.6, 0.7),                                                          # stop
    disc(0.5, 0.5, 0.16),                                                             # record
    union(tri(0.8, 0.5, 0.55, 0.3, 0.55, 0.7), tri(0.55, 0.5, 0.3, 0.3, 0.3, 0.7)),   # fast forward
    union(arc(0.5, 0.5, 0.22, 0.07, 300, 360), tri(0.7, 0.3, 0.8, 0.5, 0.6, 0.46)),   # loop
]


def transport_strip(scale):
    w, h = 55 * scale, 30 * scale
    count = len(TRANSPORT) * 2
    grid = None
    for i in range(count):
        shape = TRANSPORT[i // 2]
        on = i % 2 == 1
        face = box(0.04, 0.08, 0.96, 0.92)
        grid = render(face, w * count, h, PANEL_ON if on else PANEL, x0=i * w, w=w, h=h, into=grid)
        colour = (RED if i // 2 == 3 else ACCENT) if on else LIGHT
        grid = render(shape, w * count, h, colour, x0=i * w, w=w, h=h, into=grid)
    write_png(os.path.join(OUT, "qndra3xp" + ("@2x" if scale == 2 else "") + ".png"), w * count, h, grid)


# ---------------------------------------------------------------- mixer buttons (14 x 11)

MIXER = [
    box(0.3, 0.25, 0.7, 0.75),                                  # mute
    disc(0.5, 0.5, 0.28),                                       # solo
    disc(0.5, 0.5, 0.2),                                        # arm
    union(ring(0.5, 0.5, 0.3, 0.1), line(0.25, 0.8, 0.75, 0.2, 0.1)),  # phase
    tri(0.3, 0.2, 0.3, 0.8, 0.75, 0.5),                         # monitor
    union(box(0.2, 0.44, 0.8, 0.56), box(0.44, 0.2, 0.56, 0.8)),  # add
]


def mixer_strip(scale):
    w, h = 14 * scale, 11 * scale
    count = len(MIXER) * 2
    grid = None
    for i in range(count):
        on = i % 2 == 1
        grid = render(box(0.0, 0.0, 1.0, 1.0), w * count, h, PANEL_ON if on else PANEL, x0=i * w, w=w, h=h, into=grid)
        grid = render(MIXER[i // 2], w * count, h, ACCENT if on else LIGHT, x0=i * w, w=w, h=h, into=grid)
    write_png(os.path.join(OUT, "MixerButtons" + ("@2x" if scale == 2 else "") + ".png"), w * count, h, grid)


# ---------------------------------------------------------------- zoom buttons

def zoom_button(name, plus, on, scale):
    size = 16 * scale
    glass = union(ring(0.42, 0.42, 0.3, 0.09), line(0.62, 0.62, 0.88, 0.88, 0.13))
    sign = box(0.28, 0.38, 0.56, 0.46)
    if plus:
        sign = union(sign, box(0.38, 0.28, 0.46, 0.56))
    grid = render(union(glass, sign), size, size, ACCENT if on else DIM)
    write_png(os.path.join(OUT, name + ("@2x" if scale == 2 else "") + ".png"), size, size, grid)


# ---------------------------------------------------------------- cursors (32 x 32, dark outline, light fill)

def pointer(scale_down=1.0):
    return tri(0.08, 0.05, 0.08, 0.6 * scale_down, 0.42 * scale_down, 0.42 * scale_down)


def outlined(shape, size):
    # Outline: the shape grown by a pixel, drawn dark under the light shape.
    grow = 1.5 / size

    def grown(x, y):
        return any(shape(x + dx, y + dy) for dx in (-grow, 0, grow) for dy in (-grow, 0, grow))

    grid = render(grown, size, size, OUTLINE)
    return render(shape, size, size, LIGHT, into=grid)


def arrows_h():
    return union(tri(0.1, 0.5, 0.3, 0.35, 0.3, 0.65), tri(0.9, 0.5, 0.7, 0.35, 0.7, 0.65), box(0.3, 0.46, 0.7, 0.54))


def arrows_v():
    return union(tri(0.5, 0.1, 0.35, 0.3, 0.65, 0.3), tri(0.5, 0.9, 0.35, 0.7, 0.65, 0.7), box(0.46, 0.3, 0.54, 0.7))


CURSORS = {
    "CurDragDrop": union(pointer(0.8), box(0.5, 0.55, 0.85, 0.85)),
    "CurPaint": union(line(0.12, 0.88, 0.72, 0.28, 0.14), tri(0.05, 0.95, 0.1, 0.78, 0.22, 0.9)),
    "CursorSelectVolumeMac": union(pointer(0.8), box(0.68, 0.35, 0.76, 0.9)),
    "CursorChangeOffsetMac": union(arrows_h(), box(0.46, 0.2, 0.54, 0.8)),
    "CursorAddMac": union(pointer(0.8), box(0.55, 0.68, 0.9, 0.76), box(0.68, 0.55, 0.76, 0.9)),
    "CursorVolumeMac": arrows_v(),
    "CursorFlexMac": union(arrows_h(), arrows_v()),
    "CursorPlayMac": tri(0.25, 0.15, 0.25, 0.85, 0.8, 0.5),
    "CurMoveVolumeNode": union(arrows_v(), disc(0.5, 0.5, 0.12)),
}


def cursor(name, shape, scale):
    size = 32 * scale
    write_png(os.path.join(OUT, name + ("@2x" if scale == 2 else "") + ".png"), size, size, outlined(shape, size))


CLOSE_SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
  <path d="M6 6L18 18M18 6L6 18" stroke="#000000" stroke-width="2.5" stroke-linecap="round" fill="none"/>
</svg>
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    for scale in (1, 2):
        icon_strip(scale)
        transport_strip(scale)
        mixer_strip(scale)
        for plus in (True, False):
            for on in (True, False):
                zoom_button("zoom%s%s" % ("Plus" if plus else "Minus", "On" if on else "Off"), plus, on, scale)
        for name, shape in CURSORS.items():
            cursor(name, shape, scale)
    with open(os.path.join(OUT, "close.svg"), "w") as f:
        f.write(CLOSE_SVG)


if __name__ == "__main__":
    main()
