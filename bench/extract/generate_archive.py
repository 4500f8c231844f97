#!/usr/bin/env python3
"""Writes a zip archive shaped like a game client, the same bytes on every run.

About 3,000 files and 600 MB unpacked, in folders three to five levels deep: many small,
compressible files (scripts, configuration, text tables), a few hundred half-compressible
ones (models, textures with headers), and ten incompressible packs of 20-40 MB (video,
already-compressed assets). Entries are deflated, as a client build tool would, with
Unix modes and directory entries as Info-ZIP records them.

Usage: generate_archive.py <output.zip>
"""

import os
import random
import sys
import zipfile

SEED = 20261215
SMALL_FILES = 2800
HALF_FILES = 190
PACKS = 10
STAMP = (2024, 5, 1, 12, 0, 0)

rng = random.Random(SEED)


def make_words(count):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(2, 10))) for _ in range(count)]


WORDS = make_words(3000)
# Text whose words repeat, like scripts and tables: deflate shrinks it to about a third.
TEXT_POOL = " ".join(rng.choices(WORDS, k=1_600_000)).encode()
NOISE_POOL = rng.randbytes(16 * 1024 * 1024)


def slice_of(pool, size):
    start = rng.randrange(0, len(pool) - size)
    return pool[start:start + size]


def text_file(size, label):
    header = f"-- {label}\n".encode()
    return header + slice_of(TEXT_POOL, max(size - len(header), 0))


def half_file(size):
    # A quarter noise between runs of text, like packed vertices next to names and headers:
    # deflate gets it to a little over half.
    parts = []
    for i in range(0, size, 256):
        pool = NOISE_POOL if (i // 256) % 4 == 3 else TEXT_POOL
        parts.append(slice_of(pool, min(256, size - i)))
    return b"".join(parts)


def make_folders():
    tops = ["data", "maps", "sound", "ui", "scripts", "models", "textures", "locale"]
    folders = set()
    while len(folders) < 140:
        depth = rng.randint(3, 5)
        levels = ["Game", "Quorlin", rng.choice(tops)]
        levels += [f"{rng.choice(WORDS)}{rng.randint(0, 9)}" for _ in range(depth - 3)]
        folders.add("/".join(levels[:depth]))
    return sorted(folders)


def small_size():
    # Mostly a few kilobytes, some hundreds: about 60 KB on average.
    return min(int(rng.lognormvariate(10.2, 1.3)), 2 * 1024 * 1024)


def plan(folders):
    files = []
    for i in range(SMALL_FILES):
        folder = rng.choice(folders)
        ext = rng.choice([".lua", ".xml", ".txt", ".ini", ".csv", ".json"])
        files.append((f"{folder}/s{i:04d}{ext}", "text", small_size()))
    for i in range(HALF_FILES):
        folder = rng.choice(folders)
        ext = rng.choice([".mdl", ".tex", ".anim"])
        files.append((f"{folder}/h{i:03d}{ext}", "half", rng.randint(100_000, 900_000)))
    for i in range(PACKS):
        size = rng.randint(20, 40) * 1024 * 1024
        files.append((f"Game/Quorlin/data/pak/pack{i:02d}.pak", "noise", size))
    files.append(("Game/Quorlin/Brennick.exe", "half", 6 * 1024 * 1024))
    return sorted(files)


def entry(name, mode):
    info = zipfile.ZipInfo(name, STAMP)
    info.create_system = 3
    info.external_attr = mode << 16
    if name.endswith("/"):
        info.external_attr |= 0x10
    info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    folders = make_folders()
    directories = sorted({"/".join(f.split("/")[:n]) + "/"
                          for f in folders for n in range(1, f.count("/") + 2)})
    files = plan(folders)
    temporary = out + ".part"
    total = 0
    with zipfile.ZipFile(temporary, "w", compresslevel=6) as archive:
        for name in directories:
            archive.writestr(entry(name, 0o40755), b"")
        for name, kind, size in files:
            if kind == "text":
                data = text_file(size, name)
            elif kind == "half":
                data = half_file(size)
            else:
                data = rng.randbytes(size)
            mode = 0o100755 if name.endswith(".exe") else 0o100644
            archive.writestr(entry(name, mode), data)
            total += len(data)
    os.replace(temporary, out)
    print(f"{out}: {len(files)} files, {len(directories)} directories, "
          f"{total / 1e6:.0f} MB unpacked, {os.path.getsize(out) / 1e6:.0f} MB packed")


if __name__ == "__main__":
    main()
