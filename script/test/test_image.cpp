// image.load of pictures that ImageMagick made from known pixels.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"
#include "script/test/scratch.h"
#include "zvlib/test/codec_test_util.h"

namespace
{
    const char* const CONVERT = "/usr/bin/convert";

    // What Load took from the Lua result. When m_Loaded is false the other fields keep their zero
    // and empty defaults.
    struct Decoded
    {
        bool        m_Loaded;
        int         m_Width;
        int         m_Height;
        std::string m_Type;
        std::string m_Buffer;
    };

    struct PngCase
    {
        const char* m_RawFormat;   // ImageMagick's name of the raw pixel layout
        int         m_Channels;    // of the raw pixels
        int         m_ColourType;  // PNG colour type to write
        const char* m_Type;        // image.load's type
        // May be smaller than m_Channels: "graya" has 2 raw bytes per pixel and only the first is
        // expected back.
        int         m_Components;  // bytes per pixel of the result: the first ones of each raw pixel
    };

    const PngCase PNG_CASES[] = {
        { "gray", 1, 0, "l", 1 },
        { "graya", 2, 4, "l", 1 },  // grey and alpha: alpha is dropped
        { "rgb", 3, 2, "rgb", 3 },
        { "rgba", 4, 6, "rgba", 4 },
    };
}

struct ImageTest : public ScriptTest
{
    std::string Path(const std::string& name) { return m_Dir / name; }

    // Runs inside the temporary directory, so arguments use bare file names while Read and
    // WriteFile need Path(). ASSERT_EQ returns from this function only, which must therefore be
    // void.
    void Convert(const std::string& arguments)
    {
        std::string command = std::string("cd '") + m_Dir.Path() + "' && " + CONVERT + " " + arguments;
        ASSERT_EQ(0, zvCodecTest::RunCommand(command + " 2>&1")) << command;
    }

    std::string Read(const std::string& name)
    {
        std::vector<uint8_t> data = zvCodecTest::ReadFile(Path(name));
        return std::string(data.begin(), data.end());
    }

    // image.load with the given arguments after the bytes ("" for none, else Lua source).
    Decoded Load(const std::string& bytes, const char* more_arguments = "")
    {
        // The bytes travel as a global with an explicit length, so zero bytes survive and nothing
        // has to be escaped in the Lua source.
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, "image_bytes");
        // more_arguments must bring its own leading comma: ", true" gives "return
        // image.load(image_bytes, true)".
        std::string code = std::string("return image.load(image_bytes") + more_arguments + ")";
        Decoded d = { false, 0, 0, "", "" };
        EXPECT_EQ(0, luaL_loadbuffer(L, code.c_str(), code.size(), "=test"));
        if (zvScript::PCall(L, 0, 1) != 0)
            return d;
        // Any result other than a table, such as nil, leaves m_Loaded false.
        if (lua_istable(L, -1))
        {
            d.m_Loaded = true;
            // Each lua_getfield pushes one value, so the table sinks from -1 to -4 over the four
            // reads.
            lua_getfield(L, -1, "width");
            d.m_Width = (int)lua_tointeger(L, -1);
            lua_getfield(L, -2, "height");
            d.m_Height = (int)lua_tointeger(L, -1);
            lua_getfield(L, -3, "type");
            d.m_Type = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_getfield(L, -4, "buffer");
            size_t size = 0;
            const char* data = lua_tolstring(L, -1, &size);
            // Copied with its length before the pops, because Lua owns the memory behind data and
            // pixels may contain zero bytes.
            d.m_Buffer = data ? std::string(data, size) : "";
            lua_pop(L, 4);
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setglobal(L, "image_bytes");
        return d;
    }

    TempDir m_Dir;
};

TEST_F(ImageTest, PngPixelsComeBackExactly)
{
    const int width = 7, height = 5;
    for (const PngCase& c : PNG_CASES)
    {
        // The colour type is part of the seed, so each case gets different pixels.
        std::string raw = PseudoRandomBytes((size_t)width * height * c.m_Channels, 11 + c.m_ColourType);
        if (c.m_Channels == 4)
        {
            // Bytes 3 and 7 are the alphas of the first two pixels. Fixing them guarantees that
            // both ends of the alpha range are tested.
            raw[3] = 0;             // fully transparent
            raw[7] = (char)255;     // opaque
        }
        std::string name = c.m_RawFormat;
        zvCodecTest::WriteFile(Path(name + ".raw"), raw.data(), raw.size());
        Convert("-size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8 " + name + ":" + name +
                ".raw -define png:color-type=" + std::to_string(c.m_ColourType) + " -define png:bit-depth=8 " + name +
                ".png");
        std::string png = Read(name + ".png");
        // The colour type is at offset 25: 8 bytes of signature, 4 of chunk length, 4 of chunk
        // name, 4 each of width and height, 1 of bit depth.
        ASSERT_EQ(c.m_ColourType, (uint8_t)png[25]) << name << ": ImageMagick wrote another colour type";

        std::string expected;
        for (size_t i = 0; i < raw.size(); i += c.m_Channels)
            expected.append(raw, i, c.m_Components);
        Decoded d = Load(png);
        ASSERT_TRUE(d.m_Loaded) << name;
        EXPECT_EQ(width, d.m_Width);
        EXPECT_EQ(height, d.m_Height);
        EXPECT_EQ(c.m_Type, d.m_Type);
        EXPECT_TRUE(expected == d.m_Buffer) << name;

        // Premultiplication changes RGBA pixels only: each colour byte c becomes (c * alpha + 255) >> 8.
        if (c.m_Channels == 4)
        {
            for (size_t i = 0; i < expected.size(); i += 4)
            {
                uint32_t alpha = (uint8_t)expected[i + 3];
                // The casts through uint8_t stop a signed char from going negative. Colour 200
                // with alpha 128 gives (25600 + 255) >> 8 = 100.
                for (int k = 0; k < 3; ++k)
                    expected[i + k] = (char)(((uint8_t)expected[i + k] * alpha + 255) >> 8);
            }
        }
        // For the types without alpha, expected is still the plain result, so the flag must change
        // nothing there.
        Decoded p = Load(png, ", true");
        ASSERT_TRUE(p.m_Loaded) << name;
        EXPECT_TRUE(expected == p.m_Buffer) << name;
        if (c.m_Channels == 4)
        {
            EXPECT_EQ(std::string(3, '\0'), p.m_Buffer.substr(0, 3)); // alpha 0: colour 0
            EXPECT_EQ(raw.substr(4, 3), p.m_Buffer.substr(4, 3));     // alpha 255: colour kept
        }
    }
}

TEST_F(ImageTest, PremultiplyOnlyWithExactlyTwoArguments)
{
    Convert("-size 2x2 xc:'rgba(200,100,50,0.5)' -define png:color-type=6 half.png");
    std::string png = Read("half.png");
    Decoded plain = Load(png);
    ASSERT_TRUE(plain.m_Loaded);
    EXPECT_EQ("rgba", plain.m_Type);
    EXPECT_EQ(16u, plain.m_Buffer.size());
    // Alpha is taken from the decoded image, so the test does not depend on how 0.5 is rounded to
    // 8 bits. Both 127 and 128 give a premultiplied red of 100.
    uint8_t alpha = (uint8_t)plain.m_Buffer[3];
    uint8_t premultiplied = (uint8_t)((200 * alpha + 255) >> 8);
    EXPECT_EQ(premultiplied, (uint8_t)Load(png, ", true").m_Buffer[0]);
    EXPECT_EQ(200, (uint8_t)Load(png, ", false").m_Buffer[0]);
    // A third argument turns premultiplication off, even though the second is true.
    EXPECT_EQ(200, (uint8_t)Load(png, ", true, true").m_Buffer[0]);
    // In Lua 0 counts as true; only nil and false do not.
    EXPECT_EQ(premultiplied, (uint8_t)Load(png, ", 0").m_Buffer[0]); // any true value
}

TEST_F(ImageTest, JpegPixelsAreClose)
{
    const int width = 32, height = 16;
    std::string raw;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // No channel wraps: red ends at 248, green at 240, and blue stays between 113 and 159.
            raw.push_back((char)(x * 8));
            raw.push_back((char)(y * 16));
            raw.push_back((char)(128 + (x - y)));
        }
    }
    zvCodecTest::WriteFile(Path("gradient.raw"), raw.data(), raw.size());
    // JPEG is lossy, so high quality and 1x1 sampling, which keeps colour at full resolution, hold
    // the error within the tolerance below.
    Convert("-size 32x16 -depth 8 rgb:gradient.raw -quality 95 -sampling-factor 1x1 gradient.jpg");
    Decoded d = Load(Read("gradient.jpg"));
    ASSERT_TRUE(d.m_Loaded);
    EXPECT_EQ("rgb", d.m_Type);
    EXPECT_EQ(width, d.m_Width);
    EXPECT_EQ(height, d.m_Height);
    ASSERT_EQ(raw.size(), d.m_Buffer.size());
    int worst = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        worst = std::max(worst, abs((int)(uint8_t)raw[i] - (int)(uint8_t)d.m_Buffer[i]));
    EXPECT_LE(worst, 8);

    Convert("-size 16x8 xc:'gray(77)' -colorspace Gray -quality 100 gray.jpg");
    Decoded g = Load(Read("gray.jpg"));
    ASSERT_TRUE(g.m_Loaded);
    EXPECT_EQ("l", g.m_Type);
    ASSERT_EQ(16u * 8u, g.m_Buffer.size());
    for (char c : g.m_Buffer)
        EXPECT_NEAR(77, (uint8_t)c, 2);
}

TEST_F(ImageTest, UndecodableBytesGiveNilAndAWarning)
{
    Convert("-size 4x4 xc:red picture.gif");
    // A complete GIF, random bytes, an empty string and a GIF cut to 10 bytes.
    const std::string inputs[] = { Read("picture.gif"), PseudoRandomBytes(1000, 5), "", Read("picture.gif").substr(0, 10) };
    for (const std::string& bytes : inputs)
    {
        // Without this, the warning from an earlier input would satisfy the check for a later one.
        m_Log.Clear();
        Decoded d = Load(bytes);
        EXPECT_FALSE(d.m_Loaded);
        EXPECT_TRUE(m_Log.Contains("WARNING:SCRIPT: failed to load image (-2)")) << bytes.size();
    }
    // A cut PNG.
    Convert("-size 64x64 plasma:fractal -define png:color-type=2 cut.png");
    std::string png = Read("cut.png");
    // The header is intact here and the image data stops halfway, which must fail rather than give
    // a partial picture.
    EXPECT_FALSE(Load(png.substr(0, png.size() / 2)).m_Loaded);
    EXPECT_EQ("rgb l rgba", Eval("image.TYPE_RGB .. ' ' .. image.TYPE_LUMINANCE .. ' ' .. image.TYPE_RGBA"));
    // A wrong argument type raises a Lua error instead of returning nil. pcall returns false and
    // the message, and select(2, ...) picks the message.
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(image.load, {}))").find("string expected"));
}
