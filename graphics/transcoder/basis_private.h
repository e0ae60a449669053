// What the transcoder's sources share: the parsed file, the ETC1S codebooks and the decoded form of a
// slice (one codebook index pair per block).
#ifndef GRAPHICS_TRANSCODER_BASIS_PRIVATE_H
#define GRAPHICS_TRANSCODER_BASIS_PRIVATE_H

#include "basis.h"
#include "huffman.h"

#include <vector>

#define ZV_LOG_DOMAIN "GRAPHICS"
#include <zvsdk/zvlib/log.h>

namespace zvBasis
{
    static const uint32_t HEADER_SIZE = 77;
    static const uint32_t SLICE_DESC_SIZE = 23;
    static const uint32_t SLICE_FLAG_HAS_ALPHA = 1;
    static const uint32_t HEADER_FLAG_HAS_ALPHA_SLICES = 4;
    static const uint32_t TEX_FORMAT_ETC1S = 0;
    static const uint32_t TEX_FORMAT_UASTC = 1;
    // Levels larger than the largest GPU texture are refused before anything is decoded.
    static const uint32_t MAX_DIMENSION = 16384;

    struct SliceDesc
    {
        uint32_t m_ImageIndex;
        uint32_t m_LevelIndex;
        uint32_t m_Flags;
        uint32_t m_OrigWidth;
        uint32_t m_OrigHeight;
        uint32_t m_BlocksX;
        uint32_t m_BlocksY;
        uint32_t m_FileOffset;
        uint32_t m_FileSize;
    };

    struct Endpoint
    {
        uint8_t m_Color5[3];
        uint8_t m_Inten;
    };

    struct Selector
    {
        uint8_t  m_Rows[4];   // row y: 2 bits per pixel, pixel 0 in the low bits
        uint32_t m_Etc1Bits;  // the same selectors as ETC1 pixel index bits (bytes 4..7, big-endian order)
        uint8_t  m_UsedMask;  // bit s set when some pixel has selector s
    };

    // The ETC1 intensity modifiers, in selector order (most negative first).
    extern const int g_Etc1Modifiers[8][4];

    struct File
    {
        const uint8_t* m_Data;
        uint32_t       m_Size;
        uint32_t       m_TexFormat;
        uint32_t       m_Flags;
        uint32_t       m_TexType;
        uint32_t       m_TotalImages;
        uint32_t       m_TotalEndpoints;
        uint32_t       m_EndpointOffset, m_EndpointSize;
        uint32_t       m_TotalSelectors;
        uint32_t       m_SelectorOffset, m_SelectorSize;
        uint32_t       m_TablesOffset, m_TablesSize;
        std::vector<SliceDesc> m_Slices;

        bool                   m_Started;
        std::vector<Endpoint>  m_Endpoints;
        std::vector<Selector>  m_Selectors;
        HuffmanTable           m_EndpointPredModel;
        HuffmanTable           m_DeltaEndpointModel;
        HuffmanTable           m_SelectorModel;
        HuffmanTable           m_SelectorHistoryRleModel;
        uint32_t               m_SelectorHistorySize;
    };

    // endpoint index | selector index << 16, per block in raster order
    typedef std::vector<uint32_t> BlockIndices;

    Result DecodeCodebooks(File* file);
    Result DecodeSlice(const File* file, const SliceDesc& slice, BlockIndices* out);

    // The four colours of an ETC1S endpoint, in selector order, as RGBA with alpha 255.
    void GetEndpointColors(const Endpoint& endpoint, uint8_t out[4][4]);
    // The 8 bytes of the ETC1 block that an endpoint and selector make.
    void PackEtc1(const Endpoint& endpoint, const Selector& selector, uint8_t out[8]);

    // Shared by the ETC1S and UASTC level transcoders: the output checks of TranscodeLevel, pixels of one
    // block written to an uncompressed target, one block through the real-time encoders, and a level's
    // picture (blocks_x * 4 by blocks_y * 4 RGBA) encoded as PVRTC1.
    Result CheckLevelOutput(const SliceDesc& slice, uint32_t level, TranscoderFormat format, uint32_t out_size,
                            uint32_t* row_pitch, uint32_t* rows);
    void   WritePixels(TranscoderFormat format, const uint8_t px[16][4], uint32_t x0, uint32_t y0, uint32_t width,
                       uint32_t height, uint32_t pitch, uint8_t* out);
    void   EncodeBlock(TranscoderFormat format, uint8_t px[16][4], bool has_alpha, uint8_t* out);
    void   EncodePvrtcPicture(const std::vector<uint8_t>& picture, uint32_t blocks_x, uint32_t blocks_y,
                              TranscoderFormat format, uint8_t* out, const uint8_t* extremes = 0);

    // A level of a UASTC file, its output already checked (uastc_transcode.cpp).
    Result TranscodeUastcLevel(const File* file, const SliceDesc& slice, TranscoderFormat format, uint8_t* out,
                               uint32_t row_pitch);

    // Finds the colour slice of a level (and its alpha slice when the file has them): false when absent.
    bool FindLevelSlices(const File* file, uint32_t image, uint32_t level, const SliceDesc** color, const SliceDesc** alpha);
}

#endif
