// The Basis transcoder: reads a .basis file (outside input, every field checked before use) and turns one
// mip level of one image into a GPU format. ETC1S data becomes ETC1 blocks directly (ETC1S is a subset of
// ETC1), pixels by decoding, the other block formats straight from its endpoints and selectors through
// build-time tables (etc1s_tables.h), PVRTC1 by its encoder on the pixels. UASTC blocks (uastc.h) become
// ASTC and BC7 blocks from their fields, ETC1, ETC2 and BC1 with their hint bits, and the rest from their
// decoded pixels.
//
// Lifecycle: Init once per process (builds shared tables; safe to call from many threads), Open (header,
// CRC and slice table checks), StartTranscoding (codebooks and Huffman tables), then GetLevelInfo and
// TranscodeLevel per level, Close. A file handle is used by one thread at a time; the data it was
// opened on must outlive it.
#ifndef GRAPHICS_TRANSCODER_BASIS_H
#define GRAPHICS_TRANSCODER_BASIS_H

#include <stdint.h>

namespace zvBasis
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_HEADER = -1,   // not a .basis file, or a field of the header or slice table is out of range
        RESULT_CRC_MISMATCH = -2,     // header or data bytes do not match their CRC
        RESULT_INVALID_DATA = -3,     // a codebook, table or slice does not decode
        RESULT_UNSUPPORTED = -4,      // valid, but not something this transcoder makes (skip blocks, PVRTC1 sizes)
        RESULT_INVALID_ARGUMENT = -5, // no such image or level, unknown target, output too small
        RESULT_NOT_STARTED = -6,      // TranscodeLevel before a successful StartTranscoding
    };
    const char* ResultToString(Result result);

    // Target formats. The values are the transcoder's own numbering, which log lines print.
    enum TranscoderFormat
    {
        cTFETC1_RGB = 0,
        cTFETC2_RGBA = 1,
        cTFBC1_RGB = 2,
        cTFBC3_RGBA = 3,
        cTFBC4_R = 4,
        cTFBC5_RG = 5,
        cTFBC7_RGBA = 6,
        cTFPVRTC1_4_RGB = 8,
        cTFPVRTC1_4_RGBA = 9,
        cTFASTC_4x4_RGBA = 10,
        cTFRGBA32 = 13,
        cTFRGB565 = 14,
        cTFRGBA4444 = 16,
        cTFETC2_EAC_R11 = 20,
        cTFETC2_EAC_RG11 = 21,
    };

    // Bytes of one 4x4 block, or of one pixel for the three uncompressed targets; 0 for an unknown value.
    uint32_t GetBytesPerBlockOrPixel(TranscoderFormat format);
    bool IsFormatUncompressed(TranscoderFormat format);
    bool IsFormatKnown(uint32_t format);

    enum TextureType
    {
        TEX_TYPE_2D = 0,
        TEX_TYPE_2D_ARRAY = 1,
        TEX_TYPE_CUBEMAP_ARRAY = 2,
        TEX_TYPE_VIDEO_FRAMES = 3,
        TEX_TYPE_VOLUME = 4,
    };

    struct OpenParams
    {
        OpenParams();
        bool m_CheckCrc; // true; only the fuzz target turns it off, to get past the checksums
    };

    struct LevelInfo
    {
        uint32_t m_Width;       // pixels of the original picture at this level
        uint32_t m_Height;
        uint32_t m_BlocksX;     // 4x4 blocks
        uint32_t m_BlocksY;
        uint32_t m_TotalBlocks;
        bool     m_HasAlpha;    // an alpha slice accompanies this level
    };

    typedef struct File* HFile;

    // Builds the shared tables of the decoders and encoders. Thread-safe; later calls do nothing.
    void Init();

    // Validates the header, its CRC, the CRC of all data and the slice table against `size`. *out stays 0
    // on failure. Does not copy `data`.
    Result Open(const void* data, uint32_t size, const OpenParams& params, HFile* out);
    void   Close(HFile file);

    bool     IsEtc1s(HFile file);
    bool     HasAlpha(HFile file);
    uint32_t GetImageCount(HFile file);
    // Levels of `image`; 0 for an image the file does not hold.
    uint32_t GetLevelCount(HFile file, uint32_t image);
    Result   GetLevelInfo(HFile file, uint32_t image, uint32_t level, LevelInfo* out);

    // Decodes the endpoint and selector codebooks and the slice Huffman tables.
    Result StartTranscoding(HFile file);

    // Transcodes one level into `out`. Block targets: `out_size` counts blocks (for PVRTC1 the padded
    // power-of-two grid, see GetPvrtcBlockCount); blocks in raster order (PVRTC1: its own order).
    // Uncompressed targets: `out_size` counts pixels, `row_pitch` (pixels, 0 = width) and `rows`
    // (0 = height) give the layout. Nothing outside the output is written.
    Result TranscodeLevel(HFile file, uint32_t image, uint32_t level, TranscoderFormat format, void* out,
                          uint32_t out_size, uint32_t row_pitch = 0, uint32_t rows = 0);

    // Blocks of a PVRTC1 level of this size: each dimension rounded up to 4, at least 8, in 4x4 blocks.
    uint32_t GetPvrtcBlockCount(uint32_t width, uint32_t height);

    // CRC-16/genibus, as .basis files use it.
    uint16_t Crc16(const void* data, uint32_t size, uint16_t crc);
}

#endif
