// The descriptor registry: the static registration list and the table from name hash to descriptor.
#define ZV_LOG_DOMAIN "RSF"

#include <assert.h>
#include <string.h>

#include "rsf/rsf_private.h"

namespace zvRSF
{
    // Written only by registration objects during static initialisation. Being zero-initialised data,
    // it is valid before any constructor of any translation unit runs.
    Descriptor* g_FirstDescriptor = 0;
    zvHashTable64<Descriptor*> g_Descriptors;

    InternalRegisterDescriptor::InternalRegisterDescriptor(Descriptor* descriptor)
    {
        descriptor->m_NextDescriptor = g_FirstDescriptor;
        g_FirstDescriptor = descriptor;
    }

    void RegisterAllTypes()
    {
        g_Descriptors.Clear();
        // The walk meets the descriptor registered last first, and the first one of a name stays.
        for (Descriptor* d = g_FirstDescriptor; d; d = (Descriptor*)d->m_NextDescriptor)
        {
            if (g_Descriptors.Full())
                g_Descriptors.SetCapacity(587, g_Descriptors.Capacity() + 128);
            zvhash_t key = zvHashString64(d->m_Name);
            if (g_Descriptors.Get(key) == 0)
                g_Descriptors.Put(key, d);
        }
    }

    const Descriptor* GetDescriptorFromHash(zvhash_t hash)
    {
        Descriptor** d = g_Descriptors.Get(hash);
        return d ? *d : 0;
    }

    const Descriptor* GetDescriptor(const char* name)
    {
        return GetDescriptorFromHash(zvHashString64(name));
    }

    int32_t GetEnumValue(const EnumDescriptor* desc, const char* name)
    {
        assert(desc);
        assert(name);
        for (uint32_t i = 0; i < desc->m_EnumValueCount; ++i)
        {
            if (strcmp(desc->m_EnumValues[i].m_Name, name) == 0)
                return desc->m_EnumValues[i].m_Value;
        }
        assert(false && "Enum value not found");
        return 0;
    }

    const char* GetEnumName(const EnumDescriptor* desc, int32_t value)
    {
        for (uint32_t i = 0; i < desc->m_EnumValueCount; ++i)
        {
            if (desc->m_EnumValues[i].m_Value == value)
                return desc->m_EnumValues[i].m_Name;
        }
        return 0;
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK:                 return "RESULT_OK";
        case RESULT_FIELDTYPE_MISMATCH: return "RESULT_FIELDTYPE_MISMATCH";
        case RESULT_WIRE_FORMAT_ERROR:  return "RESULT_WIRE_FORMAT_ERROR";
        case RESULT_IO_ERROR:           return "RESULT_IO_ERROR";
        case RESULT_VERSION_MISMATCH:   return "RESULT_VERSION_MISMATCH";
        case RESULT_MISSING_REQUIRED:   return "RESULT_MISSING_REQUIRED";
        case RESULT_INTERNAL_ERROR:     return "RESULT_INTERNAL_ERROR";
        }
        return "RESULT_UNKNOWN";
    }
}
