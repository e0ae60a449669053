// The vmath value types: the Lua tests of every function, numpy's results for the projections, the
// inverses, the rotations and spherical interpolation, and the native push, test and check functions.
#include <math.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "script/test/lua_runner.h"
#include "script/test/script_test_util.h"
#include "zvlib/vmath.h"
#include "zvsdk/script/script_vmath.h"

using zvVectormath::Matrix4;
using zvVectormath::Quat;
using zvVectormath::Vector3;
using zvVectormath::Vector4;

// Each parameter is the path of one Lua file, and all test functions in that file count as a
// single googletest case.
class VmathLuaFile : public ScriptTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(VmathLuaFile, Passes)
{
    LuaTestReport report = RunLuaTestFile(m_Context, GetParam());
    // A file without any test function would have an empty failure list and pass unnoticed, so the
    // count is checked as well.
    EXPECT_GT(report.m_TestCount, 0u) << GetParam() << " defines no test_ function";
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}

INSTANTIATE_TEST_SUITE_P(Vmath, VmathLuaFile,
                         ::testing::Values(std::string(ZV_TEST_SOURCE_DIR "/vmath/vmath.lua"),
                                           std::string(ZV_TEST_BINARY_DIR "/vmath_oracle.lua")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // The parameters are paths, whose slashes and dots are not allowed in
                             // a googletest name, so the names are chosen by position. A third
                             // file would need a name of its own here.
                             return info.index == 0 ? std::string("Functions") : std::string("NumpyOracle");
                         });

namespace
{
    struct VmathTest : public ScriptTest
    {
        // Calls fn(L) in protected mode with the value on top of the stack as argument 1; the error
        // text, or "" when it did not raise.
        std::string ErrorOf(lua_CFunction fn)
        {
            lua_pushcfunction(L, fn);
            // Moves the function below the value, the order lua_pcall expects. The call consumes
            // both, so the caller's stack ends one value shorter whether or not an error was
            // raised.
            lua_insert(L, -2);
            if (lua_pcall(L, 1, 0, 0) == 0)
                return "";
            // Copied before the pop, since Lua may collect the string once it is off the stack.
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
    };

    // These wrappers give the check functions the lua_CFunction form that ErrorOf can call. A
    // failed check leaves through a Lua error and never reaches the return.
    int CheckVector3Arg(lua_State* L) { zvScript::CheckVector3(L, 1); return 0; }
    int CheckVector4Arg(lua_State* L) { zvScript::CheckVector4(L, 1); return 0; }
    int CheckQuatArg(lua_State* L)    { zvScript::CheckQuat(L, 1); return 0; }
    int CheckMatrix4Arg(lua_State* L) { zvScript::CheckMatrix4(L, 1); return 0; }
    int CheckVectorArg(lua_State* L)  { zvScript::CheckVector(L, 1); return 0; }
}

TEST_F(VmathTest, TypeHashesAreThoseOfTheNames)
{
    EXPECT_EQ(zvHashString32("vector3"), zvScript::TYPE_HASHES[zvScript::SCRIPT_TYPE_VECTOR3]);
    EXPECT_EQ(zvHashString32("vector4"), zvScript::TYPE_HASHES[zvScript::SCRIPT_TYPE_VECTOR4]);
    EXPECT_EQ(zvHashString32("quat"), zvScript::TYPE_HASHES[zvScript::SCRIPT_TYPE_QUAT]);
    EXPECT_EQ(zvHashString32("matrix4"), zvScript::TYPE_HASHES[zvScript::SCRIPT_TYPE_MATRIX4]);
    EXPECT_EQ(zvHashString32("vector"), zvScript::TYPE_HASHES[zvScript::SCRIPT_TYPE_VECTOR]);
}

TEST_F(VmathTest, PushToAndGetType)
{
    zvScript::PushVector3(L, Vector3(1, 2, 3));
    zvScript::PushVector4(L, Vector4(1, 2, 3, 4));
    zvScript::PushQuat(L, Quat(0, 0, 0, 1));
    zvScript::PushMatrix4(L, Matrix4::translation(Vector3(5, 6, 7)));
    // The new FloatVector is not deleted here, because the Lua value takes ownership of it.
    zvScript::PushVector(L, new zvVMath::FloatVector(2));
    lua_pushnumber(L, 1);
    lua_newtable(L);

    const zvScript::ScriptUserType expected[] = {
        zvScript::SCRIPT_TYPE_VECTOR3, zvScript::SCRIPT_TYPE_VECTOR4, zvScript::SCRIPT_TYPE_QUAT,
        zvScript::SCRIPT_TYPE_MATRIX4, zvScript::SCRIPT_TYPE_VECTOR,  zvScript::SCRIPT_TYPE_UNKNOWN,
        zvScript::SCRIPT_TYPE_UNKNOWN,
    };
    // The seven values sit at -7 to -1 in the order they were pushed, so i = 0 is the vector3 and
    // i = 6 the table.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], zvScript::GetType(L, -7 + i)) << "value " << i;

    EXPECT_TRUE(zvScript::IsVector3(L, -7));
    EXPECT_FALSE(zvScript::IsVector3(L, -6));
    EXPECT_TRUE(zvScript::IsVector4(L, -6));
    EXPECT_TRUE(zvScript::IsVector(L, -3));
    EXPECT_EQ(3.0f, zvScript::ToVector3(L, -7)->z);
    // A value of another vmath type gives null. A vector4 is not cut down to a vector3, nor is it
    // read as a quat below, although both have four components.
    EXPECT_EQ(0, zvScript::ToVector3(L, -6));
    EXPECT_EQ(4.0f, zvScript::ToVector4(L, -6)->w);
    EXPECT_EQ(1.0f, zvScript::ToQuat(L, -5)->w);
    EXPECT_EQ(0, zvScript::ToQuat(L, -6));
    // getElem takes the column first: column 3, row 2 is the z part of the translation.
    EXPECT_EQ(7.0f, zvScript::ToMatrix4(L, -4)->getElem(3, 2));
    EXPECT_EQ(0, zvScript::ToMatrix4(L, -1));
    EXPECT_EQ(2, zvScript::CheckVector(L, -3)->size);
    lua_pop(L, 7);
}

// Lua aligns userdata to 8 bytes only; the values must still sit at 16-byte aligned addresses.
TEST_F(VmathTest, ValuesAreSixteenByteAligned)
{
    for (int i = 0; i < 64; ++i)
    {
        // The single number fills all three components, so reading y back below also shows that
        // the value survived the allocations in between.
        zvScript::PushVector3(L, Vector3((float)i));
        zvScript::PushMatrix4(L, Matrix4::identity());
        // Blocks of 8, 16 and 24 bytes in turn, so that over the rounds the next userdata can
        // start at either kind of 8-byte boundary.
        lua_newuserdata(L, 8 + (i % 3) * 8); // shifts the next allocation
        EXPECT_EQ(0u, (uintptr_t)zvScript::ToVector3(L, -3) % 16);
        EXPECT_EQ(0u, (uintptr_t)zvScript::ToMatrix4(L, -2) % 16);
        EXPECT_EQ((float)i, zvScript::CheckVector3(L, -3)->y);
        lua_pop(L, 3);
    }
}

TEST_F(VmathTest, ChecksRefuseNaNWithTheComponents)
{
    zvScript::PushVector3(L, Vector3(NAN, 1, 2.5f));
    EXPECT_EQ("argument #1 contains one or more values which are not numbers: vmath.vector3(nan, 1, 2.5)",
              ErrorOf(CheckVector3Arg));
    zvScript::PushVector4(L, Vector4(1, NAN, 3, 4));
    EXPECT_EQ("argument #1 contains one or more values which are not numbers: vmath.vector4(1, nan, 3, 4)",
              ErrorOf(CheckVector4Arg));
    zvScript::PushQuat(L, Quat(0, 0, 0, NAN));
    EXPECT_EQ("argument #1 contains one or more values which are not numbers: vmath.quat(0, 0, 0, nan)",
              ErrorOf(CheckQuatArg));
    Matrix4 m = Matrix4::translation(Vector3(5, 6, 7));
    m.setElem(1, 0, NAN); // column 1, row 0
    zvScript::PushMatrix4(L, m);
    // The matrix is printed row by row although elements are addressed by column. Column 1, row 0
    // is therefore the second number, and the translation 5, 6, 7 ends the first three rows.
    EXPECT_EQ("argument #1 contains one or more values which are not numbers: vmath.matrix4(1, nan, 0, 5, 0, 1, 0, 6, "
              "0, 0, 1, 7, 0, 0, 0, 1)",
              ErrorOf(CheckMatrix4Arg));
}

TEST_F(VmathTest, ChecksRaiseTypeErrorsNamingTheType)
{
    zvScript::PushVector4(L, Vector4(0.0f));
    // Lua sees every vmath value as plain userdata, so that is all the message can say of the
    // actual type. The '?' appears because the function is called straight from C and has no name.
    EXPECT_EQ("bad argument #1 to '?' (vector3 expected, got userdata)", ErrorOf(CheckVector3Arg));
    lua_pushnumber(L, 1);
    EXPECT_EQ("bad argument #1 to '?' (quat expected, got number)", ErrorOf(CheckQuatArg));
    zvScript::PushQuat(L, Quat::identity());
    EXPECT_EQ("bad argument #1 to '?' (vector expected, got userdata)", ErrorOf(CheckVectorArg));
    lua_pushnil(L);
    EXPECT_EQ("bad argument #1 to '?' (matrix4 expected, got nil)", ErrorOf(CheckMatrix4Arg));
}

// The Lua value owns the float array: collecting it frees the array (the leak checker would notice).
TEST_F(VmathTest, VectorOwnsItsFloatVector)
{
    for (int i = 0; i < 100; ++i)
    {
        zvVMath::FloatVector* v = new zvVMath::FloatVector(16);
        for (int j = 0; j < 16; ++j)
            v->values[j] = (float)j;
        zvScript::PushVector(L, v);
        // Drops the only reference. The array is now freed when Lua collects the value, at the
        // latest in the full collection after the loop.
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The same for a vector made by the script itself, where the array is allocated inside the
    // module.
    ASSERT_TRUE(Run("local v = vmath.vector({ 1, 2, 3 }); v = nil; collectgarbage()"));
}

TEST_F(VmathTest, ZeroNearPlaneLogsAWarningAndStillBuilds)
{
    // The m32 check shows that a usable matrix is returned after the warning, and that no error is
    // raised.
    ASSERT_TRUE(Run("local m = vmath.matrix4_perspective(1, 1, 0, 10)\n"
                    "assert(m.m32 == -1)"));
    EXPECT_TRUE(m_Log.Contains("WARNING:SCRIPT: test:1: perspective projection invalid, znear = 0"));
    // Without clearing, the earlier text could satisfy or spoil the checks that follow.
    m_Log.Clear();
    ASSERT_TRUE(Run("\nlocal m = vmath.matrix4_frustum(-1, 1, -1, 1, 0, 10)"));
    EXPECT_TRUE(m_Log.Contains("WARNING:SCRIPT: test:2: perspective projection invalid, znear = 0"));
    m_Log.Clear();
    ASSERT_TRUE(Run("local m = vmath.matrix4_perspective(1, 1, 0.1, 10)"));
    EXPECT_FALSE(m_Log.Contains("znear"));
}

TEST_F(VmathTest, InitializeLeavesTheStackAndIsRepeatable)
{
    int top = lua_gettop(L);
    // The other tests use vmath without any setup of their own, so the module is already
    // registered and this is a repeated call.
    zvScript::InitializeVmath(L);
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ("vmath.vector3(1, 2, 3)", Eval("vmath.vector3(1, 2, 3)"));
}
