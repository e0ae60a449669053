#!/usr/bin/python3
"""Bundler: packs a directory of compiled resources into a signed bundle.

Usage:
  make_bundle.py --input DIR --output DIR [--name game] [--private-key KEY.pem]
                 [--encrypt GLOB]... [--store GLOB]... [--exclude GLOB]...
                 [--resource-hash sha1] [--signature-hash sha256]
                 [--project-id TEXT] [--engine-version TEXT]...
                 [--liveupdate-output DIR] [--dependants URL=GLOB]...

Writes <name>.zvmanifest, <name>.arci, <name>.arcd and <name>.public.der into the output directory.
Every file under the input directory becomes the resource "/" + its relative path. GLOB patterns match
that path (fnmatch, "*" crosses "/"):
  --encrypt  entries enciphered with the archive key (after compression),
  --store    entries kept uncompressed (others are LZ4-compressed when that makes them smaller),
  --exclude  resources listed in the manifest as EXCLUDED (left for live update) and not archived.

--liveupdate-output writes every excluded resource into DIR as the file a game downloads for live
update: named by the lowercase hexadecimal digest of its payload, a 16-byte header (size after decoding
as a big-endian u32, flags: 1 enciphered, 2 LZ4-compressed, 11 bytes of padding) and the payload, its
stored form under the same --store and --encrypt rules. The manifest then lists that payload digest for
the excluded resources (the content digest otherwise, as without the option).
--dependants URL=GLOB lists, in the manifest entry of URL, the digests of every resource whose path
matches GLOB (in path order; repeat the option to add more, duplicates stay).

The archive key is the build setting the engine was built with: the environment variable
ZV_ARCHIVE_KEY, or the first line of --archive-key-file. It is used for the cipher only and never
printed. The manifest is signed with `openssl pkeyutl -sign` over the private key given, or over a
throwaway key made with `openssl genrsa` in a temporary directory (for bundles whose signature nobody
checks, such as the built-in one). Messages are encoded from text with `protoc --encode` against
resource/proto/manifest.proto, so the bundle follows the schema the engine is generated from.

--manifest-version and --magic-number write other header values, for tests of the checks that refuse them.
"""

import argparse
import fnmatch
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

import lz4.block

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rsf_gen import hash64  # noqa: E402  the engine's zvHashString64

MANIFEST_MAGIC_NUMBER = 0x43CB6D06
MANIFEST_VERSION = 3
ARCHIVE_VERSION = 4
MAX_HASH = 64
INDEX_HEADER_SIZE = 48
ENTRY_SIZE = 16
UNCOMPRESSED = 0xFFFFFFFF
ENTRY_FLAG_ENCRYPTED = 1
ENTRY_FLAG_COMPRESSED = 2
LIVEUPDATE_HEADER_SIZE = 16
BUNDLED = 1
EXCLUDED = 2

# Schema enum names of the digests, and their hashlib names.
HASHES = {"md5": "HASH_MD5", "sha1": "HASH_SHA1", "sha256": "HASH_SHA256", "sha512": "HASH_SHA512"}

XTEA_DELTA = 0x9E3779B9
MASK32 = 0xFFFFFFFF


class BundleError(Exception):
    pass


def xtea_block(v0, v1, k):
    total = 0
    for _ in range(32):
        v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + k[total & 3]))) & MASK32
        total = (total + XTEA_DELTA) & MASK32
        v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + k[(total >> 11) & 3]))) & MASK32
    return v0, v1


def xtea_ctr(data, key):
    """XTEA in counter mode as the engine deciphers: the key zero-padded to 16 bytes and read as four
    big-endian words; block n of the keystream is the encryption of the 64-bit counter n (high word
    first), written big-endian; a last partial block uses the first bytes of its keystream block."""
    if len(key) > 16:
        raise BundleError("the archive key is longer than 16 bytes")
    k = struct.unpack(">4I", key.ljust(16, b"\0"))
    out = bytearray(data)
    for n, offset in enumerate(range(0, len(out), 8)):
        stream = struct.pack(">2I", *xtea_block(n >> 32, n & MASK32, k))
        for i in range(min(8, len(out) - offset)):
            out[offset + i] ^= stream[i]
    return bytes(out)


def text_bytes(data):
    return '"' + "".join("\\%03o" % b for b in data) + '"'


def protoc_encode(protoc, proto_root, message, text):
    try:
        done = subprocess.run(
            [protoc, "--encode=zvLiveUpdateRSF." + message, "-I" + proto_root, "resource/proto/manifest.proto"],
            input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        raise BundleError("cannot run %s: %s" % (protoc, e))
    if done.returncode != 0:
        raise BundleError("protoc could not encode %s: %s" % (message, done.stderr.decode(errors="replace")))
    return done.stdout


def run_openssl(args):
    done = subprocess.run(["openssl"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise BundleError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))


def matches(url, patterns):
    return any(fnmatch.fnmatchcase(url, p) for p in patterns)


def collect(input_dir):
    files = []
    for root, dirs, names in os.walk(input_dir):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, input_dir).replace(os.sep, "/")
            with open(path, "rb") as f:
                files.append(("/" + rel, f.read()))
    return files


def stored_form(data, compress, encrypt, key):
    """(stored bytes, compressed size or UNCOMPRESSED, flags)."""
    csize = UNCOMPRESSED
    stored = data
    if compress and data:
        packed = lz4.block.compress(data, mode="high_compression", compression=9, store_size=False)
        if len(packed) < len(data):
            stored, csize = packed, len(packed)
    flags = 0
    if encrypt:
        stored = xtea_ctr(stored, key)
        flags |= ENTRY_FLAG_ENCRYPTED
    return stored, csize, flags


def build_archive(resources, key, resource_hash):
    """Index and data bytes for [(url, data, compress, encrypt)]: one slot per resource, so content
    under two paths gives two equal, adjacent slots, whose entries share the stored bytes."""
    data = bytearray()
    stored_at = {}
    slots = []
    stats = {"compressed": 0, "encrypted": 0, "stored": 0, "duplicates": 0}
    for url, content, compress, encrypt in resources:
        digest = hashlib.new(resource_hash, content).digest()
        stored, csize, flags = stored_form(content, compress, encrypt, key)
        reuse = stored_at.get((digest, stored))
        if reuse is None:
            # Every entry starts at a multiple of 4.
            data.extend(b"\0" * (-len(data) % 4))
            reuse = stored_at[(digest, stored)] = len(data)
            data.extend(stored)
        else:
            stats["duplicates"] += 1
        stats["compressed" if csize != UNCOMPRESSED else "stored"] += 1
        stats["encrypted"] += 1 if flags & ENTRY_FLAG_ENCRYPTED else 0
        slots.append((digest.ljust(MAX_HASH, b"\0"), struct.pack(">4I", reuse, len(content), csize, flags)))
    slots.sort(key=lambda s: s[0])

    count = len(slots)
    hash_table = b"".join(s[0] for s in slots)
    entry_table = b"".join(s[1] for s in slots)
    digest_len = hashlib.new(resource_hash).digest_size
    md5 = hashlib.md5(hash_table + entry_table).digest()
    # The mount maps the data file whole and refuses an empty one: when every resource is empty or
    # excluded, one padding word stands in for the bytes, referenced by no entry.
    if not data:
        data.extend(b"\0" * 4)
    header = struct.pack(">I4xQIIII16s", ARCHIVE_VERSION, 0, count, INDEX_HEADER_SIZE + MAX_HASH * count,
                         INDEX_HEADER_SIZE, digest_len, md5)
    return header + hash_table + entry_table, bytes(data), md5, stats


def manifest_data_text(args, entries):
    lines = [
        "header {",
        "  magic_number: %d" % args.magic_number,
        "  version: %d" % args.manifest_version,
        "  resource_hash_algorithm: %s" % HASHES[args.resource_hash],
        "  signature_hash_algorithm: %s" % HASHES[args.signature_hash],
        "  signature_sign_algorithm: SIGN_RSA",
        "  project_identifier { data: %s }" % text_bytes(hashlib.sha1(args.project_id.encode()).digest()),
        "}",
    ]
    for version in args.engine_version:
        lines.append("engine_versions { data: %s }" % text_bytes(hashlib.sha1(version.encode()).digest()))
    for url_hash, url, digest, flags, dependants in sorted(entries):
        lines += [
            "resources {",
            "  url: %s" % text_bytes(url.encode()),
            "  url_hash: %d" % url_hash,
            "  hash { data: %s }" % text_bytes(digest),
        ]
        lines += ["  dependants { data: %s }" % text_bytes(d) for d in dependants]
        lines += ["  flags: %d" % flags, "}"]
    return "\n".join(lines) + "\n"


def archive_key(args):
    if args.archive_key_file:
        with open(args.archive_key_file, "rb") as f:
            key = f.readline().strip()
    else:
        key = os.environ.get("ZV_ARCHIVE_KEY", "").encode()
    if not key:
        raise BundleError("no archive key: set ZV_ARCHIVE_KEY or pass --archive-key-file")
    return key


def sign(private_key, digest, workdir):
    digest_path = os.path.join(workdir, "digest.bin")
    signature_path = os.path.join(workdir, "signature.bin")
    with open(digest_path, "wb") as f:
        f.write(digest)
    run_openssl(["pkeyutl", "-sign", "-inkey", private_key, "-in", digest_path, "-out", signature_path])
    with open(signature_path, "rb") as f:
        return f.read()


def liveupdate_resource(content, compress, encrypt, key):
    """The downloaded form of a resource: header and payload."""
    stored, csize, flags = stored_form(content, compress, encrypt, key)
    if csize != UNCOMPRESSED:
        flags |= ENTRY_FLAG_COMPRESSED
    header = struct.pack(">IB11x", len(content), flags)
    assert len(header) == LIVEUPDATE_HEADER_SIZE
    return header + stored, stored


def parse_dependants(specs):
    pairs = []
    for spec in specs:
        url, sep, pattern = spec.partition("=")
        if not sep or not url or not pattern:
            raise BundleError("--dependants wants URL=GLOB, got %r" % spec)
        pairs.append((url, pattern))
    return pairs


def make_bundle(args):
    key = archive_key(args)
    files = collect(args.input)
    if not files:
        raise BundleError("no files under %s" % args.input)

    archived = []
    downloads = []
    digests = {}
    excluded_urls = set()
    for url, content in files:
        compress, encrypt = not matches(url, args.store), matches(url, args.encrypt)
        digest = hashlib.new(args.resource_hash, content).digest()
        if matches(url, args.exclude):
            excluded_urls.add(url)
            if args.liveupdate_output:
                download, payload = liveupdate_resource(content, compress, encrypt, key)
                digest = hashlib.new(args.resource_hash, payload).digest()
                downloads.append((digest.hex(), download))
        else:
            archived.append((url, content, compress, encrypt))
        digests[url] = digest

    dependants = {}
    for url, pattern in parse_dependants(args.dependants):
        if url not in digests:
            raise BundleError("--dependants names %s, which is not among the resources" % url)
        dependants.setdefault(url, []).extend(digests[u] for u, _ in files if fnmatch.fnmatchcase(u, pattern))
    manifest_entries = [(hash64(url.encode()), url, digests[url], EXCLUDED if url in excluded_urls else BUNDLED,
                         dependants.get(url, [])) for url, _ in files]

    index, data, index_md5, stats = build_archive(archived, key, args.resource_hash)
    proto_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    manifest_data = protoc_encode(args.protoc, proto_root, "ManifestData", manifest_data_text(args, manifest_entries))

    os.makedirs(args.output, exist_ok=True)
    out = lambda ext: os.path.join(args.output, args.name + ext)
    with tempfile.TemporaryDirectory() as workdir:
        private_key = args.private_key
        if not private_key:
            private_key = os.path.join(workdir, "throwaway.pem")
            run_openssl(["genrsa", "-out", private_key, "2048"])
        signature = sign(private_key, hashlib.new(args.signature_hash, manifest_data).digest(), workdir)
        run_openssl(["pkey", "-in", private_key, "-pubout", "-outform", "DER", "-out", out(".public.der")])

    manifest_file = protoc_encode(args.protoc, proto_root, "ManifestFile",
                                  "data: %s\nsignature: %s\narchive_identifier: %s\n"
                                  % (text_bytes(manifest_data), text_bytes(signature), text_bytes(index_md5)))
    for ext, blob in ((".arci", index), (".arcd", data), (".zvmanifest", manifest_file)):
        with open(out(ext), "wb") as f:
            f.write(blob)
    if args.liveupdate_output:
        os.makedirs(args.liveupdate_output, exist_ok=True)
        for name, blob in downloads:
            with open(os.path.join(args.liveupdate_output, name), "wb") as f:
                f.write(blob)
    print("%s: %d resources (%d archived: %d compressed, %d stored, %d encrypted, %d duplicates), %d excluded"
          % (out(".zvmanifest"), len(files), len(archived), stats["compressed"], stats["stored"],
             stats["encrypted"], stats["duplicates"], len(files) - len(archived)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--input", required=True, help="directory of compiled resources")
    parser.add_argument("--output", required=True, help="directory the bundle is written to")
    parser.add_argument("--name", default="game", help="base name of the bundle files")
    parser.add_argument("--private-key", help="PEM private RSA key to sign with (default: a throwaway key)")
    parser.add_argument("--archive-key-file", help="file whose first line is the archive key")
    parser.add_argument("--encrypt", action="append", default=[], metavar="GLOB")
    parser.add_argument("--store", action="append", default=[], metavar="GLOB")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB")
    parser.add_argument("--resource-hash", choices=sorted(HASHES), default="sha1")
    parser.add_argument("--signature-hash", choices=sorted(HASHES), default="sha256")
    parser.add_argument("--project-id", default="ombrik", help="text whose SHA-1 identifies the project")
    parser.add_argument("--engine-version", action="append", default=[], metavar="TEXT")
    parser.add_argument("--liveupdate-output", metavar="DIR", help="where excluded resources are written for live update")
    parser.add_argument("--dependants", action="append", default=[], metavar="URL=GLOB")
    parser.add_argument("--manifest-version", type=int, default=MANIFEST_VERSION)
    parser.add_argument("--magic-number", type=lambda s: int(s, 0), default=MANIFEST_MAGIC_NUMBER)
    parser.add_argument("--protoc", default="protoc")
    args = parser.parse_args()
    try:
        make_bundle(args)
    except (BundleError, OSError) as e:
        sys.stderr.write("make_bundle.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
