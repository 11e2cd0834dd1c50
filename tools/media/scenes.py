"""The scenes: one function per background or clip, (canvas, phase) -> RGB in 0..1.
A live background's still is its clip's scene at phase 0."""
import numpy as np

from bodies import (black_hole, dust, finish, glow, lens_points, lensed, nebula)
from space import (CORAL, GOLD, MINT, TAU, Stars, fbm, gradient, lattice, smoothstep, tint, vnoise)

SCENES = {}


def scene(*names):
    def register(fn):
        for n in names:
            SCENES[n] = fn
        return fn
    return register


def sky(canvas, phase, seed, count=2600, twinkle=0.35, bright=1.0, lens=None):
    stars = Stars(seed, count, spread=1.15, bright=bright)
    if lens is None:
        return stars.render(canvas, phase, twinkle)
    cx, cy, e = lens
    xs, ys, gain = lens_points(stars.x, stars.y, cx, cy, e)
    doubled = Stars(seed, 0)
    doubled.mag = np.concatenate([stars.mag, stars.mag])
    doubled.phase = np.concatenate([stars.phase, stars.phase])
    doubled.twinkle = np.concatenate([stars.twinkle, stars.twinkle])
    doubled.colour = np.concatenate([stars.colour, stars.colour])
    return doubled.render(canvas, phase, twinkle, xs=xs, ys=ys, gain=gain)


COOL_GAS = [(0.0, (0.02, 0.05, 0.09)), (0.4, (0.1, 0.25, 0.32)), (0.7, tuple(MINT * 0.7)),
            (1.0, tuple(MINT))]
WARM_GAS = [(0.0, (0.05, 0.03, 0.04)), (0.4, (0.35, 0.14, 0.12)), (0.7, tuple(CORAL)),
            (1.0, tuple(GOLD))]


@scene("clip-interstallar")
def interstallar(canvas, phase):
    cx, cy, rs = 0.2, -0.03, 0.1
    img = sky(canvas, phase, 41, lens=(cx, cy, rs * 1.25))
    gas, _ = nebula(lensed(canvas, cx, cy, rs * 1.25), phase, 5, COOL_GAS, scale=1.2,
                    density=0.25, drift=0.4)
    img = img + gas
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.93, roll=-0.05,
                            disc_in=1.5, disc_out=5.2, power=1.5, beam=0.45, seed=3)
    img = img * behind[..., None] + em + glow(canvas, cx, cy, rs * 2.5, CORAL * 0.5, 0.12, 0.6)
    return finish(img, canvas, exposure=1.1, bloom_strength=0.7)


def merge(*star_sets):
    return sum(star_sets)


def cluster(canvas, phase, seed, count, centre, sigma, bright=0.8, warm=0.8, twinkle=0.3):
    return Stars(seed, count, bright=bright, warm=warm, centre=centre, sigma=sigma).render(
        canvas, phase, twinkle)


MINT_DISC = [(0.0, (0.92, 1.0, 0.97)), (0.2, (0.6, 0.95, 0.82)), (0.5, (0.3, 0.7, 0.62)),
             (0.8, (0.16, 0.36, 0.42)), (1.0, (0.06, 0.12, 0.2))]
GOLD_DISC = [(0.0, (1.0, 0.95, 0.82)), (0.2, (1.0, 0.8, 0.48)), (0.5, (0.86, 0.62, 0.32)),
             (0.8, (0.6, 0.36, 0.2)), (1.0, (0.25, 0.12, 0.06))]
CORAL_DISC = [(0.0, (1.0, 0.9, 0.82)), (0.2, (1.0, 0.66, 0.5)), (0.5, (0.89, 0.46, 0.36)),
              (0.8, (0.55, 0.2, 0.18)), (1.0, (0.2, 0.06, 0.08))]
VIOLET_GAS = [(0.0, (0.03, 0.02, 0.07)), (0.4, (0.2, 0.1, 0.35)), (0.7, (0.55, 0.38, 0.8)),
              (1.0, (0.95, 0.8, 1.0))]
RED_GAS = [(0.0, (0.04, 0.01, 0.02)), (0.4, (0.38, 0.05, 0.08)), (0.7, (0.85, 0.25, 0.22)),
           (1.0, tuple(CORAL))]
GREEN_GAS = [(0.0, (0.01, 0.04, 0.03)), (0.4, (0.05, 0.3, 0.2)), (0.7, (0.3, 0.8, 0.55)),
             (1.0, tuple(MINT))]
EMBER_GAS = [(0.0, (0.05, 0.02, 0.01)), (0.4, (0.42, 0.14, 0.04)), (0.7, (0.95, 0.5, 0.2)),
             (1.0, (1.0, 0.85, 0.55))]
FROST_GAS = [(0.0, (0.02, 0.05, 0.1)), (0.4, (0.2, 0.38, 0.55)), (0.7, (0.62, 0.85, 0.92)),
             (1.0, (0.95, 1.0, 1.0))]


@scene("clip-galactic-core")
def galactic_core(canvas, phase):
    cx, cy, rs = -0.05, 0.02, 0.055
    img = sky(canvas, phase, 11, count=1800, lens=(cx, cy, rs * 1.3))
    img += cluster(canvas, phase, 12, 9000, (cx, cy), (0.5, 0.22), bright=0.55)
    bulge = glow(canvas, cx, cy, 0.32, GOLD * 0.55, 1.0, 0.55) + glow(canvas, cx, cy, 0.1, (1, 0.85, 0.6), 0.7, 0.7)
    gas, _ = nebula(canvas, phase, 13, WARM_GAS, scale=1.4, density=0.55, drift=0.35)
    lanes = dust(canvas, phase, 14, scale=2.2, amount=0.85, bias=0.52) * \
        (1 - 0.6 * np.exp(-((canvas.y - cy - 0.03 + 0.08 * canvas.x) / 0.05) ** 2))
    img = (img + bulge + gas * 0.7) * lanes[..., None]
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.8, roll=0.12,
                            disc_in=1.6, disc_out=5.0, ramp=GOLD_DISC, power=1.6, beam=0.4, seed=15)
    img = img * behind[..., None] + em
    return finish(img, canvas, exposure=1.15, bloom_strength=0.6)


@scene("clip-emission-nebula")
def emission_nebula(canvas, phase):
    img = sky(canvas, phase, 21, count=2200)
    gas, d = nebula(canvas, phase, 22, RED_GAS, scale=1.3, density=1.0, drift=0.5, warp=0.5)
    inner, _ = nebula(canvas, phase, 23, COOL_GAS, scale=2.0, density=0.9, drift=0.6,
                      shape=np.exp(-((canvas.x + 0.1) ** 2 + canvas.y ** 2) / 0.08))
    pillars = dust(canvas, phase, 24, scale=3.0, amount=0.9, bias=0.55, drift=0.3)
    young = cluster(canvas, phase, 25, 300, (-0.1, 0.0), (0.25, 0.2), bright=1.6, warm=0.1, twinkle=0.5)
    img = (img + gas * 1.1 + inner) * pillars[..., None] + young
    return finish(img, canvas, exposure=1.2, bloom_strength=0.5)


@scene("clip-stellar-black-hole")
def stellar_black_hole(canvas, phase):
    cx, cy, rs = 0.3, 0.05, 0.05
    sx, sy = -0.42, -0.12
    img = sky(canvas, phase, 31, lens=(cx, cy, rs * 1.3))
    # Gas pulled off the companion star, spiralling into the disc.
    t = np.linspace(0, 1, 1)
    dx, dy = canvas.x - sx, canvas.y - sy
    along = np.clip((dx * (cx - sx) + dy * (cy - sy)) / ((cx - sx) ** 2 + (cy - sy) ** 2), 0, 1)
    bow = 0.12 * np.sin(along * np.pi)
    px = sx + along * (cx - sx)
    py = sy + along * (cy - sy) - bow
    dist = np.sqrt((canvas.x - px) ** 2 + (canvas.y - py) ** 2)
    width = 0.012 + 0.03 * (1 - along)
    flow = fbm(along * 6 - phase * 6 + 40.0, dist * 30, 32, octaves=4)
    stream = np.exp(-(dist / width) ** 2) * (0.4 + flow) * smoothstep(0.0, 0.2, along) * (1 - smoothstep(0.85, 1.0, along))
    img += tint(stream * 0.8, CORAL * 1.1)
    star = glow(canvas, sx, sy, 0.06, (0.75, 0.92, 1.0), 2.2) + glow(canvas, sx, sy, 0.25, MINT * 0.3, 0.5)
    img += star
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.78, roll=0.25,
                            disc_in=1.7, disc_out=6.0, ramp=CORAL_DISC, power=1.6, beam=0.5, seed=33)
    img = img * behind[..., None] + em
    return finish(img, canvas, exposure=1.1, bloom_strength=0.6)


@scene("clip-molecular-cloud")
def molecular_cloud(canvas, phase):
    img = sky(canvas, phase, 51, count=3000)
    back, _ = nebula(canvas, phase, 52, COOL_GAS, scale=1.1, density=1.4, drift=0.4)
    back += glow(canvas, 0.3, -0.1, 0.45, MINT * 0.35, 0.6)
    cloud = fbm(canvas.x * 1.3 + 3, canvas.y * 1.3 - 2, 53, octaves=7, phase=phase, drift=0.35)
    cloud = cloud + 0.25 * smoothstep(0.2, -0.5, canvas.x)
    opaque = smoothstep(0.5, 0.64, cloud)
    rim = smoothstep(0.44, 0.5, cloud) * (1 - smoothstep(0.5, 0.58, cloud))
    img = (img + back) * (1 - 0.97 * opaque)[..., None] + tint(rim * 0.22, CORAL)
    embers = glow(canvas, 0.12, 0.08, 0.03, (1.0, 0.8, 0.6), 1.2) + glow(canvas, -0.35, -0.15, 0.02, GOLD, 0.8)
    img += embers * (0.4 + 0.6 * (1 - opaque[..., None]))
    return finish(img, canvas, exposure=1.25, bloom_strength=0.5)


@scene("clip-massive-black-hole")
def massive_black_hole(canvas, phase):
    cx, cy, rs = -0.15, 0.0, 0.14
    img = sky(canvas, phase, 61, lens=(cx, cy, rs * 1.25))
    gas, _ = nebula(lensed(canvas, cx, cy, rs * 1.25), phase, 62, WARM_GAS, scale=1.0,
                    density=0.3, drift=0.35)
    img += gas
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.72, roll=0.18,
                            disc_in=1.5, disc_out=4.2, ramp=GOLD_DISC, power=1.5, beam=0.5,
                            seed=63, fast=2, halo=0.8)
    img = img * behind[..., None] + em + glow(canvas, cx, cy, rs * 3, GOLD * 0.4, 0.15, 0.7)
    return finish(img, canvas, exposure=1.1, bloom_strength=0.65)


@scene("clip-singularity")
def singularity(canvas, phase):
    cx, cy, rs = 0.0, 0.0, 0.11
    e = rs * 1.5
    img = sky(canvas, phase, 71, count=4000, lens=(cx, cy, e))
    gas, _ = nebula(lensed(canvas, cx, cy, e), phase, 72, VIOLET_GAS, scale=1.3, density=0.6, drift=0.5)
    gas2, _ = nebula(lensed(canvas, cx, cy, e), phase, 73, COOL_GAS, scale=1.8, density=0.5, drift=0.5)
    img += gas + gas2
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.95, disc_in=2.2,
                            disc_out=3.0, ramp=MINT_DISC, power=1.0, beam=0.3, seed=74,
                            ring=0.8, disc=0.0)
    rho = np.sqrt(canvas.x ** 2 + canvas.y ** 2)
    corona = np.exp(-((rho - rs * 1.06) / (rs * 0.12)) ** 2) * 0.35
    img = img * behind[..., None] + em + tint(corona, MINT)
    return finish(img, canvas, exposure=1.2, bloom_strength=0.7)


def spiral_galaxy(canvas, phase, cx, cy, size, tilt, roll, seed, arm_ramp, arms=2, wind=3.2):
    x, y = canvas.x - cx, canvas.y - cy
    c, s = np.cos(roll), np.sin(roll)
    xr, yr = x * c + y * s, (-x * s + y * c) / max(np.cos(tilt * np.pi / 2), 0.05)
    r = np.sqrt(xr * xr + yr * yr) / size
    a = np.arctan2(yr, xr)
    spiral = np.cos(arms * (a - wind * np.log(r + 0.05)))
    arm = smoothstep(0.2, 1.0, spiral) * np.exp(-r * 1.6)
    n = fbm(xr / size * 5, yr / size * 5, seed, octaves=6, phase=phase, drift=0.3)
    gas = arm * (0.3 + 1.2 * n) * smoothstep(0.05, 0.3, r)
    col = gradient(np.clip(n * 1.2 - 0.1 + 0.3 * (1 - r), 0, 1), arm_ramp)
    lanes = 1 - 0.7 * smoothstep(0.55, 0.75, fbm(xr / size * 8, yr / size * 8, seed + 1, octaves=5)) * smoothstep(0.1, 0.4, r)
    core = np.exp(-(r / 0.12) ** 2) * 2.0 + np.exp(-r / 0.25) * 0.4
    return (col * gas[..., None] * 1.4) * lanes[..., None] + tint(core, (1.0, 0.86, 0.62))


@scene("clip-galactic-nebula")
def galactic_nebula(canvas, phase):
    img = sky(canvas, phase, 81, count=2400)
    veil, _ = nebula(canvas, phase, 82, VIOLET_GAS, scale=1.0, density=0.35, drift=0.4)
    img += veil + spiral_galaxy(canvas, phase, 0.15, 0.0, 0.42, 0.55, -0.35, 83, COOL_GAS)
    return finish(img, canvas, exposure=1.2, bloom_strength=0.55)


@scene("clip-intermediate-black-hole")
def intermediate_black_hole(canvas, phase):
    cx, cy, rs = 0.18, 0.02, 0.06
    img = sky(canvas, phase, 91, count=1500, lens=(cx, cy, rs * 1.3))
    img += cluster(canvas, phase, 92, 7000, (cx, cy), (0.35, 0.35), bright=0.5, warm=0.3)
    img += glow(canvas, cx, cy, 0.3, MINT * 0.25, 0.6)
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.86, roll=-0.3,
                            disc_in=1.6, disc_out=5.0, ramp=MINT_DISC, power=1.5, beam=0.5, seed=93)
    img = img * behind[..., None] + em
    return finish(img, canvas, exposure=1.15, bloom_strength=0.6)


def jets(canvas, cx, cy, angle, length, width, colour, phase, seed):
    x, y = canvas.x - cx, canvas.y - cy
    c, s = np.cos(angle), np.sin(angle)
    along, across = x * c + y * s, -x * s + y * c
    d = np.abs(along)
    w = width * (0.3 + d / length)
    knots = fbm(d * 14 - phase * 14 + 50 * (along > 0), across * 40, seed, octaves=3)
    beam = np.exp(-(across / w) ** 2) * np.exp(-d / length) * (0.5 + knots)
    return tint(beam, colour)


@scene("clip-ultramassive-black-hole")
def ultramassive_black_hole(canvas, phase):
    cx, cy, rs = 0.05, 0.12, 0.22
    img = sky(canvas, phase, 101, count=2000, lens=(cx, cy, rs * 1.2))
    img += jets(canvas, cx, cy, np.pi / 2 + 0.1, 0.6, 0.02, MINT * 0.7, phase, 102)
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.9, roll=0.1,
                            disc_in=1.4, disc_out=4.0, ramp=WARM_DISC_BRIGHT, power=1.4, beam=0.45,
                            seed=103, fast=2)
    img = img * behind[..., None] + em + glow(canvas, cx, cy, rs * 2.5, CORAL * 0.5, 0.1, 0.6)
    return finish(img, canvas, exposure=1.05, bloom_strength=0.7, radius=0.02)


WARM_DISC_BRIGHT = [(0.0, (1.0, 0.96, 0.86)), (0.18, (1.0, 0.78, 0.5)), (0.45, tuple(CORAL * 1.1)),
                    (0.75, (0.62, 0.28, 0.22)), (1.0, (0.22, 0.08, 0.08))]


def ground(canvas, base, seed, blocky=True, rough=0.06):
    """A dark skyline of hills, stepped like blocks."""
    step = 0.018 if blocky else canvas.px
    xq = np.floor(canvas.x / step) * step
    n = fbm(xq * 2.5 + 5, np.zeros_like(xq) + 3.3, seed, octaves=4)
    height = base - rough * (n - 0.5) * 2
    height = np.floor(height / step) * step if blocky else height
    return (canvas.y > height).astype(np.float32), height


@scene("aurora")
def aurora(canvas, phase):
    img = sky(canvas, phase, 111, count=2600, twinkle=0.5)
    x, y = canvas.x, canvas.y
    img = img * smoothstep(0.3, -0.2, y)[..., None] * 0.8 + img * 0.2
    for k, (base, colour, gain) in enumerate(((0.14, MINT, 1.3), (0.0, (0.55, 0.85, 0.7), 0.7))):
        wave = (0.07 * np.sin(x * (2.4 + k) + TAU * phase + k) +
                0.035 * np.sin(x * (6.1 - k) - TAU * phase * 2 + 1.0 + k))
        edge = base + wave + 0.06 * x
        band = y - edge  # negative above the lower edge
        # Rays: noise along the curtain, stretched tall, drifting with the loop.
        along = x * 2.0 + 0.15 * np.sin(y * 4 + k + TAU * phase)
        rays = sum(vnoise(along * f + 7 + k * 30 + 0.6 * np.cos(TAU * phase + f), y * f * 0.15 + 3,
                          lattice(112 + k + i)) * amp
                   for i, (f, amp) in enumerate(((9, 0.5), (19, 0.3), (41, 0.2))))
        height = 0.22 + 0.12 * fbm(x * 2 + k, np.zeros_like(x), 114 + k, octaves=3, phase=phase, drift=0.4)
        body = smoothstep(0.025, -0.01, band) * np.exp(np.minimum(band, 0) / height)
        curtain = body * (0.25 + 1.4 * smoothstep(0.4, 0.8, rays)) * gain
        fade = np.clip(-band / (height * 2.2), 0, 1)
        col = gradient(fade, [(0.0, (0.85, 1.0, 0.92)), (0.15, tuple(colour)), (0.55, (0.3, 0.6, 0.55)),
                              (0.85, (0.5, 0.32, 0.62)), (1.0, (0.35, 0.18, 0.45))])
        img = img + col * curtain[..., None] + tint(np.exp(-np.abs(band) / 0.05) * 0.08 * gain, colour)
    land, _ = ground(canvas, 0.3, 113)
    glow_low = np.exp(-np.clip(0.3 - y, 0, None) / 0.15) * 0.12
    img = img * (1 - land[..., None]) + tint(glow_low * (1 - land), MINT * 0.6)
    return finish(img, canvas, exposure=1.15, bloom_strength=0.45, vig=0.3)


def bolt(canvas, seed, x0, y0, y1, phase_gate):
    rng = np.random.default_rng(seed)
    steps = 24
    ys = np.linspace(y0, y1, steps)
    xs = x0 + np.cumsum(rng.normal(0, 0.018, steps))
    img = np.zeros_like(canvas.x)
    for i in range(steps - 1):
        ax, ay, bx, by = xs[i], ys[i], xs[i + 1], ys[i + 1]
        vx, vy = bx - ax, by - ay
        t = np.clip(((canvas.x - ax) * vx + (canvas.y - ay) * vy) / (vx * vx + vy * vy), 0, 1)
        d = np.sqrt((canvas.x - ax - t * vx) ** 2 + (canvas.y - ay - t * vy) ** 2)
        img = np.maximum(img, np.exp(-(d / max(0.0025, canvas.px)) ** 2))
    return img * phase_gate


@scene("storm")
def storm(canvas, phase):
    x, y = canvas.x, canvas.y
    # Two flashes a loop, each a fast rise and a slower fade.
    def flash(at):
        d = (phase - at) % 1.0
        return np.exp(-d / 0.025) * (d < 0.2)
    light = flash(0.35) + 0.6 * flash(0.42) + 0.5 * flash(0.8)
    layers = np.zeros_like(x)
    lit = np.zeros_like(x)
    for k, (scale, depth) in enumerate(((1.2, 0.5), (2.0, 0.75), (3.4, 1.0))):
        n = fbm(x * scale + k * 10, y * scale * 1.6 + k * 4, 120 + k, octaves=6, phase=phase, drift=0.5 + 0.2 * k)
        c = smoothstep(0.4, 0.75, n)
        layers = layers * (1 - c) + c * (0.1 + 0.25 * n) * depth
        lit = lit * (1 - c) + c * n
    base = tint(layers, (0.35, 0.45, 0.6)) + tint(np.exp(-((y - 0.35) / 0.3) ** 2) * 0.05, CORAL)
    flash_col = tint(lit * light * 1.2 * np.exp(-((x + 0.2) ** 2) / 0.3), (0.85, 0.9, 1.0))
    strike = bolt(canvas, 124, -0.2, -0.3, 0.5, flash(0.35) + 0.6 * flash(0.42))
    img = base + flash_col + tint(strike * 2.0, (0.9, 0.95, 1.0))
    land, _ = ground(canvas, 0.36, 125)
    img = img * (1 - land[..., None]) + tint(land * light * 0.04, (0.8, 0.85, 1.0))
    return finish(img, canvas, exposure=1.3, bloom_strength=0.6, threshold=0.4, vig=0.35)


@scene("night-sky")
def night_sky(canvas, phase):
    x, y = canvas.x, canvas.y
    img = sky(canvas, phase, 131, count=3500, twinkle=0.5)
    # The galaxy's band, crossing the sky on a slant.
    across = (y + 0.35 * x + 0.05)
    band = np.exp(-(across / 0.13) ** 2)
    milky = Stars(132, 9000, bright=0.4, warm=0.6)
    keep = np.exp(-((milky.y + 0.35 * milky.x + 0.05) / 0.1) ** 2) > np.random.default_rng(133).random(9000)
    milky.x, milky.y, milky.mag = milky.x[keep], milky.y[keep], milky.mag[keep]
    milky.phase, milky.twinkle, milky.colour = milky.phase[keep], milky.twinkle[keep], milky.colour[keep]
    img += milky.render(canvas, phase, 0.3)
    haze, _ = nebula(canvas, phase, 134, WARM_GAS, scale=2.0, density=0.8, drift=0.2)
    lanes = dust(canvas, phase, 135, scale=3.5, amount=0.7, bias=0.55, drift=0.2)
    img += (haze * band[..., None] * 0.8 + tint(band * 0.08, GOLD)) * lanes[..., None]
    # A shooting star once a loop.
    t = (phase - 0.55) / 0.12
    if 0 <= t <= 1:
        hx, hy = -0.5 + 0.5 * t, -0.35 + 0.18 * t
        vx, vy = 0.5, 0.18
        k = np.clip(((x - hx) * vx + (y - hy) * vy) / (vx * vx + vy * vy), -0.4, 0)
        d = np.sqrt((x - hx - k * vx) ** 2 + (y - hy - k * vy) ** 2)
        trail = np.exp(-(d / max(0.002, canvas.px)) ** 2) * (1 + k / 0.4) * np.sin(np.pi * t)
        img += tint(trail * 1.5, (1.0, 0.95, 0.85))
    land, _ = ground(canvas, 0.34, 136)
    img = img * (1 - land[..., None]) + tint(np.exp(-np.clip(0.34 - y, 0, None) / 0.08) * 0.08 * (1 - land), GOLD)
    return finish(img, canvas, exposure=1.2, bloom_strength=0.4, vig=0.3)


@scene("home")
def event_horizon(canvas, phase):
    cx, cy, rs = 0.42, 0.42, 0.42
    img = sky(canvas, phase, 141, lens=(cx, cy, rs * 1.2))
    gas, _ = nebula(lensed(canvas, cx, cy, rs * 1.2), phase, 142, COOL_GAS, scale=1.0, density=0.35)
    img += gas
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=rs, tilt=0.9, roll=0.2, disc_in=1.4,
                            disc_out=3.0, ramp=GOLD_DISC, power=1.5, beam=0.5, seed=143, fast=1)
    img = img * behind[..., None] + em
    return finish(img, canvas, exposure=1.05, bloom_strength=0.7, radius=0.02)


@scene("mods")
def edge_on(canvas, phase):
    img = sky(canvas, phase, 151, count=2400)
    roll = -0.12
    x, y = canvas.x, canvas.y
    c, s = np.cos(roll), np.sin(roll)
    xr, yr = x * c + y * s, -x * s + y * c
    disc = np.exp(-(yr / 0.035) ** 2) * np.exp(-np.abs(xr) / 0.35)
    bulge = np.exp(-(xr ** 2 + (yr / 0.6) ** 2) / 0.012)
    n = fbm(xr * 6, yr * 30, 152, octaves=6)
    lane = 1 - 0.85 * np.exp(-((yr - 0.004) / 0.01) ** 2) * smoothstep(0.3, 0.6, n + 0.2) * smoothstep(0.02, 0.12, np.abs(xr) + 0.05)
    light = tint(disc * (0.6 + 0.8 * n), GOLD) * 1.6 + tint(bulge, (1.0, 0.88, 0.7)) * 1.4
    halo = glow(canvas, 0, 0, 0.3, CORAL * 0.25, 0.4, 0.4)
    img = (img + light + halo) * lane[..., None]
    return finish(img, canvas, exposure=1.1, bloom_strength=0.6)


@scene("accounts")
def frost(canvas, phase):
    img = sky(canvas, phase, 161, count=2400)
    gas, _ = nebula(canvas, phase, 162, FROST_GAS, scale=1.2, density=0.7, warp=0.6, ridge=0.7)
    fine, _ = nebula(canvas, phase, 163, FROST_GAS, scale=3.5, density=0.25, ridge=1.0)
    fade = smoothstep(-0.9, 0.5, canvas.x - canvas.y * 0.6)
    img += (gas + fine) * fade[..., None]
    return finish(img, canvas, exposure=1.1, bloom_strength=0.4)


@scene("settings")
def interstellar_quiet(canvas, phase):
    img = sky(canvas, phase, 171, count=4200, bright=1.1)
    gas, _ = nebula(canvas, phase, 172, COOL_GAS, scale=0.9, density=1.1,
                    shape=smoothstep(-0.3, 0.6, canvas.x + canvas.y))
    img += gas + spiral_galaxy(canvas, phase, -0.48, -0.2, 0.17, 0.62, 0.5, 173, WARM_GAS) * 0.8
    img += glow(canvas, 0.55, 0.3, 0.35, MINT * 0.2, 0.35)
    return finish(img, canvas, exposure=1.1, bloom_strength=0.5)


@scene("torus")
def golden_torus(canvas, phase):
    img = sky(canvas, phase, 181, count=2200)
    # A glowing torus, summed along each line of sight.
    R, a, tilt = 0.27, 0.045, 0.42
    ct, st = np.cos(tilt), np.sin(tilt)
    x, y = canvas.x, canvas.y
    total = np.zeros_like(x)
    front = np.zeros_like(x)
    for z in np.linspace(-0.4, 0.4, 56):
        # View ray (x, y, z) into the torus frame, tipped about the x axis.
        ty, tz = y * ct - z * st, y * st + z * ct
        q = np.sqrt(x * x + tz * tz) - R
        dens = np.exp(-(q * q + ty * ty) / (a * a))
        total += dens
        if z < 0:
            front += dens
    total *= 0.8 / 56 * 10
    n = fbm(x * 9, y * 9, 182, octaves=5)
    body = total * (0.55 + 0.9 * n) * (1.0 + 0.6 * front / np.maximum(total / (0.8 / 56 * 10), 1e-3))
    col = gradient(np.clip(body * 0.5, 0, 1), [(0.0, (0.3, 0.16, 0.06)), (0.4, tuple(GOLD * 0.9)),
                                                (0.8, (1.0, 0.85, 0.55)), (1.0, (1.0, 0.97, 0.9))])
    core = glow(canvas, 0, 0, 0.04, (1.0, 0.9, 0.7), 0.8) + glow(canvas, 0, 0, 0.3, GOLD * 0.3, 0.25, 0.5)
    img = img * np.exp(-total * 0.5)[..., None] + col * body[..., None] * 1.1 + core
    return finish(img, canvas, exposure=1.1, bloom_strength=0.6)


@scene("quasar")
def quasar_crown(canvas, phase):
    cx, cy = 0.0, 0.04
    img = sky(canvas, phase, 191, count=2600)
    x, y = canvas.x - cx, canvas.y - cy
    rho = np.sqrt(x * x + y * y) + 1e-4
    ang = np.arctan2(y, x)
    rays = fbm(np.cos(ang) * 9, np.sin(ang) * 9, 192, octaves=4)
    crown = smoothstep(0.45, 0.8, rays) * np.exp(-rho / 0.16) * (0.6 + 0.4 * np.sin(ang * 0 + 1))
    upper = smoothstep(0.3, -0.6, np.sin(ang))
    img += tint(crown * (0.5 + upper) * 1.4, GOLD)
    img += jets(canvas, cx, cy, np.pi / 2, 0.55, 0.015, MINT * 0.9, phase, 193)
    img += glow(canvas, cx, cy, 0.025, (1.0, 0.97, 0.9), 3.0) + glow(canvas, cx, cy, 0.12, CORAL * 0.5, 0.6)
    em, behind = black_hole(canvas, phase, cx=cx, cy=cy, rs=0.02, tilt=0.82, disc_in=1.8,
                            disc_out=9.0, ramp=CORAL_DISC, power=1.6, beam=0.3, seed=194, halo=0.4)
    img = img * behind[..., None] + em
    return finish(img, canvas, exposure=1.1, bloom_strength=0.7)


@scene("core")
def core(canvas, phase):
    img = sky(canvas, phase, 201, count=2000)
    img += cluster(canvas, phase, 202, 12000, (0.0, 0.03), (0.65, 0.3), bright=0.5, warm=0.9)
    bulge = glow(canvas, 0.0, 0.03, 0.35, GOLD * 0.6, 1.0, 0.5) + glow(canvas, 0, 0.03, 0.08, (1, 0.9, 0.7), 1.2, 0.7)
    gas, _ = nebula(canvas, phase, 203, WARM_GAS, scale=1.6, density=0.6)
    lanes = dust(canvas, phase, 204, scale=2.6, amount=0.9, bias=0.5)
    band = 1 - 0.7 * np.exp(-((canvas.y - 0.05 - 0.05 * canvas.x) / 0.06) ** 2)
    img = (img + bulge + gas) * (lanes * band)[..., None]
    return finish(img, canvas, exposure=1.15, bloom_strength=0.5)


def coloured_nebula(canvas, phase, seed, stops, accent, sparks=0):
    img = sky(canvas, phase, seed, count=2400)
    gas, _ = nebula(canvas, phase, seed + 1, stops, scale=1.3, density=1.5, warp=0.55)
    veil, _ = nebula(canvas, phase, seed + 2, stops, scale=0.7, density=0.5)
    lanes = dust(canvas, phase, seed + 3, scale=2.8, amount=0.75, bias=0.56)
    img = (img + gas + veil * 0.6) * lanes[..., None] + glow(canvas, 0.25, -0.05, 0.3, accent, 0.18)
    if sparks:
        img += Stars(seed + 4, sparks, bright=1.4, warm=1.0).render(canvas) * np.array(accent) * 1.5
    return finish(img, canvas, exposure=1.15, bloom_strength=0.5)


@scene("ember")
def ember(canvas, phase):
    return coloured_nebula(canvas, phase, 210, EMBER_GAS, (1.0, 0.6, 0.3), sparks=500)


@scene("crimson")
def crimson(canvas, phase):
    return coloured_nebula(canvas, phase, 220, RED_GAS, tuple(CORAL))


@scene("emerald")
def emerald(canvas, phase):
    return coloured_nebula(canvas, phase, 230, GREEN_GAS, tuple(MINT))


@scene("violet")
def violet(canvas, phase):
    return coloured_nebula(canvas, phase, 240, VIOLET_GAS, (0.7, 0.55, 0.95))
