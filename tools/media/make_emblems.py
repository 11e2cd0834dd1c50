#!/usr/bin/python3
"""Draws ui/logo.png (256x256, transparent) and the five 160x160 loader
pictures in ui/img/. Everything is drawn four times larger and scaled down,
which gives smooth edges."""
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "ui", "img")

GOLD = (216, 188, 141)
MINT = (181, 230, 206)
CORAL = (227, 160, 139)
BG = (7, 14, 21)
SS = 4


def shrink(img, size):
    if img.mode == "RGBA":
        return img.convert("RGBa").resize((size, size), Image.LANCZOS).convert("RGBA")
    return img.resize((size, size), Image.LANCZOS)


def logo():
    """A ring broken into a C, crossed by a tilted disc, with a coral star in the gap."""
    n = 256 * SS
    c = n / 2
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    ring_r, ring_w = n * 0.34, n * 0.085

    def disc_band(part):
        # The disc is an ellipse outline; part picks the half behind or in front of the ring.
        layer = Image.new("RGBA", (n, n), (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        rx, ry = n * 0.47, n * 0.13
        ld.ellipse([c - rx, c - ry, c + rx, c + ry], outline=MINT + (255,), width=int(n * 0.035))
        layer = layer.rotate(-18, resample=Image.BICUBIC, center=(c, c))
        mask = Image.new("L", (n, n), 0)
        md = ImageDraw.Draw(mask)
        # Behind: the half above the disc's long axis; in front: below it.
        t = math.tan(math.radians(18))
        if part == "back":
            md.polygon([(0, c - c * t), (n, c + c * t), (n, 0), (0, 0)], fill=255)
        else:
            md.polygon([(0, c - c * t), (n, c + c * t), (n, n), (0, n)], fill=255)
        out = Image.new("RGBA", (n, n), (0, 0, 0, 0))
        out.paste(layer, (0, 0), Image.composite(layer.getchannel("A"), Image.new("L", (n, n), 0), mask))
        return out

    img = Image.alpha_composite(img, disc_band("back"))
    # Soft dark core so the disc reads as passing behind the ring.
    ring = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    rd = ImageDraw.Draw(ring)
    rd.ellipse([c - ring_r + ring_w, c - ring_r + ring_w, c + ring_r - ring_w, c + ring_r - ring_w],
               fill=BG + (235,))
    rd.arc([c - ring_r, c - ring_r, c + ring_r, c + ring_r], start=15, end=305,
           fill=GOLD + (255,), width=int(ring_w))
    # Rounded ends on the C.
    for ang in (15, 305):
        a = math.radians(ang)
        mr = ring_r - ring_w / 2
        x, y = c + mr * math.cos(a), c + mr * math.sin(a)
        rd.ellipse([x - ring_w / 2, y - ring_w / 2, x + ring_w / 2, y + ring_w / 2], fill=GOLD + (255,))
    # Inner photon ring.
    ir = ring_r - ring_w - n * 0.03
    rd.ellipse([c - ir, c - ir, c + ir, c + ir], outline=GOLD + (150,), width=int(n * 0.012))
    img = Image.alpha_composite(img, ring)
    img = Image.alpha_composite(img, disc_band("front"))
    # The star in the gap, with a faint glow.
    a = math.radians(-20)
    sx, sy = c + (ring_r - ring_w / 2) * math.cos(a), c + (ring_r - ring_w / 2) * math.sin(a)
    glow = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    gr = n * 0.06
    gd.ellipse([sx - gr, sy - gr, sx + gr, sy + gr], fill=CORAL + (110,))
    glow = glow.filter(ImageFilter.GaussianBlur(n * 0.025))
    img = Image.alpha_composite(img, glow)
    star = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    sd = ImageDraw.Draw(star)
    sr = n * 0.038
    pts = []
    for k in range(8):
        r = sr if k % 2 == 0 else sr * 0.38
        t = math.pi / 4 * k - math.pi / 2
        pts.append((sx + r * math.cos(t), sy + r * math.sin(t)))
    sd.polygon(pts, fill=CORAL + (255,))
    img = Image.alpha_composite(img, star)
    shrink(img, 256).save(os.path.join(ROOT, "ui", "logo.png"), optimize=True)


def tile(draw_fn, name, base=(14, 22, 32), glow=None):
    n = 160 * SS
    img = Image.new("RGB", (n, n), BG)
    # A soft lit backdrop so each emblem sits on its own colour.
    yy, xx = np.mgrid[0:n, 0:n] / n
    r = np.sqrt((xx - 0.5) ** 2 + (yy - 0.45) ** 2)
    tint = np.array(glow or base, np.float32)
    back = np.array(BG, np.float32) + (tint - np.array(BG)) * np.exp(-(r / 0.42) ** 2)[..., None]
    img = Image.fromarray(np.clip(back, 0, 255).astype(np.uint8))
    draw_fn(img, n)
    shrink(img, 160).save(os.path.join(IMG, name), "JPEG", quality=88, optimize=True)


def shade(colour, k):
    return tuple(int(max(0, min(255, v * k))) for v in colour)


def vanilla(img, n):
    """A grass block seen from a corner, its faces made of little squares."""
    d = ImageDraw.Draw(img)
    rng = np.random.default_rng(7)
    c, s = n / 2, n * 0.3
    top = [(c, c - s * 1.05), (c + s * 0.95, c - s * 0.5), (c, c + 0.05 * s), (c - s * 0.95, c - s * 0.5)]
    grid = 6

    def face(p0, pu, pv, colour_at):
        for i in range(grid):
            for j in range(grid):
                def pt(a, b):
                    return (p0[0] + pu[0] * a + pv[0] * b, p0[1] + pu[1] * a + pv[1] * b)
                u0, u1, v0, v1 = i / grid, (i + 1) / grid, j / grid, (j + 1) / grid
                d.polygon([pt(u0, v0), pt(u1, v0), pt(u1, v1), pt(u0, v1)], fill=colour_at(i, j))

    grass = (106, 170, 74)
    dirt = (134, 96, 67)
    p_top = top[3]
    face(p_top, (top[0][0] - p_top[0], top[0][1] - p_top[1]), (top[2][0] - p_top[0], top[2][1] - p_top[1]),
         lambda i, j: shade(grass, 0.85 + 0.3 * rng.random()))
    h = s * 1.05
    # Left face: from the left corner down, towards the front corner.
    left0 = top[3]
    face(left0, (top[2][0] - left0[0], top[2][1] - left0[1]), (0, h),
         lambda i, j: shade(grass if j == 0 or (j == 1 and rng.random() < 0.4) else dirt,
                            (0.72 + 0.2 * rng.random())))
    right0 = top[2]
    face(right0, (top[1][0] - right0[0], top[1][1] - right0[1]), (0, h),
         lambda i, j: shade(grass if j == 0 or (j == 1 and rng.random() < 0.4) else dirt,
                            (0.55 + 0.18 * rng.random())))


def fabric(img, n):
    """Woven strips going over and under each other."""
    layer = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    lo, hi = n * 0.24, n * 0.76
    count = 5
    step = (hi - lo) / count
    warm, cool = (222, 203, 170), (150, 170, 185)
    shadow = (30, 36, 44)
    for k in range(count):  # vertical strips underneath
        x0 = lo + k * step + step * 0.12
        d.rectangle([x0, lo, x0 + step * 0.76, hi], fill=shade(cool, 0.9 + 0.05 * (k % 2)))
    for j in range(count):  # horizontal strips, over on alternate crossings
        y0 = lo + j * step + step * 0.12
        d.rectangle([lo, y0, hi, y0 + step * 0.76], fill=shade(warm, 0.92 + 0.06 * (j % 2)))
        for k in range(count):
            if (j + k) % 2 == 0:
                x0 = lo + k * step + step * 0.12
                d.rectangle([x0 - step * 0.02, y0 - step * 0.02, x0 + step * 0.78, y0 + step * 0.78], fill=shadow)
                d.rectangle([x0, y0 - step * 0.12, x0 + step * 0.76, y0 + step * 0.88], fill=shade(cool, 0.95))
    layer = layer.rotate(45, resample=Image.BICUBIC, center=(n / 2, n / 2))
    img.paste(layer, (0, 0), layer)


def quilt(img, n):
    """Patchwork: a 3x3 of squares, each split into triangles, with stitching."""
    d = ImageDraw.Draw(img)
    colours = [(155, 120, 210), (96, 150, 200), (226, 150, 180), (120, 90, 170), (180, 160, 230)]
    lo, size = n * 0.2, n * 0.6 / 3
    rng = np.random.default_rng(3)
    for i in range(3):
        for j in range(3):
            x0, y0 = lo + i * size, lo + j * size
            a, b = rng.choice(len(colours), 2, replace=False)
            if (i + j) % 2:
                d.polygon([(x0, y0), (x0 + size, y0), (x0, y0 + size)], fill=colours[a])
                d.polygon([(x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)], fill=colours[b])
            else:
                d.rectangle([x0, y0, x0 + size, y0 + size], fill=colours[a])
                m = size * 0.5
                d.polygon([(x0 + m, y0 + size * 0.15), (x0 + size * 0.85, y0 + m), (x0 + m, y0 + size * 0.85),
                           (x0 + size * 0.15, y0 + m)], fill=colours[b])
    # Stitches along the seams.
    dash = n * 0.018
    for k in range(4):
        p = lo + k * size
        t = lo
        while t < lo + 3 * size:
            d.line([(p, t), (p, t + dash)], fill=(245, 240, 250), width=int(n * 0.006))
            d.line([(t, p), (t + dash, p)], fill=(245, 240, 250), width=int(n * 0.006))
            t += dash * 2


def forge(img, n):
    """An anvil on a warm glow, with a few sparks."""
    d = ImageDraw.Draw(img)
    u = n / 100
    steel, edge = (70, 78, 90), (150, 160, 172)
    horn = [(14 * u, 38 * u), (34 * u, 38 * u), (34 * u, 50 * u), (26 * u, 48 * u)]
    body = [(30 * u, 36 * u), (84 * u, 36 * u), (84 * u, 48 * u), (70 * u, 52 * u), (64 * u, 60 * u),
            (38 * u, 60 * u), (34 * u, 52 * u), (30 * u, 48 * u)]
    foot = [(36 * u, 60 * u), (66 * u, 60 * u), (74 * u, 72 * u), (28 * u, 72 * u)]
    for poly in (horn, body, foot):
        d.polygon(poly, fill=steel)
    d.rectangle([30 * u, 35 * u, 84 * u, 38 * u], fill=edge)
    d.polygon([(14 * u, 38 * u), (34 * u, 38 * u), (34 * u, 39.5 * u), (17 * u, 39.5 * u)], fill=edge)
    rng = np.random.default_rng(5)
    for _ in range(14):
        a = rng.uniform(-2.6, -0.5)
        r = rng.uniform(8, 26) * u
        x, y = 58 * u + r * math.cos(a), 33 * u + r * math.sin(a)
        s = rng.uniform(0.6, 1.4) * u
        d.ellipse([x - s, y - s, x + s, y + s], fill=(255, 200, 120))


def neoforge(img, n):
    """A fox's head from flat triangles."""
    d = ImageDraw.Draw(img)
    u = n / 100
    orange, dark, light = (226, 128, 70), (170, 80, 46), (246, 226, 205)
    d.polygon([(22 * u, 22 * u), (42 * u, 38 * u), (30 * u, 48 * u)], fill=dark)  # left ear
    d.polygon([(78 * u, 22 * u), (58 * u, 38 * u), (70 * u, 48 * u)], fill=dark)  # right ear
    d.polygon([(26 * u, 40 * u), (74 * u, 40 * u), (50 * u, 80 * u)], fill=orange)  # face
    d.polygon([(26 * u, 40 * u), (50 * u, 80 * u), (36 * u, 62 * u)], fill=light)  # cheeks
    d.polygon([(74 * u, 40 * u), (50 * u, 80 * u), (64 * u, 62 * u)], fill=light)
    d.polygon([(46 * u, 76 * u), (54 * u, 76 * u), (50 * u, 81 * u)], fill=(40, 30, 30))  # nose
    for x in (41, 59):
        d.polygon([(x * u - 3 * u, 52 * u), (x * u + 3 * u, 52 * u), (x * u, 56 * u)], fill=(30, 24, 24))


def main():
    os.makedirs(IMG, exist_ok=True)
    logo()
    tile(vanilla, "vanilla-sm.jpg", glow=(40, 70, 40))
    tile(fabric, "fabric-sm.jpg", glow=(60, 54, 44))
    tile(quilt, "quilt-sm.jpg", glow=(52, 40, 78))
    tile(forge, "forge-sm.jpg", glow=(110, 56, 26))
    tile(neoforge, "neoforge-sm.jpg", glow=(70, 40, 26))
    for name in ("logo.png",):
        print(f"{name}: {os.path.getsize(os.path.join(ROOT, 'ui', name))} bytes")
    for name in ("vanilla", "fabric", "quilt", "forge", "neoforge"):
        path = os.path.join(IMG, f"{name}-sm.jpg")
        print(f"{name}-sm.jpg: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
