// Vector maths values in Lua: the user types vector3, vector4, quat and matrix4 over the Vector Math
// types, the float array type vector, and the vmath module that builds and combines them.
//
// Native code passes these values in and out of Lua with the Push, To and Check functions below.
// Every Check of a vector3, vector4, quat or matrix4 refuses a value with a NaN component (a Lua error
// naming the argument), so invalid maths stops at the next call that receives it. The To functions
// test the type only.
//
// The values are Lua full userdata. Their Vector Math payload lies at the first 16-byte aligned address
// inside the userdata (Lua only promises 8), so reach it through the To and Check functions, never
// through lua_touserdata. A vector holds a pointer to its zvVMath::FloatVector, which it owns and frees
// when it is collected.
//
// InitializeVmath runs once per Lua state while the script context initialises.
#ifndef ZVSDK_SCRIPT_SCRIPT_VMATH_H
#define ZVSDK_SCRIPT_SCRIPT_VMATH_H

#include <stdint.h>

#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvVMath
{
    struct FloatVector;
}

namespace zvScript
{
    // Index into TYPE_HASHES; GetType answers SCRIPT_TYPE_UNKNOWN for any other value.
    enum ScriptUserType
    {
        SCRIPT_TYPE_VECTOR3 = 0,
        SCRIPT_TYPE_VECTOR4 = 1,
        SCRIPT_TYPE_QUAT = 2,
        SCRIPT_TYPE_MATRIX4 = 3,
        SCRIPT_TYPE_VECTOR = 4,
        SCRIPT_TYPE_UNKNOWN = 5,
    };

    // The user type hashes of the five types, written by every InitializeVmath (always the same values).
    extern uint32_t TYPE_HASHES[SCRIPT_TYPE_UNKNOWN];

    ScriptUserType GetType(lua_State* L, int index);

    bool IsVector(lua_State* L, int index);
    bool IsVector3(lua_State* L, int index);
    bool IsVector4(lua_State* L, int index);
    bool IsQuat(lua_State* L, int index);
    bool IsMatrix4(lua_State* L, int index);

    // The value when the type matches, else null; no NaN test.
    zvVectormath::Vector3* ToVector3(lua_State* L, int index);
    zvVectormath::Vector4* ToVector4(lua_State* L, int index);
    zvVectormath::Quat*    ToQuat(lua_State* L, int index);
    zvVectormath::Matrix4* ToMatrix4(lua_State* L, int index);

    // Push a new value holding a copy. PushVector hands the FloatVector (from new) to the Lua value.
    void PushVector(lua_State* L, zvVMath::FloatVector* v);
    void PushVector3(lua_State* L, const zvVectormath::Vector3& v);
    void PushVector4(lua_State* L, const zvVectormath::Vector4& v);
    void PushQuat(lua_State* L, const zvVectormath::Quat& q);
    void PushMatrix4(lua_State* L, const zvVectormath::Matrix4& m);

    // The value at the index; a Lua type error naming the expected type otherwise, and a Lua error
    // listing the components when one of them is NaN.
    zvVMath::FloatVector*  CheckVector(lua_State* L, int index);
    zvVectormath::Vector3* CheckVector3(lua_State* L, int index);
    zvVectormath::Vector4* CheckVector4(lua_State* L, int index);
    zvVectormath::Quat*    CheckQuat(lua_State* L, int index);
    zvVectormath::Matrix4* CheckMatrix4(lua_State* L, int index);

    // Registers the five types and the vmath module. Stack unchanged.
    void InitializeVmath(lua_State* L);
}

#endif
