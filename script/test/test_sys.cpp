// The sys module: save files (checked by an independent reader of the format), the save path, the
// configuration, resources, opening URLs through a stub opener, the machine's and the engine's
// information, and the messages posted to "@system".
#include <dirent.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "script/proto/system_rsf.h"
#include "script/script_sys.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/sys.h"
#include "script/test/scratch.h"
#include "zvlib/test/codec_test_util.h"
#include "zvlib/test/log_capture.h"

namespace
{
    // The reader is a separate Python program, so a mistake that the saving and loading code share
    // would not go unnoticed.
    const std::string SAVE_FILE_READER = std::string(ZV_TEST_SOURCE_DIR) + "/save_file_reader.py";

    const char* PROJECT = "[project]\ntitle = My Game\n[display]\nwidth = 960\n";

    // Two digits per byte, high half first. The loop variable is unsigned because a negative char
    // would index in front of the digits; the byte 0xff gives "ff".
    std::string Hex(const std::string& bytes)
    {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes)
        {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        return hex;
    }

    // The names are sorted because readdir promises no order, and the tests compare whole lists. A
    // directory that cannot be opened gives an empty list.
    std::vector<std::string> ListDirectory(const std::string& path)
    {
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return names;
        while (dirent* entry = readdir(dir))
        {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Trim(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
}

// Gives each test a scratch directory, a small configuration, a resource factory on "mount", the
// "@system" socket and one script context that uses the configuration and the factory. Tests
// mostly run Lua through Eval and then look at the files or at the posted messages. Whatever a
// test pushes on the Lua stack it must pop again.
struct SysTest : public ::testing::Test
{
    void SetUp() override
    {
        zvLib::SetDebugMode(true);
        zvHashEnableReverseHash(true);
        m_Dir = m_Scratch.Path();
        ASSERT_FALSE(m_Dir.empty());
        ASSERT_EQ(0, mkdir(Path("mount").c_str(), 0755));
        ASSERT_EQ(0, mkdir(Path("mount/data").c_str(), 0755));
        // The length is given because the data has a zero byte in the middle: 3 + 1 + 5 + 1 makes
        // 10 bytes. Without it the string would end after "raw".
        std::string blob("raw\0bytes\xff", 10);
        zvCodecTest::WriteFile(Path("mount/data/blob.bin"), blob.data(), blob.size());

        ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(PROJECT, strlen(PROJECT), 0, 0, &m_Config));
        zvResource::NewFactoryParams params;
        m_Factory = zvResource::NewFactory(&params, Path("mount").c_str());
        ASSERT_NE(nullptr, m_Factory);
        // The test owns the socket that the sys functions post to, so requests to the engine queue
        // up here until DispatchSystem fetches them.
        ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("@system", &m_SystemSocket));

        // The configuration and the factory must exist by now, as the context is created with
        // them.
        m_Context = zvScript::NewContext(m_Config, m_Factory, false);
        zvScript::Initialize(m_Context);
        L = zvScript::GetLuaState(m_Context);
        // The height is noted after Initialize; TearDown compares against it and so catches values
        // left on the stack.
        m_Top = lua_gettop(L);
        // Lua snippets build their paths from this global.
        lua_pushstring(L, m_Dir.c_str());
        lua_setglobal(L, "dir");
    }

    void TearDown() override
    {
        EXPECT_EQ(m_Top, lua_gettop(L));
        // The context goes first, before the factory and the configuration it was created with.
        zvScript::Finalize(m_Context);
        zvScript::DeleteContext(m_Context);
        zvMessage::DeleteSocket(m_SystemSocket);
        zvResource::DeleteFactory(m_Factory);
        zvConfigFile::Delete(m_Config);
    }

    std::string Path(const std::string& name) { return m_Dir + "/" + name; }

    // Runs `code` (which returns one value); its tostring text, or "error: <message>".
    std::string Eval(const std::string& code)
    {
        // The snippet runs inside a pcall in Lua, so a script error becomes an ordinary result
        // text and the outer PCall is expected to succeed. Only the first return value is kept.
        // The closing "end)" follows on the same line, so a snippet must not finish with a Lua
        // line comment.
        std::string chunk = "local ok, v = pcall(function() " + code + " end)\n"
                            "if ok then return tostring(v) else return 'error: ' .. tostring(v) end";
        EXPECT_EQ(0, luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test")) << code;
        EXPECT_EQ(0, zvScript::PCall(L, 0, 1)) << code;
        // The conversion from a C string stops at the first zero byte; binary results have to be
        // encoded in Lua before they are returned.
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    std::string ReadSaveFile(const std::string& path)
    {
        std::string out;
        // The path stands in single quotes on the command line and so must not contain one itself.
        EXPECT_EQ(0, zvCodecTest::RunCommand(std::string(zvCodecTest::PYTHON) + " " + SAVE_FILE_READER + " '" + path + "'", &out));
        return Trim(out);
    }

    // A copy of one message, so that tests can examine it after Dispatch has returned.
    struct Posted
    {
        zvhash_t             m_Id;
        uintptr_t            m_Descriptor;
        std::vector<uint8_t> m_Data;
    };

    static void Collect(zvMessage::Message* message, void* user)
    {
        // The user pointer is the vector that DispatchSystem passes in; messages are appended in
        // the order of delivery.
        std::vector<Posted>* posted = (std::vector<Posted>*)user;
        posted->push_back({ message->m_Id, message->m_Descriptor,
                            std::vector<uint8_t>(message->m_Data, message->m_Data + message->m_DataSize) });
    }

    // Takes the messages out of the socket: a second call returns just what was posted since the
    // first.
    std::vector<Posted> DispatchSystem()
    {
        std::vector<Posted> posted;
        zvMessage::Dispatch(m_SystemSocket, Collect, &posted);
        return posted;
    }

    TempDir                  m_Scratch;
    std::string              m_Dir;
    zvConfigFile::HConfig    m_Config;
    zvResource::HFactory     m_Factory;
    zvMessage::HSocket       m_SystemSocket;
    zvScript::HContext       m_Context;
    lua_State*               L;
    int                      m_Top;
    LogCapture               m_Log;
};

// ---- Save files ------------------------------------------------------------------------------------

TEST_F(SysTest, SaveFileReadsBackInAnIndependentReader)
{
    // The table mixes array and string keys, a negative key, a boolean, a nested table and a hash,
    // so that each takes its own way through the serialiser.
    ASSERT_EQ("true", Eval("return sys.save(dir .. '/game.sav', { 1.5, 'two', [-3] = false, name = 'hero', "
                           "nested = { x = 1, deeper = { true } }, h = hash('h') })"));
    // In the reader's notation d marks a number, s a string in hex, t and f the booleans, h a hash
    // in 16 hex digits, and braces a table. "d1=d1.5;" is key 1 with the value 1.5.
    std::vector<std::string> entries = {
        "d1=d1.5;",
        "d2=s" + Hex("two") + ";",
        "d-3=f;",
        "s" + Hex("name") + "=s" + Hex("hero") + ";",
        "s" + Hex("nested") + "={" + "s" + Hex("deeper") + "={d1=t;};" + "s" + Hex("x") + "=d1;" + "};",
        "s" + Hex("h") + "=h" + [] { char b[17]; snprintf(b, sizeof(b), "%016llx", (unsigned long long)zvHashString64("h")); return std::string(b); }() + ";",
    };
    // The order in which Lua walks a table is not fixed, so entries are compared in sorted order.
    // The nested table above is written in that order by hand: "deeper" (64...) comes before "x"
    // (78).
    std::sort(entries.begin(), entries.end());
    std::string expected = "{";
    for (const std::string& e : entries)
        expected += e;
    expected += "}";
    EXPECT_EQ(expected, ReadSaveFile(Path("game.sav")));
    // Nothing but the save file is left.
    EXPECT_EQ((std::vector<std::string>{ "game.sav", "mount" }), ListDirectory(m_Dir));

    // The same file through sys.load. The booleans pass through tostring because table.concat
    // takes only strings and numbers; it also tells a stored false from a lost entry, which would
    // show as nil.
    EXPECT_EQ("hero 1.5 two false 1 true",
              Eval("local t = sys.load(dir .. '/game.sav')\n"
                   "return table.concat({ t.name, t[1], t[2], tostring(t[-3]), t.nested.x, tostring(t.nested.deeper[1]) }, ' ')"));
}

// The save replaces the file by a rename: another hard link of the old file keeps the old contents.
TEST_F(SysTest, SaveReplacesTheFileByARename)
{
    ASSERT_EQ("true", Eval("return sys.save(dir .. '/slot.sav', { v = 'old' })"));
    // The second name keeps the old file alive. Had the save written into the existing file,
    // backup.sav would show the new contents too.
    ASSERT_EQ(0, link(Path("slot.sav").c_str(), Path("backup.sav").c_str()));
    struct stat before;
    ASSERT_EQ(0, stat(Path("slot.sav").c_str(), &before));
    ASSERT_EQ("true", Eval("return sys.save(dir .. '/slot.sav', { v = 'new' })"));
    struct stat after;
    ASSERT_EQ(0, stat(Path("slot.sav").c_str(), &after));
    // Both files exist at this point, so the old inode number cannot have been reused and a
    // difference proves a new file.
    EXPECT_NE(before.st_ino, after.st_ino);
    // s76 is the key "v" in hex.
    EXPECT_EQ("{s76=s" + Hex("old") + ";}", ReadSaveFile(Path("backup.sav")));
    EXPECT_EQ("{s76=s" + Hex("new") + ";}", ReadSaveFile(Path("slot.sav")));
}

// The temporary name is "<file>.ombriktmp_<hash of the name>_<counter>": a failed open names it, and a
// directory standing where the next one will be makes that save fail without touching the file.
TEST_F(SysTest, SavesGoThroughNumberedTemporaryFiles)
{
    ASSERT_EQ("true", Eval("return sys.save(dir .. '/slot.sav', { v = 'kept' })"));
    std::string missing = Path("missing/slot.sav");
    char hash[16];
    // The hash is taken over the full target path and printed without leading zeros.
    snprintf(hash, sizeof(hash), "%x", zvHashString32(missing.c_str()));
    std::string error = Eval("return sys.save(dir .. '/missing/slot.sav', { v = 1 })");
    std::string prefix = "error: Could not open the file " + missing + ".ombriktmp_" + hash + "_";
    ASSERT_EQ(0u, error.find(prefix)) << error;
    // The counter's value is learned from the message, as the test cannot know how many saves the
    // process has made. atoi stops at the final dot, and the next check makes sure that nothing
    // else follows the number.
    int counter = atoi(error.c_str() + prefix.size());
    EXPECT_EQ(prefix + std::to_string(counter) + ".", error);
    // The failed save does not create the missing directory.
    EXPECT_FALSE(zvSys::ResourceExists(Path("missing").c_str()));

    std::string target = Path("slot.sav");
    snprintf(hash, sizeof(hash), "%x", zvHashString32(target.c_str()));
    // The failed open used up its number, so the next save takes the one after it, although it is
    // for another file: the counter is shared between targets.
    std::string next_tmp = target + ".ombriktmp_" + hash + "_" + std::to_string(counter + 1);
    // Opening a directory for writing fails, which blocks exactly this one temporary name.
    ASSERT_EQ(0, mkdir(next_tmp.c_str(), 0755));
    EXPECT_EQ("error: Could not open the file " + next_tmp + ".", Eval("return sys.save(dir .. '/slot.sav', { v = 'lost' })"));
    EXPECT_EQ("{s76=s" + Hex("kept") + ";}", ReadSaveFile(target));
    // The counter moved on: the save after that one works.
    EXPECT_EQ("true", Eval("return sys.save(dir .. '/slot.sav', { v = 'next' })"));
    EXPECT_EQ("{s76=s" + Hex("next") + ";}", ReadSaveFile(target));
}

TEST_F(SysTest, FailedSavesLeaveTheOldFile)
{
    ASSERT_EQ("true", Eval("return sys.save(dir .. '/slot.sav', { v = 'kept' })"));
    // Too large for the 512 KiB buffer: the serialiser's error.
    std::string error = Eval("return sys.save(dir .. '/slot.sav', { v = string.rep('x', 600000) })");
    EXPECT_EQ(0u, error.find("error: ")) << error;
    // 600000 characters exceed the 524288 bytes of the buffer. Just a part of the message is
    // compared.
    EXPECT_NE(std::string::npos, error.find("too small")) << error;
    EXPECT_EQ("{s76=s" + Hex("kept") + ";}", ReadSaveFile(Path("slot.sav")));

    // A directory in the way of the rename: the temporary file stays behind.
    ASSERT_EQ(0, mkdir(Path("occupied").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("occupied/child").c_str(), 0755));
    error = Eval("return sys.save(dir .. '/occupied', { v = 1 })");
    // The temporary file is written without trouble here, and the error comes from the last step.
    // Its message names both files.
    EXPECT_EQ(0u, error.find("error: Could not rename " + Path("occupied.ombriktmp_"))) << error;
    EXPECT_NE(std::string::npos, error.find(" to the file " + Path("occupied") + ".")) << error;

    // A write that fails half way (files may not grow past 1000 bytes for a moment): the temporary
    // file goes, the old file stays.
    {
        struct rlimit old_limit;
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
        struct rlimit limit = old_limit;
        // Only the soft limit is lowered; an ordinary process may raise that again up to the hard
        // limit, but could not restore a lowered hard limit.
        limit.rlim_cur = 1000;
        // Going past the limit raises SIGXFSZ, which would end the process by default. With the
        // signal ignored, the write returns an error instead, and that is the path under test.
        sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
        error = Eval("return sys.save(dir .. '/slot.sav', { v = string.rep('x', 5000) })");
        // Limit and handler are put back before the checks, because the Python reader started
        // below would inherit them.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
        // The message names the target and not the temporary file.
        EXPECT_EQ("error: Could not write to the file " + Path("slot.sav") + ".", error);
        EXPECT_EQ("{s76=s" + Hex("kept") + ";}", ReadSaveFile(Path("slot.sav")));
        std::vector<std::string> names = ListDirectory(m_Dir);
        // The search is limited to temporary files of slot.sav, since the one for "occupied" from
        // the step before is still in the directory.
        EXPECT_EQ(names.end(), std::find_if(names.begin(), names.end(), [](const std::string& n) {
                      return n.find("slot.sav.ombriktmp_") == 0;
                  }));
    }

    // The name alone has 1010 characters and the directory comes on top. The path is handed over
    // as a global, as the snippet has no need to spell it out.
    std::string long_name = Path(std::string(1010, 'n'));
    lua_pushstring(L, long_name.c_str());
    lua_setglobal(L, "long_name");
    EXPECT_EQ("error: Could not write to the file " + long_name + ". Path too long.", Eval("return sys.save(long_name, {})"));

    EXPECT_NE(std::string::npos, Eval("return sys.save(dir .. '/x', 5)").find("table expected"));
    EXPECT_NE(std::string::npos, Eval("return sys.save(nil, {})").find("string expected"));
}

TEST_F(SysTest, LoadLimitsAndErrors)
{
    // A missing file is no error: the result is an empty table, for which next returns nil.
    EXPECT_EQ("nil", Eval("return next(sys.load(dir .. '/absent.sav'))"));

    // A file of exactly 524288 bytes: header, one entry "k" with a string filling the rest.
    const uint32_t string_length = zvScript::SAVELOAD_BUFFER_SIZE - 21;
    // The pieces take 8 + 4 + 5 + 4 = 21 bytes, which is what string_length leaves free: 524267 +
    // 21 = 524288. The lengths are given explicitly because the pieces contain zero bytes.
    std::string file("HDTB\x03\0\0\0", 8);
    file += std::string("\x01\0\x04\x04", 4);
    file += std::string("\x01\0\0\0k", 5);
    uint32_t n = string_length;
    file += std::string((const char*)&n, 4);
    file += std::string(string_length, 'z');
    ASSERT_EQ(zvScript::SAVELOAD_BUFFER_SIZE, file.size());
    zvCodecTest::WriteFile(Path("full.sav"), file.data(), file.size());
    // A file of exactly the limit still loads, and its string comes back in full length.
    EXPECT_EQ(std::to_string(string_length), Eval("return #sys.load(dir .. '/full.sav').k"));

    // One more byte makes 524289, the smallest size that must be refused.
    file.push_back('z');
    zvCodecTest::WriteFile(Path("over.sav"), file.data(), file.size());
    EXPECT_EQ("error: File size exceeding size limit of 512kb: " + Path("over.sav") + ".", Eval("return sys.load(dir .. '/over.sav')"));
    // Unlike a missing file, a path that exists but cannot be read as a file raises an error.
    EXPECT_EQ("error: Could not read from the file " + m_Dir + ".", Eval("return sys.load(dir)"));
}

// ---- Paths, configuration, resources, URLs -----------------------------------------------------------

TEST_F(SysTest, SaveFilePath)
{
    ScopedEnv home("HOME", Path("home").c_str());
    // The variable must be out of the way for the first checks, because it wins over HOME, as the
    // inner block shows.
    ScopedEnv save_home("ZV_SAVE_HOME", 0);
    mkdir(Path("home").c_str(), 0755);
    EXPECT_EQ(Path("home/.mygame/save.dat"), Eval("return sys.get_save_file('mygame', 'save.dat')"));
    // Asking for the path creates the application's directory, so a save can follow at once; the
    // file itself is not created.
    EXPECT_TRUE(zvSys::ResourceExists(Path("home/.mygame").c_str()));
    EXPECT_FALSE(zvSys::ResourceExists(Path("home/.mygame/save.dat").c_str()));
    {
        ScopedEnv redirected("ZV_SAVE_HOME", "/tmp/s");
        // With the override the application name is no longer part of the path.
        EXPECT_EQ("/tmp/s/save.dat", Eval("return sys.get_save_file('mygame', 'save.dat')"));
    }
    // A path that is too long is cut to 1023 characters and returned without an error.
    EXPECT_EQ("1023", Eval("return #sys.get_save_file('mygame', string.rep('f', 2000))"));
    // No directory can be created under /proc, even by root, so the failure does not depend on who
    // runs the test.
    ScopedEnv unusable_home("HOME", "/proc/no_such_directory");
    EXPECT_EQ(0u, Eval("return sys.get_save_file('mygame', 'save.dat')").find("error: Unable to locate application support path for \"mygame\": ("));
}

TEST_F(SysTest, ConfigValues)
{
    EXPECT_EQ("My Game", Eval("return sys.get_config('project.title')"));
    EXPECT_EQ("960", Eval("return sys.get_config('display.width', 'x')"));
    EXPECT_EQ("x", Eval("return sys.get_config('project.missing', 'x')"));
    // The default may be a number as well as a string. A default of another type, such as the
    // table below, counts as none.
    EXPECT_EQ("7", Eval("return sys.get_config('project.missing', 7)"));
    EXPECT_EQ("nil", Eval("return sys.get_config('project.missing')"));
    EXPECT_EQ("nil", Eval("return sys.get_config('project.missing', {})"));
    // A missing value is returned as one explicit nil. With no return value at all, select would
    // count 0, and passing the call on as an argument would behave differently.
    EXPECT_EQ("1", Eval("return select('#', sys.get_config('project.missing'))"));
}

TEST_F(SysTest, RawResourceBytes)
{
    // The bytes are turned into hex in Lua, since Eval would cut the result at the zero byte. The
    // outer parentheses drop the second result of gsub, the number of replacements.
    EXPECT_EQ(Hex(std::string("raw\0bytes\xff", 10)),
              Eval("return (sys.load_resource('/data/blob.bin'):gsub('.', function(c) return string.format('%02x', c:byte()) end))"));
    // A failed load does not raise an error but returns nil and a message that ends in the result
    // code.
    EXPECT_EQ("nil Failed to load resource: /data/none.bin (-3)",
              Eval("local data, err = sys.load_resource('/data/none.bin') return tostring(data) .. ' ' .. err"));
}

TEST_F(SysTest, OpenUrlRunsTheSystemOpener)
{
    std::string bin = Path("bin");
    ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
    std::string record = Path("opened.txt");
    // The stub appends its argument count and first argument to the record. Its exit status is
    // that of the last test, so it fails for "fail:me" and succeeds for other arguments.
    std::string stub = "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n[ \"$1\" != fail:me ]\n";
    zvCodecTest::WriteFile(bin + "/xdg-open", stub.data(), stub.size());
    ASSERT_EQ(0, chmod((bin + "/xdg-open").c_str(), 0755));
    // The stub's directory stands first in the search path and so hides an opener installed on the
    // machine; the rest of the path stays usable.
    ScopedEnv path("PATH", (bin + ":" + getenv("PATH")).c_str());

    // A shell would split this URL at the space and the ampersand and expand $(x). The record must
    // show it unchanged as a single argument.
    EXPECT_EQ("true", Eval("return sys.open_url('https://example.com/a b?c=1&d=$(x)')"));
    EXPECT_EQ("true", Eval("return sys.open_url('mailto:x@example.com', { target = '_blank' })"));
    // The result depends on the exit status of the opener, so the call has to wait for it to
    // finish.
    EXPECT_EQ("false", Eval("return sys.open_url('fail:me')"));
    // The leading 1 in each line shows that the target option is not handed to the opener as a
    // further argument.
    EXPECT_EQ("1|https://example.com/a b?c=1&d=$(x)\n1|mailto:x@example.com\n1|fail:me\n", zvCodecTest::ReadText(record));
    EXPECT_NE(std::string::npos, Eval("return sys.open_url('x', 5)").find("table expected"));
    EXPECT_NE(std::string::npos, Eval("return sys.open_url('x', { target = 5 })").find("target"));
}

// ---- System, engine and network information -----------------------------------------------------

TEST_F(SysTest, SystemInfoIsTheMachines)
{
    // The value is split at the underscore and the dot: "de" is the language, "AT" the territory,
    // and the encoding is dropped.
    ScopedEnv lang("LANG", "de_AT.UTF-8");
    struct utsname name;
    ASSERT_EQ(0, uname(&name));
    EXPECT_EQ(name.sysname, Eval("return sys.get_sys_info().system_name"));
    EXPECT_EQ(name.release, Eval("return sys.get_sys_info().system_version"));
    EXPECT_EQ("de", Eval("return sys.get_sys_info().language"));
    EXPECT_EQ("AT", Eval("return sys.get_sys_info().territory"));

    std::string zone;
    ASSERT_EQ(0, zvCodecTest::RunCommand("date +%z", &zone));
    int hhmm = atoi(Trim(zone).c_str());
    // Turns the +hhmm form into minutes: +0530 is read as 530 and gives 5 * 60 + 30 = 330.
    // Division and remainder both keep the sign, so -0330 gives -180 - 30 = -210.
    int minutes = (hhmm / 100) * 60 + hhmm % 100;
    EXPECT_EQ(std::to_string(minutes), Eval("return sys.get_sys_info().gmt_offset"));
    // These values differ from machine to machine, so their type is all that is checked.
    for (const char* key : { "device_model", "manufacturer", "api_version", "device_ident", "user_agent" })
        EXPECT_EQ("string", Eval(std::string("return type(sys.get_sys_info().") + key + ")")) << key;

    char exe[4096];
    // readlink writes no terminating zero; one byte is held back for the zero set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    *strrchr(exe, '/') = 0;
    EXPECT_EQ(exe, Eval("return sys.get_application_path()"));
    EXPECT_EQ("false", Eval("return sys.get_application_info('com.example.other').installed"));
    // The first number is the reported state, here equal to NETWORK_CONNECTED; the other three are
    // the values of the constants.
    EXPECT_EQ("1 0 1 2", Eval("return table.concat({ sys.get_connectivity(), sys.NETWORK_DISCONNECTED, "
                              "sys.NETWORK_CONNECTED, sys.NETWORK_CONNECTED_CELLULAR }, ' ')"));
    EXPECT_EQ("nil", Eval("return sys.set_connectivity_host('example.com')"));
}

TEST_F(SysTest, EngineInfo)
{
    zvSys::EngineInfoParam param = { "x86_64-linux", "1.4.2", "0123456789abcdef0123456789abcdef01234567", true };
    // The information is set without a context and after the test's own was initialised, so
    // get_engine_info must read it at the time of the call.
    zvSys::SetEngineInfo(param);
    EXPECT_EQ("1.4.2 0123456789abcdef0123456789abcdef01234567 true",
              Eval("local e = sys.get_engine_info() return e.version .. ' ' .. e.version_sha1 .. ' ' .. tostring(e.is_debug)"));
}

TEST_F(SysTest, InterfacesAreTheMachines)
{
    // The kernel lists one entry per network interface here, which gives a second source for the
    // names.
    std::vector<std::string> system_interfaces = ListDirectory("/sys/class/net");
    // The result is walked on the Lua stack directly, because Eval would reduce the table to a
    // text.
    lua_getglobal(L, "sys");
    lua_getfield(L, -1, "get_ifaddrs");
    ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
    ASSERT_TRUE(lua_istable(L, -1));
    int count = (int)lua_objlen(L, -1);
    EXPECT_LE(count, 16);
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "name");
        std::string name = lua_tostring(L, -1);
        // The loopback interface is left out of the list.
        EXPECT_NE("lo", name);
        EXPECT_NE(system_interfaces.end(), std::find(system_interfaces.begin(), system_interfaces.end(), name)) << name;
        // The entry moves one place down with each field pushed, hence -2, -3, -4 and -5 in the
        // calls that follow.
        lua_getfield(L, -2, "up");
        EXPECT_EQ(LUA_TBOOLEAN, lua_type(L, -1));
        lua_getfield(L, -3, "address");
        lua_getfield(L, -4, "family");
        // An interface may have no address. Here the family is on top of the stack and the address
        // just below it.
        if (lua_isstring(L, -2))
        {
            std::string family = lua_tostring(L, -1);
            std::string address = lua_tostring(L, -2);
            EXPECT_TRUE(family == "ipv4" || family == "ipv6") << family;
            // IPv6 addresses contain a colon and IPv4 addresses do not, so the family must agree
            // with the text.
            EXPECT_EQ(family == "ipv6", address.find(':') != std::string::npos) << family << " " << address;
        }
        lua_getfield(L, -5, "mac");
        if (lua_isstring(L, -1))
        {
            std::string mac = lua_tostring(L, -1);
            // Six pairs of digits and five separators make 17 characters. The comparison with the
            // kernel's own text below also fixes the separator and the letter case.
            EXPECT_EQ(17u, mac.size());
            EXPECT_EQ(Trim(zvCodecTest::ReadText("/sys/class/net/" + name + "/address")), mac);
        }
        // Five fields and the entry itself.
        lua_pop(L, 6);
    }
    // Removes the result and the sys table.
    lua_pop(L, 2);
}

TEST_F(SysTest, ErrorHandlerGoesIntoDebug)
{
    EXPECT_EQ("true", Eval("local f = function() end sys.set_error_handler(f) return debug.__error_handler == f"));
    // With debug replaced by a number there is nowhere to store the handler, and the call must
    // pass without an error. The snippet restores debug before it ends because later code in the
    // context needs it.
    EXPECT_EQ("nil", Eval("local d = debug debug = 5 sys.set_error_handler(print) debug = d return nil"));
    EXPECT_NE(std::string::npos, Eval("return sys.set_error_handler(5)").find("function expected"));
}

// ---- Requests to the engine ------------------------------------------------------------------------

TEST_F(SysTest, EngineRequestsArePostedToSystem)
{
    // Three requests in one snippet; they are expected to arrive in the order of the calls, which
    // is also the order of the two arrays below.
    EXPECT_EQ("nil", Eval("sys.exit(3) sys.set_update_frequency(30) sys.set_vsync_swap_interval(2) return nil"));
    std::vector<Posted> posted = DispatchSystem();
    ASSERT_EQ(3u, posted.size());
    const zvRSF::Descriptor* descriptors[] = { zvSystemRSF::Exit::m_RSFDescriptor,
                                               zvSystemRSF::SetUpdateFrequency::m_RSFDescriptor,
                                               zvSystemRSF::SetVsync::m_RSFDescriptor };
    const int32_t values[] = { 3, 30, 2 };
    for (int i = 0; i < 3; ++i)
    {
        // A message is identified twice, by the hash of the type's name and by the address of its
        // descriptor.
        EXPECT_EQ(zvHashString64(descriptors[i]->m_Name), posted[i].m_Id);
        EXPECT_EQ((uintptr_t)descriptors[i], posted[i].m_Descriptor);
        // The payload is a single 32-bit integer. It is copied out with memcpy because a byte
        // buffer should not be read through an int pointer.
        ASSERT_EQ(4u, posted[i].m_Data.size());
        int32_t value;
        memcpy(&value, posted[i].m_Data.data(), 4);
        EXPECT_EQ(values[i], value);
    }
    // The message name is shorter than the name of the Lua function that posts it.
    EXPECT_STREQ("set_vsync", zvSystemRSF::SetVsync::m_RSFDescriptor->m_Name);
    EXPECT_NE(std::string::npos, Eval("return sys.exit('x')").find("number expected"));

    // A code the message cannot hold is refused, never posted as another (2^40 would arrive as 0);
    // fractions are cut towards zero as before.
    const char* refused[] = { "sys.exit(2^40)", "sys.exit(-2^31 - 1)", "sys.exit(2^31)", "sys.exit(math.huge)",
                              "sys.exit(0/0)", "sys.set_update_frequency(2^32 + 60)", "sys.set_vsync_swap_interval(-1e10)" };
    // The values sit just outside the range on both sides (-2147483649 and 2147483648) or are
    // infinite or not a number. 2^32 + 60 would wrap round to a plausible 60 if it were merely cut
    // to 32 bits.
    for (const char* code : refused)
    {
        EXPECT_NE(std::string::npos, Eval((std::string("return ") + code).c_str()).find("integer between -2147483648 and 2147483647 expected"))
            << code;
    }
    // The refused calls must not have posted anything before raising their error.
    EXPECT_TRUE(DispatchSystem().empty());
    // 2.9 is cut to 2, and -2^31 is the lowest value that still fits, so both are posted.
    EXPECT_EQ("nil", Eval("sys.exit(2.9) sys.exit(-2^31) return nil"));
    posted = DispatchSystem();
    ASSERT_EQ(2u, posted.size());
    const int32_t kept[] = { 2, INT32_MIN };
    for (int i = 0; i < 2; ++i)
    {
        int32_t value;
        memcpy(&value, posted[i].m_Data.data(), 4);
        EXPECT_EQ(kept[i], value);
    }
}

TEST_F(SysTest, RebootCarriesItsStringArguments)
{
    // The message has six places. The nil in second position keeps its place empty and does not
    // move the later arguments up, the number 42 arrives as text, and the seventh argument is
    // dropped.
    EXPECT_EQ("nil", Eval("sys.reboot('--config=a.b=1', nil, 'game.projectc', 42, {}, 'six', 'seven') return nil"));
    std::vector<Posted> posted = DispatchSystem();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(zvHashString64("reboot"), posted[0].m_Id);
    EXPECT_EQ((uintptr_t)zvSystemRSF::Reboot::m_RSFDescriptor, posted[0].m_Descriptor);
    // The payload starts with the structure, and the strings lie in the same block, so it may be
    // larger than the structure.
    ASSERT_GE(posted[0].m_Data.size(), sizeof(zvSystemRSF::Reboot));
    const char* data = (const char*)posted[0].m_Data.data();
    zvSystemRSF::Reboot reboot;
    // The pointer members of this copy hold offsets and not addresses, so they must not be
    // dereferenced as they are.
    memcpy(&reboot, data, sizeof(reboot));
    // Strings are offsets from the start of the payload; arguments that are no strings stay empty.
    const char* args[] = { reboot.m_Arg1, reboot.m_Arg2, reboot.m_Arg3, reboot.m_Arg4, reboot.m_Arg5, reboot.m_Arg6 };
    const char* expected[] = { "--config=a.b=1", "", "game.projectc", "42", "", "six" };
    for (int i = 0; i < 6; ++i)
    {
        uintptr_t offset = (uintptr_t)args[i];
        // The offset is checked against the payload size before it is used, as a wrong one would
        // make the comparison read outside the data.
        ASSERT_LT(offset, posted[0].m_Data.size()) << i;
        EXPECT_STREQ(expected[i], data + offset) << i;
    }
}
