// The schema generator (tools/rsf_gen.py): it refuses what the loader and saver cannot handle, at build
// time, naming the schema and field; and it names what it generates as the code expects.
#include <sys/stat.h>

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "rsf/test/rsf_test_util.h"

namespace
{
    // Tests the generator from outside, as a build would run it: Generate writes a schema into a
    // directory of its own, lets protoc turn it into a descriptor set and runs the Python script
    // over that set. ShellRun carries the exit status and the joined output back to the test. One
    // test expects refusals with a given message, the other reads the generated header, source and
    // registration list and looks for expected text.
    struct ShellRun
    {
        int m_Status;
        std::string m_Output;
    };

    // Runs a shell command of the test's own making, with stderr joined to stdout.
    ShellRun Shell(const std::string& command)
    {
        ShellRun run;
        run.m_Status = zvTest::RunCommand(command + " 2>&1", &run.m_Output);
        return run;
    }

    // Writes the schema, runs protoc and the generator over it; the generator's run.
    ShellRun Generate(const std::string& name, const std::string& schema)
    {
        std::string dir = std::string(ZV_TEST_BINARY_DIR) + "/generator/" + name;
        // The directories must exist before the schema is written and before the generator puts
        // its files into out.
        Shell("mkdir -p '" + dir + "/out'");
        // EXPECT is used since gtest's ASSERT macros return without a value and so do not compile
        // in a function that returns a ShellRun.
        EXPECT_TRUE(zvRsfTestUtil::WriteFile(dir + "/" + name + ".proto", schema));
        // The -I directory makes protoc record the schema as plain "name.proto", the same name
        // that the generator gets as its last argument. Imported files go into the set as well.
        ShellRun protoc = Shell(std::string("'") + ZV_PROTOC + "' --include_imports --descriptor_set_out='" + dir +
                           "/set.desc' -I'" + dir + "' '" + dir + "/" + name + ".proto'");
        EXPECT_EQ(0, protoc.m_Status) << protoc.m_Output;
        // This status is left for the caller to judge, since some tests want the generator to
        // fail.
        return Shell(std::string("'") + ZV_PYTHON + "' '" + ZV_RSF_GENERATOR + "' --descriptor-set '" + dir +
                     "/set.desc' --out-dir '" + dir + "/out' --register '" + dir + "/out/register.inc' " + name + ".proto");
    }
}

TEST(RsfGenerator, RefusesWhatRsfCannotRead)
{
    // The name also becomes the directory and the schema's file name, which is why some expected
    // messages start with it, as in "packed.proto:".
    struct Case { const char* name; const char* schema; const char* message; };
    // The numbers in the type messages are protobuf's own type codes. The group is declared as G
    // but reported as g because protoc lowercases the field name of a group. 4194304 is one above
    // the highest accepted field number.
    const Case cases[] = {
        { "packed", "syntax = \"proto2\"; package p; message M { repeated int32 a = 1 [packed = true]; }",
          "packed.proto: p.M.a: packed repeated fields are not supported" },
        { "sint32", "syntax = \"proto2\"; package p; message M { optional sint32 a = 1; }",
          "sint32.proto: p.M.a: field type 17 is not supported" },
        { "fixed32", "syntax = \"proto2\"; package p; message M { optional fixed32 a = 1; }",
          "p.M.a: field type 7 is not supported" },
        { "group", "syntax = \"proto2\"; package p; message M { optional group G = 1 { optional int32 x = 2; } }",
          "p.M.g: field type 10 is not supported" },
        { "repeated_bytes", "syntax = \"proto2\"; package p; message M { repeated bytes a = 1; }",
          "p.M.a: repeated bytes fields are not supported" },
        { "proto3", "syntax = \"proto3\"; package p; message M { int32 a = 1; }",
          "proto3.proto: only proto2 schemas are supported" },
        { "oneof", "syntax = \"proto2\"; package p; message M { oneof o { int32 a = 1; } }",
          "p.M: oneof is not supported" },
        { "big_number", "syntax = \"proto2\"; package p; message M { optional int32 a = 4194304; }",
          "p.M.a: field number above 4194303" },
    };
    for (const Case& c : cases)
    {
        ShellRun run = Generate(c.name, c.schema);
        // An uncaught Python exception also exits with 1, so the status alone does not prove a
        // refusal; the search for the message below does.
        EXPECT_EQ(1, run.m_Status) << c.name;
        EXPECT_NE(std::string::npos, run.m_Output.find(c.message)) << c.name << ": " << run.m_Output;
    }

    std::string many = "syntax = \"proto2\"; package p; message M {";
    // One field more than the limit of 128. Numbers start at 1 because protobuf has no field
    // number 0.
    for (int i = 1; i <= 129; ++i)
        many += " optional int32 f" + std::to_string(i) + " = " + std::to_string(i) + ";";
    ShellRun run = Generate("many_fields", many + " }");
    EXPECT_EQ(1, run.m_Status);
    EXPECT_NE(std::string::npos, run.m_Output.find("p.M: 129 fields, at most 128 are supported")) << run.m_Output;
}

TEST(RsfGenerator, Names)
{
    ShellRun run = Generate("names",
                       "syntax = \"proto2\"; package zvNamesRSF;"
                       " message PlayAnimation { optional uint64 url_hash = 1; optional Inner.Deep inner = 2;"
                       "   message Inner { message Deep { optional float w = 1 [default = 1]; } } }"
                       " enum HashAlgorithm { HASH_SHA1 = 1; }");
    // Stops here on failure: the files read below could be absent or left by an earlier run.
    ASSERT_EQ(0, run.m_Status) << run.m_Output;
    std::string dir = std::string(ZV_TEST_BINARY_DIR) + "/generator/names/out/";
    std::string header, source, reg;
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(dir + "names_rsf.h", &header));
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(dir + "names_rsf.cpp", &source));
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(dir + "register.inc", &reg));
    // Covers the naming rules: url_hash becomes m_UrlHash, and a nested type is written with its
    // full scope in C++ and with underscores in descriptor names.
    const char* in_header[] = {
        "namespace zvNamesRSF {", "struct PlayAnimation", "uint64_t m_UrlHash;", "::zvNamesRSF::PlayAnimation::Inner::Deep m_Inner;",
        "static zvRSF::Descriptor* m_RSFDescriptor;", "static const uint64_t m_RSFHash = ",
        "extern zvRSF::Descriptor zvNamesRSF_PlayAnimation_Inner_Deep_DESCRIPTOR;",
        "extern zvRSF::EnumDescriptor zvNamesRSF_HashAlgorithm_DESCRIPTOR;", "enum HashAlgorithm : int32_t",
    };
    for (const char* text : in_header)
        EXPECT_NE(std::string::npos, header.find(text)) << text;
    // The default 1 of a float is stored as its four bytes in little-endian order: 1.0f is
    // 0x3f800000, hence 00 00 80 3f.
    const char* in_source[] = { "\"play_animation\"", "\"deep\"", "\"hash_algorithm\"",
                                "zvNamesRSF_PlayAnimation_Inner_Deep_w_DEFAULT_VALUE[] = \"\\x00\\x00\\x80\\x3f\";" };
    for (const char* text : in_source)
        EXPECT_NE(std::string::npos, source.find(text)) << text;
    // Outer before nested, in declaration order.
    size_t outer = reg.find("g_Register_zvNamesRSF_PlayAnimation(");
    // The opening bracket is part of the search text, as the name of Inner is a prefix of the name
    // of Inner_Deep and could otherwise match the wrong entry.
    size_t inner = reg.find("g_Register_zvNamesRSF_PlayAnimation_Inner(");
    size_t deep = reg.find("g_Register_zvNamesRSF_PlayAnimation_Inner_Deep(");
    ASSERT_NE(std::string::npos, outer);
    EXPECT_LT(outer, inner);
    EXPECT_LT(inner, deep);
}
