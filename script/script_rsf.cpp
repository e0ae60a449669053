// Conversion between rsf messages and Lua tables, and the registry of message decoders.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "zvsdk/script/script_rsf.h"

#include <assert.h>
#include <string.h>

#include "rsf/rsf.h"
#include "script/proto/lua_ref_rsf.h"
#include "script/script_private.h"
#include "zvlib/hashtable.h"
#include "zvsdk/script/script_vmath.h"

namespace zvScript
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    // Decoders by descriptor address. Filled at start-up, read afterwards.
    zvHashTable64<RSFDecoder> g_Decoders;

    static const uint32_t DECODERS_GROWTH = 128;

    // Stack slots one level of either conversion may use: the table, a field value, an element, and what
    // the type tests and pushes of a value take on top of them.
    static const int STACK_SLOTS_PER_LEVEL = 8;

    // The Lua values the maths messages and the Lua reference map onto, told apart by the exact name of
    // the sub-message descriptor.
    enum MessageKind
    {
        KIND_TABLE,
        KIND_VECTOR3,
        KIND_POINT3,
        KIND_VECTOR4,
        KIND_QUAT,
        KIND_MATRIX4,
        KIND_LUA_REF,
    };

    static MessageKind GetMessageKind(const zvRSF::Descriptor* desc)
    {
        static const struct { const char* m_Name; MessageKind m_Kind; } kinds[] = {
            { "vector3", KIND_VECTOR3 }, { "point3", KIND_POINT3 },   { "vector4", KIND_VECTOR4 },
            { "quat", KIND_QUAT },       { "matrix4", KIND_MATRIX4 }, { "lua_ref", KIND_LUA_REF },
        };
        for (uint32_t i = 0; i < sizeof(kinds) / sizeof(kinds[0]); ++i)
        {
            if (strcmp(desc->m_Name, kinds[i].m_Name) == 0)
                return kinds[i].m_Kind;
        }
        return KIND_TABLE;
    }

    // Bytes of one element of a repeated field (and of a member of that type); 0 for a type that the
    // conversion does not support.
    static uint32_t ElementSize(const zvRSF::FieldDescriptor* field)
    {
        switch (field->m_Type)
        {
            case zvRSF::TYPE_FLOAT:
            case zvRSF::TYPE_INT32:
            case zvRSF::TYPE_UINT32:
            case zvRSF::TYPE_ENUM:
                return 4;
            case zvRSF::TYPE_UINT64:
            case zvRSF::TYPE_STRING:
                return 8;
            case zvRSF::TYPE_BOOL:
                return 1;
            case zvRSF::TYPE_MESSAGE:
                return field->m_MessageDescriptor->m_Size;
            default:
                return 0;
        }
    }

    // ---- Lua to rsf ----------------------------------------------------------------------------------

    // The flat message being written: the struct at the start of m_Buffer, the data area behind it
    // growing at m_Cursor. Every reference stored in the message is an offset from m_Buffer.
    struct RSFWriter
    {
        lua_State* m_L;
        char*      m_Buffer;
        uint32_t   m_BufferSize;
        uint32_t   m_Cursor;
    };

    static void WriteOffset(char* destination, uintptr_t offset)
    {
        memcpy(destination, &offset, sizeof(offset));
    }

    // Copies a string with its terminator into the data area and stores its offset at destination.
    static void WriteString(RSFWriter* writer, char* destination, const char* text, size_t length)
    {
        if (length >= writer->m_BufferSize - writer->m_Cursor)
            luaL_error(writer->m_L, "Message data doesn't fit");
        memcpy(writer->m_Buffer + writer->m_Cursor, text, length);
        writer->m_Buffer[writer->m_Cursor + length] = 0;
        WriteOffset(destination, writer->m_Cursor);
        writer->m_Cursor += (uint32_t)length + 1;
    }

    // The schema default of a field that has one.
    static void WriteDefault(RSFWriter* writer, const zvRSF::FieldDescriptor* field, char* destination)
    {
        const char* value = field->m_DefaultValue;
        switch (field->m_Type)
        {
            case zvRSF::TYPE_FLOAT:
            case zvRSF::TYPE_INT32:
            case zvRSF::TYPE_UINT32:
            case zvRSF::TYPE_ENUM:
                memcpy(destination, value, 4);
                break;
            case zvRSF::TYPE_UINT64:
                memcpy(destination, value, 8);
                break;
            case zvRSF::TYPE_BOOL:
                destination[0] = value[0] != 0;
                break;
            case zvRSF::TYPE_STRING:
                WriteString(writer, destination, value, strlen(value));
                break;
            default:
                luaL_error(writer->m_L, "Unsupported type %d for default value in field %s", (int)field->m_Type,
                           field->m_Name);
        }
    }

    // A missing optional field: its default, else its zero value. The buffer is cleared before the
    // conversion, so zero values only need writing where zero is not a valid value (strings).
    static void WriteMissing(RSFWriter* writer, const zvRSF::FieldDescriptor* field, char* destination)
    {
        lua_State* L = writer->m_L;
        if (field->m_Label == zvRSF::LABEL_REQUIRED || field->m_Label == zvRSF::LABEL_REPEATED)
            luaL_error(L, "Field %s not specified in table", field->m_Name);
        if (field->m_DefaultValue)
        {
            WriteDefault(writer, field, destination);
            return;
        }
        switch (field->m_Type)
        {
            case zvRSF::TYPE_MESSAGE:
            {
                // The defaults of the sub-message's own fields, one level deep. Its other bytes stay zero;
                // a string left so has offset 0, which readers take as no string (as the rsf loader does).
                const zvRSF::Descriptor* sub = field->m_MessageDescriptor;
                for (uint32_t i = 0; i < sub->m_FieldCount; ++i)
                {
                    const zvRSF::FieldDescriptor* sub_field = &sub->m_Fields[i];
                    if (sub_field->m_DefaultValue)
                        WriteDefault(writer, sub_field, destination + sub_field->m_Offset);
                }
                break;
            }
            case zvRSF::TYPE_FLOAT:
            case zvRSF::TYPE_UINT64:
            case zvRSF::TYPE_INT32:
            case zvRSF::TYPE_UINT32:
            case zvRSF::TYPE_ENUM:
            case zvRSF::TYPE_BOOL:
                break;
            case zvRSF::TYPE_STRING:
                WriteString(writer, destination, "", 0);
                break;
            default:
                luaL_error(L, "Unsupported type %d for unity value in field %s", (int)field->m_Type, field->m_Name);
        }
    }

    static void DoCheckRSF(RSFWriter* writer, const zvRSF::Descriptor* desc, char* message, int table_index,
                           uint32_t depth);

    // One value (a singular field or an element of a repeated one) from the Lua value at `index`.
    static void WriteValue(RSFWriter* writer, const zvRSF::FieldDescriptor* field, char* destination, int index,
                           uint32_t depth)
    {
        lua_State* L = writer->m_L;
        switch (field->m_Type)
        {
            case zvRSF::TYPE_FLOAT:
            {
                float value = (float)luaL_checknumber(L, index);
                memcpy(destination, &value, sizeof(value));
                break;
            }
            case zvRSF::TYPE_UINT64:
            {
                zvhash_t value = CheckHash(L, index);
                memcpy(destination, &value, sizeof(value));
                break;
            }
            case zvRSF::TYPE_INT32:
            case zvRSF::TYPE_UINT32:
            case zvRSF::TYPE_ENUM:
            {
                // 32 bits of the integer, whichever the signedness of the field.
                uint32_t value = (uint32_t)(uint64_t)luaL_checkinteger(L, index);
                memcpy(destination, &value, sizeof(value));
                break;
            }
            case zvRSF::TYPE_BOOL:
                destination[0] = lua_toboolean(L, index) != 0;
                break;
            case zvRSF::TYPE_STRING:
            {
                size_t length = 0;
                const char* text = luaL_checklstring(L, index, &length);
                WriteString(writer, destination, text, length);
                break;
            }
            case zvRSF::TYPE_MESSAGE:
            {
                const zvRSF::Descriptor* sub = field->m_MessageDescriptor;
                switch (GetMessageKind(sub))
                {
                    case KIND_VECTOR3:
                    {
                        const Vector3* v = CheckVector3(L, index);
                        Vector3 value(v->x, v->y, v->z);
                        memcpy(destination, &value, sizeof(value));
                        break;
                    }
                    case KIND_POINT3:
                    {
                        const Vector3* v = CheckVector3(L, index);
                        Point3 value(v->x, v->y, v->z);
                        memcpy(destination, &value, sizeof(value));
                        break;
                    }
                    case KIND_VECTOR4:
                        memcpy(destination, CheckVector4(L, index), sizeof(Vector4));
                        break;
                    case KIND_QUAT:
                        memcpy(destination, CheckQuat(L, index), sizeof(Quat));
                        break;
                    case KIND_MATRIX4:
                        memcpy(destination, CheckMatrix4(L, index), sizeof(Matrix4));
                        break;
                    case KIND_TABLE:
                    case KIND_LUA_REF:
                        DoCheckRSF(writer, sub, destination, index, depth + 1);
                        break;
                }
                break;
            }
            default:
                luaL_error(L, "Unsupported type %d in field %s", (int)field->m_Type, field->m_Name);
        }
    }

    // A repeated field from the table at `index`: its elements 1 to #t in an array at the next 16-byte
    // aligned address of the data area.
    static void WriteRepeated(RSFWriter* writer, const zvRSF::FieldDescriptor* field, char* destination, int index,
                              uint32_t depth)
    {
        lua_State* L = writer->m_L;
        luaL_checktype(L, index, LUA_TTABLE);
        uint32_t element_size = ElementSize(field);
        if (element_size == 0)
            luaL_error(L, "Unsupported type %d in field %s", (int)field->m_Type, field->m_Name);

        uint64_t count = lua_objlen(L, index);
        uintptr_t base = (uintptr_t)writer->m_Buffer;
        uint64_t start = ((base + writer->m_Cursor + 15) & ~(uintptr_t)15) - base;
        if (start > writer->m_BufferSize || count * element_size > writer->m_BufferSize - start)
            luaL_error(L, "Message too large.");
        // The elements' own strings and arrays go behind the array.
        writer->m_Cursor = (uint32_t)(start + count * element_size);

        zvRSF::RepeatedField repeated;
        repeated.m_Array = (uintptr_t)start;
        repeated.m_ArrayCount = (uint32_t)count;
        memcpy(destination, &repeated.m_Array, sizeof(repeated.m_Array));
        memcpy(destination + sizeof(repeated.m_Array), &repeated.m_ArrayCount, sizeof(repeated.m_ArrayCount));

        for (uint32_t i = 0; i < count; ++i)
        {
            lua_rawgeti(L, index, (int)i + 1);
            WriteValue(writer, field, writer->m_Buffer + start + (uint64_t)i * element_size, lua_gettop(L), depth);
            lua_pop(L, 1);
        }
    }

    static void DoCheckRSF(RSFWriter* writer, const zvRSF::Descriptor* desc, char* message, int table_index,
                           uint32_t depth)
    {
        lua_State* L = writer->m_L;
        luaL_checktype(L, table_index, LUA_TTABLE);
        if (depth >= MAX_RSF_NESTING_DEPTH)
            luaL_error(L, "Message %s nested deeper than %d levels", desc->m_Name, (int)MAX_RSF_NESTING_DEPTH);
        luaL_checkstack(L, STACK_SLOTS_PER_LEVEL, "message nested too deeply");

        for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
        {
            const zvRSF::FieldDescriptor* field = &desc->m_Fields[i];
            char* destination = message + field->m_Offset;
            lua_pushstring(L, field->m_Name);
            lua_rawget(L, table_index);
            int value_index = lua_gettop(L);
            if (lua_isnil(L, value_index))
                WriteMissing(writer, field, destination);
            else if (field->m_Label == zvRSF::LABEL_REPEATED)
                WriteRepeated(writer, field, destination, value_index, depth);
            else
                WriteValue(writer, field, destination, value_index, depth);
            lua_pop(L, 1);
        }
    }

    uint32_t CheckRSF(lua_State* L, const zvRSF::Descriptor* desc, char* buffer, uint32_t buffer_size, int index)
    {
        assert(desc != 0);
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        if (desc->m_Size > buffer_size)
            luaL_error(L, "sizeof(%s) > %d", desc->m_Name, (int)buffer_size);
        // Every byte the caller may post is defined: sub-messages left out of the table and the padding
        // of the data area stay zero rather than holding whatever the buffer held.
        memset(buffer, 0, buffer_size);
        RSFWriter writer;
        writer.m_L = L;
        writer.m_Buffer = buffer;
        writer.m_BufferSize = buffer_size;
        writer.m_Cursor = desc->m_Size;
        DoCheckRSF(&writer, desc, buffer, index, 0);
        return writer.m_Cursor;
    }

    // ---- rsf to Lua ----------------------------------------------------------------------------------

    // The message being read: references are offsets from m_Base, or addresses.
    struct RSFReader
    {
        lua_State*  m_L;
        const char* m_Base;
        uint32_t    m_RootSize;
        bool        m_PointersAreOffsets;
    };

    // The address of a reference; null for none. Data lies behind the root struct, so an offset that
    // points into it is no reference (the rsf loader leaves absent strings so).
    static const char* ResolveReference(const RSFReader* reader, uintptr_t reference)
    {
        if (!reader->m_PointersAreOffsets)
            return (const char*)reference;
        return reference < reader->m_RootSize ? 0 : reader->m_Base + reference;
    }

    static void DoPushRSF(const RSFReader* reader, const zvRSF::Descriptor* desc, const char* message, uint32_t depth);

    // The value of a Lua reference: entry ref of the table the registry holds under context_table_ref.
    static void PushLuaRef(lua_State* L, const char* data)
    {
        zvScriptRSF::LuaRef ref;
        memcpy(&ref, data, sizeof(ref));
        if (ref.m_Ref == 0)
        {
            lua_pushnil(L);
            return;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref.m_ContextTableRef);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_rawgeti(L, -1, ref.m_Ref);
        lua_remove(L, -2);
    }

    static void PushValue(const RSFReader* reader, const zvRSF::FieldDescriptor* field, const char* data,
                          uint32_t depth)
    {
        lua_State* L = reader->m_L;
        switch (field->m_Type)
        {
            case zvRSF::TYPE_FLOAT:
            {
                float value;
                memcpy(&value, data, sizeof(value));
                lua_pushnumber(L, value);
                break;
            }
            case zvRSF::TYPE_UINT64:
            {
                zvhash_t value;
                memcpy(&value, data, sizeof(value));
                PushHash(L, value);
                break;
            }
            case zvRSF::TYPE_INT32:
            case zvRSF::TYPE_UINT32:
            case zvRSF::TYPE_ENUM:
            {
                int32_t value;
                memcpy(&value, data, sizeof(value));
                lua_pushinteger(L, value);
                break;
            }
            case zvRSF::TYPE_BOOL:
                lua_pushboolean(L, data[0] != 0);
                break;
            case zvRSF::TYPE_STRING:
            {
                uintptr_t reference;
                memcpy(&reference, data, sizeof(reference));
                const char* text = ResolveReference(reader, reference);
                lua_pushstring(L, text ? text : "");
                break;
            }
            case zvRSF::TYPE_MESSAGE:
            {
                const zvRSF::Descriptor* sub = field->m_MessageDescriptor;
                switch (GetMessageKind(sub))
                {
                    case KIND_VECTOR3:
                    case KIND_POINT3:
                    {
                        float f[3];
                        memcpy(f, data, sizeof(f));
                        PushVector3(L, Vector3(f[0], f[1], f[2]));
                        break;
                    }
                    case KIND_VECTOR4:
                    {
                        Vector4 v;
                        memcpy(&v, data, sizeof(v));
                        PushVector4(L, v);
                        break;
                    }
                    case KIND_QUAT:
                    {
                        Quat q;
                        memcpy(&q, data, sizeof(q));
                        PushQuat(L, q);
                        break;
                    }
                    case KIND_MATRIX4:
                    {
                        Matrix4 m;
                        memcpy(&m, data, sizeof(m));
                        PushMatrix4(L, m);
                        break;
                    }
                    case KIND_LUA_REF:
                        PushLuaRef(L, data);
                        break;
                    case KIND_TABLE:
                        DoPushRSF(reader, sub, data, depth + 1);
                        break;
                }
                break;
            }
            default:
                luaL_error(L, "Unsupported type %d in field %s", (int)field->m_Type, field->m_Name);
        }
    }

    static void DoPushRSF(const RSFReader* reader, const zvRSF::Descriptor* desc, const char* message, uint32_t depth)
    {
        lua_State* L = reader->m_L;
        if (depth >= MAX_RSF_NESTING_DEPTH)
            luaL_error(L, "Message %s nested deeper than %d levels", desc->m_Name, (int)MAX_RSF_NESTING_DEPTH);
        luaL_checkstack(L, STACK_SLOTS_PER_LEVEL, "message nested too deeply");

        lua_createtable(L, 0, desc->m_FieldCount);
        for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
        {
            const zvRSF::FieldDescriptor* field = &desc->m_Fields[i];
            const char* data = message + field->m_Offset;
            lua_pushstring(L, field->m_Name);
            if (field->m_Label == zvRSF::LABEL_REPEATED)
            {
                uint32_t element_size = ElementSize(field);
                if (element_size == 0)
                    luaL_error(L, "Unsupported type %d in field %s", (int)field->m_Type, field->m_Name);
                zvRSF::RepeatedField repeated;
                memcpy(&repeated.m_Array, data, sizeof(repeated.m_Array));
                memcpy(&repeated.m_ArrayCount, data + sizeof(repeated.m_Array), sizeof(repeated.m_ArrayCount));
                const char* array = ResolveReference(reader, repeated.m_Array);
                lua_createtable(L, (int)repeated.m_ArrayCount, 0);
                for (uint32_t j = 0; j < repeated.m_ArrayCount; ++j)
                {
                    PushValue(reader, field, array + (size_t)j * element_size, depth);
                    lua_rawseti(L, -2, (int)j + 1);
                }
            }
            else
            {
                PushValue(reader, field, data, depth);
            }
            lua_rawset(L, -3);
        }
    }

    void PushRSF(lua_State* L, const zvRSF::Descriptor* desc, const char* data, bool pointers_are_offsets)
    {
        assert(desc != 0);
        RSFDecoder* decoder = g_Decoders.Get((uint64_t)(uintptr_t)desc);
        if (decoder)
        {
            Result result = (*decoder)(L, desc, data);
            if (result != RESULT_OK)
                luaL_error(L, "Failed to decode %s message (%d)", desc->m_Name, (int)result);
            return;
        }
        RSFReader reader;
        reader.m_L = L;
        reader.m_Base = data;
        reader.m_RootSize = desc->m_Size;
        reader.m_PointersAreOffsets = pointers_are_offsets;
        DoPushRSF(&reader, desc, data, 0);
    }

    void PushRSF(lua_State* L, const zvRSF::Descriptor* desc, const char* data)
    {
        PushRSF(L, desc, data, false);
    }

    void RegisterRSFDecoder(const zvRSF::Descriptor* desc, RSFDecoder decoder)
    {
        assert(desc != 0);
        uint64_t key = (uint64_t)(uintptr_t)desc;
        if (!g_Decoders.Get(key) && g_Decoders.Full())
        {
            uint32_t capacity = g_Decoders.Capacity() + DECODERS_GROWTH;
            g_Decoders.SetCapacity(capacity * 100 / 80, capacity);
        }
        g_Decoders.Put(key, decoder);
    }
}
