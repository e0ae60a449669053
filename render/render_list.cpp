// Render lists: entries submitted during the frame, grouped once by tag list key into ranges, then per
// DrawRenderList selected by predicate, ordered by a 64-bit key and handed to their dispatches in
// batches.
//
// Both orderings are stable least-significant-digit radix sorts over (key, index) pairs: the order of
// equal keys is the order the pairs went in, and the buffers are the context's own, so a frame whose
// list has reached its size sorts without allocating.
#include <assert.h>
#include <string.h>

#include "render/render_private.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

// Turns entries from separate submitters into ordered batches. A frame runs RenderListBegin, then
// dispatch registration, allocation and submission, then RenderListEnd, after which DrawRenderList
// can run several times with different predicates. The grouping by tag key is reused between those
// draws and redone after a new submission, which empties the range array as its signal. Entries
// stay where they were written; sorting moves their indices. Both sorts share the two pair arrays
// as scratch space, which works because each copies its result out before the other starts.
#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    static const uint32_t MIN_RENDER_LIST_GROWTH = 256;
    static const uint32_t RANGE_GROWTH = 16;
    // One below the 0xffffff that RenderListEnd passes for leftover texts, so where the higher
    // order fields are equal, those texts sort after debug drawing.
    static const uint32_t DEBUG_RENDER_ORDER = 0xfffffe;

    // Works from the lowest byte to the highest. Since a pass keeps the order of equal digits, the
    // last one leaves the pairs ordered by the whole key. The scratch array must hold count pairs
    // and must not overlap pairs; its contents are overwritten.
    void RadixSortPairs(RenderListSortPair* pairs, RenderListSortPair* scratch, uint32_t count)
    {
        // This also guards the read of from[0] below, which needs at least one pair.
        if (count < 2)
            return;
        // One pass over the data counts all eight digits; a digit that every key shares needs no pass.
        uint32_t histograms[8][256];
        memset(histograms, 0, sizeof(histograms));
        for (uint32_t i = 0; i < count; ++i)
        {
            uint64_t key = pairs[i].m_Key;
            for (uint32_t d = 0; d < 8; ++d)
                histograms[d][(key >> (d * 8)) & 0xff]++;
        }
        RenderListSortPair* from = pairs;
        RenderListSortPair* to = scratch;
        for (uint32_t d = 0; d < 8; ++d)
        {
            uint32_t* histogram = histograms[d];
            uint32_t shift = d * 8;
            // The counts stay valid after earlier passes, because those passes merely reorder the
            // pairs. Tag list keys are 32 bits wide, so their upper four digits are zero
            // throughout and a tag sort takes at most four passes.
            if (histogram[(from[0].m_Key >> shift) & 0xff] == count)
                continue;
            // Counts become start positions: 2, 0, 3 turn into 0, 2, 2. The loop after this
            // advances a position with each pair it places, so pairs with equal digits land in
            // input order.
            uint32_t offset = 0;
            for (uint32_t b = 0; b < 256; ++b)
            {
                uint32_t n = histogram[b];
                histogram[b] = offset;
                offset += n;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                const RenderListSortPair& pair = from[i];
                to[histogram[(pair.m_Key >> shift) & 0xff]++] = pair;
            }
            RenderListSortPair* swap = from;
            from = to;
            to = swap;
        }
        // After an odd number of passes the sorted data sits in scratch and has to be copied back,
        // since callers read the result from pairs.
        if (from != pairs)
            memcpy(pairs, from, count * sizeof(RenderListSortPair));
    }

    // The pair arrays serve as raw storage through Begin and their size stays 0, so growing has
    // nothing to preserve. The list's capacity is enough for count, because RenderListAlloc gives
    // the index array that same capacity.
    static void ReserveSortPairs(HRenderContext context, uint32_t count)
    {
        for (uint32_t i = 0; i < 2; ++i)
        {
            if (context->m_RenderListSortPairs[i].Capacity() < count)
                context->m_RenderListSortPairs[i].SetCapacity(context->m_RenderList.Capacity());
        }
    }

    // Dispatch handles and entry pointers from the previous frame are invalid after this call, so
    // dispatches have to be registered again each frame.
    void RenderListBegin(HRenderContext render_context)
    {
        render_context->m_RenderList.SetSize(0);
        render_context->m_RenderListSortIndices.SetSize(0);
        render_context->m_RenderListDispatch.SetSize(0);
        render_context->m_RenderListRanges.SetSize(0);
    }

    // The handle is the position in the array. When the array is full the caller gets
    // RENDERLIST_INVALID_DISPATCH and can go on submitting with it: DrawRenderList skips batches
    // that carry it.
    HRenderListDispatch RenderListMakeDispatch(HRenderContext render_context, RenderListDispatchFn fn, void* user_data)
    {
        zvArray<RenderListDispatch>& dispatches = render_context->m_RenderListDispatch;
        if (dispatches.Full())
        {
            ZV_LOG_ERROR("Exhausted number of render dispatches. Too many collections?");
            return RENDERLIST_INVALID_DISPATCH;
        }
        RenderListDispatch dispatch = { fn, user_data };
        dispatches.Push(dispatch);
        return (HRenderListDispatch)(dispatches.Size() - 1);
    }

    // Returns consecutive entries that the caller has to fill in. Growth can move the array, so
    // fill and submit one block before asking for the next; a pointer kept across a later call may
    // dangle. Entries that are allocated but not submitted are not drawn.
    RenderListEntry* RenderListAlloc(HRenderContext render_context, uint32_t entries)
    {
        zvArray<RenderListEntry>& list = render_context->m_RenderList;
        uint32_t remaining = list.Remaining();
        if (remaining < entries)
        {
            // With 10 entries free, a request for 50 is 40 short and grows the list by the minimum
            // of 256, while a request for 300 is 290 short and grows it by 290.
            uint32_t growth = entries - remaining;
            if (growth < MIN_RENDER_LIST_GROWTH)
                growth = MIN_RENDER_LIST_GROWTH;
            list.OffsetCapacity((int32_t)growth);
            // One index slot per entry lets RenderListSubmit push without growing, which its first
            // assert checks.
            render_context->m_RenderListSortIndices.SetCapacity(list.Capacity());
        }
        uint32_t first = list.Size();
        list.SetSize(first + entries);
        return list.Begin() + first;
    }

    // The span may be shorter than the allocated block: with 10 entries reserved and 7 filled,
    // pass begin + 7 as end. Submitting an entry twice would draw it twice and use up the index
    // slot of another.
    void RenderListSubmit(HRenderContext render_context, RenderListEntry* begin, RenderListEntry* end)
    {
        if (begin == end)
            return;
        zvArray<uint32_t>& indices = render_context->m_RenderListSortIndices;
        assert(end - begin <= (intptr_t)render_context->m_RenderListSortIndices.Remaining() &&
               "end - begin <= (intptr_t)render_context->m_RenderListSortIndices.Remaining()");
        assert(end <= render_context->m_RenderList.End() && "end <= render_context->m_RenderList.End()");
        // Positions stay valid when the list grows and moves, where pointers would not. A block of
        // three that starts at entry 20 pushes 20, 21 and 22.
        uint32_t first = (uint32_t)(begin - render_context->m_RenderList.Begin());
        uint32_t count = (uint32_t)(end - begin);
        for (uint32_t i = 0; i < count; ++i)
            indices.Push(first + i);
        // Empty ranges tell DrawRenderList to sort and group again, so entries added between two
        // draws are picked up by the second.
        render_context->m_RenderListRanges.SetSize(0);
    }

    void RenderListEnd(HRenderContext render_context)
    {
        // Texts queued during the frame and not flushed by their owners are drawn after the world.
        FlushTexts(render_context, RENDER_ORDER_AFTER_WORLD, 0xffffff);
    }

    // The search is linear because SplitRanges does not emit the ranges in key order. If the key
    // is absent, out is left unchanged.
    bool FindTagListRange(RenderListRange* ranges, uint32_t range_count, uint32_t tag_list_key, RenderListRange& out)
    {
        for (uint32_t i = 0; i < range_count; ++i)
        {
            if (ranges[i].m_TagListKey == tag_list_key)
            {
                out = ranges[i];
                return true;
            }
        }
        return false;
    }

    static void PushRange(HRenderContext context, uint32_t key, uint32_t start, uint32_t count)
    {
        zvArray<RenderListRange>& ranges = context->m_RenderListRanges;
        if (ranges.Full())
            ranges.OffsetCapacity((int32_t)RANGE_GROWTH);
        RenderListRange range;
        range.m_TagListKey = key;
        range.m_Start = start;
        range.m_Count = count;
        range.m_Skip = 0;
        ranges.Push(range);
    }

    // Emits one range per key of the tag-sorted span [s, e): the middle key first, then the lower
    // part, then the upper part.
    static void SplitRanges(HRenderContext context, const uint32_t* indices, uint32_t s, uint32_t e)
    {
        const RenderListEntry* entries = context->m_RenderList.Begin();
        while (s < e)
        {
            // For the keys 1, 1, 2, 3, 3 the middle is position 2 with key 2, giving the range
            // start 2, count 1. The lower part then gives start 0, count 2, and the upper part
            // start 3, count 2.
            uint32_t m = s + (e - s) / 2;
            uint32_t key = entries[indices[m]].m_TagListKey;
            uint32_t lo = s, hi = m; // first position in [s, m) whose key is not below key
            while (lo < hi)
            {
                uint32_t mid = lo + (hi - lo) / 2;
                if (entries[indices[mid]].m_TagListKey < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            uint32_t first = lo;
            lo = m;
            hi = e; // first position in [m, e) whose key is above key
            while (lo < hi)
            {
                uint32_t mid = lo + (hi - lo) / 2;
                if (entries[indices[mid]].m_TagListKey <= key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            uint32_t last = lo;
            PushRange(context, key, first, last - first);
            SplitRanges(context, indices, s, first);
            // The middle entry matches its own key, so last is at least m + 1 and the remaining
            // span shrinks with each round.
            s = last;
        }
    }

    static void SortRenderList(HRenderContext context)
    {
        ZV_PROFILE("Render", "SortRenderList");
        if (context->m_RenderList.Empty())
            return;
        // On a second sort within a frame the indices are already grouped, with new ones at the
        // end. The stable sort keeps entries of one key in submission order even then.
        zvArray<uint32_t>& indices = context->m_RenderListSortIndices;
        uint32_t count = indices.Size();
        ReserveSortPairs(context, count);
        RenderListSortPair* pairs = context->m_RenderListSortPairs[0].Begin();
        const RenderListEntry* entries = context->m_RenderList.Begin();
        for (uint32_t i = 0; i < count; ++i)
        {
            pairs[i].m_Key = entries[indices[i]].m_TagListKey;
            pairs[i].m_Index = indices[i];
        }
        RadixSortPairs(pairs, context->m_RenderListSortPairs[1].Begin(), count);
        for (uint32_t i = 0; i < count; ++i)
            indices[i] = pairs[i].m_Index;
        SplitRanges(context, indices.Begin(), 0, count);
    }

    // Between the two passes of MakeSortBuffer the low 32 bits of m_SortKey hold the raw bits of a
    // float. The memcpy moves them without a numeric conversion and without breaking the aliasing
    // rules.
    static inline float GetZW(const RenderListSortValue& value)
    {
        uint32_t bits = (uint32_t)value.m_SortKey;
        float zw;
        memcpy(&zw, &bits, sizeof(zw));
        return zw;
    }

    static inline void SetZW(RenderListSortValue& value, float zw)
    {
        uint32_t bits;
        memcpy(&bits, &zw, sizeof(bits));
        value.m_SortKey = bits;
    }

    // Two passes are needed because the depth scale depends on the smallest and largest depth
    // among the selected world entries. The first pass marks ranges and stores depths; the second
    // turns them into sort keys and collects the indices.
    static void MakeSortBuffer(HRenderContext context, uint32_t tag_count, const zvhash_t* tags)
    {
        ZV_PROFILE("Render", "MakeSortBuffer");
        zvArray<uint32_t>& sort_buffer = context->m_RenderListSortBuffer;
        if (sort_buffer.Capacity() != context->m_RenderListSortIndices.Capacity())
            sort_buffer.SetCapacity(context->m_RenderListSortIndices.Capacity());
        sort_buffer.SetSize(0);
        zvArray<RenderListSortValue>& values = context->m_RenderListSortValues;
        if (values.Capacity() < context->m_RenderList.Size())
            values.SetCapacity(context->m_RenderList.Capacity());
        // Values are addressed by entry index, not by position in the sort buffer, so the array
        // must cover the whole list even when the predicate selects a small part of it.
        values.SetSize(context->m_RenderList.Size());

        const RenderListEntry* entries = context->m_RenderList.Begin();
        const uint32_t* indices = context->m_RenderListSortIndices.Begin();
        const Matrix4& view_proj = context->m_ViewProj;
        // The limits start reversed, so the first finite depth replaces both. A depth that is not
        // a number fails both comparisons and leaves them as they are.
        float min_zw = 3.4028235e38f;
        float max_zw = -3.4028235e38f;

        uint32_t range_count = context->m_RenderListRanges.Size();
        RenderListRange* ranges = context->m_RenderListRanges.Begin();
        for (uint32_t r = 0; r < range_count; ++r)
        {
            RenderListRange& range = ranges[r];
            // Ranges outlive this call, so the mark left by the previous predicate has to be
            // cleared.
            range.m_Skip = 0;
            const MaterialTagList* list = FindMaterialTagList(context, range.m_TagListKey);
            if (tag_count > 0 && !MatchMaterialTags(list->m_Count, list->m_Tags, tag_count, tags))
            {
                range.m_Skip = 1;
                continue;
            }
            for (uint32_t i = range.m_Start; i < range.m_Start + range.m_Count; ++i)
            {
                const RenderListEntry& entry = entries[indices[i]];
                if (entry.m_MajorOrder != RENDER_ORDER_WORLD)
                    continue;
                Vector4 clip = view_proj * entry.m_WorldPosition;
                float zw = clip.z / clip.w;
                SetZW(values[indices[i]], zw);
                if (zw < min_zw)
                    min_zw = zw;
                if (zw > max_zw)
                    max_zw = zw;
            }
        }

        // Equal depths, or no world entries at all, give a scale of 0 instead of a division by
        // zero. World entries of equal depth then share one order value, and dispatch and batch
        // key decide between them.
        float rc = max_zw > min_zw ? 1.0f / (max_zw - min_zw) : 0.0f;
        for (uint32_t r = 0; r < range_count; ++r)
        {
            const RenderListRange& range = ranges[r];
            if (range.m_Skip)
                continue;
            for (uint32_t i = range.m_Start; i < range.m_Start + range.m_Count; ++i)
            {
                uint32_t index = indices[i];
                const RenderListEntry& entry = entries[index];
                RenderListSortValue& value = values[index];
                uint64_t order;
                if (entry.m_MajorOrder == RENDER_ORDER_WORLD)
                {
                    // The scale is reversed so that larger depths sort first. For limits 0 and 1,
                    // a depth of 0 gives 16777208, 0.5 gives 8388608 and 1 gives 8, which leaves a
                    // margin of 8 at both ends of the 24-bit range.
                    float depth = rc * (-16777200.0f) * (GetZW(value) - min_zw) + 16777208.0f;
                    // A depth that is not a number (w = 0) must not reach the conversion.
                    order = depth >= 0.0f && depth < 4294967296.0f ? (uint64_t)(uint32_t)depth & 0xffffff : 0;
                }
                else
                {
                    order = entry.m_Order & 0xffffff;
                }
                // Dispatch and batch key sit lowest, so they gather entries of equal order into
                // batches without disturbing the order itself. With minor and major order 0, order
                // 5, dispatch 2 and batch key 9 give 0x502000009.
                value.m_SortKey = ((uint64_t)entry.m_MinorOrder << 60) | ((uint64_t)entry.m_MajorOrder << 56) |
                                  (order << 32) | ((uint64_t)entry.m_Dispatch << 24) |
                                  (uint64_t)(entry.m_BatchKey & 0xffffff);
                sort_buffer.Push(index);
            }
        }
    }

    // Keys are copied next to their indices, so the sort passes do not have to reach back into the
    // value array. Equal sort keys keep the order in which MakeSortBuffer pushed them.
    static void SortBySortKey(HRenderContext context)
    {
        ZV_PROFILE("Render", "DrawRenderList_SORT");
        zvArray<uint32_t>& sort_buffer = context->m_RenderListSortBuffer;
        uint32_t count = sort_buffer.Size();
        ReserveSortPairs(context, count);
        RenderListSortPair* pairs = context->m_RenderListSortPairs[0].Begin();
        const RenderListSortValue* values = context->m_RenderListSortValues.Begin();
        for (uint32_t i = 0; i < count; ++i)
        {
            pairs[i].m_Key = values[sort_buffer[i]].m_SortKey;
            pairs[i].m_Index = sort_buffer[i];
        }
        RadixSortPairs(pairs, context->m_RenderListSortPairs[1].Begin(), count);
        for (uint32_t i = 0; i < count; ++i)
            sort_buffer[i] = pairs[i].m_Index;
    }

    // Reaches each registered dispatch, including those with no entries in this draw. The buffer
    // pointers are null here, so a dispatch function has to look at m_Operation before it reads
    // them.
    static void CallDispatches(HRenderContext context, RenderListOperation operation)
    {
        zvArray<RenderListDispatch>& dispatches = context->m_RenderListDispatch;
        for (uint32_t i = 0; i < dispatches.Size(); ++i)
        {
            RenderListDispatchParams params;
            params.m_Context = context;
            params.m_UserData = dispatches[i].m_UserData;
            params.m_Operation = operation;
            params.m_Buf = 0;
            params.m_Begin = 0;
            params.m_End = 0;
            dispatches[i].m_Fn(params);
        }
    }

    // The order value and the major order are not compared, so neighbours at different depths can
    // share a batch. A different minor order ends the batch even when dispatch and batch key
    // agree.
    static inline bool SameBatch(const RenderListEntry& a, const RenderListEntry& b)
    {
        return a.m_Dispatch == b.m_Dispatch && a.m_BatchKey == b.m_BatchKey && a.m_MinorOrder == b.m_MinorOrder;
    }

    Result DrawRenderList(HRenderContext render_context, HPredicate predicate, HNamedConstantBuffer constant_buffer)
    {
        ZV_PROFILE("Render", "DrawRenderList");
        // A submission made here empties the ranges, so this has to come before the check that
        // decides whether to sort.
        FlushDebug(render_context, DEBUG_RENDER_ORDER);
        if (render_context->m_RenderListRanges.Empty())
            SortRenderList(render_context);
        if (predicate)
            MakeSortBuffer(render_context, predicate->m_TagCount, predicate->m_Tags);
        else
            MakeSortBuffer(render_context, 0, 0);
        zvArray<uint32_t>& sort_buffer = render_context->m_RenderListSortBuffer;
        // With nothing selected the call ends before the queue is emptied: no dispatch function
        // runs and m_RenderObjects keeps what it held.
        if (sort_buffer.Empty())
            return RESULT_OK;
        SortBySortKey(render_context);

        // The dispatch functions fill the queue anew through AddToRender. Without this reset, the
        // Draw at the end would issue the objects of the preceding call again.
        render_context->m_RenderObjects.SetSize(0);
        CallDispatches(render_context, RENDER_LIST_OPERATION_BEGIN);

        // Taken after the begin calls, so growth during those does no harm. From here until the
        // loop ends the list must not grow, since the batches are handed pointers into it.
        RenderListEntry* entries = render_context->m_RenderList.Begin();
        uint32_t* begin = sort_buffer.Begin();
        uint32_t* end = sort_buffer.End();
        zvArray<RenderListDispatch>& dispatches = render_context->m_RenderListDispatch;
        while (begin != end)
        {
            const RenderListEntry& first = entries[*begin];
            // Sorted entries of one dispatch and minor order with batch keys 4, 4, 7 give two
            // calls, with spans of two and one. A batch is a run of neighbours, so equal keys
            // separated by another entry are handed over separately.
            uint32_t* batch_end = begin + 1;
            while (batch_end != end && SameBatch(first, entries[*batch_end]))
                ++batch_end;
            const RenderListEntry* last_entry = &entries[*(batch_end - 1)];
            if (last_entry->m_Dispatch != RENDERLIST_INVALID_DISPATCH)
            {
                assert(last_entry->m_Dispatch < render_context->m_RenderListDispatch.Size() &&
                       "last_entry->m_Dispatch < context->m_RenderListDispatch.Size()");
                RenderListDispatch& dispatch = dispatches[last_entry->m_Dispatch];
                RenderListDispatchParams params;
                params.m_Context = render_context;
                params.m_UserData = dispatch.m_UserData;
                params.m_Operation = RENDER_LIST_OPERATION_BATCH;
                params.m_Buf = entries;
                params.m_Begin = begin;
                params.m_End = batch_end;
                dispatch.m_Fn(params);
            }
            begin = batch_end;
        }

        // The end calls come before Draw, so objects queued in them are still drawn and data
        // gathered over the batches can be finished there.
        CallDispatches(render_context, RENDER_LIST_OPERATION_END);
        // The predicate is tested a second time, now against the render objects, so an object
        // built by a dispatch needs matching tags on itself or its material.
        return Draw(render_context, predicate, constant_buffer);
    }
}
