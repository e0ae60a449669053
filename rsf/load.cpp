// Loading: wire bytes into one exactly sized block. LoadMessage first tries the two-pass loader
// (load_two_pass.cpp) and hands whatever that leaves to the three-pass reference here, whose results it
// matches exactly. Three walks over the input: the counting pass finds the element count of every
// repeated field occurrence, the sizing pass adds up every allocation of the fill without writing, and
// the fill pass writes into the block. Both allocating passes hand out bytes in the same order with the
// same alignment rules, so the layout the sizing pass measured is the one the fill pass produces.
#define ZV_LOG_DOMAIN "RSF"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/load_private.h"
#include "zvlib/memory.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

namespace zvRSF
{
    // Byte width of one scalar in a message struct. ElementSize, ReadScalarField and ApplyDefault
    // take their widths from here, so array stride, stored value and copied default agree.
    // Strings, bytes and messages have no scalar width: they trip the assert, or yield 0 where
    // asserts are compiled out.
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

    // The reference's element-count table of the loads on this thread. One load uses it at a time (a
    // load never calls out), and it is kept from load to load so that a load allocates nothing but its
    // block; it gets its storage on the first repeated field this thread ever counts. The keys a load
    // adds are remembered, up to a few, so that the next load can erase just those instead of clearing
    // every bucket.
    struct ArrayCounts
    {
        // Maps CountKey(field number, start position of the enclosing message) to the number of
        // elements found there.
        zvHashTable32<uint32_t> m_Table;
        // The distinct keys of the current load in the order they were added; only the first
        // min(m_KeyCount, 32) entries are meaningful.
        uint32_t m_Keys[32];
        uint32_t m_KeyCount = 0; // above 32: too many to remember
    };

    namespace
    {
        const uint32_t ARRAY_COUNT_BUCKETS = 2048;
        const uint32_t ARRAY_COUNT_CAPACITY = 2048;
        const uint32_t ARRAY_COUNT_GROWTH = 1024;

        // One table per thread, so loads running on different threads share no counting state and
        // need no lock.
        thread_local ArrayCounts t_ArrayCounts;

        // Empties the table but keeps its storage. It must run before a load counts anything,
        // because AddCount adds to entries it finds and a leftover count would inflate an array.
        void ResetArrayCounts(ArrayCounts* counts)
        {
            if (!counts->m_Table.Empty())
            {
                // With 32 keys or fewer the list is complete and erasing them empties the table.
                // The 33rd distinct key leaves m_KeyCount at 33 without being stored, so the list
                // no longer covers everything and the whole table is cleared.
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

        // Adds a run of elements to the total of one repeated field in one message occurrence. A
        // field can arrive in several runs, so an existing entry is added to rather than replaced,
        // and its key is not recorded again.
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
            // Room has to be made before Put. The capacity goes from 0 to 2048, then 3072, 4096
            // and so on, while the bucket count stays at 2048.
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

        // Total found by CountPass for the same number and start. A field that never occurred has
        // no entry and gives 0, which leads to an empty array.
        uint32_t GetCount(LoadContext* ctx, uint32_t number, uint32_t start)
        {
            const zvHashTable32<uint32_t>* table = &ctx->m_ArrayCount->m_Table;
            // A table that has not been given storage yet is also empty, so a load without
            // repeated elements returns here without a lookup.
            if (table->Empty())
                return 0;
            const uint32_t* count = table->Get(CountKey(number, start));
            return count ? *count : 0;
        }

        // The field with this number. Fields mostly arrive in declaration order, so the one after the
        // previous match is tried first; numbers are unique within a message.
        int FindField(const Descriptor* desc, uint32_t number, int* hint)
        {
            // A hint of -1 makes this 0, so the first field of a message is tried at the start of
            // the descriptor.
            uint32_t next = (uint32_t)(*hint + 1);
            if (next < desc->m_FieldCount && desc->m_Fields[next].m_Number == number)
            {
                *hint = (int)next;
                return (int)next;
            }
            // Covers fields out of order and a further element of the same repeated field, whose
            // index equals the hint and not the one after it. A match moves the hint, so the
            // following fields can take the short path again.
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                if (desc->m_Fields[i].m_Number == number)
                {
                    *hint = (int)i;
                    return (int)i;
                }
            }
            // The hint stays where it was: after a match at index 4, an unknown number in between
            // still leaves index 5 as the next guess.
            return -1;
        }

        // Reads on to the next field of the message, skipping those the schema lacks: its index, or -1 at
        // the end of the input. False for a malformed tag or value. Inlined: it is the innermost loop.
        __attribute__((always_inline)) inline bool NextKnownField(const Descriptor* desc, InputBuffer* input, int* hint, int* index, uint32_t* wire_type)
        {
            while (!input->Eof())
            {
                uint32_t number;
                // Field number 0 is not valid on the wire. Refusing it here also lets CountPass
                // use 0 to mean that no run has begun.
                if (!input->ReadTag(&number, wire_type) || number == 0)
                    return false;
                *index = FindField(desc, number, hint);
                if (*index >= 0)
                    return true;
                // An unknown field is stepped over using the wire type of its tag alone, so data
                // written with a newer schema still loads.
                if (!input->SkipField(*wire_type))
                    return false;
            }
            *index = -1;
            // Reaching the end is a success, so callers have to check for index -1 before using
            // the index or wire_type.
            return true;
        }

        // Walks one message occurrence and, recursively, the messages inside it, recording how
        // many elements each repeated field has. It has to finish before DoLoadMessage runs, since
        // that sizes arrays from these counts before it reads any element.
        Result CountPass(LoadContext* ctx, const Descriptor* desc, InputBuffer* input, uint32_t depth)
        {
            // The root has depth 0, so 100 levels below it are accepted and level 101 is refused.
            if (depth > MAX_NESTING)
                return RESULT_WIRE_FORMAT_ERROR;
            // Identifies this occurrence of the message. DoLoadMessage takes the same position
            // before its first read, so both build the same key; two elements of one array start
            // at different positions and keep separate counts for their own repeated fields.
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
                    // For field numbers 3, 3, 3, 5, 3, all repeated, the runs are 3 for field 3, 1
                    // for field 5 and 1 for field 3, and AddCount sums field 3 to 4. A
                    // non-repeated field in between does not end a run.
                    if (number != run_number)
                    {
                        // The length is 0 only before the first repeated field, when there is
                        // nothing to record yet.
                        if (run_length)
                            AddCount(ctx, run_number, start, run_length);
                        run_number = number;
                        run_length = 0;
                    }
                    ++run_length;
                }
                if (field->m_Type != TYPE_MESSAGE)
                {
                    // Only the extent of the value matters here. Whether the wire type suits the
                    // field's type is decided later, in the sizing pass.
                    if (!input->SkipField(wire_type))
                        return RESULT_WIRE_FORMAT_ERROR;
                    continue;
                }
                // The wire type of a message field is checked by the fill passes.
                uint32_t length;
                // InputBuffer is copied just to have an object to fill; SubBuffer then narrows it
                // to the payload, so the nested walk ends at the end of the sub-message and not of
                // the whole input.
                InputBuffer sub = *input;
                if (!input->ReadVarInt32(&length) || !input->SubBuffer(length, &sub))
                    return RESULT_WIRE_FORMAT_ERROR;
                Result r = CountPass(ctx, field->m_MessageDescriptor, &sub, depth + 1);
                if (r != RESULT_OK)
                    return r;
            }
            // The last run has no following field to trigger its recording, so it is added after
            // the loop.
            if (run_length)
                AddCount(ctx, run_number, start, run_length);
            return RESULT_OK;
        }

        // The wire type every non-message field must arrive with.
        uint32_t ExpectedWireType(uint32_t type)
        {
            // Repeated scalars are held to this as well: each element needs its own tag, and a
            // packed array, which arrives length-delimited, is refused as a format error.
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
            // ScalarTypeSize knows more types than are readable here. With asserts compiled out,
            // ~0u equals no wire type that a tag can carry, so such a field is refused by
            // ReadScalarField.
            default:
                assert(false && "Unsupported field type");
                return ~0u;
            }
        }

        // Declared ahead because it and ReadMessageField call each other, one level of nesting per
        // round.
        Result DoLoadMessage(LoadContext* ctx, Message* msg, InputBuffer* input, uint32_t depth);

        // Finds the struct that a sub-message goes into and runs the field loop on it. Neither
        // case allocates here: an inline message lies within its parent, and an element lies in
        // the array reserved when the parent's field loop began.
        Result ReadMessageField(LoadContext* ctx, Message* msg, const FieldDescriptor* field, uint32_t wire_type,
                                InputBuffer* input, uint32_t depth)
        {
            const Descriptor* sub_desc = field->m_MessageDescriptor;
            assert(sub_desc);
            uint32_t length;
            InputBuffer sub = *input;
            if (wire_type != WIRETYPE_LENGTH_DELIMITED || !input->ReadVarInt32(&length) || !input->SubBuffer(length, &sub))
                return RESULT_WIRE_FORMAT_ERROR;

            // In the sizing pass the start and end stay null; the nested loop then only validates
            // and adds up allocations.
            Message sub_msg = { sub_desc, 0, 0, msg->m_DryRun };
            if (field->m_Label == LABEL_REPEATED)
            {
                if (!msg->m_DryRun)
                {
                    char* element;
                    // Takes the next slot by advancing m_ArrayCount. The record exists only in the
                    // fill pass, which is why the sizing pass must not come here.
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

            // An address in the block in the fill pass, but merely a position counted from 0 in
            // the sizing pass, where it must not be dereferenced.
            uintptr_t copy;
            if (field->m_Type == TYPE_BYTES)
            {
                assert(field->m_Label != LABEL_REPEATED && "Repeated bytes fields are not supported");
                // Bytes start on a 16-byte boundary, unlike strings. An empty value takes no bytes
                // of its own, but the rounding still moves the position, in both passes alike.
                if (!Alloc(ctx, length, true, &copy))
                    return RESULT_INTERNAL_ERROR;
                if (!msg->m_DryRun)
                {
                    memcpy((char*)copy, data, length);
                    // A second occurrence of the field replaces the first, as for strings.
                    RepeatedField* bytes = (RepeatedField*)(msg->m_Start + field->m_Offset);
                    // The array record is used as a plain pointer and length pair; with
                    // OPTION_OFFSET_POINTERS the pointer is stored relative to the block.
                    bytes->m_Array = Ref(ctx, copy);
                    bytes->m_ArrayCount = length;
                }
                return RESULT_OK;
            }

            // The extra byte is the terminator. The sum is made in 64 bits because a length of
            // 0xffffffff would wrap to 0 in 32.
            if (!Alloc(ctx, (uint64_t)length + 1, false, &copy))
                return RESULT_INTERNAL_ERROR;
            // The sizing pass can stop here because its only allocation for a string is done: the
            // slot for a repeated string belongs to the array, which was reserved earlier.
            if (msg->m_DryRun)
                return RESULT_OK;
            memcpy((char*)copy, data, length);
            ((char*)copy)[length] = 0;
            uintptr_t ref = Ref(ctx, copy);
            char* member = msg->m_Start + field->m_Offset;
            if (field->m_Label == LABEL_REPEATED)
            {
                char* element;
                // The stride must equal what ElementSize gives for strings, the size of a pointer,
                // or the elements would not fill the reserved array exactly.
                if (!NextElement(ctx, (RepeatedField*)member, sizeof(ref), &element))
                    return RESULT_INTERNAL_ERROR;
                member = element;
            }
            memcpy(member, &ref, sizeof(ref));
            return RESULT_OK;
        }

        // Decodes one scalar into a local buffer and copies it to its member or array slot. It
        // makes no allocation, so in the sizing pass it serves as validation only.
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
                // Narrow integers keep the low 32 bits. An int32 of -1 sent as the 64-bit varint
                // 0xffffffffffffffff becomes 0xffffffff, which is -1 again.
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
            // The value has been decoded by now, so a truncated scalar is reported during sizing,
            // before a block is allocated.
            if (msg->m_DryRun)
                return RESULT_OK;

            char* member = msg->m_Start + field->m_Offset;
            if (field->m_Label == LABEL_REPEATED)
            {
                // The record address is passed by value before the call overwrites `member` with
                // the slot's address, so the copy below serves both cases.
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
    }

    // Defaults of a field that the input did not give. `in_absent_message`: the field belongs to an
    // optional sub-message that is absent as a whole.
    Result ApplyDefault(LoadContext* ctx, Message* msg, const FieldDescriptor* field, bool in_absent_message)
    {
        // DoLoadMessage has already set up the array of a message that is present. In an absent
        // message the record keeps the zeros of the cleared block: null and no elements.
        if (field->m_Label == LABEL_REPEATED)
            return RESULT_OK;
        // The sizing pass runs on every input before the fill pass, so warning there warns once.
        if (field->m_Label == LABEL_REQUIRED)
        {
            // A required field missing from an absent optional message does not fail the load. One
            // missing from a message that is present does, in DoLoadMessage.
            if (in_absent_message && ctx->m_DryRun)
                ZV_LOG_WARNING("Invalid message type. Required field (%s) in an optional message.", field->m_Name);
            return RESULT_OK;
        }

        // Null in the sizing pass; the branches below write through it only in the fill pass.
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
            // An absent inline sub-message still occupies its space in the parent, so its own
            // fields receive their defaults, to any depth. The recursion ends because repeated
            // fields return at once and a struct cannot contain itself inline.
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
            // Without a default the member stays zero, a null pointer rather than an empty string.
            if (!field->m_DefaultValue)
                return RESULT_OK;
            uint32_t length = (uint32_t)strlen(field->m_DefaultValue);
            uintptr_t copy;
            // The default is copied into the block and not referenced in the descriptor, so the
            // message owns its text and offset pointers work for it too. The allocation has to
            // happen in both passes to keep the layouts equal.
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
            // Scalar defaults are stored as raw bytes in the member's own representation and are
            // copied as they are.
            if (field->m_DefaultValue && !msg->m_DryRun)
                memcpy(member, field->m_DefaultValue, (size_t)ScalarTypeSize(field->m_Type));
            return RESULT_OK;
        }
    }

    namespace
    {
        // The field loop over one struct and its input.
        Result DoLoadMessage(LoadContext* ctx, Message* msg, InputBuffer* input, uint32_t depth)
        {
            // Runs in the sizing and the fill pass alike. Its order of allocations is fixed:
            // arrays of all repeated fields first, then whatever the fields need in input order,
            // then defaults in descriptor order. An allocation made in just one pass would shift
            // everything behind it.
            const Descriptor* desc = msg->m_MessageDescriptor;
            assert(desc->m_FieldCount <= RSF_MAX_FIELDS);
            if (depth > MAX_NESTING)
                return RESULT_WIRE_FORMAT_ERROR;

            // One bit per descriptor index, not per field number: index 37 is bit 5 of word 1.
            uint32_t read[RSF_MAX_FIELDS / 32] = { 0 };
            // Has to be taken before the first read, to match the position CountPass used for its
            // keys.
            uint32_t start = input->Tell();

            // Every repeated field gets its final array before the first element is read.
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                const FieldDescriptor* field = &desc->m_Fields[i];
                if (field->m_Label != LABEL_REPEATED)
                    continue;
                assert(field->m_Type != TYPE_BYTES && "Repeated bytes fields are not supported");
                // Multiplied in 64 bits: 70000 elements of 70000 bytes are 4.9 billion, which
                // would wrap in 32.
                uint64_t bytes = (uint64_t)GetCount(ctx, field->m_Number, start) * ElementSize(field);
                uintptr_t array;
                // Also done for a count of 0, so an empty field in a loaded message has a non-null
                // array and a count of 0. After a 40-byte root, an array of three int32 starts at
                // 48 and ends at 60.
                if (!Alloc(ctx, bytes, true, &array))
                    return RESULT_INTERNAL_ERROR;
                if (!msg->m_DryRun)
                {
                    assert(field->m_Offset + sizeof(RepeatedField) <= desc->m_Size);
                    RepeatedField* record = (RepeatedField*)(msg->m_Start + field->m_Offset);
                    record->m_Array = Ref(ctx, array);
                    // Starts at 0 because NextElement uses it as the write position; it reaches
                    // the counted total with the last element.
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
                // A field counts as given once its tag is seen. A sub-message with an empty
                // payload is therefore present: its required fields are demanded and its defaults
                // come from its own field loop.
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

            // Defaults come after the input because only now is it known which fields are missing.
            for (uint32_t i = 0; i < desc->m_FieldCount; ++i)
            {
                if (read[i / 32] & (1u << (i % 32)))
                    continue;
                const FieldDescriptor* field = &desc->m_Fields[i];
                if (field->m_Label == LABEL_REQUIRED)
                {
                    // Logged once per failing load, since the sizing pass ends here and the fill
                    // pass is not reached.
                    ZV_LOG_WARNING("Missing required field %s.%s", desc->m_Name, field->m_Name);
                    return RESULT_MISSING_REQUIRED;
                }
                Result r = ApplyDefault(ctx, msg, field, false);
                if (r != RESULT_OK)
                    return r;
            }
            return RESULT_OK;
        }

        // Turns a stored offset into an address. The root struct is the first allocation, so
        // whatever a member refers to lies at or beyond root_size, and a smaller value is an unset
        // member. With a root of 40 bytes, 0 becomes null and 48 becomes block + 48.
        uintptr_t Resolve(uintptr_t block, uint32_t root_size, uintptr_t offset)
        {
            return offset < root_size ? 0 : block + offset;
        }

        // Rewrites the references of one struct in place and follows them into nested messages.
        // root_size remains that of the root at every level, because offsets count from the start
        // of the block and not from the nested struct.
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
                    // The array must be resolved before its elements are visited, since the loops
                    // below read through the new address.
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
                        // The elements are whole structs packed m_Size apart, the same stride
                        // NextElement used to place them.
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
                // Scalars hold no references and are left as they are.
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
        // Cleared up front so that a failed load reports a size of 0.
        if (size)
            *size = 0;
        if (desc->m_MajorVersion != 1)
            return RESULT_VERSION_MISMATCH;
        // False only means that this loader did not produce a message. The input is then read
        // again from the beginning, so the error a caller sees comes from the three-pass loader.
        if (LoadMessageTwoPass(buffer, buffer_size, desc, out_message, options, size))
            return RESULT_OK;
        return LoadMessageThreePass(buffer, buffer_size, desc, out_message, options, size);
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
        // Cleaning up at the start instead of the end lets the error returns below leave their
        // counts behind: the next load on this thread removes them.
        ResetArrayCounts(counts);
        LoadContext ctx = { counts, 0, 0, 0, true, options };
        uintptr_t root;
        // Reserves the root at position 0. The result needs no check because Alloc cannot fail in
        // a dry run.
        Alloc(&ctx, desc->m_Size, true, &root);

        InputBuffer count_input((const char*)buffer, buffer_size);
        Result r = CountPass(&ctx, desc, &count_input, 0);
        if (r != RESULT_OK)
            return r;

        // Each pass consumes its input, so each gets a new buffer object over the same bytes.
        InputBuffer sizing_input((const char*)buffer, buffer_size);
        Message sizing = { desc, 0, 0, true };
        r = DoLoadMessage(&ctx, &sizing, &sizing_input, 0);
        if (r != RESULT_OK)
            return r;

        // Positions started at 0, so the current one is the total size, alignment gaps included.
        uint64_t block_size = ctx.m_Current;
        // The size must fit its uint32 out value; and a hostile input must not stop the program through a
        // failing allocation.
        void* block = 0;
        // The 16-byte alignment is part of the layout: the sizing pass rounded positions counted
        // from 0, and only from a 16-aligned start do the same roundings leave the same gaps.
        if (block_size > 0xffffffffu || zvMemory::AlignedMalloc(&block, 16, (uint32_t)block_size) != zvMemory::RESULT_OK)
            return RESULT_INTERNAL_ERROR;
        // Members that neither the input nor a default sets rely on this to read as zero or null,
        // and padding gets a fixed content.
        memset(block, 0, (size_t)block_size);

        ctx.m_Start = (uintptr_t)block;
        ctx.m_End = ctx.m_Start + block_size;
        ctx.m_Current = ctx.m_Start;
        ctx.m_DryRun = false;
        // Repeats the first allocation of the sizing pass. It returns the block's own address,
        // which is why the message can be handed out and freed as the block.
        Alloc(&ctx, desc->m_Size, true, &root);

        InputBuffer fill_input((const char*)buffer, buffer_size);
        Message fill = { desc, (char*)block, (char*)block + desc->m_Size, false };
        r = DoLoadMessage(&ctx, &fill, &fill_input, 0);
        if (r != RESULT_OK)
        {
            // The partly filled message is released here, so the caller has nothing to free after
            // an error.
            zvMemory::AlignedFree(block);
            *out_message = 0;
            return r;
        }
        // The fill must use exactly the bytes that were measured; a difference means that the two
        // passes allocated differently.
        assert(ctx.m_Current == ctx.m_End);
        if (size)
            *size = (uint32_t)block_size;
        *out_message = block;
        return RESULT_OK;
    }

    Result LoadMessage(const void* buffer, uint32_t buffer_size, const Descriptor* desc, void** out_message)
    {
        // No options: the references are absolute addresses, so the message cannot be moved or
        // copied as a block.
        return LoadMessage(buffer, buffer_size, desc, out_message, 0, 0);
    }

    Result LoadMessageFromFile(const char* file_name, const Descriptor* desc, void** message)
    {
        FILE* file = fopen(file_name, "rb");
        if (!file)
            return RESULT_IO_ERROR;

        // Stays in force for a failed seek, an oversized file, a failed allocation or a short
        // read; only LoadMessage replaces it.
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
                // The input can go as soon as the load returns, because strings and bytes were
                // copied into the message's block.
                zvMemory::AlignedFree(buffer);
            }
        }
        fclose(file);
        return r;
    }

    void FreeMessage(void* message)
    {
        assert(message);
        // Sub-messages, arrays and strings all lie in this one block, so a single call releases
        // them and none may be freed separately.
        zvMemory::AlignedFree(message);
    }

    void ResolvePointers(const Descriptor* desc, void* message)
    {
        // Meant for a message loaded with OPTION_OFFSET_POINTERS and the same descriptor, and to
        // be run once per block: a second run would take the addresses for offsets and add the
        // block's address again.
        ResolveStruct(desc, (char*)message, (uintptr_t)message, desc->m_Size);
    }
}
