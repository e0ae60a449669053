// The resource Lua module over real parts: files read through the factory checked against sha256sum,
// a picture from ImageMagick set into a loaded texture and read back from the GPU (Xvfb, llvmpipe),
// buffer resources shared and replaced, and live update stores of manifests and resources against
// bundles made by tools/make_bundle.py and signed with openssl.
#include <string>

#include "gamesys/gamesys.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_buffer.h"
#include "gamesys/test/script_instance_util.h"
#include "graphics/test/graphics_test_util.h"
#include "liveupdate/test/liveupdate_test_util.h"
#include "resource/resource.h"

namespace
{
    using namespace zvGraphicsTest;

    // The game Lua modules in a script context over a factory, with a current script instance.
    struct Scripts
    {
        // The libs are set up only once m_Lib holds both the Lua state and the factory. The
        // instance made current last is the script that calls into the module come from, so
        // callbacks passed by a chunk belong to it.
        void Open(zvResource::HFactory factory)
        {
            m_Context = zvScript::NewContext(0, factory, false);
            zvScript::Initialize(m_Context);
            L = zvScript::GetLuaState(m_Context);
            m_Lib.m_LuaState = L;
            m_Lib.m_Factory = factory;
            zvGameSystem::InitializeScriptLibs(m_Lib);
            m_Instance = gamesys_test::MakeCurrentInstance(L);
        }

        // Undoes Open in reverse order. The instance and the libs still need the Lua state, so the
        // context that owns it is finalized and deleted after them.
        void Close()
        {
            // TearDown calls this even when SetUp stopped before Open. A null m_Context then means
            // there is nothing to undo; setting it back to null below makes a second Close do
            // nothing.
            if (!m_Context)
                return;
            gamesys_test::ClearInstance(L, m_Instance);
            zvGameSystem::FinalizeScriptLibs(m_Lib);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
            m_Context = 0;
        }

        // Compiles and runs a chunk, and returns its error message, or an empty string when it
        // succeeded. Comparing with "" therefore checks that both the syntax and every assert in
        // the chunk held. Each call is a chunk of its own: Lua locals end with it, and values for
        // a later call have to be globals.
        std::string Run(const std::string& chunk)
        {
            int top = lua_gettop(L);
            std::string error;
            if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
                error = lua_tostring(L, -1);
            // A failure leaves the message on the stack. The message has been copied into `error`
            // by now, so the stack can go back to its old height.
            lua_settop(L, top);
            return error;
        }

        void SetString(const char* name, const std::string& value)
        {
            // The explicit length keeps zero bytes, so pictures, manifests and resource data reach
            // Lua whole.
            lua_pushlstring(L, value.data(), value.size());
            lua_setglobal(L, name);
        }

        zvScript::HContext             m_Context = 0;
        lua_State*                     L = 0;
        zvGameSystem::ScriptLibContext m_Lib;
        gamesys_test::TestInstance*    m_Instance = 0;
    };

    // Lua that turns the string global `name` into a buffer of one UINT8 stream of `components`.
    std::string BufferFromString(const char* name, int components)
    {
        // The buffer gets one element per `components` bytes: 128 bytes with 4 components give n =
        // 32, while the stream is indexed by single values, 1 to 128. `pixels` is left a global,
        // so later chunks can use it and a second use replaces it. The space at the end lets a
        // caller append more Lua.
        return std::string("local n = #") + name + " / " + std::to_string(components) +
               " pixels = buffer.create(n, { { name = 'rgba', type = buffer.VALUE_TYPE_UINT8, count = " +
               std::to_string(components) + " } }) local s = buffer.get_stream(pixels, 'rgba') for i = 1, #" + name +
               " do s[i] = string.byte(" + name + ", i) end ";
    }

    // Runs the module against a plain factory over the texture fixtures directory, with only the
    // texture and buffer types registered.
    class ResourceModuleTest : public zvGraphicsTest::GraphicsTest
    {
    protected:
        void SetUp() override
        {
            GraphicsTest::SetUp();
            // A failed ASSERT in the base SetUp returns from that function only, so the failure
            // has to be looked up here before its graphics context is used.
            if (HasFatalFailure())
                return;
            zvBuffer::NewContext();
            zvHashEnableReverseHash(true);
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, ZV_TEXTURE_FIXTURES);
            ASSERT_TRUE(m_Factory);
            // Textures are registered with the fixture's graphics context, since creating and
            // updating them needs it. The buffer type below passes 0 for the context and has no
            // post-create step.
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvResource::RegisterType(m_Factory, "texturec", m_Context, zvGameSystem::ResTexturePreload,
                                               zvGameSystem::ResTextureCreate, zvGameSystem::ResTexturePostCreate,
                                               zvGameSystem::ResTextureDestroy, zvGameSystem::ResTextureRecreate));
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvResource::RegisterType(m_Factory, "bufferc", 0, zvGameSystem::ResBufferPreload,
                                               zvGameSystem::ResBufferCreate, 0, zvGameSystem::ResBufferDestroy,
                                               zvGameSystem::ResBufferRecreate));
            m_Scripts.Open(m_Factory);
        }

        void TearDown() override
        {
            // m_Lib holds the factory, so the scripts close before the factory is deleted. The
            // buffer context goes after both, and the graphics context, which the texture type was
            // registered with, goes last.
            m_Scripts.Close();
            if (m_Factory)
            {
                zvResource::DeleteFactory(m_Factory);
                zvBuffer::DeleteContext();
            }
            GraphicsTest::TearDown();
        }

        // Returns what the GPU holds for the texture by drawing it into a render target of w x h
        // pixels and reading that back. With the target as large as the texture and nearest
        // filtering, each pixel shows one unblended texel. The filter and wrap settings stay
        // changed on the texture.
        std::vector<uint8_t> Texels(HTexture texture, uint32_t w, uint32_t h)
        {
            SetTextureParams(texture, TEXTURE_FILTER_NEAREST, TEXTURE_FILTER_NEAREST, TEXTURE_WRAP_CLAMP_TO_EDGE,
                             TEXTURE_WRAP_CLAMP_TO_EDGE);
            HRenderTarget rt = MakeRenderTarget(w, h);
            SetRenderTarget(m_Context, rt, 0);
            DrawTexture(texture, w, h);
            // Reading has to happen while the render target is still bound. It is unbound before
            // it is deleted.
            std::vector<uint8_t> pixels = Read(w, h);
            SetRenderTarget(m_Context, 0, 0);
            DeleteRenderTarget(rt);
            return pixels;
        }

        zvResource::HFactory m_Factory = 0;
        Scripts              m_Scripts;
    };
}

TEST_F(ResourceModuleTest, LoadReadsTheFileBytes)
{
    // `bytes` is a global so that the C++ side can fetch it after the chunk has ended.
    ASSERT_EQ("", m_Scripts.Run("local b = resource.load('/picture.png') local s = buffer.get_stream(b, 'data') "
                                "assert(#s == #b) bytes = buffer.get_bytes(b)"));
    lua_getglobal(m_Scripts.L, "bytes");
    size_t n = 0;
    // A picture file contains zero bytes, so the length comes from lua_tolstring and not from a
    // terminator. The copy is made while the string is still on the stack.
    const char* bytes = lua_tolstring(m_Scripts.L, -1, &n);
    std::string loaded(bytes, n);
    lua_pop(m_Scripts.L, 1);
    zvTest::TempDir dir;
    ASSERT_TRUE(zvTest::WriteFile(dir / "loaded", loaded));
    std::string ours, theirs;
    // Both sums are taken from standard input, so neither output carries a file name and the two
    // strings can be compared as they are.
    ASSERT_EQ(0, zvTest::RunCommand("sha256sum < '" + (dir / "loaded") + "'", &ours));
    ASSERT_EQ(0, zvTest::RunCommand("sha256sum < " ZV_TEXTURE_FIXTURES "/picture.png", &theirs));
    EXPECT_EQ(theirs, ours);
    EXPECT_NE(std::string::npos,
              m_Scripts.Run("resource.load('/missing.bin')")
                  .find("The resource was not found (-3): " + std::to_string(zvHashString64("/missing.bin")) +
                        ", /missing.bin"));
}

TEST_F(ResourceModuleTest, SetTextureShowsThePicture)
{
    // This reference keeps the texture loaded until the Release at the end. The same pointer is
    // inspected after each call, which shows that set_texture changes the loaded texture in place.
    void* texture = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/rgba.texturec", &texture));
    std::string rgba;
    // The exclamation mark forces exactly 8x4 whatever the picture's proportions. The raw output
    // has no header: 8 x 4 texels of 4 bytes are 128 bytes, as checked next.
    ASSERT_EQ(0, zvTest::RunCommand("convert " ZV_TEXTURE_FIXTURES "/picture.png -resize '8x4!' -depth 8 rgba:-", &rgba));
    ASSERT_EQ(8u * 4u * 4u, rgba.size());
    m_Scripts.SetString("picture", rgba);
    ASSERT_EQ("", m_Scripts.Run(BufferFromString("picture", 4) +
                                "resource.set_texture('/rgba.texturec', { type = resource.TEXTURE_TYPE_2D, width = 8, "
                                "height = 4, format = resource.TEXTURE_FORMAT_RGBA }, pixels)"));
    // The same texture, now 8 x 4 with the picture's texels.
    EXPECT_EQ(8u, GetTextureWidth((HTexture)texture));
    EXPECT_EQ(4u, GetTextureHeight((HTexture)texture));
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.end()), Texels((HTexture)texture, 8, 4));

    // m_Table is the rest of the argument list after the path, table and buffer together; m_Error
    // is a part of the message the call must raise.
    struct Case
    {
        const char* m_Table;
        const char* m_Error;
    };
    // Sizes follow from 8 x 4 x 4 = 128 bytes for one RGBA image. Type 1 asks for 768, six such
    // images, so the full 128-byte buffer is too small for it. The other rows each spoil one
    // argument: a wrong or absent attribute, an unsupported type or format, a zero size, a string
    // in place of the buffer.
    const Case cases[] = {
        // One byte short of 8 x 4 RGBA texels: the upload would read past the buffer.
        {"{ type = 0, width = 8, height = 4, format = resource.TEXTURE_FORMAT_RGBA }, short",
         "The buffer holds 127 bytes, but 8 x 4 texels of format 3 need 128"},
        {"{ type = 1, width = 8, height = 4, format = resource.TEXTURE_FORMAT_RGBA }, pixels",
         "The buffer holds 128 bytes, but 8 x 4 texels of format 3 need 768"},
        {"{ type = 0, width = 'wide', height = 4, format = 3 }, pixels",
         "Wrong type for table attribute 'width'. Expected number, got string"},
        {"{ type = 0, width = 8, format = 3 }, pixels", "Wrong type for table attribute 'height'. Expected number, got nil"},
        {"{ type = 2, width = 8, height = 4, format = 3 }, pixels", "Unsupported texture type: 2"},
        {"{ type = 0, width = 8, height = 4, format = resource.TEXTURE_FORMAT_RGBA_BC7 }, pixels",
         "Unsupported texture format: 21"},
        {"{ type = 0, width = 0, height = 4, format = 3 }, pixels", "Invalid texture size: 0 x 4"},
        {"{ type = 0, width = 8, height = 4, format = 3 }, 'pixels'", "buffer expected, got string"},
    };
    // Dropping one byte leaves 127. That does not divide by 4, so this buffer is built with one
    // component per element.
    m_Scripts.SetString("short_bytes", rgba.substr(1));
    // `short` has to take the 127-byte buffer before the second conversion puts the full picture
    // into `pixels` again.
    ASSERT_EQ("", m_Scripts.Run(BufferFromString("short_bytes", 1) + "short = pixels " + BufferFromString("picture", 4)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Table);
        std::string error = m_Scripts.Run(std::string("resource.set_texture('/rgba.texturec', ") + c.m_Table + ")");
        EXPECT_NE(std::string::npos, error.find(c.m_Error)) << error;
    }
    // The refused calls, some of which asked for another size, left the texture as it was.
    EXPECT_EQ(8u, GetTextureWidth((HTexture)texture));

    // Texture content for a resource of another type, or for none, is refused by the factory's rules.
    void* buffer = 0;
    EXPECT_NE(std::string::npos, m_Scripts.Run("resource.set_texture('/nothing.texturec', { type = 0, width = 8, "
                                               "height = 4, format = 3 }, pixels)")
                                     .find("The resource was not found (-3)"));
    EXPECT_NE(std::string::npos, m_Scripts.Run("resource.set('/rgba.texturec', resource.load('/picture.png'))")
                                     .find("The resource was not updated (-13)"));
    EXPECT_NE(std::string::npos, m_Scripts.Run("resource.get_buffer('/rgba.texturec')")
                                     .find("Resource /rgba.texturec is not of bufferc type."));
    EXPECT_NE(std::string::npos, m_Scripts.Run("resource.get_buffer('/none.bufferc')")
                                     .find("Could not get buffer resource: /none.bufferc"));
    (void)buffer;
    zvResource::Release(m_Factory, texture);
}

// ---- live update over real bundles ----

namespace
{
    // The content that is left out of the bundles, so that live update has something to deliver.
    // It is shared by both project versions.
    const lu_test::Contents& Excluded()
    {
        static const lu_test::Contents c = {{"/lu/level.scriptc", "print('fetched later')"}};
        return c;
    }

    const std::vector<std::string> kBundleArgs = {"--exclude", "/lu/*"};
}

// Runs the module against an engine started from a real bundle. The bundles are built once for the
// suite, and every test works on its own copy of the first one.
class ResourceLiveUpdateTest : public ::testing::Test
{
protected:
    // Builds three bundles. b1 is the one the engine starts from, with its excluded resources
    // written to d1. b1other has the same input but is signed with key2, so b1 must refuse its
    // manifest. b2 has one more script and is signed with key1, which makes it an acceptable next
    // version.
    static void SetUpTestSuite()
    {
        lu_test::SetEngineVersion(lu_test::ENGINE_VERSION);
        s_Project = new lu_test::Project();
        lu_test::Project& p = *s_Project;
        p.WriteInput("v1", {{"/main.collectionc", "main collection"}});
        p.WriteInput("v1", Excluded());
        p.Bundle("v1", "b1", p.Key("key1"), kBundleArgs, "d1");
        p.Bundle("v1", "b1other", p.Key("key2"), kBundleArgs);
        p.WriteInput("v2", {{"/main.collectionc", "main collection"}});
        p.WriteInput("v2", Excluded());
        p.WriteInput("v2", {{"/lu/extra.scriptc", "print('a new level')"}});
        p.Bundle("v2", "b2", p.Key("key1"), kBundleArgs);
    }

    static void TearDownTestSuite()
    {
        delete s_Project;
        s_Project = 0;
    }

    void SetUp() override
    {
        zvBuffer::NewContext();
        std::string dir = m_Home.m_Dir / "bundle";
        // The copy keeps whatever a test does to its bundle away from b1, which the whole suite
        // shares.
        lu_test::Shell("mkdir -p '" + dir + "' && cp '" + s_Project->Path("b1") + "'/* '" + dir + "'/");
        m_Engine.reset(new lu_test::Engine(dir + "/game.zvmanifest"));
        ASSERT_TRUE(m_Engine->Factory());
        m_Scripts.Open(m_Engine->Factory());
    }

    // The scripts hold the engine's factory, so they close before the engine is destroyed; the
    // buffer context outlives both.
    void TearDown() override
    {
        m_Scripts.Close();
        m_Engine.reset();
        zvBuffer::DeleteContext();
    }

    static std::string Support(const std::string& name) { return lu_test::Project::SupportDir() + "/" + name; }

    // Runs live update until the script's global `done` is set (the store's callback ran), at most 10 s.
    bool UpdateUntilDone()
    {
        // 20000 rounds with a sleep of 500 microseconds add up to the 10 seconds.
        for (int i = 0; i < 20000; ++i)
        {
            zvLiveUpdate::Update();
            lua_getglobal(m_Scripts.L, "done");
            // Only nil means still waiting. A callback that sets `done` to false, for a refused
            // store, ends the wait too. Callers have to reset `done` to nil first, or the result
            // of an earlier store would count.
            bool finished = !lua_isnil(m_Scripts.L, -1);
            lua_pop(m_Scripts.L, 1);
            if (finished)
                return true;
            zvTime::Sleep(500);
        }
        return false;
    }

    // Declared before the engine and so destroyed after it.
    lu_test::ScratchHome            m_Home;
    std::unique_ptr<lu_test::Engine> m_Engine;
    Scripts                         m_Scripts;
    static lu_test::Project*        s_Project;
};

lu_test::Project* ResourceLiveUpdateTest::s_Project;

TEST_F(ResourceLiveUpdateTest, StoreManifestCallsBackBeforeReturning)
{
    ASSERT_EQ("", m_Scripts.Run("assert(resource.get_current_manifest() == 180895692) "
                                "assert(resource.is_using_liveupdate_data() == false)"));
    std::string good = lu_test::ReadFile(s_Project->Path("b1other/game.zvmanifest"));
    std::string tampered = lu_test::ReadFile(s_Project->Path("b2/game.zvmanifest"));
    // One flipped bit in the middle makes a manifest that would otherwise be accepted invalid. Its
    // row below names no log line and only requires a refusal.
    tampered[tampered.size() / 2] ^= 0x20;
    struct Case
    {
        std::string m_Bytes;
        const char* m_Log;
    };
    const Case refused[] = {
        {good, "Manifest verification failed. Manifest was not stored."},  // signed with another key
        {tampered, 0},
        {"not a manifest", "Failed to parse manifest, result:"},
    };
    for (const Case& c : refused)
    {
        LogCapture log;
        m_Scripts.SetString("manifest", c.m_Bytes);
        // The assert stands in the same chunk as the call, with no live update step in between, so
        // it holds only if the callback ran before store_manifest returned. Resetting `result`
        // keeps the previous case's value from passing.
        ASSERT_EQ("", m_Scripts.Run("result = nil resource.store_manifest(manifest, function(self, r) result = r end) "
                                    "assert(result ~= nil and result ~= resource.LIVEUPDATE_OK, tostring(result))"));
        EXPECT_TRUE(!c.m_Log || log.Contains(c.m_Log)) << c.m_Log;
        // A refused manifest must not leave a file behind either, as the next start would pick it
        // up.
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.zvmanifest")));
    }
    // The first case again, now for the exact result code that a wrong key gives to the callback.
    m_Scripts.SetString("manifest", good);
    ASSERT_EQ("", m_Scripts.Run("resource.store_manifest(manifest, function(self, r) result = r end) "
                                "assert(result == resource.LIVEUPDATE_SIGNATURE_MISMATCH, tostring(result))"));

    // The next version, signed with the bundle's key, is stored for the next start.
    m_Scripts.SetString("manifest", lu_test::ReadFile(s_Project->Path("b2/game.zvmanifest")));
    ASSERT_EQ("", m_Scripts.Run("result = nil resource.store_manifest(manifest, function(self, r) result = r end) "
                                "assert(result == resource.LIVEUPDATE_OK, tostring(result))"));
    EXPECT_TRUE(lu_test::FileExists(Support("liveupdate.zvmanifest")));
    EXPECT_NE(std::string::npos, m_Scripts.Run("resource.store_manifest(manifest)").find("function expected"));
}

TEST_F(ResourceLiveUpdateTest, StoreResourceCallsBackWithTheVerdict)
{
    std::string digest = lu_test::DigestOf(s_Project->Path("b1/game.zvmanifest"), "/lu/level.scriptc");
    // The excluded resource lies in d1 under its digest as file name. These bytes are what a game
    // would download and hand to store_resource.
    std::string download = lu_test::ReadFile(s_Project->Path("d1") + "/" + digest);
    std::string tampered = download;
    // Changing the last byte leaves the start of the data intact, so the mismatch is found by
    // hashing the content.
    tampered[tampered.size() - 1] ^= 1;
    std::string loaded;
    // The bundle knows the resource but does not contain it, so loading fails until it is stored.
    // The successful load further down is therefore due to the store.
    EXPECT_FALSE(m_Engine->Load("/lu/level.scriptc", &loaded));
    m_Scripts.SetString("digest", digest);
    struct Case
    {
        std::string m_Data;
        bool        m_Ok;
        std::string m_Log;
    };
    // A digest that does not match says which resource it was, not what a manifest signature says.
    const Case cases[] = {{tampered, false, "Digest mismatch for resource '" + digest + "': its content hashes to "},
                          {"short", false, ""},
                          {download, true, ""}};
    for (const Case& c : cases)
    {
        LogCapture log;
        m_Scripts.SetString("data", c.m_Data);
        // If the digest passed back were wrong, the assert inside the callback would leave `done`
        // nil and the wait below would run out.
        ASSERT_EQ("", m_Scripts.Run("done = nil resource.store_resource(resource.get_current_manifest(), data, digest, "
                                    "function(self, d, ok) assert(d == digest) done = ok end)"));
        ASSERT_TRUE(UpdateUntilDone());
        // Compared with true or false exactly, so a callback that passes some other value fails as
        // well.
        EXPECT_EQ("", m_Scripts.Run(std::string("assert(done == ") + (c.m_Ok ? "true" : "false") + ")"));
        EXPECT_TRUE(c.m_Log.empty() || log.Contains(c.m_Log)) << c.m_Log << "\n" << log.Text();
        EXPECT_FALSE(log.Contains("manifest signature")) << log.Text();
    }
    ASSERT_TRUE(m_Engine->Load("/lu/level.scriptc", &loaded));
    EXPECT_EQ("print('fetched later')", loaded);

    LogCapture log;
    // `done` is checked in the same chunk: a missing archive is reported to the callback before
    // store_archive returns, without any update.
    ASSERT_EQ("", m_Scripts.Run("done = nil resource.store_archive('/no/such/archive.zip', "
                                "function(self, path, ok) assert(path == '/no/such/archive.zip') done = ok end) "
                                "assert(done == false)"));
    EXPECT_TRUE(log.Contains("Failed to store archive: -3"));
}

// Stores still queued when live update ends (shutdown or reboot) never call back; their records go with
// the scripts' module (LeakSanitizer watches).
TEST_F(ResourceLiveUpdateTest, StoresQueuedAtShutdownAreFreedWithoutCallback)
{
    std::string digest = lu_test::DigestOf(s_Project->Path("b1/game.zvmanifest"), "/lu/level.scriptc");
    m_Scripts.SetString("digest", digest);
    m_Scripts.SetString("data", lu_test::ReadFile(s_Project->Path("d1") + "/" + digest));
    // Any existing file will do, since the store never runs. A path that does not exist would call
    // back at once, as the test above shows, and nothing would be queued.
    m_Scripts.SetString("archive", s_Project->Path("b1/game.zvmanifest"));
    ASSERT_EQ("", m_Scripts.Run("done = nil "
                                "resource.store_resource(resource.get_current_manifest(), data, digest, "
                                "function() done = 'resource' end) "
                                "resource.store_archive(archive, function() done = 'archive' end)"));
    // No update has run since the two calls, so both stores are still waiting here. The update
    // that follows checks that none of them is picked up after the end.
    zvLiveUpdate::Finalize();
    zvLiveUpdate::Update();
    EXPECT_EQ("", m_Scripts.Run("assert(done == nil, tostring(done))"));
}

// A store whose script instance is gone when it finishes has nobody to tell: its callback is skipped
// without an error line, and the stores after it call back as usual.
TEST_F(ResourceLiveUpdateTest, StoreOfAGoneInstanceIsSkippedSilently)
{
    std::string digest = lu_test::DigestOf(s_Project->Path("b1/game.zvmanifest"), "/lu/level.scriptc");
    m_Scripts.SetString("digest", digest);
    // The data does not match the digest, so both stores finish with false. That keeps `done ==
    // false` apart from nil, the value of a callback that never ran.
    m_Scripts.SetString("data", "not the resource, but long enough for a header");
    LogCapture log;
    ASSERT_EQ("", m_Scripts.Run("gone = nil resource.store_resource(resource.get_current_manifest(), data, digest, "
                                "function(self, d, ok) gone = ok end)"));
    zvLiveUpdate::Update();   // handed over alone: it finishes before any store queued later
    // Makes the instance that owns the first callback invalid while its store is under way. The
    // second store is then queued from a new current instance.
    m_Scripts.m_Instance->m_Valid = false;
    gamesys_test::TestInstance* next = gamesys_test::MakeCurrentInstance(m_Scripts.L);
    ASSERT_EQ("", m_Scripts.Run("done = nil resource.store_resource(resource.get_current_manifest(), data, digest, "
                                "function(self, d, ok) done = ok end)"));
    // The first store was handed over earlier, so once `done` is set it has finished too, and a
    // nil `gone` means its callback was skipped and not merely late.
    ASSERT_TRUE(UpdateUntilDone());
    EXPECT_EQ("", m_Scripts.Run("assert(done == false and gone == nil, tostring(gone))"));
    EXPECT_FALSE(log.Contains("Failed to setup callback")) << log.Text();
    // Only the extra instance is cleared here; Close clears the invalid one, which m_Scripts still
    // holds.
    gamesys_test::ClearInstance(m_Scripts.L, next);
}
