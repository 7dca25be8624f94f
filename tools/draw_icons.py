#!/usr/bin/env python3
"""Draws the application icon and writes every size the program and its packages need.

One design in unit coordinates (0..1, y downwards), rasterized at each size:
  desktop-icons/32x32.png, 128x128.png, 128x128@2x.png, icon.png (512), icon.ico
  src/context/window_icon_pixels.inc  (the 32x32 image as straight RGBA for the window icon)

The picture: a rounded square, lighter teal above and darker teal below, the light part
narrowing downwards towards the middle, with a pale cyan anchor standing in the middle.
Run from anywhere; the outputs are committed, so this runs only when the design changes.
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

LIGHT_TOP = (70, 175, 175)
LIGHT_BOTTOM = (44, 132, 132)
DARK_TOP = (18, 88, 88)
DARK_BOTTOM = (5, 41, 41)
EMBLEM = (176, 216, 216)

# Corner radius as a part of the side. The edge is antialiased over a band measured in pixels,
# a little wider below, where the dark teal meets the desktop: at 32x32 this leaves 18 fully
# transparent corner pixels and 54 partly transparent ones.
CORNER = 7.0 / 32.0
EDGE_SOFTNESS_TOP = 1.0
EDGE_SOFTNESS_BOTTOM = 1.45


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def square_alpha(px, py, size):
    """Coverage of the rounded square at a pixel centre (pixel units)."""
    r = CORNER * size
    s = EDGE_SOFTNESS_TOP if py < size / 2 else EDGE_SOFTNESS_BOTTOM
    cx = min(max(px, r), size - r)
    cy = min(max(py, r), size - r)
    outside = math.hypot(px - cx, py - cy)  # distance beyond the square's inner rectangle
    # Straight edges (outside == r - 0.5 at the outer pixel centres) stay fully opaque.
    return clamp01((r - outside + s - 0.5) / s)


def background(u, v):
    light = lerp(LIGHT_TOP, LIGHT_BOTTOM, v)
    dark = lerp(DARK_TOP, DARK_BOTTOM, v)
    half_width = 0.64 - 0.58 * v  # of the light part, narrowing downwards
    m = smoothstep(-0.03, 0.03, half_width - abs(u - 0.5))
    return lerp(dark, light, m)


def in_triangle(u, v, a, b, c):
    def side(p, q):
        return (u - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (v - q[1])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def in_anchor(u, v):
    x = u - 0.5
    # ring at the top
    rr = x * x + (v - 0.215) ** 2
    if 0.05**2 <= rr <= 0.095**2:
        return True
    # shaft
    if abs(x) <= 0.038 and 0.30 <= v <= 0.80:
        return True
    # cross-bar under the ring
    if abs(v - 0.365) <= 0.032 and abs(x) <= 0.17:
        return True
    # arms: the lower part of a circle round the shaft, from the sides down to its foot
    ra = x * x + (v - 0.50) ** 2
    if v >= 0.56 and 0.255**2 <= ra <= 0.315**2:
        return True
    # flukes at the tips of the arms
    for tip in (-0.285, 0.285):
        if in_triangle(x, v, (tip - 0.065, 0.62), (tip + 0.065, 0.62), (tip, 0.49)):
            return True
    return False


def render(size):
    """Straight RGBA rows, top to bottom."""
    n = 8 if size <= 64 else 4 if size <= 256 else 3
    out = bytearray()
    for y in range(size):
        for x in range(size):
            a = square_alpha(x + 0.5, y + 0.5, size)
            if a <= 0.0:
                out += bytes(4)
                continue
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                v = (y + (sy + 0.5) / n) / size
                for sx in range(n):
                    u = (x + (sx + 0.5) / n) / size
                    c = EMBLEM if in_anchor(u, v) else background(u, v)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            k = n * n
            out += bytes(int(round(c / k)) for c in acc)
            out.append(int(round(255 * a)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bitmap(size, rgba):
    """A 32-bit DIB entry: BGRA rows bottom-up, then an all-clear AND mask (alpha decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = size * 4
    rows = []
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        rows.append(b"".join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3]))
                             for i in range(0, stride, 4)))
    mask_stride = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_stride * size)


def ico(images):
    """images: list of (size, entry bytes)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for size, entry in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(entry), offset)
        offset += len(entry)
        data += entry
    return head + directory + data


def cpp_table(rgba):
    lines = ["// Generated by tools/draw_icons.py: the 32x32 window icon, straight RGBA, rows top",
             "// to bottom. Edit the script, not this file."]
    for i in range(0, len(rgba), 16):
        lines.append(" ".join(f"0x{b:02x}," for b in rgba[i:i + 16]))
    return "\n".join(lines) + "\n"


def write(path, data):
    full = os.path.join(ROOT, path)
    with open(full, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data)} bytes")


def main():
    images = {s: render(s) for s in (16, 24, 32, 48, 64, 128, 256, 512)}
    small = images[32]
    transparent = sum(1 for i in range(3, len(small), 4) if small[i] == 0)
    partial = sum(1 for i in range(3, len(small), 4) if 0 < small[i] < 255)
    print(f"32x32: {transparent} transparent, {partial} partly transparent pixels")

    write("desktop-icons/32x32.png", png(32, images[32]))
    write("desktop-icons/128x128.png", png(128, images[128]))
    write("desktop-icons/128x128@2x.png", png(256, images[256]))
    write("desktop-icons/icon.png", png(512, images[512]))
    entries = [(s, ico_bitmap(s, images[s])) for s in (16, 24, 32, 48, 64)]
    entries.append((256, png(256, images[256])))
    write("desktop-icons/icon.ico", ico(entries))
    write("src/context/window_icon_pixels.inc", cpp_table(small).encode())


if __name__ == "__main__":
    main()
