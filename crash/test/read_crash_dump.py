#!/usr/bin/env python3
"""Independent reader of a crash dump: checks its size, header, signal number, user fields, back trace
and module list (against a copy of /proc/PID/maps taken before the process was killed).

    read_crash_dump.py DUMP --signum N [--maps MAPS] [--min-frames K] [--extra TEXT]
                       [--functions MODULE]... [--exported-functions MODULE]...

Prints "ok frames=<count> first_module=<name>" and exits with 0, or prints what is wrong and exits with 1.
--functions names the function of every symbol line of the module at the path MODULE with
`addr2line -f -C -e MODULE OFFSET`, --exported-functions by the nearest exported symbol at or below the
offset (`nm -D`), each as a line "functions MODULE: name,name,...", innermost first.
"""
import argparse
import struct
import subprocess
import sys


def module_lines(extra, module):
    """(module, offset) of each symbol line "0xADDR name+0xOFFSET" that names the module at that path
    (as the dump names modules: without the leading "/", cut at 63 characters)."""
    found = []
    for line in extra.split("\n"):
        fields = line.split(" ", 1)
        if len(fields) != 2 or "+0x" not in fields[1]:
            continue
        name, offset = fields[1].rsplit("+", 1)
        if name == module[1:][:63]:
            found.append((module, int(offset, 16)))
    return found


def addr2line_functions(lines):
    if not lines:
        return []
    out = subprocess.run(["addr2line", "-f", "-C", "-e", lines[0][0]] + ["%#x" % o for _, o in lines],
                         capture_output=True, text=True).stdout.split("\n")
    return out[0:2 * len(lines):2]


def exported_functions(lines):
    if not lines:
        return []
    symbols = []
    for line in subprocess.run(["nm", "-D", "--defined-only", lines[0][0]], capture_output=True,
                               text=True).stdout.split("\n"):
        fields = line.split()
        if len(fields) == 3 and fields[1] in "TtWi":
            symbols.append((int(fields[0], 16), fields[2].split("@")[0]))
    symbols.sort()
    names = []
    for _, offset in lines:
        below = [name for address, name in symbols if address <= offset]
        names.append(below[-1] if below else "?")
    return names

SIZE = 51152
OFF_VERSION = 8
OFF_USER = 456
OFF_MODULE_NAME = 8648
OFF_MODULE_ADDR = 16840
OFF_SIGNUM = 17864
OFF_PTR_COUNT = 17868
OFF_PTR = 17872
OFF_EXTRA = 18384


def text(data, offset, size):
    return data[offset:offset + size].split(b"\0", 1)[0].decode("utf-8", "replace")


def executable_mappings(path):
    modules = []
    with open(path) as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) < 6 or "x" not in fields[1]:
                continue
            name = fields[5].rstrip("\n")
            if not name.startswith("/"):
                continue
            start = int(fields[0].split("-")[0], 16)
            modules.append((name[1:][:63], start))
    return modules[:128]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump")
    parser.add_argument("--signum", type=int, required=True)
    parser.add_argument("--maps")
    parser.add_argument("--min-frames", type=int, default=1)
    parser.add_argument("--extra")
    parser.add_argument("--functions", action="append", default=[])
    parser.add_argument("--exported-functions", action="append", default=[])
    args = parser.parse_args()

    data = open(args.dump, "rb").read()
    problems = []
    if len(data) != SIZE:
        print("size %d, expected %d" % (len(data), SIZE))
        return 1
    version, struct_size = struct.unpack_from("<II", data, 0)
    if (version, struct_size) != (2, 51144):
        problems.append("header %d %d" % (version, struct_size))
    if text(data, OFF_VERSION, 32) != "1.2.3":
        problems.append("engine version %r" % text(data, OFF_VERSION, 32))
    if text(data, OFF_USER, 256) != "player=42":
        problems.append("user field 0 %r" % text(data, OFF_USER, 256))
    if text(data, OFF_USER + 31 * 256, 256) != "u" * 255:
        problems.append("user field 31 has %d characters" % len(text(data, OFF_USER + 31 * 256, 256)))
    signum, = struct.unpack_from("<i", data, OFF_SIGNUM)
    if signum != args.signum:
        problems.append("signal %d, expected %d" % (signum, args.signum))

    names = [text(data, OFF_MODULE_NAME + i * 64, 64) for i in range(128)]
    addrs = list(struct.unpack_from("<128Q", data, OFF_MODULE_ADDR))
    recorded = [(n, a) for n, a in zip(names, addrs) if a]
    if args.maps:
        expected = executable_mappings(args.maps)
        if recorded != expected:
            problems.append("modules differ from the maps:\n  dump %r\n  maps %r" % (recorded[:6], expected[:6]))

    count, = struct.unpack_from("<I", data, OFF_PTR_COUNT)
    if not args.min_frames <= count <= 64:
        problems.append("%d back trace addresses" % count)
    ptrs = struct.unpack_from("<%dQ" % min(count, 64), data, OFF_PTR)
    extra = text(data, OFF_EXTRA, 32768)
    lines = extra.split("\n")
    for i, ptr in enumerate(ptrs):
        if i >= len(lines) or not lines[i].startswith("0x") or int(lines[i].split()[0], 16) != ptr:
            problems.append("symbol line %d %r does not name address %#x" % (i, lines[i] if i < len(lines) else None, ptr))
            break
    if args.extra is not None and not extra.endswith("\n" + args.extra):
        problems.append("extra text does not end with %r: %r" % (args.extra, extra[-60:]))

    if problems:
        print("\n".join(problems))
        return 1
    for module in args.functions:
        print("functions %s: %s" % (module, ",".join(addr2line_functions(module_lines(extra, module)))))
    for module in args.exported_functions:
        print("functions %s: %s" % (module, ",".join(exported_functions(module_lines(extra, module)))))
    first = recorded[0][0] if recorded else ""
    print("ok frames=%d first_module=%s" % (count, first))
    return 0


if __name__ == "__main__":
    sys.exit(main())
