"""Small numpy toolkit for procedural space pictures: periodic value noise,
star fields, blur and bloom, tone mapping and the page's palette.

Every scene works in resolution-free coordinates (y spans -0.5..0.5, x spans
-aspect/2..aspect/2), so a clip frame and its still are the same picture."""
import numpy as np

# The page's palette, as linear-ish 0..1 floats.
BG = np.array([7, 14, 21]) / 255.0
GOLD = np.array([216, 188, 141]) / 255.0
MINT = np.array([181, 230, 206]) / 255.0
CORAL = np.array([227, 160, 139]) / 255.0
TEXT = np.array([231, 236, 229]) / 255.0
WHITE = np.array([1.0, 0.97, 0.92])

TAU = 2 * np.pi
LATTICE = 256


class Canvas:
    """Pixel grid with centred coordinates in units of the picture height."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        ys, xs = np.mgrid[0:height, 0:width].astype(np.float32)
        self.x = (xs + 0.5 - width / 2) / height
        self.y = (ys + 0.5 - height / 2) / height
        self.px = 1.0 / height  # one pixel in scene units

    def image(self):
        return np.zeros((self.h, self.w, 3), np.float32)


def lattice(seed):
    return np.random.default_rng(seed).random((LATTICE, LATTICE), dtype=np.float32)


def vnoise(x, y, grid):
    """Value noise in 0..1 with a quintic fade; wraps every LATTICE units."""
    xf, yf = np.floor(x), np.floor(y)
    fx, fy = x - xf, y - yf
    xi = xf.astype(np.int64) % LATTICE
    yi = yf.astype(np.int64) % LATTICE
    x1, y1 = (xi + 1) % LATTICE, (yi + 1) % LATTICE
    u = fx * fx * fx * (fx * (fx * 6 - 15) + 10)
    v = fy * fy * fy * (fy * (fy * 6 - 15) + 10)
    a = grid[yi, xi] + (grid[yi, x1] - grid[yi, xi]) * u
    b = grid[y1, xi] + (grid[y1, x1] - grid[y1, xi]) * u
    return a + (b - a) * v


def fbm(x, y, seed, octaves=6, gain=0.5, lacunarity=2.03, phase=0.0, drift=0.0):
    """Fractal noise in about 0..1. With drift > 0 each octave moves on its own
    small circle as phase goes round, so phase 0 and 1 give the same field."""
    total = np.zeros_like(x)
    amp, norm, freq = 1.0, 0.0, 1.0
    rng = np.random.default_rng(seed)
    for k in range(octaves):
        grid = lattice(seed * 97 + k)
        ang = rng.random() * TAU
        c, s = np.cos(ang), np.sin(ang)
        ox, oy = rng.random(2) * LATTICE
        if drift:
            turn = phase * TAU * (1 if k % 2 else -1) + rng.random() * TAU
            ox += drift * np.cos(turn) * (1 + 0.5 * k)
            oy += drift * np.sin(turn) * (1 + 0.5 * k)
        xr = (x * c - y * s) * freq + ox
        yr = (x * s + y * c) * freq + oy
        total += amp * vnoise(xr, yr, grid)
        norm += amp
        amp *= gain
        freq *= lacunarity
    return total / norm


def ridged(n):
    return 1.0 - np.abs(2.0 * n - 1.0)


def smoothstep(a, b, x):
    t = np.clip((x - a) / (b - a), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def mix(a, b, t):
    return a + (b - a) * t


def tint(field, colour):
    return field[..., None] * np.asarray(colour, np.float32)


def gradient(t, stops):
    """Colour ramp: stops is a list of (position, rgb) in increasing position."""
    t = np.clip(t, 0.0, 1.0)
    out = np.zeros(t.shape + (3,), np.float32)
    pos = [p for p, _ in stops]
    cols = np.array([c for _, c in stops], np.float32)
    for ch in range(3):
        out[..., ch] = np.interp(t, pos, cols[:, ch])
    return out


def blur(img, sigma_px):
    """Gaussian blur through the FFT (wraps at the edges; callers pad if needed)."""
    if sigma_px <= 0:
        return img
    h, w = img.shape[:2]
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    kernel = np.exp(-2 * (np.pi * sigma_px) ** 2 * (fx * fx + fy * fy)).astype(np.float32)
    if img.ndim == 2:
        return np.fft.irfft2(np.fft.rfft2(img) * kernel, s=(h, w)).astype(np.float32)
    out = np.empty_like(img)
    for ch in range(img.shape[2]):
        out[..., ch] = np.fft.irfft2(np.fft.rfft2(img[..., ch]) * kernel, s=(h, w))
    return out


def bloom(img, canvas, strength=0.6, threshold=0.55, radius=0.02):
    """Adds a soft glow around the bright parts, sized in scene units."""
    bright = np.clip(img - threshold, 0, None)
    pad = int(radius * 3 / canvas.px) + 2
    padded = np.pad(bright, ((pad, pad), (pad, pad), (0, 0)))
    glow = blur(padded, radius / canvas.px)[pad:-pad, pad:-pad]
    wide = blur(padded, radius * 4 / canvas.px)[pad:-pad, pad:-pad]
    return img + strength * (glow + 0.5 * wide)


def tonemap(img, exposure=1.0):
    """Soft shoulder so bright cores turn white instead of clipping in colour."""
    mapped = 1.0 - np.exp(-np.clip(img, 0, None) * exposure)
    return mapped


def to_bytes(img):
    return (np.clip(img, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)


def vignette(canvas, strength=0.45):
    r = np.sqrt((canvas.x / (canvas.w / canvas.h)) ** 2 * 2.2 + canvas.y ** 2 * 2.2)
    return 1.0 - strength * smoothstep(0.35, 1.15, r)


class Stars:
    """A fixed list of stars; positions in scene units, so any size renders alike."""

    def __init__(self, seed, count, spread=1.0, aspect=16 / 9, bright=1.0, warm=0.5,
                 centre=None, sigma=(0.2, 0.2)):
        rng = np.random.default_rng(seed)
        if centre is None:
            self.x = (rng.random(count) - 0.5) * aspect * spread
            self.y = (rng.random(count) - 0.5) * spread
        else:
            # A cluster: a round core with a wide halo.
            r = np.abs(rng.standard_t(3, count)) * 0.6
            a = rng.random(count) * TAU
            self.x = centre[0] + np.cos(a) * r * sigma[0]
            self.y = centre[1] + np.sin(a) * r * sigma[1]
        # Most stars faint, a few bright: a steep power law.
        self.mag = (rng.random(count) ** 7.0) * 2.2 * bright + 0.05 * bright
        self.phase = rng.random(count) * TAU
        self.twinkle = rng.integers(1, 4, count)
        t = rng.random(count)
        cool = np.array([0.78, 0.9, 1.0])
        warmc = np.array([1.0, 0.86, 0.68])
        self.colour = np.where((t < warm)[:, None], warmc, cool) * 0.5 + 0.5 * np.array([0.95, 0.95, 0.95])
        self.colour = self.colour * (0.85 + 0.3 * rng.random((count, 1)))

    def render(self, canvas, phase=0.0, twinkle=0.0, xs=None, ys=None, gain=None):
        """Splats the stars; twinkle makes each pulse a whole number of times a loop."""
        xs = self.x if xs is None else xs
        ys = self.y if ys is None else ys
        mag = self.mag * (1.0 + twinkle * np.sin(self.twinkle * phase * TAU + self.phase))
        if gain is not None:
            mag = mag * gain
        img = canvas.image()
        aspect = canvas.w / canvas.h
        px = (xs + aspect / 2) * canvas.h - 0.5
        py = (ys + 0.5) * canvas.h - 0.5
        ok = (px > -1) & (px < canvas.w) & (py > -1) & (py < canvas.h)
        px, py, mag, col = px[ok], py[ok], mag[ok], self.colour[ok]
        x0, y0 = np.floor(px).astype(int), np.floor(py).astype(int)
        fx, fy = px - x0, py - y0
        # Keep a star's total light the same at every size, so thumbnails and clips match.
        scale = (canvas.h / 900.0) ** 2 * 2.5
        for dx, dy, wgt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)),
                            (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
            xx, yy = x0 + dx, y0 + dy
            inb = (xx >= 0) & (xx < canvas.w) & (yy >= 0) & (yy < canvas.h)
            for ch in range(3):
                np.add.at(img[..., ch], (yy[inb], xx[inb]), (mag * wgt * col[:, ch])[inb])
        sigma = max(0.55, 0.7 * canvas.h / 900.0)
        img = blur(img, sigma) * (1.0 / max(scale, 0.15)) * (canvas.h / 900.0) ** 2 * 6.0
        return img


def disc_coords(canvas, cx, cy, tilt, roll=0.0):
    """Radius and angle on a flat disc seen at `tilt` (0 = face-on, near 1 = edge-on)."""
    x, y = canvas.x - cx, canvas.y - cy
    c, s = np.cos(roll), np.sin(roll)
    xr, yr = x * c + y * s, -x * s + y * c
    squash = max(np.cos(tilt * np.pi / 2), 0.02)
    yd = yr / squash
    return np.sqrt(xr * xr + yd * yd), np.arctan2(yd, xr), xr, yr


def ring_texture(r, ang, seed, phase, turns, streak=18.0, octaves=4):
    """Azimuthal streaks that turn `turns` whole times per loop: seamless."""
    a = ang + phase * TAU * turns
    # Sample noise on a circle so the angle wraps without a seam.
    cx, cy = np.cos(a), np.sin(a)
    n = fbm(cx * 2.0 + r * streak, cy * 2.0 + r * streak * 0.7, seed, octaves=octaves)
    return n
