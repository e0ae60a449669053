// The preloader over a directory of "node" files. A node file lists the paths it depends on, one a
// line; its preload callback hints them, and its create callback takes a reference to each dependency
// that is already in the factory (never loading one itself) and notes the ones that are not, so a test
// sees whether children were created before their parents.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "resource/resource_private.h"
#include "resource_test_util.h"
#include "zvsdk/zvlib/time.h"

using namespace zvResourceTest;

namespace
{
    // Every entry in m_Dependencies stands for one reference taken in NodeCreate and given back in
    // NodeDestroy. A path listed twice is therefore stored and released twice.
    struct NodeResource
    {
        std::string        m_Path;
        std::vector<void*> m_Dependencies;
    };

    // Shared by every node of a test; preloads run on loader threads.
    struct NodeType
    {
        // Guards the three preload counters below, which loader threads change. The creation lists
        // are written without it, so create and post-create callbacks must not run at the same
        // time as each other.
        std::mutex                 m_Mutex;
        std::map<std::string, int> m_Preloads;      // by canonical path
        std::map<std::string, int> m_InFlight;      // preloads running now, by canonical path
        // The highest count seen for a single path, not for all paths together. A value of 1 means
        // that no path was being preloaded twice at once, however many different ones were.
        int                        m_MaxInFlight = 0;
        std::vector<std::string>   m_Created;       // in creation order
        std::vector<std::string>   m_Missing;       // "parent -> dependency" not in the factory at create
        std::vector<std::string>   m_PostCreated;   // in post-create order
        std::atomic<int>           m_Destroys{ 0 };
        std::atomic<int>           m_PostCreates{ 0 };
        uint32_t                   m_PreloadSleepUs = 0;
        // Time each create burns in a busy loop. Unlike the preload sleep, it uses up the budget
        // of the thread that creates.
        uint32_t                   m_CreateWorkUs = 0;
        uint64_t                   m_LongestCreateUs = 0;
        // Points at an atomic owned by the test, which must outlive every preload that may still
        // be waiting on it.
        std::atomic<bool>*         m_Gate = 0;      // preloads wait for it when set
        // One counter for all resources: each post-create call takes one off and answers pending
        // until it reaches zero, so the pending answers may be spread over several resources.
        int                        m_PostCreatePending = 0;
        zvResource::Result         m_PostCreateResult = zvResource::RESULT_OK;
    };

    // Splits a node file into its dependency paths. The size is needed because the buffer is not
    // assumed to end in a zero; blank lines are skipped, and an empty file gives no dependencies.
    std::vector<std::string> Lines(const void* buffer, uint32_t size)
    {
        std::vector<std::string> lines;
        std::istringstream in(std::string((const char*)buffer, size));
        std::string line;
        while (std::getline(in, line))
        {
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }

    // Different spellings of a path, such as "//s//x.node" and "/s/x.node", come out the same
    // here, so counters and reference lookups use one key per resource.
    std::string Canonical(const char* path)
    {
        char canonical[zvResource::RESOURCE_PATH_MAX];
        zvResource::GetCanonicalPath(path, canonical);
        return canonical;
    }

    zvResource::Result NodePreload(const zvResource::ResourcePreloadParams& params)
    {
        NodeType* type = (NodeType*)params.m_Context;
        std::string path = Canonical(params.m_Filename);
        {
            // The lock covers just the counting and is dropped before the waits below. Held any
            // longer, it would make the loader threads run one after another and hide overlapping
            // preloads.
            std::lock_guard<std::mutex> lock(type->m_Mutex);
            ++type->m_Preloads[path];
            // The count is raised before it is compared, so a second preload of the same path that
            // starts before the first has ended records 2.
            type->m_MaxInFlight = std::max(type->m_MaxInFlight, ++type->m_InFlight[path]);
        }
        if (type->m_Gate)
        {
            while (!*type->m_Gate)
                usleep(100);
        }
        if (type->m_PreloadSleepUs)
            usleep(type->m_PreloadSleepUs);
        // Hints are given in file order and before the in-flight count drops, so a preload counts
        // as running until its last hint has been made.
        for (const std::string& dependency : Lines(params.m_Buffer, params.m_BufferSize))
            zvResource::PreloadHint(params.m_HintInfo, dependency.c_str());
        std::lock_guard<std::mutex> lock(type->m_Mutex);
        --type->m_InFlight[path];
        return zvResource::RESULT_OK;
    }

    // Looks up each dependency by the hash of its canonical path and never loads it. A child that
    // was not created before its parent is thus recorded as missing instead of being quietly
    // fetched.
    zvResource::Result NodeCreate(const zvResource::ResourceCreateParams& params)
    {
        NodeType* type = (NodeType*)params.m_Context;
        uint64_t start = zvTime::GetTime();
        NodeResource* node = new NodeResource();
        node->m_Path = params.m_Filename;
        for (const std::string& dependency : Lines(params.m_Buffer, params.m_BufferSize))
        {
            char canonical[zvResource::RESOURCE_PATH_MAX];
            zvResource::SResourceDescriptor* descriptor =
                zvResource::FindByHash(params.m_Factory, zvResource::CanonicalPathHash(dependency.c_str(), canonical));
            if (descriptor)
            {
                // This reference keeps the child alive once the preloader lets go of its own.
                // Without it the child could be destroyed as soon as the parent exists.
                zvResource::IncRef(params.m_Factory, descriptor->m_Resource);
                node->m_Dependencies.push_back(descriptor->m_Resource);
            }
            else
            {
                // Both names are kept as they were written, not in canonical form, so a test can
                // compare an entry with text such as "/b.node -> /a.node".
                type->m_Missing.push_back(std::string(params.m_Filename) + " -> " + dependency);
            }
        }
        // Spins instead of sleeping, to stand in for real creation work. With m_CreateWorkUs at 0
        // the condition is false at once.
        while (zvTime::GetTime() - start < type->m_CreateWorkUs)
        {
        }
        type->m_Created.push_back(Canonical(params.m_Filename));
        // Measured over the whole callback, lookups included. The timing report uses it as the
        // longest step by which a call may overrun its budget.
        type->m_LongestCreateUs = std::max(type->m_LongestCreateUs, zvTime::GetTime() - start);
        params.m_Resource->m_Resource = node;
        return zvResource::RESULT_OK;
    }

    // Releasing a dependency may drop its last reference and run this function again for the
    // child, so freeing a root can take down its whole tree. The node is deleted after the loop
    // because the list being walked belongs to it.
    zvResource::Result NodeDestroy(const zvResource::ResourceDestroyParams& params)
    {
        NodeType* type = (NodeType*)params.m_Context;
        ++type->m_Destroys;
        NodeResource* node = (NodeResource*)params.m_Resource->m_Resource;
        for (void* dependency : node->m_Dependencies)
            zvResource::Release(params.m_Factory, dependency);
        delete node;
        return zvResource::RESULT_OK;
    }

    // Counts and records every call, including those that answer pending, so a resource asked
    // again appears more than once. Reading the path from the object also means that the resource
    // must still exist when its post-create runs.
    zvResource::Result NodePostCreate(const zvResource::ResourcePostCreateParams& params)
    {
        NodeType* type = (NodeType*)params.m_Context;
        ++type->m_PostCreates;
        // Works on the created object, as a real post-create does.
        type->m_PostCreated.push_back(((NodeResource*)params.m_Resource->m_Resource)->m_Path);
        if (type->m_PostCreatePending > 0)
        {
            --type->m_PostCreatePending;
            return zvResource::RESULT_PENDING;
        }
        // Reached just by the final call for a resource. The PostCreates test looks for this size
        // in the factory's table.
        params.m_Resource->m_ResourceSize = 77;
        return type->m_PostCreateResult;
    }

    // Hints its dependencies like a node, then fails its create.
    zvResource::Result FailingCreate(const zvResource::ResourceCreateParams&)
    {
        // No resource is stored before failing, so NodeDestroy has nothing to free for this root,
        // and the destroy counter moves only for its children.
        return zvResource::RESULT_FORMAT_ERROR;
    }

    // Hints its dependencies like a node, and keeps none of them.
    zvResource::Result BareCreate(const zvResource::ResourceCreateParams& params)
    {
        // The dependency list stays empty, so no reference to a hinted child is taken here and
        // none is released in NodeDestroy.
        NodeResource* node = new NodeResource();
        node->m_Path = params.m_Filename;
        params.m_Resource->m_Resource = node;
        return zvResource::RESULT_OK;
    }

    struct CompleteProbe
    {
        int  m_Calls = 0;
        bool m_Answer = true;
        zvResource::HFactory m_Factory = 0;
    };

    // The returned answer decides the outcome: with false, a preload that otherwise succeeded ends
    // as RESULT_NOT_LOADED.
    bool OnComplete(const zvResource::PreloaderCompleteCallbackParams* params)
    {
        CompleteProbe* probe = (CompleteProbe*)params->m_UserData;
        ++probe->m_Calls;
        probe->m_Factory = params->m_Factory;
        return probe->m_Answer;
    }

    // Each test gets a fresh directory, factory and set of counters. A test writes its files with
    // Node, creates a preloader, drives it with Run or UpdatePreloader, and must have released
    // everything by the time TearDown checks the table.
    struct Preloader : ::testing::Test
    {
        void SetUp() override
        {
            zvResource::NewFactoryParams params;
            // Leaves room for the largest trees used here, about 1100 files, so that the limits
            // met in the tests are the preloader's own and not the factory's.
            params.m_MaxResources = 4096;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            // The four types share the preload callback, the destroy callback and the counters in
            // m_Nodes. They differ in how creation ends and in whether there is a post-create.
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "node", &m_Nodes, NodePreload, NodeCreate,
                                                                      0, NodeDestroy, 0));
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "post", &m_Nodes, NodePreload, NodeCreate,
                                                                      NodePostCreate, NodeDestroy, 0));
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "fails", &m_Nodes, NodePreload,
                                                                      FailingCreate, 0, NodeDestroy, 0));
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "bare", &m_Nodes, NodePreload,
                                                                      BareCreate, 0, NodeDestroy, 0));
        }

        void TearDown() override
        {
            // TearDown also runs when SetUp failed, in which case there may be no factory.
            if (m_Factory)
            {
                // Checked before the factory goes away: an entry left in the table means that a
                // preloader, a node or the test itself kept a reference.
                EXPECT_EQ(0u, m_Factory->m_Resources->Size()) << "every reference was released";
                zvResource::DeleteFactory(m_Factory);
            }
        }

        // Writes the file of one node, with a dependency on each line. The leading slash is cut
        // off because resource paths are absolute while the file is written relative to the test
        // directory.
        void Node(const std::string& path, const std::vector<std::string>& dependencies)
        {
            std::string content;
            for (const std::string& dependency : dependencies)
                content += dependency + "\n";
            m_Dir.Write(path.substr(1), content);
        }

        // Runs the preloader to its end with the given budget per call.
        zvResource::Result Run(zvResource::HPreloader preloader, uint32_t budget = 10000,
                               CompleteProbe* probe = 0, std::vector<uint64_t>* durations = 0)
        {
            zvResource::PreloaderCompleteCallbackParams params;
            params.m_Factory = m_Factory;
            params.m_UserData = probe;
            // The bound turns a preloader that never finishes into a test failure instead of a
            // hang. The last return then passes on RESULT_PENDING, which also fails the caller's
            // own check.
            for (int i = 0; i < 100000; ++i)
            {
                uint64_t start = zvTime::GetTime();
                // The callback and its parameters are passed together or not at all, depending on
                // whether the caller gave a probe.
                zvResource::Result result =
                    zvResource::UpdatePreloader(preloader, probe ? OnComplete : 0, probe ? &params : 0, budget);
                if (durations)
                    durations->push_back(zvTime::GetTime() - start);
                if (result != zvResource::RESULT_PENDING)
                    return result;
            }
            ADD_FAILURE() << "the preloader never finished";
            return zvResource::RESULT_PENDING;
        }

        // Gives 0 for a resource that is not in the table, which tests use to check that it is
        // gone.
        uint32_t RefCount(const char* path)
        {
            return zvResource::GetRefCount(m_Factory, zvHashString64(Canonical(path).c_str()));
        }

        DebugLog             m_Log;
        TempDir              m_Dir;
        // The factory keeps this address as the context of all four types. TearDown deletes the
        // factory before the members are destroyed, so no callback meets a dead object.
        NodeType             m_Nodes;
        zvResource::HFactory m_Factory = 0;
    };
}

TEST_F(Preloader, ChildrenBeforeParents)
{
    // A diamond: a1 hangs below both a and b. It must be created once and before both of them,
    // giving 5 creates for 6 links and the root.
    Node("/root.node", { "/a.node", "/b.node" });
    Node("/a.node", { "/a1.node", "/a2.node" });
    Node("/b.node", { "/a1.node" });
    Node("/a1.node", {});
    Node("/a2.node", {});
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    CompleteProbe probe;
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader, 10000, &probe));
    EXPECT_EQ(1, probe.m_Calls);
    EXPECT_EQ(m_Factory, probe.m_Factory);
    // The message after the check is evaluated only when the check fails, so indexing the first
    // element does not touch an empty vector.
    EXPECT_TRUE(m_Nodes.m_Missing.empty()) << m_Nodes.m_Missing[0];
    ASSERT_EQ(5u, m_Nodes.m_Created.size());
    EXPECT_EQ("/root.node", m_Nodes.m_Created.back());
    for (const auto& preloads : m_Nodes.m_Preloads)
        EXPECT_EQ(1, preloads.second) << preloads.first;
    // The one reference on the root belongs to the preloader. The children have lost theirs by now
    // and are held by their parents alone, as the count of a1 shows.
    EXPECT_EQ(1u, RefCount("/root.node"));
    EXPECT_EQ(2u, RefCount("/a1.node")) << "held by a and b";
    // A later Get finds the root in the table.
    void* root = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/root.node", &root));
    // Still 5, so the Get took another reference to the existing root and created nothing.
    EXPECT_EQ(5, (int)m_Nodes.m_Created.size());
    zvResource::Release(m_Factory, root);
    // Dropping the preloader's reference frees the root, and NodeDestroy passes this on down the
    // tree until all 5 nodes are destroyed.
    zvResource::DeletePreloader(preloader);
    EXPECT_EQ(5, m_Nodes.m_Destroys.load());
}

TEST_F(Preloader, RootAlreadyLoaded)
{
    Node("/root.node", {});
    void* root = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/root.node", &root));
    // The double slash checks that the root name is brought to canonical form before the table is
    // searched.
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "//root.node");
    CompleteProbe probe;
    zvResource::PreloaderCompleteCallbackParams params = { m_Factory, &probe };
    // A single call is enough because there is nothing to load, and the completion callback still
    // runs.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::UpdatePreloader(preloader, OnComplete, &params, 10000));
    EXPECT_EQ(1, probe.m_Calls);
    // One reference from the Get and one from the preloader; deleting the preloader must take back
    // its own and leave the other.
    EXPECT_EQ(2u, RefCount("/root.node"));
    EXPECT_EQ(1, m_Nodes.m_Preloads["/root.node"]) << "loaded once, by the Get";
    zvResource::DeletePreloader(preloader);
    EXPECT_EQ(1u, RefCount("/root.node"));
    zvResource::Release(m_Factory, root);
}

TEST_F(Preloader, LoopIsCut)
{
    // a hints b, b hints a: the request that closes the loop fails and does not hold b back.
    Node("/a.node", { "/b.node" });
    Node("/b.node", { "/a.node" });
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/a.node");
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    // The root is still created last. As b found no a in the table, it holds no reference to it,
    // so the two nodes do not keep each other alive and both can be destroyed.
    ASSERT_EQ(2u, m_Nodes.m_Created.size());
    EXPECT_EQ("/b.node", m_Nodes.m_Created[0]);
    EXPECT_EQ("/a.node", m_Nodes.m_Created[1]);
    ASSERT_EQ(1u, m_Nodes.m_Missing.size());
    EXPECT_EQ("/b.node -> /a.node", m_Nodes.m_Missing[0]);
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, CrossBranchLoopIsCut)
{
    // x needs y and y needs x, reached through two branches: a (x) waits for its child y, whose path f
    // (y) holds while it waits for its child x, whose path a holds.
    Node("/root.node", { "/a/x.node", "/f/y.node" });
    Node("/a/x.node", { "/f/y.node" });
    Node("/f/y.node", { "/a/x.node" });
    // The delay keeps both branches loading together, so that each can come to wait for the path
    // held by the other.
    m_Nodes.m_PreloadSleepUs = 1000;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    zvResource::Result result = zvResource::RESULT_PENDING;
    // A lower bound than in Run: 200 calls of 10 ms come to about 2 seconds, after which two
    // branches waiting for each other show up as RESULT_PENDING.
    for (int i = 0; i < 200 && result == zvResource::RESULT_PENDING; ++i)
        result = zvResource::UpdatePreloader(preloader, 0, 0, 10000);
    ASSERT_EQ(zvResource::RESULT_OK, result);
    EXPECT_EQ(3u, m_Nodes.m_Created.size());
    // Which of x and y lacks the other depends on which branch got ahead, so just the number is
    // checked.
    EXPECT_EQ(1u, m_Nodes.m_Missing.size()) << "the one dependency that closes the loop";
    EXPECT_TRUE(m_Log.Contains("WARNING:RESOURCE: Dependency loop through "));
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, SamePathLoadsOnce)
{
    // Two spellings of one path under one parent, and the same path under two parents.
    Node("/root.node", { "/s/x.node", "//s//x.node", "/p.node", "/q.node" });
    Node("/p.node", { "/s/x.node" });
    Node("/q.node", { "/s///x.node" });
    Node("/s/x.node", {});
    m_Nodes.m_PreloadSleepUs = 2000; // keeps loads in flight while the others come by
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    // One preload for five mentions below the root in three spellings; the check after it adds
    // that no two loads of a path overlapped.
    EXPECT_EQ(1, m_Nodes.m_Preloads["/s/x.node"]);
    EXPECT_EQ(1, m_Nodes.m_MaxInFlight);
    EXPECT_TRUE(m_Nodes.m_Missing.empty());
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, DuplicateHintAddsOneChild)
{
    // 1024 requests fit exactly: the root, d and d's 1022 leaves. Were the second hint of d added as a
    // request, one leaf would find no room and be missing when d is created.
    std::vector<std::string> leaves;
    // The arithmetic has to be exact: 1 root + 1 for d + 1022 leaves = 1024. With fewer leaves a
    // duplicate request would find a free place and go unnoticed.
    for (int i = 0; i < 1022; ++i)
    {
        leaves.push_back("/leaf/" + std::to_string(i) + ".node");
        Node(leaves.back(), {});
    }
    Node("/d.node", leaves);
    Node("/root.node", { "/d.node", "/d.node" });
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    EXPECT_TRUE(m_Nodes.m_Missing.empty()) << m_Nodes.m_Missing.size() << " missing, first " << m_Nodes.m_Missing[0];
    EXPECT_EQ(1024u, m_Nodes.m_Created.size());
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, FullTreeDropsHintsAndTheParentStillLoads)
{
    std::vector<std::string> leaves;
    // 1100 leaves against 1023 free requests leave 77 hints without a place. Those leaves are
    // never loaded, so the root records them as missing and still succeeds.
    for (int i = 0; i < 1100; ++i)
    {
        leaves.push_back("/many/" + std::to_string(i) + ".node");
        Node(leaves.back(), {});
    }
    Node("/root.node", leaves);
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    EXPECT_EQ(1100u - 1023u, m_Nodes.m_Missing.size()) << "1023 requests below the root";
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, QueueFullWaits)
{
    std::vector<std::string> leaves;
    // 40 children are more than the 16 loads a preloader keeps in flight, so some have to wait for
    // a place in the queue. None of them may be lost on the way.
    for (int i = 0; i < 40; ++i)
    {
        leaves.push_back("/wide/" + std::to_string(i) + ".node");
        Node(leaves.back(), {});
    }
    Node("/root.node", leaves);
    m_Nodes.m_PreloadSleepUs = 300;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    // Taken one after another, 40 loads of 300 us need 12 ms, well over the 2 ms budget, so the
    // waiting children have to be carried over from call to call.
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader, 2000));
    EXPECT_TRUE(m_Nodes.m_Missing.empty());
    EXPECT_EQ(41u, m_Nodes.m_Created.size());
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, ResultsTable)
{
    // Three kinds of broken dependency: a file that does not exist, an extension that no type is
    // registered for, and a name without an extension.
    Node("/ok.node", { "/missing.node", "/bad.unknown", "/noext" });
    struct Case { std::vector<const char*> names; bool answer; zvResource::Result expect; int callbacks; };
    // The callback count is 1 just where the root was created. A root that fails reports its own
    // error and does not call back, whatever extra names follow it.
    const Case cases[] = {
        { { "/ok.node" }, true, zvResource::RESULT_OK, 1 },      // failed children do not fail the parent
        { { "/ok.node" }, false, zvResource::RESULT_NOT_LOADED, 1 },
        { { "/missing.node" }, true, zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
        { { "relative.node" }, true, zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
        { { "" }, true, zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
        { { "/x.unknown" }, true, zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, 0 },
        // Roots that fail at once leave their extra names unprocessed; deleting still ends cleanly.
        { { "/x.unknown", "/ok.node", "/missing.node" }, true, zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, 0 },
        { { "relative.node", "/ok.node" }, true, zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
        { { "/missing.node", "/ok.node" }, true, zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.names[0]);
        zvArray<const char*> names((const char**)c.names.data(), (uint32_t)c.names.size(), (uint32_t)c.names.size());
        zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, names);
        CompleteProbe probe;
        probe.m_Answer = c.answer;
        EXPECT_EQ(c.expect, Run(preloader, 10000, &probe));
        EXPECT_EQ(c.callbacks, probe.m_Calls);
        // Asked again, the answer stays and the callback does not run again.
        EXPECT_EQ(c.expect, Run(preloader, 10000, &probe));
        EXPECT_EQ(c.callbacks, probe.m_Calls);
        zvResource::DeletePreloader(preloader);
        // Checked after every row so that nothing loaded for one row can change the outcome of the
        // next.
        EXPECT_EQ(0u, m_Factory->m_Resources->Size());
    }
    // These lines come from children of a root that loaded successfully, so a failed child is
    // still reported in the log. A missing extension is a warning, while an unregistered one is an
    // error.
    EXPECT_TRUE(m_Log.Contains("WARNING:RESOURCE: Unknown resource type: '/noext'. Missing file extension."));
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Unknown resource type: '/bad.unknown'. Unknown resource type: unknown"));
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Resource path is not absolute (relative.node)"));
}

TEST_F(Preloader, ExtraNamesStayReferenced)
{
    Node("/root.node", {});
    Node("/extra1.node", {});
    Node("/extra2.node", { "/dep.node" });
    Node("/dep.node", {});
    // The first name is the root. The others are extra resources that the preloader loads and
    // keeps until it is deleted, although no node refers to them.
    const char* list[] = { "/root.node", "/extra1.node", "/extra2.node" };
    zvArray<const char*> names(list, 3, 3);
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, names);
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    EXPECT_EQ(1u, RefCount("/root.node"));
    EXPECT_EQ(1u, RefCount("/extra1.node")) << "kept after the root was created";
    EXPECT_EQ(1u, RefCount("/extra2.node"));
    // The preloader holds the names it was given, not what they depend on: dep lost its request's
    // reference and lives through extra2.
    EXPECT_EQ(1u, RefCount("/dep.node")) << "held by extra2 only";
    zvResource::DeletePreloader(preloader);
    EXPECT_EQ(0u, RefCount("/extra1.node"));
    // The root, both extras and dep, which goes when extra2 releases it.
    EXPECT_EQ(4, m_Nodes.m_Destroys.load());
}

TEST_F(Preloader, PostCreates)
{
    Node("/root.post", { "/child.post" });
    Node("/child.post", {});
    // Three pending answers plus one final call for each of the two resources make the 5
    // post-create calls expected below.
    m_Nodes.m_PostCreatePending = 3;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.post");
    CompleteProbe probe;
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader, 10000, &probe));
    EXPECT_EQ(1, probe.m_Calls);
    EXPECT_EQ(5, m_Nodes.m_PostCreates.load());
    zvResource::SResourceDescriptor descriptor;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptor(m_Factory, "/root.post", &descriptor));
    EXPECT_EQ(77u, descriptor.m_ResourceSize) << "the size a post-create tells reaches the table";
    // Must come before the second part: once the resources are gone, the next preloader creates
    // them anew and runs their post-creates again.
    zvResource::DeletePreloader(preloader);

    // A failed post-create fails the whole preload.
    m_Nodes.m_PostCreateResult = zvResource::RESULT_FORMAT_ERROR;
    preloader = zvResource::NewPreloader(m_Factory, "/root.post");
    CompleteProbe failed;
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, Run(preloader, 10000, &failed));
    zvResource::DeletePreloader(preloader);
}

// A hinted child that nobody keeps goes away when its parent is created (or fails to be); its
// post-create, still queued then, must go with it. A child another holder keeps still gets its own.
TEST_F(Preloader, PostCreateOfAChildThatGoesAwayIsDropped)
{
    Node("/dropped.post", {});
    Node("/kept.post", {});
    Node("/failing.fails", { "/dropped.post" });
    Node("/bare.bare", { "/dropped.post" });
    Node("/holder.node", { "/kept.post" });
    struct Case { const char* root; zvResource::Result expect; std::vector<std::string> post_created; int destroys; };
    // In both rows one destroy is expected, that of the child. The failing root never had a
    // resource, and the bare root is still held by the preloader when the counter is read.
    const Case cases[] = {
        { "/failing.fails", zvResource::RESULT_FORMAT_ERROR, {}, 1 },
        { "/bare.bare", zvResource::RESULT_OK, {}, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        // The counters belong to the fixture and would otherwise carry the first row's numbers
        // into the second.
        m_Nodes.m_PostCreated.clear();
        m_Nodes.m_Destroys = 0;
        zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, c.root);
        EXPECT_EQ(c.expect, Run(preloader));
        EXPECT_EQ(c.post_created, m_Nodes.m_PostCreated);
        EXPECT_EQ(c.destroys, m_Nodes.m_Destroys.load()) << "the child is destroyed with the preload";
        // A count of 0 before the preloader is deleted shows that the child went away during the
        // preload and not in its clean-up.
        EXPECT_EQ(0u, RefCount("/dropped.post"));
        zvResource::DeletePreloader(preloader);
    }

    // Kept by its parent, the child outlives its request and its post-create runs.
    m_Nodes.m_PostCreated.clear();
    // The holder is of type "node", which has no post-create, so the child's path is the only one
    // that may appear in the list.
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/holder.node");
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader));
    EXPECT_EQ(std::vector<std::string>{ "/kept.post" }, m_Nodes.m_PostCreated);
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, ShortBudgetGivesUpInsteadOfSleeping)
{
    Node("/root.node", {});
    std::atomic<bool> gate{ false };
    // Set before the preloader is created, because a loader thread may read the pointer as soon as
    // the first load starts.
    m_Nodes.m_Gate = &gate;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    // The preload cannot finish while the gate is shut, so every call comes back pending.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(zvResource::RESULT_PENDING, zvResource::UpdatePreloader(preloader, 0, 0, 500));
    // The gate has to open before the preloader is deleted: deletion finishes outstanding work and
    // would wait forever on a closed gate.
    gate = true;
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader, 500));
    zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, DeleteWhileWorking)
{
    Node("/root.node", { "/a.node", "/b.node" });
    Node("/a.node", {});
    Node("/b.node", {});
    m_Nodes.m_PreloadSleepUs = 2000;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root.node");
    // A preload sleeps 2 ms and the budget is 0.1 ms, so work is certain to be in flight when the
    // preloader is deleted on the next line.
    EXPECT_EQ(zvResource::RESULT_PENDING, zvResource::UpdatePreloader(preloader, 0, 0, 100));
    zvResource::DeletePreloader(preloader); // finishes the work, then releases
    // All three nodes were created and destroyed, so deletion also followed the hints of the root
    // and did not just wait for the load already running.
    EXPECT_EQ(3, m_Nodes.m_Destroys.load());
}

TEST_F(Preloader, ThousandHintedResourcesWithinTheBudget)
{
    // root -> 9 -> 90 -> 900: 1000 resources, every one hinted by its parent.
    std::vector<std::string> level1;
    // The tree is built from the leaves up, each level collecting the names its parent will list.
    // Its 1 + 9 + 90 + 900 nodes stay below the 1024 requests a preloader can hold, so no hint is
    // dropped.
    for (int i = 0; i < 9; ++i)
    {
        std::vector<std::string> level2;
        for (int j = 0; j < 10; ++j)
        {
            std::vector<std::string> level3;
            for (int k = 0; k < 10; ++k)
            {
                level3.push_back("/t/" + std::to_string(i) + "/" + std::to_string(j) + "/" + std::to_string(k) + ".node");
                Node(level3.back(), {});
            }
            level2.push_back("/t/" + std::to_string(i) + "/" + std::to_string(j) + ".node");
            Node(level2.back(), level3);
        }
        level1.push_back("/t/" + std::to_string(i) + ".node");
        Node(level1.back(), level2);
    }
    Node("/t.node", level1);
    // At 100 us for each of 1000 creates the work comes to 100 ms, ten times the budget of one
    // call, so it has to be split over many calls.
    m_Nodes.m_CreateWorkUs = 100;

    const uint32_t budget = 10000;
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/t.node");
    CompleteProbe probe;
    std::vector<uint64_t> durations;
    EXPECT_EQ(zvResource::RESULT_OK, Run(preloader, budget, &probe, &durations));
    EXPECT_EQ(1, probe.m_Calls);
    // Together with the empty missing list and one preload per path, this shows that splitting the
    // work neither lost nor repeated a resource.
    EXPECT_EQ(1000u, m_Nodes.m_Created.size());
    EXPECT_TRUE(m_Nodes.m_Missing.empty());
    EXPECT_EQ(1000u, m_Nodes.m_Preloads.size());
    for (const auto& preloads : m_Nodes.m_Preloads)
        ASSERT_EQ(1, preloads.second) << preloads.first;
    EXPECT_EQ(1, m_Nodes.m_MaxInFlight);

    // Time is reported, not asserted: the machine is shared.
    uint64_t longest = *std::max_element(durations.begin(), durations.end());
    // The budget can be checked only between steps, so a call may overrun by the create it had
    // already begun. Just the calls that exceed budget plus longest create are counted.
    size_t over = std::count_if(durations.begin(), durations.end(),
                                [&](uint64_t d) { return d > budget + m_Nodes.m_LongestCreateUs; });
    printf("UpdatePreloader: %zu calls, longest %llu us, soft limit %u us, longest step %llu us, "
           "%zu calls over limit + step\n",
           durations.size(), (unsigned long long)longest, budget, (unsigned long long)m_Nodes.m_LongestCreateUs, over);
    // Stores the figures in gtest's report next to the test result, so they can be compared
    // between runs.
    RecordProperty("calls", (int)durations.size());
    RecordProperty("longest_call_us", (int)longest);
    RecordProperty("longest_step_us", (int)m_Nodes.m_LongestCreateUs);
    RecordProperty("calls_over_limit_plus_step", (int)over);
    zvResource::DeletePreloader(preloader);
    EXPECT_EQ(1000, m_Nodes.m_Destroys.load());
}

TEST_F(Preloader, ConcurrentPreloadersAndGets)
{
    // Four preloaders (four loader threads) with 16 loads each in flight, over trees that share
    // resources, while the main thread also gets resources synchronously.
    const int preloaders = 4;
    std::vector<std::string> shared;
    for (int i = 0; i < 8; ++i)
    {
        shared.push_back("/shared/" + std::to_string(i) + ".node");
        Node(shared.back(), {});
    }
    for (int p = 0; p < preloaders; ++p)
    {
        // Each root lists the 8 shared nodes and 40 of its own, and each own node refers to one
        // shared node in turn: number 10 gets 10 % 8 = 2. The same shared node is thus wanted by
        // several preloaders and at two depths.
        std::vector<std::string> children = shared;
        for (int i = 0; i < 40; ++i)
        {
            children.push_back("/own/" + std::to_string(p) + "/" + std::to_string(i) + ".node");
            Node(children.back(), { shared[i % shared.size()] });
        }
        Node("/root" + std::to_string(p) + ".node", children);
    }
    for (int i = 0; i < 20; ++i)
        Node("/sync/" + std::to_string(i) + ".node", {});
    m_Nodes.m_PreloadSleepUs = 200;

    std::vector<zvResource::HPreloader> running;
    std::vector<std::string> roots;
    // All root names are stored before the first preloader is made, so no later push_back can move
    // a string whose c_str() has been passed on.
    for (int p = 0; p < preloaders; ++p)
        roots.push_back("/root" + std::to_string(p) + ".node");
    for (int p = 0; p < preloaders; ++p)
        running.push_back(zvResource::NewPreloader(m_Factory, roots[p].c_str()));
    std::vector<zvResource::Result> results(preloaders, zvResource::RESULT_PENDING);
    std::vector<void*> synchronous;
    for (int pass = 0; pass < 100000; ++pass)
    {
        bool pending = false;
        for (int p = 0; p < preloaders; ++p)
        {
            // A preloader that has finished is not called again and keeps its result. The short
            // budget of 1 ms makes the preloaders take turns, so their loads overlap.
            if (results[p] == zvResource::RESULT_PENDING)
                results[p] = zvResource::UpdatePreloader(running[p], 0, 0, 1000);
            pending = pending || results[p] == zvResource::RESULT_PENDING;
        }
        // One synchronous Get per pass, up to 20, falls between the updates. If the preloaders
        // finish earlier, fewer are made, and the clean-up releases just those.
        if (synchronous.size() < 20)
        {
            void* resource = 0;
            std::string path = "/sync/" + std::to_string(synchronous.size()) + ".node";
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, path.c_str(), &resource));
            synchronous.push_back(resource);
        }
        if (!pending)
            break;
    }
    for (int p = 0; p < preloaders; ++p)
        EXPECT_EQ(zvResource::RESULT_OK, results[p]) << p;
    // A shared node created for one tree must be found by the others as well, even while the
    // preloader that first loaded it is letting go of it.
    EXPECT_TRUE(m_Nodes.m_Missing.empty());
    for (int p = 0; p < preloaders; ++p)
        EXPECT_EQ(1u, RefCount(roots[p].c_str()));
    // These references belong to the test and must be given back by hand, or TearDown would find
    // the table not empty.
    for (void* resource : synchronous)
        zvResource::Release(m_Factory, resource);
    for (zvResource::HPreloader preloader : running)
        zvResource::DeletePreloader(preloader);
}

TEST_F(Preloader, HintArguments)
{
    // Without hint info there is no preload to attach the child to, so the hint is refused.
    EXPECT_FALSE(zvResource::PreloadHint(0, "/a.node"));
    // The info is present but its fields are zero, so the null path has to be refused before any
    // of them is put to use.
    zvResource::PreloadHintInfo info = { 0, 0 };
    EXPECT_FALSE(zvResource::PreloadHint(&info, 0));
}
