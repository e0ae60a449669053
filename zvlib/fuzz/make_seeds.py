#!/usr/bin/python3
"""Writes a few seed inputs for one fuzz target: make_seeds.py <zip|lz4|json> <corpus directory>."""
import io
import os
import sys
import zipfile


def zip_seeds():
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as zf:
        zf.writestr(zipfile.ZipInfo('stored.txt'), b'stored entry\n')
        zf.mkdir('dir')
        zf.writestr('dir/deflated.txt', b'deflated entry ' * 20, compress_type=zipfile.ZIP_DEFLATED)
    return {'archive.zip': out.getvalue()}


def lz4_seeds():
    import lz4.block
    text = b'an lz4 block, an lz4 block, an lz4 block' * 4
    return {
        'text.lz4': lz4.block.compress(text, store_size=False),
        'sized.lz4': len(text).to_bytes(2, 'little') + lz4.block.compress(text, store_size=False),
        'empty.lz4': lz4.block.compress(b'', store_size=False),
    }


def json_seeds():
    return {
        'object.json': b'{"a":1,"b":[true,null,"x\\u00e9\\n"],"c":{"d":-1.5e3}}',
        'array.json': b'[[],[1,2,[3]],{"k":"v"}]',
        'lenient.json': b'{"a" 1 "b":2,,} [1 2]',
        'escapes.json': b'"\\ud83d\\ude00\\"\\\\\\/\\b\\f\\r\\t"',
    }


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, data in {'zip': zip_seeds, 'lz4': lz4_seeds, 'json': json_seeds}[kind]().items():
        with open(os.path.join(out, 'seed_' + name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
