/*
 * Decodes PNG and JPEG bytes held in memory through zvImage::Load and compares size, type and
 * pixels with raw fixture bytes or a known flat colour. BytesPerPixel supplies the pixel stride
 * for those comparisons, and a successful load is paired with zvImage::Free. Bad input has to give
 * an error, no buffer and one log line. Premultiplied alpha is checked twice, through the flag
 * given to Load and by a direct call on a small array.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "zvlib/image.h"
#include "zvlib/test/codec_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvCodecTest;

// 4x3 PNGs that ImageMagick made from known raw pixels, one per PNG colour type.
TEST(Image, LoadsPngsWithTheirOwnPixels)
{
    // channels is the byte count per pixel in the .raw file, not in the decoded image: graya has 2
    // there but decodes to 1.
    struct Case { const char* name; int channels; zvImage::Type type; };
    const Case cases[] = {
        { "gray",  1, zvImage::TYPE_LUMINANCE },
        { "graya", 2, zvImage::TYPE_LUMINANCE },  // alpha is dropped
        { "rgb",   3, zvImage::TYPE_RGB },
        { "rgba",  4, zvImage::TYPE_RGBA },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> png = ReadFile(Fixture(std::string(c.name) + ".png"));
        std::vector<uint8_t> raw = ReadFile(Fixture(std::string(c.name) + ".raw"));
        zvImage::Image image;
        ASSERT_EQ(zvImage::RESULT_OK, zvImage::Load(png.data(), (uint32_t)png.size(), false, &image)) << c.name;
        EXPECT_EQ(4u, image.m_Width) << c.name;
        EXPECT_EQ(3u, image.m_Height) << c.name;
        EXPECT_EQ(c.type, image.m_Type) << c.name;

        uint32_t bpp = zvImage::BytesPerPixel(image.m_Type);
        std::vector<uint8_t> expect;
        // Steps one raw pixel at a time and keeps the bytes the decoder should keep. For graya the
        // 24 raw bytes shrink to 12, the first of each pair.
        for (size_t i = 0; i < raw.size(); i += c.channels)
            expect.insert(expect.end(), raw.begin() + i, raw.begin() + i + (c.channels == 2 ? 1 : c.channels));
        // Has to stop the test on a mismatch, because the comparison below reads expect.size()
        // bytes from the decoded buffer.
        ASSERT_EQ(expect.size(), (size_t)bpp * 4 * 3) << c.name;
        const uint8_t* pixels = (const uint8_t*)image.m_Buffer;
        EXPECT_TRUE(std::vector<uint8_t>(pixels, pixels + expect.size()) == expect) << c.name;

        zvImage::Free(&image);
        EXPECT_EQ(0u, image.m_Width);
        EXPECT_EQ(0u, image.m_Height);
        EXPECT_TRUE(image.m_Buffer == 0);
    }
}

TEST(Image, PremultipliesRgbaOnRequest)
{
    std::vector<uint8_t> png = ReadFile(Fixture("rgba.png"));
    std::vector<uint8_t> raw = ReadFile(Fixture("rgba.raw"));
    zvImage::Image image;
    ASSERT_EQ(zvImage::RESULT_OK, zvImage::Load(png.data(), (uint32_t)png.size(), true, &image));
    const uint8_t* pixels = (const uint8_t*)image.m_Buffer;
    for (size_t i = 0; i < raw.size(); i += 4)
    {
        // Colours are scaled by alpha and rounded with + 255 before the shift, so alpha 255 leaves
        // them unchanged: (200 * 255 + 255) >> 8 is 200. Alpha itself is kept.
        uint32_t a = raw[i + 3];
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ((raw[i + c] * a + 255) >> 8, pixels[i + c]) << i;
        EXPECT_EQ(a, pixels[i + 3]);
    }
    zvImage::Free(&image);
}

// JPEG is lossy: a flat colour comes back within a few steps.
TEST(Image, LoadsJpegs)
{
    struct Case { const char* name; zvImage::Type type; uint8_t colour[3]; };
    const Case cases[] = {
        { "rgb.jpg",  zvImage::TYPE_RGB,       { 200, 100, 50 } },
        { "gray.jpg", zvImage::TYPE_LUMINANCE, { 77 } },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> jpg = ReadFile(Fixture(c.name));
        zvImage::Image image;
        // Premultiplying is requested although neither type carries alpha, so the colours are
        // still expected unscaled.
        ASSERT_EQ(zvImage::RESULT_OK, zvImage::Load(jpg.data(), (uint32_t)jpg.size(), true, &image)) << c.name;
        EXPECT_EQ(16u, image.m_Width);
        EXPECT_EQ(8u, image.m_Height);
        EXPECT_EQ(c.type, image.m_Type) << c.name;
        uint32_t bpp = zvImage::BytesPerPixel(image.m_Type);
        const uint8_t* pixels = (const uint8_t*)image.m_Buffer;
        // i % bpp picks the channel. Grey has bpp 1, so the two colour entries left at zero are
        // not read.
        for (uint32_t i = 0; i < 16 * 8 * bpp; ++i)
            EXPECT_NEAR(c.colour[i % bpp], pixels[i], 3) << c.name << " byte " << i;
        zvImage::Free(&image);
    }
}

TEST(Image, BadDataLogsTheReason)
{
    std::vector<uint8_t> png = ReadFile(Fixture("rgb.png"));
    std::vector<uint8_t> jpg = ReadFile(Fixture("rgb.jpg"));
    const char text[] = "this is no image";
    struct Case { const char* what; std::vector<uint8_t> data; };
    // The text case leaves out its terminator, and the 8 bytes of the header case are just the PNG
    // signature, with no chunk after it.
    const Case cases[] = {
        { "text",           std::vector<uint8_t>(text, text + sizeof(text) - 1) },
        { "empty",          std::vector<uint8_t>() },
        { "truncated png",  std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2) },
        { "png header",     std::vector<uint8_t>(png.begin(), png.begin() + 8) },
        { "truncated jpeg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 20) },
    };
    for (const Case& c : cases)
    {
        // Created anew for each case, so the line count below covers this load alone.
        LogCapture log;
        std::vector<uint8_t> data(c.data);  // exactly sized
        zvImage::Image image;
        EXPECT_EQ(zvImage::RESULT_IMAGE_ERROR, zvImage::Load(data.data(), (uint32_t)data.size(), false, &image)) << c.what;
        EXPECT_TRUE(image.m_Buffer == 0);
        ASSERT_EQ(1u, log.Lines().size()) << c.what;
        EXPECT_EQ(0u, log.Lines()[0].find("ERROR:ZVLIB: Failed to load image: '")) << log.Lines()[0];
        // Longer than the message with empty quotes, which shows that a reason was filled in.
        EXPECT_GT(log.Lines()[0].size(), strlen("ERROR:ZVLIB: Failed to load image: ''\n")) << log.Lines()[0];
    }
}

TEST(Image, Premultiply)
{
    uint8_t pixels[] = {
        200, 100, 50, 128,
        255, 255, 255, 255,
        7,   9,   200, 255,
        255, 255, 255, 0,
        1,   2,   3,   1,
    };
    const uint8_t expect[] = {
        100, 50, 25, 128,
        255, 255, 255, 255,
        7,   9,   200, 255,
        0,   0,   0,   0,
        1,   1,   1,   1,   // (c + 255) >> 8 for any c above 0
    };
    // Works in place on five pixels in one row. The first red value gives (200 * 128 + 255) >> 8 =
    // 100.
    zvImage::Premultiply(pixels, 5, 1);
    EXPECT_EQ(ToHex(expect, sizeof(expect)), ToHex(pixels, sizeof(pixels)));
}

TEST(Image, BytesPerPixel)
{
    EXPECT_EQ(3u, zvImage::BytesPerPixel(zvImage::TYPE_RGB));
    EXPECT_EQ(4u, zvImage::BytesPerPixel(zvImage::TYPE_RGBA));
    EXPECT_EQ(1u, zvImage::BytesPerPixel(zvImage::TYPE_LUMINANCE));
    // 7 stands for a type outside the three above; the answer is 0 rather than a guess.
    EXPECT_EQ(0u, zvImage::BytesPerPixel((zvImage::Type)7));
}
