// The scene graph walk over a loaded collection, written out as JSON and read back by python3's json
// module; a walk that stops early leaves the collection's lock free.
#include <stdio.h>

#include <thread>

#include "gameobject/test/resource_test_util.h"

using namespace zvGameObjectTest;

// Turns a scene graph into JSON text and has a Python script assert its shape, then checks the
// locking around an abandoned walk. Write recurses through the traversal iterators and appends to
// one shared string, so each call must close its own braces before the parent goes on. The first
// test saves that string beside a checker script and judges by the exit code. The second takes a
// single step and probes the collection's mutex from another thread.
class SceneGraphTest : public ResourceTest
{
public:
    // Depth first: the node's properties, then each child.
    void Write(SceneNode* node, std::string& out)
    {
        out += "{\"properties\":{";
        SceneNodePropertyIterator pit = TraverseIterateProperties(node);
        bool first = true;
        while (TraverseIteratePropertiesNext(&pit))
        {
            // Anything that isn't a hash is printed as four numbers, whatever its real width,
            // which is why the checker expects scale as [1, 1, 2, 0].
            char value[128];
            const SceneNodeProperty& p = pit.m_Property;
            if (p.m_Type == SCENE_NODE_PROPERTY_TYPE_HASH)
                snprintf(value, sizeof(value), "\"%s\"", zvHashReverseSafe64(p.m_Value.m_Hash));
            else
                snprintf(value, sizeof(value), "[%g,%g,%g,%g]", p.m_Value.m_V4[0], p.m_Value.m_V4[1],
                         p.m_Value.m_V4[2], p.m_Value.m_V4[3]);
            out += std::string(first ? "" : ",") + "\"" + zvHashReverseSafe64(p.m_NameHash) + "\":" + value;
            first = false;
        }
        out += "},\"children\":[";
        SceneNodeIterator it = TraverseIterateChildren(node);
        first = true;
        while (TraverseIterateNext(&it))
        {
            out += first ? "" : ",";
            Write(&it.m_Node, out);
            first = false;
        }
        out += "]}";
    }
};

TEST_F(SceneGraphTest, WalkListsEveryNodeOnce)
{
    SceneNode root;
    // With no collection loaded yet there is no root to return.
    EXPECT_FALSE(TraverseGetRoot(m_Register, &root));
    HCollection collection = LoadCollection("/level.collectionc");
    ASSERT_TRUE(collection);
    ASSERT_TRUE(Init(collection));
    ASSERT_TRUE(TraverseGetRoot(m_Register, &root));
    EXPECT_EQ(SCENE_NODE_TYPE_COLLECTION, root.m_Type);
    std::string json;
    Write(&root, json);
    m_Dir.Write("graph.json", json);

    // Each path is built from the ancestors' ids, so the level is ('', 'level') and its first
    // child ('/level', '/root'). Two siblings with the same id and type would fail the uniqueness
    // assert. The indexes also fix the order: under /root the child object comes before the
    // sprite.
    const char* check =
        "import json, sys\n"
        "g = json.load(open(sys.argv[1]))\n"
        "seen = []\n"
        "def walk(n, path):\n"
        "    p = n['properties']\n"
        "    seen.append((path, p['id'], p['type']))\n"
        "    for c in n['children']: walk(c, path + '/' + p['id'])\n"
        "walk(g, '')\n"
        "assert len(seen) == len(set(seen)), seen\n"
        "kinds = [s[2] for s in seen]\n"
        "assert kinds.count('collectionc') == 1 and kinds.count('goc') == 3 and kinds.count('spritec') == 3, kinds\n"
        "assert g['properties']['id'] == 'level' and g['properties']['resource'] == '/level.collectionc'\n"
        "root = g['children'][0]\n"
        "assert root['properties']['id'] == '/root' and root['properties']['resource'] == '/hero.goc'\n"
        "assert [c['properties']['type'] for c in root['children']] == ['goc', 'spritec']\n"
        "sprite = root['children'][1]['properties']\n"
        "assert sorted(sprite) == ['id', 'resource', 'type'] and sprite['resource'] == '/gfx/hero.spritec'\n"
        "grand = root['children'][0]['children'][0]['properties']\n"
        "assert grand['scale'] == [1, 1, 2, 0] and grand['world_position'][3] == 1, grand\n"
        "print('ok')\n";
    m_Dir.Write("check.py", check);
    std::string output;
    // A failed assert makes python3 exit with a nonzero code, and 2>&1 brings its traceback into
    // the failure text.
    EXPECT_EQ(0, zvTest::RunCommand("/usr/bin/python3 " + (m_Dir / "check.py") + " " + (m_Dir / "graph.json") + " 2>&1",
                                    &output))
        << output << "\n" << json;
}

TEST_F(SceneGraphTest, StoppingEarlyReleasesTheCollection)
{
    HCollection collection = LoadCollection("/level.collectionc");
    ASSERT_TRUE(collection);
    SceneNode root;
    ASSERT_TRUE(TraverseGetRoot(m_Register, &root));
    zvMutex::HMutex mutex = collection->m_Collection->m_Mutex;
    // The try runs on a second thread because a mutex that allows re-entry would let the walking
    // thread lock it again. The join comes before locked is read.
    auto free_elsewhere = [mutex]() {
        bool locked = false;
        std::thread other([&]() {
            locked = zvMutex::TryLock(mutex);
            if (locked)
                zvMutex::Unlock(mutex);
        });
        other.join();
        return locked;
    };
    {
        // The iterator's scope ends after one step, so only its destructor can release the lock.
        SceneNodeIterator it = TraverseIterateChildren(&root);
        ASSERT_TRUE(TraverseIterateNext(&it));
        EXPECT_FALSE(free_elsewhere()); // held while the walk runs
    }
    EXPECT_TRUE(free_elsewhere());
    // The collection still works: new instances get their identifiers from the locked pool.
    EXPECT_NE(INVALID_INSTANCE_POOL_INDEX, AcquireInstanceIndex(collection));
}
