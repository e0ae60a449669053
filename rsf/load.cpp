// Loading: wire bytes into one exactly sized block. Three walks over the input: the counting pass finds
// the element count of every repeated field occurrence, the sizing pass adds up every allocation of the
// fill without writing, and the fill pass writes into the block. Both allocating passes hand out bytes in
// the same order with the same alignment rules, so the layout the sizing pass measured is the one the
// fill pass produces.
#define ZV_LOG_DOMAIN "RSF"

#include <assert.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/rsf_private.h"
#include "zvlib/memory.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

namespace zvRSF
{
    int ScalarTypeSize(uint32_t type)
    {
        switch (type)
        {
        case TYPE_DOUBLE:
        case TYPE_INT64:
        case TYPE_UINT64:
        case TYPE_FIXED64:
        case TYPE_SFIXED64:
        case TYPE_SINT64:
            return 8;
        case TYPE_FLOAT:
        case TYPE_INT32:
        case TYPE_FIXED32:
        case TYPE_UINT32:
        case TYPE_ENUM:
        case TYPE_SFIXED32:
        case TYPE_SINT32:
            return 4;
        case TYPE_BOOL:
            return 1;
        default:
            assert(false && "Internal error: not a scalar type");
            return 0;
        }
    }

    namespace
    {
        // Sub-messages nested deeper than this are refused. Only a schema that contains itself through a
        // repeated field can nest without bound, and there hostile input could otherwise exhaust the
        // stack. Threads that load messages get a stack that holds this depth (the resource loader
        // thread's is sized for it, sanitizer builds included).
        const uint32_t MAX_NESTING = 100;

        const uint32_t ARRAY_COUNT_BUCKETS = 2048;
        const uint32_t ARRAY_COUNT_CAPACITY = 2048;
        const uint32_t ARRAY_COUNT_GROWTH = 1024;

        // The element-count table of the loads on this thread. One load uses it at a time (a load never
        // calls out), and it is kept from load to load so that a load allocates nothing but its block;
        // it gets its storage on the first repeated field this thread ever counts. The keys a load adds
        // are remembered, up to a few, so that the next load can erase just those instead of clearing
        // every bucket.
        struct ArrayCounts
        {
            zvHashTable32<uint32_t> m_Table;
            uint32_t m_Keys[32];
            uint32_t m_KeyCount = 0; // above 32: too many to remember
        };
        thread_local ArrayCounts t_ArrayCounts;

        void ResetArrayCounts(ArrayCounts* counts)
        {
            if (!counts->m_Table.Empty())
            {
                if (counts->m_KeyCount <= sizeof(counts->m_Keys) / sizeof(counts->m_Keys[0]))
                {
                    for (uint32_t i = 0; i < counts->m_KeyCount; ++i)
                        counts->m_Table.Erase(counts->m_Keys[i]);
                }
                else
                {
                    counts->m_Table.Clear();
                }
            }
            counts->m_KeyCount = 0;
        }

        struct LoadContext
        {
            ArrayCounts* m_ArrayCount;
            // Addresses as integers: during the sizing pass the block does not exist and m_Start is 0.
            uintptr_t m_Start;
            uintptr_t m_End;
            uintptr_t m_Current;
            bool      m_DryRun;
            uint32_t  m_Options;
        };

        // One struct being filled (the root, an inline sub-message or an array element). m_Start is null
        // during the sizing pass.
        struct Message
        {
            const Descriptor* m_MessageDescriptor;
            char*             m_Start;
            char*             m_End;
            bool              m_DryRun;
        };

        uint32_t CountKey(uint32_t number, uint32_t start)
        {
            uint8_t key[8];
            for (int i = 0; i < 4; ++i)
            {
                key[i] = (uint8_t)(number >> (8 * i));
                key[4 + i] = (uint8_t)(start >> (8 * i));
            }
            return zvHashBufferNoReverse32(key, sizeof(key));
        }

        void AddCount(LoadContext* ctx, uint32_t number, uint32_t start, uint32_t amount)
        {
            ArrayCounts* counts = ctx->m_ArrayCount;
            zvHashTable32<uint32_t>* table = &counts->m_Table;
            uint32_t key = CountKey(number, start);
            uint32_t* count = table->Get(key);
            if (count)
            {
                *count += amount;
                return;
            }
            if (table->Full())
            {
                uint32_t capacity = table->Capacity() == 0 ? ARRAY_COUNT_CAPACITY : table->Capacity() + ARRAY_COUNT_GROWTH;
                table->SetCapacity(ARRAY_COUNT_BUCKETS, capacity);
            }
            table->Put(key, amount);
            if (counts->m_KeyCount < sizeof(counts->m_Keys) / sizeof(counts->m_Keys[0]))
                counts->m_Keys[counts->m_KeyCount] = key;
            // Counting on past the array's end marks it as overrun.
            if (counts->m_KeyCount <= sizeof(counts->m_Keys) / sizeof(counts->m_Keys[0]))
                ++counts->m_KeyCount;
        }

        uint32_t GetCount(LoadContext* ctx, uint32_t number, uint32_t start)
        {
            const zvHashTable32<uint32_t>* table = &ctx->m_ArrayCount->m_Table;
            if (table->Empty())
                return 0;
            const uint32_t* count = table->Get(CountKey(number, start));
            return count ? *count : 0;
        }

        // Hands out `size` bytes at the current position, 16-aligned when asked. In the fill pass a request
        // beyond the block fails; the sizing pass measured the block, so that means a broken invariant.
        bool Alloc(LoadContext* ctx, uint64_t size, bool align, uintptr_t* out)
        {
            uintptr_t at = ctx->m_Current;
            if (align)
                at = (at + 15) & ~(uintptr_t)15;
            if (!ctx->m_DryRun && (at > ctx->m_End || size > ctx->m_End - at))
                return false;
            ctx->m_Current = at + size;
            *out = at;
            return true;
        }

        // What a pointer member holds for the address `address`.
        uintptr_t Ref(const LoadContext* ctx, uintptr_t address)
        {
            return (ctx->m_Options & OPTION_OFFSET_POINTERS) ? address - ctx->m_Start : address;
        }

        // The next element of a repeated field whose array the counting pass sized; the check keeps even
        // a fault of that guarantee inside the block.
        bool NextElement(LoadContext* ctx, RepeatedField* field, uint32_t element_size, char** element)
        {
            uintptr_t base = field->m_Array;
            if (ctx->m_Options & OPTION_OFFSET_POINTERS)
                base += ctx->m_Start;
            uintptr_t at = base + (uintptr_t)field->m_ArrayCount * element_size;
            if (at < ctx->m_Start || at > ctx->m_End || element_size > ctx->m_End - at)
                return false;
            ++field->m_ArrayCount;
            *element = (char*)at;
            return true;
        }

        uint32_t ElementSize(const FieldDescriptor* field)
        {
            switch (field->m_Type)
            {
            case TYPE_MESSAGE: return field->m_MessageDescriptor->m_Size;
            case TYPE_STRING:  return sizeof(const char*);
            default:           return (uint32_t)ScalarTypeSize(field->m_Type);
            }
        }

        // The field with this number. Fields mostly arrive in declaration order, so the one after the
        // previous match is tried first; numbers are unique within a message.
        int FindField(const Descriptor* desc, uint32_t number, int* hint)
        {
            uint32_t next = (uint32_t)(*hint + 1);
            if (next < desc->m_FieldCount && desc->m_Fields[next].m_Number == number)
            {
                *hint = (int)next;
                return (int)next;
            }
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                if (desc->m_Fields[i].m_Number == number)
                {
                    *hint = (int)i;
                    return (int)i;
                }
            }
            return -1;
        }

        // Reads on to the next field of the message, skipping those the schema lacks: its index, or -1 at
        // the end of the input. False for a malformed tag or value. Inlined: it is the innermost loop.
        __attribute__((always_inline)) inline bool NextKnownField(const Descriptor* desc, InputBuffer* input, int* hint, int* index, uint32_t* wire_type)
        {
            while (!input->Eof())
            {
                uint32_t number;
                if (!input->ReadTag(&number, wire_type) || number == 0)
                    return false;
                *index = FindField(desc, number, hint);
                if (*index >= 0)
                    return true;
                if (!input->SkipField(*wire_type))
                    return false;
            }
            *index = -1;
            return true;
        }

        Result CountPass(LoadContext* ctx, const Descriptor* desc, InputBuffer* input, uint32_t depth)
        {
            if (depth > MAX_NESTING)
                return RESULT_WIRE_FORMAT_ERROR;
            uint32_t start = input->Tell();
            int hint = -1;
            // Elements of one repeated field mostly come in a run: a run is counted in one addition.
            uint32_t run_number = 0;
            uint32_t run_length = 0;
            for (;;)
            {
                int index;
                uint32_t wire_type;
                if (!NextKnownField(desc, input, &hint, &index, &wire_type))
                    return RESULT_WIRE_FORMAT_ERROR;
                if (index < 0)
                    break;
                const FieldDescriptor* field = &desc->m_Fields[index];
                uint32_t number = field->m_Number;
                if (field->m_Label == LABEL_REPEATED)
                {
                    if (number != run_number)
                    {
                        if (run_length)
                            AddCount(ctx, run_number, start, run_length);
                        run_number = number;
                        run_length = 0;
                    }
                    ++run_length;
                }
                if (field->m_Type != TYPE_MESSAGE)
                {
                    if (!input->SkipField(wire_type))
                        return RESULT_WIRE_FORMAT_ERROR;
                    continue;
                }
                // The wire type of a message field is checked by the fill passes.
                uint32_t length;
                InputBuffer sub = *input;
                if (!input->ReadVarInt32(&length) || !input->SubBuffer(length, &sub))
                    return RESULT_WIRE_FORMAT_ERROR;
                Result r = CountPass(ctx, field->m_MessageDescriptor, &sub, depth + 1);
                if (r != RESULT_OK)
                    return r;
            }
            if (run_length)
                AddCount(ctx, run_number, start, run_length);
            return RESULT_OK;
        }

        // The wire type every non-message field must arrive with.
        uint32_t ExpectedWireType(uint32_t type)
        {
            switch (type)
            {
            case TYPE_DOUBLE: return WIRETYPE_FIXED64;
            case TYPE_FLOAT:  return WIRETYPE_FIXED32;
            case TYPE_INT64:
            case TYPE_UINT64:
            case TYPE_INT32:
            case TYPE_UINT32:
            case TYPE_ENUM:
            case TYPE_BOOL:   return WIRETYPE_VARINT;
            default:
                assert(false && "Unsupported field type");
                return ~0u;
            }
        }

        Result DoLoadMessage(LoadContext* ctx, Message* msg, InputBuffer* input, uint32_t depth);

        Result ReadMessageField(LoadContext* ctx, Message* msg, const FieldDescriptor* field, uint32_t wire_type,
                                InputBuffer* input, uint32_t depth)
        {
            const Descriptor* sub_desc = field->m_MessageDescriptor;
            assert(sub_desc);
            uint32_t length;
            InputBuffer sub = *input;
            if (wire_type != WIRETYPE_LENGTH_DELIMITED || !input->ReadVarInt32(&length) || !input->SubBuffer(length, &sub))
                return RESULT_WIRE_FORMAT_ERROR;

            Message sub_msg = { sub_desc, 0, 0, msg->m_DryRun };
            if (field->m_Label == LABEL_REPEATED)
            {
                if (!msg->m_DryRun)
                {
                    char* element;
                    if (!NextElement(ctx, (RepeatedField*)(msg->m_Start + field->m_Offset), sub_desc->m_Size, &element))
                        return RESULT_INTERNAL_ERROR;
                    memset(element, 0, sub_desc->m_Size);
                    sub_msg.m_Start = element;
                    sub_msg.m_End = element + sub_desc->m_Size;
                }
            }
            else
            {
                assert(field->m_Offset + sub_desc->m_Size <= msg->m_MessageDescriptor->m_Size);
                if (!msg->m_DryRun)
                {
                    sub_msg.m_Start = msg->m_Start + field->m_Offset;
                    sub_msg.m_End = sub_msg.m_Start + sub_desc->m_Size;
                }
            }
            return DoLoadMessage(ctx, &sub_msg, &sub, depth + 1);
        }

        // Strings and bytes: the value's bytes are copied into the block.
        Result ReadDelimitedField(LoadContext* ctx, Message* msg, const FieldDescriptor* field, uint32_t wire_type,
                                  InputBuffer* input)
        {
            uint32_t length;
            const char* data;
            if (wire_type != WIRETYPE_LENGTH_DELIMITED || !input->ReadVarInt32(&length) || !input->Read(length, &data))
                return RESULT_WIRE_FORMAT_ERROR;

            uintptr_t copy;
            if (field->m_Type == TYPE_BYTES)
            {
                assert(field->m_Label != LABEL_REPEATED && "Repeated bytes fields are not supported");
                if (!Alloc(ctx, length, true, &copy))
                    return RESULT_INTERNAL_ERROR;
                if (!msg->m_DryRun)
                {
                    memcpy((char*)copy, data, length);
                    // A second occurrence of the field replaces the first, as for strings.
                    RepeatedField* bytes = (RepeatedField*)(msg->m_Start + field->m_Offset);
                    bytes->m_Array = Ref(ctx, copy);
                    bytes->m_ArrayCount = length;
                }
                return RESULT_OK;
            }

            if (!Alloc(ctx, (uint64_t)length + 1, false, &copy))
                return RESULT_INTERNAL_ERROR;
            if (msg->m_DryRun)
                return RESULT_OK;
            memcpy((char*)copy, data, length);
            ((char*)copy)[length] = 0;
            uintptr_t ref = Ref(ctx, copy);
            char* member = msg->m_Start + field->m_Offset;
            if (field->m_Label == LABEL_REPEATED)
            {
                char* element;
                if (!NextElement(ctx, (RepeatedField*)member, sizeof(ref), &element))
                    return RESULT_INTERNAL_ERROR;
                member = element;
            }
            memcpy(member, &ref, sizeof(ref));
            return RESULT_OK;
        }

        Result ReadScalarField(LoadContext* ctx, Message* msg, const FieldDescriptor* field, uint32_t wire_type,
                               InputBuffer* input)
        {
            if (wire_type != ExpectedWireType(field->m_Type))
                return RESULT_WIRE_FORMAT_ERROR;

            uint8_t value[8];
            uint32_t size = (uint32_t)ScalarTypeSize(field->m_Type);
            uint64_t v64;
            uint32_t v32;
            bool ok;
            switch (wire_type)
            {
            case WIRETYPE_FIXED64:
                ok = input->ReadFixed64(&v64);
                memcpy(value, &v64, 8);
                break;
            case WIRETYPE_FIXED32:
                ok = input->ReadFixed32(&v32);
                memcpy(value, &v32, 4);
                break;
            default:
                ok = input->ReadVarInt64(&v64);
                v32 = (uint32_t)v64;
                if (size == 8)
                    memcpy(value, &v64, 8);
                else if (size == 4)
                    memcpy(value, &v32, 4);
                else
                    value[0] = v32 != 0 ? 1 : 0;
                break;
            }
            if (!ok)
                return RESULT_WIRE_FORMAT_ERROR;
            if (msg->m_DryRun)
                return RESULT_OK;

            char* member = msg->m_Start + field->m_Offset;
            if (field->m_Label == LABEL_REPEATED)
            {
                if (!NextElement(ctx, (RepeatedField*)member, size, &member))
                    return RESULT_INTERNAL_ERROR;
            }
            else
            {
                assert(field->m_Offset + size <= msg->m_MessageDescriptor->m_Size);
            }
            memcpy(member, value, size);
            return RESULT_OK;
        }

        // Defaults of a field that the input did not give. `in_absent_message`: the field belongs to an
        // optional sub-message that is absent as a whole.
        Result ApplyDefault(LoadContext* ctx, Message* msg, const FieldDescriptor* field, bool in_absent_message)
        {
            if (field->m_Label == LABEL_REPEATED)
                return RESULT_OK;
            // The sizing pass runs on every input before the fill pass, so warning there warns once.
            if (field->m_Label == LABEL_REQUIRED)
            {
                if (in_absent_message && ctx->m_DryRun)
                    ZV_LOG_WARNING("Invalid message type. Required field (%s) in an optional message.", field->m_Name);
                return RESULT_OK;
            }

            char* member = msg->m_DryRun ? 0 : msg->m_Start + field->m_Offset;
            switch (field->m_Type)
            {
            case TYPE_MESSAGE:
            {
                const Descriptor* sub_desc = field->m_MessageDescriptor;
                Message sub = { sub_desc, 0, 0, msg->m_DryRun };
                if (!msg->m_DryRun)
                {
                    sub.m_Start = member;
                    sub.m_End = member + sub_desc->m_Size;
                }
                for (uint32_t i = 0; i < sub_desc->m_FieldCount; ++i)
                {
                    Result r = ApplyDefault(ctx, &sub, &sub_desc->m_Fields[i], true);
                    if (r != RESULT_OK)
                        return r;
                }
                return RESULT_OK;
            }
            case TYPE_STRING:
            {
                if (!field->m_DefaultValue)
                    return RESULT_OK;
                uint32_t length = (uint32_t)strlen(field->m_DefaultValue);
                uintptr_t copy;
                if (!Alloc(ctx, (uint64_t)length + 1, false, &copy))
                    return RESULT_INTERNAL_ERROR;
                if (!msg->m_DryRun)
                {
                    memcpy((char*)copy, field->m_DefaultValue, length + 1);
                    uintptr_t ref = Ref(ctx, copy);
                    memcpy(member, &ref, sizeof(ref));
                }
                return RESULT_OK;
            }
            case TYPE_BYTES:
                if (field->m_DefaultValue && ctx->m_DryRun)
                    ZV_LOG_WARNING("Default values for 'bytes' is not supported");
                return RESULT_OK;
            default:
                if (field->m_DefaultValue && !msg->m_DryRun)
                    memcpy(member, field->m_DefaultValue, (size_t)ScalarTypeSize(field->m_Type));
                return RESULT_OK;
            }
        }

        // The field loop over one struct and its input.
        Result DoLoadMessage(LoadContext* ctx, Message* msg, InputBuffer* input, uint32_t depth)
        {
            const Descriptor* desc = msg->m_MessageDescriptor;
            assert(desc->m_FieldCount <= RSF_MAX_FIELDS);
            if (depth > MAX_NESTING)
                return RESULT_WIRE_FORMAT_ERROR;

            uint32_t read[RSF_MAX_FIELDS / 32] = { 0 };
            uint32_t start = input->Tell();

            // Every repeated field gets its final array before the first element is read.
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                const FieldDescriptor* field = &desc->m_Fields[i];
                if (field->m_Label != LABEL_REPEATED)
                    continue;
                assert(field->m_Type != TYPE_BYTES && "Repeated bytes fields are not supported");
                uint64_t bytes = (uint64_t)GetCount(ctx, field->m_Number, start) * ElementSize(field);
                uintptr_t array;
                if (!Alloc(ctx, bytes, true, &array))
                    return RESULT_INTERNAL_ERROR;
                if (!msg->m_DryRun)
                {
                    assert(field->m_Offset + sizeof(RepeatedField) <= desc->m_Size);
                    RepeatedField* record = (RepeatedField*)(msg->m_Start + field->m_Offset);
                    record->m_Array = Ref(ctx, array);
                    record->m_ArrayCount = 0;
                }
            }

            int hint = -1;
            for (;;)
            {
                int index;
                uint32_t wire_type;
                if (!NextKnownField(desc, input, &hint, &index, &wire_type))
                    return RESULT_WIRE_FORMAT_ERROR;
                if (index < 0)
                    break;
                assert(index < (int)RSF_MAX_FIELDS);
                read[index / 32] |= 1u << (index % 32);

                const FieldDescriptor* field = &desc->m_Fields[index];
                Result r;
                switch (field->m_Type)
                {
                case TYPE_MESSAGE:
                    r = ReadMessageField(ctx, msg, field, wire_type, input, depth);
                    break;
                case TYPE_STRING:
                case TYPE_BYTES:
                    r = ReadDelimitedField(ctx, msg, field, wire_type, input);
                    break;
                default:
                    r = ReadScalarField(ctx, msg, field, wire_type, input);
                    break;
                }
                if (r != RESULT_OK)
                    return r;
            }

            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                if (read[i / 32] & (1u << (i % 32)))
                    continue;
                const FieldDescriptor* field = &desc->m_Fields[i];
                if (field->m_Label == LABEL_REQUIRED)
                {
                    ZV_LOG_WARNING("Missing required field %s.%s", desc->m_Name, field->m_Name);
                    return RESULT_MISSING_REQUIRED;
                }
                Result r = ApplyDefault(ctx, msg, field, false);
                if (r != RESULT_OK)
                    return r;
            }
            return RESULT_OK;
        }

        // --- The two-pass loader -------------------------------------------------------------------
        // LoadMessage tries this first. A measuring pass does the work of both the counting and the
        // sizing passes in one walk: it checks every value as the sizing pass does, notes the exact
        // element count of every repeated field occurrence, and works out the block size. The fill pass
        // then consumes those counts in the same order. The three-pass loader above stays the reference:
        // whatever this path does not handle the way it would (a failure of any kind, a warning, or two
        // count keys that collide) is handed to it before anything is written, so the results, the
        // blocks and the log lines are the same.
        //
        // Count keys: the reference keeps its counts by the 32-bit hash of (field number, start), so two
        // occurrences whose keys collide share one count and get larger arrays. This path keeps exact
        // counts, which agree with the reference only while every key of a load is distinct; the keys of
        // all repeated field occurrences (empty ones included, since the reference looks those up too)
        // are therefore checked, and a collision falls back.

        // How a run of allocations moves the bump pointer, whatever the address it starts at: m_Before
        // bytes of unaligned data, then, when m_Aligned, an alignment to 16 and m_After bytes counted
        // from that aligned address. Every aligned allocation resets the pointer's alignment, so a run
        // is fully described by these three values, and two runs compose into one.
        struct Span
        {
            uint64_t m_Before;
            uint64_t m_After;
            bool     m_Aligned;
        };

        inline uint64_t Align16(uint64_t at) { return (at + 15) & ~(uint64_t)15; }

        inline void SpanUnaligned(Span* span, uint64_t size)
        {
            if (span->m_Aligned)
                span->m_After += size;
            else
                span->m_Before += size;
        }

        inline void SpanAligned(Span* span, uint64_t size)
        {
            if (span->m_Aligned)
            {
                span->m_After = Align16(span->m_After) + size;
            }
            else
            {
                span->m_Aligned = true;
                span->m_After = size;
            }
        }

        inline void SpanAppend(Span* span, const Span& next)
        {
            if (!next.m_Aligned)
            {
                SpanUnaligned(span, next.m_Before);
            }
            else if (!span->m_Aligned)
            {
                span->m_Before += next.m_Before;
                span->m_Aligned = true;
                span->m_After = next.m_After;
            }
            else
            {
                span->m_After = Align16(span->m_After + next.m_Before) + next.m_After;
            }
        }

        inline uint64_t SpanEnd(const Span& span, uint64_t at)
        {
            return span.m_Aligned ? Align16(at + span.m_Before) + span.m_After : at + span.m_Before;
        }

        // A growing list of uint32 kept from load to load.
        struct U32List
        {
            uint32_t* m_Data = 0;
            uint32_t  m_Size = 0;
            uint32_t  m_Capacity = 0;

            ~U32List() { free(m_Data); }

            // False when the list cannot grow.
            bool Reserve(uint32_t more)
            {
                if (m_Capacity - m_Size >= more)
                    return true;
                uint64_t capacity = m_Capacity ? (uint64_t)m_Capacity * 2 : 256;
                while (capacity < (uint64_t)m_Size + more)
                    capacity *= 2;
                if (capacity > 0xffffffffu)
                    return false;
                uint32_t* data = (uint32_t*)realloc(m_Data, (size_t)capacity * sizeof(uint32_t));
                if (!data)
                    return false;
                m_Data = data;
                m_Capacity = (uint32_t)capacity;
                return true;
            }

            bool Push(uint32_t value)
            {
                if (m_Size == m_Capacity && !Reserve(1))
                    return false;
                m_Data[m_Size++] = value;
                return true;
            }

            // A load of a huge message should not pin its lists for the thread's lifetime.
            void Trim(uint32_t keep)
            {
                m_Size = 0;
                if (m_Capacity > keep)
                {
                    free(m_Data);
                    m_Data = 0;
                    m_Capacity = 0;
                }
            }
        };

        const uint32_t SCRATCH_KEEP = 1u << 16;

        // What the passes of one load on this thread share, kept from load to load (as the count table
        // is) so that a load allocates nothing but its block once the thread has warmed up.
        struct TwoPassScratch
        {
            // Per message occurrence, in input order (which is the order the fill pass meets them): the
            // index in m_Counts of its first count.
            U32List m_Occurrences;
            // The element counts of each occurrence's repeated fields, in field order.
            U32List m_Counts;
            // The field number and start of each of those: what the reference's count key is made of,
            // hashed only when the load has more than one.
            U32List m_Keys;
            // Per field of each message being measured, the occurrences read so far: a stack of one frame
            // per nesting level, sized for the deepest nesting allowed.
            uint32_t* m_Frames = 0;
            uint32_t  m_FrameTop = 0;
            // Open-addressing set for the key check; an entry belongs to the current check when its
            // stamp is m_Stamp, so that no check has to clear the table.
            uint32_t* m_SetKeys = 0;
            uint32_t* m_SetStamps = 0;
            uint32_t  m_SetCapacity = 0;
            uint32_t  m_Stamp = 0;
            uint32_t  m_NextOccurrence = 0;

            ~TwoPassScratch()
            {
                free(m_Frames);
                free(m_SetKeys);
                free(m_SetStamps);
            }
        };
        thread_local TwoPassScratch t_TwoPass;

        const uint64_t VARINT_STOP_BITS = 0x8080808080808080ULL;

        // The value bits of the first `bits` / 8 bytes of a little-endian word, seven per byte, packed.
        inline uint64_t PackVarIntWord(uint64_t word, uint32_t bits)
        {
            uint64_t x = bits >= 64 ? word : word & ((1ULL << bits) - 1);
            x &= 0x7f7f7f7f7f7f7f7fULL;
            x = (x & 0x007f007f007f007fULL) | ((x & 0x7f007f007f007f00ULL) >> 1);
            x = (x & 0x00003fff00003fffULL) | ((x & 0x3fff00003fff0000ULL) >> 2);
            x = (x & 0x000000000fffffffULL) | ((x & 0x0fffffff00000000ULL) >> 4);
            return x;
        }

        // Where a varint ends (null when it is malformed or runs past the end) and its value. Returned by
        // value so that the callers' read positions can stay in registers.
        struct VarInt
        {
            const char* m_Next;
            uint64_t    m_Value;
        };

        // Varints of more than one byte. With ten bytes left the first eight are decoded as one word.
        __attribute__((noinline)) VarInt ReadVarIntSlow(const char* at, const char* end)
        {
            const uint8_t* p = (const uint8_t*)at;
            VarInt none = { 0, 0 };
            uint64_t result = 0;
            if (end - (const char*)p >= (ptrdiff_t)WIRE_MAXVARINTBYTES)
            {
                uint64_t word;
                memcpy(&word, p, sizeof(word));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                uint64_t stops = ~word & VARINT_STOP_BITS;
                if (stops)
                {
                    uint32_t bits = (uint32_t)__builtin_ctzll(stops) + 1;
                    VarInt r = { (const char*)p + bits / 8, PackVarIntWord(word, bits) };
                    return r;
                }
                // The tenth byte holds bit 63 only; higher bits fall off.
                result = PackVarIntWord(word, 64) | ((uint64_t)(p[8] & 0x7f) << 56);
                if (p[8] < 0x80)
                {
                    VarInt r = { (const char*)p + 9, result };
                    return r;
                }
                if (p[9] < 0x80)
                {
                    VarInt r = { (const char*)p + 10, result | ((uint64_t)(p[9] & 0x7f) << 63) };
                    return r;
                }
                return none;
            }
            for (uint32_t i = 0; i < WIRE_MAXVARINTBYTES; ++i)
            {
                if ((const char*)p == end)
                    return none;
                uint8_t b = *p++;
                result |= (uint64_t)(b & 0x7f) << (7 * i);
                if ((b & 0x80) == 0)
                {
                    VarInt r = { (const char*)p, result };
                    return r;
                }
            }
            return none;
        }

        // Steps over a varint without decoding it.
        __attribute__((always_inline)) inline bool SkipVarInt(const char** at, const char* end)
        {
            const uint8_t* p = (const uint8_t*)*at;
            if (end - (const char*)p >= (ptrdiff_t)WIRE_MAXVARINTBYTES)
            {
                uint64_t word;
                memcpy(&word, p, sizeof(word));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                uint64_t stops = ~word & VARINT_STOP_BITS;
                uint32_t length = stops ? ((uint32_t)__builtin_ctzll(stops) + 1) / 8 : p[8] < 0x80 ? 9 : p[9] < 0x80 ? 10 : 0;
                *at = (const char*)p + length;
                return length != 0;
            }
            VarInt r = ReadVarIntSlow(*at, end);
            *at = r.m_Next;
            return r.m_Next != 0;
        }

        // The same varints as InputBuffer::ReadVarInt64, with the one-byte form first.
        __attribute__((always_inline)) inline bool ReadVarInt(const char** at, const char* end, uint64_t* value)
        {
            const char* p = *at;
            if (p != end && (uint8_t)*p < 0x80)
            {
                *value = (uint8_t)*p;
                *at = p + 1;
                return true;
            }
            // Up to eight bytes with ten left, as one word.
            if (end - p >= (ptrdiff_t)WIRE_MAXVARINTBYTES)
            {
                uint64_t word;
                memcpy(&word, p, sizeof(word));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                uint64_t stops = ~word & VARINT_STOP_BITS;
                if (stops)
                {
                    uint32_t bits = (uint32_t)__builtin_ctzll(stops) + 1;
                    *value = PackVarIntWord(word, bits);
                    *at = p + bits / 8;
                    return true;
                }
            }
            VarInt r = ReadVarIntSlow(p, end);
            *at = r.m_Next;
            *value = r.m_Value;
            return r.m_Next != 0;
        }

        __attribute__((always_inline)) inline bool ReadLength(const char** at, const char* end, uint32_t* length)
        {
            uint64_t v;
            if (!ReadVarInt(at, end, &v))
                return false;
            *length = (uint32_t)v;
            return (uint32_t)(end - *at) >= *length;
        }

        // Skips a value the way InputBuffer::SkipField does: where it ends, or null.
        __attribute__((noinline)) const char* SkipValueSlow(const char* p, const char* end, uint32_t wire_type)
        {
            const char** at = &p;
            uint32_t length;
            switch (wire_type)
            {
            case WIRETYPE_VARINT:
                return SkipVarInt(at, end) ? p : 0;
            case WIRETYPE_FIXED64:
                length = 8;
                break;
            case WIRETYPE_LENGTH_DELIMITED:
                if (!ReadLength(at, end, &length))
                    return 0;
                break;
            case WIRETYPE_FIXED32:
                length = 4;
                break;
            default:
                return 0;
            }
            if ((uint32_t)(end - p) < length)
                return 0;
            return p + length;
        }

        __attribute__((always_inline)) inline bool SkipValue(const char** at, const char* end, uint32_t wire_type)
        {
            *at = SkipValueSlow(*at, end, wire_type);
            return *at != 0;
        }

        // The bytes the defaults of an unread optional field allocate (all unaligned), as ApplyDefault
        // hands them out; false where ApplyDefault would warn. Not for a required field of the message
        // itself, which the caller checks.
        bool DefaultBytes(const FieldDescriptor* field, bool in_absent_message, uint64_t* bytes)
        {
            if (field->m_Label == LABEL_REPEATED)
                return true;
            if (field->m_Label == LABEL_REQUIRED)
                return !in_absent_message;
            switch (field->m_Type)
            {
            case TYPE_MESSAGE:
            {
                const Descriptor* sub = field->m_MessageDescriptor;
                for (uint32_t i = 0; i < sub->m_FieldCount; ++i)
                {
                    if (!DefaultBytes(&sub->m_Fields[i], true, bytes))
                        return false;
                }
                return true;
            }
            case TYPE_STRING:
                if (field->m_DefaultValue)
                    *bytes += strlen(field->m_DefaultValue) + 1;
                return true;
            case TYPE_BYTES:
                return field->m_DefaultValue == 0;
            default:
                return true;
            }
        }

        // What the two passes need of a descriptor, worked out once per thread: each field's tag as it
        // must arrive, how its value is read and stored, and what its absence costs. Plans are kept
        // per descriptor address for the thread's lifetime (descriptors are static tables); a plan is
        // used only while its descriptor still has the fields table, count and size it was made from.
        enum Kind
        {
            KIND_VARINT64, // int64, uint64: 8 bytes
            KIND_VARINT32, // int32, uint32, enum: the low 4 bytes
            KIND_BOOL,
            KIND_FIXED64,  // double
            KIND_FIXED32,  // float
            KIND_STRING,
            KIND_BYTES,
            KIND_MESSAGE,
            KIND_OTHER,    // a type the loader does not read: left to the reference
        };

        struct Plan;

        struct FieldPlan
        {
            uint32_t    m_Tag;         // field number and wire type; 0 (number 0, always refused) for KIND_OTHER
            uint32_t    m_Number;
            uint8_t     m_Kind;
            bool        m_Repeated;
            // Unread in a message that is present: false where the reference reports or warns
            // (required, a bytes default); m_UnreadBytes is what its defaults allocate.
            bool        m_UnreadOk;
            bool        m_UnreadWrites; // ApplyDefault has something to write
            uint8_t     m_Index;        // in the message's fields (the refusal entry's: the field count)
            uint32_t    m_Offset;
            uint32_t    m_ElementSize; // of an array element; the struct's size for a message
            uint64_t    m_UnreadBytes;
            Plan*       m_Sub;         // KIND_MESSAGE
            const FieldDescriptor* m_Field;
        };

        struct Plan
        {
            const Descriptor*      m_Desc;
            const FieldDescriptor* m_Fields; // what the plan was made from
            uint32_t               m_FieldCount;
            uint32_t               m_Size;
            uint32_t               m_RepeatedCount;
            bool                   m_AnyUnreadWrites;
            FieldPlan*             m_Plans;  // one per field, then a KIND_OTHER entry that stands for refusal
            uint8_t                m_Repeated[RSF_MAX_FIELDS]; // indices of the repeated fields
        };

        struct PlanCache
        {
            Plan**   m_Slots = 0; // open addressing by descriptor address
            uint32_t m_Capacity = 0;
            uint32_t m_Count = 0;
            Plan*    m_Last = 0;

            ~PlanCache()
            {
                for (uint32_t i = 0; i < m_Capacity; ++i)
                {
                    if (m_Slots[i])
                    {
                        free(m_Slots[i]->m_Plans);
                        free(m_Slots[i]);
                    }
                }
                free(m_Slots);
            }
        };
        thread_local PlanCache t_Plans;

        uint32_t PlanSlot(const Descriptor* desc, uint32_t capacity)
        {
            uint64_t h = (uint64_t)(uintptr_t)desc * 0x9e3779b97f4a7c15ULL;
            return (uint32_t)(h >> 32) & (capacity - 1);
        }

        bool InsertPlan(PlanCache* cache, Plan* plan)
        {
            if ((cache->m_Count + 1) * 2 > cache->m_Capacity)
            {
                uint32_t capacity = cache->m_Capacity ? cache->m_Capacity * 2 : 32;
                Plan** slots = (Plan**)calloc(capacity, sizeof(Plan*));
                if (!slots)
                    return false;
                for (uint32_t i = 0; i < cache->m_Capacity; ++i)
                {
                    Plan* p = cache->m_Slots[i];
                    if (!p)
                        continue;
                    uint32_t slot = PlanSlot(p->m_Desc, capacity);
                    while (slots[slot])
                        slot = (slot + 1) & (capacity - 1);
                    slots[slot] = p;
                }
                free(cache->m_Slots);
                cache->m_Slots = slots;
                cache->m_Capacity = capacity;
            }
            uint32_t slot = PlanSlot(plan->m_Desc, cache->m_Capacity);
            while (cache->m_Slots[slot])
                slot = (slot + 1) & (cache->m_Capacity - 1);
            cache->m_Slots[slot] = plan;
            ++cache->m_Count;
            return true;
        }

        Plan** FindPlanSlot(PlanCache* cache, const Descriptor* desc)
        {
            if (!cache->m_Capacity)
                return 0;
            uint32_t slot = PlanSlot(desc, cache->m_Capacity);
            while (cache->m_Slots[slot])
            {
                if (cache->m_Slots[slot]->m_Desc == desc)
                    return &cache->m_Slots[slot];
                slot = (slot + 1) & (cache->m_Capacity - 1);
            }
            return 0;
        }

        bool PlanMatches(const Plan* plan, const Descriptor* desc)
        {
            return plan->m_Fields == desc->m_Fields && plan->m_FieldCount == desc->m_FieldCount && plan->m_Size == desc->m_Size;
        }

        void MakeFieldPlan(const FieldDescriptor* field, FieldPlan* plan)
        {
            plan->m_Field = field;
            plan->m_Number = field->m_Number;
            plan->m_Offset = field->m_Offset;
            plan->m_Repeated = field->m_Label == LABEL_REPEATED;
            plan->m_Sub = 0;
            uint32_t wire_type = WIRETYPE_LENGTH_DELIMITED;
            switch (field->m_Type)
            {
            case TYPE_INT64:
            case TYPE_UINT64:  plan->m_Kind = KIND_VARINT64; wire_type = WIRETYPE_VARINT; break;
            case TYPE_INT32:
            case TYPE_UINT32:
            case TYPE_ENUM:    plan->m_Kind = KIND_VARINT32; wire_type = WIRETYPE_VARINT; break;
            case TYPE_BOOL:    plan->m_Kind = KIND_BOOL; wire_type = WIRETYPE_VARINT; break;
            case TYPE_DOUBLE:  plan->m_Kind = KIND_FIXED64; wire_type = WIRETYPE_FIXED64; break;
            case TYPE_FLOAT:   plan->m_Kind = KIND_FIXED32; wire_type = WIRETYPE_FIXED32; break;
            case TYPE_STRING:  plan->m_Kind = KIND_STRING; break;
            case TYPE_BYTES:   plan->m_Kind = plan->m_Repeated ? KIND_OTHER : KIND_BYTES; break;
            case TYPE_MESSAGE: plan->m_Kind = field->m_MessageDescriptor ? KIND_MESSAGE : KIND_OTHER; break;
            default:           plan->m_Kind = KIND_OTHER; break;
            }
            plan->m_Tag = plan->m_Kind == KIND_OTHER ? 0 : ((uint32_t)field->m_Number << 3) | wire_type;
            plan->m_ElementSize = 0;
            if (plan->m_Kind == KIND_MESSAGE)
                plan->m_ElementSize = field->m_MessageDescriptor->m_Size;
            else if (plan->m_Kind == KIND_STRING)
                plan->m_ElementSize = sizeof(const char*);
            else if (plan->m_Kind != KIND_OTHER && plan->m_Kind != KIND_BYTES)
                plan->m_ElementSize = (uint32_t)ScalarTypeSize(field->m_Type);
            plan->m_UnreadBytes = 0;
            plan->m_UnreadOk = plan->m_Repeated ||
                               (field->m_Label != LABEL_REQUIRED && DefaultBytes(field, false, &plan->m_UnreadBytes));
            plan->m_UnreadWrites = !plan->m_Repeated && (field->m_Type == TYPE_MESSAGE || field->m_DefaultValue != 0);
        }

        // The plan of a descriptor and of every message it refers to; null when memory ran out.
        Plan* GetPlan(PlanCache* cache, const Descriptor* desc)
        {
            if (cache->m_Last && cache->m_Last->m_Desc == desc && PlanMatches(cache->m_Last, desc))
                return cache->m_Last;
            Plan** slot = FindPlanSlot(cache, desc);
            if (slot && PlanMatches(*slot, desc))
                return *slot;
            // Field numbers are unique within a message (schemas with two fields of one number are left to
            // the reference, whichever field it picks).
            if (desc->m_FieldCount > RSF_MAX_FIELDS)
                return 0;
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
                for (uint32_t j = 0; j < i; ++j)
                    if (desc->m_Fields[i].m_Number == desc->m_Fields[j].m_Number)
                        return 0;
            FieldPlan* fields = (FieldPlan*)calloc(desc->m_FieldCount + 1, sizeof(FieldPlan));
            if (!fields)
                return 0;
            fields[desc->m_FieldCount].m_Kind = KIND_OTHER;
            fields[desc->m_FieldCount].m_Index = (uint8_t)desc->m_FieldCount;
            Plan* plan;
            if (slot)
            {
                // The descriptor at this address changed: the plan is made again in place.
                plan = *slot;
                free(plan->m_Plans);
            }
            else
            {
                plan = (Plan*)calloc(1, sizeof(Plan));
                if (!plan)
                {
                    free(fields);
                    return 0;
                }
                plan->m_Desc = desc;
                if (!InsertPlan(cache, plan))
                {
                    free(plan);
                    free(fields);
                    return 0;
                }
            }
            plan->m_Desc = desc;
            plan->m_Fields = desc->m_Fields;
            plan->m_FieldCount = desc->m_FieldCount;
            plan->m_Size = desc->m_Size;
            plan->m_Plans = fields;
            plan->m_RepeatedCount = 0;
            plan->m_AnyUnreadWrites = false;
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                MakeFieldPlan(&desc->m_Fields[i], &fields[i]);
                fields[i].m_Index = (uint8_t)i;
                if (fields[i].m_Repeated)
                    plan->m_Repeated[plan->m_RepeatedCount++] = (uint8_t)i;
                plan->m_AnyUnreadWrites |= fields[i].m_UnreadWrites;
            }
            // Sub-plans last: a message that contains itself (through a repeated field) finds its own
            // plan in the cache already.
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                if (fields[i].m_Kind != KIND_MESSAGE)
                    continue;
                fields[i].m_Sub = GetPlan(cache, desc->m_Fields[i].m_MessageDescriptor);
                if (!fields[i].m_Sub)
                {
                    plan->m_Fields = 0; // unfinished: made again on the next load
                    return 0;
                }
            }
            cache->m_Last = plan;
            return plan;
        }

        // Where a field loop is in its message's fields: the field expected next, and the last one read.
        struct Cursor
        {
            const FieldPlan* m_Next;
            const FieldPlan* m_Last;
        };

        inline void StartCursor(const Plan* plan, Cursor* cursor)
        {
            cursor->m_Next = plan->m_Plans;
            cursor->m_Last = plan->m_Plans + plan->m_FieldCount;
        }

        // Any field of the message by number: null for one the schema lacks, the refusal entry for a
        // malformed tag or a known field with another wire type than its own.
        const FieldPlan* FindFieldPlan(const Plan* plan, uint32_t tag, Cursor* cursor)
        {
            const FieldPlan* refuse = plan->m_Plans + plan->m_FieldCount;
            uint32_t number = tag >> 3;
            if (number == 0)
                return refuse;
            for (const FieldPlan* field = plan->m_Plans; field != refuse; ++field)
            {
                if (field->m_Number != number)
                    continue;
                if (field->m_Tag != tag)
                    return refuse;
                cursor->m_Last = field;
                cursor->m_Next = field + 1;
                return field;
            }
            return 0;
        }

        // The field the tag belongs to: the one after the previous (fields mostly come in declaration
        // order), the previous again (elements of a repeated field come in runs), or any other. A tag
        // of 0 can only meet the refusal entry or a KIND_OTHER field, and is refused either way.
        __attribute__((always_inline)) inline const FieldPlan* MatchField(const Plan* plan, uint32_t tag, Cursor* cursor)
        {
            const FieldPlan* next = cursor->m_Next;
            if (next->m_Tag == tag)
            {
                cursor->m_Last = next;
                cursor->m_Next = next + 1;
                return next;
            }
            if (cursor->m_Last->m_Tag == tag)
                return cursor->m_Last;
            return FindFieldPlan(plan, tag, cursor);
        }

        // The measuring pass over one message: false where the reference must take over. `base` is the
        // start of the whole input (positions in the count keys are counted from it). *span is what
        // the message allocates, its arrays first.
        bool Measure(TwoPassScratch* s, const Plan* plan, const char* base, const char* p, const char* end,
                     uint32_t depth, Span* span)
        {
            if (depth > MAX_NESTING)
                return false;
            uint32_t start = (uint32_t)(p - base);
            uint32_t field_count = plan->m_FieldCount;
            uint32_t* seen = s->m_Frames + s->m_FrameTop;
            s->m_FrameTop += field_count;
            // Zeroed four at a time: the slots past this frame belong to frames not begun yet, which
            // zero their own.
            for (uint32_t i = 0; i < field_count; i += 4)
            {
                static const uint32_t zeros[4] = { 0, 0, 0, 0 };
                memcpy(seen + i, zeros, sizeof(zeros));
            }
            uint32_t occurrence = s->m_Occurrences.m_Size;
            if (!s->m_Occurrences.Push(0))
                return false;

            Span content = { 0, 0, false };
            Cursor cursor;
            StartCursor(plan, &cursor);
            while (p != end)
            {
                uint64_t tag;
                if (!ReadVarInt(&p, end, &tag))
                    return false;
                const FieldPlan* field = MatchField(plan, (uint32_t)tag, &cursor);
                if (!field)
                {
                    if (!SkipValue(&p, end, (uint32_t)tag & 7))
                        return false;
                    continue;
                }
                // The refusal entry counts in the frame's spare slot, and is refused below.
                ++seen[field->m_Index];
                uint32_t length;
                uint32_t kind = field->m_Kind;
                if (kind > KIND_OTHER)
                    __builtin_unreachable(); // plans hold kinds only
                switch (kind)
                {
                case KIND_VARINT64:
                case KIND_VARINT32:
                case KIND_BOOL:
                    if (!SkipVarInt(&p, end))
                        return false;
                    break;
                case KIND_FIXED64:
                    if (end - p < 8)
                        return false;
                    p += 8;
                    break;
                case KIND_FIXED32:
                    if (end - p < 4)
                        return false;
                    p += 4;
                    break;
                case KIND_STRING:
                    if (!ReadLength(&p, end, &length))
                        return false;
                    SpanUnaligned(&content, (uint64_t)length + 1);
                    p += length;
                    break;
                case KIND_BYTES:
                    if (!ReadLength(&p, end, &length))
                        return false;
                    SpanAligned(&content, length);
                    p += length;
                    break;
                case KIND_MESSAGE:
                {
                    if (!ReadLength(&p, end, &length))
                        return false;
                    Span sub;
                    if (!Measure(s, field->m_Sub, base, p, p + length, depth + 1, &sub))
                        return false;
                    SpanAppend(&content, sub);
                    p += length;
                    break;
                }
                default:
                    return false;
                }
            }

            // Arrays first, in field order; then what the input held; then the defaults.
            Span total = { 0, 0, false };
            uint64_t defaults = 0;
            s->m_Occurrences.m_Data[occurrence] = s->m_Counts.m_Size;
            if (plan->m_RepeatedCount && !(s->m_Counts.Reserve(plan->m_RepeatedCount) && s->m_Keys.Reserve(2 * plan->m_RepeatedCount)))
                return false;
            for (uint32_t i = 0; i < field_count; ++i)
            {
                const FieldPlan* field = &plan->m_Plans[i];
                if (field->m_Repeated)
                {
                    SpanAligned(&total, (uint64_t)seen[i] * field->m_ElementSize);
                    s->m_Counts.m_Data[s->m_Counts.m_Size++] = seen[i];
                    s->m_Keys.m_Data[s->m_Keys.m_Size++] = field->m_Field->m_Number;
                    s->m_Keys.m_Data[s->m_Keys.m_Size++] = start;
                }
                else if (seen[i] == 0)
                {
                    if (!field->m_UnreadOk)
                        return false;
                    defaults += field->m_UnreadBytes;
                }
            }
            SpanAppend(&total, content);
            SpanUnaligned(&total, defaults);
            s->m_FrameTop -= field_count;
            *span = total;
            return true;
        }

        // True when no two count keys of the load are alike.
        bool KeysDistinct(TwoPassScratch* s)
        {
            uint32_t n = s->m_Keys.m_Size / 2;
            if (n < 2)
                return true;
            // Each key replaces its pair's first half, which it never overtakes.
            uint32_t* keys = s->m_Keys.m_Data;
            for (uint32_t i = 0; i < n; ++i)
                keys[i] = CountKey(keys[2 * i], keys[2 * i + 1]);
            if (n <= 8)
            {
                for (uint32_t i = 1; i < n; ++i)
                    for (uint32_t j = 0; j < i; ++j)
                        if (keys[i] == keys[j])
                            return false;
                return true;
            }
            uint32_t size = 16;
            while (size < 2 * n)
                size *= 2;
            if (size > s->m_SetCapacity)
            {
                free(s->m_SetKeys);
                free(s->m_SetStamps);
                s->m_SetKeys = (uint32_t*)malloc(size * sizeof(uint32_t));
                s->m_SetStamps = (uint32_t*)calloc(size, sizeof(uint32_t));
                s->m_SetCapacity = size;
                s->m_Stamp = 0;
                if (!s->m_SetKeys || !s->m_SetStamps)
                {
                    s->m_SetCapacity = 0;
                    return false;
                }
            }
            if (++s->m_Stamp == 0)
            {
                memset(s->m_SetStamps, 0, s->m_SetCapacity * sizeof(uint32_t));
                s->m_Stamp = 1;
            }
            uint32_t stamp = s->m_Stamp;
            uint32_t mask = size - 1;
            // The keys are hashes already: their low bits serve as the slot.
            for (uint32_t i = 0; i < n; ++i)
            {
                uint32_t key = keys[i];
                uint32_t slot = key & mask;
                while (s->m_SetStamps[slot] == stamp)
                {
                    if (s->m_SetKeys[slot] == key)
                        return false;
                    slot = (slot + 1) & mask;
                }
                s->m_SetStamps[slot] = stamp;
                s->m_SetKeys[slot] = key;
            }
            return true;
        }

        // The next element of a repeated field's array, inside the block.
        __attribute__((always_inline)) inline char* NextElementFast(LoadContext* ctx, char* member, uint32_t element_size)
        {
            RepeatedField* field = (RepeatedField*)member;
            uintptr_t at = field->m_Array + (uintptr_t)field->m_ArrayCount * element_size;
            if (ctx->m_Options & OPTION_OFFSET_POINTERS)
                at += ctx->m_Start;
            if (at < ctx->m_Start || at > ctx->m_End || element_size > ctx->m_End - at)
                return 0;
            ++field->m_ArrayCount;
            return (char*)at;
        }

        // A scalar into its member, or into the next element of its array.
        __attribute__((always_inline)) inline bool StoreScalar(LoadContext* ctx, char* member, bool repeated, uint32_t size, const void* value)
        {
            if (repeated && !(member = NextElementFast(ctx, member, size)))
                return false;
            memcpy(member, value, size);
            return true;
        }

        // The fill pass over one struct, in the reference's allocation order, with the counts the
        // measuring pass found. The input was checked by that pass, so any failure here means a
        // broken invariant; the caller then hands the load to the reference.
        bool Fill(TwoPassScratch* s, LoadContext* ctx, const Plan* plan, char* msg, const char* p, const char* end,
                  uint32_t depth)
        {
            if (depth > MAX_NESTING || s->m_NextOccurrence >= s->m_Occurrences.m_Size)
                return false;
            uint32_t first = s->m_Occurrences.m_Data[s->m_NextOccurrence++];
            uint32_t field_count = plan->m_FieldCount;
            if (plan->m_RepeatedCount)
            {
                if (first + plan->m_RepeatedCount > s->m_Counts.m_Size)
                    return false;
                const uint32_t* counts = s->m_Counts.m_Data + first;
                for (uint32_t r = 0; r < plan->m_RepeatedCount; ++r)
                {
                    const FieldPlan* field = &plan->m_Plans[plan->m_Repeated[r]];
                    uintptr_t array;
                    if (!Alloc(ctx, (uint64_t)*counts++ * field->m_ElementSize, true, &array))
                        return false;
                    RepeatedField* record = (RepeatedField*)(msg + field->m_Offset);
                    record->m_Array = Ref(ctx, array);
                    record->m_ArrayCount = 0;
                }
            }

            // Which fields were read matters only to a message with defaults to write.
            bool track = plan->m_AnyUnreadWrites;
            // One more bit than fields: the refusal entry's.
            uint32_t read[RSF_MAX_FIELDS / 32 + 1] = { 0 };
            Cursor cursor;
            StartCursor(plan, &cursor);
            while (p != end)
            {
                uint64_t tag;
                if (!ReadVarInt(&p, end, &tag))
                    return false;
                const FieldPlan* field = MatchField(plan, (uint32_t)tag, &cursor);
                if (!field)
                {
                    if (!SkipValue(&p, end, (uint32_t)tag & 7))
                        return false;
                    continue;
                }
                if (track)
                    read[field->m_Index / 32] |= 1u << (field->m_Index % 32);
                char* member = msg + field->m_Offset;
                bool repeated = field->m_Repeated;
                uint64_t v;
                uint32_t length;
                uint32_t kind = field->m_Kind;
                if (kind > KIND_OTHER)
                    __builtin_unreachable(); // plans hold kinds only
                switch (kind)
                {
                case KIND_VARINT64:
                    if (!ReadVarInt(&p, end, &v) || !StoreScalar(ctx, member, repeated, 8, &v))
                        return false;
                    break;
                case KIND_VARINT32:
                {
                    if (!ReadVarInt(&p, end, &v))
                        return false;
                    uint32_t v32 = (uint32_t)v;
                    if (!StoreScalar(ctx, member, repeated, 4, &v32))
                        return false;
                    break;
                }
                case KIND_BOOL:
                {
                    if (!ReadVarInt(&p, end, &v))
                        return false;
                    uint8_t b = (uint32_t)v != 0 ? 1 : 0;
                    if (!StoreScalar(ctx, member, repeated, 1, &b))
                        return false;
                    break;
                }
                case KIND_FIXED64:
                    if (end - p < 8 || !StoreScalar(ctx, member, repeated, 8, p))
                        return false;
                    p += 8;
                    break;
                case KIND_FIXED32:
                    if (end - p < 4 || !StoreScalar(ctx, member, repeated, 4, p))
                        return false;
                    p += 4;
                    break;
                case KIND_STRING:
                {
                    uintptr_t copy;
                    if (!ReadLength(&p, end, &length) || !Alloc(ctx, (uint64_t)length + 1, false, &copy))
                        return false;
                    memcpy((char*)copy, p, length);
                    ((char*)copy)[length] = 0;
                    p += length;
                    uintptr_t ref = Ref(ctx, copy);
                    if (!StoreScalar(ctx, member, repeated, sizeof(ref), &ref))
                        return false;
                    break;
                }
                case KIND_BYTES:
                {
                    uintptr_t copy;
                    if (!ReadLength(&p, end, &length) || !Alloc(ctx, length, true, &copy))
                        return false;
                    memcpy((char*)copy, p, length);
                    p += length;
                    RepeatedField* bytes = (RepeatedField*)member;
                    bytes->m_Array = Ref(ctx, copy);
                    bytes->m_ArrayCount = length;
                    break;
                }
                case KIND_MESSAGE:
                {
                    if (!ReadLength(&p, end, &length))
                        return false;
                    char* sub_msg = member;
                    // Elements need no zeroing: the block is zeroed and every element is begun once.
                    if (repeated && !(sub_msg = NextElementFast(ctx, member, field->m_ElementSize)))
                        return false;
                    if (!Fill(s, ctx, field->m_Sub, sub_msg, p, p + length, depth + 1))
                        return false;
                    p += length;
                    break;
                }
                default:
                    return false;
                }
            }

            if (track)
            {
                Message view = { plan->m_Desc, msg, msg + plan->m_Size, false };
                for (uint32_t i = 0; i < field_count; ++i)
                {
                    const FieldPlan* field = &plan->m_Plans[i];
                    if ((read[i / 32] & (1u << (i % 32))) || !field->m_UnreadWrites)
                        continue;
                    if (ApplyDefault(ctx, &view, field->m_Field, false) != RESULT_OK)
                        return false;
                }
            }
            return true;
        }

        // The block, 16-byte aligned and freed by FreeMessage. The system's malloc aligns to 16 already
        // on the machines we build for, and is quicker than the aligned allocator; where it does not,
        // the aligned allocator makes the block.
        bool AllocateBlock(void** block, uint32_t size)
        {
            if (alignof(max_align_t) >= 16)
            {
                void* p = malloc(size ? size : 1);
                if (p && ((uintptr_t)p & 15) == 0)
                {
                    *block = p;
                    return true;
                }
                free(p);
            }
            return zvMemory::AlignedMalloc(block, 16, size) == zvMemory::RESULT_OK;
        }

        // The two-pass load: false, with nothing written, where the reference must take over.
        bool LoadTwoPass(const char* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                         uint32_t options, uint32_t* size)
        {
            TwoPassScratch* s = &t_TwoPass;
            if (!s->m_Frames)
            {
                // Spare slots past the deepest frame: the refusal entry's count, and the zeroing by fours.
                s->m_Frames = (uint32_t*)malloc(((MAX_NESTING + 1) * RSF_MAX_FIELDS + 4) * sizeof(uint32_t));
                if (!s->m_Frames)
                    return false;
            }
            s->m_Occurrences.m_Size = 0;
            s->m_Counts.m_Size = 0;
            s->m_Keys.m_Size = 0;
            s->m_FrameTop = 0;
            s->m_NextOccurrence = 0;

            Plan* plan = GetPlan(&t_Plans, desc);
            Span root;
            bool measured = plan && Measure(s, plan, buffer, buffer, buffer + buffer_size, 0, &root) && KeysDistinct(s);
            uint64_t block_size = measured ? SpanEnd(root, desc->m_Size) : 0;
            void* block = 0;
            bool filled = false;
            if (measured && block_size <= 0xffffffffu && AllocateBlock(&block, (uint32_t)block_size))
            {
                memset(block, 0, (size_t)block_size);
                LoadContext ctx = { 0, (uintptr_t)block, (uintptr_t)block + block_size, (uintptr_t)block + desc->m_Size,
                                    false, options };
                filled = Fill(s, &ctx, plan, (char*)block, buffer, buffer + buffer_size, 0) && ctx.m_Current == ctx.m_End;
                assert(filled && "The fill pass left the measured layout");
                if (!filled)
                    zvMemory::AlignedFree(block);
            }
            s->m_Occurrences.Trim(SCRATCH_KEEP);
            s->m_Counts.Trim(SCRATCH_KEEP);
            s->m_Keys.Trim(SCRATCH_KEEP);
            if (!filled)
                return false;
            if (size)
                *size = (uint32_t)block_size;
            *out_message = block;
            return true;
        }

        uintptr_t Resolve(uintptr_t block, uint32_t root_size, uintptr_t offset)
        {
            return offset < root_size ? 0 : block + offset;
        }

        void ResolveStruct(const Descriptor* desc, char* message, uintptr_t block, uint32_t root_size)
        {
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                const FieldDescriptor* field = &desc->m_Fields[i];
                char* member = message + field->m_Offset;
                if (field->m_Label == LABEL_REPEATED)
                {
                    // Every array reference is an offset, so that a copied block is whole at its new address.
                    RepeatedField* record = (RepeatedField*)member;
                    record->m_Array = Resolve(block, root_size, record->m_Array);
                    if (field->m_Type == TYPE_STRING)
                    {
                        uintptr_t* texts = (uintptr_t*)record->m_Array;
                        for (uint32_t j = 0; j < record->m_ArrayCount; ++j)
                            texts[j] = Resolve(block, root_size, texts[j]);
                    }
                    else if (field->m_Type == TYPE_MESSAGE)
                    {
                        const Descriptor* sub = field->m_MessageDescriptor;
                        for (uint32_t j = 0; j < record->m_ArrayCount; ++j)
                            ResolveStruct(sub, (char*)record->m_Array + (size_t)j * sub->m_Size, block, root_size);
                    }
                    continue;
                }
                switch (field->m_Type)
                {
                case TYPE_MESSAGE:
                    ResolveStruct(field->m_MessageDescriptor, member, block, root_size);
                    break;
                case TYPE_STRING:
                {
                    uintptr_t text;
                    memcpy(&text, member, sizeof(text));
                    text = Resolve(block, root_size, text);
                    memcpy(member, &text, sizeof(text));
                    break;
                }
                case TYPE_BYTES:
                {
                    RepeatedField* bytes = (RepeatedField*)member;
                    bytes->m_Array = Resolve(block, root_size, bytes->m_Array);
                    break;
                }
                default:
                    break;
                }
            }
        }
    }

    Result LoadMessage(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                       uint32_t options, uint32_t* size)
    {
        ZV_PROFILE("RSF", "LoadMessage");
        assert(buffer);
        assert(desc);
        assert(out_message);
        if (size)
            *size = 0;
        if (desc->m_MajorVersion != 1)
            return RESULT_VERSION_MISMATCH;
        if (LoadTwoPass((const char*)buffer, buffer_size, desc, out_message, options, size))
            return RESULT_OK;
        return LoadMessageThreePass(buffer, buffer_size, desc, out_message, options, size);
    }

    bool LoadMessageTwoPass(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                            uint32_t options, uint32_t* size)
    {
        assert(desc->m_MajorVersion == 1);
        return LoadTwoPass((const char*)buffer, buffer_size, desc, out_message, options, size);
    }

    Result LoadMessageThreePass(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                                uint32_t options, uint32_t* size)
    {
        assert(buffer);
        assert(desc);
        assert(out_message);
        if (size)
            *size = 0;
        if (desc->m_MajorVersion != 1)
            return RESULT_VERSION_MISMATCH;

        ArrayCounts* counts = &t_ArrayCounts;
        ResetArrayCounts(counts);
        LoadContext ctx = { counts, 0, 0, 0, true, options };
        uintptr_t root;
        Alloc(&ctx, desc->m_Size, true, &root);

        InputBuffer count_input((const char*)buffer, buffer_size);
        Result r = CountPass(&ctx, desc, &count_input, 0);
        if (r != RESULT_OK)
            return r;

        InputBuffer sizing_input((const char*)buffer, buffer_size);
        Message sizing = { desc, 0, 0, true };
        r = DoLoadMessage(&ctx, &sizing, &sizing_input, 0);
        if (r != RESULT_OK)
            return r;

        uint64_t block_size = ctx.m_Current;
        // The size must fit its uint32 out value; and a hostile input must not stop the program through a
        // failing allocation.
        void* block = 0;
        if (block_size > 0xffffffffu || zvMemory::AlignedMalloc(&block, 16, (uint32_t)block_size) != zvMemory::RESULT_OK)
            return RESULT_INTERNAL_ERROR;
        memset(block, 0, (size_t)block_size);

        ctx.m_Start = (uintptr_t)block;
        ctx.m_End = ctx.m_Start + block_size;
        ctx.m_Current = ctx.m_Start;
        ctx.m_DryRun = false;
        Alloc(&ctx, desc->m_Size, true, &root);

        InputBuffer fill_input((const char*)buffer, buffer_size);
        Message fill = { desc, (char*)block, (char*)block + desc->m_Size, false };
        r = DoLoadMessage(&ctx, &fill, &fill_input, 0);
        if (r != RESULT_OK)
        {
            zvMemory::AlignedFree(block);
            *out_message = 0;
            return r;
        }
        assert(ctx.m_Current == ctx.m_End);
        if (size)
            *size = (uint32_t)block_size;
        *out_message = block;
        return RESULT_OK;
    }

    Result LoadMessage(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message)
    {
        return LoadMessage(buffer, buffer_size, desc, out_message, 0, 0);
    }

    Result LoadMessageFromFile(const char* file_name, const Descriptor* desc, void** message)
    {
        FILE* file = fopen(file_name, "rb");
        if (!file)
            return RESULT_IO_ERROR;

        Result r = RESULT_IO_ERROR;
        long file_size = -1;
        if (fseek(file, 0, SEEK_END) == 0)
            file_size = ftell(file);
        if (file_size >= 0 && file_size <= 0xffffffffL && fseek(file, 0, SEEK_SET) == 0)
        {
            void* buffer = 0;
            // One spare byte: an empty file still gets a buffer to point at.
            if (file_size < 0xffffffffL && zvMemory::AlignedMalloc(&buffer, 16, (uint32_t)file_size + 1) == zvMemory::RESULT_OK)
            {
                if (fread(buffer, 1, (size_t)file_size, file) == (size_t)file_size)
                    r = LoadMessage(buffer, (uint32_t)file_size, desc, message, 0, 0);
                zvMemory::AlignedFree(buffer);
            }
        }
        fclose(file);
        return r;
    }

    void FreeMessage(void* message)
    {
        assert(message);
        zvMemory::AlignedFree(message);
    }

    void ResolvePointers(const Descriptor* desc, void* message)
    {
        ResolveStruct(desc, (char*)message, (uintptr_t)message, desc->m_Size);
    }
}
