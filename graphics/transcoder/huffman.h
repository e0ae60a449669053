// Bit reading and canonical Huffman decoding of .basis streams. Bits are taken from each byte LSB first;
// codes are canonical as in Deflate. Reading past the end yields zero bits and marks the reader overrun,
// which every decoder checks before trusting what it read.
#ifndef GRAPHICS_TRANSCODER_HUFFMAN_H
#define GRAPHICS_TRANSCODER_HUFFMAN_H

#include <stdint.h>
#include <string.h>

#include <vector>

namespace zvBasis
{
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint32_t size) : m_Data(data), m_Size(size), m_Pos(0), m_Bits(0), m_Count(0) {}

        // Up to 25 bits.
        uint32_t Peek(uint32_t count)
        {
            Fill(count);
            return (uint32_t) (m_Bits & ((1ull << count) - 1));
        }
        void Skip(uint32_t count)
        {
            Fill(count);
            m_Bits >>= count;
            m_Count -= count;
        }
        uint32_t Get(uint32_t count)  // up to 25 bits
        {
            uint32_t v = Peek(count);
            Skip(count);
            return v;
        }
        uint32_t Get32(uint32_t count); // up to 32 bits
        // The chunked variable-length integers of slice data; false when the value runs past 32 bits.
        // (Inline with the rest of the hot path: a reader that never leaves its caller stays in registers.)
        bool GetVlc(uint32_t chunk_bits, uint32_t* out)
        {
            const uint32_t chunk_size = 1u << chunk_bits;
            uint64_t v = 0;
            for (uint32_t shift = 0;; shift += chunk_bits)
            {
                if (shift >= 32 || Overrun())
                    return false;
                uint32_t s = Get(chunk_bits + 1);
                v |= (uint64_t) (s & (chunk_size - 1)) << shift;
                if (!(s & chunk_size))
                    break;
            }
            if (v > 0xFFFFFFFFull)
                return false;
            *out = (uint32_t) v;
            return true;
        }
        // Bits consumed: all bytes taken in, less those still buffered.
        bool     Overrun() const { return (uint64_t) m_Pos * 8 - m_Count > (uint64_t) m_Size * 8; }

    private:
        void Fill(uint32_t count)
        {
            if (m_Count >= count)
                return;
            if (m_Pos + 8 <= m_Size)
            {
                // Whole bytes up to 56 bits at once, read little-endian.
                uint64_t word;
                memcpy(&word, m_Data + m_Pos, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                const uint32_t take = (63 - m_Count) >> 3;
                m_Bits |= (word & ((1ull << (take * 8)) - 1)) << m_Count;
                m_Pos += take;
                m_Count += take * 8;
                return;
            }
            FillSlow(count);
        }
        void FillSlow(uint32_t count);

        const uint8_t* m_Data;
        uint32_t       m_Size;
        uint32_t       m_Pos;
        uint64_t       m_Bits;
        uint32_t       m_Count;
    };

    static const uint32_t HUFFMAN_MAX_CODE_SIZE = 16;
    static const uint32_t HUFFMAN_MAX_SYMBOLS = 1 << 14;

    class HuffmanTable
    {
    public:
        HuffmanTable() : m_NumSymbols(0) {}
        // False for an over-subscribed set of lengths or lengths above 16. Incomplete codes are kept: the
        // missing codes fail at decode time.
        bool Init(const uint8_t* lengths, uint32_t count);
        // Reads one code from a table stored as code lengths (RLE and Huffman coded, like Deflate).
        bool Read(BitReader* reader);
        // The symbol, or -1 for a code the table does not hold.
        int Decode(BitReader* reader) const
        {
            if (m_Sorted.empty())
                return -1;
            const uint32_t bits = reader->Peek(HUFFMAN_MAX_CODE_SIZE);
            const uint32_t fast = m_Fast[bits & ((1u << FAST_BITS) - 1)];
            if (fast & 31)
            {
                reader->Skip(fast & 31);
                return (int) (fast >> 5);
            }
            uint32_t length = 0;
            const int sym = DecodeLong(bits, fast >> 5, &length);
            reader->Skip(length);
            return sym;
        }
        uint32_t GetNumSymbols() const { return m_NumSymbols; }

    private:
        // Codes longer than the fast table, whose first FAST_BITS bits read `prefix` as a code: the
        // symbol (-1: none) and its length (0 when none).
        int DecodeLong(uint32_t bits, uint32_t prefix, uint32_t* length) const;

        static const uint32_t FAST_BITS = 12;
        uint32_t              m_NumSymbols;
        uint16_t              m_Count[HUFFMAN_MAX_CODE_SIZE + 1];
        uint32_t              m_First[HUFFMAN_MAX_CODE_SIZE + 1]; // first canonical code of each length
        uint32_t              m_Index[HUFFMAN_MAX_CODE_SIZE + 1]; // its place in m_Sorted
        std::vector<uint16_t> m_Sorted;  // symbols in code order
        std::vector<uint32_t> m_Fast;    // by reversed code prefix: (symbol << 5) | length, or for longer
                                         // codes (prefix as a code << 5) with length 0
    };
}

#endif
