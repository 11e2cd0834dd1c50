#!/usr/bin/python3
"""Renders ui/img/: a 1600x900 still and a 320x180 thumbnail for every
background. Usage: make_backgrounds.py [id ...] (default: all)."""
import os
import sys
from multiprocessing import Pool

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenes  # noqa: E402
from space import Canvas, to_bytes  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "ui", "img")

# The page's background list, in its order.
BACKGROUNDS = [
    "clip-galactic-core", "clip-emission-nebula", "clip-stellar-black-hole", "clip-interstallar",
    "clip-molecular-cloud", "clip-massive-black-hole", "clip-singularity", "clip-galactic-nebula",
    "clip-intermediate-black-hole", "clip-ultramassive-black-hole", "home", "mods", "accounts",
    "settings", "torus", "quasar", "core", "ember", "crimson", "emerald", "violet",
]
STILL = (1600, 900)
THUMB = (320, 180)
MAX_STILL_BYTES = 250_000


def still_name(bg_id):
    return f"{bg_id}.jpg" if bg_id.startswith("clip-") else f"bg-{bg_id}.jpg"


def save_jpeg(img, path, quality, limit=None):
    # Step the quality down until the file fits, so busy scenes stay small.
    while True:
        img.save(path, "JPEG", quality=quality, optimize=True, progressive=True, subsampling="4:2:0")
        if limit is None or os.path.getsize(path) <= limit or quality <= 60:
            return quality
        quality -= 4


def render(bg_id):
    picture = Image.fromarray(to_bytes(scenes.SCENES[bg_id](Canvas(*STILL), 0.0)))
    still = os.path.join(IMG, still_name(bg_id))
    q = save_jpeg(picture, still, 80, MAX_STILL_BYTES)
    thumb = os.path.join(IMG, f"thumb-{bg_id}.jpg")
    save_jpeg(picture.resize(THUMB, Image.LANCZOS), thumb, 82)
    return f"{still_name(bg_id)}: {os.path.getsize(still)} bytes (q{q}), thumb {os.path.getsize(thumb)} bytes"


def main(ids):
    os.makedirs(IMG, exist_ok=True)
    unknown = [i for i in ids if i not in BACKGROUNDS]
    if unknown:
        sys.exit(f"not a background: {', '.join(unknown)}")
    with Pool(min(len(ids), os.cpu_count() or 4)) as pool:
        for line in pool.imap(render, ids):
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:] or BACKGROUNDS)
