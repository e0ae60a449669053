// Opening a .basis file: the header, its CRCs and the slice table, each field checked against the
// bytes that exist before anything else reads the file.
#include "basis_private.h"

#include <mutex>
#include <new>

namespace zvBasis
{
    OpenParams::OpenParams() : m_CheckCrc(true) {}

    // The switch has no default, so a value outside the enum drops through to the last line. The
    // strings are literals and must not be freed.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_INVALID_HEADER: return "RESULT_INVALID_HEADER";
        case RESULT_CRC_MISMATCH: return "RESULT_CRC_MISMATCH";
        case RESULT_INVALID_DATA: return "RESULT_INVALID_DATA";
        case RESULT_UNSUPPORTED: return "RESULT_UNSUPPORTED";
        case RESULT_INVALID_ARGUMENT: return "RESULT_INVALID_ARGUMENT";
        case RESULT_NOT_STARTED: return "RESULT_NOT_STARTED";
        }
        return "<unknown result>";
    }

    // m_Step[k][v]: what a byte of value v does to the CRC when k more bytes follow it. The update is
    // linear in the bits, so four bytes at a time are the XOR of four lookups.
    struct Crc16Table
    {
        uint16_t m_Step[4][256];
        // Fills row 0 first, since the later rows are built from it.
        Crc16Table()
        {
            for (uint32_t q = 0; q < 256; ++q)
            {
                const uint16_t k = (uint16_t) ((q >> 4) ^ q);
                // The effect of one byte without a bit loop; the cast drops what is shifted past
                // 16 bits. For q = 1, k is 1 and the entry is 1 ^ 0x20 ^ 0x1000 = 0x1021.
                m_Step[0][q] = (uint16_t) (k ^ (k << 5) ^ (k << 12));
            }
            for (uint32_t n = 1; n < 4; ++n)
                for (uint32_t q = 0; q < 256; ++q)
                {
                    const uint16_t prev = m_Step[n - 1][q];
                    // Runs the previous entry through one more zero byte. For n = 1 and q = 1,
                    // prev is 0x1021, so the entry is 0x2100 ^ m_Step[0][0x10] = 0x2100 ^ 0x1231 =
                    // 0x3331.
                    m_Step[n][q] = (uint16_t) ((prev << 8) ^ m_Step[0][prev >> 8]);
                }
        }
    };

    // Inverts the CRC on entry and on return. The two cancel between calls, so a buffer can be
    // summed in pieces by passing each result as the next `crc`; the first piece takes 0. A size
    // of 0 returns `crc` unchanged and reads nothing.
    uint16_t Crc16(const void* data, uint32_t size, uint16_t crc)
    {
        // Built on the first call; C++ initialises a local static once even when several threads
        // arrive together.
        static const Crc16Table table;
        crc = (uint16_t) ~crc;
        const uint8_t* p = (const uint8_t*) data;
        // The register is 16 bits wide, so it mixes only with the first two of the four bytes; the
        // other two index their rows directly. Casting back to 16 bits each time keeps `crc >> 8`
        // below 256, inside the table.
        for (; size >= 4; size -= 4, p += 4)
            crc = (uint16_t) (table.m_Step[3][p[0] ^ (crc >> 8)] ^ table.m_Step[2][p[1] ^ (crc & 0xFF)]
                            ^ table.m_Step[1][p[2]] ^ table.m_Step[0][p[3]]);
        // The last zero to three bytes, one at a time.
        for (; size; --size)
            crc = (uint16_t) ((crc << 8) ^ table.m_Step[0][*p++ ^ (crc >> 8)]);
        return (uint16_t) ~crc;
    }

    // Assembles a little-endian number byte by byte, so odd offsets and the host's byte order do
    // not matter: 01 02 00 gives 513. It takes at most 4 bytes and checks no bounds, which is left
    // to the caller.
    static uint32_t ReadLE(const uint8_t* p, uint32_t bytes)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= (uint32_t) p[i] << (8 * i);
        return v;
    }

    // Whether [offset, offset + size) lies inside a file of file_size bytes.
    static bool InRange(uint32_t offset, uint32_t size, uint32_t file_size)
    {
        // Compares by subtraction because offset + size can wrap: 0xFFFFFFF0 + 0x20 is 0x10 in 32
        // bits. The first test keeps the subtraction from going below zero. A size of 0 passes, so
        // callers that need bytes test for that themselves.
        return offset <= file_size && size <= file_size - offset;
    }

    Result Open(const void* data, uint32_t size, const OpenParams& params, HFile* out)
    {
        *out = 0;
        const uint8_t* p = (const uint8_t*) data;
        // Must come first: the header reads below and `size - HEADER_SIZE` rely on a full header
        // being present.
        if (!p || size < HEADER_SIZE)
            return RESULT_INVALID_HEADER;
        // Read as little-endian, the signature means the file begins with the bytes 's', 'B'.
        if (ReadLE(p, 2) != (('B' << 8) | 's') || ReadLE(p + 4, 2) != HEADER_SIZE)
            return RESULT_INVALID_HEADER;
        uint32_t version = ReadLE(p + 2, 2);
        if (version != 0x10 && version != 0x13)
            return RESULT_INVALID_HEADER;
        uint32_t data_size = ReadLE(p + 8, 4);
        // Bytes beyond data_size are tolerated, but neither the CRC nor the range checks include
        // them.
        if (data_size > size - HEADER_SIZE)
            return RESULT_INVALID_HEADER;
        if (params.m_CheckCrc)
        {
            // The header CRC starts at byte 8, past its own field at 6. It therefore covers the
            // data size at 8 and the data CRC at 12, but not the signature, version or header
            // size, which were compared above.
            if (Crc16(p + 8, HEADER_SIZE - 8, 0) != ReadLE(p + 6, 2))
                return RESULT_CRC_MISMATCH;
            if (Crc16(p + HEADER_SIZE, data_size, 0) != ReadLE(p + 12, 2))
                return RESULT_CRC_MISMATCH;
        }
        // Offsets are relative to the file start; everything must lie in the part the header covers.
        const uint32_t file_size = HEADER_SIZE + data_size;

        // Allocated only after the early returns, so those have nothing to free. From here on a
        // failure has to reach the delete below.
        File* file = new (std::nothrow) File();
        if (!file)
            return RESULT_INVALID_ARGUMENT;
        file->m_Data = p;
        // Keeps the size the header covers, which can be smaller than the size the caller passed.
        file->m_Size = file_size;
        uint32_t total_slices = ReadLE(p + 14, 3);
        file->m_TotalImages = ReadLE(p + 17, 3);
        file->m_TexFormat = p[20];
        file->m_Flags = ReadLE(p + 21, 2);
        file->m_TexType = p[23];
        file->m_TotalEndpoints = ReadLE(p + 39, 2);
        file->m_EndpointOffset = ReadLE(p + 41, 4);
        file->m_EndpointSize = ReadLE(p + 45, 3);
        file->m_TotalSelectors = ReadLE(p + 48, 2);
        file->m_SelectorOffset = ReadLE(p + 50, 4);
        file->m_SelectorSize = ReadLE(p + 54, 3);
        file->m_TablesOffset = ReadLE(p + 57, 4);
        file->m_TablesSize = ReadLE(p + 61, 4);
        uint32_t slice_offset = ReadLE(p + 65, 4);
        file->m_Started = false;
        file->m_SelectorHistorySize = 0;

        // The order matters: the 64-bit product is held against file_size before the 32-bit one
        // goes to InRange. This also bounds the slice count by the bytes present before the table
        // is resized.
        bool ok = total_slices >= 1 && file->m_TotalImages >= 1 && file->m_TotalImages <= total_slices
               && file->m_TexFormat <= TEX_FORMAT_UASTC && file->m_TexType <= TEX_TYPE_VOLUME
               && slice_offset >= HEADER_SIZE
               && (uint64_t) total_slices * SLICE_DESC_SIZE <= file_size
               && InRange(slice_offset, total_slices * SLICE_DESC_SIZE, file_size);
        if (ok && file->m_TexFormat == TEX_FORMAT_ETC1S)
        {
            // These fields are checked for ETC1S only, so other formats must not rely on them. The
            // sizes need their own test because InRange accepts 0.
            ok = file->m_TotalEndpoints >= 1 && file->m_TotalSelectors >= 1
              && InRange(file->m_EndpointOffset, file->m_EndpointSize, file_size) && file->m_EndpointSize > 0
              && InRange(file->m_SelectorOffset, file->m_SelectorSize, file_size) && file->m_SelectorSize > 0
              && InRange(file->m_TablesOffset, file->m_TablesSize, file_size) && file->m_TablesSize > 0;
            // Alpha slices come in pairs after their colour slice.
            if ((file->m_Flags & HEADER_FLAG_HAS_ALPHA_SLICES) && (total_slices & 1))
                ok = false;
        }
        if (ok)
        {
            file->m_Slices.resize(total_slices);
            uint32_t prev_image = 0;
            for (uint32_t i = 0; i < total_slices && ok; ++i)
            {
                const uint8_t* s = p + slice_offset + i * SLICE_DESC_SIZE;
                SliceDesc& d = file->m_Slices[i];
                d.m_ImageIndex = ReadLE(s, 3);
                d.m_LevelIndex = s[3];
                d.m_Flags = s[4];
                d.m_OrigWidth = ReadLE(s + 5, 2);
                d.m_OrigHeight = ReadLE(s + 7, 2);
                d.m_BlocksX = ReadLE(s + 9, 2);
                d.m_BlocksY = ReadLE(s + 11, 2);
                d.m_FileOffset = ReadLE(s + 13, 4);
                d.m_FileSize = ReadLE(s + 17, 4);
                // Image indices may repeat but not go down. Block counts must equal the size
                // divided by 4, rounded up: a width of 5 needs (5 + 3) / 4 = 2 blocks.
                ok = d.m_ImageIndex < file->m_TotalImages && d.m_ImageIndex >= prev_image
                  && d.m_OrigWidth >= 1 && d.m_OrigHeight >= 1
                  && d.m_OrigWidth <= MAX_DIMENSION && d.m_OrigHeight <= MAX_DIMENSION
                  && d.m_BlocksX == (d.m_OrigWidth + 3) / 4 && d.m_BlocksY == (d.m_OrigHeight + 3) / 4
                  && d.m_FileSize > 0 && InRange(d.m_FileOffset, d.m_FileSize, file_size);
                if (ok && file->m_TexFormat == TEX_FORMAT_ETC1S && (file->m_Flags & HEADER_FLAG_HAS_ALPHA_SLICES))
                {
                    // Odd slices hold the alpha of the even slice before them, at the same size.
                    bool is_alpha = (i & 1) != 0;
                    ok = ((d.m_Flags & SLICE_FLAG_HAS_ALPHA) != 0) == is_alpha;
                    if (ok && is_alpha)
                    {
                        // An odd i is at least 1, and the loop stops at the first bad slice, so
                        // this entry exists and has passed its own checks.
                        const SliceDesc& c = file->m_Slices[i - 1];
                        ok = c.m_ImageIndex == d.m_ImageIndex && c.m_LevelIndex == d.m_LevelIndex
                          && c.m_OrigWidth == d.m_OrigWidth && c.m_OrigHeight == d.m_OrigHeight;
                    }
                }
                prev_image = d.m_ImageIndex;
            }
        }
        if (!ok)
        {
            // Every failure after the allocation ends here, with *out still 0.
            delete file;
            return RESULT_INVALID_HEADER;
        }
        *out = file;
        return RESULT_OK;
    }

    void Close(HFile file)
    {
        delete file;
    }

    bool IsEtc1s(HFile file)
    {
        return file->m_TexFormat == TEX_FORMAT_ETC1S;
    }

    // The alpha flag counts for ETC1S only; a UASTC file reports false even with the flag set.
    bool HasAlpha(HFile file)
    {
        return file->m_TexFormat == TEX_FORMAT_ETC1S && (file->m_Flags & HEADER_FLAG_HAS_ALPHA_SLICES) != 0;
    }

    uint32_t GetImageCount(HFile file)
    {
        return file->m_TotalImages;
    }

    // Returns pointers into the file's slice table, so they last only as long as the handle. If
    // the level is not found, neither output is written.
    bool FindLevelSlices(const File* file, uint32_t image, uint32_t level, const SliceDesc** color, const SliceDesc** alpha)
    {
        const bool has_alpha = (file->m_Flags & HEADER_FLAG_HAS_ALPHA_SLICES) != 0 && file->m_TexFormat == TEX_FORMAT_ETC1S;
        // With alpha, the colour slices sit at even indices: four slices are visited as 0 and 2.
        // Open insists on an even count, so i + 1 below stays inside the table.
        const uint32_t step = has_alpha ? 2 : 1;
        for (uint32_t i = 0; i < file->m_Slices.size(); i += step)
        {
            const SliceDesc& s = file->m_Slices[i];
            if (s.m_ImageIndex == image && s.m_LevelIndex == level)
            {
                *color = &s;
                *alpha = has_alpha ? &file->m_Slices[i + 1] : 0;
                return true;
            }
        }
        return false;
    }

    uint32_t GetLevelCount(HFile file, uint32_t image)
    {
        // Levels are numbered from 0 without gaps; count until the first missing one.
        uint32_t count = 0;
        const SliceDesc* color;
        const SliceDesc* alpha;
        // A level index is one byte in the file, so 256 levels is the ceiling. With levels 0, 1
        // and 3 the count is 2.
        while (count < 256 && FindLevelSlices(file, image, count, &color, &alpha))
            ++count;
        return count;
    }

    // Leaves `out` untouched when the image or level does not exist.
    Result GetLevelInfo(HFile file, uint32_t image, uint32_t level, LevelInfo* out)
    {
        const SliceDesc* color;
        const SliceDesc* alpha;
        if (!FindLevelSlices(file, image, level, &color, &alpha))
            return RESULT_INVALID_ARGUMENT;
        out->m_Width = color->m_OrigWidth;
        out->m_Height = color->m_OrigHeight;
        out->m_BlocksX = color->m_BlocksX;
        out->m_BlocksY = color->m_BlocksY;
        out->m_TotalBlocks = color->m_BlocksX * color->m_BlocksY;
        out->m_HasAlpha = alpha != 0;
        return RESULT_OK;
    }

    Result StartTranscoding(HFile file)
    {
        if (file->m_TexFormat != TEX_FORMAT_ETC1S)
        {
            ZV_LOG_ERROR("UASTC texture data cannot be transcoded; only ETC1S is supported");
            return RESULT_UNSUPPORTED;
        }
        // A repeated call after success costs nothing and does not decode again.
        if (file->m_Started)
            return RESULT_OK;
        Result r = DecodeCodebooks(file);
        // Set on success only, so after a failure the next call runs DecodeCodebooks again.
        file->m_Started = r == RESULT_OK;
        return r;
    }
}
