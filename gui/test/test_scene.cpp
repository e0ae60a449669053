// Scenes and nodes: scene descriptions encoded by protoc, handles going stale, cycles, order and
// layers in the render keys, named resources and layouts, and damaged scene files.
#include "gui/test/gui_test_util.h"

using namespace zvGuiTest;

class GuiScene : public GuiTest
{
};

static HNode ById(HScene scene, const char* id)
{
    HNode n = GetNodeById(scene, id);
    EXPECT_NE(0u, n) << id;
    return n;
}

TEST_F(GuiScene, DescriptionBuildsNodesLayersAndParents)
{
    int font = 0;
    ASSERT_EQ(RESULT_OK, AddFont(m_Scene, "body", &font));
    const zvGuiRSF::SceneDesc* desc = LoadDesc("layers");
    ASSERT_TRUE(desc);
    ASSERT_EQ(RESULT_OK, ApplySceneDesc(m_Scene, desc));
    EXPECT_EQ(5u, GetNodeCount(m_Scene));

    HNode a = ById(m_Scene, "a"), b = ById(m_Scene, "b"), child = ById(m_Scene, "b_child");
    HNode c = ById(m_Scene, "c"), t = ById(m_Scene, "t");
    EXPECT_EQ(b, GetNodeParent(m_Scene, child));
    EXPECT_EQ(zvHashString64("front"), GetNodeLayerId(m_Scene, a));
    EXPECT_EQ(BLEND_MODE_ADD, GetNodeBlendMode(m_Scene, c)); // additive alpha reads back as additive
    EXPECT_EQ(PIVOT_SW, GetNodePivot(m_Scene, c));
    EXPECT_STREQ("hello", GetNodeText(m_Scene, t));
    EXPECT_EQ(&font, GetNodeFont(m_Scene, t));
    EXPECT_FLOAT_EQ(0.5f, GetNodeProperty(m_Scene, t, PROPERTY_COLOR).getW());
    EXPECT_FLOAT_EQ(20.0f, GetNodePosition(m_Scene, a).getY());

    // Keys: layer << 32 | pre-order number << 22. Layers were added back (1), front (2); the child on
    // the default layer draws in its parent's layer.
    Rendered r = Render();
    ASSERT_EQ(5u, r.m_Entries.size());
    struct Expect { HNode m_Node; uint64_t m_Key; };
    const Expect expect[] = {
        { c, 3ull << 22 }, { t, 4ull << 22 },                       // layer 0
        { b, 1ull << 32 | 1ull << 22 }, { child, 1ull << 32 | 2ull << 22 }, // back
        { a, 2ull << 32 | 0ull << 22 },                             // front
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expect[i].m_Node, r.m_Entries[i].m_Node) << i;
        EXPECT_EQ(expect[i].m_Key, r.m_Entries[i].m_Key) << i;
    }
}

TEST_F(GuiScene, HandlesVersionsAndStaleHandles)
{
    HNode first = Box(0, 0, 1, 1);
    HNode second = Box(0, 0, 1, 1);
    EXPECT_EQ(0x00010000u, first);
    EXPECT_EQ(0x00020001u, second);
    DeleteNode(m_Scene, first, true);
    EXPECT_FALSE(IsNodeValid(m_Scene, first));
    EXPECT_EQ(2u, m_Scene->m_Nodes.Size()); // a lower slot keeps the size
    HNode third = Box(0, 0, 1, 1);
    EXPECT_EQ(0u, third & 0xffff);          // the freed index again, with a new version
    EXPECT_NE(first, third);
    EXPECT_FALSE(IsNodeValid(m_Scene, first));
    DeleteNode(m_Scene, second, true);
    EXPECT_EQ(1u, m_Scene->m_Nodes.Size()); // the highest slot shrinks it

    // The version counter wraps from 65534 to 1, never 0 or 65535.
    m_Scene->m_NextVersionNumber = 65534;
    HNode a = Box(0, 0, 1, 1), b = Box(0, 0, 1, 1);
    EXPECT_EQ(65534u, a >> 16);
    EXPECT_EQ(1u, b >> 16);

    // A deleted parent takes its subtree with it.
    HNode parent = Box(0, 0, 1, 1), child = Box(0, 0, 1, 1);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, child, parent, false));
    DeleteNode(m_Scene, parent, true);
    EXPECT_FALSE(IsNodeValid(m_Scene, child));
}

TEST_F(GuiScene, CyclesAreRefused)
{
    HNode a = Box(0, 0, 1, 1), b = Box(0, 0, 1, 1), c = Box(0, 0, 1, 1);
    EXPECT_EQ(RESULT_INF_RECURSION, SetNodeParent(m_Scene, a, a, false));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, b, a, false));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, c, b, false));
    EXPECT_EQ(RESULT_INF_RECURSION, SetNodeParent(m_Scene, a, c, false));
    EXPECT_EQ(0u, GetNodeParent(m_Scene, a));

    // The same from a file: a result and a line, no assertion.
    ClearNodes(m_Scene);
    LogCapture log;
    EXPECT_EQ(RESULT_INF_RECURSION, ApplySceneDesc(m_Scene, LoadDesc("cycle")));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Node 'b' cannot be a child of 'a': the scene's parents form a cycle."));
}

TEST_F(GuiScene, DamagedDescriptionsGiveAResultAndALine)
{
    struct Case { const char* m_Fixture; Result m_Result; const char* m_Line; };
    static const Case cases[] = {
        { "bad_blend", RESULT_DATA_ERROR, "ERROR:GUI: Node 'n' has an invalid blend mode (9)." },
        { "bad_pivot", RESULT_DATA_ERROR, "ERROR:GUI: Node 'n' has an invalid pivot (12)." },
        { "bad_clipping", RESULT_DATA_ERROR, "ERROR:GUI: Node 'n' has an invalid clipping mode (1)." },
        { "bad_type", RESULT_DATA_ERROR, "ERROR:GUI: Node 'n' has an invalid type (17)." },
        { "bad_adjust", RESULT_DATA_ERROR, "ERROR:GUI: The scene has an invalid adjust reference (-1)." },
        { "template", RESULT_INVAL_ERROR, "ERROR:GUI: Template nodes are not supported in run-time 'tpl', result: -7." },
        { "missing_parent", RESULT_RESOURCE_NOT_FOUND, "ERROR:GUI: The parent 'nobody' could not be found in the scene." },
    };
    for (const Case& c : cases)
    {
        ClearNodes(m_Scene);
        LogCapture log;
        const zvGuiRSF::SceneDesc* desc = LoadDesc(c.m_Fixture);
        ASSERT_TRUE(desc) << c.m_Fixture;
        EXPECT_EQ(c.m_Result, ApplySceneDesc(m_Scene, desc)) << c.m_Fixture;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Fixture;
    }
    // A node whose blend mode was refused keeps a valid one and renders.
    HNode n = GetNodeById(m_Scene, "n");
    if (n)
        EXPECT_LE((int)GetNodeBlendMode(m_Scene, n), (int)BLEND_MODE_MULT);
}

TEST_F(GuiScene, SiblingOrderMovesAndClones)
{
    HNode a = Box(0, 0, 1, 1), b = Box(0, 0, 1, 1), c = Box(0, 0, 1, 1), d = Box(0, 0, 1, 1);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, b, c, false));
    // Above b (a child of c): a becomes c's child right after b; below the root bottom: d first.
    MoveNodeAbove(m_Scene, a, b);
    MoveNodeBelow(m_Scene, d, 0);
    EXPECT_EQ(c, GetNodeParent(m_Scene, a));
    EXPECT_EQ(d, GetFirstChildNode(m_Scene, 0));
    EXPECT_EQ(c, GetNextNode(m_Scene, d));
    EXPECT_EQ(b, GetFirstChildNode(m_Scene, c));
    EXPECT_EQ(a, GetNextNode(m_Scene, b));
    // Re-parenting to the same parent keeps the place; to another puts the node on top.
    MoveNodeBelow(m_Scene, a, b);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, a, c, false));
    EXPECT_EQ(a, GetFirstChildNode(m_Scene, c));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, a, 0, false));
    EXPECT_EQ(0u, GetNextNode(m_Scene, a));

    SetNodeId(m_Scene, c, "c");
    SetNodeText(m_Scene, c, "text");
    HNode clone = 0;
    ASSERT_EQ(RESULT_OK, CloneNode(m_Scene, c, &clone));
    EXPECT_EQ(0u, GetNodeId(m_Scene, clone));
    EXPECT_EQ(0u, GetNextNode(m_Scene, clone)); // on top of the roots
    EXPECT_NE(GetNodeText(m_Scene, c), GetNodeText(m_Scene, clone));
    EXPECT_STREQ("text", GetNodeText(m_Scene, clone));

    // A live node is preferred to one pending deletion with the same id.
    SetNodeId(m_Scene, clone, "c");
    GetNode(m_Scene, c)->m_Deleted = 1;
    EXPECT_EQ(clone, GetNodeById(m_Scene, "c"));
}

TEST_F(GuiScene, NamedResourcesRebindAndLimits)
{
    HNode n = Box(0, 0, 10, 10);
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetNodeTexture(m_Scene, n, "tex"));
    GetNode(m_Scene, n)->m_Node.m_TextureHash = zvHashString64("tex");
    int texture = 0;
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "tex", &texture, NODE_TEXTURE_TYPE_TEXTURE, 64, 32));
    NodeTextureType type;
    EXPECT_EQ(&texture, GetNodeTexture(m_Scene, n, &type));
    SetNodeSizeMode(m_Scene, n, SIZE_MODE_AUTO);
    EXPECT_FLOAT_EQ(64.0f, GetNodeSize(m_Scene, n).getX());
    EXPECT_FLOAT_EQ(32.0f, GetNodeSize(m_Scene, n).getY());
    RemoveTexture(m_Scene, "tex");
    EXPECT_EQ(nullptr, GetNodeTexture(m_Scene, n, &type));
    EXPECT_EQ(zvHashString64("tex"), GetNodeTextureId(m_Scene, n));

    // 16 layers including the default: the 16th named one fails with its line.
    LogCapture log;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(RESULT_OK, AddLayer(m_Scene, ("layer" + std::to_string(i)).c_str()));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddLayer(m_Scene, "one_too_many"));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Max number of layers exhausted (max 16 total)"));

    // An unknown layout selects the default descriptions, logs, and is still reported.
    struct Applied { static void Call(HScene, HNode, const void* desc) { ++*(int*)desc; } };
    int default_desc = 0;
    AllocateLayouts(m_Scene, 1, 1);
    ASSERT_EQ(RESULT_OK, AddLayout(m_Scene, "Landscape"));
    ASSERT_EQ(RESULT_OK, SetNodeLayoutDesc(m_Scene, n, &default_desc, 0, 1));
    EXPECT_EQ(RESULT_OK, SetLayout(m_Scene, zvHashString64("Nowhere"), Applied::Call));
    EXPECT_EQ(1, default_desc);
    EXPECT_EQ(zvHashString64("Nowhere"), GetLayout(m_Scene));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Could not get index for layout 'Nowhere'"));
}

TEST_F(GuiScene, ScenesListAndResizeCallbacks)
{
    static int resizes = 0;
    static uint32_t width = 0;
    NewSceneParams params;
    SetDefaultNewSceneParams(&params);
    params.m_OnWindowResizeCallback = [](HScene, uint32_t w, uint32_t) { ++resizes; width = w; };
    HScene second = NewScene(m_Context, &params);
    HScene third = NewScene(m_Context, &params);
    ASSERT_EQ(3u, m_Context->m_Scenes.Size());
    DeleteScene(m_Scene);
    m_Scene = second;
    ASSERT_EQ(2u, m_Context->m_Scenes.Size());
    EXPECT_EQ(third, m_Context->m_Scenes[0]); // the last moved into the freed place
    SetPhysicalResolution(m_Context, 800, 600);
    EXPECT_EQ(2, resizes);
    EXPECT_EQ(800u, width);
    EXPECT_TRUE(third->m_ResChanged);
    DeleteScene(third);
}

TEST_F(GuiScene, RenderOrderOverflowIsClampedAndLoggedOnce)
{
    // 1100 roots: order numbers past 1023 no longer fit the key's 10-bit index field.
    DeleteScene(m_Scene);
    NewSceneParams params;
    SetDefaultNewSceneParams(&params);
    params.m_MaxNodes = 1100;
    m_Scene = NewScene(m_Context, &params);
    HNode on_layer = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(m_Scene, "top"));
    for (int i = 0; i < 1100; ++i)
        on_layer = Box(0, 0, 1, 1);
    SetNodeLayer(m_Scene, on_layer, "top");
    LogCapture log;
    Rendered r = Render();
    Render();
    ASSERT_EQ(1100u, r.m_Entries.size());
    // The last node is on layer 1 with order 1099, clamped to 1023: it must not spill into the layer.
    EXPECT_EQ(on_layer, r.m_Entries.back().m_Node);
    EXPECT_EQ(1ull << 32 | 1023ull << 22, r.m_Entries.back().m_Key);
    for (size_t i = 0; i + 1 < r.m_Entries.size(); ++i)
        EXPECT_EQ(0u, r.m_Entries[i].m_Key >> 32) << i;
    int lines = 0;
    for (const std::string& line : log.Lines())
        lines += line.find("does not fit its render key field") != std::string::npos;
    EXPECT_EQ(1, lines);
}
