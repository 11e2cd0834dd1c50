#!/usr/bin/python3
"""Builds ui/fonts/: the body face (variable Inter) and the title face (League
Spartan SemiBold), both cut to Latin, renamed and compressed with
woff2_compress, and OFL.txt with the licence and copyrights."""
import os
import shutil
import subprocess
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "ui", "fonts")

INTER_VF = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"
# Debian ships League Spartan only as static weights whose outlines do not
# interpolate, so the title face is the one weight the titles use.
SPARTAN = "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-SemiBold.otf"
SPARTAN_COPYRIGHT = "/usr/share/doc/fonts-league-spartan/copyright"

# Basic Latin, Latin-1 and the punctuation, arrows and signs a page of text needs.
LATIN = ("U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,"
         "U+2000-206F,U+2074,U+20AC,U+2122,U+2190-2193,U+2212,U+2215,U+2715,U+FEFF,U+FFFD")


def rename(path, family):
    # The cut fonts are modified versions, so they carry a name of their own.
    font = TTFont(path, recalcTimestamp=False)
    names = font["name"]
    plain = family.replace(" ", "")
    for rec in list(names.names):
        if rec.nameID in (1, 16):
            names.setName(family, rec.nameID, rec.platformID, rec.platEncID, rec.langID)
        elif rec.nameID in (2, 17):
            names.setName("Regular", rec.nameID, rec.platformID, rec.platEncID, rec.langID)
        elif rec.nameID == 3:
            names.setName(f"{plain}-cv", rec.nameID, rec.platformID, rec.platEncID, rec.langID)
        elif rec.nameID == 4:
            names.setName(family, rec.nameID, rec.platformID, rec.platEncID, rec.langID)
        elif rec.nameID in (6, 25):
            names.setName(plain, rec.nameID, rec.platformID, rec.platEncID, rec.langID)
    font.save(path)


def cut_to_latin(src, dst):
    subset.main([src, f"--unicodes={LATIN}", "--layout-features=*", "--no-hinting",
                 "--desubroutinize", f"--output-file={dst}"])


def compress(ttf, target):
    subprocess.run(["woff2_compress", ttf], check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.splitext(ttf)[0] + ".woff2", target)


def licence_text(copyright_file):
    # Debian's copyright file carries the licence indented, with "." for blank lines.
    lines, inside = [], False
    for line in open(copyright_file, encoding="utf-8"):
        if line.rstrip() == "License: OFL-1.1":
            inside = True
            continue
        if inside:
            if not line.startswith(" "):
                break
            body = line[1:].rstrip()
            lines.append("" if body == "." else body)
    return "\n".join(lines).strip() + "\n"


def copyright_of(ttf):
    return TTFont(ttf)["name"].getDebugName(0)


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        jobs = [(INTER_VF, "CV Sans", "inter-latin.woff2"),
                (SPARTAN, "CV Title", "jost-variable.woff2")]
        for src, family, name in jobs:
            cut = os.path.join(tmp, name[:-6] + os.path.splitext(src)[1])
            cut_to_latin(src, cut)
            rename(cut, family)
            compress(cut, os.path.join(OUT, name))
        inter_c = copyright_of(INTER_VF)
    text = (
        "The interface's two fonts are cut-down, renamed versions of free fonts.\n\n"
        f"inter-latin.woff2 (family \"CV Sans\") is made from Inter.\n{inter_c}\n"
        "Copyright 2016-2022 The Inter Project Authors\n\n"
        f"jost-variable.woff2 (family \"CV Title\") is made from League Spartan.\n"
        "Copyright 2011-2020 Micah Rich, Caroline Hadilaksono, Tyler Finck\n\n"
        "Both are used under the SIL Open Font License, Version 1.1,\n"
        "whose text follows.\n\n"
    )
    # Both packages carry the same OFL 1.1 text, wrapped differently.
    text += licence_text(SPARTAN_COPYRIGHT)
    with open(os.path.join(OUT, "OFL.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    for name in ("inter-latin.woff2", "jost-variable.woff2", "OFL.txt"):
        print(f"{name}: {os.path.getsize(os.path.join(OUT, name))} bytes")


if __name__ == "__main__":
    sys.exit(main())
