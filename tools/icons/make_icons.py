#!/usr/bin/env python3
"""Draws the program's small icons and animations under resources/.

The icons are plain shapes on a transparent background, written as PNG
files; animations are MNG files (a sequence of PNG frames in an MNG
container). Run this after adding an entry to ICONS and commit the images
it writes.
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

    def rect(self, x0, y0, x1, y1, rgba):
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                cover = (min(x + 1, x1) - max(x, x0)) * (min(y + 1, y1) - max(y, y0))
                self.blend(x, y, rgba, cover)

    def png_chunks(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")

    def png(self):
        return b"\x89PNG\r\n\x1a\n" + self.png_chunks()


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


class Animation:
    """Frames of equal size shown one after the other, looping for ever."""

    def __init__(self, frames, ticks_per_second):
        self.frames, self.tps = frames, ticks_per_second

    def mng(self):
        w, h, n = self.frames[0].w, self.frames[0].h, len(self.frames)
        # Frame size, ticks per second, layer, frame and play-time counts,
        # simplicity profile 0 (not stated).
        header = struct.pack(">IIIIIII", w, h, self.tps, n + 1, n, n, 0)
        # Repeat the sequence (3), show the last frame afterwards (0), no
        # delay, "infinite" iterations.
        term = struct.pack(">BBII", 3, 0, 0, 0x7FFFFFFF)
        # Framing mode 3: the background is restored before every frame,
        # so the transparent frames do not pile up; each frame lasts the
        # default one tick.
        fram = struct.pack(">B", 3)
        body = b"".join(frame.png_chunks() for frame in self.frames)
        return (b"\x8aMNG\r\n\x1a\n" + chunk(b"MHDR", header) + chunk(b"TERM", term)
                + chunk(b"FRAM", fram) + body + chunk(b"MEND", b""))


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


def no_entry(size):
    c = Canvas(size, size)
    c.disc(size / 2, size / 2, size / 2 - 1, (200, 40, 40, 255))
    c.rect(size * 0.2, size * 0.42, size * 0.8, size * 0.58, (255, 255, 255, 255))
    return c


def broken_page(size):
    c = Canvas(size, size)
    left, top, right, bottom = size * 0.2, size * 0.06, size * 0.8, size * 0.94
    c.rect(left, top, right, bottom, (120, 120, 120, 255))
    c.rect(left + 1, top + 1, right - 1, bottom - 1, (250, 250, 250, 255))
    for row in range(4):
        y = top + size * (0.14 + row * 0.1)
        c.rect(left + 3, y, right - 3, y + 1, (170, 170, 170, 255))
    m = size * 0.5
    c.disc(m + size * 0.12, m + size * 0.22, size * 0.2, (200, 40, 40, 255))
    d = size * 0.08
    cx, cy = m + size * 0.12, m + size * 0.22
    c.line(cx - d, cy - d, cx + d, cy + d, size / 14 + 0.6, (255, 255, 255, 255))
    c.line(cx + d, cy - d, cx - d, cy + d, size / 14 + 0.6, (255, 255, 255, 255))
    return c


def bookmark_ribbon(size):
    c = Canvas(size, size)
    red, dark = (210, 40, 40, 255), (120, 20, 20, 255)
    left, right, top, bottom = size * 0.22, size * 0.78, 0.0, size - 0.5
    notch = size * 0.3
    for y in range(c.h):
        for x in range(c.w):
            px, py = x + 0.5, y + 0.5
            if not (left <= px <= right and top <= py <= bottom):
                continue
            # The notch at the bottom: a V cut up from the lower edge.
            depth = notch * (1 - abs(px - size / 2) / ((right - left) / 2))
            if py > bottom - depth:
                continue
            edge = min(px - left, right - px)
            c.blend(x, y, dark if edge < 1 else red, min(edge + 0.5, 1.0))
    return c


def check_disc(size, background):
    c = Canvas(size, size)
    c.disc(size / 2, size / 2, size / 2 - 0.5, background)
    white = (255, 255, 255, 255)
    c.line(size * 0.27, size * 0.52, size * 0.44, size * 0.69, size / 8 + 0.6, white)
    c.line(size * 0.44, size * 0.69, size * 0.74, size * 0.33, size / 8 + 0.6, white)
    return c


def spinner_frame(size, dots, step):
    c = Canvas(size, size)
    ring, radius = size * 0.36, size * 0.09
    for i in range(dots):
        angle = 2 * math.pi * i / dots - math.pi / 2
        age = (step - i) % dots
        shade = int(60 + 170 * age / dots)
        alpha = int(255 - 150 * age / dots)
        c.disc(size / 2 + ring * math.cos(angle), size / 2 + ring * math.sin(angle), radius, (shade, shade, shade, alpha))
    return c


def spinner(size, dots, ticks_per_second):
    return Animation([spinner_frame(size, dots, step) for step in range(dots)], ticks_per_second)


# The web tab's and the main window's actions.
def polygon(c, points, rgba, samples=4):
    """Fills a polygon with coverage from samples x samples points a pixel."""
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    for y in range(max(0, int(min(ys))), min(c.h, int(math.ceil(max(ys))) + 1)):
        for x in range(max(0, int(min(xs))), min(c.w, int(math.ceil(max(xs))) + 1)):
            inside = 0
            for sy in range(samples):
                for sx in range(samples):
                    px, py = x + (sx + 0.5) / samples, y + (sy + 0.5) / samples
                    crossing = False
                    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
                        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                            crossing = not crossing
                    inside += crossing
            c.blend(x, y, rgba, inside / samples ** 2)


def nav_arrow(size, pointing_right):
    c = Canvas(size, size)
    c.disc(size / 2, size / 2, size / 2 - 0.5, (45, 110, 190, 255))
    m, white = size / 2, (255, 255, 255, 255)
    tip, back = size * 0.24, size * 0.76
    head = [(tip, m), (m, size * 0.24), (m, size * 0.4), (back, size * 0.4), (back, size * 0.6), (m, size * 0.6),
            (m, size * 0.76)]
    if pointing_right:
        head = [(size - x, y) for x, y in head]
    polygon(c, head, white)
    return c


def arc(c, cx, cy, radius, start, end, width, rgba, steps=24):
    for i in range(steps):
        a0 = math.radians(start + (end - start) * i / steps)
        a1 = math.radians(start + (end - start) * (i + 1) / steps)
        c.line(cx + radius * math.cos(a0), cy + radius * math.sin(a0),
               cx + radius * math.cos(a1), cy + radius * math.sin(a1), width, rgba)


def refresh_arrow(size):
    c = Canvas(size, size)
    green = (40, 140, 60, 255)
    m, r = size / 2, size * 0.32
    arc(c, m, m, r, -60, 230, size / 8, green)
    end = math.radians(-60)
    ex, ey = m + r * math.cos(end), m + r * math.sin(end)
    polygon(c, [(ex - size * 0.2, ey - size * 0.06), (ex + size * 0.1, ey - size * 0.14), (ex + size * 0.04, ey + size * 0.2)],
            green)
    return c


def gear(size):
    c = Canvas(size, size)
    steel, m = (95, 105, 120, 255), size / 2
    teeth = []
    for i in range(16):
        angle = 2 * math.pi * i / 16
        radius = size * (0.47 if i % 2 == 0 else 0.36)
        for half in (-1, 1):
            a = angle + half * math.pi / 32
            teeth.append((m + radius * math.cos(a), m + radius * math.sin(a)))
    polygon(c, teeth, steel)
    c.disc(m, m, size * 0.14, (255, 255, 255, 255))
    return c


def exit_door(size):
    c = Canvas(size, size)
    frame, door, red = (90, 70, 50, 255), (170, 120, 70, 255), (200, 40, 40, 255)
    c.rect(size * 0.12, size * 0.08, size * 0.58, size * 0.92, frame)
    c.rect(size * 0.16, size * 0.12, size * 0.54, size * 0.88, door)
    c.disc(size * 0.47, size * 0.52, size * 0.04 + 0.3, frame)
    c.line(size * 0.42, size * 0.5, size * 0.8, size * 0.5, size / 8, red)
    polygon(c, [(size * 0.95, size * 0.5), (size * 0.72, size * 0.3), (size * 0.72, size * 0.7)], red)
    return c


def new_tab(size):
    c = Canvas(size, size)
    edge, paper, green = (70, 80, 100, 255), (245, 247, 250, 255), (40, 140, 60, 255)
    polygon(c, [(size * 0.06, size * 0.9), (size * 0.14, size * 0.3), (size * 0.5, size * 0.3), (size * 0.58, size * 0.9)], edge)
    polygon(c, [(size * 0.11, size * 0.86), (size * 0.18, size * 0.35), (size * 0.46, size * 0.35), (size * 0.53, size * 0.86)],
            paper)
    c.rect(size * 0.62, size * 0.1, size * 0.74, size * 0.58, green)
    c.rect(size * 0.44, size * 0.28, size * 0.92, size * 0.4, green)
    return c


def fullscreen_corners(size):
    c = Canvas(size, size)
    ink, w = (50, 60, 80, 255), size / 9
    a, b, l = size * 0.12, size * 0.88, size * 0.3
    for x, y, dx, dy in ((a, a, 1, 1), (b, a, -1, 1), (a, b, 1, -1), (b, b, -1, -1)):
        c.line(x, y, x + dx * l, y, w, ink)
        c.line(x, y, x, y + dy * l, w, ink)
    c.rect(size * 0.34, size * 0.34, size * 0.66, size * 0.66, (120, 160, 210, 255))
    return c


def expander_bar(width, height):
    c = Canvas(width, height)
    c.rect(0, 0, width, height, (215, 220, 228, 255))
    for i in range(5):
        c.disc(width / 2 + (i - 2) * 4, height / 2, 1.1, (90, 100, 120, 255))
    return c


def star(size, sign=None):
    c = Canvas(size, size)
    points = []
    for i in range(10):
        angle = -math.pi / 2 + math.pi * i / 5
        radius = size * (0.46 if i % 2 == 0 else 0.19)
        points.append((size / 2 + radius * math.cos(angle), size * 0.52 + radius * math.sin(angle)))
    polygon(c, points, (235, 175, 20, 255))
    if sign:
        c.disc(size * 0.76, size * 0.76, size * 0.22, (200, 40, 40, 255))
        c.rect(size * 0.64, size * 0.72, size * 0.88, size * 0.8, (255, 255, 255, 255))
    return c


def printer(size):
    c = Canvas(size, size)
    body, paper, dark = (110, 120, 135, 255), (252, 252, 252, 255), (60, 65, 75, 255)
    c.rect(size * 0.28, size * 0.06, size * 0.72, size * 0.4, dark)
    c.rect(size * 0.31, size * 0.09, size * 0.69, size * 0.4, paper)
    c.rect(size * 0.08, size * 0.36, size * 0.92, size * 0.74, body)
    c.disc(size * 0.8, size * 0.46, size * 0.04 + 0.3, (90, 200, 90, 255))
    c.rect(size * 0.24, size * 0.6, size * 0.76, size * 0.94, dark)
    c.rect(size * 0.27, size * 0.6, size * 0.73, size * 0.91, paper)
    for row in range(2):
        y = size * (0.7 + row * 0.09)
        c.rect(size * 0.32, y, size * 0.68, y + max(1.0, size / 24), (170, 170, 170, 255))
    return c


def basket(size):
    c = Canvas(size, size)
    wicker, dark = (200, 140, 60, 255), (120, 80, 30, 255)
    arc(c, size / 2, size * 0.46, size * 0.26, 180, 360, size / 14, dark)
    polygon(c, [(size * 0.08, size * 0.44), (size * 0.92, size * 0.44), (size * 0.8, size * 0.9), (size * 0.2, size * 0.9)],
            wicker)
    for i in range(1, 5):
        x = size * (0.2 + i * 0.12)
        c.line(x, size * 0.48, x - (x - size / 2) * 0.15, size * 0.86, size / 24, dark)
    c.line(size * 0.12, size * 0.62, size * 0.88, size * 0.62, size / 24, dark)
    return c

def emblem(c, ox, oy, size):
    """The program's mark: a page with a folded corner, lines of text and a
    blue bookmark ribbon, drawn into c with its top-left corner at ox, oy."""
    s = size
    left, top, right, bottom = ox + s * 0.16, oy + s * 0.06, ox + s * 0.84, oy + s * 0.94
    fold = s * 0.2
    border, paper, text = (70, 80, 100, 255), (252, 252, 250, 255), (160, 166, 178, 255)
    c.rect(left, top, right - fold, bottom, border)
    c.rect(left, top + fold, right, bottom, border)
    edge = max(1.0, s / 32)
    c.rect(left + edge, top + edge, right - fold, bottom - edge, paper)
    c.rect(left + edge, top + fold, right - edge, bottom - edge, paper)
    c.line(right - fold, top + edge / 2, right - edge / 2, top + fold, edge, border)
    c.rect(right - fold, top + fold - edge, right - edge, top + fold, border)
    for row in range(5):
        y = top + s * (0.34 + row * 0.11)
        c.rect(left + s * 0.1, y, right - s * 0.1 - (s * 0.16 if row == 4 else 0), y + max(1.0, s / 24), text)
    blue = (40, 100, 190, 255)
    rx0, rx1 = left + s * 0.12, left + s * 0.26
    c.rect(rx0, top + edge, rx1, top + s * 0.3, blue)
    notch = (rx0 + rx1) / 2
    for y in range(int(top + s * 0.3) - 1, int(top + s * 0.4) + 1):
        for x in range(int(rx0), int(math.ceil(rx1))):
            px, py = x + 0.5, y + 0.5
            depth = s * 0.1 * (1 - abs(px - notch) / ((rx1 - rx0) / 2))
            c.blend(x, y, blue, min(1.0, top + s * 0.3 + s * 0.1 - depth - py + 0.5) if py > top + s * 0.3 else 1.0)


# Shopping cart: the wicker basket of the cart actions, with a badge for the
# outcome of a change, and the animation of a page dropping into it while a
# change is on its way.
def wicker_basket(c, ox, oy, size):
    """A basket whose box is size wide, drawn into c with its top-left corner
    at ox, oy."""
    s = size
    wicker, dark = (200, 140, 60, 255), (120, 80, 30, 255)
    top, bottom = oy + s * 0.42, oy + s * 0.9
    left, right = ox + s * 0.08, ox + s * 0.92
    inset = s * 0.1
    width = max(1.2, s / 16)
    for (x0, y0), (x1, y1) in _arc(ox + s / 2, top, s * 0.3, s * 0.3, 180, 360, 12):
        c.line(x0, y0, x1, y1, width, dark)
    for y in range(int(top), int(math.ceil(bottom))):
        t = (y + 0.5 - top) / (bottom - top)
        c.rect(left + t * inset, y, right - t * inset, y + 1, wicker)
    c.line(left, top, right, top, width * 1.2, dark)
    for i in range(1, 4):
        t = i / 4
        c.line(left + (right - left) * t, top, left + inset + (right - left - 2 * inset) * t, bottom, width * 0.6, dark)
    c.line(left + inset / 2, (top + bottom) / 2, right - inset / 2, (top + bottom) / 2, width * 0.6, dark)


def basket_badge(size, mark):
    c = Canvas(size, size)
    wicker_basket(c, 0, 0, size * 0.86)
    r = size * 0.22
    cx, cy = size - r - 0.5, size - r - 0.5
    white = (255, 255, 255, 255)
    if mark == "check":
        c.disc(cx, cy, r, (40, 150, 60, 255))
        c.line(cx - r * 0.5, cy + r * 0.02, cx - r * 0.1, cy + r * 0.42, r * 0.3, white)
        c.line(cx - r * 0.1, cy + r * 0.42, cx + r * 0.55, cy - r * 0.4, r * 0.3, white)
    else:
        c.disc(cx, cy, r, (200, 40, 40, 255))
        d = r * 0.45
        c.line(cx - d, cy - d, cx + d, cy + d, r * 0.3, white)
        c.line(cx + d, cy - d, cx - d, cy + d, r * 0.3, white)
    return c


def basket_frame(size, step, steps):
    c = Canvas(size, size)
    # The page falls from above the frame into the basket's opening.
    fall = step / (steps - 1)
    w, h = size * 0.26, size * 0.32
    x = size / 2 - w / 2
    y = -h + fall * (size * 0.52 + h)
    c.rect(x, y, x + w, y + h, (120, 120, 120, 255))
    c.rect(x + 1, y + 1, x + w - 1, y + h - 1, (250, 250, 250, 255))
    for row in range(3):
        ly = y + h * (0.25 + row * 0.22)
        c.rect(x + 2.5, ly, x + w - 2.5, ly + 1, (170, 170, 170, 255))
    wicker_basket(c, 0, 0, size)
    return c


def basket_animation(size, steps, ticks_per_second):
    return Animation([basket_frame(size, step, steps) for step in range(steps)], ticks_per_second)


def main_icon(size):
    c = Canvas(size, size)
    emblem(c, 0, 0, size)
    return c


# Strokes of the capital letters of the name, in a box one unit wide and one
# high (y grows downwards).
def _arc(cx, cy, rx, ry, start, end, steps=10):
    points = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        points.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return list(zip(points, points[1:]))


LETTERS = {
    "L": [((0, 0), (0, 1)), ((0, 1), (0.8, 1))],
    "I": [((0, 0), (0, 1))],
    "R": [((0, 0), (0, 1)), ((0, 0), (0.45, 0)), ((0, 0.52), (0.45, 0.52)), ((0.35, 0.52), (0.85, 1))]
    + _arc(0.45, 0.26, 0.4, 0.26, -90, 90),
    "U": [((0, 0), (0, 0.6)), ((0.9, 0), (0.9, 0.6))] + _arc(0.45, 0.6, 0.45, 0.4, 0, 180),
    "N": [((0, 0), (0, 1)), ((0, 0), (0.85, 1)), ((0.85, 0), (0.85, 1))],
    "D": [((0, 0), (0, 1)), ((0, 0), (0.4, 0)), ((0, 1), (0.4, 1))] + _arc(0.4, 0.5, 0.5, 0.5, -90, 90),
    "A": [((0, 1), (0.45, 0)), ((0.45, 0), (0.9, 1)), ((0.18, 0.64), (0.72, 0.64))],
}
ADVANCE = {"L": 0.8, "I": 0.0, "R": 0.85, "U": 0.9, "N": 0.85, "D": 0.9, "A": 0.9}


def logo():
    c = Canvas(236, 64)
    emblem(c, 6, 8, 48)
    x, top, height, width = 68.0, 18.0, 28.0, 3.2
    ink = (40, 60, 110, 255)
    for letter in "LIRUNDA":
        for (x0, y0), (x1, y1) in LETTERS[letter]:
            c.line(x + x0 * height * 0.7, top + y0 * height, x + x1 * height * 0.7, top + y1 * height, width, ink)
        x += ADVANCE[letter] * height * 0.7 + 9
    return c


ICONS = {
    "operationsPanel/abortOperation.png": lambda: close_cross(16, None, (90, 90, 90, 255)),
    "icons/actions/CloseTab.png": lambda: close_cross(16, (200, 40, 40, 255), (255, 255, 255, 255)),
    "status/Alert.png": lambda: alert_triangle(24),
    "DocumentWidget/AccessDenied.png": lambda: no_entry(48),
    "DocumentWidget/ErrorLoading.png": lambda: broken_page(48),
    "DocumentWidget/AccessDeniedSmall.png": lambda: no_entry(24),
    "DocumentWidget/ErrorLoadingSmall.png": lambda: broken_page(24),
    "icons/actions/ThumbBookmark.png": lambda: bookmark_ribbon(16),
    "icons/progress/Progress.mng": lambda: spinner(32, 8, 10),
    "operationsPanel/deleteOperation.png": lambda: close_cross(16, None, (200, 40, 40, 255)),
    "operationsPanel/titlebar/clearSuccessful.png": lambda: check_disc(16, (40, 150, 60, 255)),
    "operationsPanel/titlebar/clearFinished.png": lambda: check_disc(16, (120, 120, 120, 255)),
    "operationsPanel/titlebar/closePanel.png": lambda: close_cross(16, None, (60, 60, 60, 255)),
    "BrowserWidget/stop.png": lambda: close_cross(24, (200, 40, 40, 255), (255, 255, 255, 255)),
    "BrowserWidget/back.png": lambda: nav_arrow(24, False),
    "BrowserWidget/forward.png": lambda: nav_arrow(24, True),
    "BrowserWidget/refresh.png": lambda: refresh_arrow(24),
    "icons/actions/Settings.png": lambda: gear(24),
    "icons/actions/Exit.png": lambda: exit_door(24),
    "icons/actions/OpenNewTab.png": lambda: new_tab(24),
    "icons/actions/Fullscreen.png": lambda: fullscreen_corners(24),
    "icons/actions/HorzButton.png": lambda: expander_bar(48, 5),
    "icons/actions/AddFavourites.png": lambda: star(24),
    "icons/actions/DelFavourites.png": lambda: star(24, "-"),
    "icons/actions/Print.png": lambda: printer(24),
    "cart/basket48.png": lambda: basket(48),
    "icons/progress/shoot1.png": lambda: spinner_frame(16, 8, 0),
    "icons/progress/shoot2.png": lambda: spinner_frame(16, 8, 1),
    "icons/progress/shoot3.png": lambda: spinner_frame(16, 8, 2),
    "icons/progress/shoot4.png": lambda: spinner_frame(16, 8, 3),
    "icons/progress/shoot5.png": lambda: spinner_frame(16, 8, 4),
    "icons/progress/shoot6.png": lambda: spinner_frame(16, 8, 5),
    "icons/progress/shoot7.png": lambda: spinner_frame(16, 8, 6),
    "icons/progress/shoot8.png": lambda: spinner_frame(16, 8, 7),
    "MainIcon/16.png": lambda: main_icon(16),
    "MainIcon/32.png": lambda: main_icon(32),
    "MainIcon/48.png": lambda: main_icon(48),
    "MainIcon/256.png": lambda: main_icon(256),
    "MainIcon/512.png": lambda: main_icon(512),
    "Logo.png": logo,
    "cart/basketCheck48.png": lambda: basket_badge(48, "check"),
    "cart/basketFail48.png": lambda: basket_badge(48, "fail"),
    "cart/ShoppingCart.mng": lambda: basket_animation(48, 10, 10),
}


# The document viewer's actions and side panel.
def triangle(c, a, b, d, rgba):
    polygon(c, [a, b, d], rgba)


VIEWER_BLUE = (45, 110, 190, 255)
VIEWER_INK = (60, 65, 75, 255)
VIEWER_PAPER = (252, 252, 250, 255)


def panel_arrow(size, direction):
    """The side panel's small arrow: "left", "right" or "down"."""
    c = Canvas(size, size)
    lo, hi, m = size * 0.2, size * 0.8, size / 2
    points = {"left": ((hi, lo), (hi, hi), (lo, m)),
              "right": ((lo, lo), (lo, hi), (hi, m)),
              "down": ((lo, lo), (hi, lo), (m, hi))}[direction]
    triangle(c, *points, VIEWER_INK)
    return c


def move_arrow(size, pointing_right, with_bar):
    c = Canvas(size, size)
    m, tip, back = size / 2, size * 0.22, size * 0.7
    if with_bar:
        tip, back = size * 0.3, size * 0.78
    a, b, d = (tip, m), (back, size * 0.2), (back, size * 0.8)
    bar = (size * 0.14, size * 0.24)
    if pointing_right:
        a, b, d = (size - a[0], a[1]), (size - b[0], b[1]), (size - d[0], d[1])
        bar = (size - bar[1], size - bar[0])
    triangle(c, a, b, d, VIEWER_BLUE)
    if with_bar:
        c.rect(bar[0], size * 0.2, bar[1], size * 0.8, VIEWER_BLUE)
    return c


def magnifier(size, sign):
    c = Canvas(size, size)
    r, cx, cy = size * 0.28, size * 0.42, size * 0.42
    c.disc(cx, cy, r, VIEWER_INK)
    c.disc(cx, cy, r - size / 10, (235, 242, 250, 255))
    c.line(cx + r * 0.7, cy + r * 0.7, size * 0.9, size * 0.9, size / 7, VIEWER_INK)
    w = size / 12 + 0.5
    c.line(cx - r * 0.5, cy, cx + r * 0.5, cy, w, VIEWER_BLUE)
    if sign == "+":
        c.line(cx, cy - r * 0.5, cx, cy + r * 0.5, w, VIEWER_BLUE)
    return c


def rotate_arrow(size, clockwise):
    c = Canvas(size, size)
    m, r = size / 2, size * 0.3
    arc(c, m, m, r, -150, 90, size / 9, VIEWER_BLUE, steps=20)
    end = math.radians(90)
    ex, ey = m + r * math.cos(end), m + r * math.sin(end)
    triangle(c, (ex + size * 0.16, ey - size * 0.14), (ex + size * 0.16, ey + size * 0.14), (ex - size * 0.08, ey), VIEWER_BLUE)
    if not clockwise:
        c.px = [row[::-1] for row in c.px]
    return c


def invert_disc(size):
    c = Canvas(size, size)
    m, r = size / 2, size / 2 - 1
    c.disc(m, m, r, VIEWER_INK)
    c.disc(m, m, r - 1.2, VIEWER_PAPER)
    half = Canvas(size, size)
    half.disc(m, m, r - 1.2, VIEWER_INK)
    for y in range(size):
        for x in range(int(m), size):
            if half.px[y][x][3]:
                c.px[y][x] = half.px[y][x]
    return c


def page_outline(c, left, top, right, bottom):
    c.rect(left, top, right, bottom, VIEWER_INK)
    c.rect(left + 1, top + 1, right - 1, bottom - 1, VIEWER_PAPER)


def fit_width(size):
    c = Canvas(size, size)
    page_outline(c, size * 0.22, size * 0.08, size * 0.78, size * 0.92)
    m = size / 2
    c.line(size * 0.3, m, size * 0.7, m, size / 12 + 0.5, VIEWER_BLUE)
    triangle(c, (size * 0.04, m), (size * 0.24, m - size * 0.16), (size * 0.24, m + size * 0.16), VIEWER_BLUE)
    triangle(c, (size * 0.96, m), (size * 0.76, m - size * 0.16), (size * 0.76, m + size * 0.16), VIEWER_BLUE)
    return c


def fit_page(size):
    c = Canvas(size, size)
    page_outline(c, size * 0.26, size * 0.2, size * 0.74, size * 0.8)
    ink, w, l = VIEWER_BLUE, size / 12 + 0.5, size * 0.22
    a, b = size * 0.08, size * 0.92
    for x, y, dx, dy in ((a, a, 1, 1), (b, a, -1, 1), (a, b, 1, -1), (b, b, -1, -1)):
        c.line(x, y, x + dx * l, y, w, ink)
        c.line(x, y, x, y + dy * l, w, ink)
    return c


def two_pages(size):
    c = Canvas(size, size)
    page_outline(c, size * 0.1, size * 0.06, size * 0.6, size * 0.7)
    page_outline(c, size * 0.38, size * 0.3, size * 0.88, size * 0.94)
    for row in range(3):
        y = size * (0.46 + row * 0.12)
        c.rect(size * 0.46, y, size * 0.8, y + max(1.0, size / 24), (170, 170, 170, 255))
    return c


def refresh_circle(size):
    c = Canvas(size, size)
    green, m, r = (40, 140, 60, 255), size / 2, size * 0.3
    arc(c, m, m, r, -60, 230, size / 8, green)
    end = math.radians(-60)
    ex, ey = m + r * math.cos(end), m + r * math.sin(end)
    triangle(c, (ex - size * 0.2, ey - size * 0.04), (ex + size * 0.12, ey - size * 0.14), (ex + size * 0.04, ey + size * 0.2), green)
    return c


def signed(c, size, sign, colour):
    c.disc(size * 0.74, size * 0.74, size * 0.24, colour)
    white, w = (255, 255, 255, 255), size / 12 + 0.5
    c.line(size * 0.62, size * 0.74, size * 0.86, size * 0.74, w, white)
    if sign == "+":
        c.line(size * 0.74, size * 0.62, size * 0.74, size * 0.86, w, white)
    return c


def bookmark_signed(size, sign):
    return signed(bookmark_ribbon(size), size, sign, (40, 140, 60, 255) if sign == "+" else (200, 40, 40, 255))


def basket_signed(size, sign):
    c = Canvas(size, size)
    wicker, dark = (200, 140, 60, 255), (120, 80, 30, 255)
    top, bottom = size * 0.42, size * 0.86
    for y in range(int(top), int(math.ceil(bottom))):
        t = (y + 0.5 - top) / (bottom - top)
        inset = size * 0.06 + t * size * 0.1
        c.rect(inset, y, size * 0.9 - inset, y + 1, wicker)
    arc(c, size * 0.45, top, size * 0.24, 180, 360, size / 14, dark, steps=12)
    c.line(size * 0.1, size * 0.62, size * 0.8, size * 0.62, size / 20, dark)
    return signed(c, size, sign, (40, 140, 60, 255) if sign == "+" else (200, 40, 40, 255))


ICONS.update({
    "DocumentWidget/TabLeft.png": lambda: panel_arrow(10, "left"),
    "DocumentWidget/TabRight.png": lambda: panel_arrow(10, "right"),
    "DocumentWidget/TabDown.png": lambda: panel_arrow(10, "down"),
    "icons/actions/MoveFirst.png": lambda: move_arrow(24, False, True),
    "icons/actions/MovePrev.png": lambda: move_arrow(24, False, False),
    "icons/actions/MoveNext.png": lambda: move_arrow(24, True, False),
    "icons/actions/MoveLast.png": lambda: move_arrow(24, True, True),
    "icons/actions/ZoomIn.png": lambda: magnifier(24, "+"),
    "icons/actions/ZoomOut.png": lambda: magnifier(24, "-"),
    "icons/actions/RotateRight.png": lambda: rotate_arrow(24, True),
    "icons/actions/RotateLeft.png": lambda: rotate_arrow(24, False),
    "icons/actions/Invert.png": lambda: invert_disc(24),
    "icons/actions/ZoomWidth.png": lambda: fit_width(24),
    "icons/actions/ZoomPage.png": lambda: fit_page(24),
    "icons/actions/Copy.png": lambda: two_pages(24),
    "icons/actions/Refresh.png": lambda: refresh_circle(24),
    "icons/actions/AddBookmark.png": lambda: bookmark_signed(24, "+"),
    "icons/actions/RemoveBookmark.png": lambda: bookmark_signed(24, "-"),
    "cart/basketPlus24.png": lambda: basket_signed(24, "+"),
    "cart/basketMinus24.png": lambda: basket_signed(24, "-"),
})


# The search result tree: a page row, a small page under a magnifying glass.
def search_result_page(size):
    c = Canvas(size, size)
    s = size
    border, paper, text = (70, 80, 100, 255), (252, 252, 250, 255), (160, 166, 178, 255)
    c.rect(s * 0.12, s * 0.04, s * 0.72, s * 0.92, border)
    c.rect(s * 0.12 + 1, s * 0.04 + 1, s * 0.72 - 1, s * 0.92 - 1, paper)
    for row in range(4):
        y = s * (0.2 + row * 0.16)
        c.rect(s * 0.22, y, s * 0.62, y + 1, text)
    glass, rim = (255, 230, 80, 200), (40, 60, 110, 255)
    cx, cy, radius = s * 0.62, s * 0.58, s * 0.22
    c.disc(cx, cy, radius, rim)
    c.disc(cx, cy, radius - max(1.0, s / 12), glass)
    c.line(cx + radius * 0.7, cy + radius * 0.7, s * 0.96, s * 0.96, max(1.5, s / 8), rim)
    return c


ICONS["DocumentWidget/SearchResultPage.png"] = lambda: search_result_page(16)


def main(names):
    for name, draw in ICONS.items():
        if names and name not in names:
            continue
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            image = draw()
            out.write(image.mng() if name.endswith(".mng") else image.png())
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
