#!/usr/bin/python3
"""Expected JSON document nodes, computed with python's json module.

Input: a file with one JSON text per line, hex-encoded (UTF-8). Output, per text, either "error" (python
rejects the text) or "ok <n>" followed by n node lines in document order (each value, then its
descendants):

    <type> <start> <end> <size> <sibling> <hex of the node's text>

type: 0 primitive, 1 object, 2 array, 3 string. Offsets are bytes of the original text. A string starts
after its opening quote and ends where its unescaped text ends (start + its unescaped length); each
\\u escape is the UTF-8 of its own 16-bit value, so an escaped surrogate pair gives two three-byte
sequences. size counts an array's elements, and an object's keys and values alike. sibling is
the next element of an array or the next key of an object, else -1. The text is printed as "x" and its
hex digits; containers print "-" instead.
"""
import json
import re
import sys
from json.decoder import scanstring

WHITESPACE = ' \t\n\r'
DECODER = json.JSONDecoder()


ESCAPES = {'"': '"', '/': '/', '\\': '\\', 'b': '\b', 'f': '\f', 'n': '\n', 'r': '\r', 't': '\t'}


def unescape(match):
    e = match.group(1)
    return chr(int(e[1:], 16)) if e[0] == 'u' else ESCAPES[e]


class Walker:
    def __init__(self, text):
        self.text = text
        # Byte offset of every character index, and of the end.
        self.offset = [0]
        for ch in text:
            self.offset.append(self.offset[-1] + len(ch.encode('utf-8', 'surrogatepass')))
        self.nodes = []

    def skip(self, i):
        while i < len(self.text) and self.text[i] in WHITESPACE:
            i += 1
        return i

    def string(self, i):
        value, end = scanstring(self.text, i + 1)
        start = self.offset[i + 1]
        # Characters written as themselves keep their UTF-8; each \u escape becomes the UTF-8 of its own
        # 16-bit value. Joined up again, the bytes must be python's value.
        data = re.sub(r'\\(u[0-9a-fA-F]{4}|.)', unescape, self.text[i + 1:end - 1]).encode('utf-8', 'surrogatepass')
        assert data.decode('utf-8', 'surrogatepass').encode('utf-16-le', 'surrogatepass').decode('utf-16-le', 'surrogatepass') == value
        self.nodes.append([3, start, start + len(data), 0, -1, data])
        return end

    def value(self, i):
        c = self.text[i]
        if c == '"':
            return self.string(i)
        if c in '[{':
            index = len(self.nodes)
            node = [1 if c == '{' else 2, self.offset[i], None, 0, -1, None]
            self.nodes.append(node)
            children = []
            j = self.skip(i + 1)
            close = '}' if c == '{' else ']'
            while self.text[j] != close:
                children.append(len(self.nodes))
                if c == '{':
                    j = self.skip(self.string(j))
                    assert self.text[j] == ':'
                    j = self.skip(j + 1)
                    children.append(len(self.nodes))
                j = self.skip(self.value(j))
                if self.text[j] == ',':
                    j = self.skip(j + 1)
            node[2] = self.offset[j + 1]
            node[3] = len(children)
            step = 2 if c == '{' else 1
            for k in range(0, len(children) - step, step):
                self.nodes[children[k]][4] = children[k + step]
            return j + 1
        _, end = DECODER.raw_decode(self.text, i)
        data = self.text[i:end].encode('utf-8')
        self.nodes.append([0, self.offset[i], self.offset[end], 0, -1, data])
        return end


def main():
    with open(sys.argv[1]) as f:
        lines = f.read().split('\n')
    out = []
    for line in lines:
        if not line:
            continue
        raw = bytes.fromhex(line)
        try:
            text = raw.decode('utf-8')
            json.loads(text)
        except ValueError:
            out.append('error')
            continue
        walker = Walker(text)
        walker.value(walker.skip(0))
        out.append('ok %d' % len(walker.nodes))
        for t, start, end, size, sibling, data in walker.nodes:
            out.append('%d %d %d %d %d %s' % (t, start, end, size, sibling, 'x' + data.hex() if data is not None else '-'))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
