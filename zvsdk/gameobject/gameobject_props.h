// The property vocabulary of the game object system: the tagged value PropertyVar, the record a
// property read fills (PropertyDesc), the result codes of every property operation, and PropertySet,
// one source of values that a component receives at spawn or load. Component types meet these in
// their property callbacks (see gameobject.h); the layered lookup and the containers build on them.
#ifndef ZVSDK_GAMEOBJECT_GAMEOBJECT_PROPS_H
#define ZVSDK_GAMEOBJECT_GAMEOBJECT_PROPS_H

#include <stdint.h>
#include <string.h>

#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/vectormath.h"

struct lua_State;

namespace zvGameObject
{
    enum PropertyType
    {
        PROPERTY_TYPE_NUMBER = 0,
        PROPERTY_TYPE_HASH = 1,
        PROPERTY_TYPE_URL = 2,
        PROPERTY_TYPE_VECTOR3 = 3,
        PROPERTY_TYPE_VECTOR4 = 4,
        PROPERTY_TYPE_QUAT = 5,
        PROPERTY_TYPE_BOOLEAN = 6,
        PROPERTY_TYPE_COUNT = 7,
    };

    enum PropertyResult
    {
        PROPERTY_RESULT_OK = 0,
        PROPERTY_RESULT_NOT_FOUND = -1,
        PROPERTY_RESULT_INVALID_FORMAT = -2,
        PROPERTY_RESULT_UNSUPPORTED_TYPE = -3,
        PROPERTY_RESULT_TYPE_MISMATCH = -4,
        PROPERTY_RESULT_COMP_NOT_FOUND = -5,
        PROPERTY_RESULT_INVALID_INSTANCE = -6,
        PROPERTY_RESULT_BUFFER_OVERFLOW = -7,
        PROPERTY_RESULT_UNSUPPORTED_VALUE = -8,
        PROPERTY_RESULT_UNSUPPORTED_OPERATION = -9,
        PROPERTY_RESULT_RESOURCE_NOT_FOUND = -10,
    };

    // A tagged value. The default constructor zeroes every byte (a number 0).
    struct PropertyVar
    {
        PropertyVar() { memset((void*)this, 0, sizeof(*this)); }
        PropertyVar(float v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_NUMBER; m_Number = v; }
        PropertyVar(double v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_NUMBER; m_Number = v; }
        PropertyVar(zvhash_t v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_HASH; m_Hash = v; }
        PropertyVar(const zvMessage::URL& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_URL;
            memcpy(m_URL, &v, sizeof(v));
        }
        // The fourth element keeps what it held (zero from the clearing here).
        PropertyVar(const zvVectormath::Vector3& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_VECTOR3;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ();
        }
        PropertyVar(const zvVectormath::Vector4& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_VECTOR4;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ(); m_V4[3] = v.getW();
        }
        PropertyVar(const zvVectormath::Quat& v)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Type = PROPERTY_TYPE_QUAT;
            m_V4[0] = v.getX(); m_V4[1] = v.getY(); m_V4[2] = v.getZ(); m_V4[3] = v.getW();
        }
        PropertyVar(bool v) { memset((void*)this, 0, sizeof(*this)); m_Type = PROPERTY_TYPE_BOOLEAN; m_Bool = v; }

        PropertyType m_Type;
        union
        {
            double   m_Number;
            zvhash_t m_Hash;
            char     m_URL[sizeof(zvMessage::URL)];
            float    m_V4[4];
            bool     m_Bool;
        };
    };

    // What a property read fills; all zero when constructed.
    struct PropertyDesc
    {
        PropertyDesc() : m_Variant(), m_ValuePtr(0), m_ReadOnly(false) { memset(m_ElementIds, 0, sizeof(m_ElementIds)); }

        zvhash_t    m_ElementIds[4]; // ids of the single elements of a vector or quaternion property
        PropertyVar m_Variant;
        float*      m_ValuePtr;      // the live storage behind the value, when its owner exposes it
        bool        m_ReadOnly;
    };

    typedef struct Properties* HProperties;

    typedef PropertyResult (*GetPropertyCallback)(HProperties properties, uintptr_t user_data, zvhash_t id,
                                                  PropertyVar& out_var);
    typedef void (*FreeUserDataCallback)(uintptr_t user_data);

    // One source of property values; all zero answers nothing.
    struct PropertySet
    {
        PropertySet() : m_GetPropertyCallback(0), m_FreeUserDataCallback(0), m_UserData(0) {}

        GetPropertyCallback  m_GetPropertyCallback;
        FreeUserDataCallback m_FreeUserDataCallback;
        uintptr_t            m_UserData;
    };
    // ---- the layered lookup ----

    enum PropertyLayer
    {
        PROPERTY_LAYER_INSTANCE = 0,
        PROPERTY_LAYER_PROTOTYPE = 1,
        PROPERTY_LAYER_DEFAULT = 2,
        MAX_PROPERTY_LAYER_COUNT = 3,
    };

    // Fills the URL of the script instance current in the Lua state; false when there is none.
    typedef bool (*GetURLCallback)(lua_State* L, zvMessage::URL* out_url);
    // Resolves a path text against its owner (user_data); stored for the owner, never called here.
    typedef zvhash_t (*ResolvePathCallback)(uintptr_t user_data, const char* path, uint32_t path_size);

    struct NewPropertiesParams
    {
        NewPropertiesParams() : m_ResolvePathCallback(0), m_ResolvePathUserData(0), m_GetURLCallback(0) {}

        ResolvePathCallback m_ResolvePathCallback;
        uintptr_t           m_ResolvePathUserData; // also the lua_State* that URL texts resolve in
        GetURLCallback      m_GetURLCallback;
    };

    // Three layers (instance, prototype, default) asked in that order; the first answer other than not
    // found ends the lookup. Deleting the lookup frees the user data of its three sets.
    HProperties    NewProperties(const NewPropertiesParams& params);
    void           DeleteProperties(HProperties properties);
    // The replaced set is not freed.
    void           SetPropertySet(HProperties properties, PropertyLayer layer, const PropertySet& set);
    PropertyResult GetProperty(HProperties properties, zvhash_t id, PropertyVar& out_var);

    // ---- containers: immutable property tables in one allocation ----

    typedef struct PropertyContainer*        HPropertyContainer;
    typedef struct PropertyContainerBuilder* HPropertyContainerBuilder;

    static const uint32_t INVALID_ENTRY_INDEX = 0xFFFFFFFF;

    // What a container is sized from; all counts zero by default.
    struct PropertyContainerParameters
    {
        PropertyContainerParameters() { memset((void*)this, 0, sizeof(*this)); }

        uint32_t m_NumberCount;
        uint32_t m_HashCount;
        uint32_t m_URLStringCount;
        uint32_t m_URLStringSize; // bytes of every URL text with its terminating zero
        uint32_t m_URLCount;
        uint32_t m_Vector3Count;
        uint32_t m_Vector4Count;
        uint32_t m_QuatCount;
        uint32_t m_BoolCount;
    };

    // Null when the allocation fails. Pushing more entries than the parameters count is program misuse.
    HPropertyContainerBuilder CreatePropertyContainerBuilder(const PropertyContainerParameters& params);
    // type is number, vector3, vector4 or quat: 1, 3, 4 or 4 values.
    void PushFloatType(HPropertyContainerBuilder builder, zvhash_t id, PropertyType type, const float* values);
    void PushBool(HPropertyContainerBuilder builder, zvhash_t id, bool value);
    void PushHash(HPropertyContainerBuilder builder, zvhash_t id, zvhash_t value);
    // A URL text, resolved only when it is read.
    void PushURLString(HPropertyContainerBuilder builder, zvhash_t id, const char* text);
    // The 32 bytes of a zvMessage::URL.
    void PushURL(HPropertyContainerBuilder builder, zvhash_t id, const char* url);
    // Frees the builder and hands out its container.
    HPropertyContainer CreatePropertyContainer(HPropertyContainerBuilder builder);
    void               DestroyPropertyContainer(HPropertyContainer container);
    // A new container: every entry of overrides, then the entries of container whose id overrides lacks.
    HPropertyContainer MergePropertyContainers(HPropertyContainer container, HPropertyContainer overrides);
    // A container (the user data) as a property layer, and the free callback that destroys it.
    PropertyResult PropertyContainerGetPropertyCallback(HProperties properties, uintptr_t user_data, zvhash_t id,
                                                        PropertyVar& out_var);
    void           DestroyPropertyContainerCallback(uintptr_t user_data);
    uint32_t       GetPropertyContainerCount(HPropertyContainer container);

    // ---- values between Lua and PropertyVar ----

    // PROPERTY_TYPE_COUNT (with a log line) for a value of no property type; vectors and quaternions
    // also hand out their userdata.
    PropertyType   GetPropertyType(lua_State* L, int index, void** userdata);
    PropertyResult LuaToVar(lua_State* L, int index, PropertyVar& out_var);
    // Pushes nothing for a type out of range.
    void           LuaPushVar(lua_State* L, const PropertyVar& var);
    extern const char* TYPE_NAMES[PROPERTY_TYPE_COUNT];
    const char*    GetPropertyTypeName(PropertyType type); // "unknown" out of range
}

#endif
