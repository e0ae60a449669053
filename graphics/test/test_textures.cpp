// Textures and render targets on llvmpipe: uploads read back texel for texel (row alignment of
// uncompressed rows), DXT1/DXT5 blocks written by ImageMagick uploaded as BC1/BC3 against ImageMagick's
// own decode, refused parameters, and drawing into, sampling and resizing render targets.
#include <stdlib.h>

#include "graphics/test/graphics_test_util.h"

using namespace zvGraphicsTest;

// Runs textures and render targets through real GL and judges them by the pixels that come back,
// by the fields of their records and by GL's own state. The fixture's Sample is the common path
// for uploads: the texture is drawn into a temporary target, read back as RGBA, and the window is
// bound again before the target is deleted. Bytes supplies repeatable upload data and MakeDds
// supplies compressed blocks together with a reference decode. The render target tests bind, clear
// and read targets directly, since there the order of binding, reading and deleting is itself
// under test.
class GraphicsTextures : public GraphicsTest
{
protected:
    // The texture drawn into a w x h render target and read back as RGBA.
    std::vector<uint8_t> Sample(HTexture texture, uint32_t w, uint32_t h)
    {
        // Callers pass the texture's own size, so one texel lands on one pixel and the result can
        // be compared by index.
        HRenderTarget rt = MakeRenderTarget(w, h);
        SetRenderTarget(m_Context, rt, 0);
        DrawTexture(texture, w, h);
        // The pixels must be read while the target is still bound; after the next call a read
        // would see the window instead.
        std::vector<uint8_t> pixels = Read(w, h);
        SetRenderTarget(m_Context, 0, 0);
        DeleteRenderTarget(rt);
        return pixels;
    }
};

// Fills a buffer from a linear congruential generator, so the same count and seed give the same
// bytes on each run and a failure can be repeated. A count of 0 gives an empty vector.
static std::vector<uint8_t> Bytes(uint32_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Unsigned arithmetic wraps at 2^32, which the generator relies on.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a short
        // period. With seed 1 the state becomes 1103527590, and the first byte is 198.
        bytes[i] = (uint8_t)(seed >> 16);
    }
    return bytes;
}

TEST_F(GraphicsTextures, UncompressedRowsReadBackExactly)
{
    struct Case
    {
        TextureFormat m_Format;
        uint32_t      m_Width, m_Height;
        uint32_t      m_Channels;
    };
    // 9-byte rows (alignment 1), 6-byte rows (2), 12-byte rows (4), luminance 6 wide (2), odd RG rows.
    static const Case cases[] = {
        { TEXTURE_FORMAT_RGB, 3, 3, 3 },       { TEXTURE_FORMAT_RGB, 2, 3, 3 },
        { TEXTURE_FORMAT_RGB, 4, 2, 3 },       { TEXTURE_FORMAT_LUMINANCE, 6, 3, 1 },
        { TEXTURE_FORMAT_LUMINANCE, 5, 2, 1 }, { TEXTURE_FORMAT_LUMINANCE_ALPHA, 3, 3, 2 },
        { TEXTURE_FORMAT_RGBA, 3, 2, 4 },
    };
    for (const Case& c : cases)
    {
        // The data is tightly packed, with no padding between rows: the first case is 3 * 3 * 3 =
        // 27 bytes. The seed varies with width and format.
        std::vector<uint8_t> data = Bytes(c.m_Width * c.m_Height * c.m_Channels, c.m_Width * 7 + c.m_Format);
        HTexture texture = MakeTexture(c.m_Width, c.m_Height, c.m_Format, data.data(), (uint32_t)data.size());
        GLint alignment = 0;
        // GL rounds each row up to this alignment when it reads pixel data. Left at 4, a 9-byte
        // row would be stepped over as 12 bytes and the second row would start 3 bytes late. The
        // upload therefore has to change it for such rows and put it back.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(4, alignment); // restored after the upload
        std::vector<uint8_t> pixels = Sample(texture, c.m_Width, c.m_Height);
        for (uint32_t i = 0; i < c.m_Width * c.m_Height; ++i)
        {
            for (uint32_t ch = 0; ch < 4; ++ch)
            {
                // Channels the format lacks read 0, except alpha, which reads 255. For the
                // two-channel 3x3 case, texel 4 must come back as data[8], data[9], 0, 255.
                // Luminance is thus expected in red alone, not spread over green and blue.
                uint8_t expected = ch < c.m_Channels ? data[i * c.m_Channels + ch] : (ch == 3 ? 255 : 0);
                ASSERT_EQ(expected, pixels[i * 4 + ch])
                    << "format " << c.m_Format << " " << c.m_Width << "x" << c.m_Height << " texel " << i << " channel " << ch;
            }
        }
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsTextures, RecordKeepsSizesMipsAndSampling)
{
    TextureCreationParams creation;
    creation.m_Width = 8;
    creation.m_Height = 4;
    // A width of 0 means no original size was given, so both original sizes fall back to the
    // texture's own 8 and 4.
    creation.m_OriginalWidth = 0;
    creation.m_OriginalHeight = 5; // ignored when the original width is 0
    HTexture texture = NewTexture(m_Context, creation);
    EXPECT_EQ(8u, GetOriginalTextureWidth(texture));
    EXPECT_EQ(4u, GetOriginalTextureHeight(texture));

    // 1024 bytes hold the largest upload below, 16x16 RGBA; the smaller ones read only the start
    // of the buffer.
    std::vector<uint8_t> data = Bytes(16 * 16 * 4, 1);
    TextureParams params;
    params.m_Data = data.data();
    // Level 2 is uploaded before level 0, to show that the level count follows the highest level
    // seen and not the number of uploads.
    params.m_MipMap = 2;
    params.m_Width = params.m_Height = 4;
    params.m_DataSize = 4 * 4 * 4;
    SetTexture(texture, params);
    EXPECT_EQ(3u, (uint32_t)texture->m_MipMapCount); // level 2 alone gives three levels
    EXPECT_EQ(8u, GetTextureWidth(texture));          // only level 0 sets the size

    params.m_MipMap = 0;
    params.m_Width = params.m_Height = 16;
    params.m_DataSize = 1024;
    SetTexture(texture, params);
    EXPECT_EQ(16u, GetTextureWidth(texture));
    // The size is counted over all three levels, 16x16, 8x8 and 4x4 at 4 bytes a texel, plus the
    // record itself. Level 1 counts although it was never uploaded.
    EXPECT_EQ(1024u + 256u + 64u + (uint32_t)sizeof(Texture), GetTextureResourceSize(texture));

    // A sub-update keeps size and resource size; its sampling reaches GL with the next EnableTexture.
    params.m_SubUpdate = true;
    // The 4x4 rectangle covers texels 2 to 5 both ways, inside the 16x16 level. The data size is
    // that of the rectangle, 4 * 4 * 4 = 64 bytes, not of the level.
    params.m_X = params.m_Y = 2;
    params.m_Width = params.m_Height = 4;
    params.m_DataSize = 64;
    params.m_MinFilter = TEXTURE_FILTER_NEAREST;
    params.m_UWrap = TEXTURE_WRAP_REPEAT;
    SetTexture(texture, params);
    EXPECT_EQ(16u, GetTextureWidth(texture));
    EXPECT_EQ(1024u + 256u + 64u + (uint32_t)sizeof(Texture), GetTextureResourceSize(texture));
    GLint value = 0;
    // Bound directly through GL, so that the wrap mode can be read before EnableTexture has had a
    // chance to apply the new sampling.
    glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, value);
    // The queries that follow read the texture bound by this call, so DisableTexture has to wait
    // until after them.
    EnableTexture(m_Context, 0, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(GL_REPEAT, value);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(GL_NEAREST, value);
    DisableTexture(m_Context, 0, texture);

    // Starts as a non-null value, so that the null found after the failing call must have been
    // written by it.
    void* handle = (void*)1;
    EXPECT_EQ(HANDLE_RESULT_ERROR, GetTextureHandle(0, &handle));
    EXPECT_EQ(0, handle);
    EXPECT_EQ(HANDLE_RESULT_OK, GetTextureHandle(texture, &handle));
    // The handle is a pointer to the GL name, not the name itself, so it is read through before
    // the texture is deleted.
    EXPECT_EQ(texture->m_Texture, *(GLuint*)handle);
    DeleteTexture(texture);

    creation.m_Type = TEXTURE_TYPE_CUBE_MAP;
    creation.m_Width = creation.m_Height = 4;
    HTexture cube = NewTexture(m_Context, creation);
    // Six faces of 4 * 4 * 4 = 64 bytes lie one after another in a single buffer.
    std::vector<uint8_t> faces = Bytes(6 * 64, 2);
    // A fresh record keeps the sub-update flag, offset and sampling set above from carrying over
    // to the cube map.
    TextureParams cube_params;
    cube_params.m_Data = faces.data();
    // For a cube map the data size is that of one face, while the data pointer covers all six.
    // Giving 384 here would change the meaning.
    cube_params.m_DataSize = 64;
    cube_params.m_Width = cube_params.m_Height = 4;
    SetTexture(cube, cube_params);
    EXPECT_EQ(6u * 64u + (uint32_t)sizeof(Texture), GetTextureResourceSize(cube));
    DeleteTexture(cube);
}

// llvmpipe lists float and red-green textures: every float format is supported, and each uploads
// and samples back with its channels (missing ones read 0, alpha 1).
TEST_F(GraphicsTextures, FloatFormatsAreSupportedAndSampleBack)
{
    // Only 0 and 1 are used, as they convert to exactly 0 and 255 and leave no rounding to allow
    // for.
    const float full[4] = { 1.0f, 0.0f, 1.0f, 1.0f };
    const uint16_t half[4] = { 0x3C00, 0x0000, 0x3C00, 0x3C00 }; // 1, 0, 1, 1 as half floats
    struct Case
    {
        TextureFormat m_Format;
        uint32_t      m_Channels;
        bool          m_Half;
        uint8_t       m_Expect[4];
    };
    static const Case cases[] = {
        { TEXTURE_FORMAT_RGB16F, 3, true, { 255, 0, 255, 255 } },  { TEXTURE_FORMAT_RGB32F, 3, false, { 255, 0, 255, 255 } },
        { TEXTURE_FORMAT_RGBA16F, 4, true, { 255, 0, 255, 255 } }, { TEXTURE_FORMAT_RGBA32F, 4, false, { 255, 0, 255, 255 } },
        { TEXTURE_FORMAT_R16F, 1, true, { 255, 0, 0, 255 } },      { TEXTURE_FORMAT_RG16F, 2, true, { 255, 0, 0, 255 } },
        { TEXTURE_FORMAT_R32F, 1, false, { 255, 0, 0, 255 } },     { TEXTURE_FORMAT_RG32F, 2, false, { 255, 0, 0, 255 } },
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(IsTextureFormatSupported(m_Context, c.m_Format)) << c.m_Format;
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < 4; ++i) // 2x2 texels
        {
            const uint8_t* texel = c.m_Half ? (const uint8_t*)half : (const uint8_t*)full;
            // Copies the leading channels as raw bytes, 2 per half float and 4 per float. An
            // RGB16F texel is 6 bytes, so the 2x2 image is 24; RGBA32F comes to 64.
            data.insert(data.end(), texel, texel + c.m_Channels * (c.m_Half ? 2 : 4));
        }
        HTexture texture = MakeTexture(2, 2, c.m_Format, data.data(), (uint32_t)data.size());
        std::vector<uint8_t> pixels = Sample(texture, 2, 2);
        // All four texels were given the same value, so comparing the first is enough.
        EXPECT_EQ(0, memcmp(c.m_Expect, pixels.data(), 4))
            << c.m_Format << ": " << (int)pixels[0] << " " << (int)pixels[1] << " " << (int)pixels[2] << " " << (int)pixels[3];
        DeleteTexture(texture);
    }
}

// All cases run on one 4x4 texture. This works because a refused upload must leave the record as
// it was, which is checked after each case, so no case can affect the next.
TEST_F(GraphicsTextures, HostileParametersAreRefusedWithALogLine)
{
    LogCapture log;
    TextureCreationParams creation;
    creation.m_Width = creation.m_Height = 4;
    HTexture texture = NewTexture(m_Context, creation);
    std::vector<uint8_t> small(16);
    struct Case
    {
        TextureFormat m_Format;
        uint16_t      m_Width, m_Height, m_MipMap;
        uint32_t      m_DataSize;
        bool          m_SubUpdate;
        uint32_t      m_X;
        const char*   m_Log;
    };
    // Fields run in the order format, width, height, level, data size, sub-update, x, expected
    // text. The sub-update cases overrun to the right: at level 0, x 3 plus width 2 is 5, beyond
    // 4; at level 1 the texture is 2 wide and 1 + 2 is 3; at level 2 it is 1 wide and 1 + 1 is 2.
    // A 1x1 image at level 15 is refused because its level 0 would be at least 32768 texels a
    // side.
    static const Case cases[] = {
        { TEXTURE_FORMAT_DEPTH, 4, 4, 0, 16, false, 0, "TEXTURE_FORMAT_DEPTH is not a valid argument for SetTexture" },
        { TEXTURE_FORMAT_STENCIL, 4, 4, 0, 16, false, 0, "TEXTURE_FORMAT_STENCIL is not a valid argument for SetTexture" },
        { (TextureFormat)77, 4, 4, 0, 16, false, 0, "unknown texture format 77" },
        { TEXTURE_FORMAT_RGBA, 64, 64, 0, 16, false, 0, "16 bytes of data for a 64x64 image" },   // would read past the data
        { TEXTURE_FORMAT_RGB_BC1, 8, 8, 0, 16, false, 0, "16 bytes of data for a 8x8 image" },    // 4 blocks need 32
        { TEXTURE_FORMAT_RGBA, 40000, 4, 0, 16, false, 0, "exceeds the largest texture size" },
        { TEXTURE_FORMAT_RGBA, 1, 1, 15, 4, false, 0, "at level 15 exceeds" },
        { TEXTURE_FORMAT_RGBA, 2, 2, 0, 16, true, 3, "lies outside the 4x4 level 0 of the texture" },
        { TEXTURE_FORMAT_RGBA, 2, 2, 1, 16, true, 1, "lies outside the 2x2 level 1 of the texture" },
        { TEXTURE_FORMAT_RGBA, 1, 1, 2, 4, true, 1, "lies outside the 1x1 level 2 of the texture" },
        // 16384 x 16384 x 16 bytes is 2^32: 0 when counted in 32 bits.
        { TEXTURE_FORMAT_RGBA32F, 16384, 16384, 0, 64, false, 0,
          "64 bytes of data for a 16384x16384 image of format 25, which needs 4294967296" },
        { TEXTURE_FORMAT_RGBA, 2, 2, 0, 0, false, 0, "pixel data without a size" },
    };
    for (const Case& c : cases)
    {
        // Lines from the previous case are dropped first, otherwise an old message could satisfy
        // this case's check.
        log.Clear();
        TextureParams params;
        params.m_Format = c.m_Format;
        params.m_Width = c.m_Width;
        params.m_Height = c.m_Height;
        params.m_MipMap = c.m_MipMap;
        params.m_Data = small.data();
        params.m_DataSize = c.m_DataSize;
        params.m_SubUpdate = c.m_SubUpdate;
        params.m_X = c.m_X;
        SetTexture(texture, params);
        EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Log;
        EXPECT_TRUE(log.Contains("ERROR:GRAPHICS:")) << c.m_Log;
        // Width 4 and a level count of 0 are the values from creation, so no refused upload has
        // reached the record.
        EXPECT_EQ(4u, GetTextureWidth(texture));
        EXPECT_EQ(0u, (uint32_t)texture->m_MipMapCount);
    }
    // A compressed level without data defines nothing but records the parameters and the sampling.
    TextureParams empty;
    empty.m_Format = TEXTURE_FORMAT_RGB_BC1;
    empty.m_Width = empty.m_Height = 4;
    // GL's own default for this filter is linear, so reading back nearest shows that the call set
    // it.
    empty.m_MagFilter = TEXTURE_FILTER_NEAREST;
    SetTexture(texture, empty);
    EXPECT_EQ(TEXTURE_FORMAT_RGB_BC1, texture->m_Params.m_Format);
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(GL_NEAREST, value);
    // GL reports a width of 0 for a level that was never defined.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(0, value);
    glBindTexture(GL_TEXTURE_2D, 0);
    DeleteTexture(texture);
}

// A DDS file from ImageMagick: the block data after the 128-byte header, and ImageMagick's own
// decode of it as RGBA.
static bool MakeDds(const std::string& dir, const char* compression, bool alpha, std::string* blocks,
                    std::string* decoded, std::string* error)
{
    // The compression name is part of the file name, so both variants can share one directory.
    std::string dds = dir + "/" + compression + ".dds";
    // Four different corner colours are blended across the image, so texels vary in both
    // directions and misplaced blocks become visible.
    std::string source = "-size 16x16 xc: -sparse-color bilinear '0,0 rgb(250,20,10) 15,0 rgb(240,230,20) "
                         "0,15 rgb(10,30,220) 15,15 rgb(20,200,60)'";
    // Adds an alpha channel that runs from opaque at the top to transparent at the bottom. The
    // parentheses are escaped because the command goes through a shell.
    if (alpha)
        source = "\\( " + source + " \\) \\( -size 16x16 gradient:white-black \\) -alpha off -compose CopyOpacity -composite";
    std::string out;
    // The second command decodes the file written by the first and runs only if that one
    // succeeded. Error output is merged into the captured text, which becomes the failure message.
    // No mipmaps are written, so what follows the header is level 0 alone.
    if (zvTest::RunCommand("convert " + source + " -define dds:compression=" + compression +
                               " -define dds:mipmaps=0 " + dds + " 2>&1", &out) != 0 ||
        zvTest::RunCommand("convert " + dds + " -depth 8 rgba:" + dds + ".rgba 2>&1", &out) != 0)
    {
        *error = out;
        return false;
    }
    std::string file = zvTest::ReadFile(dds);
    *decoded = zvTest::ReadFile(dds + ".rgba");
    // The size is tested first because compare throws when its offset lies past the end of the
    // string. The four-character format code is at offset 84. One side of the name comparison is a
    // std::string, so that characters are compared and not pointers.
    if (file.size() < 128 || file.compare(0, 4, "DDS ") != 0 || file.compare(84, 4, compression == std::string("dxt1") ? "DXT1" : "DXT5") != 0)
    {
        *error = "unexpected DDS header";
        return false;
    }
    *blocks = file.substr(128);
    return true;
}

TEST_F(GraphicsTextures, DdsBlocksFromImageMagickUploadAsBC1AndBC3)
{
    zvTest::TempDir dir;
    struct Case
    {
        const char*   m_Compression;
        bool          m_Alpha;
        TextureFormat m_Format;
        uint32_t      m_BlockBytes;
    };
    static const Case cases[] = { { "dxt1", false, TEXTURE_FORMAT_RGB_BC1, 8 }, { "dxt5", true, TEXTURE_FORMAT_RGBA_BC3, 16 } };
    for (const Case& c : cases)
    {
        std::string blocks, decoded, error;
        ASSERT_TRUE(MakeDds(dir.Path(), c.m_Compression, c.m_Alpha, &blocks, &decoded, &error)) << error;
        // A 16x16 image has 4 * 4 = 16 blocks of 4x4 texels: 128 bytes for BC1 at 8 bytes a block,
        // 256 for BC3 at 16.
        ASSERT_EQ(16u * c.m_BlockBytes, blocks.size());
        ASSERT_EQ(16u * 16u * 4u, decoded.size());
        HTexture texture = MakeTexture(16, 16, c.m_Format, blocks.data(), (uint32_t)blocks.size());
        std::vector<uint8_t> pixels = Sample(texture, 16, 16);
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // The decoded bytes are held as char, which may be signed; without the cast to uint8_t
            // a value of 200 could turn into -56.
            int d = abs((int)pixels[i] - (int)(uint8_t)decoded[i]);
            worst = d > worst ? d : worst;
        }
        // Decoders may round the interpolated colours of a block differently, so a difference of
        // up to 2 in 255 is accepted.
        EXPECT_LE(worst, 2) << c.m_Compression;
        // The picture is not flat: the comparison would catch rows or blocks out of place.
        EXPECT_NE(pixels[0], pixels[15 * 4]);
        // Index 15 * 16 * 4 + 2 is blue in the first texel of the last row. The source has blue 10
        // at the top left and 220 at the bottom left. The check before it compares red along the
        // top row, 250 against 240.
        EXPECT_NE(pixels[2], pixels[15 * 16 * 4 + 2]);
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsTextures, RenderTargetDrawSampleAndResize)
{
    HRenderTarget rt = MakeRenderTarget(8, 8, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT);
    ASSERT_TRUE(rt != 0);
    HTexture color = GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT);
    ASSERT_TRUE(color != 0);
    // Depth has no texture to hand out, so the lookup gives null although the depth buffer exists,
    // as the check of m_DepthBuffer shows.
    EXPECT_EQ(0, GetRenderTargetTexture(rt, BUFFER_TYPE_DEPTH_BIT));
    EXPECT_EQ(color, GetRenderTargetAttachment(rt, ATTACHMENT_COLOR));
    EXPECT_EQ(0, GetRenderTargetAttachment(rt, ATTACHMENT_DEPTH));
    EXPECT_EQ(0, GetRenderTargetAttachment(rt, ATTACHMENT_STENCIL));
    EXPECT_NE(0u, rt->m_DepthBuffer);

    SetRenderTarget(m_Context, rt, BUFFER_TYPE_DEPTH_BIT);
    SetViewport(m_Context, 0, 0, 8, 8);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 10, 20, 30, 255, 1.0f, 0);
    HProgram program = Program(COLOR_VS, COLOR_FS);
    // The strip spans x from -1 to 0 in clip space, which is columns 0 to 3 of the 8-wide
    // viewport. Columns 4 to 7 keep the clear colour.
    std::vector<ColorVertex> quad = { { -1, -1, { 200, 100, 50, 255 } }, { 0, -1, { 200, 100, 50, 255 } },
                                      { -1, 1, { 200, 100, 50, 255 } }, { 0, 1, { 200, 100, 50, 255 } } };
    DrawColored(program, quad, PRIMITIVE_TRIANGLE_STRIP); // the left half
    std::vector<uint8_t> direct = Read(8, 8);
    // The target must be unbound before its colour texture is sampled: in GL, reading a texture
    // while drawing into it gives undefined results.
    SetRenderTarget(m_Context, 0, 0);

    // Sampled onto the window, the colour texture gives the same pixels.
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    DrawTexture(color, 8, 8);
    std::vector<uint8_t> sampled = Read(8, 8);
    EXPECT_EQ(direct, sampled);
    const uint8_t left[4] = { 200, 100, 50, 255 }, right[4] = { 10, 20, 30, 255 };
    // Row 3, column 1 lies in the drawn half; column 6 in the next check lies in the cleared half.
    EXPECT_EQ(0, memcmp(left, &sampled[(3 * 8 + 1) * 4], 4));
    EXPECT_EQ(0, memcmp(right, &sampled[(3 * 8 + 6) * 4], 4));

    // Resizing keeps the handles and names.
    GLuint fbo = rt->m_Id;
    // The new size differs from the old one in both directions and is not square, so swapped width
    // and height would be noticed.
    SetRenderTargetSize(rt, 4, 2);
    static const BufferType types[] = { BUFFER_TYPE_COLOR_BIT, BUFFER_TYPE_DEPTH_BIT, BUFFER_TYPE_STENCIL_BIT };
    for (BufferType type : types)
    {
        uint32_t w = 0, h = 0;
        // Stencil is asked for as well, though this target was made without it, and must report
        // the same size.
        GetRenderTargetSize(rt, type, w, h);
        EXPECT_EQ(4u, w);
        EXPECT_EQ(2u, h);
    }
    EXPECT_EQ(color, GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT));
    EXPECT_EQ(fbo, rt->m_Id);
    EXPECT_EQ(4u, GetTextureWidth(color));
    SetRenderTarget(m_Context, rt, 0);
    SetViewport(m_Context, 0, 0, 4, 2);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 1, 2, 3, 4, 1.0f, 0);
    std::vector<uint8_t> resized = Read(4, 2);
    // The eight pixels are the whole 4x2 target. The clear uses a different value for each
    // channel, so channels in the wrong order would fail too.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(0, memcmp("\x01\x02\x03\x04", &resized[i * 4], 4));
    SetRenderTarget(m_Context, 0, 0);
    DeleteRenderTarget(rt);
}

// Deleting the bound target binds the window's frame buffer; the transient bits given with the target
// must not be invalidated on the window's frame buffer as attachments at the next bind (an invalid
// enumerant there stops the program).
TEST_F(GraphicsTextures, DeletingTheBoundTargetDropsItsTransientBits)
{
    HRenderTarget rt = MakeRenderTarget(4, 4, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT);
    ASSERT_TRUE(rt != 0);
    // Both attachments are marked transient, which is what leaves bits behind for the next bind to
    // act on.
    SetRenderTarget(m_Context, rt, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT);
    SetViewport(m_Context, 0, 0, 4, 4);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 9, 9, 9, 255, 1.0f, 0);
    DeleteRenderTarget(rt);
    // This is the next bind after the deletion, where leftover bits would be applied to the
    // window.
    SetRenderTarget(m_Context, 0, 0);
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    // Clearing and reading back shows that the window's frame buffer is bound and can still be
    // drawn to.
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 1, 2, 3, 255, 1.0f, 0);
    std::vector<uint8_t> window = Read(4, 4);
    EXPECT_EQ(0, memcmp("\x01\x02\x03\xff", &window[0], 4));
}

TEST_F(GraphicsTextures, RenderTargetsWithoutColourAreComplete)
{
    // Each would stop the program with a frame-buffer error if incomplete.
    static const uint32_t flags[] = { BUFFER_TYPE_DEPTH_BIT, BUFFER_TYPE_STENCIL_BIT,
                                      BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT,
                                      BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT };
    for (uint32_t f : flags)
    {
        HRenderTarget rt = MakeRenderTarget(4, 4, f);
        ASSERT_TRUE(rt != 0);
        EXPECT_EQ(0, GetRenderTargetTexture(rt, BUFFER_TYPE_DEPTH_BIT));
        // The combined buffer is expected only when stencil is asked for and the context supports
        // packing. Depth alone therefore gets a plain depth buffer in either case.
        bool packed = m_Context->m_PackedDepthStencil && (f & BUFFER_TYPE_STENCIL_BIT);
        EXPECT_EQ(packed, rt->m_DepthStencilBuffer != 0) << f;
        // A stencil-only target without packed support still gets a depth buffer.
        EXPECT_EQ(!packed, rt->m_DepthBuffer != 0) << f;
        // The same flags are passed as transient bits, so the following bind also goes through
        // discarding each combination of attachments.
        SetRenderTarget(m_Context, rt, f);
        Clear(m_Context, f, 0, 0, 0, 0, 1.0f, 0);
        SetRenderTarget(m_Context, 0, 0);
        DeleteRenderTarget(rt);
    }
}
