// The vector maths value types (vector3, vector4, quat, matrix4, vector) and the vmath module.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "zvsdk/script/script_vmath.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "script/script_private.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/vmath.h"

namespace zvScript
{
    using zvVectormath::Matrix3;
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    // Indexed by ScriptUserType and filled by InitializeVmath. Static storage starts at 0, and 0
    // means not registered, which ToValue and GetType both rely on. There is one table for the
    // process, not one per Lua state.
    uint32_t TYPE_HASHES[SCRIPT_TYPE_UNKNOWN];

    static const char* SCRIPT_LIB_NAME = "vmath";
    // Each type name does several jobs: the key under which the metatable is registered and looked
    // up again in NewValue, the name in type errors, and the word after "vmath." in the tostring
    // text. Changing one changes all of these together.
    static const char* TYPE_NAME_VECTOR = "vector";
    static const char* TYPE_NAME_VECTOR3 = "vector3";
    static const char* TYPE_NAME_VECTOR4 = "vector4";
    static const char* TYPE_NAME_QUAT = "quat";
    static const char* TYPE_NAME_MATRIX4 = "matrix4";

    // ---- Storage -----------------------------------------------------------------------------------

    // Lua aligns userdata to 8 bytes; the Vector Math types want 16. Each value gets 8 bytes of slack
    // and lives at the first 16-byte aligned address inside its userdata.
    static const size_t USERDATA_ALIGN_SLACK = 8;

    // Rounds up to the next multiple of 16. As the input is a multiple of 8, the shift is either 0
    // or 8: 0x1008 becomes 0x1010, while 0x1010 stays. That is why 8 bytes of slack are enough,
    // and why the assertion matters. Writing and reading must both go through here, or they would
    // disagree about where the value lives.
    static void* AlignedPayload(void* user_data)
    {
        assert(((uintptr_t)user_data & 7) == 0);
        return (void*)(((uintptr_t)user_data + 15) & ~(uintptr_t)15);
    }

    // Pushes a new userdata holding a copy of value and returns the address of that copy, which
    // stays valid only while Lua can still reach the userdata. The type must have been registered
    // under type_name before, since the metatable is what later identifies the value.
    template <typename T>
    static T* NewValue(lua_State* L, const char* type_name, const T& value)
    {
        T* payload = (T*)AlignedPayload(lua_newuserdata(L, sizeof(T) + USERDATA_ALIGN_SLACK));
        *payload = value;
        // The payload is written before the metatable is attached, so a __gc can never see an
        // unset pointer. The metatable is pushed above the userdata, hence -2; lua_setmetatable
        // pops it and leaves the new value on top.
        luaL_getmetatable(L, type_name);
        lua_setmetatable(L, -2);
        return payload;
    }

    // Returns null instead of raising when the value is of another type. The test for 0 is needed
    // because an unregistered type has hash 0 and GetUserType also yields 0, so a bare comparison
    // could accept an unrelated value. T must be the type stored under that ScriptUserType; the
    // cast itself checks nothing.
    template <typename T>
    static T* ToValue(lua_State* L, int index, ScriptUserType type)
    {
        if (TYPE_HASHES[type] == 0 || GetUserType(L, index) != TYPE_HASHES[type])
            return 0;
        return (T*)AlignedPayload(lua_touserdata(L, index));
    }

    // SCRIPT_TYPE_UNKNOWN is both the length of TYPE_HASHES and the answer for no match, so it has
    // to stay the last enumerator. The early return for hash 0 keeps the loop from matching a slot
    // that is not filled yet. User types registered elsewhere also end up as unknown.
    ScriptUserType GetType(lua_State* L, int index)
    {
        uint32_t type_hash = GetUserType(L, index);
        if (type_hash == 0)
            return SCRIPT_TYPE_UNKNOWN;
        for (uint32_t i = 0; i < SCRIPT_TYPE_UNKNOWN; ++i)
        {
            if (TYPE_HASHES[i] == type_hash)
                return (ScriptUserType)i;
        }
        return SCRIPT_TYPE_UNKNOWN;
    }

    bool IsVector(lua_State* L, int index)  { return GetType(L, index) == SCRIPT_TYPE_VECTOR; }
    bool IsVector3(lua_State* L, int index) { return GetType(L, index) == SCRIPT_TYPE_VECTOR3; }
    bool IsVector4(lua_State* L, int index) { return GetType(L, index) == SCRIPT_TYPE_VECTOR4; }
    bool IsQuat(lua_State* L, int index)    { return GetType(L, index) == SCRIPT_TYPE_QUAT; }
    bool IsMatrix4(lua_State* L, int index) { return GetType(L, index) == SCRIPT_TYPE_MATRIX4; }

    Vector3* ToVector3(lua_State* L, int index) { return ToValue<Vector3>(L, index, SCRIPT_TYPE_VECTOR3); }
    Vector4* ToVector4(lua_State* L, int index) { return ToValue<Vector4>(L, index, SCRIPT_TYPE_VECTOR4); }
    Quat*    ToQuat(lua_State* L, int index)    { return ToValue<Quat>(L, index, SCRIPT_TYPE_QUAT); }
    Matrix4* ToMatrix4(lua_State* L, int index) { return ToValue<Matrix4>(L, index, SCRIPT_TYPE_MATRIX4); }

    // The userdata stores only the pointer, and Lua owns the array from here on: Vector_gc
    // releases it with delete. So v must come from new, must not be freed by the caller and must
    // not be pushed a second time.
    void PushVector(lua_State* L, zvVMath::FloatVector* v)
    {
        assert(v != 0);
        NewValue<zvVMath::FloatVector*>(L, TYPE_NAME_VECTOR, v);
    }

    void PushVector3(lua_State* L, const Vector3& v)
    {
        // The pad float is written as 0 so that no stray bits travel in serialised or posted copies.
        NewValue<Vector3>(L, TYPE_NAME_VECTOR3, Vector3(v.x, v.y, v.z));
    }

    void PushVector4(lua_State* L, const Vector4& v) { NewValue<Vector4>(L, TYPE_NAME_VECTOR4, v); }
    void PushQuat(lua_State* L, const Quat& q)       { NewValue<Quat>(L, TYPE_NAME_QUAT, q); }
    void PushMatrix4(lua_State* L, const Matrix4& m) { NewValue<Matrix4>(L, TYPE_NAME_MATRIX4, m); }

    // ---- Checks --------------------------------------------------------------------------------------

    // The value without the NaN test; the standard type error naming type_name otherwise.
    template <typename T>
    static T* CheckType(lua_State* L, int index, ScriptUserType type, const char* type_name)
    {
        T* value = ToValue<T>(L, index, type);
        if (!value)
            luaL_typerror(L, index, type_name);
        // luaL_typerror does not return, so the pointer is never null here and callers may
        // dereference it at once.
        return value;
    }

    // A vector whose __gc has run (reached from another object's finaliser, or __gc called by hand)
    // holds no array any more.
    zvVMath::FloatVector* CheckVector(lua_State* L, int index)
    {
        // For this type the payload is itself a pointer, so CheckType gives the address of the
        // slot and the extra dereference reads the array out of it.
        zvVMath::FloatVector* v = *CheckType<zvVMath::FloatVector*>(L, index, SCRIPT_TYPE_VECTOR, TYPE_NAME_VECTOR);
        if (!v)
            luaL_error(L, "%s.%s was already released", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR);
        return v;
    }

    // Scripts can store a NaN in a component, as Components_newindex accepts it; this check is
    // where it surfaces, at the next use as an argument. Infinities pass. The result points into
    // the userdata, so writing through it changes the script's value.
    Vector3* CheckVector3(lua_State* L, int index)
    {
        Vector3* v = CheckType<Vector3>(L, index, SCRIPT_TYPE_VECTOR3, TYPE_NAME_VECTOR3);
        if (isnan(v->x) || isnan(v->y) || isnan(v->z))
            luaL_error(L, "argument #%d contains one or more values which are not numbers: vmath.vector3(%f, %f, %f)",
                       index, (lua_Number)v->x, (lua_Number)v->y, (lua_Number)v->z);
        return v;
    }

    // Reads four floats in a row from the address of the first one. Vector4, Quat and the columns
    // of Matrix4 must therefore keep x, y, z and w next to each other, in that order.
    static bool HasNaN4(const float* f)
    {
        return isnan(f[0]) || isnan(f[1]) || isnan(f[2]) || isnan(f[3]);
    }

    Vector4* CheckVector4(lua_State* L, int index)
    {
        Vector4* v = CheckType<Vector4>(L, index, SCRIPT_TYPE_VECTOR4, TYPE_NAME_VECTOR4);
        if (HasNaN4(&v->x))
            luaL_error(L, "argument #%d contains one or more values which are not numbers: vmath.vector4(%f, %f, %f, %f)",
                       index, (lua_Number)v->x, (lua_Number)v->y, (lua_Number)v->z, (lua_Number)v->w);
        return v;
    }

    Quat* CheckQuat(lua_State* L, int index)
    {
        Quat* q = CheckType<Quat>(L, index, SCRIPT_TYPE_QUAT, TYPE_NAME_QUAT);
        if (HasNaN4(&q->x))
            luaL_error(L, "argument #%d contains one or more values which are not numbers: vmath.quat(%f, %f, %f, %f)",
                       index, (lua_Number)q->x, (lua_Number)q->y, (lua_Number)q->z, (lua_Number)q->w);
        return q;
    }

    // Element (row r, column c) as a Lua number.
    static lua_Number Elem(const Matrix4& m, int r, int c)
    {
        // The library takes the column first, while keys, error texts and printed matrices here
        // name the row first. Row 0, column 1 (the key m01) is getElem(1, 0). Going through this
        // helper keeps the swap in one place.
        return (lua_Number)m.getElem(c, r);
    }

    // The NaN test walks the four columns, as the matrix is stored by column, but the error text
    // lists the elements row by row, like Matrix4_tostring.
    Matrix4* CheckMatrix4(lua_State* L, int index)
    {
        Matrix4* m = CheckType<Matrix4>(L, index, SCRIPT_TYPE_MATRIX4, TYPE_NAME_MATRIX4);
        if (HasNaN4(&m->col0.x) || HasNaN4(&m->col1.x) || HasNaN4(&m->col2.x) || HasNaN4(&m->col3.x))
        {
            const Matrix4& a = *m;
            luaL_error(L,
                       "argument #%d contains one or more values which are not numbers: vmath.matrix4(%f, %f, %f, "
                       "%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f)",
                       index, Elem(a, 0, 0), Elem(a, 0, 1), Elem(a, 0, 2), Elem(a, 0, 3), Elem(a, 1, 0),
                       Elem(a, 1, 1), Elem(a, 1, 2), Elem(a, 1, 3), Elem(a, 2, 0), Elem(a, 2, 1), Elem(a, 2, 2),
                       Elem(a, 2, 3), Elem(a, 3, 0), Elem(a, 3, 1), Elem(a, 3, 2), Elem(a, 3, 3));
        }
        return m;
    }

    // ---- Meta functions shared by vector3, vector4 and quat ------------------------------------------

    // What the meta functions need to know of each component type.
    template <typename T>
    struct Components;

    // Each specialisation gives the shared templates a type's tag, component count, name, checked
    // reader and pusher. The primary template has no definition, so using the templates with any
    // other type fails to compile instead of misbehaving.
    template <>
    struct Components<Vector3>
    {
        static const ScriptUserType TYPE = SCRIPT_TYPE_VECTOR3;
        static const int            COUNT = 3;
        // The brackets, two separators and the terminator take 2 + 4 + 1 = 7 bytes, leaving 41 for
        // three numbers, or 13 characters each. 1.0 prints as 1.000000 and takes 8. Large values
        // need far more digits, and then the text is cut.
        static const size_t         CONCAT_EXTRA = 48; // bytes of __concat's text beyond the string
        static const char*          Name() { return TYPE_NAME_VECTOR3; }
        static Vector3*             Check(lua_State* L, int index) { return CheckVector3(L, index); }
        static void                 Push(lua_State* L, const Vector3& v) { PushVector3(L, v); }
    };

    template <>
    struct Components<Vector4>
    {
        static const ScriptUserType TYPE = SCRIPT_TYPE_VECTOR4;
        static const int            COUNT = 4;
        // With four components the fixed characters take 2 + 6 + 1 = 9 bytes, which leaves 55 for
        // the numbers.
        static const size_t         CONCAT_EXTRA = 64;
        static const char*          Name() { return TYPE_NAME_VECTOR4; }
        static Vector4*             Check(lua_State* L, int index) { return CheckVector4(L, index); }
        static void                 Push(lua_State* L, const Vector4& v) { PushVector4(L, v); }
    };

    // Quaternions share the access, text and equality functions but not the Vector_ arithmetic;
    // their product is Quat_mul.
    template <>
    struct Components<Quat>
    {
        static const ScriptUserType TYPE = SCRIPT_TYPE_QUAT;
        static const int            COUNT = 4;
        static const size_t         CONCAT_EXTRA = 64;
        static const char*          Name() { return TYPE_NAME_QUAT; }
        static Quat*                Check(lua_State* L, int index) { return CheckQuat(L, index); }
        static void                 Push(lua_State* L, const Quat& q) { PushQuat(L, q); }
    };

    // The value at `index` without the NaN test: the meta functions that show or compare a value take
    // it as it is.
    template <typename T>
    static T* Unchecked(lua_State* L, int index)
    {
        return CheckType<T>(L, index, Components<T>::TYPE, Components<T>::Name());
    }

    // The component a field key selects: its first character only ('w' only with four components).
    static int ComponentIndex(const char* key, int component_count)
    {
        // Longer keys select by their first letter, so "xyz" reads x. An empty key has the
        // terminator as its first character and falls through to -1.
        switch (key[0])
        {
            case 'x': return 0;
            case 'y': return 1;
            case 'z': return 2;
            // Without the count test, w on a vector3 would give index 3, beyond its three
            // components.
            case 'w': return component_count == 4 ? 3 : -1;
            default: return -1;
        }
    }

    // The component of the key at argument 2; the fields error of the type otherwise.
    template <typename T>
    static int CheckComponent(lua_State* L, LuaStackCheck& zv_lua_stack_check)
    {
        // luaL_checkstring also takes numbers, so v[1] arrives as the key "1" and gets the fields
        // error below, not a type error.
        int i = ComponentIndex(luaL_checkstring(L, 2), Components<T>::COUNT);
        if (i >= 0)
            return i;
        if (Components<T>::COUNT == 3)
            return ZV_LUA_ERROR("%s.%s only has fields x, y, z.", SCRIPT_LIB_NAME, Components<T>::Name());
        return ZV_LUA_ERROR("%s.%s only has fields x, y, z, w.", SCRIPT_LIB_NAME, Components<T>::Name());
    }

    // ZV_LUA_STACK_CHECK declares the local zv_lua_stack_check for the number of results promised.
    // Helpers that may raise receive it as a parameter of that same name, as CheckComponent does
    // here.
    template <typename T>
    static int Components_index(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        T* v = Unchecked<T>(L, 1);
        lua_pushnumber(L, (*v)[CheckComponent<T>(L, zv_lua_stack_check)]);
        return 1;
    }

    // The key is checked before the number, so a bad field name is reported first. The number is
    // narrowed to float: storing 0.1 and reading it back gives about 0.100000001. A NaN is stored
    // without complaint and raises only when a Check function next sees the value.
    template <typename T>
    static int Components_newindex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        T* v = Unchecked<T>(L, 1);
        int i = CheckComponent<T>(L, zv_lua_stack_check);
        (*v)[i] = (float)luaL_checknumber(L, 3);
        return 0;
    }

    // Built by the Lua state's formatter: each number in its shortest form.
    template <typename T>
    static int Components_tostring(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const T& v = *Unchecked<T>(L, 1);
        if (Components<T>::COUNT == 3)
            lua_pushfstring(L, "vmath.%s(%f, %f, %f)", Components<T>::Name(), (lua_Number)v[0], (lua_Number)v[1],
                            (lua_Number)v[2]);
        else
            lua_pushfstring(L, "vmath.%s(%f, %f, %f, %f)", Components<T>::Name(), (lua_Number)v[0], (lua_Number)v[1],
                            (lua_Number)v[2], (lua_Number)v[3]);
        return 1;
    }

    // "%s[%f, ...]" for a string followed by the value: C formatting into a buffer of the string's length
    // plus extra bytes; a longer text is cut to fit.
    static int ConcatFormatted(lua_State* L, size_t extra, const char* format, const float* f, int count)
    {
        // The buffer grows with the string: 5 characters and an extra of 48 give 53 bytes. The
        // length counts bytes after an embedded zero too, but %s stops at that zero, so such a
        // string contributes only its first part.
        size_t length = 0;
        const char* s = luaL_checklstring(L, 1, &length);
        size_t size = length + extra;
        char* buffer = (char*)malloc(size);
        // Room for the largest case, the 16 elements of a matrix. The values are widened to double
        // because that is what %f reads.
        double d[16];
        for (int i = 0; i < count; ++i)
            d[i] = f[i];
        // count must match the number of %f in format. 3 and 4 have their own calls; anything else
        // takes the call with sixteen values, so only 16 is valid there.
        if (count == 3)
            zvSnPrintf(buffer, size, format, s, d[0], d[1], d[2]);
        else if (count == 4)
            zvSnPrintf(buffer, size, format, s, d[0], d[1], d[2], d[3]);
        else
            zvSnPrintf(buffer, size, format, s, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                       d[11], d[12], d[13], d[14], d[15]);
        // Lua makes its own copy of the text, so the buffer can be freed straight away.
        lua_pushstring(L, buffer);
        free(buffer);
        return 1;
    }

    // Lua calls __concat when either operand has it, but only a string or number on the left is
    // accepted: "p" .. v works, while v .. "p" raises the string type error for argument 1. The
    // components are passed on as a plain float array starting at x.
    template <typename T>
    static int Components_concat(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        luaL_checkstring(L, 1);
        const T* v = Unchecked<T>(L, 2);
        const char* format = Components<T>::COUNT == 3 ? "%s[%f, %f, %f]" : "%s[%f, %f, %f, %f]";
        return ConcatFormatted(L, Components<T>::CONCAT_EXTRA, format, &v->x, Components<T>::COUNT);
    }

    // Equal components as floats; a NaN is never equal.
    template <typename T>
    static int Components_eq(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // ToValue is used so that an operand of another type compares as false instead of raising.
        // Lua does not call __eq when both sides are the same userdata, so v == v is true even if
        // v holds a NaN, while two separate copies of it differ.
        T* a = ToValue<T>(L, 1, Components<T>::TYPE);
        T* b = ToValue<T>(L, 2, Components<T>::TYPE);
        bool equal = a && b;
        for (int i = 0; equal && i < Components<T>::COUNT; ++i)
            equal = (*a)[i] == (*b)[i];
        lua_pushboolean(L, equal);
        return 1;
    }

    // ---- Arithmetic of vector3 and vector4 -----------------------------------------------------------

    template <typename T>
    static int Vector_add(lua_State* L)
    {
        // Operands are copied out and the result is a new userdata, so neither input changes. Both
        // sides must be of the same vector type: adding a number raises the type error for
        // argument 2.
        ZV_LUA_STACK_CHECK(L, 1);
        T a = *Components<T>::Check(L, 1);
        T b = *Components<T>::Check(L, 2);
        Components<T>::Push(L, a + b);
        return 1;
    }

    template <typename T>
    static int Vector_sub(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        T a = *Components<T>::Check(L, 1);
        T b = *Components<T>::Check(L, 2);
        Components<T>::Push(L, a - b);
        return 1;
    }

    // A vector times a number or a number times a vector: a vector is tried at the first operand.
    template <typename T>
    static int Vector_mul(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        T v;
        float s;
        // Lua calls __mul if either operand has it, so the vector may be on either side. With
        // vectors on both sides the first is taken as the vector and the second fails the number
        // check; products of two vectors go through dot, cross or mul_per_elem.
        if (GetType(L, 1) == Components<T>::TYPE)
        {
            v = *Components<T>::Check(L, 1);
            s = (float)luaL_checknumber(L, 2);
        }
        else
        {
            s = (float)luaL_checknumber(L, 1);
            v = *Components<T>::Check(L, 2);
        }
        Components<T>::Push(L, v * s);
        return 1;
    }

    // Only vector / number is supported; 2 / v also arrives here and fails the check of argument
    // 1. Dividing by 0 raises nothing at this point: (1, 0, 0) / 0 has an infinity in x and NaN in
    // y and z, which the next checked use reports.
    template <typename T>
    static int Vector_div(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        T v = *Components<T>::Check(L, 1);
        float s = (float)luaL_checknumber(L, 2);
        Components<T>::Push(L, v / s);
        return 1;
    }

    template <typename T>
    static int Vector_unm(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Components<T>::Push(L, -*Components<T>::Check(L, 1));
        return 1;
    }

    // The order of the operands matters: a * b is the rotation that applies b first and then a.
    // Scaling by a number is not offered, so q * 2 raises the type error for argument 2.
    static int Quat_mul(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Quat a = *CheckQuat(L, 1);
        Quat b = *CheckQuat(L, 2);
        PushQuat(L, a * b);
        return 1;
    }

    // Compares as floats, not as bytes: 0 equals -0, and a NaN differs from everything, itself
    // included.
    static bool Equal4(const float* a, const float* b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }

    // ---- matrix4 ---------------------------------------------------------------------------------------

    static int Matrix4_tostring(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const Matrix4& a = *CheckType<Matrix4>(L, 1, SCRIPT_TYPE_MATRIX4, TYPE_NAME_MATRIX4);
        lua_pushfstring(L, "vmath.%s(%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f)",
                        TYPE_NAME_MATRIX4, Elem(a, 0, 0), Elem(a, 0, 1), Elem(a, 0, 2), Elem(a, 0, 3),
                        Elem(a, 1, 0), Elem(a, 1, 1), Elem(a, 1, 2), Elem(a, 1, 3), Elem(a, 2, 0), Elem(a, 2, 1),
                        Elem(a, 2, 2), Elem(a, 2, 3), Elem(a, 3, 0), Elem(a, 3, 1), Elem(a, 3, 2), Elem(a, 3, 3));
        return 1;
    }

    // A digit '0' to '3' as its value, else -1.
    static int MatrixDigit(char c)
    {
        return (c >= '0' && c <= '3') ? c - '0' : -1;
    }

    // "c<column>" (length 2) sets *column; "m<row><column>" (length 3) sets both. The first character is
    // not examined. False for any other key.
    static bool MatrixKey(const char* key, size_t length, int* row, int* column)
    {
        *row = -1;
        *column = -1;
        // "c2" gives column 2 and leaves row at -1, which tells the callers that a whole column is
        // meant. "m12" gives row 1, column 2. "c4" fails, as MatrixDigit returns -1 for it.
        if (length == 2)
        {
            *column = MatrixDigit(key[1]);
            return *column >= 0;
        }
        if (length == 3)
        {
            *row = MatrixDigit(key[1]);
            *column = MatrixDigit(key[2]);
            return *row >= 0 && *column >= 0;
        }
        return false;
    }

    static const char* MATRIX4_FIELDS_ERROR = "%s.%s only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.";

    static int Matrix4_index(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Matrix4* m = CheckType<Matrix4>(L, 1, SCRIPT_TYPE_MATRIX4, TYPE_NAME_MATRIX4);
        size_t length = 0;
        const char* key = luaL_checklstring(L, 2, &length);
        int row, column;
        if (!MatrixKey(key, length, &row, &column))
            return ZV_LUA_ERROR(MATRIX4_FIELDS_ERROR, SCRIPT_LIB_NAME, TYPE_NAME_MATRIX4);
        // A column is pushed as a new vector4, so m.c0.x = 1 changes only that temporary copy. To
        // change the matrix, a script assigns the column (m.c0 = v) or a single element (m.m00 =
        // 1).
        if (row < 0)
            PushVector4(L, m->getCol(column));
        else
            lua_pushnumber(L, m->getElem(column, row));
        return 1;
    }

    static int Matrix4_newindex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        Matrix4* m = CheckType<Matrix4>(L, 1, SCRIPT_TYPE_MATRIX4, TYPE_NAME_MATRIX4);
        size_t length = 0;
        const char* key = luaL_checklstring(L, 2, &length);
        int row, column;
        if (!MatrixKey(key, length, &row, &column))
            return ZV_LUA_ERROR(MATRIX4_FIELDS_ERROR, SCRIPT_LIB_NAME, TYPE_NAME_MATRIX4);
        // A whole column must be a vector4 free of NaN, whereas a single element takes any number.
        if (row < 0)
            m->setCol(column, *CheckVector4(L, 3));
        else
            m->setElem(column, row, (float)luaL_checknumber(L, 3));
        return 0;
    }

    static int Matrix4_mul(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // Handles number * matrix. It has to come first, because below this point argument 1 is
        // required to be a matrix. lua_isnumber is also true for strings that read as numbers.
        if (lua_isnumber(L, 1))
        {
            float s = (float)lua_tonumber(L, 1);
            PushMatrix4(L, *CheckMatrix4(L, 2) * s);
            return 1;
        }
        Matrix4 m = *CheckMatrix4(L, 1);
        // The type of the second operand picks the result: a matrix or number gives a matrix, a
        // vector4 gives the transformed vector4. A vector3 is refused, so scripts must supply w
        // themselves. With a vector on the left, Lua picks the vector's own __mul and this
        // function is not reached.
        if (IsMatrix4(L, 2))
            PushMatrix4(L, m * *CheckMatrix4(L, 2));
        else if (IsVector4(L, 2))
            PushVector4(L, m * *CheckVector4(L, 2));
        else if (lua_isnumber(L, 2))
            PushMatrix4(L, m * (float)lua_tonumber(L, 2));
        else
            return ZV_LUA_ERROR("%s.%s can only be multiplied with a number, another %s or a %s.", SCRIPT_LIB_NAME,
                                TYPE_NAME_MATRIX4, TYPE_NAME_MATRIX4, TYPE_NAME_VECTOR4);
        return 1;
    }

    static int Matrix4_concat(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        luaL_checkstring(L, 1);
        const Matrix4& m = *CheckType<Matrix4>(L, 2, SCRIPT_TYPE_MATRIX4, TYPE_NAME_MATRIX4);
        // Turns the column storage into row order, so that the text reads row by row: row 1,
        // column 2 goes to rows[1 * 4 + 2], which is rows[6].
        float rows[16];
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
                rows[r * 4 + c] = m.getElem(c, r);
        }
        // The brackets, 15 separators of two characters and the terminator use 33 of the 256 extra
        // bytes, leaving 223 for sixteen numbers, about 13 characters each.
        return ConcatFormatted(L, 256, "%s[%f, %f, %f, %f| %f, %f, %f, %f| %f, %f, %f, %f| %f, %f, %f, %f]", rows, 16);
    }

    static int Matrix4_eq(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Matrix4* a = ToMatrix4(L, 1);
        Matrix4* b = ToMatrix4(L, 2);
        bool equal = a && b;
        for (int c = 0; equal && c < 4; ++c)
            equal = Equal4(&a->getCol(c).x, &b->getCol(c).x);
        lua_pushboolean(L, equal);
        return 1;
    }

    // ---- vector (float array) ------------------------------------------------------------------------

    static int Vector_tostring(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvVMath::FloatVector* v = CheckVector(L, 1);
        lua_pushfstring(L, "%s.%s (size: %d)", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR, v->size);
        return 1;
    }

    // The 0-based element of the integer key at argument 2, raising the index errors of the type.
    static int VectorElement(lua_State* L, LuaStackCheck& zv_lua_stack_check, zvVMath::FloatVector* v)
    {
        lua_Number number = luaL_checknumber(L, 2);
        // Tested apart from the range, since the message below would otherwise offer indices
        // between 1 and 0.
        if (v->size == 0)
            return ZV_LUA_ERROR("%s.%s has no addressable indices, size is 0.", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR);
        int32_t key = 0;
        // A number that NumberToInt32 refuses gets the same error as one out of range, and key is
        // looked at only after a successful conversion. With size 3, keys 1 to 3 become 0 to 2.
        // Unlike a Lua table, reading past the end raises instead of giving nil.
        if (!NumberToInt32(number, &key) || key < 1 || key > v->size)
            return ZV_LUA_ERROR("%s.%s only has valid indices between 1 and %d.", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR,
                                v->size);
        return key - 1;
    }

    static int Vector_index(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvVMath::FloatVector* v = CheckVector(L, 1);
        int i = VectorElement(L, zv_lua_stack_check, v);
        lua_pushnumber(L, v->values[i]);
        return 1;
    }

    static int Vector_newindex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        zvVMath::FloatVector* v = CheckVector(L, 1);
        int i = VectorElement(L, zv_lua_stack_check, v);
        v->values[i] = (float)luaL_checknumber(L, 3);
        return 0;
    }

    static int Vector_len(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_pushnumber(L, CheckVector(L, 1)->size);
        return 1;
    }

    // Uses ToValue because a finaliser should not raise on a foreign argument. Clearing the slot
    // after the delete makes a second call harmless and lets CheckVector recognise a released
    // vector.
    static int Vector_gc(lua_State* L)
    {
        zvVMath::FloatVector** p = ToValue<zvVMath::FloatVector*>(L, 1, SCRIPT_TYPE_VECTOR);
        if (p && *p)
        {
            delete *p;
            *p = 0;
        }
        return 0;
    }

    // ---- Constructors ------------------------------------------------------------------------------

    static int Vmath_Vector(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvVMath::FloatVector* v;
        if (lua_gettop(L) == 0)
        {
            v = new zvVMath::FloatVector(0);
        }
        else
        {
            luaL_checktype(L, 1, LUA_TTABLE);
            // Entries come from 1 up to the table's length, read raw, without metamethods. A value
            // that is not a number becomes 0, as lua_tonumber returns 0 for it: { 1, "x", 3 }
            // gives 1, 0, 3.
            int size = (int)lua_objlen(L, 1);
            v = new zvVMath::FloatVector(size);
            for (int i = 0; i < size; ++i)
            {
                // Until PushVector hands the array to Lua, nothing else owns it. lua_rawgeti and
                // lua_tonumber raise no Lua errors, so swapping in luaL_checknumber here would
                // leak the array on a bad entry. The pop keeps the stack level however long the
                // table is.
                lua_rawgeti(L, 1, i + 1);
                v->values[i] = (float)lua_tonumber(L, -1);
                lua_pop(L, 1);
            }
        }
        PushVector(L, v);
        return 1;
    }

    // No argument gives zeros, a vector3 is copied, and one number fills all components:
    // vector3(2) is (2, 2, 2). Otherwise three numbers are required, so two arguments raise an
    // error for the third; arguments beyond the third are ignored.
    static int Vmath_Vector3(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int n = lua_gettop(L);
        Vector3 v;
        if (n == 0)
            v = Vector3(0.0f);
        else if (n == 1 && IsVector3(L, 1))
            v = *CheckVector3(L, 1);
        else if (n == 1)
            v = Vector3((float)luaL_checknumber(L, 1));
        else
            v = Vector3((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3));
        PushVector3(L, v);
        return 1;
    }

    // Follows the same cases as Vmath_Vector3 with four components. A vector3 is not widened: as a
    // single argument it fails the number check.
    static int Vmath_Vector4(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int n = lua_gettop(L);
        Vector4 v;
        if (n == 0)
            v = Vector4(0.0f);
        else if (n == 1 && IsVector4(L, 1))
            v = *CheckVector4(L, 1);
        else if (n == 1)
            v = Vector4((float)luaL_checknumber(L, 1));
        else
            v = Vector4((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3),
                        (float)luaL_checknumber(L, 4));
        PushVector4(L, v);
        return 1;
    }

    // Without arguments the result is the identity rotation (0, 0, 0, 1), not zeros. A single
    // argument must be a quaternion; there is no form that fills with one number. Four numbers are
    // stored as given, without normalising.
    static int Vmath_Quat(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int n = lua_gettop(L);
        Quat q;
        if (n == 0)
            q = Quat::identity();
        else if (n == 1)
            q = *CheckQuat(L, 1);
        else
            q = Quat((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3),
                     (float)luaL_checknumber(L, 4));
        PushQuat(L, q);
        return 1;
    }

    static int Vmath_Matrix4(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int n = lua_gettop(L);
        Matrix4 m;
        if (n == 0)
            m = Matrix4::identity();
        else if (n == 1)
            m = *CheckMatrix4(L, 1);
        else
            return ZV_LUA_ERROR("A %s.%s can only be constructed with empty argument list or from another %s.",
                                SCRIPT_LIB_NAME, TYPE_NAME_MATRIX4, TYPE_NAME_MATRIX4);
        PushMatrix4(L, m);
        return 1;
    }

    // ---- Quaternions ---------------------------------------------------------------------------------

    static int Vmath_QuatFromTo(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 from = *CheckVector3(L, 1);
        Vector3 to = *CheckVector3(L, 2);
        PushQuat(L, Quat::rotation(from, to));
        return 1;
    }

    // Scripts pass the axis first and the angle second, the library wants them the other way
    // round. The angle is in radians and the axis is expected to be of unit length.
    static int Vmath_QuatAxisAngle(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 axis = *CheckVector3(L, 1);
        float angle = (float)luaL_checknumber(L, 2);
        PushQuat(L, Quat::rotation(angle, axis));
        return 1;
    }

    // The three vectors become the columns of a rotation matrix, which is then converted. The
    // result is a proper rotation only if they are of unit length and at right angles to each
    // other.
    static int Vmath_QuatBasis(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 x = *CheckVector3(L, 1);
        Vector3 y = *CheckVector3(L, 2);
        Vector3 z = *CheckVector3(L, 3);
        PushQuat(L, Quat(Matrix3(x, y, z)));
        return 1;
    }

    static int Vmath_QuatRotationX(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushQuat(L, Quat::rotationX((float)luaL_checknumber(L, 1)));
        return 1;
    }

    static int Vmath_QuatRotationY(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushQuat(L, Quat::rotationY((float)luaL_checknumber(L, 1)));
        return 1;
    }

    static int Vmath_QuatRotationZ(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushQuat(L, Quat::rotationZ((float)luaL_checknumber(L, 1)));
        return 1;
    }

    // ---- Matrices ------------------------------------------------------------------------------------

    static void WarnZeroNear(lua_State* L)
    {
        // Level 1 is the function that called the running C function, so the prefix names the
        // script line that asked for the projection. luaL_where pushes that text, and the pop
        // below takes it off again to keep the caller's stack count right.
        luaL_where(L, 1);
        ZV_LOG_WARNING("%sperspective projection invalid, znear = 0", lua_tostring(L, -1));
        lua_pop(L, 1);
    }

    static int Vmath_Matrix4Frustum(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        float left = (float)luaL_checknumber(L, 1);
        float right = (float)luaL_checknumber(L, 2);
        float bottom = (float)luaL_checknumber(L, 3);
        float top = (float)luaL_checknumber(L, 4);
        float z_near = (float)luaL_checknumber(L, 5);
        float z_far = (float)luaL_checknumber(L, 6);
        // Only a warning: the matrix is still built and returned. The test is on the value
        // narrowed to float, so a tiny number such as 1e-50 counts as 0 too.
        if (z_near == 0.0f)
            WarnZeroNear(L);
        PushMatrix4(L, Matrix4::frustum(left, right, bottom, top, z_near, z_far));
        return 1;
    }

    static int Vmath_Matrix4LookAt(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 eye = *CheckVector3(L, 1);
        Vector3 target = *CheckVector3(L, 2);
        Vector3 up = *CheckVector3(L, 3);
        // eye and target are positions and are converted to points, while up is a direction and
        // stays a vector. The result is a view matrix, which takes world coordinates into the
        // space of the eye.
        PushMatrix4(L, Matrix4::lookAt(Point3(eye), Point3(target), up));
        return 1;
    }

    static int Vmath_Matrix4Orthographic(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        float left = (float)luaL_checknumber(L, 1);
        float right = (float)luaL_checknumber(L, 2);
        float bottom = (float)luaL_checknumber(L, 3);
        float top = (float)luaL_checknumber(L, 4);
        float z_near = (float)luaL_checknumber(L, 5);
        float z_far = (float)luaL_checknumber(L, 6);
        PushMatrix4(L, Matrix4::orthographic(left, right, bottom, top, z_near, z_far));
        return 1;
    }

    // The field of view is the vertical one, in radians, and aspect is width divided by height. A
    // near plane of 0 is treated as in Vmath_Matrix4Frustum.
    static int Vmath_Matrix4Perspective(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        float fov = (float)luaL_checknumber(L, 1);
        float aspect = (float)luaL_checknumber(L, 2);
        float z_near = (float)luaL_checknumber(L, 3);
        float z_far = (float)luaL_checknumber(L, 4);
        if (z_near == 0.0f)
            WarnZeroNear(L);
        PushMatrix4(L, Matrix4::perspective(fov, aspect, z_near, z_far));
        return 1;
    }

    static int Vmath_Matrix4FromQuat(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, Matrix4::rotation(*CheckQuat(L, 1)));
        return 1;
    }

    static int Vmath_Matrix4AxisAngle(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 axis = *CheckVector3(L, 1);
        float angle = (float)luaL_checknumber(L, 2);
        PushMatrix4(L, Matrix4::rotation(angle, axis));
        return 1;
    }

    static int Vmath_Matrix4RotationX(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, Matrix4::rotationX((float)luaL_checknumber(L, 1)));
        return 1;
    }

    static int Vmath_Matrix4RotationY(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, Matrix4::rotationY((float)luaL_checknumber(L, 1)));
        return 1;
    }

    static int Vmath_Matrix4RotationZ(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, Matrix4::rotationZ((float)luaL_checknumber(L, 1)));
        return 1;
    }

    // For a vector4 only x, y and z count: (1, 2, 3, 9) translates by (1, 2, 3). Its w still goes
    // through the NaN check, so a NaN there raises although the value would be dropped.
    static int Vmath_Matrix4Translation(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 t;
        if (IsVector3(L, 1))
            t = *CheckVector3(L, 1);
        else if (IsVector4(L, 1))
            t = CheckVector4(L, 1)->getXYZ();
        else
            return ZV_LUA_ERROR("%s.%s accepts (%s|%s) as arguments.", SCRIPT_LIB_NAME, "matrix4_translation",
                                TYPE_NAME_VECTOR3, TYPE_NAME_VECTOR4);
        PushMatrix4(L, Matrix4::translation(t));
        return 1;
    }

    static int Vmath_Inv(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, zvVectormath::inverse(*CheckMatrix4(L, 1)));
        return 1;
    }

    // A shortcut for matrices made only of rotation and translation, whose 3x3 part can be
    // inverted by transposing it. With scaling or a projection the result is not the inverse;
    // Vmath_Inv handles the general case.
    static int Vmath_OrthoInv(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushMatrix4(L, zvVectormath::orthoInverse(*CheckMatrix4(L, 1)));
        return 1;
    }

    // ---- Vector functions ------------------------------------------------------------------------------

    // The shared type of the two arguments of dot and mul_per_elem: vector3 or vector4, else the errors
    // of those functions.
    static ScriptUserType CheckPairType(lua_State* L, LuaStackCheck& zv_lua_stack_check, const char* function_name)
    {
        ScriptUserType a = GetType(L, 1);
        ScriptUserType b = GetType(L, 2);
        // The mismatch is tested first, so a vector3 with a number reports differing types. Two
        // numbers are both of unknown type, pass this test and get the second error. The casts
        // only fit the error expression to the return type.
        if (a != b)
            return (ScriptUserType)ZV_LUA_ERROR("%s.%s Arguments needs to be of same type!", SCRIPT_LIB_NAME,
                                                function_name);
        if (a != SCRIPT_TYPE_VECTOR3 && a != SCRIPT_TYPE_VECTOR4)
            return (ScriptUserType)ZV_LUA_ERROR("%s.%s accepts (%s|%s) as arguments.", SCRIPT_LIB_NAME, function_name,
                                                TYPE_NAME_VECTOR3, TYPE_NAME_VECTOR4);
        return a;
    }

    // Calls f with argument 1 and 2 as the vector type they share (the dot and mul_per_elem rule).
    template <typename F>
    static int WithVectorPair(lua_State* L, const char* function_name, F f)
    {
        // f is a generic lambda, compiled once for each vector type, and must push exactly one
        // value to match the stack check and the returned count. The else branch can rely on
        // vector4, since CheckPairType lets nothing else through.
        ZV_LUA_STACK_CHECK(L, 1);
        if (CheckPairType(L, zv_lua_stack_check, function_name) == SCRIPT_TYPE_VECTOR3)
        {
            Vector3 a = *CheckVector3(L, 1);
            f(a, *CheckVector3(L, 2));
        }
        else
        {
            Vector4 a = *CheckVector4(L, 1);
            f(a, *CheckVector4(L, 2));
        }
        return 1;
    }

    static int Vmath_Dot(lua_State* L)
    {
        return WithVectorPair(L, "dot", [L](const auto& a, const auto& b) { lua_pushnumber(L, zvVectormath::dot(a, b)); });
    }

    static int Vmath_MulPerElem(lua_State* L)
    {
        return WithVectorPair(L, "mul_per_elem", [L](const auto& a, const auto& b) {
            // decltype(a) is a reference to const, for which Components has no specialisation.
            // decay strips it down to the plain vector type, so that the result is pushed as the
            // type of the arguments.
            Components<typename std::decay<decltype(a)>::type>::Push(L, zvVectormath::mulPerElem(a, b));
        });
    }

    // Calls f with argument 1 when it is a vector3, vector4 or quat (length_sqr, length and normalize).
    template <typename F>
    static int WithLengthType(lua_State* L, const char* name, F f)
    {
        // As in WithVectorPair, f must push exactly one value. Float array vectors and matrices
        // are refused by the default case.
        ZV_LUA_STACK_CHECK(L, 1);
        switch (GetType(L, 1))
        {
            case SCRIPT_TYPE_VECTOR3: f(*CheckVector3(L, 1)); break;
            case SCRIPT_TYPE_VECTOR4: f(*CheckVector4(L, 1)); break;
            case SCRIPT_TYPE_QUAT:    f(*CheckQuat(L, 1)); break;
            default:
                return ZV_LUA_ERROR("%s.%s accepts (%s|%s|%s) as argument.", SCRIPT_LIB_NAME, name, TYPE_NAME_VECTOR3,
                                    TYPE_NAME_VECTOR4, TYPE_NAME_QUAT);
        }
        return 1;
    }

    // The sum of the squares, for a quaternion too.
    static float LengthSqr(const Vector3& v) { return zvVectormath::lengthSqr(v); }
    static float LengthSqr(const Vector4& v) { return zvVectormath::lengthSqr(v); }
    // The library's norm of a quaternion is the sum of the squares without a root: (1, 2, 2, 4)
    // gives 25, where length gives 5. The overloads let one generic lambda serve all three types.
    static float LengthSqr(const Quat& q)    { return zvVectormath::norm(q); }

    static int Vmath_LengthSqr(lua_State* L)
    {
        return WithLengthType(L, "lengthSqr", [L](const auto& v) { lua_pushnumber(L, LengthSqr(v)); });
    }

    static int Vmath_Length(lua_State* L)
    {
        return WithLengthType(L, "length", [L](const auto& v) { lua_pushnumber(L, zvVectormath::length(v)); });
    }

    // The result has the type of the argument, and the argument itself is left unchanged.
    static int Vmath_Normalize(lua_State* L)
    {
        return WithLengthType(L, "normalize", [L](const auto& v) {
            Components<typename std::decay<decltype(v)>::type>::Push(L, zvVectormath::normalize(v));
        });
    }

    // Defined for vector3 only. Swapping the arguments flips the sign: (1, 0, 0) and (0, 1, 0)
    // give (0, 0, 1), the other order (0, 0, -1).
    static int Vmath_Cross(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 a = *CheckVector3(L, 1);
        Vector3 b = *CheckVector3(L, 2);
        PushVector3(L, zvVectormath::cross(a, b));
        return 1;
    }

    // t is not limited to 0 to 1, so values outside extrapolate: lerp(1.5, 10, 20) is 25.
    // Quaternions are blended component by component, so the result is generally shorter than unit
    // length; scripts that need a rotation normalise it or use slerp.
    static int Vmath_Lerp(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        float t = (float)luaL_checknumber(L, 1);
        ScriptUserType a = GetType(L, 2);
        ScriptUserType b = GetType(L, 3);
        // a == b alone is not enough, because two plain numbers are both of unknown type. Pairs
        // that match no user type fall through to the number case.
        if (a == b && a == SCRIPT_TYPE_VECTOR3)
        {
            PushVector3(L, zvVectormath::lerp(t, *CheckVector3(L, 2), *CheckVector3(L, 3)));
        }
        else if (a == b && a == SCRIPT_TYPE_VECTOR4)
        {
            PushVector4(L, zvVectormath::lerp(t, *CheckVector4(L, 2), *CheckVector4(L, 3)));
        }
        else if (a == b && a == SCRIPT_TYPE_QUAT)
        {
            PushQuat(L, zvVectormath::lerp(t, *CheckQuat(L, 2), *CheckQuat(L, 3)));
        }
        else if (lua_isnumber(L, 2) && lua_isnumber(L, 3))
        {
            // The numbers are narrowed to float before the sum is done in double, so large
            // integers lose digits: 16777217 becomes 16777216.
            double from = (float)lua_tonumber(L, 2);
            double to = (float)lua_tonumber(L, 3);
            lua_pushnumber(L, from + (double)t * (to - from));
        }
        else
        {
            return ZV_LUA_ERROR("%s.%s takes one number and a pair of either %s.%ss, %s.%ss, %s.%ss or numbers as "
                                "arguments.",
                                SCRIPT_LIB_NAME, "lerp", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR3, SCRIPT_LIB_NAME,
                                TYPE_NAME_VECTOR4, SCRIPT_LIB_NAME, TYPE_NAME_QUAT);
        }
        return 1;
    }

    // The types of the pair are examined before t is read, so a wrong pair gets the message of
    // this function even when t is no number either. Unlike lerp there is no form for two numbers.
    // The inputs are expected to be of unit length.
    static int Vmath_Slerp(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        ScriptUserType a = GetType(L, 2);
        ScriptUserType b = GetType(L, 3);
        if (a == b && a == SCRIPT_TYPE_VECTOR3)
        {
            float t = (float)luaL_checknumber(L, 1);
            PushVector3(L, zvVectormath::slerp(t, *CheckVector3(L, 2), *CheckVector3(L, 3)));
        }
        else if (a == b && a == SCRIPT_TYPE_VECTOR4)
        {
            float t = (float)luaL_checknumber(L, 1);
            PushVector4(L, zvVectormath::slerp(t, *CheckVector4(L, 2), *CheckVector4(L, 3)));
        }
        else if (a == b && a == SCRIPT_TYPE_QUAT)
        {
            // Quaternions are taken as they are: no NaN test.
            float t = (float)luaL_checknumber(L, 1);
            // GetType has already matched both arguments, so ToQuat cannot return null here.
            PushQuat(L, zvVectormath::slerp(t, *ToQuat(L, 2), *ToQuat(L, 3)));
        }
        else
        {
            return ZV_LUA_ERROR("%s.%s takes one number and either two %s.%s or two %s.%s as arguments.",
                                SCRIPT_LIB_NAME, "slerp", SCRIPT_LIB_NAME, TYPE_NAME_VECTOR3, SCRIPT_LIB_NAME,
                                TYPE_NAME_QUAT);
        }
        return 1;
    }

    // Negates x, y and z and keeps w. For a unit quaternion this is the inverse rotation.
    static int Vmath_Conj(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        PushQuat(L, zvVectormath::conj(*CheckQuat(L, 1)));
        return 1;
    }

    // The quaternion comes first, then the vector. It is used as given, so it should be of unit
    // length for a pure rotation.
    static int Vmath_Rotate(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Quat q = *CheckQuat(L, 1);
        Vector3 v = *CheckVector3(L, 2);
        PushVector3(L, zvVectormath::rotate(q, v));
        return 1;
    }

    // Returns a number, not a vector: the factor by which the second vector must be scaled to give
    // the projection of the first. For (2, 3, 0) onto (4, 0, 0) it is 8 / 16 = 0.5, and 0.5 times
    // the second vector is (2, 0, 0).
    static int Vmath_Project(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        Vector3 a = *CheckVector3(L, 1);
        Vector3 b = *CheckVector3(L, 2);
        float length_sqr = zvVectormath::lengthSqr(b);
        // Keeps the division below from dividing by 0. The test is on the square, so a vector as
        // short as 1e-30, whose square underflows to 0 in float, is refused as well.
        if (length_sqr == 0.0f)
            return ZV_LUA_ERROR("The second %s.%s to %s.%s must have a length bigger than 0.", SCRIPT_LIB_NAME,
                                TYPE_NAME_VECTOR3, SCRIPT_LIB_NAME, "project");
        lua_pushnumber(L, zvVectormath::dot(a, b) / length_sqr);
        return 1;
    }

    // ---- Registration --------------------------------------------------------------------------------

    static const luaL_Reg VECTOR_META[] = {
        { "__tostring", Vector_tostring },
        { "__index", Vector_index },
        { "__newindex", Vector_newindex },
        { "__len", Vector_len },
        { "__gc", Vector_gc },
        { 0, 0 },
    };

    // Lua finds these functions through the metatable that NewValue attaches. Operators left out
    // of a table raise Lua's own error. The row of zeros ends the list and must stay last.
    static const luaL_Reg VECTOR3_META[] = {
        { "__tostring", Components_tostring<Vector3> },
        { "__index", Components_index<Vector3> },
        { "__newindex", Components_newindex<Vector3> },
        { "__add", Vector_add<Vector3> },
        { "__sub", Vector_sub<Vector3> },
        { "__mul", Vector_mul<Vector3> },
        { "__div", Vector_div<Vector3> },
        { "__unm", Vector_unm<Vector3> },
        { "__concat", Components_concat<Vector3> },
        { "__eq", Components_eq<Vector3> },
        { 0, 0 },
    };

    static const luaL_Reg VECTOR4_META[] = {
        { "__tostring", Components_tostring<Vector4> },
        { "__index", Components_index<Vector4> },
        { "__newindex", Components_newindex<Vector4> },
        { "__add", Vector_add<Vector4> },
        { "__sub", Vector_sub<Vector4> },
        { "__mul", Vector_mul<Vector4> },
        { "__div", Vector_div<Vector4> },
        { "__unm", Vector_unm<Vector4> },
        { "__concat", Components_concat<Vector4> },
        { "__eq", Components_eq<Vector4> },
        { 0, 0 },
    };

    // Has no __add, __sub, __div or __unm, so those operators do not work on quaternions.
    static const luaL_Reg QUAT_META[] = {
        { "__tostring", Components_tostring<Quat> },
        { "__index", Components_index<Quat> },
        { "__newindex", Components_newindex<Quat> },
        { "__mul", Quat_mul },
        { "__concat", Components_concat<Quat> },
        { "__eq", Components_eq<Quat> },
        { 0, 0 },
    };

    static const luaL_Reg MATRIX4_META[] = {
        { "__tostring", Matrix4_tostring },
        { "__index", Matrix4_index },
        { "__newindex", Matrix4_newindex },
        { "__mul", Matrix4_mul },
        { "__concat", Matrix4_concat },
        { "__eq", Matrix4_eq },
        { 0, 0 },
    };

    // The keys are the names scripts call on the vmath table, so renaming one breaks scripts. A
    // new function needs a row here, above the closing row of zeros.
    static const luaL_Reg VMATH_FUNCTIONS[] = {
        { "vector", Vmath_Vector },
        { "vector3", Vmath_Vector3 },
        { "vector4", Vmath_Vector4 },
        { "quat", Vmath_Quat },
        { "matrix4", Vmath_Matrix4 },
        { "quat_from_to", Vmath_QuatFromTo },
        { "quat_axis_angle", Vmath_QuatAxisAngle },
        { "quat_basis", Vmath_QuatBasis },
        { "quat_rotation_x", Vmath_QuatRotationX },
        { "quat_rotation_y", Vmath_QuatRotationY },
        { "quat_rotation_z", Vmath_QuatRotationZ },
        { "matrix4_frustum", Vmath_Matrix4Frustum },
        { "matrix4_look_at", Vmath_Matrix4LookAt },
        { "matrix4_orthographic", Vmath_Matrix4Orthographic },
        { "matrix4_perspective", Vmath_Matrix4Perspective },
        { "matrix4_from_quat", Vmath_Matrix4FromQuat },
        { "matrix4_axis_angle", Vmath_Matrix4AxisAngle },
        { "matrix4_rotation_x", Vmath_Matrix4RotationX },
        { "matrix4_rotation_y", Vmath_Matrix4RotationY },
        { "matrix4_rotation_z", Vmath_Matrix4RotationZ },
        { "matrix4_translation", Vmath_Matrix4Translation },
        { "dot", Vmath_Dot },
        { "length_sqr", Vmath_LengthSqr },
        { "length", Vmath_Length },
        { "normalize", Vmath_Normalize },
        { "cross", Vmath_Cross },
        { "lerp", Vmath_Lerp },
        { "slerp", Vmath_Slerp },
        { "conj", Vmath_Conj },
        { "rotate", Vmath_Rotate },
        { "project", Vmath_Project },
        { "inv", Vmath_Inv },
        { "ortho_inv", Vmath_OrthoInv },
        { "mul_per_elem", Vmath_MulPerElem },
        { 0, 0 },
    };

    // Must run before any value is pushed or checked: NewValue looks up the metatables registered
    // here, and ToValue rejects everything while the hashes are still 0. A new type needs an
    // enumerator before SCRIPT_TYPE_UNKNOWN and a line here.
    void InitializeVmath(lua_State* L)
    {
        int top = lua_gettop(L);
        TYPE_HASHES[SCRIPT_TYPE_VECTOR] = RegisterUserType(L, TYPE_NAME_VECTOR, 0, VECTOR_META);
        TYPE_HASHES[SCRIPT_TYPE_VECTOR3] = RegisterUserType(L, TYPE_NAME_VECTOR3, 0, VECTOR3_META);
        TYPE_HASHES[SCRIPT_TYPE_VECTOR4] = RegisterUserType(L, TYPE_NAME_VECTOR4, 0, VECTOR4_META);
        TYPE_HASHES[SCRIPT_TYPE_QUAT] = RegisterUserType(L, TYPE_NAME_QUAT, 0, QUAT_META);
        TYPE_HASHES[SCRIPT_TYPE_MATRIX4] = RegisterUserType(L, TYPE_NAME_MATRIX4, 0, MATRIX4_META);
        // luaL_register leaves the module table on the stack, which the pop removes. The assertion
        // then confirms that the registrations as a whole left the stack as it was.
        luaL_register(L, SCRIPT_LIB_NAME, VMATH_FUNCTIONS);
        lua_pop(L, 1);
        assert(lua_gettop(L) == top);
        (void)top;
    }
}
