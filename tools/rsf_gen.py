#!/usr/bin/python3
"""rsf code generator: C++ message structs and descriptor tables from a protoc descriptor set.

Usage (the build runs it through zv_rsf_library, cmake/Rsf.cmake):
  rsf_gen.py --descriptor-set lib.desc --out-dir GEN --register lib_register.inc a/proto/x.proto ...

The descriptor set comes from `protoc --include_imports --descriptor_set_out=...`; the schema files named
on the command line (as protoc names them, relative to the import root) each give GEN/<path>_rsf.h and
GEN/<path>_rsf.cpp. The register file holds the registration objects of every message of those files,
in the order of the files given and, within a file, in declaration order (an outer message before its
nested ones). The build includes every library's register file into one translation unit, so that
registration, and with it the descriptor found for a name two schemas share, is the same on every build.
"""

import argparse
import os
import struct
import sys

from google.protobuf import descriptor_pb2, text_encoding

FDP = descriptor_pb2.FieldDescriptorProto

# The maths messages are the Vector Math types rather than generated structs.
VECTORMATH_HEADER = "zvsdk/zvlib/vectormath.h"
MATHS_TYPES = {
    ".zvMath.Point3": "zvVectormath::Point3",
    ".zvMath.Vector3": "zvVectormath::Vector3",
    ".zvMath.Vector4": "zvVectormath::Vector4",
    ".zvMath.Quat": "zvVectormath::Quat",
    ".zvMath.Matrix4": "zvVectormath::Matrix4",
}

SCALAR_CPP = {
    FDP.TYPE_DOUBLE: "double",
    FDP.TYPE_FLOAT: "float",
    FDP.TYPE_INT64: "int64_t",
    FDP.TYPE_UINT64: "uint64_t",
    FDP.TYPE_INT32: "int32_t",
    FDP.TYPE_UINT32: "uint32_t",
    FDP.TYPE_BOOL: "bool",
}
SUPPORTED_TYPES = set(SCALAR_CPP) | {FDP.TYPE_STRING, FDP.TYPE_BYTES, FDP.TYPE_MESSAGE, FDP.TYPE_ENUM}
TYPE_NAMES = {
    1: "TYPE_DOUBLE", 2: "TYPE_FLOAT", 3: "TYPE_INT64", 4: "TYPE_UINT64", 5: "TYPE_INT32", 8: "TYPE_BOOL",
    9: "TYPE_STRING", 11: "TYPE_MESSAGE", 12: "TYPE_BYTES", 13: "TYPE_UINT32", 14: "TYPE_ENUM",
}
LABEL_NAMES = {1: "LABEL_OPTIONAL", 2: "LABEL_REQUIRED", 3: "LABEL_REPEATED"}

RSF_MAX_FIELDS = 128
MAX_FIELD_NUMBER = (1 << 22) - 1

MASK64 = (1 << 64) - 1


class SchemaError(Exception):
    pass


def hash64(data):
    """zvHashBuffer64: the 64-bit MurmurHash2A construction with seed 0 over little-endian words."""
    m = 0xC6A4A7935BD1E995
    r = 47

    def mix(h, k):
        k = (k * m) & MASK64
        k ^= k >> r
        k = (k * m) & MASK64
        h = (h * m) & MASK64
        return h ^ k

    h = 0
    n = len(data) - len(data) % 8
    for i in range(0, n, 8):
        h = mix(h, int.from_bytes(data[i:i + 8], "little"))
    h = mix(h, int.from_bytes(data[n:], "little"))
    h = mix(h, len(data))
    h ^= h >> r
    h = (h * m) & MASK64
    h ^= h >> r
    return h


def snake_case(name):
    """"ManifestFile" -> "manifest_file", "Point3" -> "point3", "IKAnimationTrack" -> "ik_animation_track".

    A run of capitals is one word; its last capital starts the next word when a lower-case letter
    follows it."""
    out = []
    for i, c in enumerate(name):
        if c.isupper():
            prev_upper = i > 0 and name[i - 1].isupper()
            next_lower = i + 1 < len(name) and name[i + 1].islower()
            if i > 0 and (not prev_upper or next_lower):
                out.append("_")
            out.append(c.lower())
        else:
            out.append(c)
    return "".join(out)


def member_name(field_name):
    """"url_hash" -> "m_UrlHash"."""
    return "m_" + "".join(p[:1].upper() + p[1:] for p in field_name.split("_"))


def c_string(data, all_escaped=False):
    """A C string literal of the bytes; the compiler adds the terminating zero."""
    out = []
    for b in data:
        ch = chr(b)
        if all_escaped:
            out.append("\\x%02x" % b)
        elif (ch.isalnum() or ch in " _-.,:;/!#$%&'()*+<=>@[]^{|}~`") and b < 0x80:
            out.append(ch)
        else:
            # Three octal digits never run into the next character.
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


class MessageInfo:
    def __init__(self, file, proto, outer):
        self.file = file
        self.proto = proto
        self.outer = outer                     # enclosing MessageInfo, or None
        names = (outer.names if outer else []) + [proto.name]
        self.names = names                     # outer names first
        self.package = file.package
        self.full = "." + ".".join(([file.package] if file.package else []) + names)
        self.nested = []
        self.enums = []

    @property
    def is_maths(self):
        return self.full in MATHS_TYPES

    @property
    def cpp(self):
        if self.is_maths:
            return MATHS_TYPES[self.full]
        return "::" + "::".join(self.package.split(".") + self.names)

    @property
    def symbol(self):
        return "_".join(self.package.split(".") + self.names)

    def where(self, field=None):
        return "%s: %s%s" % (self.file.name, self.full[1:], "." + field.name if field else "")


class EnumInfo:
    def __init__(self, file, proto, outer):
        self.file = file
        self.proto = proto
        self.outer = outer
        self.names = (outer.names if outer else []) + [proto.name]
        self.package = file.package
        self.full = "." + ".".join(([file.package] if file.package else []) + self.names)

    @property
    def cpp(self):
        return "::" + "::".join(self.package.split(".") + self.names)

    @property
    def symbol(self):
        return "_".join(self.package.split(".") + self.names)


class Schema:
    """Every message and enum of the descriptor set, by full name."""

    def __init__(self, descriptor_set):
        self.files = {f.name: f for f in descriptor_set.file}
        self.messages = {}
        self.enums = {}
        self.file_messages = {}
        self.file_enums = {}
        for f in descriptor_set.file:
            self.file_messages[f.name] = [self._add_message(f, m, None) for m in f.message_type]
            self.file_enums[f.name] = [self._add_enum(f, e, None) for e in f.enum_type]

    def _add_message(self, file, proto, outer):
        info = MessageInfo(file, proto, outer)
        self.messages[info.full] = info
        info.nested = [self._add_message(file, m, info) for m in proto.nested_type]
        info.enums = [self._add_enum(file, e, info) for e in proto.enum_type]
        return info

    def _add_enum(self, file, proto, outer):
        info = EnumInfo(file, proto, outer)
        self.enums[info.full] = info
        return info


def walk(messages):
    """Messages in declaration order, each before its nested ones."""
    for m in messages:
        yield m
        yield from walk(m.nested)


def check_message(schema, msg):
    proto = msg.proto
    if len(proto.field) > RSF_MAX_FIELDS:
        raise SchemaError("%s: %d fields, at most %d are supported" % (msg.where(), len(proto.field), RSF_MAX_FIELDS))
    if proto.oneof_decl:
        raise SchemaError("%s: oneof is not supported" % msg.where())
    if proto.extension or proto.extension_range:
        raise SchemaError("%s: extensions are not supported" % msg.where())
    for field in proto.field:
        if field.type not in SUPPORTED_TYPES:
            raise SchemaError("%s: field type %d is not supported" % (msg.where(field), field.type))
        if field.number > MAX_FIELD_NUMBER:
            raise SchemaError("%s: field number above %d" % (msg.where(field), MAX_FIELD_NUMBER))
        if field.label == FDP.LABEL_REPEATED and field.type == FDP.TYPE_BYTES:
            raise SchemaError("%s: repeated bytes fields are not supported" % msg.where(field))
        if field.options.packed:
            raise SchemaError("%s: packed repeated fields are not supported" % msg.where(field))
        if field.type == FDP.TYPE_MESSAGE and field.type_name not in schema.messages:
            raise SchemaError("%s: unknown message type %s" % (msg.where(field), field.type_name))
        if msg.is_maths and (field.type != FDP.TYPE_FLOAT or field.label != FDP.LABEL_OPTIONAL):
            raise SchemaError("%s: the fields of a maths message are optional floats" % msg.where(field))
    if msg.is_maths and (msg.nested or msg.enums or len(proto.field) not in (4, 16)):
        raise SchemaError("%s: a maths message has 4 or 16 float fields and nothing else" % msg.where())


def default_value(schema, msg, field):
    """The bytes of the field's default (None without one): text for strings, little-endian values."""
    if not field.HasField("default_value"):
        return None
    text = field.default_value
    t = field.type
    if t == FDP.TYPE_STRING:
        return text.encode("utf-8")
    if t == FDP.TYPE_BYTES:
        return text_encoding.CUnescape(text)
    if t == FDP.TYPE_FLOAT:
        return struct.pack("<f", float(text))
    if t == FDP.TYPE_DOUBLE:
        return struct.pack("<d", float(text))
    if t == FDP.TYPE_BOOL:
        return b"\x01" if text == "true" else b"\x00"
    if t == FDP.TYPE_ENUM:
        enum = schema.enums[field.type_name]
        for v in enum.proto.value:
            if v.name == text:
                return struct.pack("<i", v.number)
        raise SchemaError("%s: default %s is not an enumerator" % (msg.where(field), text))
    fmt = {FDP.TYPE_INT32: "<i", FDP.TYPE_UINT32: "<I", FDP.TYPE_INT64: "<q", FDP.TYPE_UINT64: "<Q"}[t]
    return struct.pack(fmt, int(text, 0))


def member_type(schema, field):
    t = field.type
    if t == FDP.TYPE_MESSAGE:
        element = schema.messages[field.type_name].cpp
    elif t == FDP.TYPE_ENUM:
        element = schema.enums[field.type_name].cpp
    elif t == FDP.TYPE_STRING:
        element = "const char*"
    elif t == FDP.TYPE_BYTES:
        return "struct { uint8_t* m_Data; uint32_t m_Count; }"
    else:
        element = SCALAR_CPP[t]
    if field.label == FDP.LABEL_REPEATED:
        return "struct { %s* m_Data; uint32_t m_Count; }" % element
    return element


def sort_scope(schema, scope, top_level):
    """The sibling messages of one scope, each after the siblings it needs complete.

    Inline members need complete types; so do pointers to nested types. At file level a pointer to a
    top-level struct needs only the forward declaration the header starts with.
    """
    def refs(m):
        for f in m.proto.field:
            if f.type == FDP.TYPE_MESSAGE:
                yield f
        for n in m.nested:
            yield from refs(n)

    index = {m.full: i for i, m in enumerate(scope)}
    needs = [set() for _ in scope]
    for i, m in enumerate(scope):
        for f in refs(m):
            target = schema.messages[f.type_name]
            if target.is_maths:
                continue
            if top_level and f.label == FDP.LABEL_REPEATED and target.outer is None:
                continue
            # The sibling of this scope that is the target or holds it.
            t = target
            while t is not None and t.full not in index:
                t = t.outer
            if t is not None and t.full != m.full:
                needs[i].add(index[t.full])
    done = []
    placed = set()
    while len(done) < len(scope):
        ready = [i for i in range(len(scope)) if i not in placed and needs[i] <= placed]
        if not ready:
            cycle = [scope[i].full[1:] for i in range(len(scope)) if i not in placed]
            raise SchemaError("%s: messages contain each other: %s" % (scope[0].file.name, ", ".join(cycle)))
        placed.add(ready[0])
        done.append(scope[ready[0]])
    return done


def header_name(proto_name):
    return proto_name[:-len(".proto")] + "_rsf.h"


def source_name(proto_name):
    return proto_name[:-len(".proto")] + "_rsf.cpp"


def emit_enum(out, enum, indent):
    pad = "    " * indent
    out.append("%senum %s : int32_t" % (pad, enum.proto.name))
    out.append("%s{" % pad)
    for v in enum.proto.value:
        out.append("%s    %s = %d," % (pad, v.name, v.number))
    out.append("%s};" % pad)


def emit_struct(out, schema, msg, indent):
    pad = "    " * indent
    out.append("%sstruct %s" % (pad, msg.proto.name))
    out.append("%s{" % pad)
    for enum in msg.enums:
        emit_enum(out, enum, indent + 1)
        out.append("")
    for nested in sort_scope(schema, msg.nested, False):
        if nested.is_maths:
            continue
        emit_struct(out, schema, nested, indent + 1)
        out.append("")
    for field in msg.proto.field:
        out.append("%s    %s %s;" % (pad, member_type(schema, field), member_name(field.name)))
    if msg.proto.field:
        out.append("")
    out.append("%s    static zvRSF::Descriptor* m_RSFDescriptor;" % pad)
    # A type identity of its own: the hash of the full type name, never that of m_Name.
    out.append("%s    static const uint64_t m_RSFHash = 0x%016xULL;" % (pad, hash64(msg.full[1:].encode())))
    out.append("%s};" % pad)


def generate_header(schema, file):
    messages = schema.file_messages[file.name]
    enums = schema.file_enums[file.name]
    all_messages = list(walk(messages))
    all_enums = list(enums) + [e for m in all_messages for e in m.enums]
    guard = "RSF_GEN_" + "".join(c.upper() if c.isalnum() else "_" for c in header_name(file.name))

    uses_maths = any(m.is_maths for m in all_messages) or any(
        f.type == FDP.TYPE_MESSAGE and schema.messages[f.type_name].is_maths
        for m in all_messages for f in m.proto.field)

    out = []
    out.append("// Generated by tools/rsf_gen.py from %s: edit the schema, not this file." % file.name)
    out.append("#ifndef %s" % guard)
    out.append("#define %s" % guard)
    out.append("")
    out.append("#include <stdint.h>")
    out.append("")
    out.append('#include "rsf/rsf.h"')
    if uses_maths:
        out.append('#include "%s"' % VECTORMATH_HEADER)
    for dep in file.dependency:
        if not dep.startswith("google/protobuf/"):
            out.append('#include "%s"' % header_name(dep))
    out.append("")

    structs = [m for m in sort_scope(schema, messages, True) if not m.is_maths]
    namespaces = file.package.split(".") if file.package else []
    if structs or enums:
        for ns in namespaces:
            out.append("namespace %s {" % ns)
        for m in structs:
            out.append("    struct %s;" % m.proto.name)
        if structs:
            out.append("")
        for e in enums:
            emit_enum(out, e, 1)
            out.append("")
        for m in structs:
            emit_struct(out, schema, m, 1)
            out.append("")
        for ns in reversed(namespaces):
            out.append("} // namespace %s" % ns)
        out.append("")

    for m in all_messages:
        out.append("extern zvRSF::Descriptor %s_DESCRIPTOR;" % m.symbol)
    for e in all_enums:
        out.append("extern zvRSF::EnumDescriptor %s_DESCRIPTOR;" % e.symbol)
    out.append("")

    typed = [m for m in all_messages if not m.is_maths]
    if typed:
        out.append("namespace zvRSF")
        out.append("{")
        for m in typed:
            out.append("    inline Result LoadMessage(const void* buffer, uint32_t buffer_size, %s** message)" % m.cpp)
            out.append("    {")
            out.append("        return LoadMessage(buffer, buffer_size, %s::m_RSFDescriptor, (void**)message);" % m.cpp)
            out.append("    }")
        out.append("}")
        out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


def generate_source(schema, file):
    messages = list(walk(schema.file_messages[file.name]))
    enums = list(schema.file_enums[file.name]) + [e for m in messages for e in m.enums]

    out = []
    out.append("// Generated by tools/rsf_gen.py from %s: edit the schema, not this file." % file.name)
    out.append("#include <stddef.h>")
    out.append("")
    out.append('#include "%s"' % header_name(file.name))
    out.append("")

    for e in enums:
        out.append("static zvRSF::EnumValueDescriptor %s_VALUES_DESCRIPTOR[] =" % e.symbol)
        out.append("{")
        for v in e.proto.value:
            out.append('    { "%s", %d },' % (v.name, v.number))
        out.append("};")
        if len(e.proto.value) > 255:
            raise SchemaError("%s: enum %s has more than 255 values" % (file.name, e.full[1:]))
        out.append("zvRSF::EnumDescriptor %s_DESCRIPTOR = { 1, 0, \"%s\", %s_VALUES_DESCRIPTOR, %d };"
                   % (e.symbol, snake_case(e.proto.name), e.symbol, len(e.proto.value)))
        out.append("")

    for m in messages:
        check_message(schema, m)
        if m.is_maths:
            # The Vector Math type's floats lie in field order; a mirror struct gives their offsets.
            layout = "%s_LAYOUT" % m.symbol
            out.append("namespace")
            out.append("{")
            out.append("    struct %s" % layout)
            out.append("    {")
            for f in m.proto.field:
                out.append("        float %s;" % member_name(f.name))
            out.append("    };")
            out.append("}")
            out.append('static_assert(sizeof(%s) == sizeof(%s), "the fields of %s cover %s");'
                       % (layout, m.cpp, m.full[1:], m.cpp))
            struct_type = layout
        else:
            struct_type = m.cpp

        rows = []
        for f in m.proto.field:
            default = default_value(schema, m, f)
            default_symbol = "0"
            if default is not None:
                default_symbol = "%s_%s_DEFAULT_VALUE" % (m.symbol, f.name)
                scalar = f.type not in (FDP.TYPE_STRING, FDP.TYPE_BYTES)
                out.append("const char %s[] = %s;" % (default_symbol, c_string(default, all_escaped=scalar)))
            sub = "&%s_DESCRIPTOR" % schema.messages[f.type_name].symbol if f.type == FDP.TYPE_MESSAGE else "0"
            rows.append('    { "%s", %d, zvRSF::%s, zvRSF::%s, %s, (uint32_t)offsetof(%s, %s), %s },'
                        % (f.name, f.number, TYPE_NAMES[f.type], LABEL_NAMES[f.label], sub, struct_type,
                           member_name(f.name), default_symbol))
        fields = "0"
        if rows:
            fields = "%s_FIELDS_DESCRIPTOR" % m.symbol
            out.append("static zvRSF::FieldDescriptor %s[] =" % fields)
            out.append("{")
            out.extend(rows)
            out.append("};")
        name = snake_case(m.proto.name)
        out.append('zvRSF::Descriptor %s_DESCRIPTOR = { 1, 0, "%s", 0x%016xULL, (uint32_t)sizeof(%s), %s, %d, 0 };'
                   % (m.symbol, name, hash64(name.encode()), m.cpp, fields, len(rows)))
        if not m.is_maths:
            out.append("zvRSF::Descriptor* %s::m_RSFDescriptor = &%s_DESCRIPTOR;" % (m.cpp[2:], m.symbol))
            out.append("const uint64_t %s::m_RSFHash;" % m.cpp[2:])
        out.append("")
    return "\n".join(out)


def generate_register(schema, files):
    out = ["// Generated by tools/rsf_gen.py: the registration objects of %s, in declaration order."
           % ", ".join(f.name for f in files)]
    for f in files:
        out.append('#include "%s"' % header_name(f.name))
    for f in files:
        for m in walk(schema.file_messages[f.name]):
            out.append("static zvRSF::InternalRegisterDescriptor g_Register_%s(&%s_DESCRIPTOR);" % (m.symbol, m.symbol))
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so that its dependants are not rebuilt."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--descriptor-set", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--register", required=True)
    parser.add_argument("--depfile", help="write a make-style depfile for the descriptor set: every "
                        "schema it was made from, imports included, relative to --source-root")
    parser.add_argument("--source-root", default=".")
    parser.add_argument("protos", nargs="+")
    args = parser.parse_args()

    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(args.descriptor_set, "rb") as f:
        descriptor_set.ParseFromString(f.read())
    schema = Schema(descriptor_set)

    try:
        files = []
        for name in args.protos:
            if name not in schema.files:
                raise SchemaError("%s: not in the descriptor set" % name)
            file = schema.files[name]
            if file.syntax not in ("", "proto2"):
                raise SchemaError("%s: only proto2 schemas are supported" % name)
            if file.extension:
                raise SchemaError("%s: extensions are not supported" % name)
            files.append(file)
        outputs = []
        for file in files:
            source = generate_source(schema, file)
            outputs.append((header_name(file.name), generate_header(schema, file)))
            outputs.append((source_name(file.name), source))
        register = generate_register(schema, files)
    except SchemaError as e:
        sys.stderr.write("rsf_gen: %s\n" % e)
        return 1

    for name, text in outputs:
        write_if_changed(os.path.join(args.out_dir, name), text)
    write_if_changed(args.register, register)
    if args.depfile:
        # The set holds every file it was made from (protoc --include_imports), so the build reruns
        # when any imported schema changes, however many schemas one library has.
        deps = [os.path.join(os.path.abspath(args.source_root), f.name) for f in descriptor_set.file]
        with open(args.depfile, "w") as f:
            f.write("%s: %s\n" % (args.descriptor_set.replace(" ", "\\ "),
                                  " ".join(d.replace(" ", "\\ ") for d in deps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
