// Helpers of the rsf tests: files, protoc as an outside decoder, and a one-line dump of a loaded struct
// in the form make_random_messages.py writes for the same message.
#ifndef RSF_TEST_RSF_TEST_UTIL_H
#define RSF_TEST_RSF_TEST_UTIL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "rsf/rsf.h"
#include "zvlib/test/test_util.h"

namespace zvRsfTestUtil
{
    using zvTest::ReadFile;
    using zvTest::WriteFile;

    // Gives the rsf tests their input and a way to compare results. Fixture reads a prepared
    // message from the build directory, ProtocDecode passes bytes through a temporary file to
    // protoc, and Dump turns a loaded struct into one line of text. Dump and DumpElement call each
    // other to follow sub-messages, which is why Dump is declared ahead of its definition. They
    // read strings and arrays as addresses, so a message in offset form must be resolved before it
    // is dumped.
    inline std::string FixturePath(const char* name)
    {
        return std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + name + ".bin";
    }

    inline std::string Fixture(const char* name)
    {
        std::string data;
        // The placeholder makes a missing file show up as a refusal. Its first byte '<' is 0x3c =
        // 7 * 8 + 4, a tag of wire type 4 (end group), which the loader rejects, while an empty
        // string could load as a valid empty message.
        if (!ReadFile(FixturePath(name), &data))
            data = "<missing fixture>";
        return data;
    }

#if defined(ZV_PROTOC) && defined(ZV_SOURCE_ROOT)
    // `protoc --decode` of the bytes as the message type (full name) of the schema file; the text, or
    // an empty string when protoc failed.
    inline std::string ProtocDecode(const char* proto, const char* message, const std::string& bytes)
    {
        // mkstemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char in_path[] = "/tmp/rsf_decode_XXXXXX";
        int fd = mkstemp(in_path);
        if (fd < 0)
            return std::string();
        // A short write counts as failure: protoc would otherwise decode a cut-off message.
        bool written = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
        close(fd);
        std::string text;
        if (written)
        {
            // Every argument is ours (the tests' schema and type names); nothing comes from outside.
            std::string command = std::string("'") + ZV_PROTOC + "' --decode=" + message + " -I'" + ZV_SOURCE_ROOT +
                                  "' '" + proto + "' < '" + in_path + "'";
            // Output of a failed run is dropped, so that partial text is not taken for a decoded
            // message.
            if (zvTest::RunCommand(command, &text) != 0)
                text.clear();
        }
        unlink(in_path);
        return text;
    }
#endif

    inline std::string Hex(const void* data, uint32_t size)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint32_t i = 0; i < size; ++i)
        {
            // Reading through uint8_t keeps the digit index between 0 and 15; a signed char such
            // as 0xe9 would be negative and index before the table.
            uint8_t b = ((const uint8_t*)data)[i];
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    // With null_as_empty a null string prints as "" (what it is after a save and a load).
    inline std::string Dump(const zvRSF::Descriptor* desc, const void* message, bool null_as_empty = false);

    // Here p points at the value's place in the struct or array, not at the value's content: for a
    // string it is the address of the pointer.
    inline std::string DumpElement(const zvRSF::FieldDescriptor* field, const char* p, bool null_as_empty)
    {
        char buffer[64];
        switch (field->m_Type)
        {
        case zvRSF::TYPE_DOUBLE:
        {
            // The bits are printed instead of a decimal number, so rounding cannot hide a
            // difference and -0.0 differs from 0.0. The value 1.0 prints as 3ff0000000000000.
            uint64_t bits;
            memcpy(&bits, p, 8);
            snprintf(buffer, sizeof(buffer), "%016llx", (unsigned long long)bits);
            return buffer;
        }
        case zvRSF::TYPE_FLOAT:
        {
            uint32_t bits;
            memcpy(&bits, p, 4);
            snprintf(buffer, sizeof(buffer), "%08x", bits);
            return buffer;
        }
        case zvRSF::TYPE_INT64:
        {
            int64_t v;
            memcpy(&v, p, 8);
            snprintf(buffer, sizeof(buffer), "%lld", (long long)v);
            return buffer;
        }
        case zvRSF::TYPE_UINT64:
        {
            uint64_t v;
            memcpy(&v, p, 8);
            snprintf(buffer, sizeof(buffer), "%llu", (unsigned long long)v);
            return buffer;
        }
        case zvRSF::TYPE_INT32:
        case zvRSF::TYPE_ENUM:
        {
            int32_t v;
            memcpy(&v, p, 4);
            snprintf(buffer, sizeof(buffer), "%d", v);
            return buffer;
        }
        case zvRSF::TYPE_UINT32:
        {
            uint32_t v;
            memcpy(&v, p, 4);
            snprintf(buffer, sizeof(buffer), "%u", v);
            return buffer;
        }
        case zvRSF::TYPE_BOOL:
            return *(const uint8_t*)p ? "1" : "0";
        case zvRSF::TYPE_STRING:
        {
            const char* text;
            memcpy(&text, p, sizeof(text));
            // Null and "" stay distinct unless the caller asks otherwise: an absent string without
            // a default loads as null.
            if (!text)
                return null_as_empty ? "\"\"" : "null";
            // Hex keeps quotes and newlines from breaking the one-line form. The length comes from
            // strlen, so the text ends at its first zero byte.
            return "\"" + Hex(text, (uint32_t)strlen(text)) + "\"";
        }
        case zvRSF::TYPE_BYTES:
        {
            const zvRSF::RepeatedField* bytes = (const zvRSF::RepeatedField*)p;
            // The stored count gives the length, so zero bytes inside the data are printed too.
            return "b\"" + Hex((const void*)bytes->m_Array, bytes->m_ArrayCount) + "\"";
        }
        case zvRSF::TYPE_MESSAGE:
            return Dump(field->m_MessageDescriptor, p, null_as_empty);
        default:
            return "?";
        }
    }

    inline std::string Dump(const zvRSF::Descriptor* desc, const void* message, bool null_as_empty)
    {
        std::string out = "{";
        for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
        {
            const zvRSF::FieldDescriptor* field = &desc->m_Fields[i];
            const char* member = (const char*)message + field->m_Offset;
            if (i > 0)
                out += ",";
            out += field->m_Name;
            out += "=";
            if (field->m_Label == zvRSF::LABEL_REPEATED)
            {
                const zvRSF::RepeatedField* array = (const zvRSF::RepeatedField*)member;
                // The stride must agree with the array layout that the loader builds and the saver
                // walks; a wrong one would print shifted values from the second element on.
                uint32_t size = field->m_Type == zvRSF::TYPE_MESSAGE ? field->m_MessageDescriptor->m_Size
                              : field->m_Type == zvRSF::TYPE_STRING  ? (uint32_t)sizeof(const char*)
                              : field->m_Type == zvRSF::TYPE_BOOL    ? 1
                              : field->m_Type == zvRSF::TYPE_DOUBLE || field->m_Type == zvRSF::TYPE_INT64 ||
                                        field->m_Type == zvRSF::TYPE_UINT64
                                  ? 8
                                  : 4;
                out += "[";
                for (uint32_t j = 0; j < array->m_ArrayCount; ++j)
                {
                    if (j > 0)
                        out += ",";
                    out += DumpElement(field, (const char*)array->m_Array + (size_t)j * size, null_as_empty);
                }
                out += "]";
            }
            else
            {
                out += DumpElement(field, member, null_as_empty);
            }
        }
        return out + "}";
    }
}

#endif
