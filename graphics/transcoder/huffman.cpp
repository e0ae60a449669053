/*
 * Builds canonical Huffman tables and decodes the codes too long for their direct lookup. Read
 * takes a table's code lengths from the stream through a small temporary table, then hands them to
 * Init, which checks them and fills the lookup arrays. Decode tries m_Fast first and falls back to
 * DecodeLong, so Init or Read must succeed before symbols can be decoded.
 */
#include "huffman.h"

#include <string.h>

namespace zvBasis
{
    void BitReader::FillSlow(uint32_t count)
    {
        while (m_Count < count)
        {
            // Past the end the stream reads as zeros; Overrun tells the callers.
            uint64_t byte = m_Pos < m_Size ? m_Data[m_Pos] : 0;
            // Moves on past the end too, as Overrun depends on it: with one byte of data, Get(10)
            // leaves m_Pos 2 and m_Count 6, and 16 - 6 > 8.
            m_Pos++;
            m_Bits |= byte << m_Count;
            m_Count += 8;
        }
    }

    uint32_t BitReader::Get32(uint32_t count)
    {
        if (count <= 16)
            return Get(count);
        uint32_t lo = Get(16);
        return lo | (Get(count - 16) << 16);
    }

    // Codes are built with their first bit highest, but the reader delivers the first bit lowest:
    // 110 becomes 011.
    static uint32_t ReverseBits(uint32_t code, uint32_t length)
    {
        uint32_t r = 0;
        for (uint32_t i = 0; i < length; ++i)
            r |= ((code >> i) & 1) << (length - 1 - i);
        return r;
    }

    bool HuffmanTable::Init(const uint8_t* lengths, uint32_t count)
    {
        if (count == 0 || count > HUFFMAN_MAX_SYMBOLS)
            return false;
        m_NumSymbols = count;
        memset(m_Count, 0, sizeof(m_Count));
        for (uint32_t i = 0; i < count; ++i)
        {
            if (lengths[i] > HUFFMAN_MAX_CODE_SIZE)
                return false;
            m_Count[lengths[i]]++;
        }
        m_Count[0] = 0;
        // Codes still free at each length: doubled per added bit, less those used. Three lengths
        // of 1 give 2 - 3 = -1 and are refused.
        int32_t left = 1;
        for (uint32_t len = 1; len <= HUFFMAN_MAX_CODE_SIZE; ++len)
        {
            left <<= 1;
            left -= m_Count[len];
            if (left < 0)
                return false;
        }

        uint32_t offsets[HUFFMAN_MAX_CODE_SIZE + 2];
        uint32_t next_code[HUFFMAN_MAX_CODE_SIZE + 2];
        offsets[1] = 0;
        next_code[1] = 0;
        // Lengths { 2, 1, 2 } start length 1 at code 0 and length 2 at (0 + 1) << 1 = 2, so symbol
        // 1 gets 0, symbol 0 gets 10 and symbol 2 gets 11.
        for (uint32_t len = 1; len <= HUFFMAN_MAX_CODE_SIZE; ++len)
        {
            offsets[len + 1] = offsets[len] + m_Count[len];
            next_code[len + 1] = (next_code[len] + m_Count[len]) << 1;
        }
        // Saved here because the symbol loop below advances both arrays.
        for (uint32_t len = 1; len <= HUFFMAN_MAX_CODE_SIZE; ++len)
        {
            m_First[len] = next_code[len];
            m_Index[len] = offsets[len];
        }
        m_Sorted.assign(offsets[HUFFMAN_MAX_CODE_SIZE + 1], 0);
        m_Fast.assign(1u << FAST_BITS, 0);
        for (uint32_t sym = 0; sym < count; ++sym)
        {
            uint32_t len = lengths[sym];
            if (!len)
                continue;
            m_Sorted[offsets[len]++] = (uint16_t) sym;
            uint32_t code = next_code[len]++;
            if (len <= FAST_BITS)
            {
                uint32_t rev = ReverseBits(code, len);
                // The bits after a code can be anything, so each index with these low bits gets
                // the entry: rev 1 of length 2 fills 1, 5, 9 and so on.
                for (uint32_t fill = rev; fill < (1u << FAST_BITS); fill += 1u << len)
                    m_Fast[fill] = (sym << 5) | len;
            }
        }
        // Prefixes of longer codes (or of none) keep their first FAST_BITS bits as a code, for the walk.
        for (uint32_t rev = 0; rev < (1u << FAST_BITS); ++rev)
            if (!m_Fast[rev])
                m_Fast[rev] = ReverseBits(rev, FAST_BITS) << 5;
        return true;
    }

    int HuffmanTable::DecodeLong(uint32_t bits, uint32_t prefix, uint32_t* length) const
    {
        // Canonical walk from the first length past the fast table, one bit at a time: codes of each
        // length are consecutive.
        uint32_t code = prefix;
        for (uint32_t len = FAST_BITS + 1; len <= HUFFMAN_MAX_CODE_SIZE; ++len)
        {
            code = (code << 1) | ((bits >> (len - 1)) & 1);
            // A code below m_First wraps to a huge unsigned value, so one comparison checks both
            // ends of the range.
            if (code - m_First[len] < m_Count[len])
            {
                *length = len;
                return m_Sorted[m_Index[len] + (code - m_First[len])];
            }
        }
        return -1;
    }

    bool HuffmanTable::Read(BitReader* reader)
    {
        static const uint8_t kOrder[21] = { 17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16 };
        uint32_t total = reader->Get(14);
        if (total == 0)
            return false;
        uint32_t num_codelength_codes = reader->Get(5);
        if (num_codelength_codes == 0 || num_codelength_codes > 21)
            return false;
        uint8_t cl_lengths[21] = { 0 };
        for (uint32_t i = 0; i < num_codelength_codes; ++i)
            cl_lengths[kOrder[i]] = (uint8_t) reader->Get(3);
        HuffmanTable cl_table;
        if (!cl_table.Init(cl_lengths, 21))
            return false;

        std::vector<uint8_t> lengths(total, 0);
        uint32_t cur = 0;
        while (cur < total)
        {
            if (reader->Overrun())
                return false;
            int sym = cl_table.Decode(reader);
            uint32_t run = 0;
            uint8_t value = 0;
            if (sym < 0)
                return false;
            if (sym <= 16)
            {
                lengths[cur++] = (uint8_t) sym;
                continue;
            }
            // 17 and 18 give 3 to 10 and 11 to 138 zeros; 19 and 20 repeat the previous length 3
            // to 6 and 7 to 134 times.
            if (sym == 17)
                run = reader->Get(3) + 3;
            else if (sym == 18)
                run = reader->Get(7) + 11;
            else
            {
                // A repeat needs a previous, non-zero length.
                if (cur == 0 || lengths[cur - 1] == 0)
                    return false;
                value = lengths[cur - 1];
                run = sym == 19 ? reader->Get(2) + 3 : reader->Get(7) + 7;
            }
            // cur is below total here, so the subtraction cannot wrap, and memset stays inside
            // lengths.
            if (run > total - cur)
                return false;
            memset(&lengths[cur], value, run);
            cur += run;
        }
        // The last symbol or its run bits may have passed the end after the loop's own check.
        return !reader->Overrun() && Init(lengths.data(), total);
    }
}
