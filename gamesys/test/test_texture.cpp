// Texture and texture set resources on a real OpenGL context (Xvfb, llvmpipe), from files made at
// build time: texels drawn back equal the source picture, alternatives fall through in order (a format
// the device lacks), ETC1S-only and UASTC-only textures transcode, and hostile
// files are refused with a log line and no read outside their data (the tests run under ASan).
#include <stdio.h>

#include <string>
#include <vector>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_textureset.h"
#include "graphics/test/graphics_test_util.h"
#include "resource/resource.h"

namespace
{
    using namespace zvGraphicsTest;

    // Gives the whole file as bytes. A file that can't be opened comes back as an empty vector,
    // the same as an empty file, so callers check the size they expect.
    std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::vector<uint8_t> data;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return data;
        uint8_t buf[4096];
        size_t n;
        // A short last chunk is kept because only the n bytes read are appended. A read error ends
        // the loop just as the end of file does, so it shows only as a smaller size.
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
        return data;
    }

    // Fixture that loads both resource types through one factory over the base class's graphics
    // context. A texture set pulls in its texture by path through that same factory, so both types
    // must be registered before a set is loaded.
    class TextureResourceTest : public GraphicsTest
    {
    protected:
        void SetUp() override
        {
            GraphicsTest::SetUp();
            // A fatal assertion in the base SetUp returns only from that function, so without this
            // check the setup would go on without a working context.
            if (HasFatalFailure())
                return;
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, ZV_TEXTURE_FIXTURES);
            ASSERT_TRUE(m_Factory);
            // PhysicsContext is zeroed here because the member has no initializer. Its address
            // goes to the factory below, so it has to live as long as the factory does.
            memset(&m_Physics, 0, sizeof(m_Physics));
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvResource::RegisterType(m_Factory, "texturec", m_Context, zvGameSystem::ResTexturePreload,
                                               zvGameSystem::ResTextureCreate, zvGameSystem::ResTexturePostCreate,
                                               zvGameSystem::ResTextureDestroy, zvGameSystem::ResTextureRecreate));
            // The 0 fills the post-create slot: texture sets register no such step, while textures
            // do.
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvResource::RegisterType(m_Factory, "texturesetc", &m_Physics, zvGameSystem::ResTextureSetPreload,
                                               zvGameSystem::ResTextureSetCreate, 0, zvGameSystem::ResTextureSetDestroy,
                                               zvGameSystem::ResTextureSetRecreate));
        }

        void TearDown() override
        {
            // The factory is null when SetUp stopped early. It goes before the base TearDown
            // because the texture callbacks were registered with m_Context, which has to be there
            // while resources are destroyed.
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            GraphicsTest::TearDown();
        }

        // The texture's texels as RGBA rows, bottom row (texel row 0) first.
        std::vector<uint8_t> Texels(HTexture texture, uint32_t w, uint32_t h)
        {
            // Nearest filtering on a target of the texture's own size maps one texel to one pixel.
            // Linear filtering could blend neighbours and spoil an exact comparison.
            SetTextureParams(texture, TEXTURE_FILTER_NEAREST, TEXTURE_FILTER_NEAREST, TEXTURE_WRAP_CLAMP_TO_EDGE,
                             TEXTURE_WRAP_CLAMP_TO_EDGE);
            HRenderTarget rt = MakeRenderTarget(w, h);
            SetRenderTarget(m_Context, rt, 0);
            DrawTexture(texture, w, h);
            // Pixels are read while the target is still bound; the default target is then restored
            // before this one is deleted.
            std::vector<uint8_t> pixels = Read(w, h);
            SetRenderTarget(m_Context, 0, 0);
            DeleteRenderTarget(rt);
            return pixels;
        }

        zvResource::HFactory         m_Factory = 0;
        zvGameSystem::PhysicsContext m_Physics;
        ::LogCapture                 m_Log;
    };

    TEST_F(TextureResourceTest, TexelsEqualThePicture)
    {
        void* texture = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/rgba.texturec", &texture));
        EXPECT_EQ(17u, GetTextureWidth((HTexture)texture));
        EXPECT_EQ(13u, GetTextureHeight((HTexture)texture));
        std::string raw;
        // od's -An drops the offsets, which would otherwise parse as values, and -v prints
        // repeated rows in full instead of a "*" that would end the parsing loop early.
        ASSERT_EQ(0, zvTest::RunCommand("convert " ZV_TEXTURE_FIXTURES "/picture.png -depth 8 rgba:- | od -An -v -tu1",
                                        &raw));
        std::vector<uint8_t> picture;
        for (size_t pos = 0; pos < raw.size();)
        {
            char* end = 0;
            long v = strtol(raw.c_str() + pos, &end, 10);
            // strtol leaves end at its start when no number follows, as with the final newline.
            // Without this break pos would stop advancing and the loop would never finish.
            if (end == raw.c_str() + pos)
                break;
            picture.push_back((uint8_t)v);
            pos = end - raw.c_str();
        }
        // 17 x 13 pixels of 4 channels make 884 values. Checking this first tells a failed or cut
        // conversion apart from wrong texels.
        ASSERT_EQ(17u * 13u * 4u, picture.size());
        // Nothing is flipped: the picture's first row, its top, is expected as texel row 0.
        EXPECT_EQ(picture, Texels((HTexture)texture, 17, 13));
        zvResource::Release(m_Factory, texture);
    }

    struct AlternativeCase
    {
        const char* m_Path;
        uint32_t    m_Width; // 1: the blank texture
        const char* m_Line;  // expected in the log, or null
    };

    // The width tells which alternative was taken: 17 for the RGBA picture, 32 for a transcoded
    // one, 1 when none was usable.
    static const AlternativeCase kAlternatives[] = {
        {"/etc1_then_rgba.texturec", 17, 0},
        {"/uastc_then_rgba.texturec", 32, 0},
        {"/etc1s.texturec", 32, 0},
        {"/webp.texturec", 1, "WebP"},
        {"/offset_past.texturec", 1, "does not fit"},
        {"/offset_wraps.texturec", 1, "does not fit"},
        {"/size_short.texturec", 1, "does not fit"},
        {"/size_past.texturec", 1, "does not fit"},
        {"/mips_unpaired.texturec", 1, "mip offsets but"},
        {"/bad_basis.texturec", 1, "Failed to transcode /bad_basis.texturec"},
        {"/bad_format.texturec", 1, "unknown format 99"},
    };

    TEST_F(TextureResourceTest, AlternativesAndHostileLevels)
    {
        for (const AlternativeCase& c : kAlternatives)
        {
            SCOPED_TRACE(c.m_Path);
            void* texture = 0;
            // A texture with no usable alternative still loads with RESULT_OK, so the width and
            // the log have to reveal the fallback.
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, c.m_Path, &texture));
            EXPECT_EQ(c.m_Width, GetTextureWidth((HTexture)texture));
            if (c.m_Width == 1)
            {
                // One m_Log serves all the cases, so the path in this line ties the fallback to
                // the current one.
                EXPECT_TRUE(m_Log.Contains(std::string("No matching texture format found for ") + c.m_Path +
                                           ". Using blank texture."));
                std::vector<uint8_t> blank = Texels((HTexture)texture, 1, 1);
                EXPECT_EQ(std::vector<uint8_t>(4, 0), blank);
            }
            if (c.m_Line)
                EXPECT_TRUE(m_Log.Contains(c.m_Line));
            zvResource::Release(m_Factory, texture);
        }
        void* texture = 0;
        // Here the load itself fails instead of falling back to the blank texture, so there is
        // nothing to release.
        EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, "/garbage.texturec", &texture));
    }

    TEST_F(TextureResourceTest, BasisTexelsNearThePicture)
    {
        // Both encodings are lossy (UASTC itself is 5.1 off this noisy picture); a wrong decode is far off.
        struct Case { const char* m_Path; double m_MaxMeanDiff; };
        const Case cases[] = { {"/etc1s.texturec", 12.0}, {"/uastc.texturec", 6.0} };
        for (const Case& c : cases)
        {
            void* texture = 0;
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, c.m_Path, &texture));
            std::vector<uint8_t> source = ReadFile(ZV_TEXTURE_FIXTURES "/basis.rgba");
            // ReadFile gives no bytes for a missing file; the loop below would then add nothing
            // and a difference of 0 would pass.
            ASSERT_EQ(32u * 32u * 4u, source.size());
            std::vector<uint8_t> texels = Texels((HTexture)texture, 32, 32);
            double diff = 0;
            // Every fourth byte is alpha and is left out, so the mean is over 32 x 32 x 3 = 3072
            // values. A limit of 6.0 thus allows a summed difference just under 18432.
            for (size_t i = 0; i < source.size(); ++i)
                if (i % 4 != 3)
                    diff += abs((int)source[i] - (int)texels[i]);
            EXPECT_LT(diff / (32 * 32 * 3), c.m_MaxMeanDiff) << c.m_Path;
            zvResource::Release(m_Factory, texture);
        }
    }

    TEST_F(TextureResourceTest, TextureSets)
    {
        void* res = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/atlas.texturesetc", &res));
        zvGameSystem::TextureSetResource* set = (zvGameSystem::TextureSetResource*)res;
        // Get returns a pointer, null for an unknown id, so this has to be fatal before the next
        // line dereferences it.
        ASSERT_TRUE(set->m_AnimationIds.Get(zvHashString64("twice")));
        EXPECT_EQ(2u, *set->m_AnimationIds.Get(zvHashString64("twice"))); // the later of two equal ids
        EXPECT_EQ(0u, *set->m_AnimationIds.Get(zvHashString64("whole")));
        EXPECT_EQ(0, set->m_AnimationIds.Get(zvHashString64("none")));
        EXPECT_EQ(zvHashString64("/rgba.texturec"), set->m_TexturePath);
        EXPECT_TRUE(set->m_HullSet != 0);
        EXPECT_EQ(0u, set->m_HullCollisionGroups.Size());
        zvResource::Release(m_Factory, res);

        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/tile.texturesetc", &res));
        set = (zvGameSystem::TextureSetResource*)res;
        // Fatal because element 0 is read next. The atlas above has a hull set but no collision
        // groups; this set has exactly one.
        ASSERT_EQ(1u, set->m_HullCollisionGroups.Size());
        EXPECT_EQ(zvHashString64("wall"), set->m_HullCollisionGroups[0]);
        zvResource::Release(m_Factory, res);
    }

    struct RefusedCase
    {
        const char*        m_Path;
        zvResource::Result m_Result;
    };

    // Each row pins the exact error, not just a failure. In the last one the error comes from the
    // texture the set refers to.
    static const RefusedCase kRefused[] = {
        {"/hull_past.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/hull_huge.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/slot_past.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/empty_animation.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/frame_indices_short.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/tex_dims_short.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/frame_index_past.texturesetc", zvResource::RESULT_FORMAT_ERROR},
        {"/geometry_index_past.texturesetc", zvResource::RESULT_FORMAT_ERROR},
        {"/tile_width_1.texturesetc", zvResource::RESULT_FORMAT_ERROR},
        {"/tile_too_big.texturesetc", zvResource::RESULT_INVALID_DATA},
        {"/garbage.texturesetc", zvResource::RESULT_FORMAT_ERROR},
        {"/missing_texture.texturesetc", zvResource::RESULT_RESOURCE_NOT_FOUND},
    };

    TEST_F(TextureResourceTest, HostileTextureSetsAreRefused)
    {
        for (const RefusedCase& c : kRefused)
        {
            SCOPED_TRACE(c.m_Path);
            // Starts at null, so the check after Get shows that a refused set hands out no
            // resource.
            void* res = 0;
            EXPECT_EQ(c.m_Result, zvResource::Get(m_Factory, c.m_Path, &res));
            EXPECT_EQ(0, res);
        }
        // Nothing refused kept a reference on the texture: it is loaded once more and freed with it.
        void* texture = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/rgba.texturec", &texture));
        // A count of 1 is this test's own reference. Had a refused set kept one, the texture would
        // still be loaded and Get would raise the count to 2 or more.
        EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, texture));
        zvResource::Release(m_Factory, texture);
    }
}
