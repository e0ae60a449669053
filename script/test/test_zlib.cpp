// zlib.inflate and zlib.deflate against python's zlib module and gzip.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/append_buffer.h"
#include "script/test/script_test_util.h"
#include "script/test/scratch.h"
#include "zvlib/test/codec_test_util.h"

namespace
{
    struct Payload
    {
        const char* m_Name;
        std::string m_Bytes;
    };

    std::vector<Payload> Payloads()
    {
        std::string text;
        for (int i = 0; i < 40000; ++i)
            text += "line " + std::to_string(i % 97) + " of the payload\n";
        return {
            { "empty", "" },
            { "one_byte", "a" },
            { "zeros", std::string(100000, '\0') },
            { "random", PseudoRandomBytes(200000, 7) },
            { "text", text }, // about 1 MiB, many output chunks
        };
    }
}

struct ZlibTest : public ScriptTest
{
    // zlib.<function>(bytes); false with the error text in *out when it raised.
    bool Call(const char* function, const std::string& bytes, std::string* out)
    {
        lua_getglobal(L, "pcall");
        lua_getglobal(L, "zlib");
        lua_getfield(L, -1, function);
        lua_remove(L, -2);
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_call(L, 2, 2);
        bool ok = lua_toboolean(L, -2) != 0;
        size_t size = 0;
        const char* data = lua_tolstring(L, -1, &size);
        *out = data ? std::string(data, size) : std::string("<not a string>");
        lua_pop(L, 2);
        return ok;
    }

    std::string Path(const std::string& name) { return m_Dir / name; }

    // Runs python with `code` on the files in and out of the scratch directory.
    void Python(const std::string& code, const std::string& in, const std::string& out)
    {
        std::string command = std::string(zvCodecTest::PYTHON) + " -c '" + code + "' '" + Path(in) + "' '" + Path(out) + "'";
        ASSERT_EQ(0, zvCodecTest::RunCommand(command)) << command;
    }

    TempDir m_Dir;
};

TEST_F(ZlibTest, DeflatedStringsInflateInPython)
{
    for (const Payload& p : Payloads())
    {
        std::string deflated;
        ASSERT_TRUE(Call("deflate", p.m_Bytes, &deflated)) << p.m_Name << ": " << deflated;
        // A zlib stream: CMF says deflate with a 32 KiB window.
        ASSERT_GE(deflated.size(), 2u);
        EXPECT_EQ(0x78, (uint8_t)deflated[0]) << p.m_Name;
        zvCodecTest::WriteFile(Path("deflated"), deflated.data(), deflated.size());
        Python("import sys, zlib; open(sys.argv[2], \"wb\").write(zlib.decompress(open(sys.argv[1], \"rb\").read()))",
               "deflated", "inflated");
        std::vector<uint8_t> inflated = zvCodecTest::ReadFile(Path("inflated"));
        EXPECT_TRUE(std::string(inflated.begin(), inflated.end()) == p.m_Bytes) << p.m_Name;

        std::string round_trip;
        ASSERT_TRUE(Call("inflate", deflated, &round_trip)) << p.m_Name;
        EXPECT_TRUE(round_trip == p.m_Bytes) << p.m_Name;
    }
}

TEST_F(ZlibTest, InflatesPythonAndGzipStreams)
{
    for (const Payload& p : Payloads())
    {
        zvCodecTest::WriteFile(Path("plain"), p.m_Bytes.data(), p.m_Bytes.size());
        Python("import sys, zlib; open(sys.argv[2], \"wb\").write(zlib.compress(open(sys.argv[1], \"rb\").read(), 9))",
               "plain", "python.z");
        ASSERT_EQ(0, zvCodecTest::RunCommand("gzip -c -n '" + Path("plain") + "' > '" + Path("plain.gz") + "'"));
        for (const char* name : { "python.z", "plain.gz" })
        {
            std::vector<uint8_t> stream = zvCodecTest::ReadFile(Path(name));
            std::string inflated;
            ASSERT_TRUE(Call("inflate", std::string(stream.begin(), stream.end()), &inflated)) << p.m_Name << " " << name;
            EXPECT_TRUE(inflated == p.m_Bytes) << p.m_Name << " " << name;
        }
    }
}

TEST_F(ZlibTest, BrokenStreamsRaiseTheDataError)
{
    std::string deflated;
    ASSERT_TRUE(Call("deflate", PseudoRandomBytes(5000, 3), &deflated));
    const std::string broken[] = {
        "not a zlib stream",
        "",
        deflated.substr(0, deflated.size() / 2),  // cut short
        std::string("\x78\x9c", 2) + PseudoRandomBytes(64, 9),
    };
    for (const std::string& bytes : broken)
    {
        std::string error;
        EXPECT_FALSE(Call("inflate", bytes, &error));
        EXPECT_EQ("Failed to inflate buffer (-3)", error) << bytes.size();
    }
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(zlib.deflate, {}))").find("string expected"));
}

// Collected output grows with the array, not by fixed steps: a stream that inflates to 40 MB in small
// pieces moves its bytes a few times, not once per 32 KiB step (about 1,300 moves of ever larger arrays).
TEST(AppendBuffer, GrowsGeometrically)
{
    zvArray<uint8_t> buffer;
    buffer.SetCapacity(32768);
    std::string piece(16384, 'x');
    uint32_t grown = 0, capacity = buffer.Capacity();
    for (int i = 0; i < 2560; ++i) // 40 MiB
    {
        ASSERT_TRUE(zvScript::AppendToBuffer(&buffer, piece.data(), (uint32_t)piece.size(), 32768));
        if (buffer.Capacity() != capacity)
        {
            ++grown;
            capacity = buffer.Capacity();
        }
    }
    EXPECT_EQ(40u * 1024 * 1024, buffer.Size());
    EXPECT_LE(grown, 12u);
    EXPECT_LE(buffer.Capacity(), 2 * buffer.Size());
    // The limit still holds: no growth past it, and nothing appended that would pass it.
    zvArray<uint8_t> small;
    EXPECT_TRUE(zvScript::AppendToBuffer(&small, piece.data(), 1000, 32768, 1500));
    EXPECT_FALSE(zvScript::AppendToBuffer(&small, piece.data(), 1000, 32768, 1500));
    EXPECT_EQ(1000u, small.Size());
    EXPECT_LE(small.Capacity(), 1500u);
}
