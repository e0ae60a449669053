/*
 * Runs the system, path and time functions against the real machine, with temporary directories,
 * changed environment variables and shell commands that supply reference values. Where a function
 * logs as part of its answer, a LogCapture is opened before the call and its lines are compared
 * too. Environment, working directory, time zone and engine info belong to the whole process, so a
 * test that changes one can affect those that run after it. The OpenURL tests share a fixture that
 * puts a recording script in place of the desktop's opener.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>
#include <string>

#include "zvlib/sys_private.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/path.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"

using zvTest::ReadFile;
using zvTest::ScopedEnv;
using zvTest::TempDir;
using zvTest::WriteFile;

// A command's standard output without its last line feeds.
static std::string CommandOutput(const std::string& command)
{
    std::string out;
    // The command's status is dropped, so a failure shows only as missing output; a caller that
    // depends on the text has to check that it is not empty.
    zvTest::RunCommand(command, &out);
    // The empty check comes first because back() on an empty string is undefined.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Results

TEST(Sys, ResultToString)
{
    EXPECT_STREQ("OK", zvSys::ResultToString(zvSys::RESULT_OK));
    EXPECT_STREQ("PERM", zvSys::ResultToString(zvSys::RESULT_PERM));
    EXPECT_STREQ("NOENT", zvSys::ResultToString(zvSys::RESULT_NOENT));
    EXPECT_STREQ("2BIG", zvSys::ResultToString(zvSys::RESULT_2BIG));
    EXPECT_STREQ("PIPE", zvSys::ResultToString(zvSys::RESULT_PIPE));
    EXPECT_STREQ("UNKNOWN", zvSys::ResultToString(zvSys::RESULT_UNKNOWN));
    // Neither number belongs to a result, and the text for that differs from "UNKNOWN", which
    // names a real result.
    EXPECT_STREQ("RESULT_UNDEFINED", zvSys::ResultToString((zvSys::Result)1));
    EXPECT_STREQ("RESULT_UNDEFINED", zvSys::ResultToString((zvSys::Result)-32));
}

// Listed errno values convert silently. Any value outside the table, here EAGAIN, becomes
// RESULT_UNKNOWN and leaves its number in the log, the only place where it can still be found.
TEST(Sys, NativeToResult)
{
    struct Case { int error; zvSys::Result expect; };
    static const Case kCases[] = {
        { EPERM, zvSys::RESULT_PERM },     { ENOENT, zvSys::RESULT_NOENT },   { EACCES, zvSys::RESULT_ACCES },
        { EEXIST, zvSys::RESULT_EXIST },   { ENOTDIR, zvSys::RESULT_NOTDIR }, { EISDIR, zvSys::RESULT_ISDIR },
        { EINVAL, zvSys::RESULT_INVAL },   { ENOSPC, zvSys::RESULT_NOSPC },   { EPIPE, zvSys::RESULT_PIPE },
        { E2BIG, zvSys::RESULT_2BIG },     { EMLINK, zvSys::RESULT_MLINK },   { EROFS, zvSys::RESULT_ROFS },
    };
    // One capture spans both halves: it must be empty after the loop, so the single line found
    // later can only come from EAGAIN.
    LogCapture capture;
    for (const Case& c : kCases)
        EXPECT_EQ(c.expect, zvSys::NativeToResult(c.error)) << c.error;
    EXPECT_TRUE(capture.Lines().empty());

    EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::NativeToResult(EAGAIN));
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("ERROR:ZVLIB: Unknown result code " + std::to_string(EAGAIN) + "\n\n", lines[0]);
}

// ---------------------------------------------------------------------------------------------------
// Files and directories

TEST(Sys, DirectoriesAndFiles)
{
    TempDir tmp;
    std::string dir = tmp.Path() + "/d";
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::Mkdir(dir.c_str(), 0755));
    EXPECT_EQ(zvSys::RESULT_EXIST, zvSys::Mkdir(dir.c_str(), 0755));
    // The parent "x" is missing and is not created on the way: Mkdir makes one level only.
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::Mkdir((tmp.Path() + "/x/y").c_str(), 0755));
    EXPECT_TRUE(zvSys::ResourceExists(dir.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(dir.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    std::string file = dir + "/f";
    WriteFile(file, "abc");
    EXPECT_EQ(zvSys::RESULT_NOTDIR, zvSys::Mkdir((file + "/z").c_str(), 0755));
    {
        LogCapture capture; // ENOTEMPTY is outside the table
        // The directory still holds "f", and Rmdir does not remove contents. It succeeds further
        // down, once the file has been unlinked.
        EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::Rmdir(dir.c_str()));
        EXPECT_TRUE(capture.Contains("Unknown result code"));
    }

    std::string moved = dir + "/g";
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::RenameFile(moved.c_str(), file.c_str())); // destination first
    EXPECT_FALSE(zvSys::ResourceExists(file.c_str()));
    EXPECT_EQ("abc", ReadFile(moved));
    // The source is gone after the first rename. This comes back as UNKNOWN, while Unlink reports
    // NOENT for a missing file, so a caller cannot learn the cause from the rename's result.
    EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::RenameFile(moved.c_str(), file.c_str()));

    EXPECT_EQ(zvSys::RESULT_OK, zvSys::Unlink(moved.c_str()));
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::Unlink(moved.c_str()));
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::Rmdir(dir.c_str()));
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::Rmdir(dir.c_str()));
    EXPECT_FALSE(zvSys::ResourceExists(dir.c_str()));
}

TEST(Sys, ResolveMountFileName)
{
    TempDir tmp;
    char buffer[16];
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::ResolveMountFileName(buffer, sizeof(buffer), "/tmp"));
    EXPECT_STREQ("/tmp", buffer);
    std::string missing = tmp.Path() + "/missing-file-name";
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::ResolveMountFileName(buffer, sizeof(buffer), missing.c_str()));
    // The path is copied out even when the result is NOENT, cut to 15 characters and a terminator
    // for the 16-byte buffer.
    EXPECT_EQ(missing.substr(0, 15), buffer);
}

TEST(Sys, LoadResourceAndSize)
{
    TempDir tmp;
    std::string file = tmp.Path() + "/hundred";
    std::string data(100, 0);
    // Makes binary content: byte 0 is zero and byte 19 is 133, so code that stops at a zero or
    // treats the data as text would not pass the comparison below.
    for (int i = 0; i < 100; ++i)
        data[i] = (char)(i * 7);
    WriteFile(file, data);

    uint32_t size = 1234;
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::ResourceSize(file.c_str(), &size));
    EXPECT_EQ(100u, size);

    char buffer[128];
    memset(buffer, 0x5a, sizeof(buffer));
    // A value that no call here should return, which shows that the size is written on failure as
    // well.
    size = 1234;
    // One byte short of the 100 needed. The file's first byte is 0, so finding 0x5a in the buffer
    // proves that no partial load took place.
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::LoadResource(file.c_str(), buffer, 99, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0x5a, (unsigned char)buffer[0]); // untouched

    // A buffer of exactly the file's size is enough, since no room is kept for a terminator.
    // Callers that want text must add one themselves.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::LoadResource(file.c_str(), buffer, 100, &size));
    EXPECT_EQ(100u, size);
    EXPECT_EQ(0, memcmp(buffer, data.data(), 100));
    EXPECT_EQ(0x5a, (unsigned char)buffer[100]); // not terminated

    size = 1234;
    // Things that exist but are not regular files, such as this directory and /dev/null below, are
    // answered like missing ones.
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::LoadResource(tmp.Path().c_str(), buffer, sizeof(buffer), &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::ResourceSize(tmp.Path().c_str(), &size));
    std::string missing = tmp.Path() + "/missing";
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::LoadResource(missing.c_str(), buffer, sizeof(buffer), &size));
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::ResourceSize(missing.c_str(), &size));
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::LoadResource("/dev/null", buffer, sizeof(buffer), &size));

    WriteFile(file, "");
    // An empty file loads successfully even into zero bytes, so a size of 0 alone does not mean
    // failure; the result has to be checked.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::LoadResource(file.c_str(), buffer, 0, &size));
    EXPECT_EQ(0u, size);
}

TEST(Sys, LoadResourceOfUnreadableFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir tmp;
    std::string file = tmp.Path() + "/secret";
    WriteFile(file, "x");
    // Mode 0 takes the read permission from the owner too. The file can still be found, so the
    // expected answer is ACCES and not NOENT.
    chmod(file.c_str(), 0);
    char buffer[8];
    uint32_t size = 5;
    EXPECT_EQ(zvSys::RESULT_ACCES, zvSys::LoadResource(file.c_str(), buffer, sizeof(buffer), &size));
    EXPECT_EQ(0u, size);
}

TEST(Sys, GetEnv)
{
    ScopedEnv env("ZV_SYS_TEST_VARIABLE", "value 1");
    EXPECT_STREQ("value 1", zvSys::GetEnv("ZV_SYS_TEST_VARIABLE"));
    // Null means that the variable is not set.
    unsetenv("ZV_SYS_TEST_VARIABLE");
    EXPECT_EQ(nullptr, zvSys::GetEnv("ZV_SYS_TEST_VARIABLE"));
}

// ---------------------------------------------------------------------------------------------------
// Directories of the application

TEST(Sys, ApplicationSupportPath)
{
    TempDir tmp;
    std::string home = tmp.Path() + "/home";
    ASSERT_EQ(0, mkdir(home.c_str(), 0755));
    std::string tmpdir = tmp.Path() + "/tmpdir";
    ASSERT_EQ(0, mkdir(tmpdir.c_str(), 0755));

    // All four variables are pinned so that the caller's environment cannot decide the outcome.
    // HOME and TMPDIR both name usable directories, so getting the HOME path shows which one goes
    // first.
    ScopedEnv e1("HOME", home.c_str());
    ScopedEnv e2("TMPDIR", tmpdir.c_str());
    ScopedEnv e3("TMP", 0);
    ScopedEnv e4("TEMP", 0);

    char path[1024];
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationSupportPath("game", path, sizeof(path)));
    EXPECT_EQ(home + "/.game", path);
    struct stat st;
    ASSERT_EQ(0, stat(path, &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0755u, st.st_mode & 0777 & ~0022u); // permission bits (less a possible umask)
    // The second call finds the directory in place and still succeeds, although Mkdir on its own
    // would answer EXIST.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationSupportPath("game", path, sizeof(path))); // exists
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationSavePath("game", path, sizeof(path)));
    EXPECT_EQ(home + "/.game", path);

    // A buffer too small for the path creates nothing.
    size_t fits = home.size() + strlen("/.game");
    // "/.other" is one character longer than "/.game", so the path with its terminator needs two
    // bytes more than this buffer has. The size must be checked before the directory is made.
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::GetApplicationSupportPath("other", path, (uint32_t)fits));
    EXPECT_FALSE(zvSys::ResourceExists((home + "/.other").c_str()));
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::GetApplicationSupportPath("game", path, 10));

    unsetenv("HOME");
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationSupportPath("game", path, sizeof(path)));
    EXPECT_EQ(tmpdir + "/.game", path);

    // TMP is chosen because it is set, not because its directory exists. The missing parent gives
    // NOENT, with no fallback to the current directory.
    setenv("TMP", (tmp.Path() + "/missing").c_str(), 1);
    unsetenv("TMPDIR");
    EXPECT_EQ(zvSys::RESULT_NOENT, zvSys::GetApplicationSupportPath("game", path, sizeof(path)));

    // An empty HOME counts as set: the path starts at the root.
    setenv("HOME", "", 1);
    // The outcome depends on the user's rights: whoever may write to the root gets a directory,
    // which is removed again, and others get ACCES. The path is filled in either way.
    zvSys::Result r = zvSys::GetApplicationSupportPath("zv_no_such_app", path, sizeof(path));
    EXPECT_STREQ("/.zv_no_such_app", path);
    if (r == zvSys::RESULT_OK)
        rmdir(path);
    else
        EXPECT_EQ(zvSys::RESULT_ACCES, r);
}

TEST(Sys, ApplicationSupportPathWithoutVariables)
{
    TempDir tmp;
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // With no variable set the directory is made under the current one, so the test moves into its
    // temporary directory first. The old directory is restored at the end, because the working
    // directory is shared by the whole process.
    ASSERT_EQ(0, chdir(tmp.Path().c_str()));
    {
        ScopedEnv e1("HOME", 0), e2("TMPDIR", 0), e3("TMP", 0), e4("TEMP", 0);
        char path[64];
        EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationSupportPath("game", path, sizeof(path)));
        // The returned path is relative, so it names this directory only as long as the working
        // directory stays the same.
        EXPECT_STREQ("./.game", path);
        EXPECT_TRUE(zvSys::ResourceExists((tmp.Path() + "/.game").c_str()));
    }
    ASSERT_EQ(0, chdir(cwd));
}

TEST(Sys, ApplicationPathIsTheExecutablesDirectory)
{
    // The process id is spelled out because /proc/self inside the command would name the readlink
    // process and not this one.
    std::string exe = CommandOutput("readlink /proc/" + std::to_string(getpid()) + "/exe");
    ASSERT_FALSE(exe.empty());
    std::string expect = exe.substr(0, exe.rfind('/'));

    char path[PATH_MAX];
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationPath(path, sizeof(path)));
    EXPECT_EQ(expect, path);

    // A buffer that holds the directory exactly.
    char exact[PATH_MAX];
    // There is room for the directory and its terminator but not for the executable's name, so a
    // function that insisted on space for the full path would fail here.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationPath(exact, (uint32_t)expect.size() + 1));
    EXPECT_EQ(expect, exact);

    // Too small for the executable's path: still a terminated text, cut to the buffer.
    char small[8];
    memset(small, 0x5a, sizeof(small));
    // The cut is not visible in the result, which is still OK; a caller has to supply a large
    // enough buffer.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetApplicationPath(small, sizeof(small)));
    EXPECT_LT(strlen(small), sizeof(small));
}

TEST(Sys, ResourcesAndLogPath)
{
    char arg0[] = "/opt/game/bin/ombrik";
    char arg1[] = "game.projectc";
    char* argv[] = { arg0, arg1 };
    char path[64];
    // The directory comes from argv[0] alone; the project file in argv[1] plays no part.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetResourcesPath(2, argv, path, sizeof(path)));
    EXPECT_STREQ("/opt/game/bin", path);
    char rel0[] = "ombrik";
    char* rel[] = { rel0 };
    // Without a slash in argv[0] the answer is an empty text, not ".".
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetResourcesPath(1, rel, path, sizeof(path)));
    EXPECT_STREQ("", path);

    // Two bytes are the least that hold "." and its terminator. One byte less gives INVAL instead
    // of a cut text.
    EXPECT_EQ(zvSys::RESULT_OK, zvSys::GetLogPath(path, 2));
    EXPECT_STREQ(".", path);
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::GetLogPath(path, 1));
}

// ---------------------------------------------------------------------------------------------------
// System and engine

TEST(Sys, SystemInfoMatchesUname)
{
    zvSys::SystemInfo info;
    LogCapture capture;
    zvSys::GetSystemInfo(&info);
    // The command prints the kernel's name and release separated by one space, which is how the
    // two fields are joined for the comparison.
    std::string uname = CommandOutput("uname -sr");
    EXPECT_EQ(uname, std::string(info.m_SystemName) + " " + info.m_SystemVersion);
    // These fields are empty texts that can be read without a check, while m_UserAgent is a null
    // pointer and needs one.
    EXPECT_STREQ("", info.m_DeviceModel);
    EXPECT_STREQ("", info.m_Manufacturer);
    EXPECT_STREQ("", info.m_ApiVersion);
    EXPECT_STREQ("", info.m_DeviceIdentifier);
    EXPECT_EQ(nullptr, info.m_UserAgent);
}

// One language string and what it must be split into. The first part is the language, the last the
// territory, and a middle part joins the language with a hyphen to form the device language:
// "zh_Hant_TW" gives "zh", "zh-Hant" and "TW".
struct LanguageCase
{
    const char* lang;
    const char* language;
    const char* device_language;
    const char* territory;
    // Null demands more than the absence of this text: nothing at all may be logged for the case.
    const char* warning; // part of the expected warning, or null
};

// The long cases show the limits of 7 characters for language and territory and 15 for the device
// language, where "ab-" leaves room for 12 more. An empty language field falls back to the full
// default with territory "US", whereas "C" becomes "en" with no territory.
static const LanguageCase kLanguageCases[] = {
    { "en_US",            "en", "en",      "US", 0 },
    { "zh_Hant_TW",       "zh", "zh-Hant", "TW", 0 },
    { "zh-Hant-TW",       "zh", "zh-Hant", "TW", 0 },
    { "sv",               "sv", "sv",      "",   "No territory detected in language string: \"sv\"" },
    // The codeset and modifier are no part of the language.
    { "en_US.UTF-8",      "en", "en",      "US", 0 },
    { "de_DE@euro",       "de", "de",      "DE", 0 },
    { "sr_RS.UTF-8@latin","sr", "sr",      "RS", 0 },
    { "pt_BR.utf8",       "pt", "pt",      "BR", 0 },
    // The portable locale is English.
    { "C",                "en", "en",      "",   "No territory detected" },
    { "POSIX",            "en", "en",      "",   "No territory detected" },
    { "C.UTF-8",          "en", "en",      "",   "No territory detected" },
    { "",                 "en", "en",      "US", "Invalid language parameter (empty field), using default: \"en_US\"" },
    { ".UTF-8",           "en", "en",      "US", "Invalid language parameter (empty field)" },
    // Fields are cut to their sizes.
    { "abcdefghij_KLMNOPQRS", "abcdefg", "abcdefg", "KLMNOPQ", 0 },
    { "ab_cdefghijklmnopqrst_XY", "ab", "ab-cdefghijklmn", "XY", 0 },
    { "abcdefghijklmnopqrs_t_UV", "abcdefg", "abcdefghijklmno", "UV", 0 },
};

TEST(Sys, LanguageAndTerritory)
{
    for (const LanguageCase& c : kLanguageCases)
    {
        zvSys::SystemInfo info;
        // A fresh capture for each case keeps a warning from one string from satisfying or
        // spoiling the check of the next.
        LogCapture capture;
        zvSys::FillLanguageTerritory(c.lang, &info);
        EXPECT_STREQ(c.language, info.m_Language) << c.lang;
        EXPECT_STREQ(c.device_language, info.m_DeviceLanguage) << c.lang;
        EXPECT_STREQ(c.territory, info.m_Territory) << c.lang;
        if (c.warning)
            EXPECT_TRUE(capture.Contains(std::string("WARNING:ZVLIB: ") + c.warning)) << c.lang;
        else
            EXPECT_TRUE(capture.Lines().empty()) << c.lang;
    }
}

TEST(Sys, SystemInfoReadsLang)
{
    {
        ScopedEnv lang("LANG", "en_US.UTF-8");
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        EXPECT_STREQ("en", info.m_Language);
        EXPECT_STREQ("en", info.m_DeviceLanguage);
        EXPECT_STREQ("US", info.m_Territory);
    }
    {
        // A missing LANG ends in the same default as an empty one but has its own warning.
        ScopedEnv lang("LANG", 0);
        LogCapture capture;
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        EXPECT_TRUE(capture.Contains("WARNING:ZVLIB: Variable LANG not set\n"));
        EXPECT_STREQ("en", info.m_Language);
        EXPECT_STREQ("US", info.m_Territory);
    }
}

// Offsets are minutes east of UTC, so 5 hours 30 minutes ahead is 330 and five hours behind is
// -300. The zones used have no daylight saving time, which keeps the expected values right on any
// date.
TEST(Sys, GmtOffset)
{
    struct Case { const char* tz; int32_t minutes; };
    static const Case kCases[] = {
        { "Asia/Kolkata", 330 },
        { "Etc/GMT-1",    60 },    // the sign of Etc zones is inverted: one hour east
        { "Etc/GMT+5",    -300 },
        { "UTC",          0 },
    };
    ScopedEnv lang("LANG", "en_US");
    for (const Case& c : kCases)
    {
        ScopedEnv tz("TZ", c.tz);
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        EXPECT_EQ(c.minutes, info.m_GmtOffset) << c.tz;
    }
    // The C library keeps the zone it last read from TZ. This makes it read the variable again now
    // that the loop's setting is gone.
    tzset();
}

TEST(Sys, EngineInfo)
{
    zvSys::EngineInfo info;
    // Filled with a non-zero pattern so that the empty texts below must have been written by the
    // call. The check also needs a process in which SetEngineInfo has not yet succeeded.
    memset(&info, 0x5a, sizeof(info));
    zvSys::GetEngineInfo(&info); // before any SetEngineInfo
    EXPECT_STREQ("", info.m_Platform);
    EXPECT_STREQ("", info.m_Version);
    EXPECT_STREQ("", info.m_VersionSHA1);
    EXPECT_FALSE(info.m_IsDebug);

    zvSys::EngineInfoParam param;
    param.m_Platform = "x86_64-linux";
    param.m_Version = "1.2.3";
    // A SHA-1 in hexadecimal has 40 digits, so this fills the longest expected value and must come
    // back uncut.
    param.m_VersionSHA1 = "0123456789abcdef0123456789abcdef01234567";
    param.m_IsDebug = true;
    zvSys::SetEngineInfo(param);
    zvSys::GetEngineInfo(&info);
    EXPECT_STREQ("x86_64-linux", info.m_Platform);
    EXPECT_STREQ("1.2.3", info.m_Version);
    EXPECT_STREQ("0123456789abcdef0123456789abcdef01234567", info.m_VersionSHA1);
    EXPECT_TRUE(info.m_IsDebug);
}

TEST(SysDeathTest, EngineInfoTooLong)
{
    [[maybe_unused]] zvSys::EngineInfoParam param;
    param.m_Platform = "a-platform-name-too-long";
    param.m_Version = "1";
    param.m_VersionSHA1 = "x";
    param.m_IsDebug = false;
    // Only the 24-character platform is too long; the other texts are short, so the assert has to
    // come from the platform's copy.
    ZV_EXPECT_ASSERT(zvSys::SetEngineInfo(param), "n < sizeof(g_EngineInfo.m_Platform)");
}

TEST(Sys, FixedAnswers)
{
    zvSys::ApplicationInfo app;
    // Starts as true so that the check below proves the call overwrote it.
    app.m_Installed = true;
    EXPECT_FALSE(zvSys::GetApplicationInfo("com.example.app", &app));
    EXPECT_FALSE(app.m_Installed);
    zvSys::SetNetworkConnectivityHost("example.org");
    EXPECT_EQ(zvSys::NETWORK_CONNECTED, zvSys::GetNetworkConnectivity());
    // Has nothing to compare: the call only has to return.
    zvSys::PumpMessageQueue();
}

// ---------------------------------------------------------------------------------------------------
// OpenURL against a stub xdg-open first on PATH

class OpenURL : public ::testing::Test
{
protected:
    // Puts a script named xdg-open where the search of PATH finds it first, so OpenURL runs it and
    // no browser opens. The script text contains m_Out, which therefore has to be set first.
    // Separating with NUL keeps arguments intact, since an argument can hold spaces, quotes or
    // line feeds but no NUL. The status "kill" makes the script end by a signal, without an exit
    // code.
    void SetUp() override
    {
        m_Out = m_Dir.Path() + "/args";
        // The stub writes its argument count and each argument, NUL-separated, then exits with the
        // status found in the file "status" (0 when missing).
        std::string script =
            "#!/bin/sh\n"
            "out='" + m_Out + "'\n"
            "printf '%s\\0' \"$#\" > \"$out\"\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out\"; done\n"
            "status=0\n"
            "[ -f '" + m_Dir.Path() + "/status' ] && status=$(cat '" + m_Dir.Path() + "/status')\n"
            "[ \"$status\" = kill ] && kill -9 $$\n"
            "exit $status\n";
        std::string stub = m_Dir.Path() + "/xdg-open";
        WriteFile(stub, script);
        // The search of PATH needs an executable file, which a plain write does not make.
        chmod(stub.c_str(), 0755);
        const char* path = getenv("PATH");
        // The old PATH is kept behind the stub's directory because the script itself needs cat.
        // The new value is fully built before the variable changes, so the pointer from getenv is
        // still good when it is read.
        m_Path.reset(new ScopedEnv("PATH", (m_Dir.Path() + ":" + (path ? path : "/usr/bin:/bin")).c_str()));
    }

    // Cuts the recorded bytes after each NUL, so an empty argument survives as an entry: a call
    // with "" records "1", NUL, NUL and yields { "1", "" }. Bytes after the last NUL are ignored.
    std::vector<std::string> Args()
    {
        std::string data = ReadFile(m_Out);
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < data.size(); ++i)
        {
            if (data[i] == 0)
            {
                args.push_back(data.substr(start, i - start));
                start = i + 1;
            }
        }
        return args;
    }

    // Members are destroyed in reverse order, so the PATH setting goes before the directory it
    // points into.
    TempDir                    m_Dir;
    std::string                m_Out;
    std::unique_ptr<ScopedEnv> m_Path;
};

// The texts hold spaces, quotes, wildcards and command substitutions. They must reach the opener
// unchanged as a single argument, which fails as soon as a shell gets to interpret them.
TEST_F(OpenURL, PassesTheUrlAsOneArgument)
{
    static const char* const kUrls[] = {
        "https://example.org/a?b=1&c=2",
        "https://example.org/a b  c",
        "it's \"quoted\"; rm -rf /tmp/nothing; $(echo hi) `echo hi` | cat > x",
        "file:///tmp/x*?[a]",
        "",
    };
    for (const char* url : kUrls)
    {
        // Without this, a stub that did not run would go unnoticed, because the record of the
        // previous URL would be read again.
        unlink(m_Out.c_str());
        EXPECT_EQ(zvSys::RESULT_OK, zvSys::OpenURL(url, 0)) << url;
        std::vector<std::string> args = Args();
        ASSERT_EQ(2u, args.size()) << url;
        EXPECT_EQ("1", args[0]);
        EXPECT_EQ(url, args[1]);
    }
}

// The opener would take a leading hyphen as the start of an option, so such a text is refused
// before anything is started, even when a real URL follows it.
TEST_F(OpenURL, RefusesAnOptionLikeUrl)
{
    LogCapture capture;
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::OpenURL("--help", 0));
    EXPECT_EQ(zvSys::RESULT_INVAL, zvSys::OpenURL("-x https://example.org", 0));
    EXPECT_FALSE(zvSys::ResourceExists(m_Out.c_str())); // the stub never ran
    EXPECT_TRUE(capture.Contains("ERROR:ZVLIB: "));
}

TEST_F(OpenURL, FailuresOfTheOpener)
{
    WriteFile(m_Dir.Path() + "/status", "3");
    EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::OpenURL("https://example.org", 0));
    // The count and the URL were recorded, so the failure above comes from the exit status and not
    // from a stub that could not start.
    EXPECT_EQ(2u, Args().size());

    WriteFile(m_Dir.Path() + "/status", "kill");
    // A process ended by a signal has no exit status, and this must not be mistaken for success.
    EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::OpenURL("https://example.org", 0));

    TempDir empty;
    // Replaces the whole search path for the rest of the test, so even an installed opener cannot
    // be found. That too is UNKNOWN, not NOENT.
    ScopedEnv path("PATH", empty.Path().c_str()); // no xdg-open anywhere
    EXPECT_EQ(zvSys::RESULT_UNKNOWN, zvSys::OpenURL("https://example.org", 0));
}

// ---------------------------------------------------------------------------------------------------
// Paths

struct PathCase { const char* a; const char* b; const char* expect; };

// Works on the text alone: backslashes become slashes, runs of them shrink to one, and a trailing
// one is dropped unless it is the whole path. "." and ".." stay as they are, and the double slash
// of a network share is not kept.
TEST(Path, Normalize)
{
    static const PathCase kCases[] = {
        { "a//b\\c/", 0, "a/b/c" },
        { "/", 0, "/" },
        { "//\\", 0, "/" },
        { "", 0, "" },
        { "./x/../y", 0, "./x/../y" },
        { "\\\\server\\share", 0, "/server/share" },
    };
    for (const PathCase& c : kCases)
    {
        char out[64];
        zvPath::Normalize(c.a, out, sizeof(out));
        EXPECT_STREQ(c.expect, out) << c.a;
    }
    // A copy that fills the buffer loses its last character to the terminator.
    char out[4];
    zvPath::Normalize("abcdef", out, sizeof(out));
    EXPECT_STREQ("abc", out);
    zvPath::Normalize("abc", out, sizeof(out));
    EXPECT_STREQ("abc", out);
    zvPath::Normalize("abc/", out, sizeof(out));
    EXPECT_STREQ("abc", out);
    char one[1];
    // One byte has room for the terminator only, so the result is empty and not an error.
    zvPath::Normalize("abc", one, sizeof(one));
    EXPECT_STREQ("", one);
}

// Trailing slashes go before the last part is cut, so "a/b/" gives "a" and not "a/b". A name
// without a slash gives an empty text, except "." which stays, and the root is its own parent.
TEST(Path, Dirname)
{
    static const PathCase kCases[] = {
        { "a/b/c", 0, "a/b" },
        { "file", 0, "" },
        { ".", 0, "." },
        { "/", 0, "/" },
        { "/a", 0, "/" },
        { "a\\b", 0, "a" },
        { "a/b/", 0, "a" },
        { "a//b", 0, "a" },
        { "", 0, "" },
    };
    for (const PathCase& c : kCases)
    {
        char out[64];
        zvPath::Dirname(c.a, out, sizeof(out));
        EXPECT_STREQ(c.expect, out) << c.a;
    }
}

// The parts are joined by exactly one slash, whatever slashes they bring along, and an empty part
// adds none. A leading slash in the second part does not make it absolute: "a/" and "/b" give
// "a/b".
TEST(Path, Concat)
{
    static const PathCase kCases[] = {
        { "", "x", "x" },
        { "a", "b/", "a/b" },
        { "a/", "/b", "a/b" },
        { "a", "", "a" },
        { "/root", "dir\\file", "/root/dir/file" },
    };
    for (const PathCase& c : kCases)
    {
        char out[64];
        zvPath::Concat(c.a, c.b, out, sizeof(out));
        EXPECT_STREQ(c.expect, out) << c.a << " + " << c.b;
    }
}

TEST(PathDeathTest, NormalizeNeedsRoom)
{
    [[maybe_unused]] char out[1];
    // A size of 0 leaves no room even for the terminator, so it is a caller's error and asserts.
    ZV_EXPECT_ASSERT(zvPath::Normalize("a", out, 0), "out_size > 0");
}

// ---------------------------------------------------------------------------------------------------
// Time

TEST(Time, GetTimeIsWallClockMicroseconds)
{
    // Two readings of the system clock enclose the call. The bounds are inclusive since all three
    // can fall in the same microsecond, and the check holds only while the clock is not set back
    // in between.
    struct timeval before, after;
    gettimeofday(&before, 0);
    uint64_t t = zvTime::GetTime();
    gettimeofday(&after, 0);
    uint64_t lo = (uint64_t)before.tv_sec * 1000000 + before.tv_usec;
    uint64_t hi = (uint64_t)after.tv_sec * 1000000 + after.tv_usec;
    EXPECT_LE(lo, t);
    EXPECT_LE(t, hi);
}

TEST(Time, SleepWaitsAtLeastTheTime)
{
    uint64_t start = zvTime::GetTime();
    zvTime::Sleep(2000);
    // Only the lower bound is checked, because the scheduler may wake the thread arbitrarily late.
    EXPECT_GE(zvTime::GetTime() - start, 2000u);
}
