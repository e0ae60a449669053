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
}

#endif
