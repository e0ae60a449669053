// GUI components in a real collection over scenes made from text at build time, drawn on the recording
// graphics device: the draws and vertices the device receives, scene set-up failures, layouts chosen on
// resize, reloads of scenes and scripts, the "material" property's references, the scene graph walk
// and the input copy.
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/gamesys.h"
#include "gamesys/test/component_test_util.h"
#include "render/display_profiles.h"
#include "render/test/recording_device.h"
#include "rsf/rsf.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
    using zvRenderTest::Call;
    using zvRenderTest::RecordingDevice;

    struct Draw
    {
        uint64_t m_Primitive, m_First, m_Count;
        bool operator==(const Draw& o) const
        {
            return m_Primitive == o.m_Primitive && m_First == o.m_First && m_Count == o.m_Count;
        }
    };

    std::ostream& operator<<(std::ostream& os, const Draw& d)
    {
        return os << "{" << d.m_Primitive << ", " << d.m_First << ", " << d.m_Count << "}";
    }

    const uint64_t TRIANGLES = zvGraphics::PRIMITIVE_TRIANGLES;
    const uint64_t STRIP = zvGraphics::PRIMITIVE_TRIANGLE_STRIP;

    class GuiTest : public zvGameSystemTest::ComponentTest
    {
    protected:
        void SetUp() override
        {
            RecordingDevice::Select();
            ASSERT_TRUE(zvGraphics::Initialize());
            zvGraphics::ContextParams graphics_params;
            m_Graphics = zvGraphics::NewContext(graphics_params);
            RecordingDevice::Get().Reset();
            RecordingDevice::Get().m_MaxTextureSize = 4096;
            zvRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_MaxCharacters = 256;
            render_params.m_CommandBufferSize = 16;
            m_Render = zvRender::NewRenderContext(m_Graphics, render_params);
            ASSERT_TRUE(m_Render);
            m_ContentDir = ZV_GUI_CONTENT;
            m_FactoryFlags = zvResource::FACTORY_FLAG_RELOAD;
            ComponentTest::SetUp();
            if (HasFatalFailure())
                return;
            m_Predicate = zvRender::NewPredicate();
            zvRender::AddPredicateTag(m_Predicate, zvHashString64("gui"));
        }

        void SetUpContexts() override
        {
            zvGui::NewContextParams gui_params;
            zvGui::SetDefaultNewContextParams(&gui_params);
            gui_params.m_ScriptContext = m_Context;
            gui_params.m_GetURLCallback = zvGameSystem::GuiGetURLCallback;
            gui_params.m_GetUserDataCallback = zvGameSystem::GuiGetUserDataCallback;
            gui_params.m_ResolvePathCallback = zvGameSystem::GuiResolvePathCallback;
            gui_params.m_GetTextMetricsCallback = zvGameSystem::GuiGetTextMetricsCallback;
            gui_params.m_PhysicalWidth = 320;
            gui_params.m_PhysicalHeight = 240;
            gui_params.m_DefaultProjectWidth = 320;
            gui_params.m_DefaultProjectHeight = 240;
            gui_params.m_Factory = m_Factory;
            m_Gui.m_GuiContext = zvGui::NewContext(&gui_params);
            ASSERT_TRUE(m_Gui.m_GuiContext);
            m_Gui.m_RenderContext = m_Render;
            m_Gui.m_ScriptContext = m_Context;
            m_Gui.m_MaxGuiComponents = 2;
            m_Gui.m_MaxParticleFXCount = 4;
            m_Gui.m_MaxParticleCount = 64;
            m_Gui.m_MaxSpineCount = 4;
        }

        void TearDownContexts() override
        {
            for (void* resource : m_Resources)
                zvResource::Release(m_Factory, resource);
            if (m_Predicate)
                zvRender::DeletePredicate(m_Predicate);
            if (m_Gui.m_GuiContext)
                zvGui::DeleteContext(m_Gui.m_GuiContext, m_Context);
        }

        void TearDown() override
        {
            ComponentTest::TearDown();
            zvRender::DeleteRenderContext(m_Render, 0);
            zvGraphics::DeleteContext(m_Graphics);
        }

        void* Get(const char* path)
        {
            void* resource = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, path, &resource)) << path;
            if (resource)
                m_Resources.push_back(resource);
            return resource;
        }

        // An instance of /gui/<name>.goc, or null when its gui component could not be made.
        zvGameObject::HInstance Spawn(const char* name, const char* id = "go")
        {
            std::string path = std::string("/gui/") + name + ".goc";
            void* prototype = 0;
            if (zvResource::Get(m_Factory, path.c_str(), &prototype) != zvResource::RESULT_OK)
                return 0;
            m_Resources.push_back(prototype);
            return zvGameObject::Spawn(m_Collection, (zvGameObject::Prototype*)prototype, path.c_str(),
                                       zvHashString64(id), 0, 0, zvVectormath::Point3(0, 0, 0),
                                       zvVectormath::Quat::identity(), zvVectormath::Vector3(1, 1, 1));
        }

        void Frame()
        {
            zvGameObject::UpdateContext context;
            context.m_DT = 1.0f / 60.0f;
            zvGameObject::Update(m_Collection, &context);
            zvGameObject::PostUpdate(m_Collection);
            zvGameObject::PostUpdate(m_Register);
        }

        // One frame drawn through the render list: the draws the device saw (its other calls of the draw
        // stay recorded until the next).
        std::vector<Draw> Render()
        {
            Frame();
            zvRender::RenderListBegin(m_Render);
            zvGameObject::Render(m_Collection);
            zvRender::RenderListEnd(m_Render);
            RecordingDevice::Get().Clear();
            zvRender::DrawRenderList(m_Render, m_Predicate, 0);
            std::vector<Draw> draws;
            for (const Call& call : RecordingDevice::Get().Calls("Draw"))
                draws.push_back({call.U(1), call.U(2), call.U(3)});
            zvRender::ClearRenderObjects(m_Render);
            return draws;
        }

        // The vertices of the last upload into a GUI vertex buffer during the last Render.
        std::vector<zvGameSystem::BoxVertex> Vertices()
        {
            std::vector<zvGameSystem::BoxVertex> out;
            zvRender::RenderListBegin(m_Render);
            RecordingDevice::Get().Clear();
            zvGameObject::Render(m_Collection);
            zvRender::RenderListEnd(m_Render);
            std::vector<Call> uploads = RecordingDevice::Get().Calls("SetVertexBufferData");
            if (uploads.empty())
                return out;
            const Call& last = uploads.back();
            const zvGameSystem::BoxVertex* v = (const zvGameSystem::BoxVertex*)last.U(2);
            out.assign(v, v + last.U(1) / sizeof(zvGameSystem::BoxVertex));
            return out;
        }

        std::string Global(const char* name)
        {
            lua_State* L = zvGui::GetLuaState(m_Gui.m_GuiContext);
            lua_getglobal(L, name);
            std::string value = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
            lua_pop(L, 1);
            return value;
        }

        // Recreates a loaded resource from the compiled bytes of another file of the content.
        zvResource::Result ReloadFrom(const char* path, const char* source)
        {
            std::string bytes = zvTest::ReadFile(m_ContentDir + source);
            EXPECT_FALSE(bytes.empty()) << source;
            return zvResource::SetResource(m_Factory, zvHashString64(path), (void*)bytes.data(), (uint32_t)bytes.size());
        }

        zvGraphics::HContext m_Graphics = 0;
        zvRender::HPredicate m_Predicate = 0;
        std::vector<void*>   m_Resources; // what Get and Spawn got
    };

    std::set<float> Rounded(const std::vector<float>& values)
    {
        std::set<float> out;
        for (float v : values)
            out.insert(roundf(v * 10000.0f) / 10000.0f);
        return out;
    }

    // Two squares of six vertices, in draw order: `half` around (100, 100), the position of the scene's
    // node "center" (centred pivot), then around (200, 100), that of "sw" (lower-left pivot); both nodes
    // 20 x 30 in size.
    void ExpectSquaresAroundThePivotNodes(const std::vector<zvGameSystem::BoxVertex>& v, float half)
    {
        ASSERT_EQ(12u, v.size());
        struct Case
        {
            const char* m_Node;
            float       m_X, m_Y;
        };
        const Case cases[] = {{"center", 100, 100}, {"sw", 200, 100}};
        for (uint32_t i = 0; i < 2; ++i)
        {
            const Case& c = cases[i];
            std::vector<float> xs, ys;
            for (uint32_t k = 6 * i; k < 6 * i + 6; ++k)
            {
                xs.push_back(v[k].m_Position[0]);
                ys.push_back(v[k].m_Position[1]);
            }
            EXPECT_EQ(Rounded({c.m_X - half, c.m_X + half}), Rounded(xs)) << c.m_Node;
            EXPECT_EQ(Rounded({c.m_Y - half, c.m_Y + half}), Rounded(ys)) << c.m_Node;
        }
    }
}

TEST_F(GuiTest, BatchesAndVertexCounts)
{
    struct Case
    {
        const char*       m_Scene;
        std::vector<Draw> m_Draws;
    };
    const Case cases[] = {
        {"two_boxes", {{TRIANGLES, 0, 12}}},                      // equal keys: one object, 2 x 6 vertices
        {"bone_between", {{TRIANGLES, 0, 12}}},                   // a bone neither splits nor draws
        {"box_text_box", {{TRIANGLES, 0, 6}, {TRIANGLES, 6, 6}}}, // the text between splits the boxes
        {"slice9", {{TRIANGLES, 0, 54}}},                         // 9 quads, degenerate ones included
        {"pie_ellipse", {{STRIP, 0, 68}}},                        // 1 + 2 x 33 + 1
        {"pie_rect", {{STRIP, 0, 76}}},                           // four corner steps more
        {"geometry", {{TRIANGLES, 0, 120}}},                      // 60 indices a node, past the 54 of a box
    };
    for (const Case& c : cases)
    {
        zvGameObject::HInstance instance = Spawn(c.m_Scene);
        ASSERT_TRUE(instance) << c.m_Scene;
        EXPECT_EQ(c.m_Draws, Render()) << c.m_Scene;
        zvGameObject::Delete(m_Collection, instance, false);
        Frame();
    }
}

TEST_F(GuiTest, Slice9GridAndTextureCoordinates)
{
    ASSERT_TRUE(Spawn("slice9"));
    ASSERT_EQ(1u, Render().size());
    std::vector<zvGameSystem::BoxVertex> v = Vertices();
    ASSERT_EQ(54u, v.size());
    std::vector<float> xs, ys, us, vs;
    for (const zvGameSystem::BoxVertex& p : v)
    {
        xs.push_back(p.m_Position[0]);
        ys.push_back(p.m_Position[1]);
        us.push_back(p.m_UV[0]);
        vs.push_back(p.m_UV[1]);
    }
    // Grid lines at 0, 0.1, 0.9, 1 of the width and 0, 0.2, 0.8, 1 of the height; 10 / 64 and 54 / 64 inside.
    EXPECT_EQ(Rounded({0, 10, 90, 100}), Rounded(xs));
    EXPECT_EQ(Rounded({0, 10, 40, 50}), Rounded(ys));
    EXPECT_EQ(Rounded({0, 10.0f / 64, 54.0f / 64, 1}), Rounded(us));
    EXPECT_EQ(Rounded({0, 10.0f / 64, 54.0f / 64, 1}), Rounded(vs));
}

TEST_F(GuiTest, RefusedScenes)
{
    struct Case
    {
        const char* m_Scene;
        const char* m_Line;
    };
    const Case cases[] = {
        {"template", "Template nodes are not supported in run-time 'tpl', result: -7."},
        {"too_many_nodes", "asks for 2000 nodes, more than the 1024 a scene can hold."},
        {"bad_indices", "indices outside its vertices"},
        {"unknown_parent", "The parent 'nobody' could not be found in the scene."},
        {"long_texture", "name too long by 1 characters (max 512)."},
        {"local_material", "only supports materials with the Vertex Space property set to 'vertex-space-world'"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_FALSE(Spawn(c.m_Scene)) << c.m_Scene;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Scene;
    }
    // Nothing half made is drawn.
    EXPECT_TRUE(Render().empty());
}

TEST_F(GuiTest, UnknownLayerIsLoggedAndTheNodeDrawsOnTheDefaultLayer)
{
    LogCapture log;
    ASSERT_TRUE(Spawn("bad_layer"));
    EXPECT_TRUE(log.Contains("ERROR:GAMESYS: The layer 'nope' could not be set for the 'a', result: -5."));
    EXPECT_EQ(1u, log.Count("The layer 'nope'"));
    EXPECT_EQ((std::vector<Draw>{{TRIANGLES, 0, 6}}), Render());
}

TEST_F(GuiTest, CreatesPastTheLimitAreRefused)
{
    ASSERT_TRUE(Spawn("two_boxes", "a"));
    ASSERT_TRUE(Spawn("two_boxes", "b"));
    LogCapture log;
    EXPECT_FALSE(Spawn("two_boxes", "c"));
    EXPECT_TRUE(log.Contains("gui.max_count"));
    EXPECT_EQ((std::vector<Draw>{{TRIANGLES, 0, 12}, {TRIANGLES, 12, 12}}), Render());
}

TEST_F(GuiTest, ResizeSwitchesLayoutOnce)
{
    zvRender::HDisplayProfiles profiles = (zvRender::HDisplayProfiles)Get("/gui/profiles.display_profilesc");
    ASSERT_TRUE(profiles);
    zvGui::SetDisplayProfiles(m_Gui.m_GuiContext, profiles);
    ASSERT_TRUE(Spawn("layouts"));
    Frame();
    // Set-up picked the landscape layout for the 320 x 240 display without a message.
    EXPECT_EQ("nil", Global("CHANGES"));
    zvGui::SetPhysicalResolution(m_Gui.m_GuiContext, 240, 320);
    zvGui::SetPhysicalResolution(m_Gui.m_GuiContext, 240, 320);
    zvGui::SetPhysicalResolution(m_Gui.m_GuiContext, 250, 330);
    EXPECT_EQ("0,true:true:200", Global("CHANGES"));
}

TEST_F(GuiTest, ReloadsKeepReferencesBalancedAndRunOnReloadPerScene)
{
    zvGameObject::HInstance a = Spawn("scripted", "a");
    ASSERT_TRUE(a);
    ASSERT_TRUE(Spawn("scripted", "b"));
    Frame();
    EXPECT_EQ("2", Global("INITS"));
    uint32_t material = RefCount("/gui/gui.materialc");
    uint32_t script = RefCount("/gui/counter.gui_scriptc");
    ASSERT_GT(material, 0u);

    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/gui/counter.gui_scriptc", 0));
    EXPECT_EQ("2", Global("RELOADS"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/gui/scripted.guic", 0));
    EXPECT_EQ(material, RefCount("/gui/gui.materialc"));
    EXPECT_EQ(script, RefCount("/gui/counter.gui_scriptc"));
    // The rebuilt scenes ran their init again and still draw.
    EXPECT_EQ("4", Global("INITS"));
    EXPECT_EQ(2u, Render().size());

    // The override takes one reference, reads back, and gives it back when the component goes; the
    // script names the material through a resource property, which holds it already.
    zvhash_t gui = zvHashString64("gui");
    zvhash_t property = zvHashString64("material");
    ASSERT_TRUE(Get("/gui/other.materialc"));
    EXPECT_EQ(1u, RefCount("/gui/other.materialc"));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK,
              zvGameObject::SetProperty(a, gui, property, zvGameObject::PropertyVar(zvHashString64("/gui/other.materialc"))));
    EXPECT_EQ(2u, RefCount("/gui/other.materialc"));
    zvGameObject::PropertyDesc desc;
    ASSERT_EQ(zvGameObject::PROPERTY_RESULT_OK, zvGameObject::GetProperty(a, gui, property, desc));
    EXPECT_EQ(zvHashString64("/gui/other.materialc"), desc.m_Variant.m_Hash);
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_NOT_FOUND,
              zvGameObject::GetProperty(a, gui, zvHashString64("texture"), desc));
    zvGameObject::Delete(m_Collection, a, false);
    Frame();
    EXPECT_EQ(1u, RefCount("/gui/other.materialc"));
    EXPECT_EQ(material, RefCount("/gui/gui.materialc"));
}

TEST_F(GuiTest, SceneGraphWalkListsNodeProperties)
{
    ASSERT_TRUE(Spawn("box_text_box"));
    Frame();
    zvGameObject::SceneNode root;
    ASSERT_TRUE(zvGameObject::TraverseGetRoot(m_Register, &root));
    // collection -> game object -> gui component -> its three root nodes.
    std::vector<zvGameObject::SceneNode> level = {root};
    for (int depth = 0; depth < 3; ++depth)
    {
        std::vector<zvGameObject::SceneNode> next;
        for (zvGameObject::SceneNode& node : level)
        {
            zvGameObject::SceneNodeIterator it = zvGameObject::TraverseIterateChildren(&node);
            while (zvGameObject::TraverseIterateNext(&it))
                if (depth < 2 || it.m_Node.m_Type == zvGameObject::SCENE_NODE_TYPE_SUBCOMPONENT)
                    next.push_back(it.m_Node);
        }
        level = next;
    }
    ASSERT_EQ(3u, level.size());
    std::vector<uint32_t> counts;
    for (zvGameObject::SceneNode& node : level)
    {
        uint32_t count = 0;
        zvGameObject::SceneNodePropertyIterator pit = zvGameObject::TraverseIterateProperties(&node);
        while (zvGameObject::TraverseIteratePropertiesNext(&pit))
            ++count;
        counts.push_back(count);
    }
    EXPECT_EQ((std::vector<uint32_t>{17, 18, 17}), counts);
}

TEST(GuiInput, TextCountIsWhatWasCopied)
{
    struct Case
    {
        std::string m_Text; // the source's bytes, up to all 256 without a terminator
        uint32_t    m_Count;
        uint32_t    m_Expect;
    };
    const Case cases[] = {
        {"h\xC3\xA9", 3, 3},
        {std::string(300, 'a').substr(0, 256), 300, 255},          // a count past the text
        {std::string(253, 'a') + "\xE2\x82\xAC", 256, 253},        // the euro sign would be cut: left out
        {std::string(254, 'a') + "\xC3\xA9", 256, 254},
    };
    for (const Case& c : cases)
    {
        zvGameObject::InputAction from;
        memcpy(from.m_Text, c.m_Text.data(), c.m_Text.size());
        from.m_TextCount = c.m_Count;
        from.m_HasText = 1;
        zvGui::InputAction to;
        zvGameSystem::CopyGuiInputAction(from, &to);
        EXPECT_EQ(c.m_Expect, to.m_TextCount);
        EXPECT_EQ(c.m_Expect, strlen(to.m_Text));
    }
}

TEST_F(GuiTest, SpineNodesGetTheirRigSceneData)
{
    zvGameObject::HInstance instance = Spawn("spine");
    ASSERT_TRUE(instance);
    uint32_t type = 0;
    uintptr_t user_data = 0;
    ASSERT_EQ(zvGameObject::RESULT_OK,
              zvGameObject::GetComponentUserData(instance, zvHashString64("gui"), &type, &user_data));
    zvGui::HScene scene = ((zvGameSystem::GuiComponent*)user_data)->m_Scene;
    zvGui::HNode node = zvGui::GetNodeById(scene, "s");
    ASSERT_TRUE(node);
    EXPECT_TRUE(zvGui::GetNodeRigInstance(scene, node));
    EXPECT_EQ(zvHashString64("idle"), zvGui::GetNodeSpineAnimation(scene, node));
    // The chain's mesh has no vertices: the frame draws nothing, and the rig steps with the world.
    EXPECT_TRUE(Render().empty());
}

// A spine node's skeleton stands at the node's position, scaled and turned as the node is; neither its
// size nor its pivot moves or stretches it as they do a box's unit square.
TEST_F(GuiTest, SpineNodesSkinAroundTheirPositionWhateverTheirPivotAndSize)
{
    ASSERT_TRUE(Spawn("spine_pivots"));
    ASSERT_EQ((std::vector<Draw>{{TRIANGLES, 0, 12}}), Render());
    // The square's corners at +-1 around the bone, ten times as far from the node's position.
    ExpectSquaresAroundThePivotNodes(Vertices(), 10);
}

// A particle-effect node's effect stands at the node's position, scaled and turned as the node is;
// neither its size nor its pivot moves or stretches it as they do a box's unit square.
TEST_F(GuiTest, ParticleEffectsStandAtTheirNodesPositionWhateverTheirPivotAndSize)
{
    ASSERT_TRUE(Spawn("fx_pivots"));
    Frame(); // the particles spawn
    ASSERT_EQ((std::vector<Draw>{{TRIANGLES, 0, 12}}), Render());
    // The particle's corners at +-0.5 around the effect's origin, ten times as far from the node's
    // position.
    ExpectSquaresAroundThePivotNodes(Vertices(), 5);
}

// A world-space particle spawned in the frame its node's effect was played, before the effect was ever
// drawn, is as large as one spawned later: the effect starts out placed as it is drawn, by the node's
// position, rotation and scale, not stretched by the node's size.
TEST_F(GuiTest, ParticlesSpawnedBeforeTheFirstDrawAreAsLargeAsTheNodesScale)
{
    ASSERT_TRUE(Spawn("fx_world"));
    Frame(); // played and spawned
    ASSERT_EQ((std::vector<Draw>{{TRIANGLES, 0, 6}}), Render());
    std::vector<zvGameSystem::BoxVertex> v = Vertices();
    ASSERT_EQ(6u, v.size());
    std::vector<float> xs, ys;
    for (const zvGameSystem::BoxVertex& vertex : v)
    {
        xs.push_back(vertex.m_Position[0]);
        ys.push_back(vertex.m_Position[1]);
    }
    EXPECT_EQ(Rounded({95, 105}), Rounded(xs));
    EXPECT_EQ(Rounded({95, 105}), Rounded(ys));
}

TEST_F(GuiTest, SpineNodeKeyframeEventsReachTheScript)
{
    ASSERT_TRUE(Spawn("spine_event"));
    // "wave" sends its event half-way through its one second, once.
    for (int i = 0; i < 70; ++i)
        Frame();
    EXPECT_EQ("true:true:7:true;", Global("EVENTS"));
}

// Spine nodes of two scenes playing while each part of their rig data and their rig scene are reloaded
// (ASan watches for reads of the freed data): they play on from where they stood, their bone nodes keep
// their handles and what hangs on them where the skeleton keeps the bone, and follow a skeleton that
// drops and adds bones. Parts that pass their own check but not the one against each other leave them
// without rig instances until a reload that fits, which brings back their playback where it stopped.
TEST_F(GuiTest, SpineNodesFollowReloadsOfTheirRigData)
{
    ASSERT_TRUE(Spawn("spine_reload", "a"));
    ASSERT_TRUE(Spawn("spine_reload", "b"));
    Frame();
    const std::string kept = "root true lower true box true upper true tip false wave true continues true";
    const std::string tipped = "root true lower true box true upper false tip true wave true continues true";
    // What both scenes' nodes answered in the last frame, when they answered alike.
    auto state = [this]() {
        lua_State* L = zvGui::GetLuaState(m_Gui.m_GuiContext);
        EXPECT_EQ(0, luaL_dostring(L, "local seen = {} for _, s in pairs(STATES) do seen[#seen + 1] = s end "
                                      "STATE = #seen == 2 and seen[1] == seen[2] and seen[1] or table.concat(seen, ' | ')"));
        return Global("STATE");
    };
    EXPECT_EQ(kept, state());
    struct Case
    {
        const char* m_Path;
        const char* m_Source;
        std::string m_State;
        const char* m_Log;
    };
    const Case cases[] = {
        {"/gui/wave_chain.animationsetc", "/gui/wave_chain.animationsetc", kept, 0},
        {"/rig/chain.skeletonc", "/rig/chain.skeletonc", kept, 0},
        {"/rig/chain.meshsetc", "/rig/chain.meshsetc", kept, 0},
        {"/gui/reload.rigscenec", "/gui/reload.rigscenec", kept, 0},
        {"/gui/reload.rigscenec", "/gui/reload_tip.rigscenec", tipped, 0},
        {"/rig/chain.meshsetc", "/test/bad_index.meshsetc",
         "root true lower true box true upper false tip true wave false continues false", "influence index 5"},
        {"/rig/chain.meshsetc", "/rig/chain.meshsetc", tipped, 0},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom(c.m_Path, c.m_Source)) << c.m_Source;
        Frame();
        EXPECT_EQ(c.m_State, state()) << c.m_Path << " from " << c.m_Source;
        if (c.m_Log)
            EXPECT_TRUE(log.Contains(c.m_Log)) << log.Text();
        else
            EXPECT_FALSE(log.Contains(":GUI:")) << c.m_Source << ": " << log.Text();
    }
    // Events go on reaching the script with the node: "wave" sends its one at half of its second, which
    // the half-speed loop passes once a second.
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ("true;true;", Global("EVENTS"));
}

// A spine node bound while a part reloaded alone does not fit the others (a node of a scene made then,
// or one that code binds with bone nodes) gets no rig instance, with the line the nodes bound before
// that reload get, so that nothing skins over the mismatch (ASan watches); the reload of the good part
// gives it its instance, its default animation and the bone nodes asked for. A reset of the nodes
// meanwhile keeps every waiting node waiting.
TEST_F(GuiTest, SpineNodesBoundOverMismatchedPartsWaitForAReloadThatFits)
{
    struct Case
    {
        const char* m_Path;
        const char* m_Source;
        const char* m_Log;
    };
    const Case cases[] = {
        {"/rig/chain.meshsetc", "/test/bad_index.meshsetc", "influence index 5"},
        {"/rig/chain.animationsetc", "/gui/slot_idle.animationsetc", "mesh track 0: slot 0 of 0"},
    };
    const char* waits =
        "The spine node could not follow the reload of its rig data; it shows nothing until a reload that fits.";
    auto scene_of = [](zvGameObject::HInstance instance) {
        uint32_t type = 0;
        uintptr_t user_data = 0;
        EXPECT_EQ(zvGameObject::RESULT_OK,
                  zvGameObject::GetComponentUserData(instance, zvHashString64("gui"), &type, &user_data));
        return ((zvGameSystem::GuiComponent*)user_data)->m_Scene;
    };
    for (const Case& c : cases)
    {
        zvGameObject::HInstance a = Spawn("spine", "a");
        ASSERT_TRUE(a);
        Frame();
        ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom(c.m_Path, c.m_Source)) << c.m_Source;
        zvGameObject::HInstance b = 0;
        zvGui::HScene scene = 0;
        zvGui::HNode placed = 0, bound = 0;
        {
            LogCapture log;
            b = Spawn("spine", "b");
            ASSERT_TRUE(b) << c.m_Source;
            scene = scene_of(b);
            placed = zvGui::GetNodeById(scene, "s");
            ASSERT_TRUE(placed);
            bound = zvGui::NewNode(scene, zvVectormath::Point3(10, 10, 0), zvVectormath::Vector3(1, 1, 0),
                                   zvGui::NODE_TYPE_SPINE);
            ASSERT_TRUE(bound);
            EXPECT_EQ(zvGui::RESULT_OK, zvGui::SetNodeSpineScene(scene, bound, "chain", 0, 0, true)) << c.m_Source;
            EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Source << ": " << log.Text();
            EXPECT_EQ(2u, log.Count(waits)) << c.m_Source << ": " << log.Text();
        }
        for (zvGui::HNode node : {placed, bound})
            EXPECT_FALSE(zvGui::GetNodeRigInstance(scene, node)) << c.m_Source;
        EXPECT_FALSE(zvGui::GetNodeSpineBone(scene, bound, zvHashString64("root")));
        EXPECT_TRUE(Render().empty()) << c.m_Source;
        // A reset of the scenes' nodes to the state they were made with ("a" bound fine then) leaves
        // them waiting.
        zvGui::ResetNodes(scene_of(a));
        zvGui::ResetNodes(scene);
        {
            LogCapture log;
            ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom(c.m_Path, c.m_Path)) << c.m_Path;
            EXPECT_FALSE(log.Contains(":GUI:")) << c.m_Source << ": " << log.Text();
        }
        EXPECT_TRUE(zvGui::GetNodeRigInstance(scene_of(a), zvGui::GetNodeById(scene_of(a), "s"))) << c.m_Source;
        for (zvGui::HNode node : {placed, bound})
            EXPECT_TRUE(zvGui::GetNodeRigInstance(scene, node)) << c.m_Source;
        EXPECT_EQ(zvHashString64("idle"), zvGui::GetNodeSpineAnimation(scene, placed)) << c.m_Source;
        EXPECT_TRUE(zvGui::GetNodeSpineBone(scene, bound, zvHashString64("root"))) << c.m_Source;
        EXPECT_FALSE(zvGui::GetNodeSpineBone(scene, placed, zvHashString64("root"))) << c.m_Source;
        EXPECT_TRUE(Render().empty()) << c.m_Source; // the chain's own mesh has no vertices
        zvGameObject::Delete(m_Collection, a, false);
        zvGameObject::Delete(m_Collection, b, false);
        Frame();
    }
}

// The mesh set reloaded alone so that it does not fit, then the animation set reloaded with data that
// fits the mesh set's old data (its own file): the pairing still does not fit, so a spine node bound then
// waits although the last reload was good; the mesh set's reload that fits brings it back, and a node
// bound after that has its instance at once.
TEST_F(GuiTest, SpineNodesBoundAfterAGoodReloadOfAnotherPartStillWaitForOneThatFits)
{
    const char* waits =
        "The spine node could not follow the reload of its rig data; it shows nothing until a reload that fits.";
    auto spine_node_of = [](zvGameObject::HInstance instance) {
        uint32_t type = 0;
        uintptr_t user_data = 0;
        EXPECT_EQ(zvGameObject::RESULT_OK,
                  zvGameObject::GetComponentUserData(instance, zvHashString64("gui"), &type, &user_data));
        zvGui::HScene scene = ((zvGameSystem::GuiComponent*)user_data)->m_Scene;
        return std::make_pair(scene, zvGui::GetNodeById(scene, "s"));
    };
    zvGameObject::HInstance a = Spawn("spine", "a");
    ASSERT_TRUE(a);
    Frame();
    ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom("/rig/chain.meshsetc", "/test/bad_index.meshsetc"));
    ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom("/rig/chain.animationsetc", "/rig/chain.animationsetc"));
    zvGameObject::HInstance b = 0;
    {
        LogCapture log;
        b = Spawn("spine", "b");
        ASSERT_TRUE(b);
        EXPECT_TRUE(log.Contains("influence index 5")) << log.Text();
        EXPECT_EQ(1u, log.Count(waits)) << log.Text();
    }
    auto node_b = spine_node_of(b);
    ASSERT_TRUE(node_b.second);
    EXPECT_FALSE(zvGui::GetNodeRigInstance(node_b.first, node_b.second));
    ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom("/rig/chain.meshsetc", "/rig/chain.meshsetc"));
    EXPECT_TRUE(zvGui::GetNodeRigInstance(node_b.first, node_b.second));
    // Room for one more scene.
    zvGameObject::Delete(m_Collection, a, false);
    Frame();
    zvGameObject::HInstance c = 0;
    {
        LogCapture log;
        c = Spawn("spine", "c");
        ASSERT_TRUE(c);
        EXPECT_FALSE(log.Contains(waits)) << log.Text();
    }
    auto node_c = spine_node_of(c);
    EXPECT_TRUE(zvGui::GetNodeRigInstance(node_c.first, node_c.second));
    zvGameObject::Delete(m_Collection, b, false);
    zvGameObject::Delete(m_Collection, c, false);
    Frame();
}

TEST_F(GuiTest, FirstClippingDrawOfEachSceneClearsTheStencil)
{
    ASSERT_TRUE(Spawn("clipping", "a"));
    ASSERT_TRUE(Spawn("clipping", "b"));
    std::vector<Draw> draws = Render();
    ASSERT_FALSE(draws.empty());
    Render();
    uint32_t stencil_clears = 0;
    for (const Call& call : RecordingDevice::Get().Calls("Clear"))
        stencil_clears += (call.U(1) & zvGraphics::BUFFER_TYPE_STENCIL_BIT) != 0;
    EXPECT_EQ(2u, stencil_clears);
}

TEST_F(GuiTest, DisabledComponentsAreNotDrawn)
{
    ASSERT_TRUE(Spawn("two_boxes", "go"));
    const zvRSF::Descriptor* disable = zvRSF::GetDescriptorFromHash(zvHashString64("disable"));
    const zvRSF::Descriptor* enable = zvRSF::GetDescriptorFromHash(zvHashString64("enable"));
    ASSERT_TRUE(disable && enable);
    zvMessage::URL receiver;
    receiver.m_Socket = zvGameObject::GetMessageSocket(m_Collection);
    receiver.m_Path = zvHashString64("go");
    receiver.m_Fragment = zvHashString64("gui");
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, disable->m_NameHash, 0, (uintptr_t)disable, 0, 0, 0));
    EXPECT_TRUE(Render().empty());
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, enable->m_NameHash, 0, (uintptr_t)enable, 0, 0, 0));
    EXPECT_EQ((std::vector<Draw>{{TRIANGLES, 0, 12}}), Render());
}

// The stencil clears and draws of the last DrawRenderList, in order.
static std::vector<std::string> ClearsAndDraws()
{
    std::vector<std::string> order;
    for (const Call& call : RecordingDevice::Get().m_Calls)
    {
        if (strcmp(call.m_Name, "Draw") == 0)
            order.push_back("draw");
        else if (strcmp(call.m_Name, "Clear") == 0 && (call.U(1) & zvGraphics::BUFFER_TYPE_STENCIL_BIT))
            order.push_back("clear");
    }
    return order;
}

TEST_F(GuiTest, TwoScenesDrawOneAfterTheOther)
{
    // Each scene clears the stencil before its clipper and draws the clipper's child after it; a second
    // scene's clear between them would wipe the first scene's clipping.
    ASSERT_TRUE(Spawn("clipping", "a"));
    ASSERT_TRUE(Spawn("clipping", "b"));
    Render();
    ASSERT_EQ(6u, Render().size()); // per scene the clipper's stencil draw, its visible draw and the child
    EXPECT_EQ((std::vector<std::string>{"clear", "draw", "draw", "draw", "clear", "draw", "draw", "draw"}),
              ClearsAndDraws());
}

TEST_F(GuiTest, ScenesOfTwoCollectionsDrawOneAfterTheOther)
{
    // A collection proxy's collection has a GUI world of its own, drawn in the same frame.
    zvGameObject::HCollection second = zvGameObject::NewCollection("second", m_Factory, m_Register, 64);
    ASSERT_TRUE(second);
    void* prototype = Get("/gui/clipping.goc");
    ASSERT_TRUE(prototype);
    ASSERT_TRUE(Spawn("clipping", "a"));
    ASSERT_TRUE(zvGameObject::Spawn(second, (zvGameObject::Prototype*)prototype, "/gui/clipping.goc",
                                    zvHashString64("b"), 0, 0, zvVectormath::Point3(0, 0, 0),
                                    zvVectormath::Quat::identity(), zvVectormath::Vector3(1, 1, 1)));
    for (int frame = 0; frame < 2; ++frame)
    {
        zvGameObject::UpdateContext context;
        context.m_DT = 1.0f / 60.0f;
        zvGameObject::Update(m_Collection, &context);
        zvGameObject::Update(second, &context);
        zvRender::RenderListBegin(m_Render);
        zvGameObject::Render(m_Collection);
        zvGameObject::Render(second);
        zvRender::RenderListEnd(m_Render);
        RecordingDevice::Get().Clear();
        zvRender::DrawRenderList(m_Render, m_Predicate, 0);
        zvRender::ClearRenderObjects(m_Render);
        zvGameObject::PostUpdate(m_Collection);
        zvGameObject::PostUpdate(second);
        EXPECT_EQ((std::vector<std::string>{"clear", "draw", "draw", "draw", "clear", "draw", "draw", "draw"}),
                  ClearsAndDraws())
            << "frame " << frame;
    }
    zvGameObject::DeleteCollection(second);
    zvGameObject::PostUpdate(m_Register);
}

TEST_F(GuiTest, DeletedComponentsDeleteTheirDynamicTextures)
{
    // Each cycle makes a component whose script makes a texture, draws it (the graphics texture is
    // made) and deletes the game object with its component.
    RecordingDevice::Get().Clear();
    for (int i = 0; i < 5; ++i)
    {
        zvGameObject::HInstance instance = Spawn("dynamic_texture");
        ASSERT_TRUE(instance);
        Frame();
        zvRender::RenderListBegin(m_Render);
        zvGameObject::Render(m_Collection);
        zvRender::RenderListEnd(m_Render);
        zvRender::ClearRenderObjects(m_Render);
        EXPECT_EQ(i + 1u, RecordingDevice::Get().Count("NewTexture"));
        zvGameObject::Delete(m_Collection, instance, false);
        Frame();
    }
    EXPECT_EQ(5u, RecordingDevice::Get().Count("DeleteTexture"));
}
