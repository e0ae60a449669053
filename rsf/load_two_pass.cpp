// The two-pass loader, which LoadMessage tries first. A measuring pass does the work of both the
// counting and the sizing passes of the three-pass loader (load.cpp) in one walk: it checks every value
// as the sizing pass does, notes the exact element count of every repeated field occurrence, and works
// out the block size. The fill pass then consumes those counts in the same order. The three-pass loader
// stays the reference: whatever this path does not handle the way it would (a failure of any kind, a
// warning, or two count keys that collide) is handed to it before anything is written, so the results,
// the blocks and the log lines are the same.
//
// Count keys: the reference keeps its counts by the 32-bit hash of (field number, start), so two
// occurrences whose keys collide share one count and get larger arrays. This path keeps exact counts,
// which agree with the reference only while every key of a load is distinct; the keys of all repeated
// field occurrences (empty ones included, since the reference looks those up too) are therefore
// checked, and a collision falls back.
#include <assert.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/load_private.h"
#include "zvlib/memory.h"

namespace zvRSF
{
    namespace
    {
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
    }

    bool LoadMessageTwoPass(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message,
                            uint32_t options, uint32_t* size)
    {
        assert(desc->m_MajorVersion == 1);
        return LoadTwoPass((const char*)buffer, buffer_size, desc, out_message, options, size);
    }
}
