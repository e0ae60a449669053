// rsf: the engine's schema-driven binary messages. The wire format is the protobuf proto2 encoding with
// unpacked repeated fields; the schemas are the .proto files in each module's proto/ folder, from which
// the build generates one plain struct and one constant Descriptor table per message (and an enum type
// with an EnumDescriptor per enum). Nothing here parses schema text: loading, saving and every other
// reader of messages work from the descriptor tables alone.
//
// Lifecycle: the generated registration objects link every message Descriptor into a list during static
// initialisation; RegisterAllTypes, called once at process start, builds the name-hash table from it;
// GetDescriptor / GetDescriptorFromHash look descriptors up from then on, from any thread.
//
// Loading (LoadMessage) turns wire bytes into one 16-byte-aligned block holding the root struct and
// everything it refers to (strings, bytes, arrays, sub-messages); the caller frees it with FreeMessage.
// With OPTION_OFFSET_POINTERS every pointer inside the block (strings, bytes data and the arrays of all
// repeated fields) is stored as an offset from the block's start instead, so the block may be copied
// anywhere, for example into a message-bus payload, and ResolvePointers turns the offsets into addresses
// wherever it lies then. Saving (SaveMessage and its file, array and size forms) writes a struct back
// into the wire format; every singular field is written, since structs hold no presence information.
//
// Layout rules of generated structs (the loader and saver write and read them by offset): one member
// per field in declaration order, named m_ plus the field name in UpperCamelCase; double, float, int64_t,
// uint64_t, int32_t, uint32_t, bool, the generated enum type (int32_t based), const char* for strings,
// { uint8_t* m_Data; uint32_t m_Count; } for bytes, the sub-message struct inline for messages, and
// { T* m_Data; uint32_t m_Count; } for a repeated field of element type T. The maths messages "point3",
// "vector3", "vector4", "quat" and "matrix4" map onto the Vector Math types.
#ifndef RSF_RSF_H
#define RSF_RSF_H

#include <stdint.h>

#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"

namespace zvRSF
{
    static const uint32_t RSF_MAX_FIELDS = 128;
    static const uint32_t WIRE_MAXVARINTBYTES = 10;

    enum Type
    {
        TYPE_DOUBLE = 1,
        TYPE_FLOAT = 2,
        TYPE_INT64 = 3,
        TYPE_UINT64 = 4,
        TYPE_INT32 = 5,
        TYPE_FIXED64 = 6,
        TYPE_FIXED32 = 7,
        TYPE_BOOL = 8,
        TYPE_STRING = 9,
        TYPE_GROUP = 10,
        TYPE_MESSAGE = 11,
        TYPE_BYTES = 12,
        TYPE_UINT32 = 13,
        TYPE_ENUM = 14,
        TYPE_SFIXED32 = 15,
        TYPE_SFIXED64 = 16,
        TYPE_SINT32 = 17,
        TYPE_SINT64 = 18,
    };

    enum Label
    {
        LABEL_OPTIONAL = 1,
        LABEL_REQUIRED = 2,
        LABEL_REPEATED = 3,
    };

    enum WireType
    {
        WIRETYPE_VARINT = 0,
        WIRETYPE_FIXED64 = 1,
        WIRETYPE_LENGTH_DELIMITED = 2,
        WIRETYPE_START_GROUP = 3,
        WIRETYPE_END_GROUP = 4,
        WIRETYPE_FIXED32 = 5,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_FIELDTYPE_MISMATCH = 1,
        RESULT_WIRE_FORMAT_ERROR = 2,
        RESULT_IO_ERROR = 3,
        RESULT_VERSION_MISMATCH = 4,
        RESULT_MISSING_REQUIRED = 5,
        RESULT_INTERNAL_ERROR = 1000,
    };

    enum Options
    {
        // Pointers inside the loaded block are offsets from its start (see ResolvePointers).
        OPTION_OFFSET_POINTERS = 1,
    };

    struct Descriptor;

    struct FieldDescriptor
    {
        const char* m_Name;              // as in the schema, lower snake case
        uint32_t    m_Number : 22;       // wire field number
        uint32_t    m_Type : 6;          // a Type
        uint32_t    m_Label : 4;         // a Label
        Descriptor* m_MessageDescriptor; // the sub-message of a TYPE_MESSAGE field, else null
        uint32_t    m_Offset;            // of the member inside the generated struct
        // Null without a schema default. Strings: the text with its zero. Scalars and enums: the value's
        // bytes, little-endian, followed by one zero byte.
        const char* m_DefaultValue;
    };

    struct Descriptor
    {
        uint16_t         m_MajorVersion; // 1; the loader refuses any other
        uint16_t         m_MinorVersion; // 0
        const char*      m_Name;         // lower snake case, no package ("play_animation")
        uint64_t         m_NameHash;     // zvHashString64(m_Name): the registry key and the message id
        uint32_t         m_Size;         // sizeof the generated struct
        FieldDescriptor* m_Fields;       // in declaration order
        uint8_t          m_FieldCount;
        void*            m_NextDescriptor; // registration list link; null as generated
    };

    struct EnumValueDescriptor
    {
        const char* m_Name; // the enumerator as written in the schema ("HASH_SHA1")
        int32_t     m_Value;
    };

    struct EnumDescriptor
    {
        uint16_t             m_MajorVersion;
        uint16_t             m_MinorVersion;
        const char*          m_Name; // lower snake case ("hash_algorithm")
        EnumValueDescriptor* m_EnumValues;
        uint8_t              m_EnumValueCount;
    };

    // The in-memory shape of every repeated field and every bytes field.
    struct RepeatedField
    {
        uintptr_t m_Array;      // address of the first element (or an offset, OPTION_OFFSET_POINTERS)
        uint32_t  m_ArrayCount; // elements, or bytes for a bytes field
    };

    // The generated registration objects (g_Register_*) are of this type; constructing one prepends the
    // descriptor to the registration list.
    struct InternalRegisterDescriptor
    {
        InternalRegisterDescriptor(Descriptor* descriptor);
    };

    // Rebuilds the name-hash table from the registration list. Among descriptors of one name the one
    // registered last is found.
    void RegisterAllTypes();
    const Descriptor* GetDescriptorFromHash(zvhash_t hash);
    const Descriptor* GetDescriptor(const char* name);

    // The value of the enumerator `name`; a name the enum lacks is an assertion.
    int32_t GetEnumValue(const EnumDescriptor* desc, const char* name);
    // The name of the first enumerator with `value`, or null.
    const char* GetEnumName(const EnumDescriptor* desc, int32_t value);

    // Loads one message into a new block (*out_message). `size`, when given, is set to 0 at once and to
    // the block's size on success. *out_message is written on success and set to null when the fill pass
    // fails; earlier failures leave it as it was.
    Result LoadMessage(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                       uint32_t options, uint32_t* size);
    Result LoadMessage(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message);
    Result LoadMessageFromFile(const char* file_name, const Descriptor* desc, void** message);
    void   FreeMessage(void* message);
    // Turns the offsets of a block loaded with OPTION_OFFSET_POINTERS (and perhaps copied since) into
    // addresses inside that block, at every depth.
    void   ResolvePointers(const Descriptor* desc, void* message);

    // Writes the bytes and returns false when it could not.
    typedef bool (*SaveFunction)(void* context, const void* buffer, uint32_t buffer_size);

    Result SaveMessage(const void* message, const Descriptor* desc, void* context, SaveFunction save_function);
    Result SaveMessageToFile(const void* message, const Descriptor* desc, const char* file_name);
    // *size is the encoded size, or 0 when the save failed.
    Result SaveMessageSize(const void* message, const Descriptor* desc, uint32_t* size);
    // Empties the array and appends the encoding, growing the array as needed.
    Result SaveMessageToArray(const void* message, const Descriptor* desc, zvArray<uint8_t>& array);

    const char* ResultToString(Result result);
}

#endif
