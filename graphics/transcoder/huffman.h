// Bit reading and canonical Huffman decoding of .basis streams. Bits are taken from each byte LSB first;
// codes are canonical as in Deflate. Reading past the end yields zero bits and marks the reader overrun,
// which every decoder checks before trusting what it read.
#ifndef GRAPHICS_TRANSCODER_HUFFMAN_H
#define GRAPHICS_TRANSCODER_HUFFMAN_H

#include <stdint.h>

#include <vector>

namespace zvBasis
{
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint32_t size);

        // Up to 25 bits.
        uint32_t Peek(uint32_t count);
        void     Skip(uint32_t count);
        uint32_t Get(uint32_t count);  // up to 25 bits
        uint32_t Get32(uint32_t count); // up to 32 bits
        // The chunked variable-length integers of slice data; false when the value runs past 32 bits.
        bool     GetVlc(uint32_t chunk_bits, uint32_t* out);
        bool     Overrun() const { return m_Consumed > (uint64_t) m_Size * 8; }

    private:
        void Fill(uint32_t count);

        const uint8_t* m_Data;
        uint32_t       m_Size;
        uint32_t       m_Pos;
        uint64_t       m_Bits;
        uint32_t       m_Count;
        uint64_t       m_Consumed;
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
        int  Decode(BitReader* reader) const;
        uint32_t GetNumSymbols() const { return m_NumSymbols; }

    private:
        static const uint32_t FAST_BITS = 10;
        uint32_t              m_NumSymbols;
        uint16_t              m_Count[HUFFMAN_MAX_CODE_SIZE + 1];
        std::vector<uint16_t> m_Sorted;  // symbols in code order
        std::vector<uint32_t> m_Fast;    // by reversed code prefix: (symbol << 5) | length, 0 when longer
    };
}

#endif
