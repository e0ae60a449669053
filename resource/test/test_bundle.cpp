// Bundles through the factory: a "zvmanif:" base over a bundle of about 200 resources made by the
// bundler (duplicates, compressed, enciphered and stored entries), read back byte-exact; damaged and
// refused bundles; the built-in archive in front of the base; and the archive loader registry.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle_test_util.h"
#include "resource/manifest.h"
#include "resource/mount/mount.h"
#include "resource/resource.h"
#include "resource/resource_archive.h"
#include "zvlib/crypt.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

using namespace zvResource;
using bundle_test::EntryPosition;
using bundle_test::PseudoRandom;

// Registered during static initialization, because googletest wants its global environments before
// the tests run. It sets this one up ahead of the first suite and deletes it itself, so nothing
// here may free it.
static ::testing::Environment* const g_Home = ::testing::AddGlobalTestEnvironment(new bundle_test::HomeEnvironment);

namespace
{
    // Compressible: words from a small vocabulary.
    std::string Text(uint32_t seed, size_t n)
    {
        static const char* WORDS[] = {"sprite ", "collection ", "go ", "material ", "atlas ", "font "};
        std::string s;
        while (s.size() < n)
        {
            // A linear congruential step, wrapping in 32 bits, so the same seed gives the same
            // text on every run. The word is picked from the bits above 16 because the low bits of
            // such a generator repeat after a few steps.
            seed = seed * 1103515245u + 12345u;
            s += WORDS[(seed >> 16) % 6];
        }
        // The loop stops at the first word that reaches n and so may overshoot. Cutting back gives
        // exactly n bytes, usually in the middle of a word, and n = 0 gives an empty string.
        s.resize(n);
        return s;
    }

    // Copies the four bundle files by name and leaves anything else in the source directory
    // behind. Files already in the target are overwritten, which is how RefusedBundles lays a
    // version 4 bundle over a version 3 one.
    void CopyBundle(const std::string& from, const std::string& to)
    {
        for (const char* name : {"game.zvmanifest", "game.arci", "game.arcd", "game.public.der"})
            bundle_test::WriteFile(to + "/" + name, bundle_test::ReadFile(from + "/" + name));
    }

    HFactory NewBundleFactory(const std::string& manifest_path, NewFactoryParams* params = 0)
    {
        // Stands in when the caller passes no params. It lives in this function, as does the URI
        // string, so both stay valid for the whole NewFactory call.
        NewFactoryParams defaults;
        std::string uri = "zvmanif:" + manifest_path;
        return NewFactory(params ? params : &defaults, uri.c_str());
    }

    // Reads one resource through GetRaw and copies it into a string. On failure *out keeps what it
    // held before, so callers look at it only after RESULT_OK.
    Result ReadRaw(HFactory factory, const std::string& path, std::string* out)
    {
        void* bytes = 0;
        uint32_t size = 0;
        Result r = GetRaw(factory, path.c_str(), &bytes, &size);
        if (r == RESULT_OK)
            out->assign((const char*)bytes, size);
        // The block from GetRaw belongs to the caller. It is freed on the failure path too, where
        // bytes is null and free does nothing.
        free(bytes);
        return r;
    }
}

class BundleTest : public ::testing::Test
{
protected:
    // Writes the inputs and runs the bundler once for the whole suite, since all tests can read
    // the same bundle. A test that damages files must work on its own copy, or the tests after it
    // would read the damage.
    static void SetUpTestSuite()
    {
        s_Dir = new bundle_test::TempDir();
        s_Contents = new std::map<std::string, std::string>();
        std::map<std::string, std::string>& c = *s_Contents;
        // Ten objects to a level, so object20 lies in /main/level2. Sizes grow by 37 bytes from
        // 200, up to 200 + 37 * 79 = 3123 for object79, and the repeated words give the compressor
        // something to save.
        for (uint32_t i = 0; i < 80; ++i)
            c["/main/level" + std::to_string(i / 10) + "/object" + std::to_string(i) + ".goc"] = Text(i, 200 + 37 * i);
        // Pseudo-random bytes do not shrink under compression, so these supply the entries that
        // stay uncompressed without being asked to.
        for (uint32_t i = 0; i < 50; ++i)
            c["/textures/t" + std::to_string(i) + ".texturec"] = PseudoRandom(i, 64 + 29 * i);
        for (uint32_t i = 0; i < 20; ++i)
        {
            c["/scripts/s" + std::to_string(i) + ".scriptc"] = Text(1000 + i, 300 + 11 * i);
            c["/scripts/k" + std::to_string(i) + ".scriptc"] = PseudoRandom(1000 + i, 100 + 3 * i);
        }
        // Text that would compress well but matches the "--store" pattern, so it covers entries
        // left uncompressed on request rather than for lack of gain.
        for (uint32_t i = 0; i < 15; ++i)
            c["/stored/s" + std::to_string(i) + ".fontc"] = Text(2000 + i, 500);
        // Fifteen paths share five contents: i % 5 picks object10 to object14, three times each. A
        // reference into a std::map survives insertions, so reading and writing the same map in
        // one statement is sound.
        for (uint32_t i = 0; i < 15; ++i)
            c["/copies/c" + std::to_string(i) + ".goc"] = c["/main/level1/object" + std::to_string(10 + i % 5) + ".goc"];
        // An entry without any bytes. OnlyTheManifestDecides relies on it being empty to tell the
        // bundle's entry from a file of the same name on disk.
        c["/main/empty.goc"] = "";
        // 4096 equal bytes certainly compress, so DamagedEntryIsAnIOError can count on an LZ4
        // entry here. The next one is the same but matches "*_secret*" and is enciphered as well.
        c["/fixed/lz4.goc"] = std::string(4096, 'A');
        c["/fixed/lz4_secret.scriptc"] = std::string(4096, 'S');
        // The keys begin with a slash, so "in" + "/main/empty.goc" becomes "in/main/empty.goc"
        // under the scratch directory, and the resource path equals the path below "in".
        for (const auto& e : c)
            bundle_test::WriteFile(*s_Dir / ("in" + e.first), e.second);
        ASSERT_TRUE(bundle_test::MakeKey(*s_Dir / "key.pem"));
        std::string output;
        ASSERT_EQ(0, bundle_test::RunBundler(*s_Dir / "in", *s_Dir / "bundle", *s_Dir / "key.pem",
                                             {"--encrypt", "/scripts/*", "--encrypt", "*_secret*", "--store", "/stored/*"},
                                             &output))
            << output;
    }

    static void TearDownTestSuite()
    {
        delete s_Dir;
        delete s_Contents;
    }

    void SetUp() override
    {
        zvLib::SetDebugMode(true);
        // The loader registry is shared by the whole process, and tests below clear it or add to
        // it. Starting from exactly the default loader keeps a test from depending on the one
        // before.
        zvResourceArchive::ClearArchiveLoaders();
        zvResourceArchive::RegisterDefaultArchiveLoader();
    }

    static std::string Path(const std::string& name) { return *s_Dir / name; }

    // Plain pointers, made in SetUpTestSuite and deleted in TearDownTestSuite, so that the scratch
    // directory goes away at the end of the suite and not at some point during static destruction.
    static bundle_test::TempDir*               s_Dir;
    static std::map<std::string, std::string>* s_Contents;
};

bundle_test::TempDir*               BundleTest::s_Dir;
std::map<std::string, std::string>* BundleTest::s_Contents;

TEST_F(BundleTest, EveryResourceReadsByteExact)
{
    std::vector<bundle_test::IndexEntry> entries = bundle_test::ParseIndex(bundle_test::ReadFile(Path("bundle/game.arci")));
    // The inputs come to 80 + 50 + 40 + 15 + 15 + 3 = 203 resources. The index must hold as many
    // entries, so a duplicate still gets an entry of its own.
    ASSERT_EQ(s_Contents->size(), entries.size());
    ASSERT_GE(entries.size(), 200u);
    bundle_test::EntryKinds kinds = bundle_test::CountKinds(entries);
    // These bounds guard the input set rather than the reader: if the bundler stopped producing
    // one of the kinds, the byte comparison below would still pass without having covered it.
    EXPECT_GT(kinds.m_Compressed, 50);
    // The bound is strict, so the 50 textures alone would not meet it.
    EXPECT_GT(kinds.m_Stored, 50);
    EXPECT_GT(kinds.m_CompressedEncrypted, 10);
    // m_Encrypted also counts the entries that are compressed as well, so the difference is what
    // was enciphered without compression, as expected of the pseudo-random scripts.
    EXPECT_GT(kinds.m_Encrypted - kinds.m_CompressedEncrypted, 10);
    // The fifteen /copies/ paths each repeat the content of an object, so at least that many
    // entries must be recognised as duplicates.
    EXPECT_GE(kinds.m_Duplicates, 15);

    HFactory factory = NewBundleFactory(Path("bundle/game.zvmanifest"));
    ASSERT_TRUE(factory);
    for (const auto& c : *s_Contents)
    {
        std::string read;
        ASSERT_EQ(RESULT_OK, ReadRaw(factory, c.first, &read)) << c.first;
        EXPECT_EQ(c.second, read) << c.first;
    }
    DeleteFactory(factory);
}

TEST_F(BundleTest, OnlyTheManifestDecides)
{
    // A plain file beside the bundle is not consulted, whatever its name.
    std::string dir = Path("beside");
    CopyBundle(Path("bundle"), dir);
    // The two files test different things: this path is unknown to the manifest and must stay not
    // found, while the next one is known, and its bytes must not come from the file on disk.
    bundle_test::WriteFile(dir + "/loose.goc", "loose");
    bundle_test::WriteFile(dir + "/main/empty.goc", "loose");
    HFactory factory = NewBundleFactory(dir + "/game.zvmanifest");
    ASSERT_TRUE(factory);
    std::string read;
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReadRaw(factory, "/loose.goc", &read));
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/empty.goc", &read));
    // The bundle's entry is empty and the file beside it holds "loose", so an empty result shows
    // which of the two was read.
    EXPECT_EQ("", read);
    // The path as requested is looked up: another spelling is another path.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReadRaw(factory, "//main/empty.goc", &read));
    DeleteFactory(factory);
}

TEST_F(BundleTest, ExcludedResourceIsNotFound)
{
    std::string out = Path("excluded");
    // Bundles the suite's inputs again with one group left out, so the texture exists on disk
    // below "in" but has no place in this manifest.
    ASSERT_EQ(0, bundle_test::RunBundler(Path("in"), out, Path("key.pem"), {"--exclude", "/textures/*"}));
    HFactory factory = NewBundleFactory(out + "/game.zvmanifest");
    ASSERT_TRUE(factory);
    std::string read;
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReadRaw(factory, "/textures/t3.texturec", &read));
    // A resource outside the excluded group must still read, otherwise a bundle that mounts but
    // finds nothing would pass as well.
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/level0/object3.goc", &read));
    DeleteFactory(factory);
}

// A bundle with no bytes to archive, every input empty or excluded, still mounts.
TEST_F(BundleTest, BundleWithoutArchivedBytesMounts)
{
    struct Case
    {
        const char*              m_Name;
        std::vector<std::string> m_Args;
        Result                   m_Expect;   // reading either input
    };
    // An empty m_Args also selects the inputs further down: without arguments both files are
    // written empty, with "--exclude" they have bytes that are then left out. Either way there is
    // nothing to put in the data file.
    const Case cases[] = {
        {"every input empty", {}, RESULT_OK},
        {"every input excluded", {"--exclude", "/gone/*"}, RESULT_RESOURCE_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string dir = Path(std::string("nothing_") + (c.m_Args.empty() ? "empty" : "excluded"));
        bundle_test::WriteFile(dir + "/in/gone/a.goc", c.m_Args.empty() ? "" : "bytes of a");
        bundle_test::WriteFile(dir + "/in/gone/b.goc", c.m_Args.empty() ? "" : "bytes of b");
        std::string output;
        ASSERT_EQ(0, bundle_test::RunBundler(dir + "/in", dir + "/out", Path("key.pem"), c.m_Args, &output)) << output;
        HFactory factory = NewBundleFactory(dir + "/out/game.zvmanifest");
        ASSERT_TRUE(factory) << "the bundle did not mount";
        // Starts with a value no input has. ReadRaw assigns the string on success only, so finding
        // it empty afterwards shows that the reads succeeded and gave zero bytes.
        std::string read = "unchanged";
        EXPECT_EQ(c.m_Expect, ReadRaw(factory, "/gone/a.goc", &read));
        EXPECT_EQ(c.m_Expect, ReadRaw(factory, "/gone/b.goc", &read));
        if (c.m_Expect == RESULT_OK)
            EXPECT_EQ("", read);
        DeleteFactory(factory);
    }
}

// A flipped byte of an LZ4 entry, plain or enciphered, is an I/O error of that resource only.
TEST_F(BundleTest, DamagedEntryIsAnIOError)
{
    struct Case
    {
        const char*                                   m_Name;
        const char*                                   m_Path;
        std::function<void(std::string&, std::string&, size_t)> m_Damage; // index, data, entry position
    };
    // The lambdas edit the entry at position e: its first 32 bits are the offset into the data,
    // the next 32 the size. An offset of data size - 2 leaves two bytes to read, and 0x40000000
    // claims 1 GiB for a resource of 4096 bytes. Flipping with 0xF0 changes the upper half of the
    // entry's first byte, which in an LZ4 block holds a literal length.
    const Case cases[] = {
        {"flipped LZ4 byte", "/fixed/lz4.goc",
         [](std::string& index, std::string& data, size_t e) { data[bundle_test::BE32(index, e)] ^= 0xF0; }},
        {"flipped enciphered LZ4 byte", "/fixed/lz4_secret.scriptc",
         [](std::string& index, std::string& data, size_t e) { data[bundle_test::BE32(index, e)] ^= 0xF0; }},
        {"entry past the data", "/fixed/lz4.goc",
         [](std::string& index, std::string& data, size_t e) { bundle_test::SetBE32(index, e, (uint32_t)data.size() - 2); }},
        {"size beyond what LZ4 gives", "/fixed/lz4.goc",
         [](std::string& index, std::string&, size_t e) { bundle_test::SetBE32(index, e + 4, 0x40000000u); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The position in the table names the directory, "damaged_0" to "damaged_3", so the cases
        // do not share files.
        std::string dir = Path(std::string("damaged_") + std::to_string(&c - cases));
        CopyBundle(Path("bundle"), dir);
        std::string index = bundle_test::ReadFile(dir + "/game.arci");
        std::string data = bundle_test::ReadFile(dir + "/game.arcd");
        // The entry is looked up by the resource's original content, not by its path. The position
        // is found before the lambda runs, while the index is still whole.
        c.m_Damage(index, data, EntryPosition(index, s_Contents->at(c.m_Path)));
        bundle_test::WriteFile(dir + "/game.arci", index);
        bundle_test::WriteFile(dir + "/game.arcd", data);

        HFactory factory = NewBundleFactory(dir + "/game.zvmanifest");
        ASSERT_TRUE(factory);
        std::string read;
        EXPECT_EQ(RESULT_IO_ERROR, ReadRaw(factory, c.m_Path, &read));
        // An undamaged resource from the same bundle must still read correctly, through the same
        // factory and after the failed read.
        EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/level2/object20.goc", &read));
        EXPECT_EQ(s_Contents->at("/main/level2/object20.goc"), read);
        DeleteFactory(factory);
    }
}

TEST_F(BundleTest, TruncatedDataFailsOnlyTheEntriesItLost)
{
    std::string dir = Path("truncated");
    CopyBundle(Path("bundle"), dir);
    std::string data = bundle_test::ReadFile(dir + "/game.arcd");
    // Keeps the first half of the data file and leaves index and manifest alone, so entries that
    // lie wholly in that half can still be read and the rest point past the end.
    bundle_test::WriteFile(dir + "/game.arcd", data.substr(0, data.size() / 2));
    HFactory factory = NewBundleFactory(dir + "/game.zvmanifest");
    ASSERT_TRUE(factory);
    int ok = 0, io_error = 0;
    for (const auto& c : *s_Contents)
    {
        std::string read;
        Result r = ReadRaw(factory, c.first, &read);
        // A comparison adds 0 or 1. A read that returns RESULT_OK with wrong bytes counts in
        // neither sum, as does any other error, so the total checked below would fall short of the
        // number of resources.
        ok += r == RESULT_OK && read == c.second;
        io_error += r == RESULT_IO_ERROR;
    }
    EXPECT_GT(ok, 0);
    EXPECT_GT(io_error, 0);
    EXPECT_EQ((int)s_Contents->size(), ok + io_error);
    DeleteFactory(factory);
}

// A bundle that cannot be mounted gives no factory, with the reason in the log.
TEST_F(BundleTest, RefusedBundles)
{
    // Made once, ahead of the table, because the first case only copies it. Inputs and key are
    // those of the good bundle, so the manifest version is what sets it apart.
    ASSERT_EQ(0, bundle_test::RunBundler(Path("in"), Path("v4"), Path("key.pem"), {"--manifest-version", "4"}));
    struct Case
    {
        const char*                              m_Name;
        std::function<void(const std::string&)> m_Damage; // of a copy of the bundle in that directory
        const char*                              m_Line;
    };
    // A case edits its private copy, and m_Line is a piece of text the log must contain. Several
    // faults end in the same "No manifest found", since archive and manifest have to load together
    // for the mount to succeed.
    const Case cases[] = {
        {"other manifest version", [](const std::string& d) { CopyBundle(Path("v4"), d); },
         "Manifest version mismatch (expected '3', actual '4')"},
        {"missing data file", [](const std::string& d) { unlink((d + "/game.arcd").c_str()); }, "No manifest found"},
        {"empty data file", [](const std::string& d) { bundle_test::WriteFile(d + "/game.arcd", ""); }, "No manifest found"},
        {"index of another version",
         [](const std::string& d) {
             std::string index = bundle_test::ReadFile(d + "/game.arci");
             // The index begins with its version as a 32-bit big-endian number, so writing 3 at
             // offset 0 turns it into an index of another version.
             bundle_test::SetBE32(index, 0, 3);
             bundle_test::WriteFile(d + "/game.arci", index);
         },
         "No manifest found"},
        {"index count past its end",
         [](const std::string& d) {
             std::string index = bundle_test::ReadFile(d + "/game.arci");
             // The entry count sits at offset 16. Adding 1000 turns 203 into 1203, far more
             // entries than the file has bytes for, and the loader has to notice before it walks
             // them.
             bundle_test::SetBE32(index, 16, bundle_test::BE32(index, 16) + 1000);
             bundle_test::WriteFile(d + "/game.arci", index);
         },
         "No manifest found"},
        {"truncated manifest",
         [](const std::string& d) {
             std::string m = bundle_test::ReadFile(d + "/game.zvmanifest");
             bundle_test::WriteFile(d + "/game.zvmanifest", m.substr(0, m.size() / 2));
         },
         "Unable to load bundled manifest: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string dir = Path(std::string("refused_") + std::to_string(&c - cases));
        CopyBundle(Path("bundle"), dir);
        c.m_Damage(dir);
        // Opened after the copy and the damage and closed at the end of the round, so a line
        // logged by an earlier case cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(0, NewBundleFactory(dir + "/game.zvmanifest"));
        EXPECT_TRUE(log.Contains(c.m_Line));
    }
}

TEST_F(BundleTest, RelativeManifestPathWithoutDirectory)
{
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // The manifest is named without any directory part, so the files next to it can only be found
    // relative to the working directory.
    ASSERT_EQ(0, chdir(Path("bundle").c_str()));
    HFactory factory = NewBundleFactory("game.zvmanifest");
    // Restored before the factory is checked, because a failing ASSERT leaves the test at once and
    // would strand later tests in this directory. The read below also shows that the mounted
    // bundle no longer depends on the working directory.
    EXPECT_EQ(0, chdir(cwd));
    ASSERT_TRUE(factory);
    std::string read;
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/stored/s3.fontc", &read));
    EXPECT_EQ(s_Contents->at("/stored/s3.fontc"), read);
    DeleteFactory(factory);
}

// The built-in archive answers first; what it lacks comes from the base, and what neither has is not
// found.
TEST_F(BundleTest, BuiltinsComeFirst)
{
    bundle_test::TempDir builtins;
    bundle_test::WriteFile(builtins / "in/builtins/connect.guic", "built-in gui");
    // The base bundle has this path too, with other content, so the text that comes back tells
    // which archive answered.
    bundle_test::WriteFile(builtins / "in/main/level0/object0.goc", "built-in copy");
    // The key argument is empty, unlike for the other bundles, and the gui entry is enciphered, so
    // reading it also covers decryption from memory.
    ASSERT_EQ(0, bundle_test::RunBundler(builtins / "in", builtins / "out", "", {"--encrypt", "/builtins/*"}));
    std::string index = bundle_test::ReadFile(builtins / "out/game.arci");
    std::string data = bundle_test::ReadFile(builtins / "out/game.arcd");
    std::string manifest = bundle_test::ReadFile(builtins / "out/game.zvmanifest");
    NewFactoryParams params;
    // The params point into the three strings above, which therefore have to stay alive and
    // unchanged while a factory uses them.
    params.m_ArchiveIndex = {index.data(), (uint32_t)index.size()};
    params.m_ArchiveData = {data.data(), (uint32_t)data.size()};
    params.m_ArchiveManifest = {manifest.data(), (uint32_t)manifest.size()};

    HFactory factory = NewBundleFactory(Path("bundle/game.zvmanifest"), &params);
    ASSERT_TRUE(factory);
    std::string read;
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/builtins/connect.guic", &read));
    EXPECT_EQ("built-in gui", read);
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/level0/object0.goc", &read));
    EXPECT_EQ("built-in copy", read);
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/level0/object1.goc", &read));
    EXPECT_EQ(s_Contents->at("/main/level0/object1.goc"), read);
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReadRaw(factory, "/nowhere.goc", &read));
    DeleteFactory(factory);

    // A damaged built-in block leaves the factory without built-ins, not without a factory.
    std::string broken = index;
    // Offset 16 is the entry count again: it claims 1000 entries where this small archive has two.
    // The change goes into a copy, and the data and manifest in params stay as they were.
    bundle_test::SetBE32(broken, 16, 1000);
    params.m_ArchiveIndex = {broken.data(), (uint32_t)broken.size()};
    LogCapture log;
    factory = NewBundleFactory(Path("bundle/game.zvmanifest"), &params);
    ASSERT_TRUE(factory);
    EXPECT_TRUE(log.Contains("Failed to mount builtins archive, result: -2"));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, ReadRaw(factory, "/builtins/connect.guic", &read));
    DeleteFactory(factory);
}

TEST_F(BundleTest, LoadArchivesWithTheDefaultLoader)
{
    char app_support[1024];
    snprintf(app_support, sizeof(app_support), "%s", getenv("HOME"));
    Manifest* manifest = 0;
    zvResourceArchive::HArchiveIndexContainer chain = 0;
    ASSERT_EQ(zvResourceArchive::RESULT_OK,
              zvResourceArchive::LoadArchives("/game", Path("bundle").c_str(), app_support, &manifest, &chain));
    ASSERT_TRUE(manifest);
    ASSERT_TRUE(chain);
    // Only the default loader is registered, so the chain has a single container, and that
    // container carries the loader's own functions for finding and reading entries.
    EXPECT_EQ(0, chain->m_Next);
    EXPECT_TRUE(chain->m_Loader.m_Read == zvResourceArchive::ReadEntryFromArchive);
    EXPECT_TRUE(chain->m_Loader.m_FindEntry == zvResourceArchive::FindEntryInArchive);
    EXPECT_TRUE(chain->m_UserData);
    // On success both results belong to the caller. The chain goes back through UnloadArchives,
    // which hands it to the loader that made it, and the manifest is deleted separately.
    EXPECT_EQ(zvResourceArchive::RESULT_OK, zvResourceArchive::UnloadArchives(chain));
    DeleteManifest(manifest);

    struct Case { const char* m_Name; const char* m_AppPath; zvResourceArchive::Result m_Expect; const char* m_Line; };
    std::string no_data = Path("no_data");
    CopyBundle(Path("bundle"), no_data);
    unlink((no_data + "/game.arcd").c_str());
    // The two failures differ in how far loading gets. Without the data file the manifest can be
    // read but no archive mounts, while "nothing_here" is a directory that does not exist, so
    // reading the manifest itself fails.
    const Case cases[] = {
        {"no data file", "no_data", zvResourceArchive::RESULT_NOT_FOUND, "No manifest found"},
        {"no manifest", "nothing_here", zvResourceArchive::RESULT_IO_ERROR, "Failed to read manifest "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        LogCapture log;
        // Both variables still hold pointers that were released above, or the results of the
        // previous round, so they are cleared for the check that a failed load gives out nothing.
        manifest = 0;
        chain = 0;
        EXPECT_EQ(c.m_Expect, zvResourceArchive::LoadArchives("game", Path(c.m_AppPath).c_str(), app_support, &manifest, &chain));
        EXPECT_EQ(0, manifest);
        EXPECT_EQ(0, chain);
        EXPECT_TRUE(log.Contains(c.m_Line));
    }

    // Without any loader nothing is found.
    zvResourceArchive::ClearArchiveLoaders();
    LogCapture log;
    EXPECT_EQ(zvResourceArchive::RESULT_NOT_FOUND,
              zvResourceArchive::LoadArchives("game", Path("bundle").c_str(), app_support, &manifest, &chain));
    EXPECT_TRUE(log.Contains("No manifest found"));
}

// Two loaders: the archive of the later one is searched first, and its manifest wins.
TEST_F(BundleTest, LaterLoaderGoesInFront)
{
    // The callbacks below are lambdas without captures, so they reach this test's archive through
    // static variables instead.
    static zvResourceArchive::HArchiveIndexContainer s_Extra;
    static std::string* s_ExtraIndex;
    static std::string* s_ExtraData;
    bundle_test::TempDir extra;
    bundle_test::WriteFile(extra / "in/main/level0/object0.goc", "from the second loader");
    ASSERT_EQ(0, bundle_test::RunBundler(extra / "in", extra / "out", ""));
    std::string index = bundle_test::ReadFile(extra / "out/game.arci");
    std::string data = bundle_test::ReadFile(extra / "out/game.arcd");
    // These point at locals of the test body. They are good until it returns, and the factory is
    // deleted before that.
    s_ExtraIndex = &index;
    s_ExtraData = &data;

    zvResourceArchive::ArchiveLoader loader;
    // The default loader was registered first, so its manifest arrives here as previous. Returning
    // RESULT_OK with a null manifest means that this loader has none of its own, and the earlier
    // one stays in force.
    loader.m_LoadManifest = [](const char*, const char*, const char*, const Manifest* previous, Manifest** out) {
        EXPECT_TRUE(previous);
        *out = 0;
        return zvResourceArchive::RESULT_OK;
    };
    // Likewise receives the archive mounted by the default loader. The container it returns is
    // kept in s_Extra, so the test can check that it ended up at the front.
    loader.m_Load = [](const Manifest*, const char*, const char*, const char*, zvResourceArchive::HArchiveIndexContainer previous,
                       zvResourceArchive::HArchiveIndexContainer* out) {
        EXPECT_TRUE(previous);
        zvResourceArchive::WrapArchiveBuffer(s_ExtraIndex->data(), (uint32_t)s_ExtraIndex->size(), true, s_ExtraData->data(),
                                             (uint32_t)s_ExtraData->size(), true, &s_Extra);
        *out = s_Extra;
        return zvResourceArchive::RESULT_OK;
    };
    loader.m_Unload = [](zvResourceArchive::HArchiveIndexContainer archive) {
        zvResourceArchive::Delete(archive);
        return zvResourceArchive::RESULT_OK;
    };
    loader.m_FindEntry = zvResourceArchive::FindEntryInArchive;
    loader.m_Read = zvResourceArchive::ReadEntryFromArchive;
    // Has to happen before the factory is created, since the loaders are asked for their archives
    // while it mounts the bundle.
    zvResourceArchive::RegisterArchiveLoader(loader);

    HFactory factory = NewBundleFactory(Path("bundle/game.zvmanifest"));
    ASSERT_TRUE(factory);
    // The manifest points at the head of the archive chain, which must be the container of the
    // loader registered last.
    ASSERT_EQ(s_Extra, GetManifest(factory)->m_ArchiveIndex);
    std::string read;
    // The bundle manifest names the bundle's digest, which the second archive lacks: it comes from behind.
    EXPECT_EQ(RESULT_OK, ReadRaw(factory, "/main/level0/object0.goc", &read));
    EXPECT_EQ(s_Contents->at("/main/level0/object0.goc"), read);
    DeleteFactory(factory);
}

TEST_F(BundleTest, RegistryAndMountMisuse)
{
    // A made-up address that must not be followed. With no mount data the call has nothing to undo
    // and has to leave the handle as it is.
    zvResourceArchive::HArchiveIndexContainer archive = (zvResourceArchive::HArchiveIndexContainer)0x1234;
    UnmountArchiveInternal(archive, 0);
    EXPECT_EQ((zvResourceArchive::HArchiveIndexContainer)0x1234, archive);

    void* map = 0;
    // Starts at a value other than zero, so the check for 0 shows that the failed mount wrote the
    // size.
    uint32_t size = 7;
    EXPECT_EQ(RESULT_OK, UnmapFile(map, 0));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, MountManifest(Path("missing").c_str(), map, size));
    EXPECT_EQ(0u, size);

    zvResourceArchive::ArchiveLoader loader = {};
    // SetUp registered the default loader, so three more make four and fill the table. The next
    // registration must assert instead of writing past the end.
    for (int i = 0; i < 3; ++i)
        zvResourceArchive::RegisterArchiveLoader(loader);
    ZV_EXPECT_ASSERT(zvResourceArchive::RegisterArchiveLoader(loader),
                     "g_NumArchiveLoaders < sizeof(g_ArchiveLoader)/sizeof(ArchiveLoader)");
}
