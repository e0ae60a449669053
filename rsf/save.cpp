// Saving: a message struct back into the wire format, through a caller's function. Fields go out in
// declaration order; every singular field is written, since a struct records no presence.
#define ZV_LOG_DOMAIN "RSF"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "rsf/rsf_private.h"

namespace zvRSF
{
    namespace
    {
        // Turns a message struct into wire bytes by walking its descriptor: SaveMessage finds
        // where a field's value or array lies, and SaveElement writes a tag and value through an
        // OutputStream. The stream hands its bytes to a callback that counts them, writes them to
        // a file or appends them to an array, so the same walk serves the three public wrappers.
        // Sub-messages recurse into SaveMessage with the same callback. A message loaded with
        // offset pointers must go through ResolvePointers first, because strings and arrays are
        // read here as addresses.
        bool CountFunction(void* context, const void* buffer, uint32_t buffer_size)
        {
            *(uint32_t*)context += buffer_size;
            return true;
        }

        bool FileFunction(void* context, const void* buffer, uint32_t buffer_size)
        {
            // A zero-byte write gives 0 == 0 and so counts as success; a short write becomes
            // RESULT_IO_ERROR further up.
            return fwrite(buffer, 1, buffer_size, (FILE*)context) == buffer_size;
        }

        bool ArrayFunction(void* context, const void* buffer, uint32_t buffer_size)
        {
            zvArray<uint8_t>* array = (zvArray<uint8_t>*)context;
            // Room is made before the push. The extra 1024 bytes save a growth for the small tags
            // and varints that follow: a 10-byte chunk that does not fit asks for 1034 more.
            if (array->Remaining() < buffer_size)
                array->OffsetCapacity((int32_t)(buffer_size + 1024));
            array->PushArray((const uint8_t*)buffer, buffer_size);
            return true;
        }

        // The distance between neighbours in a repeated field's array, so it must match the struct
        // layout. Strings are stored as pointers and sub-messages as whole structs. A singular
        // field has just element 0, where the stride has no effect.
        uint32_t ElementSize(const FieldDescriptor* field)
        {
            switch (field->m_Type)
            {
            case TYPE_MESSAGE: return field->m_MessageDescriptor->m_Size;
            case TYPE_STRING:  return sizeof(const char*);
            case TYPE_BYTES:   return sizeof(RepeatedField);
            default:           return (uint32_t)ScalarTypeSize(field->m_Type);
            }
        }

        Result SaveElement(OutputStream* stream, const FieldDescriptor* field, const char* element)
        {
            uint32_t number = field->m_Number;
            bool ok;
            switch (field->m_Type)
            {
            case TYPE_DOUBLE:
            {
                double v;
                memcpy(&v, element, sizeof(v));
                ok = stream->WriteTag(number, WIRETYPE_FIXED64) && stream->WriteDouble(v);
                break;
            }
            case TYPE_FLOAT:
            {
                float v;
                memcpy(&v, element, sizeof(v));
                ok = stream->WriteTag(number, WIRETYPE_FIXED32) && stream->WriteFloat(v);
                break;
            }
            case TYPE_INT64:
            case TYPE_UINT64:
            {
                // Signed and unsigned share this case because the 64 bits go out as they are: an
                // int64 of -1 becomes ten varint bytes.
                uint64_t v;
                memcpy(&v, element, sizeof(v));
                ok = stream->WriteTag(number, WIRETYPE_VARINT) && stream->WriteVarInt64(v);
                break;
            }
            case TYPE_INT32:
            {
                int32_t v;
                memcpy(&v, element, sizeof(v));
                // Sign extension to 64 bits makes a negative int32 ten bytes long, the form protoc
                // writes, so a reader that takes the field as int64 sees the same number.
                ok = stream->WriteTag(number, WIRETYPE_VARINT) && stream->WriteVarInt32SignExtended(v);
                break;
            }
            case TYPE_UINT32:
            case TYPE_ENUM:
            {
                // An enum keeps its 32 bits: a negative value takes five bytes and reads back unchanged.
                uint32_t v;
                memcpy(&v, element, sizeof(v));
                ok = stream->WriteTag(number, WIRETYPE_VARINT) && stream->WriteVarInt32(v);
                break;
            }
            case TYPE_BOOL:
            {
                // The byte is read as a byte: a struct filled by hand may hold any value in it.
                uint8_t v = (uint8_t)*element;
                ok = stream->WriteTag(number, WIRETYPE_VARINT) && stream->WriteBool((v & 1) != 0);
                break;
            }
            case TYPE_STRING:
            {
                const char* text;
                memcpy(&text, element, sizeof(text));
                ok = stream->WriteTag(number, WIRETYPE_LENGTH_DELIMITED) && stream->WriteString(text);
                break;
            }
            case TYPE_BYTES:
            {
                const RepeatedField* bytes = (const RepeatedField*)element;
                // The && chain keeps the order tag, length, content and stops at the first write
                // that fails.
                ok = stream->WriteTag(number, WIRETYPE_LENGTH_DELIMITED) && stream->WriteVarInt32(bytes->m_ArrayCount) &&
                     stream->Write((const void*)bytes->m_Array, bytes->m_ArrayCount);
                break;
            }
            case TYPE_MESSAGE:
            {
                // The length stands before the body on the wire, so the sub-message is walked
                // twice: first into a counter, then into the real callback. Both walks must
                // produce the same bytes, or the length would be wrong.
                uint32_t size = 0;
                Result r = SaveMessage(element, field->m_MessageDescriptor, &size, CountFunction);
                if (r != RESULT_OK)
                    return r;
                if (!stream->WriteTag(number, WIRETYPE_LENGTH_DELIMITED) || !stream->WriteVarInt32(size))
                    return RESULT_IO_ERROR;
                return SaveMessage(element, field->m_MessageDescriptor, stream->m_Context, stream->m_SaveFunction);
            }
            default:
                assert(false && "Unsupported field type");
                return RESULT_INTERNAL_ERROR;
            }
            return ok ? RESULT_OK : RESULT_IO_ERROR;
        }
    }

    Result SaveMessage(const void* message, const Descriptor* desc, void* context, SaveFunction save_function)
    {
        OutputStream stream = { save_function, context };
        for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
        {
            const FieldDescriptor* field = &desc->m_Fields[i];
            const char* member = (const char*)message + field->m_Offset;
            uint32_t element_size = ElementSize(field);
            // A singular field is handled as an array of one element that lies in the struct
            // itself.
            const char* elements = member;
            uint32_t count = 1;
            if (field->m_Label == LABEL_REPEATED)
            {
                assert(field->m_Type != TYPE_BYTES && "Repeated bytes fields are not supported");
                const RepeatedField* record = (const RepeatedField*)member;
                elements = (const char*)record->m_Array;
                count = record->m_ArrayCount;
            }
            for (uint32_t j = 0; j < count; ++j)
            {
                // The cast makes the product size_t wide. With 64-bit size_t, 300,000,000 elements
                // of 16 bytes lie at offsets up to 4.8e9, which would wrap in 32 bits.
                Result r = SaveElement(&stream, field, elements + (size_t)j * element_size);
                if (r != RESULT_OK)
                    return r;
            }
        }
        return RESULT_OK;
    }

    // Opening with "wb" empties an existing file before the first field is written. The file is
    // closed after a failed save too, and the save's own error is kept over one from the close.
    Result SaveMessageToFile(const void* message, const Descriptor* desc, const char* file_name)
    {
        FILE* file = fopen(file_name, "wb");
        if (!file)
            return RESULT_IO_ERROR;
        Result r = SaveMessage(message, desc, file, FileFunction);
        // Buffered bytes reach the file only here, so a failing close is a failed save.
        if (fclose(file) != 0 && r == RESULT_OK)
            r = RESULT_IO_ERROR;
        return r;
    }

    Result SaveMessageSize(const void* message, const Descriptor* desc, uint32_t* size)
    {
        uint32_t total = 0;
        Result r = SaveMessage(message, desc, &total, CountFunction);
        *size = r == RESULT_OK ? total : 0;
        return r;
    }

    // Earlier content of the array is dropped. After a failure it holds the bytes written up to
    // that point.
    Result SaveMessageToArray(const void* message, const Descriptor* desc, zvArray<uint8_t>& array)
    {
        array.SetSize(0);
        return SaveMessage(message, desc, &array, ArrayFunction);
    }
}
