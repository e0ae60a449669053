// What the rsf sources share: the registry state, the wire-format reader and writer.
#ifndef RSF_RSF_PRIVATE_H
#define RSF_RSF_PRIVATE_H

#include <stdint.h>
#include <string.h>

#include "rsf/rsf.h"
#include "zvlib/hashtable.h"

namespace zvRSF
{
    extern Descriptor*                   g_FirstDescriptor;
    extern zvHashTable64<Descriptor*>    g_Descriptors;

    // The reference loader: three walks (count, size, fill), with LoadMessage's arguments and results.
    // LoadMessage itself first tries a two-pass load and hands every input that path does not take to
    // this one; tests compare the two.
    Result LoadMessageThreePass(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                                uint32_t options, uint32_t* size);
    // The two-pass load alone, for a descriptor of major version 1: true when it loaded the message (as
    // the reference would have), false, with nothing written, where it leaves the input to the
    // reference (any failure, any warning, count keys that collide).
    bool LoadMessageTwoPass(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                            uint32_t options, uint32_t* size);

    // Bytes of a scalar member: 8, 4 or 1; any other type is an internal error.
    int ScalarTypeSize(uint32_t type);

    // A view of input bytes. A sub-buffer keeps its parent's m_Start, so Tell() is always a position in
    // the whole input. Every read checks the bytes left first and fails without moving on shortage.
    struct InputBuffer
    {
        InputBuffer(const char* start, uint32_t size)
        : m_Start(start), m_End(start + size), m_Current(start)
        {
        }

        uint32_t Tell() const { return (uint32_t)(m_Current - m_Start); }
        bool     Eof() const { return m_Current == m_End; }
        uint32_t Remaining() const { return (uint32_t)(m_End - m_Current); }

        bool ReadVarInt64(uint64_t* value)
        {
            uint64_t result = 0;
            for (uint32_t i = 0; i < WIRE_MAXVARINTBYTES; ++i)
            {
                if (m_Current == m_End)
                    return false;
                uint8_t b = (uint8_t)*m_Current++;
                // The tenth byte holds bit 63 only; higher bits fall off as in every proto2 reader.
                result |= (uint64_t)(b & 0x7f) << (7 * i);
                if ((b & 0x80) == 0)
                {
                    *value = result;
                    return true;
                }
            }
            return false;
        }

        bool ReadVarInt32(uint32_t* value)
        {
            uint64_t v;
            if (!ReadVarInt64(&v))
                return false;
            *value = (uint32_t)v;
            return true;
        }

        bool ReadFixed32(uint32_t* value)
        {
            if (Remaining() < 4)
                return false;
            const uint8_t* p = (const uint8_t*)m_Current;
            *value = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
            m_Current += 4;
            return true;
        }

        bool ReadFixed64(uint64_t* value)
        {
            if (Remaining() < 8)
                return false;
            const uint8_t* p = (const uint8_t*)m_Current;
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | p[i];
            *value = v;
            m_Current += 8;
            return true;
        }

        bool ReadTag(uint32_t* number, uint32_t* wire_type)
        {
            uint32_t tag;
            if (!ReadVarInt32(&tag))
                return false;
            *number = tag >> 3;
            *wire_type = tag & 7;
            return true;
        }

        // Hands out the next `length` bytes.
        bool Read(uint32_t length, const char** data)
        {
            if (Remaining() < length)
                return false;
            *data = m_Current;
            m_Current += length;
            return true;
        }

        // The next `length` bytes as a buffer of their own; this buffer moves past them.
        bool SubBuffer(uint32_t length, InputBuffer* sub)
        {
            const char* data;
            if (!Read(length, &data))
                return false;
            sub->m_Start = m_Start;
            sub->m_Current = data;
            sub->m_End = data + length;
            return true;
        }

        // Skips one value of the wire type; groups (3, 4) and unknown wire types are refused.
        bool SkipField(uint32_t wire_type)
        {
            uint64_t value;
            uint32_t length;
            const char* data;
            switch (wire_type)
            {
            case WIRETYPE_VARINT:           return ReadVarInt64(&value);
            case WIRETYPE_FIXED64:          return Read(8, &data);
            case WIRETYPE_LENGTH_DELIMITED: return ReadVarInt32(&length) && Read(length, &data);
            case WIRETYPE_FIXED32:          return Read(4, &data);
            default:                        return false;
            }
        }

        const char* m_Start;
        const char* m_End;
        const char* m_Current;
    };

    // The encoder's writers. Each passes its bytes to the save function in one call, unbuffered, and
    // returns false when the function did.
    struct OutputStream
    {
        SaveFunction m_SaveFunction;
        void*        m_Context;

        // Empty runs are not passed on.
        bool Write(const void* buffer, uint32_t length)
        {
            return length == 0 || m_SaveFunction(m_Context, buffer, length);
        }

        bool WriteVarInt64(uint64_t value)
        {
            uint8_t buffer[WIRE_MAXVARINTBYTES];
            uint32_t n = 0;
            while (value >= 0x80)
            {
                buffer[n++] = (uint8_t)(value | 0x80);
                value >>= 7;
            }
            buffer[n++] = (uint8_t)value;
            return Write(buffer, n);
        }

        bool WriteVarInt32(uint32_t value) { return WriteVarInt64(value); }
        // A negative value takes ten bytes, as every proto2 writer encodes int32.
        bool WriteVarInt32SignExtended(int32_t value)
        {
            return value < 0 ? WriteVarInt64((uint64_t)(int64_t)value) : WriteVarInt32((uint32_t)value);
        }
        bool WriteTag(uint32_t number, WireType wire_type) { return WriteVarInt32((number << 3) | (uint32_t)wire_type); }

        bool WriteFixed32(uint32_t value)
        {
            uint8_t b[4] = { (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24) };
            return Write(b, 4);
        }

        bool WriteFixed64(uint64_t value)
        {
            uint8_t b[8];
            for (int i = 0; i < 8; ++i)
                b[i] = (uint8_t)(value >> (8 * i));
            return Write(b, 8);
        }

        bool WriteFloat(float value)
        {
            uint32_t bits;
            memcpy(&bits, &value, 4);
            return WriteFixed32(bits);
        }

        bool WriteDouble(double value)
        {
            uint64_t bits;
            memcpy(&bits, &value, 8);
            return WriteFixed64(bits);
        }

        bool WriteInt32(int32_t value) { return WriteVarInt32((uint32_t)value); }
        bool WriteUInt32(uint32_t value) { return WriteVarInt32(value); }
        bool WriteInt64(int64_t value) { return WriteVarInt64((uint64_t)value); }
        bool WriteUInt64(uint64_t value) { return WriteVarInt64(value); }
        bool WriteBool(bool value) { return WriteVarInt32(value ? 1 : 0); }

        // A null text is written as the empty string.
        bool WriteString(const char* text)
        {
            if (text == 0)
                return WriteVarInt32(0);
            uint32_t length = (uint32_t)strlen(text);
            return WriteVarInt32(length) && Write(text, length);
        }
    };
}

#endif
