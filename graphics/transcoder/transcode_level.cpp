// One level of one image into a target format: the slice is decoded to codebook indices, then written
// as ETC1 blocks, as other block targets straight from the endpoints and selectors (etc1s_blocks.h), or
// as decoded pixels (uncompressed targets, and PVRTC1 through its encoder).
#include "basis_private.h"
#include "block_encoders.h"
#include "encoder_tables.h"
#include "etc1s_blocks.h"
#include "etc1s_tables.h"

#include <string.h>

#include <mutex>

namespace zvBasis
{
    uint32_t GetBytesPerBlockOrPixel(TranscoderFormat format)
    {
        switch (format)
        {
        case cTFETC1_RGB: case cTFBC1_RGB: case cTFBC4_R: case cTFPVRTC1_4_RGB: case cTFPVRTC1_4_RGBA:
        case cTFETC2_EAC_R11:
            return 8;
        case cTFETC2_RGBA: case cTFBC3_RGBA: case cTFBC5_RG: case cTFBC7_RGBA: case cTFASTC_4x4_RGBA:
        case cTFETC2_EAC_RG11:
            return 16;
        case cTFRGBA32:
            return 4;
        case cTFRGB565: case cTFRGBA4444:
            return 2;
        }
        return 0;
    }

    bool IsFormatKnown(uint32_t format)
    {
        return GetBytesPerBlockOrPixel((TranscoderFormat) format) != 0;
    }

    bool IsFormatUncompressed(TranscoderFormat format)
    {
        return format == cTFRGBA32 || format == cTFRGB565 || format == cTFRGBA4444;
    }

    uint32_t GetPvrtcBlockCount(uint32_t width, uint32_t height)
    {
        uint32_t w = (width + 3) & ~3u, h = (height + 3) & ~3u;
        w = w < 8 ? 8 : w;
        h = h < 8 ? 8 : h;
        return (w / 4) * (h / 4);
    }

    static std::once_flag g_InitOnce;

    void Init()
    {
        // Texture loads run on the loader thread while others may start: exactly one caller builds.
        std::call_once(g_InitOnce, BuildEncoderTables);
    }

    static bool NeedsAlpha(TranscoderFormat format)
    {
        switch (format)
        {
        case cTFETC2_RGBA: case cTFBC3_RGBA: case cTFBC5_RG: case cTFBC7_RGBA: case cTFASTC_4x4_RGBA:
        case cTFPVRTC1_4_RGBA: case cTFRGBA32: case cTFRGBA4444: case cTFETC2_EAC_RG11:
            return true;
        default:
            return false;
        }
    }

    static bool IsPowerOfTwo(uint32_t v)
    {
        return v && !(v & (v - 1));
    }

    // Decoded pixels of one block: colour from the colour slice, alpha from the alpha slice's green.
    static void DecodeBlock(const File* file, uint32_t color_index, const uint32_t* alpha_index, uint8_t px[16][4])
    {
        uint8_t colors[4][4];
        const Selector& cs = file->m_Selectors[color_index >> 16];
        GetEndpointColors(file->m_Endpoints[color_index & 0xFFFF], colors);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                memcpy(px[y * 4 + x], colors[(cs.m_Rows[y] >> (2 * x)) & 3], 4);
        if (alpha_index)
        {
            const Selector& as = file->m_Selectors[*alpha_index >> 16];
            GetEndpointColors(file->m_Endpoints[*alpha_index & 0xFFFF], colors);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    px[y * 4 + x][3] = colors[(as.m_Rows[y] >> (2 * x)) & 3][1];
        }
    }

    // The four colours of each endpoint, worked out on first use: a level's blocks share far fewer
    // endpoints than they number.
    struct EndpointPalette
    {
        explicit EndpointPalette(const File* file) : m_File(file), m_Colors(file->m_Endpoints.size()), m_Known(file->m_Endpoints.size(), 0)
        {
        }
        const uint8_t (*Get(uint32_t endpoint))[4]
        {
            if (!m_Known[endpoint])
            {
                GetEndpointColors(m_File->m_Endpoints[endpoint], m_Colors[endpoint].m_C);
                m_Known[endpoint] = 1;
            }
            return m_Colors[endpoint].m_C;
        }
        struct Colors
        {
            uint8_t m_C[4][4];
        };
        const File*          m_File;
        std::vector<Colors>  m_Colors;
        std::vector<uint8_t> m_Known;
    };

    // The number of bits set in x, whose set bits are all even ones (the baseline x86-64 has no
    // instruction for it).
    static inline int32_t CountEvenBits(uint32_t x)
    {
        x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0Fu;
        return (int32_t) ((x * 0x01010101u) >> 24);
    }

    // 16 times the covariance of two blocks' selectors over their pixels: its sign says whether one
    // rises or falls as the other rises. Each selector is bit 0 + 2 bit 1, so the sums are bit counts.
    static int32_t SelectorCovariance(const Selector& a, const Selector& b)
    {
        uint32_t ra, rb;
        memcpy(&ra, a.m_Rows, 4);
        memcpy(&rb, b.m_Rows, 4);
        const uint32_t a0 = ra & 0x55555555u, a1 = (ra >> 1) & 0x55555555u;
        const uint32_t b0 = rb & 0x55555555u, b1 = (rb >> 1) & 0x55555555u;
        const int32_t sum_a = CountEvenBits(a0) + 2 * CountEvenBits(a1);
        const int32_t sum_b = CountEvenBits(b0) + 2 * CountEvenBits(b1);
        const int32_t sum_ab = CountEvenBits(a0 & b0) + 2 * (CountEvenBits(a0 & b1) + CountEvenBits(a1 & b0)) + 4 * CountEvenBits(a1 & b1);
        return 16 * sum_ab - sum_a * sum_b;
    }

    // PVRTC1 of an ETC1S level: its blocks share colours with their neighbours, so the encoder starts
    // from the decoded pixels. ETC1S colours lie on the line between the colours of the lowest and
    // highest selector a block uses, and its alpha between the lowest and highest of its alpha block's
    // (both rise with the selector): those are the block's ends, the alpha ends swapped where alpha
    // falls as colour rises.
    static void WritePvrtcBlocks(const File* file, const BlockIndices& color_blocks, const BlockIndices* alpha_blocks,
                                 uint32_t bx_count, uint32_t by_count, TranscoderFormat format, uint8_t* out)
    {
        EndpointPalette palette(file);
        std::vector<uint8_t> picture((size_t) bx_count * by_count * 64);
        // Ends on the padded grid of at least 2x2 blocks, which repeats a level of one block across.
        const uint32_t pbx = bx_count < 2 ? 2 : bx_count, pby = by_count < 2 ? 2 : by_count;
        std::vector<uint8_t> extremes((size_t) pbx * pby * 8);
        const size_t row_bytes = (size_t) bx_count * 16;
        for (uint32_t by = 0; by < by_count; ++by)
            for (uint32_t bx = 0; bx < bx_count; ++bx)
            {
                const uint32_t i = by * bx_count + bx;
                const Selector& cs = file->m_Selectors[color_blocks[i] >> 16];
                uint32_t colors[4];
                memcpy(colors, palette.Get(color_blocks[i] & 0xFFFF), 16);
                uint8_t* ends = &extremes[((size_t) by * pbx + bx) * 8];
                // The used masks are never 0: every pixel has a selector.
                memcpy(ends, &colors[__builtin_ctz(cs.m_UsedMask)], 4);
                memcpy(ends + 4, &colors[31 - __builtin_clz(cs.m_UsedMask)], 4);
                uint8_t* block = &picture[(size_t) by * 4 * row_bytes + bx * 16];
                if (!alpha_blocks)
                {
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x)
                            memcpy(block + y * row_bytes + x * 4, &colors[(cs.m_Rows[y] >> (2 * x)) & 3], 4);
                    continue;
                }
                const Selector& as = file->m_Selectors[(*alpha_blocks)[i] >> 16];
                const uint8_t (*alpha)[4] = palette.Get((*alpha_blocks)[i] & 0xFFFF);
                const bool falling = SelectorCovariance(cs, as) < 0;
                ends[falling ? 7 : 3] = alpha[__builtin_ctz(as.m_UsedMask)][1];
                ends[falling ? 3 : 7] = alpha[31 - __builtin_clz(as.m_UsedMask)][1];
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x)
                    {
                        uint8_t* p = block + y * row_bytes + x * 4;
                        memcpy(p, &colors[(cs.m_Rows[y] >> (2 * x)) & 3], 4);
                        p[3] = alpha[(as.m_Rows[y] >> (2 * x)) & 3][1];
                    }
            }
        for (uint32_t y = 0; y < pby; ++y)
            for (uint32_t x = y < by_count ? bx_count : 0; x < pbx; ++x)
                memcpy(&extremes[((size_t) y * pbx + x) * 8],
                       &extremes[((size_t) (y < by_count ? y : y - by_count) * pbx + (x < bx_count ? x : x - bx_count)) * 8], 8);
        EncodePvrtcPicture(picture, bx_count, by_count, format, out, extremes.data());
    }

    // Each channel's part of a 16-bit pixel, (v * max + 127) / 255 at its place: R, G, B of RGB565,
    // then R, G, B, A of RGBA4444.
    struct PackTables
    {
        uint16_t m_Parts[7][256];
        PackTables()
        {
            static const uint32_t kMax[7] = { 31, 63, 31, 15, 15, 15, 15 }, kShift[7] = { 11, 5, 0, 12, 8, 4, 0 };
            for (uint32_t c = 0; c < 7; ++c)
                for (uint32_t v = 0; v < 256; ++v)
                    m_Parts[c][v] = (uint16_t) (((v * kMax[c] + 127) / 255) << kShift[c]);
        }
    };

    void WritePixels(TranscoderFormat format, const uint8_t px[16][4], uint32_t x0, uint32_t y0,
                     uint32_t width, uint32_t height, uint32_t pitch, uint8_t* out)
    {
        static const PackTables tables;
        const uint16_t (*t)[256] = tables.m_Parts;
        const uint32_t w = width - x0 < 4 ? width - x0 : 4, h = height - y0 < 4 ? height - y0 : 4;
        for (uint32_t y = 0; y < h; ++y)
        {
            const size_t row = (size_t) (y0 + y) * pitch + x0;
            if (format == cTFRGBA32)
            {
                memcpy(out + row * 4, px[y * 4], w * 4);
                continue;
            }
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint8_t* p = px[y * 4 + x];
                const uint32_t v = format == cTFRGB565 ? t[0][p[0]] | t[1][p[1]] | t[2][p[2]]
                                                       : t[3][p[0]] | t[4][p[1]] | t[5][p[2]] | t[6][p[3]];
                out[(row + x) * 2] = (uint8_t) v;
                out[(row + x) * 2 + 1] = (uint8_t) (v >> 8);
            }
        }
    }

    void EncodeBlock(TranscoderFormat format, uint8_t px[16][4], bool has_alpha, uint8_t* out)
    {
        // The two-channel targets carry luminance and alpha: red, then alpha, which is 255 in every
        // pixel of a file without alpha slices.
        const uint32_t second = 3;
        (void) has_alpha;
        switch (format)
        {
        case cTFBC1_RGB: EncodeBc1(px, out); break;
        case cTFBC3_RGBA: EncodeBc4(&px[0][3], 4, out); EncodeBc1(px, out + 8); break;
        case cTFBC4_R: EncodeBc4(&px[0][0], 4, out); break;
        case cTFBC5_RG: EncodeBc4(&px[0][0], 4, out); EncodeBc4(&px[0][second], 4, out + 8); break;
        case cTFBC7_RGBA: EncodeBc7(px, out); break;
        case cTFASTC_4x4_RGBA: EncodeAstc4x4(px, out); break;
        case cTFETC2_EAC_R11: EncodeEac(&px[0][0], 4, true, out); break;
        case cTFETC2_EAC_RG11: EncodeEac(&px[0][0], 4, true, out); EncodeEac(&px[0][second], 4, true, out + 8); break;
        default: break;
        }
    }

    // A block on the right or bottom edge of a level is fitted to its pixels inside the level: its
    // selectors with the mask of those pixels only.
    static const Selector& VisibleSelector(const Selector& s, uint32_t cols, uint32_t rows, Selector* tmp)
    {
        if (cols >= 4 && rows >= 4)
            return s;
        *tmp = s;
        tmp->m_UsedMask = 0;
        for (uint32_t y = 0; y < rows && y < 4; ++y)
            for (uint32_t x = 0; x < cols && x < 4; ++x)
                tmp->m_UsedMask |= (uint8_t) (1u << ((s.m_Rows[y] >> (2 * x)) & 3));
        return *tmp;
    }

    // One block of a block target, straight from the endpoints and selectors of its colour (and alpha).
    static void WriteTargetBlock(TranscoderFormat format, const Endpoint& ce, const Selector& cs, const Endpoint* ae,
                                 const Selector* as, uint8_t* out)
    {
        switch (format)
        {
        case cTFBC1_RGB: WriteBc1(ce, cs, out); break;
        case cTFBC3_RGBA:
            if (ae)
                WriteBc4(*ae, *as, 1, out);
            else
                WriteBc4Constant(255, out);
            WriteBc1(ce, cs, out + 8);
            break;
        case cTFBC4_R: WriteBc4(ce, cs, 0, out); break;
        // The two-channel targets carry luminance and alpha: red, then alpha (255 without alpha slices).
        case cTFBC5_RG:
            WriteBc4(ce, cs, 0, out);
            if (ae)
                WriteBc4(*ae, *as, 1, out + 8);
            else
                WriteBc4Constant(255, out + 8);
            break;
        case cTFBC7_RGBA: WriteBc7(ce, cs, ae, as, out); break;
        case cTFASTC_4x4_RGBA: WriteAstc(ce, cs, ae, as, out); break;
        case cTFETC2_RGBA:
            // The colour half is the ETC1 block itself: ETC2 decodes it the same way.
            if (ae)
                WriteEac(EAC_ALPHA, *ae, *as, 1, out);
            else
                WriteEacOpaque(out);
            PackEtc1(ce, cs, out + 8);
            break;
        case cTFETC2_EAC_R11: WriteEac(EAC_R11, ce, cs, 0, out); break;
        case cTFETC2_EAC_RG11:
            WriteEac(EAC_R11, ce, cs, 0, out);
            if (ae)
                WriteEac(EAC_R11, *ae, *as, 1, out + 8);
            else
                WriteEacOpaque(out + 8);
            break;
        default: break;
        }
    }

    // Every block of a level into a block target. Neighbouring blocks often repeat an endpoint and
    // selector pair, so for the targets whose blocks take longest to make, the last blocks made are
    // kept by their codebook indices and copied (also for the two-channel targets of a file with alpha,
    // whose blocks come from two pairs; ETC2 RGBA's colour half is a plain copy).
    static void WriteDirectBlocks(const File* file, const SliceDesc& slice, TranscoderFormat format,
                                  const BlockIndices& color_blocks, const BlockIndices* alpha_blocks, uint8_t* out)
    {
        const uint32_t bytes = GetBytesPerBlockOrPixel(format);
        static const uint32_t CACHE_SIZE = 256;
        struct Cached
        {
            uint64_t m_Key;
            uint8_t  m_Block[16];
        };
        const bool use_cache = format == cTFBC7_RGBA || format == cTFASTC_4x4_RGBA || (alpha_blocks && format != cTFETC2_RGBA);
        std::vector<Cached> cache(use_cache ? CACHE_SIZE : 0, Cached{ ~0ull, { 0 } });
        size_t i = 0;
        for (uint32_t by = 0; by < slice.m_BlocksY; ++by)
            for (uint32_t bx = 0; bx < slice.m_BlocksX; ++bx, ++i, out += bytes)
            {
                const uint32_t cols = slice.m_OrigWidth - bx * 4, rows = slice.m_OrigHeight - by * 4;
                const uint64_t key = color_blocks[i] | (alpha_blocks ? (uint64_t) (*alpha_blocks)[i] << 32 : 0);
                Cached* c = use_cache && cols >= 4 && rows >= 4 ? &cache[(uint32_t) ((key * 0x9E3779B97F4A7C15ull) >> 56)] : 0;
                if (c && c->m_Key == key)
                {
                    memcpy(out, c->m_Block, bytes);
                    continue;
                }
                Selector ctmp, atmp;
                const Endpoint& ce = file->m_Endpoints[color_blocks[i] & 0xFFFF];
                const Selector& cs = VisibleSelector(file->m_Selectors[color_blocks[i] >> 16], cols, rows, &ctmp);
                const Endpoint* ae = alpha_blocks ? &file->m_Endpoints[(*alpha_blocks)[i] & 0xFFFF] : 0;
                const Selector* as = alpha_blocks ? &VisibleSelector(file->m_Selectors[(*alpha_blocks)[i] >> 16], cols, rows, &atmp) : 0;
                WriteTargetBlock(format, ce, cs, ae, as, out);
                if (c)
                {
                    c->m_Key = key;
                    memcpy(c->m_Block, out, bytes);
                }
            }
    }

    Result CheckLevelOutput(const SliceDesc& slice, uint32_t level, TranscoderFormat format, uint32_t out_size,
                            uint32_t* row_pitch_inout, uint32_t* rows_inout)
    {
        const uint32_t bx_count = slice.m_BlocksX, by_count = slice.m_BlocksY;
        const uint32_t width = slice.m_OrigWidth, height = slice.m_OrigHeight;
        uint32_t& row_pitch = *row_pitch_inout;
        uint32_t& rows = *rows_inout;
        if (IsFormatUncompressed(format))
        {
            row_pitch = row_pitch ? row_pitch : width;
            rows = rows ? rows : height;
            if (row_pitch < width || rows < height || (uint64_t) row_pitch * rows > out_size)
                return RESULT_INVALID_ARGUMENT;
        }
        else if (format == cTFPVRTC1_4_RGB || format == cTFPVRTC1_4_RGBA)
        {
            const uint32_t pvrtc_w = bx_count * 4 < 8 ? 8 : bx_count * 4;
            const uint32_t pvrtc_h = by_count * 4 < 8 ? 8 : by_count * 4;
            if (!IsPowerOfTwo(pvrtc_w) || !IsPowerOfTwo(pvrtc_h))
            {
                ZV_LOG_ERROR("PVRTC1 needs power-of-two sizes; level %u is %ux%u", level, width, height);
                return RESULT_UNSUPPORTED;
            }
            if (out_size < GetPvrtcBlockCount(width, height))
                return RESULT_INVALID_ARGUMENT;
        }
        else if (out_size < bx_count * by_count)
            return RESULT_INVALID_ARGUMENT;
        return RESULT_OK;
    }

    void EncodePvrtcPicture(const std::vector<uint8_t>& picture, uint32_t bx_count, uint32_t by_count, TranscoderFormat format,
                            uint8_t* out, const uint8_t* extremes)
    {
        const uint32_t pvrtc_w = bx_count * 4 < 8 ? 8 : bx_count * 4;
        const uint32_t pvrtc_h = by_count * 4 < 8 ? 8 : by_count * 4;
        // Small levels are padded to the 8x8 minimum by repeating the picture, as PVRTC wraps.
        const uint32_t src_w = bx_count * 4, src_h = by_count * 4;
        std::vector<uint8_t> padded;
        const uint8_t* src = picture.data();
        if (src_w != pvrtc_w || src_h != pvrtc_h)
        {
            padded.resize((size_t) pvrtc_w * pvrtc_h * 4);
            for (uint32_t y = 0; y < pvrtc_h; ++y)
                for (uint32_t x = 0; x < pvrtc_w; ++x)
                    memcpy(&padded[((size_t) y * pvrtc_w + x) * 4], &picture[((size_t) (y % src_h) * src_w + (x % src_w)) * 4], 4);
            src = padded.data();
        }
        EncodePvrtc1(src, pvrtc_w, pvrtc_h, format == cTFPVRTC1_4_RGBA, out, extremes);
    }

    Result TranscodeLevel(HFile file, uint32_t image, uint32_t level, TranscoderFormat format, void* out_data,
                          uint32_t out_size, uint32_t row_pitch, uint32_t rows)
    {
        if (!file->m_Started)
            return RESULT_NOT_STARTED;
        if (!IsFormatKnown(format) || !out_data)
            return RESULT_INVALID_ARGUMENT;
        const SliceDesc* color;
        const SliceDesc* alpha;
        if (!FindLevelSlices(file, image, level, &color, &alpha))
            return RESULT_INVALID_ARGUMENT;
        Result r = CheckLevelOutput(*color, level, format, out_size, &row_pitch, &rows);
        if (r != RESULT_OK)
            return r;
        if (file->m_TexFormat == TEX_FORMAT_UASTC)
            return TranscodeUastcLevel(file, *color, format, (uint8_t*) out_data, row_pitch);
        const uint32_t bx_count = color->m_BlocksX, by_count = color->m_BlocksY;
        const uint32_t width = color->m_OrigWidth, height = color->m_OrigHeight;
        const uint32_t total_blocks = bx_count * by_count;
        uint8_t* out = (uint8_t*) out_data;
        const bool uncompressed = IsFormatUncompressed(format);
        const bool pvrtc = format == cTFPVRTC1_4_RGB || format == cTFPVRTC1_4_RGBA;

        BlockIndices color_blocks, alpha_blocks;
        r = DecodeSlice(file, *color, &color_blocks);
        if (r != RESULT_OK)
            return r;
        const bool use_alpha = alpha && NeedsAlpha(format);
        if (use_alpha && (r = DecodeSlice(file, *alpha, &alpha_blocks)) != RESULT_OK)
            return r;

        if (format == cTFETC1_RGB || (format == cTFETC2_RGBA && !use_alpha))
        {
            // ETC1 blocks as they are; ETC2 RGBA of opaque data puts a constant alpha block before each.
            const uint32_t bytes = format == cTFETC1_RGB ? 8 : 16;
            for (uint32_t i = 0; i < total_blocks; ++i, out += bytes)
            {
                if (bytes == 16)
                    WriteEacOpaque(out);
                PackEtc1(file->m_Endpoints[color_blocks[i] & 0xFFFF], file->m_Selectors[color_blocks[i] >> 16], out + bytes - 8);
            }
            return RESULT_OK;
        }
        if (!uncompressed && !pvrtc)
        {
            WriteDirectBlocks(file, *color, format, color_blocks, use_alpha ? &alpha_blocks : 0, out);
            return RESULT_OK;
        }

        if (pvrtc)
        {
            WritePvrtcBlocks(file, color_blocks, use_alpha ? &alpha_blocks : 0, bx_count, by_count, format, out);
            return RESULT_OK;
        }

        // Uncompressed targets start from decoded pixels.
        uint8_t px[16][4];
        for (uint32_t by = 0; by < by_count; ++by)
            for (uint32_t bx = 0; bx < bx_count; ++bx)
            {
                const uint32_t i = by * bx_count + bx;
                DecodeBlock(file, color_blocks[i], use_alpha ? &alpha_blocks[i] : 0, px);
                WritePixels(format, px, bx * 4, by * 4, width, height, row_pitch, out);
            }
        return RESULT_OK;
    }
}
