// Live update zip archives: zips made with `zip` from a directory of downloads and the manifest of the
// next version (their entries checked with python3's zipfile), verified and referenced by the worker,
// mounted at the next start in front of the bundle; refused zips leave no reference behind.
#include <string.h>
#include <sys/stat.h>

#include <functional>

#include "liveupdate_test_util.h"

using lu_test::Engine;
using lu_test::ReadFile;

namespace
{
    lu_test::Contents Bundled()
    {
        return {{"/main.collectionc", "main collection"}, {"/shared/atlas.texturec", std::string(900, 'a')}};
    }

    // One resource for each way of storing: as it is, packed, and enciphered. All are left out of
    // b2, so their data exists just in the d2 downloads that go into the zips.
    lu_test::Contents Later()
    {
        return {{"/later/plain.scriptc", "print('from the zip')"},
                {"/later/packed.texturec", std::string(2000, 'z') + "packed"},
                {"/later/secret.luac", std::string(300, 'q') + "secret"}};
    }

    const std::vector<std::string> kArgs = {"--exclude", "/later/*", "--store", "/later/plain*", "--encrypt",
                                            "/later/secret*"};
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lu_test::SetEngineVersion(lu_test::ENGINE_VERSION);
        s_Project = new lu_test::Project();
        lu_test::Project& p = *s_Project;
        p.WriteInput("v1", Bundled());
        p.Bundle("v1", "b1", p.Key("key1"), {});
        p.WriteInput("v2", Bundled());
        p.WriteInput("v2", Later());
        p.Bundle("v2", "b2", p.Key("key1"), kArgs, "d2");
        p.Bundle("v2", "b2other", p.Key("key2"), kArgs);
        p.Bundle("v2", "b2old", p.Key("key1"), kArgs, "", "0.1.0");
    }

    static void TearDownTestSuite()
    {
        delete s_Project;
        s_Project = 0;
    }

    static std::string Path(const std::string& name) { return s_Project->Path(name); }
    static std::string Support(const std::string& name) { return lu_test::Project::SupportDir() + "/" + name; }
    std::string Scratch(const std::string& name) { return m_Home.m_Dir / name; }

    // A directory of the downloads of the next version and the manifest `manifest_bundle` wrote,
    // zipped with `zip -r`; edit may change the directory first.
    std::string MakeZip(const std::string& name, const std::string& manifest_bundle,
                        const std::function<void(const std::string&)>& edit = 0)
    {
        // The directory stays after zipping, so a test can alter a file in it and zip it again
        // under the same name.
        std::string dir = Scratch(name + ".d");
        // The manifest goes in under the name liveupdate.game.zvmanifest, which is the entry the
        // store looks for. The sub directory, empty unless edit fills it, adds a directory entry
        // to the zip.
        lu_test::Shell("mkdir -p '" + dir + "/sub' && cp '" + Path("d2") + "'/* '" + dir + "'/ && cp '" +
                       Path(manifest_bundle) + "/game.zvmanifest' '" + dir + "/liveupdate.game.zvmanifest'");
        if (edit)
            edit(dir);
        std::string zip = Scratch(name + ".zip");
        // Changing into the directory first makes the entry names relative to it, so that each
        // download's entry is named by the bare digest.
        lu_test::Shell("cd '" + dir + "' && zip -q -r '" + zip + "' .");
        return zip;
    }

    // Python's zipfile lists the entries (directories included) in zip order.
    static std::string ZipNames(const std::string& zip)
    {
        // The names come back joined by single spaces, so searching for "sub/ " finds the
        // directory entry itself and not "sub/short".
        return lu_test::Shell(std::string(ZV_PYTHON) + " -c 'import sys, zipfile; print(\" \".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' '" + zip + "'");
    }

    // Runs a zip store through the worker; the callback's verdict.
    bool StoreZip(const std::string& zip)
    {
        // Queueing has to succeed even for a bad zip, since its content is judged by the worker
        // and the verdict arrives through the callback. A path that does not exist is refused by
        // the call itself and so cannot be tested through this helper.
        lu_test::Callbacks callbacks;
        EXPECT_EQ(zvLiveUpdate::RESULT_OK,
                  zvLiveUpdate::StoreArchiveAsync(zip.c_str(), lu_test::Callbacks::Callback, callbacks.Tag(0)));
        EXPECT_TRUE(lu_test::Pump(callbacks, 1));
        return callbacks.m_Results[0];
    }

    std::string InstallBundle()
    {
        std::string dir = Scratch("bundle");
        lu_test::Shell("mkdir -p '" + dir + "' && cp '" + Path("b1") + "'/* '" + dir + "'/");
        return dir + "/game.zvmanifest";
    }

    lu_test::ScratchHome m_Home;
    static lu_test::Project* s_Project;
};

lu_test::Project* ZipArchiveTest::s_Project;

TEST_F(ZipArchiveTest, StoredZipServesItsResourcesFromTheNextStart)
{
    std::string bundle = InstallBundle();
    // A 10-byte entry is skipped, a directory ignored.
    std::string zip = MakeZip("good", "b2", [](const std::string& dir) {
        ASSERT_TRUE(zvTest::WriteFile(dir + "/sub/short", "ten bytes!"));
    });
    std::string names = ZipNames(zip);
    for (const std::string& name : lu_test::ListDir(Path("d2")))
        EXPECT_NE(std::string::npos, names.find(name)) << names;
    EXPECT_NE(std::string::npos, names.find("liveupdate.game.zvmanifest"));
    EXPECT_NE(std::string::npos, names.find("sub/ "));
    {
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        LogCapture log;
        ASSERT_TRUE(StoreZip(zip));
        EXPECT_TRUE(log.Contains("Skipping resource sub/short from archive " + zip));
        EXPECT_TRUE(log.Contains("Archive verification OK"));
        // The store records the path of the zip and nothing of its content, so the zip must stay
        // where it is for the next start.
        EXPECT_EQ(zip, ReadFile(Support("liveupdate.ref.tmp")));
        // Nothing changes in this run.
        std::string have;
        EXPECT_FALSE(engine.Load("/later/plain.scriptc", &have));
    }
    // Created before the Engine, as the rename of the reference and the line about finding it are
    // logged during the start.
    LogCapture log;
    Engine engine(bundle);
    ASSERT_TRUE(engine.Factory());
    EXPECT_TRUE(log.Contains("Archive renamed from '" + Support("liveupdate.ref.tmp") + "' to '" +
                             Support("liveupdate.ref") + "'"));
    EXPECT_TRUE(log.Contains("Found zip archive reference to " + zip));
    EXPECT_EQ(1, zvLiveUpdate::GetLiveupdateType());
    for (const auto& c : Later())
    {
        std::string have;
        ASSERT_TRUE(engine.Load(c.first, &have)) << c.first;
        EXPECT_EQ(c.second, have) << c.first;
    }
    std::string have;
    // The zip has no entry for this resource, so the bundle must still be reached behind it.
    ASSERT_TRUE(engine.Load("/main.collectionc", &have));
    EXPECT_EQ("main collection", have);
}

TEST_F(ZipArchiveTest, RefusedZipsLeaveNoReference)
{
    std::string bundle = InstallBundle();
    Engine engine(bundle);
    ASSERT_TRUE(engine.Factory());
    const std::string some = lu_test::ListDir(Path("d2"))[0];
    struct Case
    {
        const char* m_Name;
        std::string m_Zip;
        const char* m_Log;
    };
    std::string truncated = Scratch("truncated.zip");
    std::string good = MakeZip("for-truncation", "b2");
    // Half of the file is enough to lose the central directory, which a zip keeps at its end and
    // without which it cannot be opened.
    ASSERT_TRUE(zvTest::WriteFile(truncated, ReadFile(good).substr(0, ReadFile(good).size() / 2)));
    std::string not_zip = Scratch("not.zip");
    ASSERT_TRUE(zvTest::WriteFile(not_zip, "PK\x03\x04 but nothing else"));
    // Entries python3 writes under names `zip` would not take from a directory.
    std::string hostile = Scratch("hostile.zip");
    // The entry has intact content and a real digest, but "../" before it. The store must refuse
    // it by its name, and the loop below also checks that no file appeared one level above the
    // support directory.
    lu_test::Shell(std::string(ZV_PYTHON) + " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                   "z.write(sys.argv[2], \"liveupdate.game.zvmanifest\"); z.write(sys.argv[3], \"../\" + sys.argv[4]); z.close()' '" +
                   hostile + "' '" + Path("b2/game.zvmanifest") + "' '" + Path("d2/" + some) + "' '" + some + "'");
    // The zips are made while this table is filled. In the first case the payload is intact and
    // only its name is wrong; in the second the name is right and one bit of the last byte is
    // flipped. Either way name and payload digest no longer agree.
    const Case cases[] = {
        {"entry under another digest", MakeZip("renamed", "b2", [&](const std::string& dir) {
             lu_test::Shell("mv '" + dir + "/" + some + "' '" + dir + "/0000000000000000000000000000000000000000'");
         }), "Failed to verify resource '0000000000000000000000000000000000000000'"},
        {"tampered entry", MakeZip("tampered", "b2", [&](const std::string& dir) {
             std::string bytes = ReadFile(dir + "/" + some);
             bytes[bytes.size() - 1] ^= 0x20;
             ASSERT_TRUE(zvTest::WriteFile(dir + "/" + some, bytes));
         }), "Failed to verify resource"},
        {"entry outside the directory", hostile, "Failed to verify resource '../"},
        {"manifest of another key", MakeZip("otherkey", "b2other"), "Manifest verification failed. Manifest was not stored."},
        {"manifest for another engine", MakeZip("oldengine", "b2old"),
         "Loaded manifest does not support current engine version (1.4.2)"},
        {"no manifest", MakeZip("nomanifest", "b2", [](const std::string& dir) {
             remove((dir + "/liveupdate.game.zvmanifest").c_str());
         }), "Could not read entry name 'liveupdate.game.zvmanifest' from archive"},
        {"truncated zip", truncated, "Could not open zip file"},
        {"not a zip", not_zip, "Could not open zip file"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_FALSE(StoreZip(c.m_Zip)) << c.m_Name;
        EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Name;
        // A file that cannot be opened as a zip does not get as far as verification, so the cases
        // whose expected message contains "open zip" are excused from this one.
        EXPECT_TRUE(log.Contains("Archive verification FAILED") || strstr(c.m_Log, "open zip")) << c.m_Name;
        EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.ref.tmp"))) << c.m_Name;
        EXPECT_FALSE(lu_test::FileExists(lu_test::Project::SupportDir() + "/../" + some)) << c.m_Name;
    }
    LogCapture log;
    // The refusal comes from the call, not the worker, so there is no callback to wait for and its
    // context can be null.
    EXPECT_EQ(zvLiveUpdate::RESULT_INVALID_RESOURCE,
              zvLiveUpdate::StoreArchiveAsync(Scratch("missing.zip").c_str(), lu_test::Callbacks::Callback, 0));
    EXPECT_TRUE(log.Contains("File does not exist: '" + Scratch("missing.zip") + "'"));
}

TEST_F(ZipArchiveTest, ZipGoneOrChangedAtTheNextStart)
{
    std::string bundle = InstallBundle();
    std::string zip = MakeZip("gone", "b2");
    {
        Engine engine(bundle);
        ASSERT_TRUE(StoreZip(zip));
    }
    // A zip whose entries were changed after the store: the damaged entry gives no data, the start and
    // the other entries work.
    const std::string packed = lu_test::DigestOf(Path("b2/game.zvmanifest"), "/later/packed.texturec");
    {
        std::string dir = Scratch("gone.d");
        std::string bytes = ReadFile(dir + "/" + packed);
        // Changes the header's size word and leaves the payload alone, so the payload still
        // matches its digest; the load has to fail on the size the header claims.
        bundle_test::SetBE32(bytes, 0, 0xFFFFFF00u); // claims a huge decoded size
        ASSERT_TRUE(zvTest::WriteFile(dir + "/" + packed, bytes));
        // The old zip is removed first because zip -r would otherwise update the existing archive.
        // The new one takes the same path, so the stored reference leads to it.
        lu_test::Shell("rm '" + zip + "' && cd '" + dir + "' && zip -q -r '" + zip + "' .");
        Engine engine(bundle);
        ASSERT_TRUE(engine.Factory());
        std::string have;
        EXPECT_FALSE(engine.Load("/later/packed.texturec", &have));
        ASSERT_TRUE(engine.Load("/later/plain.scriptc", &have));
        EXPECT_EQ(Later().at("/later/plain.scriptc"), have);
    }
    // By now the reference has been taken up by a start, so this start finds a reference whose
    // target is gone. It must drop the reference and run from the bundle alone, which gives type
    // -1.
    ASSERT_EQ(0, remove(zip.c_str()));
    LogCapture log;
    Engine engine(bundle);
    ASSERT_TRUE(engine.Factory());
    EXPECT_TRUE(log.Contains("Could not find live update archive '" + zip + "'"));
    EXPECT_FALSE(lu_test::FileExists(Support("liveupdate.ref")));
    EXPECT_EQ(-1, zvLiveUpdate::GetLiveupdateType());
    std::string have;
    ASSERT_TRUE(engine.Load("/main.collectionc", &have));
}
