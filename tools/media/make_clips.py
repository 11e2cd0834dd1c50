#!/usr/bin/python3
"""Renders the looping clips into resources/clips/ with ffmpeg and writes
ui/clips.json from the files written, then checks the table against them.
Usage: make_clips.py [id ...] (default: all), make_clips.py --check."""
import hashlib
import json
import os
import subprocess
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenes  # noqa: E402
from space import Canvas, to_bytes  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLIPS = os.path.join(ROOT, "resources", "clips")
TABLE = os.path.join(ROOT, "ui", "clips.json")

# id, display name; the file is the id with ".mp4".
ROWS = [
    ("galactic-core", "Galactic-core black hole"),
    ("emission-nebula", "Emission nebula"),
    ("stellar-black-hole", "Stellar-origin black hole"),
    ("interstallar", "The Interstallar"),
    ("molecular-cloud", "Molecular cloud"),
    ("massive-black-hole", "Massive black hole"),
    ("singularity", "Singularity"),
    ("galactic-nebula", "Galactic nebula"),
    ("intermediate-black-hole", "Intermediate-mass black hole"),
    ("ultramassive-black-hole", "Ultramassive black hole"),
    ("aurora", "Aurora"),
    ("storm", "Storm Clouds"),
    ("night-sky", "Night Sky"),
]
SIZE = (640, 360)
FPS = 24
SECONDS = 5
MAX_BYTES = 400_000


def scene_of(clip_id):
    return scenes.SCENES.get("clip-" + clip_id) or scenes.SCENES[clip_id]


def frame(job):
    clip_id, index = job
    # Phase index/frames: the frame after the last is frame 0 again.
    img = scene_of(clip_id)(Canvas(*SIZE), index / (FPS * SECONDS))
    return to_bytes(img).tobytes()


def encode(frames, path, crf):
    cmd = ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
           "-s", f"{SIZE[0]}x{SIZE[1]}", "-r", str(FPS), "-i", "-",
           "-c:v", "libx264", "-preset", "veryslow", "-crf", str(crf), "-tune", "grain",
           "-pix_fmt", "yuv420p", "-profile:v", "high", "-g", str(FPS * SECONDS),
           "-threads", "1", "-an", "-map_metadata", "-1", "-fflags", "+bitexact",
           "-flags:v", "+bitexact", "-movflags", "+faststart", path]
    subprocess.run(cmd, input=b"".join(frames), check=True)


def make(pool, clip_id):
    frames = pool.map(frame, [(clip_id, i) for i in range(FPS * SECONDS)])
    path = os.path.join(CLIPS, clip_id + ".mp4")
    crf = 23
    encode(frames, path, crf)
    # Busy clips get a coarser quantiser until they fit.
    while os.path.getsize(path) > MAX_BYTES and crf < 34:
        crf += 2
        encode(frames, path, crf)
    print(f"{clip_id}.mp4: {os.path.getsize(path)} bytes (crf {crf})")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_table():
    rows = []
    for clip_id, name in ROWS:
        path = os.path.join(CLIPS, clip_id + ".mp4")
        rows.append({"id": clip_id, "name": name, "file": clip_id + ".mp4",
                     "size": os.path.getsize(path), "sha256": digest(path)})
    with open(TABLE, "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=2)
        f.write("\n")


def check():
    """Re-reads clips.json and compares every row with its file."""
    with open(TABLE, encoding="utf-8") as f:
        rows = json.load(f)
    problems = []
    if [r.get("id") for r in rows] != [i for i, _ in ROWS]:
        problems.append("clips.json does not list the 13 clips in order")
    for row in rows:
        if list(row) != ["id", "name", "file", "size", "sha256"]:
            problems.append(f"{row.get('id')}: keys out of order: {list(row)}")
        path = os.path.join(CLIPS, row["file"])
        if not os.path.isfile(path):
            problems.append(f"{row['file']}: missing")
            continue
        if os.path.getsize(path) != row["size"]:
            problems.append(f"{row['file']}: size {os.path.getsize(path)} != {row['size']}")
        if digest(path) != row["sha256"]:
            problems.append(f"{row['file']}: sha256 differs")
    for p in problems:
        print("clips.json:", p, file=sys.stderr)
    if not problems:
        print(f"clips.json: {len(rows)} rows match their files")
    return not problems


def main(args):
    if args == ["--check"]:
        return 0 if check() else 1
    ids = args or [i for i, _ in ROWS]
    known = {i for i, _ in ROWS}
    if any(i not in known for i in ids):
        sys.exit("not a clip: " + ", ".join(i for i in ids if i not in known))
    os.makedirs(CLIPS, exist_ok=True)
    with Pool(os.cpu_count() or 4) as pool:
        for clip_id in ids:
            make(pool, clip_id)
    missing = [i for i, _ in ROWS if not os.path.isfile(os.path.join(CLIPS, i + ".mp4"))]
    if missing:
        sys.exit("clips.json not written; still to render: " + ", ".join(missing))
    write_table()
    return 0 if check() else 1


if __name__ == "__main__":
    np.seterr(all="ignore")
    sys.exit(main(sys.argv[1:]))
