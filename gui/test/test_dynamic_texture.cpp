// Dynamic textures: pixels handed to the texture callbacks against ImageMagick's own decoding of a
// PNG, with and without flipping, the life of a texture across renders, and refused sizes.
#include "gui/test/gui_test_util.h"

using namespace zvGuiTest;

// Follows dynamic textures from creation to the graphics callbacks, using a fake device in place
// of real textures. The tests create, change and delete textures by name in the scene, then call
// RenderWith, which passes New, Set and Delete to RenderScene with a Device as their context. The
// Device counts the calls and keeps the last pixels received, so a test can tell whether a render
// made, updated or removed a texture. Counts build up for as long as a test keeps the same Device.
class GuiDynamicTexture : public GuiTest
{
protected:
    struct Device
    {
        int                  m_New = 0, m_Set = 0, m_Deleted = 0;
        std::vector<uint8_t> m_Pixels;
        int                  m_Texture = 0;   // the address is the handle
    };

    static void* New(HScene, uint32_t w, uint32_t h, zvImage::Type type, const void* buffer, void* context)
    {
        Device* d = (Device*)context;
        d->m_New++;
        const uint8_t* p = (const uint8_t*)buffer;
        // The pixels are copied so that they can be compared after the render, whatever becomes of
        // the buffer. For 5 x 3 RGB this is 5 * 3 * 3 = 45 bytes.
        d->m_Pixels.assign(p, p + w * h * zvImage::BytesPerPixel(type));
        // The handle must be non-null and recognisable, since a test later compares it with what
        // GetNodeTexture returns.
        return &d->m_Texture;
    }
    static void Set(HScene, void*, uint32_t w, uint32_t h, zvImage::Type type, const void* buffer, void* context)
    {
        Device* d = (Device*)context;
        d->m_Set++;
        const uint8_t* p = (const uint8_t*)buffer;
        d->m_Pixels.assign(p, p + w * h * zvImage::BytesPerPixel(type));
    }
    static void Delete(HScene, void*, void* context) { ((Device*)context)->m_Deleted++; }

    void RenderWith(Device* device)
    {
        RenderSceneParams params;
        params.m_NewTexture = New;
        params.m_SetTextureData = Set;
        params.m_DeleteTexture = Delete;
        RenderScene(m_Scene, params, device);
    }

    // Returns the command's output as raw bytes, which may include zeros. When the arguments name
    // an output file, the result can be ignored.
    static std::string Convert(const std::string& args)
    {
        std::string out;
        EXPECT_EQ(0, zvTest::RunCommand("convert " + args, &out));
        return out;
    }
};

TEST_F(GuiDynamicTexture, PixelsMatchImageMagickWithAndWithoutFlip)
{
    zvTest::TempDir dir;
    std::string png = dir.Path() + "/x.png";
    // 5 x 3, every row different.
    Convert("-size 5x3 gradient:red-blue -rotate 0 " + png);
    std::string rows = Convert(png + " -depth 8 rgb:-");
    std::string flipped = Convert(png + " -flip -depth 8 rgb:-");
    ASSERT_EQ(45u, rows.size());
    // If both orders gave the same bytes, the flip cases below would prove nothing.
    ASSERT_NE(rows, flipped);

    struct Case { bool m_Flip; const std::string* m_Expected; };
    const Case cases[] = { { true, &flipped }, { false, &rows } };
    for (const Case& c : cases)
    {
        ClearNodes(m_Scene);
        zvhash_t name = zvHashString64(c.m_Flip ? "flipped" : "plain");
        // The input is the unflipped image in both cases, so only the flip flag can account for a
        // different result. Each case has its own name, since a name already in use is refused.
        ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, name, 5, 3, zvImage::TYPE_RGB, c.m_Flip, rows.data(), 45));
        uint32_t w, h;
        zvImage::Type type;
        const void* pending = 0;
        ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, name, &w, &h, &type, &pending));
        // The flip is already done in the pending data, before a render; the checks after
        // RenderWith show that the callback receives the same bytes.
        EXPECT_EQ(*c.m_Expected, std::string((const char*)pending, 45));
        Device device;
        RenderWith(&device);
        EXPECT_EQ(1, device.m_New);
        EXPECT_EQ(*c.m_Expected, std::string(device.m_Pixels.begin(), device.m_Pixels.end())) << c.m_Flip;
    }
}

TEST_F(GuiDynamicTexture, LifeAcrossRendersAndNodeBindings)
{
    Device device;
    zvhash_t name = zvHashString64("t");
    uint8_t a[4] = { 1, 2, 3, 4 }, b[4] = { 5, 6, 7, 8 };
    HNode n = Box(0, 0, 1, 1);
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, name, 1, 1, zvImage::TYPE_RGBA, false, a, 4));
    EXPECT_EQ(RESULT_TEXTURE_ALREADY_EXISTS, NewDynamicTexture(m_Scene, name, 1, 1, zvImage::TYPE_RGBA, false, a, 4));
    // A node can be bound before the first render, when the device has not yet been asked for a
    // texture. The handle is available after RenderWith.
    ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, n, name));
    RenderWith(&device);
    NodeTextureType type;
    EXPECT_EQ(&device.m_Texture, GetNodeTexture(m_Scene, n, &type));
    EXPECT_EQ(NODE_TEXTURE_TYPE_DYNAMIC, type);

    // Deleted and made again before the render: the same graphics texture gets the new pixels.
    ASSERT_EQ(RESULT_OK, DeleteDynamicTexture(m_Scene, name));
    LogCapture log;
    EXPECT_EQ(RESULT_INVAL_ERROR, SetDynamicTextureData(m_Scene, name, 1, 1, zvImage::TYPE_RGBA, false, b, 4));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Can't set texture data for deleted texture"));
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, name, 1, 1, zvImage::TYPE_RGBA, false, b, 4));
    RenderWith(&device);
    // The count of New stays at 1 from the first render, and the new pixels arrive through Set.
    // Between delete and re-creation the name refuses new data.
    EXPECT_EQ(1, device.m_New);
    EXPECT_EQ(1, device.m_Set);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), device.m_Pixels);

    // Deleted for good: the node keeps the name and loses the texture at the next render.
    ASSERT_EQ(RESULT_OK, DeleteDynamicTexture(m_Scene, name));
    RenderWith(&device);
    // A total of 1 also shows that the earlier delete, undone before its render, did not reach the
    // Delete callback.
    EXPECT_EQ(1, device.m_Deleted);
    EXPECT_EQ(nullptr, GetNodeTexture(m_Scene, n, &type));
    EXPECT_EQ(name, GetNodeTextureId(m_Scene, n));
    // The name left on the node does not keep the texture alive: after the render it can be
    // neither bound nor deleted again.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetNodeTexture(m_Scene, n, name));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, DeleteDynamicTexture(m_Scene, name));

    // Flipping a 1 x 2 luminance image [a, b] stores [b, a].
    uint8_t column[2] = { 10, 20 }, out[2];
    ASSERT_TRUE(CopyImageBufferFlipped(1, 2, column, 2, zvImage::TYPE_LUMINANCE, out));
    EXPECT_EQ(20, out[0]);
    EXPECT_EQ(10, out[1]);
}

TEST_F(GuiDynamicTexture, RefusedSizes)
{
    // Some cases below claim more bytes than this array holds, so they must be refused before the
    // pixels are read.
    uint8_t pixels[16] = {};
    struct Case { uint32_t m_W, m_H; zvImage::Type m_Type; uint32_t m_Size; const char* m_Line; };
    // Sizes are chosen so that a single rule refuses each case. 65536 x 65536 also wraps to 0 in
    // 32 bits, matching its size of 0, and 16385 x 1 has the right byte count but one pixel too
    // many on a side.
    static const Case cases[] = {
        // 2^30 x 1 RGBA is 2^32 bytes: in 32 bits it wrapped to 0 and an empty buffer passed.
        { 1u << 30, 1, zvImage::TYPE_RGBA, 0, "Invalid image size 1073741824x1 (each side 1 to 16384)" },
        { 65536, 65536, zvImage::TYPE_LUMINANCE, 0, "Invalid image size 65536x65536" },
        { 0, 4, zvImage::TYPE_RGB, 0, "Invalid image size 0x4" },
        { (uint32_t)-1, 1, zvImage::TYPE_RGB, 0, "Invalid image size 4294967295x1" },   // -1 from a script
        { 16385, 1, zvImage::TYPE_LUMINANCE, 16385, "Invalid image size 16385x1" },
        { 2, 2, zvImage::TYPE_RGB, 16, "Invalid image buffer size. Expected 12, got 16" },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(RESULT_INVAL_ERROR, NewDynamicTexture(m_Scene, zvHashString64("t"), c.m_W, c.m_H, c.m_Type, false,
                                                        pixels, c.m_Size)) << c.m_Line;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Line;
    }
    // A refused call must leave no entry behind; otherwise creating "t" below would fail as a
    // duplicate.
    EXPECT_EQ(0u, m_Scene->m_DynamicTextures.Size());
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, zvHashString64("t"), 2, 2, zvImage::TYPE_RGB, false, pixels, 12));
    // The texture exists now, so this refusal comes from the size: replacing data has to reject
    // the wrapping dimensions just as creation does.
    EXPECT_EQ(RESULT_INVAL_ERROR,
              SetDynamicTextureData(m_Scene, zvHashString64("t"), 1u << 30, 1, zvImage::TYPE_RGBA, false, pixels, 0));
}
