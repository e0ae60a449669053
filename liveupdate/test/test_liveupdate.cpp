// Live update of single resources and manifests over real bundles made by tools/make_bundle.py: the
// missing-resource query, stores through the worker checked against sha1sum, refused downloads and
// manifests, the stored manifest at the next start and "bundle.ver", and stores cut short by a full
// disc or a kill, after which the previous state must still mount.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "liveupdate_test_util.h"

using lu_test::Engine;
using lu_test::ReadFile;

namespace
{
    const char* const LU_DIR_FILES[] = {"liveupdate.arci", "liveupdate.arci.tmp", "liveupdate.arcd"};

    // Excluded resources and how the bundler stores them.
    const lu_test::Contents& Excluded()
    {
        static const lu_test::Contents c = {
            {"/lu/plain.scriptc", "print('a script stored as it is')"},
            {"/lu/packed.texturec", std::string(3000, 'p') + "packed texture"},
            {"/lu/secret.luac", std::string(500, 's') + "enciphered and packed"},
            {"/lu/copy1.soundc", "the same sound twice"},
            {"/lu/copy2.soundc", "the same sound twice"},
            {"/lu/noise.bin", bundle_test::PseudoRandom(3, 4000)},
        };
        return c;
    }

    lu_test::Contents Bundled()
    {
        return {
            {"/main.collectionc", "main collection"},
            {"/level.collectionc", "level collection"},
            {"/shared/atlas.texturec", std::string(2000, 'a') + "atlas"},
        };
    }

    const std::vector<std::string> kBundleArgs = {
        "--exclude", "/lu/*", "--exclude", "/extra/*", "--store", "/lu/plain*", "--encrypt", "/lu/secret*",
        "--dependants", "/level.collectionc=/lu/*", "--dependants", "/level.collectionc=/shared/*",
        "--dependants", "/main.collectionc=/shared/*"};
}

// The bundles are built once and shared by the whole suite, so a test must not write into them:
// one that replaces its bundle works on the copy from InstallBundle. The fixture object itself,
// and with it m_Home, is new for each test.
class LiveUpdateTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lu_test::SetEngineVersion(lu_test::ENGINE_VERSION);
        s_Project = new lu_test::Project();
        lu_test::Project& p = *s_Project;
        p.WriteInput("v1", Bundled());
        p.WriteInput("v1", Excluded());
        // The fifth argument names the directory that receives the downloads of the excluded
        // resources, one file per digest. Bundles made without it serve for their manifest or as a
        // replacement bundle.
        p.Bundle("v1", "b1", p.Key("key1"), kBundleArgs, "d1");
        // Same input as b1 but signed with another key, so its manifest differs from b1's in the
        // signature and not in the resources it lists. The next line likewise changes just the
        // engine version.
        p.Bundle("v1", "b1other", p.Key("key2"), kBundleArgs);
        p.Bundle("v1", "b1old", p.Key("key1"), kBundleArgs, "", "0.9.0");
        // The next version: one new resource left for live update, one changed in the bundle.
        p.WriteInput("v2", Bundled());
        p.WriteInput("v2", Excluded());
        p.WriteInput("v2", {{"/extra/new.scriptc", "print('arrived later')"}});
        p.Bundle("v2", "b2", p.Key("key1"), kBundleArgs, "d2");
        p.WriteInput("v3", Bundled());
        p.WriteInput("v3", Excluded());
        // Must come after Bundled() is written to v3, since it puts new content in place of the
        // same path. The changed resource gives b3 a manifest signature other than b1's, which is
        // what marks stored data as stale.
        p.WriteInput("v3", {{"/main.collectionc", "main collection, rebuilt"}});
        p.Bundle("v3", "b3", p.Key("key1"), kBundleArgs);
        // A manifest that marks bundled a resource the first bundle lacks.
        p.WriteInput("v4", Bundled());
        // The path matches none of the exclude patterns in kBundleArgs, and that is why this
        // manifest counts it as bundled.
        p.WriteInput("v4", {{"/notinbundle.texturec", "never shipped"}});
        p.Bundle("v4", "b4", p.Key("key1"), kBundleArgs);
    }

    static void TearDownTestSuite()
    {
        delete s_Project;
        s_Project = 0;
    }

    // A copy of a bundle in this test's own directory, so a test may replace it.
    std::string InstallBundle(const std::string& bundle)
    {
        // The copy keeps one path for the whole test, so a later bundle can be copied over it and
        // the next Engine started on the same manifest path, as an updated installation would be.
        std::string dir = m_Home.m_Dir / "bundle";
        lu_test::Shell("mkdir -p '" + dir + "' && cp '" + Path(bundle) + "'/* '" + dir + "'/");
        return dir + "/game.zvmanifest";
    }

    static std::string Path(const std::string& name) { return s_Project->Path(name); }
    // The bytes returned are a 16-byte header followed by the payload. The digest in the file name
    // covers the payload alone.
    static std::string Download(const std::string& dir, const std::string& digest)
    {
        return ReadFile(Path(dir) + "/" + digest);
    }
    // Looks the path up in the manifest of b1, so a resource that first appears in v2 needs
    // lu_test::DigestOf with the manifest of b2 instead.
    static std::string Digest(const std::string& url) { return lu_test::DigestOf(Path("b1/game.zvmanifest"), url); }
    static std::string Support(const std::string& name) { return lu_test::Project::SupportDir() + "/" + name; }

    // The caller owns the result: every string and then the array itself is released with free.
    // Returning a set drops the order, and a digest listed twice is reported through the failed
    // insert instead of vanishing in the set.
    std::set<std::string> Missing(const char* url)
    {
        char** buffer = (char**)this; // must stay untouched with nothing missing
        uint32_t n = zvLiveUpdate::GetMissingResources(zvHashString64(url), &buffer);
        std::set<std::string> out;
        if (n == 0)
        {
            EXPECT_EQ((char**)this, buffer);
            return out;
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            EXPECT_TRUE(out.insert(buffer[i]).second) << "listed twice: " << buffer[i];
            free(buffer[i]);
        }
        free(buffer);
        return out;
    }

    // Stores every excluded resource of the first version.
    void StoreAllExcluded(Engine& engine)
    {
        // Paths that load already are passed over because a second store of a stored digest is
        // refused, which would fail the assertion. Starting from nothing, six paths give five
        // stores; with everything stored it does nothing, so it can also be used to repair a
        // damaged set. A failed ASSERT leaves this helper but not the calling test.
        for (const auto& c : Excluded())
        {
            std::string digest = Digest(c.first);
            std::string have;
            if (engine.Load(c.first, &have))
                continue; // a copy under another path was stored already
            ASSERT_TRUE(engine.Store(digest, Download("d1", digest))) << c.first;
        }
    }

    lu_test::ScratchHome m_Home;
    static lu_test::Project* s_Project;
};

lu_test::Project* LiveUpdateTest::s_Project;

TEST_F(LiveUpdateTest, MissingResourcesAreTheExcludedDependants)
{
    Engine engine(InstallBundle("b1"));
    ASSERT_TRUE(engine.Factory());
    // The type tells what the start mounted: in these tests -1 is seen with no live update data, 0
    // with a stored index and 1 with a referenced zip.
    EXPECT_EQ(-1, zvLiveUpdate::GetLiveupdateType());

    std::set<std::string> expected;
    for (const auto& c : Excluded())
        expected.insert(Digest(c.first));
    ASSERT_EQ(5u, expected.size()); // the two copies share a digest
    // /shared/atlas.texturec is a dependant of the level too, but it lies in the bundle and so
    // must not be listed. The main collection depends on nothing else, hence the empty answer, and
    // an unknown path gives an empty one as well.
    EXPECT_EQ(expected, Missing("/level.collectionc"));
    EXPECT_TRUE(Missing("/main.collectionc").empty());
    EXPECT_TRUE(Missing("/no/such.collectionc").empty());
}

TEST_F(LiveUpdateTest, EveryStoredDownloadIsLoadableAtOnce)
{
    Engine engine(InstallBundle("b1"));
    ASSERT_TRUE(engine.Factory());
    zvResource::Manifest* bundle_manifest = zvResource::GetManifest(engine.Factory());
    for (const auto& c : Excluded())
    {
        std::string have;
        // Shows that the bundle cannot serve these paths by itself, so a load that succeeds
        // further down must come from the store.
        EXPECT_FALSE(engine.Load(c.first, &have)) << c.first;
    }
    // The bundler names a download by the digest of its payload; sha1sum is the judge of that.
    for (const std::string& name : lu_test::ListDir(Path("d1")))
        EXPECT_EQ(name, lu_test::Shell("tail -c +17 '" + Path("d1/" + name) + "' | sha1sum | cut -d' ' -f1"));

    int stored = 0;
    for (const auto& c : Excluded())
    {
        std::string have;
        // Reached with success for the second of the two sounds: its digest was stored under the
        // first path, so it loads with no store of its own. That is how six paths end in a count
        // of 5.
        if (engine.Load(c.first, &have))
        {
            EXPECT_EQ(c.second, have) << c.first << " came with its copy";
            continue;
        }
        std::string digest = Digest(c.first);
        ASSERT_TRUE(engine.Store(digest, Download("d1", digest))) << c.first;
        ++stored;
        ASSERT_TRUE(engine.Load(c.first, &have)) << c.first;
        EXPECT_EQ(c.second, have) << c.first;
    }
    EXPECT_EQ(5, stored);
    EXPECT_TRUE(Missing("/level.collectionc").empty());
    // Compares addresses: after a store the factory must work with a manifest object other than
    // the one it started with, and the live update code must hold that same object as the current
    // one.
    EXPECT_NE(bundle_manifest, zvResource::GetManifest(engine.Factory()));
    EXPECT_EQ(zvLiveUpdate::GetCurrentManifest(), zvResource::GetManifest(engine.Factory()));
    // Bundled resources still come from the bundle behind the live update archive.
    std::string main;
    ASSERT_TRUE(engine.Load("/main.collectionc", &main));
    EXPECT_EQ("main collection", main);
    // The whole index of this run waits for the next start; no partial file is left.
    EXPECT_TRUE(lu_test::FileExists(Support("liveupdate.arci.tmp")));
    EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.arci.tmp.part")));
}

TEST_F(LiveUpdateTest, RefusedDownloadsStoreNothing)
{
    Engine engine(InstallBundle("b1"));
    ASSERT_TRUE(engine.Factory());
    const std::string digest = Digest("/lu/plain.scriptc");
    const std::string good = Download("d1", digest);
    std::string upper = digest;
    for (char& ch : upper)
        ch = (char)toupper(ch);
    std::string tampered = good;
    // Flips one bit in the last payload byte. Header, length and digest string stay as they were,
    // so nothing but hashing the payload can reveal the change.
    tampered[tampered.size() - 1] ^= 1;

    struct Case
    {
        const char* m_Name;
        std::string m_Digest;
        std::string m_Download;
    };
    // Each case breaks one thing. The digest comparison must be exact in case and in length, 39 of
    // 40 digits being too few, a well-formed digest must belong to these very bytes, and 16 bytes
    // are the header with no payload behind it.
    const Case cases[] = {
        {"tampered payload", digest, tampered},
        {"digest in upper case", upper, good},
        {"digest of another resource", Digest("/lu/packed.texturec"), good},
        {"digest cut short", digest.substr(0, 39), good},
        {"header only", digest, good.substr(0, 16)},
    };
    // A successful store switches the factory to another manifest object, so an unchanged pointer
    // after each case shows that the refusal came before the switch.
    zvResource::Manifest* before = zvResource::GetManifest(engine.Factory());
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_FALSE(engine.Store(c.m_Digest, c.m_Download)) << c.m_Name;
        EXPECT_TRUE(log.Contains("Verification failure for Liveupdate archive for resource")) << c.m_Name;
        EXPECT_EQ(before, zvResource::GetManifest(engine.Factory())) << c.m_Name;
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.arci.tmp"))) << c.m_Name;
        std::string have;
        EXPECT_FALSE(engine.Load("/lu/plain.scriptc", &have)) << c.m_Name;
    }
    // Nothing was spoiled for the good one.
    EXPECT_TRUE(engine.Store(digest, good));
    std::string have;
    ASSERT_TRUE(engine.Load("/lu/plain.scriptc", &have));
    EXPECT_EQ(Excluded().at("/lu/plain.scriptc"), have);

    // Without a manifest or data nothing is queued.
    zvResourceArchive::LiveUpdateResource empty;
    EXPECT_EQ(zvLiveUpdate::RESULT_MEM_ERROR,
              zvLiveUpdate::StoreResourceAsync(0, digest.c_str(), 40, &empty, lu_test::Callbacks::Callback, 0));
    // The manifest is valid this time, so the empty resource alone has to cause the error. Both
    // errors come back from the call itself.
    EXPECT_EQ(zvLiveUpdate::RESULT_MEM_ERROR,
              zvLiveUpdate::StoreResourceAsync(zvLiveUpdate::GetCurrentManifest(), digest.c_str(), 40, &empty,
                                               lu_test::Callbacks::Callback, 0));
}

TEST_F(LiveUpdateTest, ManifestVerification)
{
    Engine engine(InstallBundle("b1"));
    ASSERT_TRUE(engine.Factory());
    // The two results are independent. m_Verify covers signature and engine version, m_References
    // asks whether the running bundle has what the manifest marks as bundled. A null m_Log means
    // that no particular message is expected.
    struct Case
    {
        const char*          m_Bundle;
        zvLiveUpdate::Result m_Verify;
        zvLiveUpdate::Result m_References;
        const char*          m_Log;
    };
    // b1other and b1old fail verification yet pass the reference check, as they list the same
    // resources as the running b1. b4 is the reverse: signed with the right key for the right
    // engine, but naming a bundled file that b1 does not have.
    const Case cases[] = {
        {"b2", zvLiveUpdate::RESULT_OK, zvLiveUpdate::RESULT_OK, 0},
        {"b1other", zvLiveUpdate::RESULT_SIGNATURE_MISMATCH, zvLiveUpdate::RESULT_OK, 0},
        {"b1old", zvLiveUpdate::RESULT_ENGINE_VERSION_MISMATCH, zvLiveUpdate::RESULT_OK,
         "Loaded manifest does not support current engine version (1.4.2)"},
        {"b4", zvLiveUpdate::RESULT_OK, zvLiveUpdate::RESULT_BUNDLED_RESOURCE_MISMATCH,
         "Resource '/notinbundle.texturec'"},
    };
    for (const Case& c : cases)
    {
        std::string bytes = ReadFile(Path(c.m_Bundle) + "/game.zvmanifest");
        // The manifest starts zeroed and belongs to the test, which hands it to DeleteManifest at
        // the end of each case. The junk case below does the same even though its parse fails.
        zvResource::Manifest* m = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        ASSERT_EQ(zvLiveUpdate::RESULT_OK, zvLiveUpdate::ParseManifestBin((uint8_t*)&bytes[0], (uint32_t)bytes.size(), m));
        LogCapture log;
        EXPECT_EQ(c.m_Verify, zvLiveUpdate::VerifyManifest(m)) << c.m_Bundle;
        EXPECT_EQ(c.m_References, zvLiveUpdate::VerifyManifestReferences(m)) << c.m_Bundle;
        EXPECT_TRUE(!c.m_Log || log.Contains(c.m_Log)) << c.m_Bundle;
        // A refused manifest is not stored.
        if (c.m_Verify != zvLiveUpdate::RESULT_OK)
        {
            EXPECT_NE(zvLiveUpdate::RESULT_OK, zvLiveUpdate::StoreManifest(m)) << c.m_Bundle;
        }
        // Holds for the accepted manifests too, because StoreManifest is not called for them here.
        // A file written by one case would also show up in the cases after it.
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.zvmanifest"))) << c.m_Bundle;
        zvResource::DeleteManifest(m);
    }
    // Bytes that are no manifest.
    std::string junk = "not a manifest at all";
    zvResource::Manifest* m = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
    EXPECT_NE(zvLiveUpdate::RESULT_OK, zvLiveUpdate::ParseManifestBin((uint8_t*)&junk[0], (uint32_t)junk.size(), m));
    zvResource::DeleteManifest(m);
}

TEST_F(LiveUpdateTest, StoredManifestIsUsedAtTheNextStart)
{
    std::string bundle = InstallBundle("b1");
    const std::string new_digest = lu_test::DigestOf(Path("b2/game.zvmanifest"), "/extra/new.scriptc");
    {
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        // The running manifest does not name this resource, yet the store must succeed, since a
        // download is checked against its digest. This lets a game fetch the new resources first
        // and store the manifest that refers to them afterwards.
        ASSERT_TRUE(engine.Store(new_digest, Download("d2", new_digest)));
        std::string bytes = ReadFile(Path("b2/game.zvmanifest"));
        zvResource::Manifest* m = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        ASSERT_EQ(zvLiveUpdate::RESULT_OK, zvLiveUpdate::ParseManifestBin((uint8_t*)&bytes[0], (uint32_t)bytes.size(), m));
        LogCapture log;
        EXPECT_EQ(zvLiveUpdate::RESULT_OK, zvLiveUpdate::StoreManifest(m));
        EXPECT_TRUE(log.Contains("Stored manifest: '" + Support("liveupdate.zvmanifest") + "'"));
        zvResource::DeleteManifest(m);
        EXPECT_EQ(bytes, ReadFile(Support("liveupdate.zvmanifest")));
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.zvmanifest.tmp")));
        // The running game keeps its manifest, which does not name the new resource.
        std::string have;
        EXPECT_FALSE(engine.Load("/extra/new.scriptc", &have));
    }
    {
        // The capture has to exist before the Engine, because the message looked for is logged
        // while the engine starts.
        LogCapture log;
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        EXPECT_TRUE(log.Contains("Loading LiveUpdate manifest: " + Support("liveupdate.zvmanifest")));
        EXPECT_EQ(0, zvLiveUpdate::GetLiveupdateType());
        std::string have;
        // Needs both stored parts: the manifest from the first run to turn the path into a digest,
        // and the stored index to find the data for it.
        ASSERT_TRUE(engine.Load("/extra/new.scriptc", &have));
        EXPECT_EQ("print('arrived later')", have);
        ASSERT_TRUE(engine.Load("/main.collectionc", &have));
        EXPECT_EQ("main collection", have);
    }
    // "bundle.ver" holds the signature of the bundle it was written for.
    std::string bytes = ReadFile(bundle);
    zvResource::Manifest* m = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ManifestLoadMessage((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), m));
    // The string is built with an explicit count because a signature is binary and may contain
    // zero bytes, at which a plain C string would end.
    EXPECT_EQ(std::string((const char*)m->m_RSF->m_Signature.m_Data, m->m_RSF->m_Signature.m_Count),
              ReadFile(Support("bundle.ver")));
    zvResource::DeleteManifest(m);

    // A new bundle makes the stored manifest stale: it is dropped, the new bundle's is used.
    lu_test::Shell("cp '" + Path("b3") + "'/* '" + m_Home.m_Dir / "bundle" + "'/");
    {
        LogCapture log;
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        EXPECT_TRUE(log.Contains("Found old '" + Support("bundle.ver") + "' (-4), removing old liveupdate data"));
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.zvmanifest")));
        std::string have;
        // The manifest of b3 knows nothing of /extra/new.scriptc, so once the stored manifest is
        // gone the path cannot be resolved.
        EXPECT_FALSE(engine.Load("/extra/new.scriptc", &have));
        ASSERT_TRUE(engine.Load("/main.collectionc", &have));
        EXPECT_EQ("main collection, rebuilt", have);
    }
}

TEST_F(LiveUpdateTest, StoredResourcesStayAcrossRuns)
{
    std::string bundle = InstallBundle("b1");
    const char* const order[] = {"/lu/plain.scriptc", "/lu/packed.texturec", "/lu/secret.luac"};
    for (int run = 0; run < 3; ++run)
    {
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        EXPECT_EQ(run == 0 ? -1 : 0, zvLiveUpdate::GetLiveupdateType()) << run;
        // Run 0 finds nothing stored, run 1 must load the first path, run 2 the first two, and the
        // engine after the loop all three. Each store therefore has to carry the entries of
        // earlier runs into the index it writes.
        for (int i = 0; i < run; ++i)
        {
            std::string have;
            ASSERT_TRUE(engine.Load(order[i], &have)) << "run " << run << ": " << order[i];
            EXPECT_EQ(Excluded().at(order[i]), have);
        }
        std::string digest = Digest(order[run]);
        ASSERT_TRUE(engine.Store(digest, Download("d1", digest))) << run;
    }
    Engine engine(bundle);
    for (const char* url : order)
    {
        std::string have;
        ASSERT_TRUE(engine.Load(url, &have)) << url;
        EXPECT_EQ(Excluded().at(url), have);
    }
}

TEST_F(LiveUpdateTest, DamagedStoredIndexGivesErrorsNotCrashes)
{
    std::string bundle = InstallBundle("b1");
    {
        Engine engine(bundle);
        StoreAllExcluded(engine);
    }
    {
        Engine engine(bundle); // mounts the stored index
        ASSERT_TRUE(engine.Factory());
    }
    const std::string index = ReadFile(Support("liveupdate.arci"));
    ASSERT_GT(index.size(), 48u);
    // Index words are big-endian. The one at byte 20 gives the position of the first entry, whose
    // first word is the data offset and whose second is the size; the word at byte 16 is the entry
    // count. The cases below overwrite exactly these places.
    const size_t entry = bundle_test::BE32(index, 20);

    struct Case
    {
        const char* m_Name;
        std::string m_Index;
        bool        m_Starts;
    };
    std::string far_offset = index;
    bundle_test::SetBE32(far_offset, entry, 0x7FFFFFF0u);
    std::string huge_size = index;
    bundle_test::SetBE32(huge_size, entry + 4, 0xFFFFFF00u);
    bundle_test::SetBE32(huge_size, entry + 8, 0xFFFFFFFFu);
    std::string huge_count = index;
    bundle_test::SetBE32(huge_count, 16, 0x10000000u);
    // Damage inside an entry is not noticed at the start and must make the load of that resource
    // fail. A count or a length that does not fit the file must already fail the start, which
    // m_Starts records.
    const Case cases[] = {
        {"entry beyond the data", far_offset, true},
        {"entry size beyond the data", huge_size, true},
        {"count beyond the file", huge_count, false},
        {"truncated", index.substr(0, index.size() - 7), false},
    };
    for (const Case& c : cases)
    {
        {
            Engine engine(bundle);
            // In the first round all paths load and nothing is stored. In later rounds this puts
            // back whatever the case before damaged or had removed.
            StoreAllExcluded(engine); // the pair is whole again
        }
        { Engine engine(bundle); }
        // Written while no engine runs and after the extra start above, which lets a freshly
        // stored index go live first. The next Engine then meets the damaged file when it mounts.
        ASSERT_TRUE(zvTest::WriteFile(Support("liveupdate.arci"), c.m_Index));
        Engine engine(bundle);
        EXPECT_EQ(c.m_Starts, engine.Factory() != 0) << c.m_Name;
        if (!engine.Factory())
        {
            // The damaged data was removed: the start after runs from the bundle.
            Engine next(bundle);
            ASSERT_TRUE(next.Factory()) << c.m_Name;
            continue;
        }
        int loaded = 0;
        for (const auto& e : Excluded())
        {
            std::string have;
            if (engine.Load(e.first, &have))
            {
                EXPECT_EQ(e.second, have) << c.m_Name;
                ++loaded;
            }
        }
        // At least the damaged entry must fail: with six paths, at most five may load, or four if
        // the entry is the one shared by the two sounds. Those that do load must have the right
        // bytes.
        EXPECT_LT(loaded, (int)Excluded().size()) << c.m_Name;
    }
}

namespace
{
    // Runs a store in a child process whose file size limit cuts its writes (a full disc), or that
    // the parent kills; 0 when the child's store reported success, 1 on failure.
    pid_t StoreInChild(const std::string& bundle, const std::string& digest, const std::string& download,
                       rlim_t file_limit)
    {
        // fork copies the stdio buffers, so they are emptied first; otherwise the child could
        // print the parent's pending output a second time.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (file_limit)
        {
            // Going past the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored the write fails with an error instead, and the store code gets to
            // handle it as it would a full disc. The limit applies to every file the child writes,
            // data and index alike.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {file_limit, file_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        bool ok = false;
        {
            // The inner scope destroys the engine before _exit, which runs no destructors. _exit
            // also keeps the child from going on into the rest of the test program.
            Engine engine(bundle);
            ok = engine.Factory() && engine.Store(digest, download);
        }
        _exit(ok ? 0 : 1);
    }

    int Wait(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        // Follows the shell's convention, so a child ended by SIGKILL, signal 9, gives 137 and
        // cannot be confused with the child's own 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

TEST_F(LiveUpdateTest, StoreCutShortByAFullDiscLeavesThePreviousState)
{
    std::string bundle = InstallBundle("b1");
    {
        Engine engine(bundle);
        ASSERT_TRUE(engine.Store(Digest("/lu/plain.scriptc"), Download("d1", Digest("/lu/plain.scriptc"))));
    }
    { Engine engine(bundle); } // the first store's index is live now
    const uint64_t data_size = ReadFile(Support("liveupdate.arcd")).size();
    const uint64_t index_size = ReadFile(Support("liveupdate.arci")).size();
    // The next index has one more entry of 80 bytes; the data grows by the payload. A large payload
    // meets the limit in the data file, a small one only in the index.
    struct Case
    {
        const char* m_Name;
        const char* m_Url;
        rlim_t      m_Limit;
    };
    // The next index takes index_size + 80 bytes. A limit of 96 more leaves room for it, so just
    // the noise payload is cut; a limit of 40 more lets the small packed payload through and stops
    // the index halfway into its new entry.
    const Case cases[] = {
        {"data append cut", "/lu/noise.bin", (rlim_t)(index_size + 96)},
        {"index write cut", "/lu/packed.texturec", (rlim_t)(index_size + 40)},
    };
    // Checks that the file sizes really separate the two cases. Should the bundler's output
    // change, these fail first instead of a case silently testing the other file.
    ASSERT_GT(data_size + Download("d1", Digest("/lu/noise.bin")).size(), index_size + 96);
    ASSERT_LE(data_size + Download("d1", Digest("/lu/packed.texturec")).size(), index_size + 40);
    for (const Case& c : cases)
    {
        const std::string digest = Digest(c.m_Url);
        // An exit code of 1 means that the child survived and reported the failure; a crash would
        // give 128 or more.
        EXPECT_EQ(1, Wait(StoreInChild(bundle, digest, Download("d1", digest), c.m_Limit))) << c.m_Name;
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.arci.tmp"))) << c.m_Name;
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory()) << c.m_Name;
        std::string have;
        ASSERT_TRUE(engine.Load("/lu/plain.scriptc", &have)) << c.m_Name;
        EXPECT_EQ(Excluded().at("/lu/plain.scriptc"), have);
        EXPECT_FALSE(engine.Load(c.m_Url, &have)) << c.m_Name;
    }
    const std::string digest = Digest("/lu/packed.texturec");
    const std::string download = Download("d1", digest);
    // With room again the store goes through.
    EXPECT_EQ(0, Wait(StoreInChild(bundle, digest, download, 0)));
    Engine engine(bundle);
    std::string have;
    ASSERT_TRUE(engine.Load("/lu/packed.texturec", &have));
    EXPECT_EQ(Excluded().at("/lu/packed.texturec"), have);
}

TEST_F(LiveUpdateTest, StoreKilledMidWriteLeavesThePreviousState)
{
    // A large download of its own, so the kill lands while it is written.
    lu_test::Project big;
    big.WriteInput("in", Bundled());
    // 24 << 20 is 25165824 bytes, enough for the parent to see the data file grow while the child
    // is still writing.
    big.WriteInput("in", {{"/lu/small.txt", "stored before"}, {"/lu/big.bin", bundle_test::PseudoRandom(7, 24 << 20)}});
    big.Bundle("in", "bundle", s_Project->Key("key1"), {"--exclude", "/lu/*", "--store", "/lu/*"}, "dl");
    const std::string bundle = big.Path("bundle/game.zvmanifest");
    const std::string small = lu_test::DigestOf(bundle, "/lu/small.txt");
    const std::string digest = lu_test::DigestOf(bundle, "/lu/big.bin");
    const std::string download = ReadFile(big.Path("dl/" + digest));
    {
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        ASSERT_TRUE(engine.Store(small, ReadFile(big.Path("dl/" + small))));
    }
    { Engine engine(bundle); }
    // Taken after the small resource is stored and the engine closed, so any growth beyond this
    // size is the child's append.
    const uint64_t before = ReadFile(Support("liveupdate.arcd")).size();
    pid_t pid = StoreInChild(bundle, digest, download, 0);
    bool killed = false;
    // Sleeps 50 microseconds a round, so it gives up after 10 seconds or somewhat more, and
    // ASSERT_TRUE(killed) then reports that the write was not seen.
    for (int i = 0; i < 200000 && !killed; ++i)
    {
        struct stat st;
        if (stat(Support("liveupdate.arcd").c_str(), &st) == 0 && (uint64_t)st.st_size > before)
        {
            kill(pid, SIGKILL);
            killed = true;
        }
        else
            usleep(50);
    }
    int status = Wait(pid);
    ASSERT_TRUE(killed);
    // Exit code 0 is allowed because the child may finish between the size check and the signal;
    // the kill then has no effect on it.
    EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
    // Whatever the kill cut, the next start mounts, and what it serves is whole.
    Engine engine(bundle);
    ASSERT_TRUE(engine.Factory());
    EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.arci.tmp.part")) &&
                 lu_test::FileExists(Support("liveupdate.arci.tmp")));
    std::string have;
    ASSERT_TRUE(engine.Load("/lu/small.txt", &have));
    EXPECT_EQ("stored before", have);
    // Two outcomes are right: the resource is missing, or it is complete. It was bundled with
    // --store, so the payload after the 16-byte header is the resource itself and can be compared
    // directly.
    bool whole = !engine.Load("/lu/big.bin", &have) || have == download.substr(16);
    EXPECT_TRUE(whole) << "a stored resource came back damaged";
    ASSERT_TRUE(engine.Load("/main.collectionc", &have));
}
