#!/usr/bin/env python3
"""Draws the app's own images into resources/ (PNG, RGBA, 4x supersampled shapes).

    scripts/make_images.py [OUTPUT_DIR]

Each image is a few circles, rectangles and polygons in the theme's colours; the files
are committed, this script is how they were made and how to change them.
"""
import struct
import sys
import zlib
from pathlib import Path

THEME = (9, 108, 126)
ACCENT = (255, 141, 32)
RED = (244, 67, 54)
WHITE = (255, 255, 255)
SS = 4  # samples per pixel along each axis


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def draw(size, layers):
    """layers: [(colour, shape)], painted in order; shapes take coordinates in 0..1."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    colour = None
                    for c, shape in layers:
                        if shape(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SS * SS
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(255 * acc[3] / n)])
        rows.append(bytes([0]) + bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def person(cx, scale=1.0):
    return [circle(cx, 0.34, 0.13 * scale), rounded(cx - 0.24 * scale, 0.52, cx + 0.24 * scale, 0.86, 0.12 * scale)]


IMAGES = {
    # A field's error mark: a red disc with a white exclamation mark.
    "icon_validationerror.png": (48, [(RED, circle(0.5, 0.5, 0.48)), (WHITE, rounded(0.44, 0.2, 0.56, 0.62, 0.05)),
                                      (WHITE, circle(0.5, 0.76, 0.07))]),
    # A row's delete control: a red disc with a white bar.
    "button_delete.png": (48, [(RED, circle(0.5, 0.5, 0.48)), (WHITE, rounded(0.22, 0.44, 0.78, 0.56, 0.05))]),
    # A person; a group of two.
    "icon_user.png": (48, [(THEME, s) for s in person(0.5)]),
    "icon_group2.png": (48, [(THEME, s) for s in person(0.34, 0.8)] + [(ACCENT, s) for s in person(0.66, 0.8)]),
    # An expense: a coin; a transfer: two opposite arrows.
    "icon_expense.png": (48, [(ACCENT, circle(0.5, 0.5, 0.46)), (WHITE, circle(0.5, 0.5, 0.34)),
                              (ACCENT, rounded(0.44, 0.26, 0.56, 0.74, 0.04))]),
    "icon_transfer.png": (48, [(THEME, rect(0.12, 0.26, 0.7, 0.38)), (THEME, polygon([(0.66, 0.14), (0.9, 0.32), (0.66, 0.5)])),
                               (ACCENT, rect(0.3, 0.62, 0.88, 0.74)), (ACCENT, polygon([(0.34, 0.5), (0.1, 0.68), (0.34, 0.86)]))]),
    # The expense kinds: art (a palette), cafe (a cup), car, gift, house, plane.
    "icon_art.png": (48, [(THEME, circle(0.5, 0.5, 0.42)), (WHITE, circle(0.66, 0.66, 0.1)),
                          (ACCENT, circle(0.36, 0.34, 0.07)), (RED, circle(0.58, 0.3, 0.07)),
                          (WHITE, circle(0.3, 0.56, 0.07))]),
    "icon_cafe.png": (48, [(THEME, rounded(0.16, 0.3, 0.66, 0.82, 0.1)), (THEME, circle(0.72, 0.5, 0.12)),
                           (WHITE, circle(0.72, 0.5, 0.06)), (ACCENT, rect(0.24, 0.14, 0.3, 0.24)),
                           (ACCENT, rect(0.38, 0.1, 0.44, 0.24)), (ACCENT, rect(0.52, 0.14, 0.58, 0.24))]),
    "icon_car.png": (48, [(THEME, rounded(0.08, 0.44, 0.92, 0.72, 0.08)),
                          (THEME, polygon([(0.24, 0.46), (0.34, 0.24), (0.66, 0.24), (0.76, 0.46)])),
                          (WHITE, polygon([(0.32, 0.44), (0.39, 0.3), (0.61, 0.3), (0.68, 0.44)])),
                          (ACCENT, circle(0.28, 0.74, 0.1)), (ACCENT, circle(0.72, 0.74, 0.1))]),
    "icon_gift.png": (48, [(ACCENT, rect(0.14, 0.4, 0.86, 0.88)), (THEME, rect(0.1, 0.3, 0.9, 0.44)),
                           (THEME, rect(0.44, 0.3, 0.56, 0.88)), (THEME, circle(0.38, 0.22, 0.09)),
                           (THEME, circle(0.62, 0.22, 0.09))]),
    "icon_house.png": (48, [(THEME, polygon([(0.5, 0.1), (0.92, 0.48), (0.08, 0.48)])),
                            (THEME, rect(0.18, 0.46, 0.82, 0.88)), (ACCENT, rect(0.42, 0.6, 0.58, 0.88))]),
    "icon_plane.png": (48, [(THEME, rounded(0.44, 0.06, 0.56, 0.9, 0.06)),
                            (THEME, polygon([(0.5, 0.36), (0.94, 0.58), (0.94, 0.66), (0.5, 0.52), (0.06, 0.66),
                                             (0.06, 0.58)])),
                            (ACCENT, polygon([(0.5, 0.76), (0.7, 0.88), (0.7, 0.94), (0.5, 0.88), (0.3, 0.94),
                                              (0.3, 0.88)]))]),
    # An expense without a photo: a film frame with its sprocket holes.
    "icon_film.png": (48, [(THEME, rounded(0.12, 0.08, 0.88, 0.92, 0.06)), (WHITE, rect(0.28, 0.2, 0.72, 0.8))]
                      + [(WHITE, rect(x0, y, x0 + 0.08, y + 0.08)) for x0 in (0.16, 0.76)
                         for y in (0.14, 0.3, 0.46, 0.62, 0.78)]),
    # The page's icon: a theme-coloured tile with a white T and an orange dot.
    "favicon.png": (64, [(THEME, rounded(0.0, 0.0, 1.0, 1.0, 0.2)), (WHITE, rect(0.22, 0.2, 0.78, 0.34)),
                         (WHITE, rect(0.43, 0.2, 0.57, 0.8)), (ACCENT, circle(0.76, 0.74, 0.1))]),
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    for name, (size, layers) in IMAGES.items():
        (out / name).write_bytes(draw(size, layers))
        print("wrote", out / name)


if __name__ == "__main__":
    main()
