#!/usr/bin/python3
"""Makes the fixtures of the crypt, zlib, zip, LZ4 and image tests with outside tools.

Usage: make_fixtures.py <crypt|zlib|zip|lz4|image> <output directory>

Every input is generated here from a fixed seed; every expected value comes from a tool the engine does
not contain (openssl, base64, gzip, zip, python's zlib/zipfile/lz4, ImageMagick).
"""
import os
import random
import subprocess
import sys
import zipfile
import zlib


def run(args, cwd=None, stdout=None):
    subprocess.run(args, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)


def output(args, cwd=None):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, check=True).stdout


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def text_bytes(rng, size):
    """Compressible text: words from a small vocabulary."""
    words = [b'sprite', b'atlas', b'collection', b'factory', b'render', b'script', b'go', b'vmath',
             b'message', b'socket', b'\n', b'0123', b'caf\xc3\xa9']
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b' '
    return bytes(out[:size])


def noise_bytes(rng, size):
    return bytes(rng.getrandbits(8) for _ in range(size))


def make_crypt(out):
    rng = random.Random(111)
    lines_digest = []
    lines_base64 = []
    for n in (0, 1, 2, 3, 55, 56, 64, 1000, 65537):
        name = 'data_%d.bin' % n
        write(os.path.join(out, name), noise_bytes(rng, n))
        for algo in ('md5', 'sha1', 'sha256', 'sha512'):
            hexdigest = output(['openssl', 'dgst', '-' + algo, '-r', name], cwd=out).split()[0].decode()
            lines_digest.append('%s %s %s' % (name, algo, hexdigest))
        encoded = output(['base64', '-w0', name], cwd=out).decode()
        lines_base64.append('%s %s' % (name, encoded or '-'))
    write(os.path.join(out, 'digests.txt'), ('\n'.join(lines_digest) + '\n').encode())
    write(os.path.join(out, 'base64.txt'), ('\n'.join(lines_base64) + '\n').encode())

    # A manifest-style signature: an RSA key signs a digest with PKCS #1 v1.5 padding.
    run(['openssl', 'genrsa', '-out', 'key.pem', '2048'], cwd=out, stdout=subprocess.DEVNULL)
    run(['openssl', 'rsa', '-in', 'key.pem', '-pubout', '-outform', 'DER', '-out', 'public.der'], cwd=out)
    for algo in ('sha256', 'sha512'):
        digest = 'digest_%s.bin' % algo
        run(['openssl', 'dgst', '-' + algo, '-binary', '-out', digest, 'data_1000.bin'], cwd=out)
        run(['openssl', 'pkeyutl', '-sign', '-inkey', 'key.pem', '-in', digest, '-out', 'signature_%s.bin' % algo], cwd=out)
    # More than the 64 bytes a signed digest may have; pkeyutl refuses such inputs, rsautl still signs them.
    write(os.path.join(out, 'long.bin'), noise_bytes(rng, 100))
    run(['openssl', 'rsautl', '-sign', '-inkey', 'key.pem', '-in', 'long.bin', '-out', 'signature_long.bin'], cwd=out)
    # A public key of another kind.
    run(['openssl', 'genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', 'ec.pem'], cwd=out)
    run(['openssl', 'pkey', '-in', 'ec.pem', '-pubout', '-outform', 'DER', '-out', 'ec_public.der'], cwd=out)


def make_zlib(out):
    rng = random.Random(112)
    text = text_bytes(rng, 100000)
    write(os.path.join(out, 'text.bin'), text)
    with open(os.path.join(out, 'text.gz'), 'wb') as f:
        run(['gzip', '-c', '-n', '-9', 'text.bin'], cwd=out, stdout=f)
    write(os.path.join(out, 'text.zlib'), zlib.compress(text, 6))
    exact = text_bytes(rng, 16384)
    write(os.path.join(out, 'exact.bin'), exact)
    write(os.path.join(out, 'exact.zlib'), zlib.compress(exact, 9))
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    write(os.path.join(out, 'raw.deflate'), raw.compress(text) + raw.flush())
    with_dict = zlib.compressobj(6, zlib.DEFLATED, 15, zdict=b'sprite atlas collection')
    write(os.path.join(out, 'dict.zlib'), with_dict.compress(text[:1000]) + with_dict.flush())


def list_archive(path):
    lines = []
    with zipfile.ZipFile(path) as zf:
        for info in zf.infolist():
            lines.append('%s\t%d\t%d\t%d' % (info.filename, 1 if info.is_dir() else 0, info.file_size, info.compress_type))
    write(path + '.list', ('\n'.join(lines) + '\n').encode())
    return lines


def make_zip(out):
    rng = random.Random(113)
    tree = os.path.join(out, 'tree')
    files = {
        'hello.txt': b'hello zip\n',
        'sub/text.txt': text_bytes(rng, 40000),
        'sub/noise.bin': noise_bytes(rng, 3000),
        'sub/empty.txt': b'',
    }
    for name, data in files.items():
        write(os.path.join(tree, name), data)
    os.makedirs(os.path.join(tree, 'emptydir'), exist_ok=True)

    run(['zip', '-q', '-r', '-X', os.path.join('..', 'infozip.zip'), 'hello.txt', 'sub', 'emptydir'], cwd=tree)

    with zipfile.ZipFile(os.path.join(out, 'python.zip'), 'w') as zf:
        zf.write(os.path.join(tree, 'hello.txt'), 'hello.txt', compress_type=zipfile.ZIP_STORED)
        zf.mkdir('sub')
        zf.write(os.path.join(tree, 'sub/text.txt'), 'sub/text.txt', compress_type=zipfile.ZIP_DEFLATED)
        zf.write(os.path.join(tree, 'sub/noise.bin'), 'sub/noise.bin', compress_type=zipfile.ZIP_DEFLATED)
        zf.write(os.path.join(tree, 'sub/empty.txt'), 'sub/empty.txt', compress_type=zipfile.ZIP_STORED)

    for archive in ('infozip.zip', 'python.zip'):
        lines = list_archive(os.path.join(out, archive))
        kinds = {(l.split('\t')[1], l.split('\t')[3]) for l in lines}
        # Each archive must hold a directory, a stored file and a deflated file.
        if not ({('1', '0')} <= kinds and ('0', '0') in kinds and ('0', '8') in kinds):
            sys.exit('%s lacks a directory, stored or deflated entry: %s' % (archive, lines))


def make_lz4(out):
    import lz4.block
    rng = random.Random(114)
    inputs = {
        'text': text_bytes(rng, 65536),
        'noise': noise_bytes(rng, 5000),
        'small': b'abc',
        'empty': b'',
    }
    lines = []
    for name, data in inputs.items():
        write(os.path.join(out, name + '.bin'), data)
        write(os.path.join(out, name + '.lz4'), lz4.block.compress(data, store_size=False))
        write(os.path.join(out, name + '.hc.lz4'),
              lz4.block.compress(data, mode='high_compression', compression=12, store_size=False))
        lines.append(name)
    write(os.path.join(out, 'inputs.txt'), ('\n'.join(lines) + '\n').encode())


def png_colour_type(path):
    with open(path, 'rb') as f:
        header = f.read(26)
    return header[25]


def make_image(out):
    width, height = 4, 3
    rng = random.Random(115)
    # (raw format, channels, PNG colour type); alpha stays above 0 so no encoder may drop the colour.
    kinds = [('gray', 1, 0), ('graya', 2, 4), ('rgb', 3, 2), ('rgba', 4, 6)]
    for fmt, channels, colour_type in kinds:
        pixels = bytearray()
        for i in range(width * height * channels):
            is_alpha = channels in (2, 4) and i % channels == channels - 1
            pixels.append(rng.randrange(1, 256) if is_alpha else rng.randrange(256))
        write(os.path.join(out, fmt + '.raw'), bytes(pixels))
        png = fmt + '.png'
        run(['convert', '-size', '%dx%d' % (width, height), '-depth', '8', '%s:%s.raw' % (fmt, fmt),
             '-define', 'png:color-type=%d' % colour_type, '-define', 'png:bit-depth=8', png], cwd=out)
        if png_colour_type(os.path.join(out, png)) != colour_type:
            sys.exit('%s has PNG colour type %d, not %d' % (png, png_colour_type(os.path.join(out, png)), colour_type))
    run(['convert', '-size', '16x8', 'xc:rgb(200,100,50)', '-quality', '100', 'rgb.jpg'], cwd=out)
    run(['convert', '-size', '16x8', 'xc:gray(77)', '-colorspace', 'Gray', '-quality', '100', 'gray.jpg'], cwd=out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    {'crypt': make_crypt, 'zlib': make_zlib, 'zip': make_zip, 'lz4': make_lz4, 'image': make_image}[kind](out)


if __name__ == '__main__':
    main()
