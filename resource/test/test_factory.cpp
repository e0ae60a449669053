// The factory core over a directory of files: canonical paths, reference counts, loop detection, full
// tables, types and extensions, the callback protocol and the file source's mount.
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "resource/resource_private.h"
#include "resource_test_util.h"
#include "zvlib/test/bounded_run.h"
#include "zvlib/test/expect_assert.h"
#include "zvsdk/zvlib/hash.h"

using namespace zvResourceTest;
using zvResource::HFactory;

namespace
{
    // Gives each test a factory over an empty scratch directory with the "text" type registered.
    // The factory holds a pointer to m_Text, so TearDown deletes it before the members are
    // destroyed.
    class Factory : public ::testing::Test
    {
    protected:
        void SetUp() override { Open(1024); }
        void TearDown() override { Close(); }

        // Closes any factory that is already open, so a test can call it again to get another
        // table size. A failing ASSERT here only leaves this function, not the test that called
        // it.
        void Open(uint32_t max_resources, uint32_t flags = 0)
        {
            Close();
            zvResource::NewFactoryParams params;
            params.m_MaxResources = max_resources;
            params.m_Flags = flags;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "text", &m_Text, false));
        }

        // Can be called at any time and more than once, because the pointer is cleared after
        // deletion. A test that closes its factory early therefore does not upset TearDown.
        void Close()
        {
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            m_Factory = 0;
        }

        // Inside the fixture this name hides zvResource::Get, which is why the call is qualified
        // here and in the create callbacks below.
        zvResource::Result Get(const char* path, void** resource)
        {
            return zvResource::Get(m_Factory, path, resource);
        }

        DebugLog   m_Log;
        TempDir    m_Dir;
        TextType   m_Text;
        HFactory   m_Factory = 0;
    };
}

TEST(CanonicalPath, Table)
{
    struct Case { const char* base; const char* path; const char* expect; };
    // Base and path are joined with a slash and then runs of slashes collapse into one.
    // "build/default/" with "//main/x.goc" first gives four slashes in a row and ends as
    // "build/default/main/x.goc".
    static const Case cases[] = {
        { "", "/main/main.collectionc", "/main/main.collectionc" },
        { "", "//main//main.collectionc", "/main/main.collectionc" },
        { "", "a/b.texturec", "/a/b.texturec" },   // made absolute by the join
        { "", "/", "/" },
        { "", "////", "/" },
        { "", "/a/./b/../c.goc", "/a/./b/../c.goc" }, // dots are not rewritten
        { "build/default", "/main/main.collectionc", "build/default/main/main.collectionc" },
        { "build/default/", "//main/x.goc", "build/default/main/x.goc" },
        { "/abs//dir", "x.goc", "/abs/dir/x.goc" },
    };
    for (const Case& c : cases)
    {
        char buf[zvResource::RESOURCE_PATH_MAX];
        // The returned length leaves out the terminator, so it has to agree with strlen of the
        // expected path.
        uint32_t length = zvResource::GetCanonicalPathFromBase(c.base, c.path, buf);
        EXPECT_STREQ(c.expect, buf) << c.base << " + " << c.path;
        EXPECT_EQ(strlen(c.expect), length);
    }

    // The join ("" + "/" + path) is cut at the buffer size before runs collapse, so every slash of
    // the leading run costs a character.
    std::string long_path = "/" + std::string(1100, 'a');
    char buf[zvResource::RESOURCE_PATH_MAX];
    // The join starts with two slashes. The buffer keeps RESOURCE_PATH_MAX - 1 characters besides
    // the terminator, and collapsing the two slashes takes one more. With the doubled slash below
    // the run is three long and costs two.
    EXPECT_EQ(zvResource::RESOURCE_PATH_MAX - 2, zvResource::GetCanonicalPath(long_path.c_str(), buf));
    std::string doubled = "//" + std::string(1100, 'a');
    EXPECT_EQ(zvResource::RESOURCE_PATH_MAX - 3, zvResource::GetCanonicalPath(doubled.c_str(), buf));
}

TEST_F(Factory, ReferenceCountsTable)
{
    m_Dir.Write("a/b.text", "bee");
    struct Step { const char* op; const char* path; uint32_t count; int destroys; };
    // The count is the one expected after the step, while destroys is a running total: it stays at
    // 1 when the resource is loaded again and reaches 2 at the second last release.
    static const Step steps[] = {
        { "get", "/a/b.text", 1, 0 },
        { "get", "//a//b.text", 2, 0 }, // the same resource under another spelling
        { "incref", "/a/b.text", 3, 0 },
        { "release", "/a/b.text", 2, 0 },
        { "release", "/a/b.text", 1, 0 },
        { "release", "/a/b.text", 0, 1 }, // the last release destroys, once
        { "get", "/a///b.text", 1, 1 },   // and a new get creates it again
        { "release", "/a/b.text", 0, 2 },
    };
    void* object = 0;
    char canonical[zvResource::RESOURCE_PATH_MAX];
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::string(s.op) + " " + s.path);
        if (strcmp(s.op, "get") == 0)
        {
            void* got = 0;
            ASSERT_EQ(zvResource::RESULT_OK, Get(s.path, &got));
            // The same object is expected only while an earlier reference is still held. After the
            // last release a new get builds another object, whose address may or may not be the
            // old one.
            if (object && s.count > 1)
            {
                EXPECT_EQ(object, got);
            }
            object = got;
        }
        else if (strcmp(s.op, "incref") == 0)
            zvResource::IncRef(m_Factory, object);
        else
            zvResource::Release(m_Factory, object);
        // The hash is taken from the canonical form, so "//a//b.text" and "/a/b.text" look up the
        // same entry.
        uint64_t hash = zvResource::CanonicalPathHash(s.path, canonical);
        EXPECT_EQ(s.count, zvResource::GetRefCount(m_Factory, hash));
        // At zero the object has been destroyed and its pointer is stale, so the query by pointer
        // is left out and only the one by hash is made.
        if (s.count > 0)
        {
            EXPECT_EQ(s.count, zvResource::GetRefCount(m_Factory, object));
        }
        EXPECT_EQ(s.destroys, m_Text.m_Destroys.load());
    }
    EXPECT_EQ(2, m_Text.m_Creates.load());
    // The cast selects the overload that takes an object instead of a hash. For a pointer the
    // factory does not know it answers 0, where Release and IncRef assert.
    EXPECT_EQ(0u, zvResource::GetRefCount(m_Factory, (void*)&m_Text)); // not a resource
}

TEST_F(Factory, SuppliedPathsAreCheckedWithoutTheLoadMutex)
{
    struct Case { const char* path; const char* line; };
    static const Case cases[] = {
        { "", "ERROR:RESOURCE: Empty resource path" },
        { "a/b.text", "ERROR:RESOURCE: Resource path is not absolute (a/b.text)" },
    };
    // Another thread holds the load mutex: a get that took it would never return.
    std::atomic<bool> held{ false }, done{ false };
    // Takes the load mutex, reports that it has it, and keeps it until the checks are over. The
    // flags are atomic because both threads use them without another lock.
    std::thread holder([&] {
        zvMutex::Lock(zvResource::GetLoadMutex(m_Factory));
        held = true;
        while (!done)
            usleep(1000);
        zvMutex::Unlock(zvResource::GetLoadMutex(m_Factory));
    });
    // Without this wait the gets could run before the other thread has the mutex, and the test
    // would show nothing.
    while (!held)
        usleep(1000);
    for (const Case& c : cases)
    {
        m_Log.Clear();
        // Set to a value that is not null, so the check below shows that the failed get cleared
        // it.
        void* resource = (void*)1;
        zvResource::Result result = zvResource::RESULT_OK;
        zvTestRunBounded("Get", [&] { result = Get(c.path, &resource); });
        EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, result) << c.path;
        EXPECT_EQ(0, resource);
        EXPECT_TRUE(m_Log.Contains(c.line)) << c.line;
    }
    // Has to be set before the join, as the holder loops until it sees the flag and would
    // otherwise never end.
    done = true;
    holder.join();
}

TEST_F(Factory, LoopsAreRefusedAndTheChainLogged)
{
    struct Case
    {
        std::vector<const char*> chain; // each file's create gets the next; the last gets the first
        std::vector<const char*> lines;
    };
    // The expected log has one line more than the chain has files, because the path that closes
    // the loop is listed a second time at the end. For a and b it is a, b, a.
    const Case cases[] = {
        { { "/loop/self.text" }, { "0: /loop/self.text", "1: /loop/self.text" } },
        { { "/loop/a.text", "/loop/b.text" }, { "0: /loop/a.text", "1: /loop/b.text", "2: /loop/a.text" } },
        { { "/loop/x.text", "/loop/y.text", "/loop/z.text" },
          { "0: /loop/x.text", "1: /loop/y.text", "2: /loop/z.text", "3: /loop/x.text" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chain[0]);
        std::map<std::string, std::string> next;
        for (size_t i = 0; i < c.chain.size(); ++i)
        {
            // The leading slash is skipped because the scratch directory wants a relative name.
            // The content is not used for the links; the map filled on the next line is.
            m_Dir.Write(c.chain[i] + 1, c.chain[i]);
            // The modulo closes the ring. With two files, 0 leads to 1 and 1 back to 0; with one
            // file it leads to itself.
            next[c.chain[i]] = c.chain[(i + 1) % c.chain.size()];
        }
        std::vector<zvResource::Result> inner;
        // Runs inside the create of a file and gets the next one, so the gets nest until one asks
        // for a path still being loaded. A dependency that did load is released at once, which
        // leaves the outer resource as the only one held.
        m_Text.m_OnCreate = [&](const zvResource::ResourceCreateParams& params) {
            void* dependency = 0;
            inner.push_back(zvResource::Get(params.m_Factory, next[params.m_Filename].c_str(), &dependency));
            if (dependency)
                zvResource::Release(params.m_Factory, dependency);
        };
        m_Log.Clear();
        void* outer = 0;
        // The outer get ends with what its callback makes of the refusal: here it goes on.
        ASSERT_EQ(zvResource::RESULT_OK, Get(c.chain[0], &outer));
        // Only the innermost get meets the loop. Its caller ignores the result and is created
        // normally, so the gets further out succeed.
        EXPECT_EQ(1, std::count(inner.begin(), inner.end(), zvResource::RESULT_RESOURCE_LOOP_ERROR));
        EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Self referring resource detected"));
        EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Reference chain:"));
        for (const char* line : c.lines)
            EXPECT_TRUE(m_Log.Contains(std::string("ERROR:RESOURCE: ") + line)) << line;
        zvResource::Release(m_Factory, outer);
        // The lambda refers to variables of this round of the loop, so it must not stay installed
        // after they are gone.
        m_Text.m_OnCreate = nullptr;
        // Whatever was created during the nested loads has been destroyed again, so the refused
        // get left no object behind.
        EXPECT_EQ(m_Text.m_Creates.load(), m_Text.m_Destroys.load());
    }
}

TEST_F(Factory, FullTables)
{
    // Small sizes, with 1 as the edge case and 7 as one that is not a power of two, so the limit
    // has to be exact and not rounded.
    for (uint32_t max : { 1u, 2u, 4u, 7u })
    {
        SCOPED_TRACE(max);
        Open(max);
        std::vector<void*> loaded;
        // Writes one file more than the table can hold. For max = 2 these are 0, 1 and 2, and the
        // get of 2 has to fail although the file exists.
        for (uint32_t i = 0; i <= max; ++i)
            m_Dir.Write("full/" + std::to_string(i) + ".text", std::to_string(i));
        for (uint32_t i = 0; i < max; ++i)
        {
            void* resource = 0;
            ASSERT_EQ(zvResource::RESULT_OK, Get(("/full/" + std::to_string(i) + ".text").c_str(), &resource));
            loaded.push_back(resource);
        }
        m_Log.Clear();
        void* extra = (void*)1;
        EXPECT_EQ(zvResource::RESULT_OUT_OF_RESOURCES, Get(("/full/" + std::to_string(max) + ".text").c_str(), &extra));
        EXPECT_EQ(0, extra);
        EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: The max number of resources (" + std::to_string(max) +
                                   ") has been passed, tweak \"resource.max_resources\" in the config file."));
        // One already loaded is still handed out.
        void* again = 0;
        // A loaded resource needs no new slot, so a full table must not stand in the way of
        // another reference to it.
        EXPECT_EQ(zvResource::RESULT_OK, Get("/full/0.text", &again));
        EXPECT_EQ(loaded[0], again);
        zvResource::Release(m_Factory, again);
        for (void* resource : loaded)
            zvResource::Release(m_Factory, resource);
    }
}

TEST_F(Factory, InsertFailureDestroysTheNewObject)
{
    // The create callback fills the table with two dependencies, so the outer resource finds no room.
    Open(2);
    m_Dir.Write("outer.text", "outer");
    m_Dir.Write("dep1.text", "1");
    m_Dir.Write("dep2.text", "2");
    std::vector<void*> dependencies;
    // The hook also runs for the dependencies themselves. Returning for any name other than the
    // outer one keeps it from loading them again from within their own create.
    m_Text.m_OnCreate = [&](const zvResource::ResourceCreateParams& params) {
        if (strcmp(params.m_Filename, "/outer.text") != 0)
            return;
        for (const char* path : { "/dep1.text", "/dep2.text" })
        {
            void* dependency = 0;
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(params.m_Factory, path, &dependency));
            dependencies.push_back(dependency);
        }
    };
    void* outer = (void*)1;
    // The table is still empty when this get starts, so the create does run. Its two dependencies
    // then take both slots, and the shortage shows only when the finished object is to be
    // inserted.
    EXPECT_EQ(zvResource::RESULT_OUT_OF_RESOURCES, Get("/outer.text", &outer));
    EXPECT_EQ(0, outer);
    EXPECT_EQ(3, m_Text.m_Creates.load());
    // Just the outer object is destroyed. The dependencies have references of their own, held by
    // this test, and go when those are released below.
    EXPECT_EQ(1, m_Text.m_Destroys.load());
    for (void* dependency : dependencies)
        zvResource::Release(m_Factory, dependency);
    EXPECT_EQ(3, m_Text.m_Destroys.load());
}

TEST_F(Factory, AnotherSpellingCreatedMeanwhileIsNotReplaced)
{
    // The loop check compares paths as requested: a create callback that gets its own path in another
    // spelling creates it first. The outer object must not replace that one in the table.
    m_Dir.Write("x.text", "x");
    void* inner = 0;
    m_Text.m_OnCreate = [&](const zvResource::ResourceCreateParams& params) {
        // For the nested get the file name is "//x.text", as requested, so the comparison fails
        // there and the recursion ends after one level.
        if (strcmp(params.m_Filename, "/x.text") == 0)
        {
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(params.m_Factory, "//x.text", &inner));
        }
    };
    m_Log.Clear();
    void* outer = (void*)1;
    EXPECT_EQ(zvResource::RESULT_ALREADY_REGISTERED, Get("/x.text", &outer));
    EXPECT_EQ(0, outer);
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Resource already loaded: /x.text"));
    // The same file was created twice, once by the nested get and once by the outer. The nested
    // one was inserted first and stays, with its single reference.
    EXPECT_EQ(2, m_Text.m_Creates.load());
    EXPECT_EQ(1, m_Text.m_Destroys.load()) << "the outer object is destroyed";
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, inner));
    zvResource::Release(m_Factory, inner);
}

TEST_F(Factory, ExtensionsTable)
{
    struct Case { const char* path; zvResource::Result expect; const char* line; };
    // The extension is whatever follows the last dot of the whole path, also when that dot belongs
    // to a directory: "/a.dir/file" gives "dir/file". Only the last part counts in "b.text.bak",
    // and letter case matters.
    static const Case cases[] = {
        { "/a/noext", zvResource::RESULT_MISSING_FILE_EXTENSION,
          "WARNING:RESOURCE: Unable to load resource: '/a/noext'. Missing file extension." },
        { "/a/b.unknown", zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: unknown" },
        { "/a.dir/file", zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: dir/file" },
        { "/a/b.text.bak", zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: bak" },
        { "/a/b.TEXT", zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: TEXT" },
        { "/a/missing.text", zvResource::RESULT_RESOURCE_NOT_FOUND, "WARNING:RESOURCE: Resource not found: /a/missing.text" },
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        void* resource = (void*)1;
        EXPECT_EQ(c.expect, Get(c.path, &resource)) << c.path;
        EXPECT_EQ(0, resource);
        EXPECT_TRUE(m_Log.Contains(c.line)) << c.line;
    }
    EXPECT_EQ(0, m_Text.m_Creates.load());
    // A failed get leaves the shared buffer at its standing size.
    EXPECT_EQ(zvResource::DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
}

// Register-only callbacks. They make no object and are there because a type needs both a create
// and a destroy function.
static zvResource::Result NullCreate(const zvResource::ResourceCreateParams&) { return zvResource::RESULT_OK; }
static zvResource::Result NullDestroy(const zvResource::ResourceDestroyParams&) { return zvResource::RESULT_OK; }

TEST_F(Factory, RegisterTypeTable)
{
    struct Case { const char* extension; bool create; bool destroy; zvResource::Result expect; };
    // The rows share one factory and depend on their order: the second "goc" is refused because
    // the first went in. The refused rows must not take a place, since the count below starts from
    // three types.
    static const Case cases[] = {
        { "goc", true, true, zvResource::RESULT_OK },
        { "goc", true, true, zvResource::RESULT_ALREADY_REGISTERED },
        { "tex.c", true, true, zvResource::RESULT_INVAL },
        { "nocreate", false, true, zvResource::RESULT_INVAL },
        { "nodestroy", true, false, zvResource::RESULT_INVAL },
        { "texturec", true, true, zvResource::RESULT_OK },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, zvResource::RegisterType(m_Factory, c.extension, 0, 0, c.create ? NullCreate : 0, 0,
                                                     c.destroy ? NullDestroy : 0, 0))
            << c.extension;

    // "text", "goc" and "texturec" are in; fill the register to 128 types.
    static char names[zvResource::MAX_RESOURCE_TYPES][16];
    // Three places are taken, so the loop adds 125 names, from "t3" to "t127", and the next
    // registration finds the table full.
    for (uint32_t i = 3; i < zvResource::MAX_RESOURCE_TYPES; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "t%u", i);
        ASSERT_EQ(zvResource::RESULT_OK,
                  zvResource::RegisterType(m_Factory, names[i], 0, 0, NullCreate, 0, NullDestroy, 0));
    }
    EXPECT_EQ(zvResource::RESULT_OUT_OF_RESOURCES,
              zvResource::RegisterType(m_Factory, "onemore", 0, 0, NullCreate, 0, NullDestroy, 0));

    zvResource::ResourceType goc = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetTypeFromExtension(m_Factory, "goc", &goc));
    // The public type is an opaque number whose value is the address of the factory's type record,
    // as the cast shows.
    EXPECT_EQ((zvResource::ResourceType)zvResource::FindResourceType(m_Factory, "goc"), goc);
    const char* extension = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetExtensionFromType(m_Factory, goc, &extension));
    EXPECT_STREQ("goc", extension);
    zvResource::ResourceType none = 0;
    EXPECT_EQ(zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, zvResource::GetTypeFromExtension(m_Factory, "onemore", &none));
    // An arbitrary number must be compared with the known types and not used as an address. The
    // output, which still held "goc" from the call above, is set back to null.
    EXPECT_EQ(zvResource::RESULT_UNKNOWN_RESOURCE_TYPE, zvResource::GetExtensionFromType(m_Factory, 12345, &extension));
    EXPECT_EQ(0, extension);
}

TEST_F(Factory, PostCreatePendingIsRetried)
{
    TextType post;
    // The callback answers pending twice and then succeeds, which makes three calls. All of them
    // happen inside the one Get, which returns only when the resource is ready.
    post.m_PostCreatePending = 2;
    ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "post", &post, true));
    m_Dir.Write("p.post", "p");
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, Get("/p.post", &resource));
    EXPECT_EQ(3, post.m_PostCreates.load());
    EXPECT_EQ("p", Text(resource));
    zvResource::Release(m_Factory, resource);
}

TEST_F(Factory, FailedCallbacksLeaveNoTrace)
{
    m_Dir.Write("f.post", "f");
    struct Case { zvResource::Result create; zvResource::Result post_create; int destroys; };
    // The destroy count depends on whether create succeeded. A failed create left nothing to
    // destroy, while a failure in post-create comes when the object already exists.
    static const Case cases[] = {
        { zvResource::RESULT_FORMAT_ERROR, zvResource::RESULT_OK, 0 },   // nothing was made
        { zvResource::RESULT_OK, zvResource::RESULT_FORMAT_ERROR, 1 },   // made, then destroyed again
        { zvResource::RESULT_OK, zvResource::RESULT_OUT_OF_MEMORY, 1 },
    };
    for (const Case& c : cases)
    {
        // A fresh factory for each row, because the "post" type is tied to the TextType of that
        // row and a second registration of the name would be refused.
        Open(8);
        TextType post;
        post.m_CreateResult = c.create;
        post.m_PostCreateResult = c.post_create;
        ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "post", &post, true));
        m_Log.Clear();
        void* resource = (void*)1;
        // The first callback that fails decides the result. Post-create matters only when create
        // returned RESULT_OK.
        zvResource::Result expect = c.create != zvResource::RESULT_OK ? c.create : c.post_create;
        EXPECT_EQ(expect, Get("/f.post", &resource));
        EXPECT_EQ(0, resource);
        EXPECT_EQ(c.destroys, post.m_Destroys.load());
        EXPECT_TRUE(m_Log.Contains(std::string("WARNING:RESOURCE: Unable to create resource: /f.post: ") +
                                   zvResource::ResultToString(expect)));
        zvResource::SResourceDescriptor descriptor;
        EXPECT_EQ(zvResource::RESULT_NOT_LOADED, zvResource::GetDescriptor(m_Factory, "/f.post", &descriptor));
        // The table from object to path must be empty as well as the one from path to descriptor,
        // otherwise a later object at the same address could be taken for the failed one.
        EXPECT_EQ(0u, m_Factory->m_ResourceToHash->Size());
        // The factory refers to post, which goes out of scope at the end of this round, so it has
        // to be closed first.
        Close();
    }
}

TEST_F(Factory, DescriptorsAndLookups)
{
    m_Dir.Write("d/one.text", "12345");
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, Get("/d/one.text", &resource));
    char canonical[zvResource::RESOURCE_PATH_MAX];
    uint64_t hash = zvResource::CanonicalPathHash("/d/one.text", canonical);
    // The path is already in canonical form, so its hash equals that of the plain string.
    EXPECT_EQ(zvHashString64("/d/one.text"), hash);

    zvResource::SResourceDescriptor descriptor;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptor(m_Factory, "//d/one.text", &descriptor));
    EXPECT_EQ(resource, descriptor.m_Resource);
    // The size is that of the file's content, "12345", so 5 without any terminator.
    EXPECT_EQ(5u, descriptor.m_ResourceSizeOnDisc);
    EXPECT_EQ(1u, descriptor.m_ReferenceCount);

    uint64_t text_ext = zvHashString64("text"), other_ext = zvHashString64("goc");
    // A null list with count 0 accepts any extension. With a list the loaded resource must match
    // one of the hashes, and a resource that is not loaded is reported as such.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptorWithExt(m_Factory, hash, 0, 0, &descriptor));
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptorWithExt(m_Factory, hash, &text_ext, 1, &descriptor));
    EXPECT_EQ(zvResource::RESULT_INVALID_FILE_EXTENSION,
              zvResource::GetDescriptorWithExt(m_Factory, hash, &other_ext, 1, &descriptor));
    EXPECT_EQ(zvResource::RESULT_NOT_LOADED, zvResource::GetDescriptorWithExt(m_Factory, hash + 1, 0, 0, &descriptor));

    uint64_t path_hash = 0;
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetPath(m_Factory, resource, &path_hash));
    EXPECT_EQ(hash, path_hash);
    // The address of a local variable serves as an object the factory has never seen. The hash
    // output is reset to 0 rather than left at the value from the call before.
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, zvResource::GetPath(m_Factory, &descriptor, &path_hash));
    EXPECT_EQ(0u, path_hash);

    zvResource::ResourceType type = 0;
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetType(m_Factory, resource, &type));
    EXPECT_EQ((zvResource::ResourceType)zvResource::FindResourceType(m_Factory, "text"), type);
    EXPECT_EQ(zvResource::RESULT_NOT_LOADED, zvResource::GetType(m_Factory, &descriptor, &type));
    EXPECT_EQ(zvResource::FindByHash(m_Factory, hash)->m_Resource, resource);
    EXPECT_EQ(0, zvResource::FindByHash(m_Factory, hash + 1));
    zvResource::Release(m_Factory, resource);
}

// An iteration callback that returns false ends the walk, so the list holds one entry however many
// resources are loaded. CountAll returns true and sees them all.
static bool CountAndStop(const zvResource::IteratorResource& resource, void* context)
{
    std::vector<zvResource::IteratorResource>* seen = (std::vector<zvResource::IteratorResource>*)context;
    seen->push_back(resource);
    return false;
}

static bool CountAll(const zvResource::IteratorResource& resource, void* context)
{
    ((std::vector<zvResource::IteratorResource>*)context)->push_back(resource);
    return true;
}

TEST_F(Factory, IterateResources)
{
    std::vector<void*> loaded;
    for (int i = 0; i < 3; ++i)
    {
        // The files are 10, 11 and 12 bytes long, which is why the check below asks for at least
        // 10. The order in which the resources are visited is not tested.
        m_Dir.Write("it/" + std::to_string(i) + ".text", std::string(10 + i, 'x'));
        void* resource = 0;
        ASSERT_EQ(zvResource::RESULT_OK, Get(("/it/" + std::to_string(i) + ".text").c_str(), &resource));
        loaded.push_back(resource);
    }
    std::vector<zvResource::IteratorResource> seen;
    zvResource::IterateResources(m_Factory, CountAndStop, &seen);
    EXPECT_EQ(1u, seen.size());
    seen.clear();
    zvResource::IterateResources(m_Factory, CountAll, &seen);
    ASSERT_EQ(3u, seen.size());
    for (const zvResource::IteratorResource& r : seen)
    {
        EXPECT_EQ(1u, r.m_RefCount);
        EXPECT_EQ(r.m_SizeOnDisc, r.m_Size); // no size told by the type
        EXPECT_GE(r.m_SizeOnDisc, 10u);
    }
    for (void* resource : loaded)
        zvResource::Release(m_Factory, resource);
}

TEST(ResultToString, Table)
{
    struct Case { int result; const char* name; };
    // Covers both ends of the range: 0 and -21 have names, while 5 and -22 lie outside and get the
    // text for an undefined result instead of a read beyond the names.
    static const Case cases[] = {
        { 0, "OK" }, { -1, "INVALID_DATA" }, { -3, "RESOURCE_NOT_FOUND" }, { -16, "RESOURCE_LOOP_ERROR" },
        { -17, "PENDING" }, { -18, "INVALID_FILE_EXTENSION" }, { -21, "UNKNOWN_ERROR" }, { 5, "RESULT_UNDEFINED" },
        { -22, "RESULT_UNDEFINED" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, zvResource::ResultToString((zvResource::Result)c.result)) << c.result;
}

TEST_F(Factory, FileBaseAndMount)
{
    // Base "<dir>/build/default": "/main/main.text" reads "<dir>/build/default/main/main.text".
    Close();
    m_Dir.Write("build/default/main/main.text", "main");
    m_Dir.Write("build/default/a/b.text", "inside");
    m_Dir.Write("build/secret.text", "outside");
    // The same directory once as a plain path and once with the "file:" scheme; both must behave
    // alike.
    for (const std::string& uri : { m_Dir.Path() + "/build/default", "file:" + m_Dir.Path() + "/build/default" })
    {
        SCOPED_TRACE(uri);
        zvResource::NewFactoryParams params;
        m_Factory = zvResource::NewFactory(&params, uri.c_str());
        ASSERT_TRUE(m_Factory);
        ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "text", &m_Text));

        struct Case { const char* path; zvResource::Result expect; const char* text; };
        // What counts is the depth reached along the way. "/a/../a/b.text" goes 1, 0, 1, 2 and
        // stays inside, while "/a/../../secret.text" goes 1, 0, -1 and is refused. The file
        // outside does exist, so a mount that let the path through would return its text.
        static const Case cases[] = {
            { "/main/main.text", zvResource::RESULT_OK, "main" },
            { "/a/b.text", zvResource::RESULT_OK, "inside" },
            { "/./a/b.text", zvResource::RESULT_OK, "inside" },
            { "/a/../a/b.text", zvResource::RESULT_OK, "inside" },  // stays inside the mount
            { "/../secret.text", zvResource::RESULT_INVAL, 0 },     // climbs above it
            { "/a/../../secret.text", zvResource::RESULT_INVAL, 0 },
            { "//..//secret.text", zvResource::RESULT_INVAL, 0 },
            { "/..secret.text", zvResource::RESULT_RESOURCE_NOT_FOUND, 0 }, // only a name
            { "/a", zvResource::RESULT_MISSING_FILE_EXTENSION, 0 },
        };
        for (const Case& c : cases)
        {
            m_Log.Clear();
            void* resource = 0;
            ASSERT_EQ(c.expect, Get(c.path, &resource)) << c.path;
            if (c.expect == zvResource::RESULT_INVAL)
            {
                EXPECT_TRUE(m_Log.Contains(std::string("ERROR:RESOURCE: Resource path leaves the mount: ") + c.path));
            }
            if (c.text)
            {
                EXPECT_EQ(c.text, Text(resource));
                zvResource::Release(m_Factory, resource);
            }

            // GetRaw reads through the same sources and the same mount.
            void* raw = (void*)1;
            uint32_t size = 1;
            zvResource::Result raw_result = zvResource::GetRaw(m_Factory, c.path, &raw, &size);
            // The other rows are left out because GetRaw knows no resource types: "/a" fails in
            // Get for its lack of an extension, which is no error of its own here.
            if (c.expect == zvResource::RESULT_OK || c.expect == zvResource::RESULT_INVAL)
            {
                EXPECT_EQ(c.expect, raw_result) << c.path;
            }
            if (c.text)
            {
                // Raw bytes carry no promise of a terminator, so the string is built from the
                // pointer and the size.
                EXPECT_EQ(std::string(c.text), std::string((const char*)raw, size));
                free(raw);
            }
            else
            {
                // Both outputs were set to 1 before the call, so these checks show that a failed
                // read clears them.
                EXPECT_EQ(0, raw);
                EXPECT_EQ(0u, size);
            }
        }
        Close();
    }

    // With an empty base the path is a path of the file system.
    zvResource::NewFactoryParams params;
    // There is no directory to climb out of now, and the absolute path of the file refused above
    // can be read.
    m_Factory = zvResource::NewFactory(&params, "");
    ASSERT_TRUE(m_Factory);
    ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "text", &m_Text));
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, Get((m_Dir.Path() + "/build/secret.text").c_str(), &resource));
    EXPECT_EQ("outside", Text(resource));
    zvResource::Release(m_Factory, resource);
}

TEST_F(Factory, SharedBufferReturnsToItsStandingSize)
{
    // 3 MiB and 17 bytes, 3145745 in all, so the shared buffer has to grow for this load and the
    // capacity check afterwards is not trivial.
    std::string large(3 * 1024 * 1024 + 17, 'L');
    m_Dir.Write("large.text", large);
    m_Dir.Write("empty.text", "");
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, Get("/large.text", &resource));
    EXPECT_EQ(large, Text(resource));
    EXPECT_EQ(zvResource::DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
    EXPECT_EQ(0u, m_Factory->m_Buffer.Size());
    zvResource::Release(m_Factory, resource);

    ASSERT_EQ(zvResource::RESULT_OK, Get("/empty.text", &resource));
    EXPECT_EQ("", Text(resource));
    zvResource::Release(m_Factory, resource);

    void* raw = 0;
    uint32_t size = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetRaw(m_Factory, "/empty.text", &raw, &size));
    EXPECT_EQ(0u, size);
    // An empty resource still gives a block that is not null, which tells it from a failed read.
    // The caller has to free it like any other.
    EXPECT_TRUE(raw);
    free(raw);
}

namespace
{
    // A resource whose file names another resource on its first line. Create and recreate Get that one
    // first and only then copy their own bytes, so the copy shows whether the nested load left them
    // alone.
    struct NestingResource
    {
        std::string m_Bytes;
        // A counted reference to the nested resource, or null. Whoever replaces it or destroys
        // this object has to release it.
        void*       m_Inner = 0;
    };

    zvResource::Result NestingLoad(zvResource::HFactory factory, const void* buffer, uint32_t size,
                                   NestingResource* resource)
    {
        // The buffer need not end in a terminator, so the copy is limited by its size and by 256
        // bytes. If there is no newline, find returns npos and the copied part is used whole as
        // the path.
        std::string first((const char*)buffer, std::min<size_t>(size, 256));
        first = first.substr(0, first.find('\n'));
        // On a recreate this usually drops the last reference, so the inner resource is destroyed
        // and the Get below has to load it from disk again. That keeps the nested load real in the
        // reload case too.
        if (resource->m_Inner)
            zvResource::Release(factory, resource->m_Inner);
        resource->m_Inner = 0;
        zvResource::Result result = zvResource::Get(factory, first.c_str(), &resource->m_Inner);
        // Must stay behind the nested Get. Copied earlier, the bytes would be right even if that
        // load had overwritten the buffer.
        resource->m_Bytes.assign((const char*)buffer, size);
        return result;
    }

    zvResource::Result NestingCreate(const zvResource::ResourceCreateParams& params)
    {
        NestingResource* resource = new NestingResource();
        zvResource::Result result = NestingLoad(params.m_Factory, params.m_Buffer, params.m_BufferSize, resource);
        params.m_Resource->m_Resource = resource;
        return result;
    }

    // Refills the existing object instead of making a new one, so pointers handed out before the
    // reload stay valid.
    zvResource::Result NestingRecreate(const zvResource::ResourceRecreateParams& params)
    {
        return NestingLoad(params.m_Factory, params.m_Buffer, params.m_BufferSize,
                           (NestingResource*)params.m_Resource->m_Resource);
    }

    // Releases the nested resource before the object that holds the reference is deleted. Without
    // this the inner resource would stay loaded after the outer one is gone.
    zvResource::Result NestingDestroy(const zvResource::ResourceDestroyParams& params)
    {
        NestingResource* resource = (NestingResource*)params.m_Resource->m_Resource;
        if (resource->m_Inner)
            zvResource::Release(params.m_Factory, resource->m_Inner);
        delete resource;
        return zvResource::RESULT_OK;
    }
}

// A create or recreate callback that loads another resource keeps its own bytes intact, whether they
// sit in the shared buffer at its standing size or in a grown one the nested load would shrink.
TEST_F(Factory, NestedGetLeavesTheCallersBytesAlone)
{
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "nest", 0, 0, NestingCreate, 0,
                                                              NestingDestroy, NestingRecreate));
    m_Dir.Write("inner.text", std::string(3 * 1024 * 1024 + 5, 'i'));
    m_Dir.Write("small.text", "tiny");
    struct Case { const char* inner; size_t size; };
    // The combinations are a small outer file with a large inner one, where the nested load needs
    // a bigger buffer, a large outer with a small inner, where the buffer could shrink beneath it,
    // and both large.
    const Case cases[] = { { "/inner.text", 100 }, { "/small.text", 2 * 1024 * 1024 }, { "/inner.text", 2 * 1024 * 1024 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.inner) + " " + std::to_string(c.size));
        std::string bytes = std::string(c.inner) + "\n";
        // The letter depends on the position, so bytes that were moved or overwritten show up in
        // the comparison. The loop starts after the first line and leaves the path in it intact.
        for (size_t i = bytes.size(); i < c.size; ++i)
            bytes += (char)('a' + i % 26);
        m_Dir.Write("outer.nest", bytes);
        void* resource = 0;
        ASSERT_EQ(zvResource::RESULT_OK, Get("/outer.nest", &resource));
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two
        // strings of up to 2 MiB.
        EXPECT_TRUE(((NestingResource*)resource)->m_Bytes == bytes) << "create saw its bytes change";

        std::string changed = bytes;
        // Changes the last byte only. The length and the path on the first line stay the same, so
        // the reload nests in the same way as the create did.
        changed[changed.size() - 1] = '!';
        m_Dir.Write("outer.nest", changed);
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/outer.nest", 0));
        EXPECT_TRUE(((NestingResource*)resource)->m_Bytes == changed) << "recreate saw its bytes change";
        zvResource::Release(m_Factory, resource);
        // Releasing the outer resource released the inner one through NestingDestroy, so nothing
        // is left for the next round.
        EXPECT_EQ(0u, m_Factory->m_Resources->Size());
        EXPECT_EQ(zvResource::DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
    }
}

TEST_F(Factory, UnknownSchemeGivesNoFactory)
{
    Close();
    for (const char* uri : { "ftp://host/dir", "gopher:x" })
    {
        m_Log.Clear();
        zvResource::NewFactoryParams params;
        EXPECT_EQ(0, zvResource::NewFactory(&params, uri));
        EXPECT_TRUE(m_Log.Contains(std::string("ERROR:RESOURCE: Invalid URI: ") + uri));
    }
    // The socket of a failed factory is gone again: a new factory can take the name.
    zvResource::NewFactoryParams params;
    m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
    EXPECT_TRUE(m_Factory);
}

// Without the fixture: a death test's child process ends without its destructors, which would leave
// the fixture's scratch directory behind.
TEST(FactoryMisuse, IsAnAssertion)
{
    zvResource::NewFactoryParams params;
    // The directory does not have to exist when the factory is made; the misuse calls below never
    // get as far as reading a file.
    zvResource::HFactory factory = zvResource::NewFactory(&params, "/nonexistent");
    ASSERT_TRUE(factory);
    int unknown = 0;
    // The last field is text expected in the assertion's message, so that a crash for another
    // reason does not count as a pass. The address of a local int plays the object the factory
    // does not know.
    const zvMisuseCase cases[] = {
        { "release of an unknown object", [&] { zvResource::Release(factory, &unknown); }, "hash" },
        { "incref of an unknown object", [&] { zvResource::IncRef(factory, &unknown); }, "hash" },
        { "get with no name", [&] { void* r; zvResource::Get(factory, 0, &r); }, "name" },
    };
    // In this style the child runs the test binary afresh instead of going on from a fork, which
    // matters when the process may have other threads at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zvExpectMisuse(cases);
    zvResource::DeleteFactory(factory);
}
