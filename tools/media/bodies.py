"""Building blocks the scenes share: black holes with their discs, nebula gas,
galaxy bulges and the final grade. All take a phase 0..1 and give the same
picture at 0 and 1, so clips loop without a seam."""
import numpy as np

from space import (BG, CORAL, GOLD, MINT, TAU, WHITE, Canvas, bloom, fbm, gradient,
                   ridged, smoothstep, tint, tonemap, vignette)

DISC_RAMP_WARM = [(0.0, (1.0, 0.9, 0.7)), (0.15, (1.0, 0.72, 0.36)), (0.4, (0.9, 0.55, 0.25)),
                  (0.7, (0.8, 0.36, 0.22)), (1.0, (0.35, 0.1, 0.06))]


class Warped:
    """A canvas whose coordinates have been moved (lensing, parallax)."""

    def __init__(self, canvas, x, y):
        self.w, self.h, self.px = canvas.w, canvas.h, canvas.px
        self.x, self.y = x, y


def lensed(canvas, cx, cy, einstein):
    """Where each pixel looks in the unlensed sky (point-mass lens)."""
    x, y = canvas.x - cx, canvas.y - cy
    r2 = np.maximum(x * x + y * y, 1e-6)
    k = 1.0 - einstein * einstein / r2
    return Warped(canvas, cx + x * k, cy + y * k)


def lens_points(xs, ys, cx, cy, einstein):
    """Both images of each point star, with their magnifications."""
    x, y = xs - cx, ys - cy
    b = np.sqrt(x * x + y * y) + 1e-9
    root = np.sqrt(b * b + 4 * einstein * einstein)
    out_x, out_y, gains = [], [], []
    for sign in (1.0, -1.0):
        theta = (b + sign * root) / 2.0
        u = b / einstein
        mag = np.abs((u * u + 2) / (2 * u * np.sqrt(u * u + 4)) + sign * 0.5)
        out_x.append(cx + x / b * theta)
        out_y.append(cy + y / b * theta)
        gains.append(np.minimum(mag, 6.0) * (1.0 if sign > 0 else 0.7))
    return np.concatenate(out_x), np.concatenate(out_y), np.concatenate(gains)


def disc_texture(r, ang, seed, phase, r_in, r_out, bands=5, fast=3, streak=2.2, grain=3.5):
    """Streaky disc texture. Inner bands turn faster, each a whole number of
    turns per loop, and the bands overlap softly so no seam shows."""
    total = np.zeros_like(r)
    weight = np.zeros_like(r)
    centres = np.linspace(r_in, r_out, bands)
    width = (r_out - r_in) / max(bands - 1, 1)
    for k, c in enumerate(centres):
        turns = max(fast - k * fast // bands, 1) if fast else 0
        w = np.clip(1.0 - np.abs(r - c) / (width * 1.2), 0.0, 1.0) ** 2
        a = ang - phase * TAU * turns
        n = fbm(np.cos(a) * streak + r * grain, np.sin(a) * streak + r * grain * 0.6,
                seed + k * 13, octaves=5)
        total += w * n
        weight += w
    return total / np.maximum(weight, 1e-4)


def black_hole(canvas, phase, *, cx=0.0, cy=0.0, rs=0.08, tilt=0.85, roll=0.0,
               disc_in=1.6, disc_out=4.5, ramp=DISC_RAMP_WARM, power=1.0, beam=0.55,
               halo=1.0, seed=1, fast=3, ring=1.0, contrast=1.0, under=1.0, disc=1.0):
    """Emission of a black hole's disc, lensed halo and photon ring, and the
    transmission of what lies behind (0 in the shadow and behind the disc)."""
    x, y = canvas.x - cx, canvas.y - cy
    c, s = np.cos(roll), np.sin(roll)
    xr, yr = x * c + y * s, -x * s + y * c
    rho = np.sqrt(xr * xr + yr * yr)
    psi = np.arctan2(yr, xr)
    squash = max(np.cos(tilt * np.pi / 2), 0.03)
    yd = yr / squash
    rd = np.sqrt(xr * xr + yd * yd) / rs
    phi = np.arctan2(yd, xr)
    r_in, r_out = disc_in, disc_out

    def profile(r):
        inner = smoothstep(r_in * 0.92, r_in * 1.12, r)
        outer = 1.0 - smoothstep(r_out * 0.55, r_out, r)
        return inner * outer * (r_in / np.maximum(r, r_in * 0.5)) ** 1.6

    def colour_of(r):
        return gradient((r - r_in) / (r_out - r_in), ramp)

    tex = disc_texture(rd, phi, seed, phase, r_in, r_out, fast=fast)
    tex = 0.35 + 1.3 * np.clip((tex - 0.5) * 1.6 * contrast + 0.5, 0, 1) ** 1.5
    beaming = np.clip(1.0 - beam * np.cos(phi), 0.2, None)
    e_disc = profile(rd) * tex * beaming * power * disc
    col_disc = colour_of(rd)

    shadow = rho < rs
    front = yr >= 0.0
    # The near half covers the shadow; the far half is hidden by it.
    disc_vis = np.where(front, 1.0, np.where(shadow, 0.0, 1.0))
    disc_alpha = np.clip(e_disc * 2.2, 0, 1) * disc_vis

    emission = tint(e_disc * disc_vis, [1, 1, 1]) * col_disc

    # The far side of the disc, bent over the top and under the bottom.
    if halo > 0:
        top = smoothstep(0.6, -0.95, np.sin(psi))  # image top (y grows down)
        width = rs * (0.2 + 0.6 * top)
        r2 = r_in + (rho - rs * 1.03) / width * (r_out - r_in) * 0.55
        tex2 = disc_texture(r2, psi, seed + 7, phase, r_in, r_out, fast=fast, streak=1.4, grain=7.0)
        tex2 = 0.35 + 1.3 * np.clip((tex2 - 0.5) * 1.6 * contrast + 0.5, 0, 1) ** 1.5
        beam2 = np.clip(1.0 - beam * np.cos(psi), 0.2, None)
        e_halo = profile(r2) * tex2 * beam2 * power * disc * halo * (0.45 + 0.55 * top) * (rho > rs)
        e_halo *= 0.35 + 0.65 * (1.0 - under * (1.0 - top))
        emission = emission * 1.0 + tint(e_halo, [1, 1, 1]) * colour_of(r2) * (1.0 - disc_alpha[..., None] * front[..., None])

    # Photon ring: thin, bright, at least a pixel wide at any size.
    thick = max(rs * 0.018, canvas.px * 0.9)
    e_ring = np.exp(-((rho - rs * 1.01) / thick) ** 2) * ring * power
    e_ring *= np.clip(1.0 - beam * 0.6 * np.cos(psi), 0.3, None)
    emission += tint(e_ring * (1.0 - disc_alpha * front), (1.0, 0.92, 0.78)) * 1.6

    behind = np.where(shadow, 0.0, 1.0) * (1.0 - disc_alpha)
    return emission, behind


def nebula(canvas, phase, seed, stops, scale=1.6, drift=0.6, warp=0.35, density=1.0,
           octaves=7, shape=None, ridge=0.0):
    """Glowing gas: warped fractal noise through a colour ramp, plus its density."""
    x, y = canvas.x * scale, canvas.y * scale
    wx = fbm(x + 3.1, y - 1.7, seed + 1, octaves=4, phase=phase, drift=drift)
    wy = fbm(x - 5.2, y + 2.3, seed + 2, octaves=4, phase=phase, drift=drift)
    n = fbm(x + warp * 4 * (wx - 0.5), y + warp * 4 * (wy - 0.5), seed, octaves=octaves,
            phase=phase, drift=drift * 0.5)
    if ridge:
        n = mix_ridge(n, ridge)
    d = smoothstep(0.38, 0.85, n) * density
    if shape is not None:
        d = d * shape
    col = gradient(np.clip(n * 1.25 - 0.2, 0, 1), stops)
    return col * d[..., None], d


def mix_ridge(n, amount):
    return n * (1 - amount) + ridged(n) * amount * 0.85


def dust(canvas, phase, seed, scale=2.4, amount=0.8, drift=0.4, bias=0.5):
    """Dark lanes that dim what lies behind them (1 = clear, 0 = opaque)."""
    n = fbm(canvas.x * scale + 11, canvas.y * scale - 7, seed, octaves=6, phase=phase, drift=drift)
    return 1.0 - amount * smoothstep(bias, bias + 0.25, n)


def glow(canvas, cx, cy, radius, colour, power=1.0, squash=1.0):
    r = np.sqrt((canvas.x - cx) ** 2 + ((canvas.y - cy) / squash) ** 2)
    return tint(power * np.exp(-(r / radius) ** 2) + 0.25 * power * np.exp(-r / (radius * 1.8)), colour)


def finish(img, canvas, exposure=1.0, bloom_strength=0.5, threshold=0.6, radius=0.015, vig=0.4):
    img = bloom(img, canvas, strength=bloom_strength, threshold=threshold, radius=radius)
    mapped = tonemap(img, exposure)
    mapped = mapped * vignette(canvas, vig)[..., None]
    return BG + (1.0 - BG) * mapped
