#!/usr/bin/python3
"""Seed inputs of the bundle fuzzers, made with the bundler: make_seeds.py BUNDLER CORPUS_INDEX CORPUS_MANIFEST.
The archive key comes from ZV_ARCHIVE_KEY in the environment, as the bundler takes it."""

import os
import subprocess
import sys
import tempfile


def main(bundler, index_corpus, manifest_corpus):
    os.makedirs(index_corpus, exist_ok=True)
    os.makedirs(manifest_corpus, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in")
        for i, text in enumerate([b"A" * 300, b"sprite go atlas " * 20, bytes(range(256)), b"", b"A" * 300]):
            path = os.path.join(src, "dir%d" % (i % 2), "r%d.goc" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(text)
        out = os.path.join(tmp, "out")
        subprocess.run([sys.executable, bundler, "--input", src, "--output", out, "--encrypt", "/dir1/*"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(out, "game.arci"), "rb") as f:
            index = f.read()
        with open(os.path.join(out, "game.arcd"), "rb") as f:
            data = f.read()
        with open(os.path.join(out, "game.zvmanifest"), "rb") as f:
            manifest = f.read()
    with open(os.path.join(index_corpus, "seed_bundle"), "wb") as f:
        f.write(len(index).to_bytes(2, "big") + index + data)
    with open(os.path.join(manifest_corpus, "seed_bundle"), "wb") as f:
        f.write(manifest)


if __name__ == "__main__":
    main(*sys.argv[1:4])
