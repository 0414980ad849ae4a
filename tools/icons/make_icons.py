#!/usr/bin/env python3
"""Draws the program's small icons as PNG files under resources/.

The icons are plain shapes on a transparent background; run this after
adding an entry to ICONS and commit the images it writes.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def blend(self, x, y, rgba, coverage=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or coverage <= 0:
            return
        r, g, b, a = rgba
        a = a * min(coverage, 1.0) / 255.0
        dr, dg, db, da = self.px[y][x]
        da /= 255.0
        out_a = a + da * (1 - a)
        if out_a == 0:
            return
        mix = lambda s, d: int(round((s * a + d * da * (1 - a)) / out_a))
        self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(out_a * 255)))

    def disc(self, cx, cy, radius, rgba):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, rgba, radius - d + 0.5)

    def line(self, x0, y0, x1, y1, width, rgba):
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                t = max(0.0, min(1.0, ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / length ** 2))
                d = math.hypot(px - (x0 + t * (x1 - x0)), py - (y0 + t * (y1 - y0)))
                self.blend(x, y, rgba, width / 2 - d + 0.5)

    def png(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)
        chunk = lambda tag, data: struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def close_cross(size, background, foreground):
    c = Canvas(size, size)
    if background:
        c.disc(size / 2, size / 2, size / 2 - 0.5, background)
    m = size * 0.3
    c.line(m, m, size - m, size - m, size / 8 + 0.8, foreground)
    c.line(size - m, m, m, size - m, size / 8 + 0.8, foreground)
    return c


def alert_triangle(size):
    c = Canvas(size, size)
    amber, dark = (235, 170, 20, 255), (40, 40, 40, 255)
    top, left, right = (size / 2, 1.0), (1.0, size - 1.5), (size - 1.0, size - 1.5)
    for y in range(c.h):
        for x in range(c.w):
            px, py = x + 0.5, y + 0.5
            if py < top[1] or py > left[1]:
                continue
            half = (py - top[1]) / (left[1] - top[1]) * (right[0] - left[0]) / 2
            c.blend(x, y, amber, min(half - abs(px - size / 2) + 0.5, py - top[1] + 0.5, left[1] - py + 0.5))
    c.line(size / 2, size * 0.32, size / 2, size * 0.62, size / 8 + 0.6, dark)
    c.disc(size / 2, size * 0.77, size / 14 + 0.4, dark)
    return c


ICONS = {
    "operationsPanel/abortOperation.png": lambda: close_cross(16, None, (90, 90, 90, 255)),
    "icons/actions/CloseTab.png": lambda: close_cross(16, (200, 40, 40, 255), (255, 255, 255, 255)),
    "status/Alert.png": lambda: alert_triangle(24),
    "BrowserWidget/stop.png": lambda: close_cross(24, (200, 40, 40, 255), (255, 255, 255, 255)),
}


def main(names):
    for name, draw in ICONS.items():
        if names and name not in names:
            continue
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(draw().png())
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
