// The front end without a GPU: adapter selection by priority and support (each case in a child
// process, since the selection holds for the life of a process), the texture-format facts, colour
// packing and buffer-type names.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "graphics/graphics_adapter.h"

using namespace zvGraphics;

namespace
{
    // Which adapter was selected and whose support checks ran, as bits: selection in the low byte.
    int g_Checked = 0;
    // Index N of the adapter whose m_Initialize ran last; RunCase multiplies it by 16 to keep it
    // clear of the three support bits.
    int g_Selected = 0;
    bool g_Supported[3] = { true, true, true };

    template <int N>
    GraphicsAdapterFunctionTable Table()
    {
        GraphicsAdapterFunctionTable table;
        // Entries not set below stay null, which the empty-slot test relies on.
        memset(&table, 0, sizeof(table));
        table.m_Initialize = [] { g_Selected = N; return true; };
        return table;
    }

    template <int N>
    bool Supported()
    {
        // The bit is set before the answer is given, so an adapter that refuses is recorded too:
        // Supported<1> adds 2.
        g_Checked |= 1 << N;
        return g_Supported[N];
    }

    GraphicsAdapter g_Adapters[3];

    // Both arrays are indexed by the adapter number N; the last two fields are what g_Selected and
    // g_Checked must end with.
    struct Case
    {
        const char* m_Name;
        int8_t      m_Priorities[3]; // registration order; 127: not registered
        bool        m_Supported[3];
        int         m_Selected;
        int         m_Checked;
    };
    const Case CASES[] = {
        { "one adapter, not asked", { 5, 127, 127 }, { false, true, true }, 0, 0 },
        { "equal priority: the newest", { 5, 5, 127 }, { true, true, true }, 1, 0 },
        { "older with a lower priority", { 1, 5, 127 }, { true, true, true }, 0, 1 },
        { "older lower but unsupported", { 1, 5, 127 }, { false, true, true }, 1, 1 },
        // C (head, 5), then B (1 < 5: asked, taken), then A (2 is not below 1: not asked).
        { "lowest supported below the head", { 2, 1, 5 }, { true, true, true }, 1, 2 },
    };

    int RunCase(const Case& c)
    {
        GraphicsAdapterRegisterFunctionsCb tables[3] = { Table<0>, Table<1>, Table<2> };
        GraphicsAdapterIsSupportedCb checks[3] = { Supported<0>, Supported<1>, Supported<2> };
        for (int i = 0; i < 3; ++i)
        {
            // Stored before registration, so a check reads this row's answer whenever it runs.
            g_Supported[i] = c.m_Supported[i];
            if (c.m_Priorities[i] != 127)
                RegisterGraphicsAdapter(&g_Adapters[i], checks[i], tables[i], c.m_Priorities[i]);
        }
        // 100 cannot be mistaken for a result, as the largest one is 2 * 16 + 7 = 39.
        if (!Initialize())
            return 100;
        // A second Initialize selects nothing new and runs the adapter's initialisation again.
        g_Selected = -1;
        // The -1 stored above must be overwritten by m_Initialize, or the result turns negative
        // and matches no row. g_Checked is not cleared, so its bits cover both calls.
        Initialize();
        // In the last row adapter 1 is selected and is the only one asked: 1 * 16 + 2 = 18.
        return g_Selected * 16 + g_Checked;
    }
}

TEST(GraphicsAdapterSelection, PriorityAndSupport)
{
    // Every row registers and selects in a child of its own, so the parent's globals stay as they
    // were for the next row.
    for (const Case& c : CASES)
        EXPECT_EXIT(exit(RunCase(c)), ::testing::ExitedWithCode(c.m_Selected * 16 + c.m_Checked), "") << c.m_Name;
}

TEST(GraphicsAdapterSelection, EmptyMapSlotsAnswerNullAndFalse)
{
    auto run = [] {
        GraphicsAdapterRegisterFunctionsCb table = Table<0>;
        RegisterGraphicsAdapter(&g_Adapters[0], Supported<0>, table, 1);
        Initialize();
        // No buffer exists here: 1 is just a nonzero handle, and each call has to come back with
        // its default although its table entry is null.
        bool ok = MapVertexBuffer(1, BUFFER_ACCESS_READ_WRITE) == 0 && !UnmapVertexBuffer(1) &&
                  MapIndexBuffer(1, BUFFER_ACCESS_READ_ONLY) == 0 && !UnmapIndexBuffer(1);
        // Carries the verdict out of the child; returning from the lambda instead would make
        // EXPECT_EXIT fail.
        exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(GraphicsFormats, BitsPerPixelAndCompression)
{
    struct Row
    {
        TextureFormat m_Format;
        uint32_t      m_Bits;
        bool          m_Compressed;
    };
    // Float formats are channels times channel width, as 3 * 16 = 48 for RGB16F; an ETC1 block
    // spreads 64 bits over 4 x 4 pixels, which gives 4.
    static const Row rows[] = {
        { TEXTURE_FORMAT_LUMINANCE, 8, false },        { TEXTURE_FORMAT_RGB, 24, false },
        { TEXTURE_FORMAT_RGBA_16BPP, 16, false },      { TEXTURE_FORMAT_DEPTH, 24, false },
        { TEXTURE_FORMAT_STENCIL, 8, false },          { TEXTURE_FORMAT_RGB_PVRTC_2BPPV1, 2, true },
        { TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, 4, true }, { TEXTURE_FORMAT_RGB_ETC1, 4, true },
        { TEXTURE_FORMAT_RGBA_ASTC_4x4, 8, true },     { TEXTURE_FORMAT_RGB_BC1, 4, true },
        { TEXTURE_FORMAT_RGBA_BC3, 4, true },          { TEXTURE_FORMAT_RGBA_BC7, 8, true },
        { TEXTURE_FORMAT_RGB16F, 48, false },          { TEXTURE_FORMAT_RGB32F, 96, false },
        { TEXTURE_FORMAT_RGBA32F, 128, false },        { TEXTURE_FORMAT_RG32F, 64, false },
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.m_Bits, GetTextureFormatBitsPerPixel(row.m_Format)) << row.m_Format;
        EXPECT_EQ(row.m_Compressed, IsTextureFormatCompressed(row.m_Format)) << row.m_Format;
    }
}

TEST(GraphicsFormats, ColourPackingAndBufferTypes)
{
    uint32_t packed = PackRGBA(zvVectormath::Vector4(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(0xFF007FFFu, packed); // red 255, green 127 (127.5 truncated), blue 0, alpha 255
    zvVectormath::Vector4 unpacked = UnpackRGBA(packed);
    // Packing loses precision, so 0.5 comes back as 127 / 255, about 0.498.
    EXPECT_FLOAT_EQ(127.0f / 255.0f, unpacked.getY());
    EXPECT_FLOAT_EQ(1.0f, unpacked.getW());

    EXPECT_EQ(0u, GetBufferTypeIndex(BUFFER_TYPE_COLOR_BIT));
    EXPECT_EQ(2u, GetBufferTypeIndex(BUFFER_TYPE_STENCIL_BIT));
    // 3 is no single buffer type, so the index is all ones and the literal below falls back to a
    // fixed text.
    EXPECT_EQ(~0u, GetBufferTypeIndex((BufferType)3));
    EXPECT_STREQ("BUFFER_TYPE_DEPTH_BIT", GetBufferTypeLiteral(BUFFER_TYPE_DEPTH_BIT));
    EXPECT_STREQ("<unknown buffer type>", GetBufferTypeLiteral((BufferType)3));
}
