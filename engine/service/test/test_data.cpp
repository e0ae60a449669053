// The data endpoints against curl and python3: the scene graph as JSON whatever names, texts and
// transforms hold, the game object and resource chunks read back by read_chunks.py, the profiler's
// strings and frames with ids that are not addresses, and the hand-over to a new engine instance.
#include <math.h>

#include <algorithm>
#include <list>
#include <map>
#include <sstream>
#include <vector>

#include "engine/service/test/service_test_util.h"
#include "gameobject/test/gameobject_test_util.h"
#include "resource/test/resource_test_util.h"

using namespace zvServiceTest;

// The directory macro is a string literal, so the pieces join at compile time. The trailing space
// matters: ReadChunks appends the chunk kind straight after it, giving a command such as
// "/usr/bin/python3 DIR/read_chunks.py GOBJ FILE".
static const char READER[] = "/usr/bin/python3 " ZV_TEST_SOURCE_DIR "/read_chunks.py ";

// A component type that shows itself in the scene graph the way a label does, with every kind of
// property and texts that need escaping, and one sub-component below it.
namespace LabelType
{
    using namespace zvGameObject;

    // Quotes, newline, tab and backslash each need a JSON escape, and the byte 0xff cannot occur
    // in UTF-8, so the scene graph test expects U+FFFD in its place. The space after \xff ends the
    // hex escape; without it the "e" of "end" would be read as a further hex digit.
    static const char TEXT[] = "say \"hi\"\n\t\\ \xff end";

    // The property carries its name as a hash alone. The name can be turned back into text because
    // the fixture's SetUp enables reverse hashing before any test hashes a string.
    static void SetProperty(SceneNodeProperty& p, const char* name, SceneNodePropertyType type)
    {
        p.m_NameHash = zvHashString64(name);
        p.m_Type = type;
    }

    // Hands out one property per call, with m_Next as the cursor: calls with 0 to 6 fill
    // m_Property and return true, and the call with 7 ends the iteration. The label and its
    // sub-component both come through here and differ in their text alone.
    static bool PropertiesNext(SceneNodePropertyIterator* it)
    {
        SceneNodeProperty& p = it->m_Property;
        bool sub = it->m_Node->m_Type == SCENE_NODE_TYPE_SUBCOMPONENT;
        switch (it->m_Next++)
        {
        // Both texts have static storage, so they stay valid after this call has returned. The
        // different text for the sub-component is what lets the JSON check tell "glyph" from its
        // parent.
        case 0: SetProperty(p, "text", SCENE_NODE_PROPERTY_TYPE_TEXT); p.m_Value.m_Text = sub ? "glyph" : TEXT; return true;
        // JSON has no number for nan, so the check expects null here.
        case 1: SetProperty(p, "size", SCENE_NODE_PROPERTY_TYPE_NUMBER); p.m_Value.m_Number = NAN; return true;
        // Mixes values JSON cannot hold with ones it can: the check expects [null, null, 1.0,
        // 0.5], so one bad element must not spoil its neighbours. 1.0 and 0.5 are exact in binary
        // and can be compared with ==.
        case 2:
            SetProperty(p, "color", SCENE_NODE_PROPERTY_TYPE_VECTOR4);
            p.m_Value.m_V4[0] = INFINITY;
            p.m_Value.m_V4[1] = -INFINITY;
            p.m_Value.m_V4[2] = 1.0f;
            p.m_Value.m_V4[3] = 0.5f;
            return true;
        case 3: SetProperty(p, "visible", SCENE_NODE_PROPERTY_TYPE_BOOLEAN); p.m_Value.m_Bool = true; return true;
        case 4:
            SetProperty(p, "url", SCENE_NODE_PROPERTY_TYPE_URL);
            strcpy(p.m_Value.m_URL, "main:/go#\"label\"");
            return true;
        // No text is hashed to this value here, so the check expects the number itself: sixteen
        // upper-case hex digits with the leading zero kept.
        case 5: SetProperty(p, "font", SCENE_NODE_PROPERTY_TYPE_HASH); p.m_Value.m_Hash = 0x0123456789ABCDEFull; return true;
        // Far above the largest float, about 3.4e38, so it reads back as 1e300 only if the value
        // stays a double all the way to the JSON text.
        case 6: SetProperty(p, "big", SCENE_NODE_PROPERTY_TYPE_NUMBER); p.m_Value.m_Number = 1e300; return true;
        default: return false;
        }
    }

    // Resets the cursor before the first PropertiesNext call. The node argument is left unnamed
    // because PropertiesNext looks at it->m_Node instead, which therefore has to be set by whoever
    // drives the iterator.
    static void IterProperties(SceneNodePropertyIterator* it, SceneNode*)
    {
        it->m_Next = 0;
        it->m_FnIterateNext = PropertiesNext;
    }

    // Yields exactly one child. m_NextChild.m_Node serves as a flag and not as a node: 0 means the
    // child is still to come, 1 means it was given and the next call returns false.
    static bool ChildNext(SceneNodeIterator* it)
    {
        if (it->m_NextChild.m_Node != 0)
            return false;
        // The child is a copy of its parent with another type. That type is what PropertiesNext
        // tests to choose the text and what stops IterChildren from going deeper.
        it->m_Node = it->m_Parent;
        it->m_Node.m_Type = SCENE_NODE_TYPE_SUBCOMPONENT;
        it->m_NextChild.m_Node = 1;
        return true;
    }

    // Sub-components get no iterator function. Without this check the child made by ChildNext
    // would be given a child of its own, and so on without end for a caller that walks the whole
    // tree.
    static void IterChildren(SceneNodeIterator* it, SceneNode* node)
    {
        if (node->m_Type != SCENE_NODE_TYPE_COMPONENT)
            return;
        it->m_NextChild.m_Node = 0;
        it->m_FnIterateNext = ChildNext;
    }
}

// One engine instance's game objects: a register with a label type and one collection.
struct Game
{
    // Checks with EXPECT and not ASSERT, because a fatal assertion returns from its function and
    // gtest does not allow that in a constructor.
    explicit Game(const char* collection_name)
    {
        m_Label.m_Name = "labelc";
        m_Label.m_Log = &m_Log;
        m_Register = zvGameObject::NewRegister();
        zvGameObject::ComponentType type = m_Label.MakeType(1, 0);
        // The two hooks go in before RegisterComponentType is given the type; they are what makes
        // the label's properties and its sub-component show up in the scene graph.
        type.m_IterProperties = LabelType::IterProperties;
        type.m_IterChildren = LabelType::IterChildren;
        EXPECT_EQ(zvGameObject::RESULT_OK, zvGameObject::RegisterComponentType(m_Register, type));
        m_Collection = zvGameObject::NewCollection(collection_name, 0, m_Register, 64);
        EXPECT_NE(nullptr, m_Collection);
    }

    // The register goes first and takes its collections along. The prototypes, the label type and
    // the log are members, so they are destroyed after this body and are still there while the
    // register is torn down.
    ~Game() { zvGameObject::DeleteRegister(m_Register); }

    // Every call adds a prototype with one component, "label". The list keeps its elements in
    // place, so the pointer returned here stays valid when later calls add more, for as long as
    // this Game lives.
    zvGameObject::Prototype* LabelPrototype()
    {
        m_Prototypes.emplace_back(m_Register, std::initializer_list<std::pair<const char*, uint32_t>>{ { "label", 0 } });
        return &m_Prototypes.back().m_Prototype;
    }

    // Declared before m_Label, which holds its address, and so destroyed after it.
    std::vector<std::string>                     m_Log;
    zvGameObjectTest::RecordingType              m_Label;
    std::list<zvGameObjectTest::TestPrototype>   m_Prototypes;
    zvGameObject::HRegister                      m_Register;
    zvGameObject::HCollection                    m_Collection;
};

class DataTest : public ServiceFixture
{
public:
    // Games outlive the service's polls: they go only after the service has stopped.
    void TearDown() override
    {
        ServiceFixture::TearDown();
        m_Games.clear();
    }

    // Takes no lock although polls may be running: the service cannot reach the new game until
    // Attach gives it the register.
    Game& NewGame(const char* collection_name)
    {
        m_Games.emplace_back(collection_name);
        return m_Games.back();
    }

    // "/hero" (a nan position) with the child "/hero/sword" and a label, and "/say "hi"".
    void BuildLevel(Game& game)
    {
        using namespace zvGameObject;
        // The hero alone gets the label prototype. The 0 leaves the other two without components,
        // which is why a single "labelc" line is expected from the reader.
        HInstance hero = zvGameObjectTest::MakeInstance(game.m_Collection, game.LabelPrototype(), "/hero");
        HInstance sword = zvGameObjectTest::MakeInstance(game.m_Collection, 0, "/hero/sword");
        HInstance quote = zvGameObjectTest::MakeInstance(game.m_Collection, 0, "/say \"hi\"");
        ASSERT_TRUE(hero && sword && quote);
        ASSERT_EQ(RESULT_OK, SetParent(sword, hero));
        // The nan has to be set before UpdateTransforms, which carries it into the world
        // transform; the JSON check looks for null both in position and in world_position.
        SetPosition(hero, Point3(NAN, 1.0f, 2.0f));
        UpdateTransforms(game.m_Collection);
    }

    // Shares the lock with the poll, so the register is not swapped in the middle of an Update.
    // Needs a started service, and the caller must not hold m_Lock, as std::mutex cannot be locked
    // twice by one thread. Tests that read no resources pass 0 as the factory.
    void Attach(zvResource::HFactory factory, zvGameObject::HRegister reg)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        zvEngineService::AttachEngine(m_Service, factory, reg);
    }

    // Taking the lock waits for a running poll to end. Once this returns, the test may free the
    // game that was attached.
    void Detach()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        zvEngineService::DetachEngine(m_Service);
    }

    // Fetches path into a file and reads it back with read_chunks.py; the lines, or a failure.
    std::vector<std::string> ReadChunks(const char* path, const char* kind)
    {
        Answer a = Get(path);
        EXPECT_EQ(200, a.m_Status) << path << ": " << a.m_Body;
        // HeaderValue gives "" for an absent header, so the second check demands that these
        // endpoints send no permission for pages of other origins to read the data.
        EXPECT_EQ("no-store", HeaderValue(a.m_Headers, "Cache-Control"));
        EXPECT_EQ("", HeaderValue(a.m_Headers, "Access-Control-Allow-Origin"));
        m_Dir.Write("chunk.bin", a.m_Body);
        std::string out;
        // Folding stderr into the output puts a Python traceback into the failure message when the
        // reader exits with an error.
        EXPECT_EQ(0, zvTest::RunCommand(std::string(READER) + kind + " " + (m_Dir / "chunk.bin") + " 2>&1", &out))
            << out;
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // A list and not a vector: m_Label points at the m_Log of the same Game, and NewGame returns
    // references, so a Game must not move when another is added.
    std::list<Game> m_Games;
};

TEST_F(DataTest, SceneGraphIsValidJsonWhateverTheGameHolds)
{
    Game& game = NewGame("main \"level\"");
    // The level is complete before Attach, so the service's thread cannot see it half built.
    BuildLevel(game);
    StartService();
    Attach(0, game.m_Register);
    Answer a = Get("/scene_graph");
    ASSERT_EQ(200, a.m_Status) << a.m_Body;
    EXPECT_EQ("application/json", HeaderValue(a.m_Headers, "Content-Type"));
    // The layout: four spaces per level, the children member last, no newline after the root.
    EXPECT_EQ(0u, a.m_Body.find("{\n    \"id\": \"main \\\"level\\\"\",\n    \"type\": \"collectionc\",\n")) << a.m_Body;
    // The expected ending is eight characters: four spaces, "}", "]", a newline and "}". It closes
    // the last child, the children array and the root.
    EXPECT_EQ("    }]\n}", a.m_Body.substr(a.m_Body.size() - 8)) << a.m_Body;
    m_Dir.Write("graph.json", a.m_Body);
    // Python's parser also accepts the bare words NaN and Infinity, so the script compares with
    // None to make sure null was written. Unpacking into two names fails unless there are exactly
    // two children, which fixes their number as well as their order.
    m_Dir.Write("check.py",
                "import json, sys\n"
                "g = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                "assert g['id'] == 'main \"level\"' and g['type'] == 'collectionc', g\n"
                "hero, quote = g['children']\n"
                "assert hero['id'] == '/hero' and hero['position'] == [None, 1.0, 2.0], hero\n"
                "assert hero['world_position'][0] is None\n"
                "assert quote['id'] == '/say \"hi\"' and quote['children'] == []\n"
                "sword, label = hero['children']\n"
                "assert sword['id'] == '/hero/sword'\n"
                "assert label['type'] == 'labelc' and label['id'] == 'label'\n"
                "assert label['text'] == 'say \"hi\"\\n\\t\\\\ \\ufffd end', repr(label['text'])\n"
                "assert label['size'] is None and label['color'] == [None, None, 1.0, 0.5]\n"
                "assert label['visible'] == 1 and label['url'] == 'main:/go#\"label\"'\n"
                "assert label['font'] == '0x0123456789ABCDEF' and label['big'] == 1e300\n"
                "assert [c['text'] for c in label['children']] == ['glyph']\n"
                "print('ok')\n");
    std::string out;
    EXPECT_EQ(0, zvTest::RunCommand("/usr/bin/python3 " + (m_Dir / "check.py") + " " + (m_Dir / "graph.json") + " 2>&1",
                                    &out))
        << out << "\n" << a.m_Body;
}

TEST_F(DataTest, GameObjectsReadBackDepthFirstWithoutSubComponents)
{
    Game& game = NewGame("main \"level\"");
    BuildLevel(game);
    StartService();
    Attach(0, game.m_Register);
    // The last two fields are a node's number and its parent's, with 0 for the root. Numbers
    // follow the depth-first walk: the sword is 3 under the hero's 2, the label 4 under 2, and the
    // last object 5 under the root's 1. The label's "glyph" gets no line.
    std::vector<std::string> expect = {
        "main \"level\"|<unknown>|collectionc|1|0",
        "/hero|<unknown>|goc|2|1",
        "/hero/sword|<unknown>|goc|3|2",
        "label|<unknown>|labelc|4|2",
        "/say \"hi\"|<unknown>|goc|5|1",
    };
    EXPECT_EQ(expect, ReadChunks("/gameobjects_data", "GOBJ"));
}

// After a reboot the endpoints read the new instance; between instances they answer 503. Under the
// address sanitizer a service that kept the old register would fault on its freed records.
TEST_F(DataTest, EndpointsFollowTheEngineInstanceAcrossAReboot)
{
    StartService();
    EXPECT_EQ(404, Get("/gameobjects_data").m_Status); // no instance attached yet
    Attach(0, NewGame("first").m_Register);
    EXPECT_EQ(std::vector<std::string>{ "first|<unknown>|collectionc|1|0" }, ReadChunks("/gameobjects_data", "GOBJ"));
    // Has to come before the games are cleared, because the polls go on and could otherwise still
    // be reading the old register.
    Detach();
    m_Games.clear(); // the old instance's register and collections are freed
    static const char* const PATHS[] = { "/gameobjects_data", "/scene_graph", "/resources_data" };
    for (const char* path : PATHS)
    {
        // 503 stands apart from the 404 seen before the first Attach: here an instance was
        // attached and has gone.
        Answer a = Get(path);
        EXPECT_EQ(503, a.m_Status) << path;
        EXPECT_EQ("No engine instance is running", a.m_Body) << path;
    }
    Attach(0, NewGame("second").m_Register);
    EXPECT_EQ(std::vector<std::string>{ "second|<unknown>|collectionc|1|0" }, ReadChunks("/gameobjects_data", "GOBJ"));
    EXPECT_NE(std::string::npos, Get("/scene_graph").m_Body.find("\"id\": \"second\""));
}

TEST_F(DataTest, EmptyRegisterHasNoRootNode)
{
    StartService();
    // A register without a collection gives the tree nothing to start from, which both endpoints
    // report as an error and not as an empty document.
    zvGameObject::HRegister reg = zvGameObject::NewRegister();
    Attach(0, reg);
    static const char* const PATHS[] = { "/gameobjects_data", "/scene_graph" };
    for (const char* path : PATHS)
    {
        Answer a = Get(path);
        EXPECT_EQ(500, a.m_Status) << path;
        EXPECT_EQ("Failed to get root node", a.m_Body) << path;
    }
    // This register is not one of m_Games, so the test itself has to end the polls before freeing
    // it.
    StopService();
    zvGameObject::DeleteRegister(reg);
}

TEST_F(DataTest, ResourcesReadBack)
{
    using namespace zvResourceTest;
    m_Dir.Write("res/a.txtc", "hello");
    // The dot in the directory name checks that the extension is taken from the file name: the
    // reader must show ".txtc" for this path.
    m_Dir.Write("res/data.d/b.txtc", "0123456789");
    zvResource::NewFactoryParams params;
    zvResource::HFactory factory = zvResource::NewFactory(&params, (m_Dir / "res").c_str());
    ASSERT_NE(nullptr, factory);
    TextType text_type;
    ASSERT_EQ(zvResource::RESULT_OK, RegisterText(factory, "txtc", &text_type));
    // The first path is fetched twice, so its expected line ends in a count of 2 and it needs two
    // releases at the end.
    void *a1 = 0, *a2 = 0, *b = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(factory, "/a.txtc", &a1));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(factory, "/a.txtc", &a2));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(factory, "/data.d/b.txtc", &b));
    // An object entered under a path without an extension, its size told by its owner.
    zvResource::SResourceDescriptor descriptor;
    // Fields that are not set below stay zero.
    memset((void*)&descriptor, 0, sizeof(descriptor));
    descriptor.m_NameHash = zvHashString64("/noext");
    descriptor.m_Resource = new TextResource();
    // The size is made up, so the 7 in the expected line can come from nowhere but this
    // descriptor. The field after it reads 0, while for the two loaded files both sizes match the
    // bytes written, 5 and 10.
    descriptor.m_ResourceSize = 7;
    descriptor.m_ReferenceCount = 1;
    descriptor.m_ResourceType = zvResource::FindResourceType(factory, "txtc");
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::InsertResource(factory, "/noext", descriptor.m_NameHash, &descriptor));

    StartService();
    zvGameObject::HRegister reg = zvGameObject::NewRegister();
    Attach(factory, reg);
    std::vector<std::string> lines = ReadChunks("/resources_data", "RESS");
    // Sorted so that the test does not depend on the order in which the service lists resources.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expect = {
        "/a.txtc|.txtc|5|5|2",
        "/data.d/b.txtc|.txtc|10|10|1",
        "/noext||7|0|1",
    };
    EXPECT_EQ(expect, lines);

    // Polls end first, since they may read the register and the factory. The factory goes last,
    // after each reference taken above has been released.
    StopService();
    zvGameObject::DeleteRegister(reg);
    zvResource::Release(factory, a1);
    zvResource::Release(factory, a2);
    zvResource::Release(factory, b);
    zvResource::Release(factory, descriptor.m_Resource);
    zvResource::DeleteFactory(factory);
}

// Splits "a|b|c".
static std::vector<std::string> Fields(const std::string& line)
{
    // An empty field in the middle is kept, so "a||b" gives three, but an empty one at the end is
    // dropped. A line without a bar gives one field, which is how the profiler test knows a
    // section heading.
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    return fields;
}

TEST_F(DataTest, ProfilerStringsAndFramesUseStableIds)
{
    StartService();
    Attach(0, NewGame("main").m_Register);
    Answer inactive = Get("/profile_frame");
    EXPECT_EQ(500, inactive.m_Status);
    EXPECT_EQ("Error. The profiler was not active!", inactive.m_Body);
    EXPECT_EQ(500, Get("/profile_strings").m_Status);
    // The poll reads the hooks that are about to be replaced, so its thread is stopped before they
    // change and before the profiler is set up.
    m_Poller.Stop();

    zvProfile::Initialize(256, 16384, 128);
    // Each poll makes a frame of its own with one "Poll" sample and a counter of 3, so the
    // expected values hold for whichever frame a request meets.
    m_BeforeUpdate = [this] {
        m_Profile = zvProfile::Begin();
        ZV_PROFILE("Test", "Poll");
        ZV_COUNTER("TestCounter", 3);
    };
    // Released after Update, which is given the frame to answer from.
    m_AfterUpdate = [this] {
        zvProfile::Release(m_Profile);
        m_Profile = 0;
    };
    m_Poller.Start([this] {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_BeforeUpdate();
        zvEngineService::Update(m_Service, m_Profile);
        m_AfterUpdate();
    });

    // The strings are fetched after the frame, so that a name first used in that frame is already
    // among them.
    std::vector<std::string> frame = ReadChunks("/profile_frame", "PROF");
    std::vector<std::string> strings = ReadChunks("/profile_strings", "STRS");
    std::map<std::string, std::string> names; // id -> name
    for (const std::string& line : strings)
    {
        std::vector<std::string> f = Fields(line);
        ASSERT_EQ(2u, f.size()) << line;
        names[f[0]] = f[1];
        // Small numbers handed out in order, never an address of the process.
        EXPECT_LT(std::stoull(f[0]), 100000ull) << line;
    }
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ("ticks|1000000", frame[0]);
    EXPECT_EQ("samples", frame[1]);
    std::string section;
    bool poll_sample = false, test_scope = false, counter = false;
    for (size_t i = 1; i < frame.size(); ++i)
    {
        std::vector<std::string> f = Fields(frame[i]);
        if (f.size() == 1)
        {
            section = f[0];
            continue;
        }
        if (section == "samples")
        {
            ASSERT_EQ(5u, f.size());
            // Looked up with count first, because operator[] would add an empty name for an
            // unknown id and hide it.
            ASSERT_TRUE(names.count(f[0]) && names.count(f[1])) << frame[i];
            // Collected with |= since one matching line among the others is enough.
            poll_sample |= names[f[0]] == "Poll" && names[f[1]] == "Test";
        }
        else if (section == "scopes")
        {
            ASSERT_TRUE(names.count(f[0])) << frame[i];
            test_scope |= names[f[0]] == "Test" && f[2] == "1";
        }
        else
        {
            ASSERT_TRUE(names.count(f[0])) << frame[i];
            counter |= names[f[0]] == "TestCounter" && f[1] == "3";
        }
    }
    EXPECT_TRUE(poll_sample && test_scope && counter) << ::testing::PrintToString(frame);
    // The same names keep their ids.
    EXPECT_EQ(strings, ReadChunks("/profile_strings", "STRS"));
    // Each poll begins a profile, so the polls have to end before the profiler is finalized.
    StopService();
    zvProfile::Finalize();
}

TEST_F(DataTest, ProfilerPage)
{
    Game& game = NewGame("main");
    StartService();
    Attach(0, game.m_Register);
    Answer a = Get("/");
    EXPECT_EQ(200, a.m_Status);
    EXPECT_EQ("text/html", HeaderValue(a.m_Headers, "Content-Type"));
    EXPECT_EQ("no-store", HeaderValue(a.m_Headers, "Cache-Control"));
    // The quotes belong to the search, so a name counts only where it stands as a whole string in
    // the page.
    static const char* const FETCHED[] = { "\"profile_strings\"", "\"profile_frame\"", "\"gameobjects_data\"",
                                          "\"resources_data\"" };
    for (const char* path : FETCHED)
        EXPECT_NE(std::string::npos, a.m_Body.find(path)) << path;
    // "</html>" and its newline make eight characters; finding them at the very end shows that the
    // page arrived whole.
    EXPECT_EQ("</html>\n", a.m_Body.substr(a.m_Body.size() - 8));
    StopService();
}
