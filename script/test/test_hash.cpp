// Hash values seen from native code, hashmd5 against md5sum, and the texts with reverse hashing off.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"

namespace
{
    // md5sum of the bytes, through a file (the bytes may hold any value).
    std::string Md5Sum(const std::string& bytes)
    {
        // mkstemp replaces the six X characters in place, so the name must be a writable array.
        // From then on `path` names the file that exists, for both md5sum and unlink.
        char path[] = "/tmp/zv_md5_XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
        close(fd);
        std::string command = std::string("md5sum ") + path;
        FILE* pipe = popen(command.c_str(), "r");
        char out[128] = { 0 };
        EXPECT_TRUE(fgets(out, sizeof(out), pipe) != 0);
        pclose(pipe);
        unlink(path);
        // md5sum prints 32 hexadecimal digits and then the file name, so the first 32 characters
        // are the digest. The buffer starts zeroed and holds 128 bytes, so the copy stays inside
        // it even if nothing was read.
        return std::string(out, 32);
    }

    struct HashTest : public ScriptTest
    {
        // hashmd5 of the bytes, called from Lua.
        std::string HashMd5(const std::string& bytes)
        {
            lua_getglobal(L, "hashmd5");
            lua_pushlstring(L, bytes.data(), bytes.size());
            EXPECT_EQ(0, zvScript::PCall(L, 1, 1));
            std::string digest = lua_tostring(L, -1);
            lua_pop(L, 1);
            return digest;
        }
    };
}

TEST_F(HashTest, HashMd5EqualsMd5sum)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += (char)i;
    // The inputs are 0, 1, 43, 256 and 100000 bytes long. 256 is an exact multiple of MD5's
    // 64-byte block, so its padding needs a block of its own, while 100000 leaves 32 bytes after
    // 1562 full blocks.
    const std::string inputs[] = { "", "a", "The quick brown fox jumps over the lazy dog", binary,
                                   std::string(100000, 'x') };
    for (const std::string& input : inputs)
        EXPECT_EQ(Md5Sum(input), HashMd5(input)) << "input of " << input.size() << " bytes";
}

TEST_F(HashTest, PushHashInternsPerContext)
{
    zvhash_t h = zvHashString64("pushed_from_native");
    zvScript::PushHash(L, h);
    zvScript::PushHash(L, h);
    // A raw comparison bypasses any __eq metamethod, so it holds only if both pushes gave the very
    // same userdata.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(zvScript::IsHash(L, -1));
    EXPECT_EQ(h, zvScript::CheckHash(L, -1));
    lua_pop(L, 2);

    zvScript::HContext other = zvScript::NewContext(0, 0, false);
    zvScript::Initialize(other);
    lua_State* L2 = zvScript::GetLuaState(other);
    zvScript::PushHash(L2, h);
    EXPECT_EQ(h, zvScript::CheckHash(L2, -1));
    lua_pop(L2, 1);
    zvScript::Finalize(other);
    zvScript::DeleteContext(other);
}

TEST_F(HashTest, ReleasedHashGetsANewUserdata)
{
    // The global `held` keeps the old userdata alive, so the new one cannot reuse its address.
    // Plain == is false as well: a hash kept across a release no longer matches the same name.
    ASSERT_TRUE(Run("held = hash('released_name')"));
    zvScript::ReleaseHash(L, zvHashString64("released_name"));
    EXPECT_EQ("false", Eval("rawequal(held, hash('released_name'))"));
    EXPECT_EQ("false", Eval("held == hash('released_name')"));
    // Releasing an unknown value does nothing.
    zvScript::ReleaseHash(L, zvHashString64("never_pushed"));
}

TEST_F(HashTest, CheckHashOrString)
{
    lua_pushstring(L, "some/path");
    EXPECT_EQ(zvHashString64("some/path"), zvScript::CheckHashOrString(L, -1));
    lua_pop(L, 1);
    zvScript::PushHash(L, 1234);
    EXPECT_EQ(1234u, zvScript::CheckHashOrString(L, -1));
    lua_pop(L, 1);

    // CheckHashOrString raises a Lua error for a wrong type, so it has to run as a C function
    // under pcall. Called straight from pcall it has no name that Lua can find, hence '?' in the
    // text.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        zvScript::CheckHashOrString(L, 1);
        return 0;
    });
    lua_setglobal(L, "check_hash_or_string");
    EXPECT_EQ("bad argument #1 to '?' (hash or string expected, got table)",
              Eval("select(2, pcall(check_hash_or_string, {}))"));
}

TEST_F(HashTest, GetStringFromHashOrString)
{
    char buffer[8]; // every text is cut to 7 characters
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // The size counts the terminating zero: 8 bytes leave 7 characters, so '<unknown>' ends as
    // '<unknow' and 'longer ' keeps its space. 'known' comes back as text because SetUp turned
    // reverse hashing on.
    const Case cases[] = {
        { "return 'short'", "short" },
        { "return 'longer than the buffer'", "longer " },
        { "return hash('known')", "known" },
        { "return {}", "<unknow" },
        { "return nil", "<unknow" },
    };
    for (const Case& c : cases)
    {
        luaL_loadstring(L, c.code);
        ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
        EXPECT_STREQ(c.expected, zvScript::GetStringFromHashOrString(L, -1, buffer, sizeof(buffer))) << c.code;
        lua_pop(L, 1);
    }
    char wide[32];
    // This value was not made from a string, so its decimal digits are the text. The Lua number 5
    // below is neither hash nor string and gives '<unknown>' instead of being converted.
    zvScript::PushHash(L, 1234567);
    EXPECT_STREQ("1234567", zvScript::GetStringFromHashOrString(L, -1, wide, sizeof(wide)));
    lua_pushnumber(L, 5);
    EXPECT_STREQ("<unknown>", zvScript::GetStringFromHashOrString(L, -1, wide, sizeof(wide)));
    lua_pop(L, 2);
}

TEST_F(HashTest, TextsWithoutReverseHashing)
{
    // The switch must go off before the name is hashed, or its text could already be recorded. It
    // is global to the process, so the test turns it back on at the end.
    zvHashEnableReverseHash(false);
    zvhash_t h = zvHashString64("hidden");
    char expected[64];
    snprintf(expected, sizeof(expected), "hash: [%llu (unknown)]", (unsigned long long)h);
    EXPECT_EQ(expected, Eval("hash('hidden')"));
    snprintf(expected, sizeof(expected), "x[%llu (unknown)]", (unsigned long long)h);
    EXPECT_EQ(expected, Eval("'x' .. hash('hidden')"));
    zvHashEnableReverseHash(true);
}

TEST_F(HashTest, HashTypeIsAUserType)
{
    ASSERT_TRUE(Run("h = hash('typed')"));
    lua_getglobal(L, "h");
    EXPECT_EQ(zvScript::SCRIPT_HASH_TYPE_HASH, zvScript::GetUserType(L, -1));
    EXPECT_EQ(zvHashString32("hash"), zvScript::SCRIPT_HASH_TYPE_HASH);
    lua_pop(L, 1);
    // The metatable also offers the hash function as a field.
    EXPECT_EQ("true", Eval("rawequal(getmetatable(h).hash('typed'), h)"));
}
