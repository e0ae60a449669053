// ETC1S data: the endpoint and selector codebooks, the slice Huffman tables and the block index stream
// of each slice. Every symbol is range-checked: a bad stream fails the call instead of indexing outside
// a codebook.
#include "basis_private.h"

#include <string.h>

namespace zvBasis
{
    const int g_Etc1Modifiers[8][4] = {
        { -8, -2, 2, 8 }, { -17, -5, 5, 17 }, { -29, -9, 9, 29 }, { -42, -13, 13, 42 },
        { -60, -18, 18, 60 }, { -80, -24, 24, 80 }, { -106, -33, 33, 106 }, { -183, -47, 47, 183 },
    };
    // Selectors count from the most negative modifier up; ETC1 pixel indices do not.
    static const uint8_t kSelectorToEtc1[4] = { 3, 2, 0, 1 };

    static inline uint8_t Clamp255(int v)
    {
        return (uint8_t) (v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    void GetEndpointColors(const Endpoint& endpoint, uint8_t out[4][4])
    {
        int base[3];
        for (int c = 0; c < 3; ++c)
            base[c] = (endpoint.m_Color5[c] << 3) | (endpoint.m_Color5[c] >> 2);
        for (int s = 0; s < 4; ++s)
        {
            // One modifier moves all three channels by the same amount before clamping: from base
            // 132, row 7 gives -51, 85, 179 and 315, stored as 0, 85, 179 and 255.
            int m = g_Etc1Modifiers[endpoint.m_Inten][s];
            for (int c = 0; c < 3; ++c)
                out[s][c] = Clamp255(base[c] + m);
            out[s][3] = 255;
        }
    }

    void PackEtc1(const Endpoint& endpoint, const Selector& selector, uint8_t out[8])
    {
        // Differential mode with zero deltas: both halves share the colour and the table.
        out[0] = (uint8_t) (endpoint.m_Color5[0] << 3);
        out[1] = (uint8_t) (endpoint.m_Color5[1] << 3);
        out[2] = (uint8_t) (endpoint.m_Color5[2] << 3);
        // The table numbers of the two halves sit at bits 5 and 2, and bit 1 is the differential
        // flag; the flip bit 0 stays clear. An intensity of 5 gives 160 | 20 | 2 = 182.
        out[3] = (uint8_t) ((endpoint.m_Inten << 5) | (endpoint.m_Inten << 2) | 2);
        out[4] = (uint8_t) (selector.m_Etc1Bits >> 24);
        out[5] = (uint8_t) (selector.m_Etc1Bits >> 16);
        out[6] = (uint8_t) (selector.m_Etc1Bits >> 8);
        out[7] = (uint8_t) selector.m_Etc1Bits;
    }

    static void FinishSelector(Selector* s)
    {
        uint32_t bits = 0;
        s->m_UsedMask = 0;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                s->m_UsedMask |= (uint8_t) (1u << ((s->m_Rows[y] >> (x * 2)) & 3));
                uint32_t e = kSelectorToEtc1[(s->m_Rows[y] >> (x * 2)) & 3];
                // ETC1 numbers pixels down the columns, and keeps the low index bits in the lower
                // 16 bits and the high ones above. Pixel x = 1, y = 2 therefore uses bits 6 and
                // 22.
                uint32_t i = x * 4 + y;
                bits |= (e & 1) << i;
                bits |= (e >> 1) << (i + 16);
            }
        s->m_Etc1Bits = bits;
    }

    // Reads three colour delta tables, the intensity delta table and a grayscale flag, then
    // rebuilds each entry from the one before it, so no entry can be decoded without the earlier
    // ones.
    static Result DecodeEndpoints(File* file)
    {
        BitReader r(file->m_Data + file->m_EndpointOffset, file->m_EndpointSize);
        HuffmanTable color5_delta[3], inten_delta;
        for (uint32_t i = 0; i < 3; ++i)
            if (!color5_delta[i].Read(&r))
                return RESULT_INVALID_DATA;
        if (!inten_delta.Read(&r))
            return RESULT_INVALID_DATA;
        const bool grayscale = r.Get(1) != 0;
        const uint32_t channels = grayscale ? 1 : 3;

        file->m_Endpoints.resize(file->m_TotalEndpoints);
        int prev_color[3] = { 16, 16, 16 };
        int prev_inten = 0;
        for (uint32_t i = 0; i < file->m_TotalEndpoints; ++i)
        {
            Endpoint& e = file->m_Endpoints[i];
            int inten = inten_delta.Decode(&r);
            if (inten < 0)
                return RESULT_INVALID_DATA;
            // The sum wraps, so a step down is coded as a large step up: from 6, a delta of 3
            // gives 9 & 7 = 1. The mask also bounds the row index used in g_Etc1Modifiers.
            prev_inten = (inten + prev_inten) & 7;
            e.m_Inten = (uint8_t) prev_inten;
            for (uint32_t c = 0; c < channels; ++c)
            {
                // The table depends on the channel's previous value, 0..9, 10..21 or 22..31, so it
                // must be picked before prev_color is updated.
                const HuffmanTable& model = prev_color[c] <= 9 ? color5_delta[0] : (prev_color[c] <= 21 ? color5_delta[1] : color5_delta[2]);
                int delta = model.Decode(&r);
                if (delta < 0)
                    return RESULT_INVALID_DATA;
                prev_color[c] = (prev_color[c] + delta) & 31;
                e.m_Color5[c] = (uint8_t) prev_color[c];
            }
            if (grayscale)
                e.m_Color5[1] = e.m_Color5[2] = e.m_Color5[0];
            if (r.Overrun())
                return RESULT_INVALID_DATA;
        }
        return RESULT_OK;
    }

    // Reads the mode flags, then each selector as four row bytes, plain or XORed with the same
    // rows of the selector before. The first selector has no predecessor and is plain in both
    // forms. FinishSelector then fills in the derived fields.
    static Result DecodeSelectors(File* file)
    {
        BitReader r(file->m_Data + file->m_SelectorOffset, file->m_SelectorSize);
        const bool global = r.Get(1) != 0;
        const bool hybrid = r.Get(1) != 0;
        if (global || hybrid)
            return RESULT_UNSUPPORTED;
        const bool raw = r.Get(1) != 0;
        HuffmanTable delta_model;
        // The plain form carries no Huffman table, so trying to read one would eat the selector
        // bytes.
        if (!raw && !delta_model.Read(&r))
            return RESULT_INVALID_DATA;

        file->m_Selectors.resize(file->m_TotalSelectors);
        uint8_t prev[4] = { 0, 0, 0, 0 };
        for (uint32_t i = 0; i < file->m_TotalSelectors; ++i)
        {
            Selector& s = file->m_Selectors[i];
            for (uint32_t j = 0; j < 4; ++j)
            {
                if (raw || i == 0)
                    s.m_Rows[j] = (uint8_t) r.Get(8);
                else
                {
                    int delta = delta_model.Decode(&r);
                    if (delta < 0 || delta > 255)
                        return RESULT_INVALID_DATA;
                    // XOR changes only the pixels that differ: previous row 0xE4 with delta 0x01
                    // gives 0xE5, which alters pixel 0 alone.
                    s.m_Rows[j] = (uint8_t) (delta ^ prev[j]);
                }
                prev[j] = s.m_Rows[j];
            }
            FinishSelector(&s);
            if (r.Overrun())
                return RESULT_INVALID_DATA;
        }
        return RESULT_OK;
    }

    // Four blocks with a 2-bit predictor each give symbols 0..255; one more, 256, means repeat the
    // last.
    static const uint32_t ENDPOINT_PRED_TOTAL_SYMBOLS = 4 * 4 * 4 * 4 + 1;
    static const uint32_t ENDPOINT_PRED_REPEAT_LAST_SYMBOL = ENDPOINT_PRED_TOTAL_SYMBOLS - 1;
    static const uint32_t ENDPOINT_PRED_MIN_REPEAT_COUNT = 3;
    static const uint32_t ENDPOINT_PRED_COUNT_VLC_BITS = 4;
    static const uint32_t MAX_SELECTOR_HISTORY_BUF_SIZE = 64;
    static const uint32_t SELECTOR_HISTORY_BUF_RLE_COUNT_THRESH = 3;
    static const uint32_t SELECTOR_HISTORY_BUF_RLE_COUNT_TOTAL = 1 << 6;

    static Result DecodeTables(File* file)
    {
        BitReader r(file->m_Data + file->m_TablesOffset, file->m_TablesSize);
        if (!file->m_EndpointPredModel.Read(&r) || !file->m_DeltaEndpointModel.Read(&r)
            || !file->m_SelectorModel.Read(&r) || !file->m_SelectorHistoryRleModel.Read(&r))
            return RESULT_INVALID_DATA;
        // Thirteen bits can state up to 8191, so the limit below is what keeps history indices
        // inside SelectorHistory's array.
        file->m_SelectorHistorySize = r.Get(13);
        if (r.Overrun() || file->m_SelectorHistorySize > MAX_SELECTOR_HISTORY_BUF_SIZE)
            return RESULT_INVALID_DATA;
        return RESULT_OK;
    }

    // Runs the three stages until one fails and returns that result. It leaves m_Started alone,
    // which DecodeSlice requires to be set.
    Result DecodeCodebooks(File* file)
    {
        Result r = DecodeEndpoints(file);
        if (r == RESULT_OK)
            r = DecodeSelectors(file);
        if (r == RESULT_OK)
            r = DecodeTables(file);
        return r;
    }

    // Recently used selector indices; a use moves an entry half-way to the front.
    class SelectorHistory
    {
    public:
        // The write position starts at the middle because Add cycles through the upper half only.
        // A value reaches the lower half through Use.
        explicit SelectorHistory(uint32_t size) : m_Size(size), m_Rover(size / 2) { memset(m_Values, 0, sizeof(m_Values)); }
        uint32_t Get(uint32_t index) const { return m_Values[index]; }
        // With size 8 the slots written are 4, 5, 6, 7 and 4 again. The size must not be 0, or the
        // position never meets it and runs past the array.
        void Add(uint32_t value)
        {
            m_Values[m_Rover++] = value;
            if (m_Rover == m_Size)
                m_Rover = m_Size / 2;
        }
        // Swaps the entry with the one at half its index, so repeated use takes it from 6 to 3 to
        // 1 to 0. Entry 0 stays put.
        void Use(uint32_t index)
        {
            if (index)
            {
                uint32_t x = m_Values[index / 2];
                m_Values[index / 2] = m_Values[index];
                m_Values[index] = x;
            }
        }

    private:
        uint32_t m_Size;
        uint32_t m_Rover;
        uint32_t m_Values[MAX_SELECTOR_HISTORY_BUF_SIZE];
    };

    // Walks the blocks in raster order, taking for each an endpoint index, copied from a neighbour
    // or coded as a delta, and then a selector index, literal or from the history. Predictor
    // repeats, selector runs and the previous endpoint carry over from row to row. On failure out
    // may be partly filled.
    Result DecodeSlice(const File* file, const SliceDesc& slice, BlockIndices* out)
    {
        if (!file->m_Started)
            return RESULT_NOT_STARTED;
        BitReader r(file->m_Data + slice.m_FileOffset, slice.m_FileSize);
        const uint32_t bx_count = slice.m_BlocksX, by_count = slice.m_BlocksY;
        const uint32_t num_endpoints = (uint32_t) file->m_Endpoints.size();
        const uint32_t num_selectors = (uint32_t) file->m_Selectors.size();
        const uint32_t history_size = file->m_SelectorHistorySize;
        // Selector symbols form three ranges: codebook indices, then history entries, then one run
        // symbol. With 1000 selectors and a history of 64 these are 0..999, 1000..1063 and 1064.
        const uint32_t history_rle_symbol = num_selectors + history_size;
        const bool is_video = file->m_TexType == TEX_TYPE_VIDEO_FRAMES;

        struct BlockPred
        {
            uint16_t m_EndpointIndex;
            uint8_t  m_PredBits;
        };
        // Two rows suffice, as blocks look no further than the row above. They swap roles by the
        // parity of by.
        std::vector<BlockPred> preds[2];
        preds[0].assign(bx_count, BlockPred{ 0, 0 });
        preds[1].assign(bx_count, BlockPred{ 0, 0 });
        out->resize((size_t) bx_count * by_count);
        uint32_t* blocks = out->data();

        SelectorHistory history(history_size);
        uint32_t selector_rle_count = 0;
        uint32_t cur_pred_bits = 0;
        uint32_t prev_pred_symbol = 0;
        uint32_t pred_repeat_count = 0;
        uint32_t prev_endpoint_index = 0;

        for (uint32_t by = 0; by < by_count; ++by)
        {
            const uint32_t cur = by & 1;
            for (uint32_t bx = 0; bx < bx_count; ++bx)
            {
                if ((bx & 1) == 0)
                {
                    if ((by & 1) == 0)
                    {
                        // One symbol holds the predictors of a 2x2 group of blocks.
                        if (pred_repeat_count)
                        {
                            pred_repeat_count--;
                            cur_pred_bits = prev_pred_symbol;
                        }
                        else
                        {
                            int sym = file->m_EndpointPredModel.Decode(&r);
                            if (sym < 0 || (uint32_t) sym >= ENDPOINT_PRED_TOTAL_SYMBOLS)
                                return RESULT_INVALID_DATA;
                            if ((uint32_t) sym == ENDPOINT_PRED_REPEAT_LAST_SYMBOL)
                            {
                                uint32_t count;
                                if (!r.GetVlc(ENDPOINT_PRED_COUNT_VLC_BITS, &count) || count > 0xFFFFFFFFu - ENDPOINT_PRED_MIN_REPEAT_COUNT)
                                    return RESULT_INVALID_DATA;
                                // This group is the first of the run, hence the 1 taken off: a
                                // count of 0 covers three groups, this one and two more.
                                pred_repeat_count = count + ENDPOINT_PRED_MIN_REPEAT_COUNT - 1;
                                cur_pred_bits = prev_pred_symbol;
                            }
                            else
                            {
                                cur_pred_bits = (uint32_t) sym;
                                prev_pred_symbol = cur_pred_bits;
                            }
                        }
                        // The low four bits serve this row and the high four wait in the next
                        // row's slot. Symbol 0xB1 gives predictors 1 and 0 here, then 3 and 2
                        // below.
                        preds[cur ^ 1][bx].m_PredBits = (uint8_t) (cur_pred_bits >> 4);
                    }
                    else
                        cur_pred_bits = preds[cur][bx].m_PredBits;
                }

                const uint32_t pred = cur_pred_bits & 3;
                // The shift leaves the next predictor in the low bits for the odd column, which
                // reads no symbol.
                cur_pred_bits >>= 2;
                uint32_t endpoint_index;
                if (pred == 0)
                {
                    // In column 0 prev_endpoint_index belongs to the end of the row above, which
                    // is not a left neighbour.
                    if (bx == 0)
                        return RESULT_INVALID_DATA;
                    endpoint_index = prev_endpoint_index;
                }
                else if (pred == 1)
                {
                    if (by == 0)
                        return RESULT_INVALID_DATA;
                    endpoint_index = preds[cur ^ 1][bx].m_EndpointIndex;
                }
                else if (pred == 2)
                {
                    // In video this reuses the previous frame's block; only frames without such skip
                    // blocks can be decoded on their own.
                    if (is_video)
                        return RESULT_UNSUPPORTED;
                    if (bx == 0 || by == 0)
                        return RESULT_INVALID_DATA;
                    endpoint_index = preds[cur ^ 1][bx - 1].m_EndpointIndex;
                }
                else
                {
                    int delta = file->m_DeltaEndpointModel.Decode(&r);
                    if (delta < 0)
                        return RESULT_INVALID_DATA;
                    endpoint_index = (uint32_t) delta + prev_endpoint_index;
                    // Deltas wrap around the codebook: with 100 endpoints, 90 plus 20 gives 10.
                    // One subtraction is enough for a delta below the codebook size; the check
                    // after it rejects sums that are still too large, and an empty codebook.
                    if (endpoint_index >= num_endpoints)
                        endpoint_index -= num_endpoints;
                    if (endpoint_index >= num_endpoints)
                        return RESULT_INVALID_DATA;
                }
                preds[cur][bx].m_EndpointIndex = (uint16_t) endpoint_index;
                prev_endpoint_index = endpoint_index;

                uint32_t selector_sym;
                if (selector_rle_count > 0)
                {
                    selector_rle_count--;
                    // This is the first symbol past the codebook, history entry 0. Using entry 0
                    // moves nothing, so the whole run sees the same selector.
                    selector_sym = num_selectors;
                }
                else
                {
                    int sym = file->m_SelectorModel.Decode(&r);
                    if (sym < 0 || (uint32_t) sym > history_rle_symbol)
                        return RESULT_INVALID_DATA;
                    selector_sym = (uint32_t) sym;
                    if (selector_sym == history_rle_symbol)
                    {
                        int run = file->m_SelectorHistoryRleModel.Decode(&r);
                        if (run < 0)
                            return RESULT_INVALID_DATA;
                        // Symbol 63 is followed by a coded length; the others add 3 directly, so 0
                        // is a run of 3 blocks and 62 one of 65. The current block counts as the
                        // first.
                        if ((uint32_t) run == SELECTOR_HISTORY_BUF_RLE_COUNT_TOTAL - 1)
                        {
                            uint32_t count;
                            if (!r.GetVlc(7, &count) || count > 0xFFFFFFFFu - SELECTOR_HISTORY_BUF_RLE_COUNT_THRESH)
                                return RESULT_INVALID_DATA;
                            selector_rle_count = count + SELECTOR_HISTORY_BUF_RLE_COUNT_THRESH;
                        }
                        else
                            selector_rle_count = (uint32_t) run + SELECTOR_HISTORY_BUF_RLE_COUNT_THRESH;
                        selector_sym = num_selectors;
                        selector_rle_count--;
                    }
                }

                uint32_t selector_index;
                if (selector_sym >= num_selectors)
                {
                    // A run repeats history entry 0, so a run with an empty history is as bad as any
                    // index past its end.
                    uint32_t h = selector_sym - num_selectors;
                    if (h >= history_size)
                        return RESULT_INVALID_DATA;
                    // The value is read before Use, which moves it to another slot.
                    selector_index = history.Get(h);
                    history.Use(h);
                }
                else
                {
                    selector_index = selector_sym;
                    // Add cannot take a history of size 0.
                    if (history_size)
                        history.Add(selector_index);
                }
                // History slots start at 0, which is a valid index only if the codebook has
                // entries.
                if (selector_index >= num_selectors)
                    return RESULT_INVALID_DATA;
                blocks[(size_t) by * bx_count + bx] = endpoint_index | (selector_index << 16);
            }
            // Checked once a row, so a stream that ends early wastes at most the rest of a row.
            if (r.Overrun())
                return RESULT_INVALID_DATA;
        }
        return r.Overrun() ? RESULT_INVALID_DATA : RESULT_OK;
    }
}
