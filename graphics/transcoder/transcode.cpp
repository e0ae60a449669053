/*
 * Turns a Basis file held in memory into one heap buffer per mip level, in the layout a given
 * texture format needs. A single table links each texture format to its transcoder target and its
 * log name, and both lookups search it. Transcode opens the file, finds the target, starts the
 * transcoder and then, level by level, sizes a buffer, fills it and hands it to the caller's
 * arrays. The file handle is released on every way out, while finished buffers pass to the caller
 * even when a later level fails.
 */
#include "transcode.h"

#include <assert.h>
#include <string.h>

#include <new>

#define ZV_LOG_DOMAIN "GRAPHICS"
#include <zvsdk/zvlib/log.h>

namespace zvGraphics
{
    using namespace zvBasis;

    bool IsFormatTranscoded(TextureCompressionType compression_type)
    {
        return compression_type == COMPRESSION_TYPE_BASIS_UASTC || compression_type == COMPRESSION_TYPE_BASIS_ETC1S;
    }

    // One row per texture format; a format without a row cannot be transcoded and has an empty
    // name.
    struct FormatEntry
    {
        TextureFormat    m_Format;
        TranscoderFormat m_Target;
        const char*      m_FormatName;
    };

    // The four 8-bit uncompressed formats share RGBA32 as their target; Transcode drops the
    // surplus channels afterwards. A new row for a format with fewer than four such channels also
    // needs a case in GetChannelCount.
    static const FormatEntry kFormats[] = {
        { TEXTURE_FORMAT_LUMINANCE, cTFRGBA32, "TEXTURE_FORMAT_LUMINANCE" },
        { TEXTURE_FORMAT_LUMINANCE_ALPHA, cTFRGBA32, "TEXTURE_FORMAT_LUMINANCE_ALPHA" },
        { TEXTURE_FORMAT_RGB, cTFRGBA32, "TEXTURE_FORMAT_RGB" },
        { TEXTURE_FORMAT_RGBA, cTFRGBA32, "TEXTURE_FORMAT_RGBA" },
        { TEXTURE_FORMAT_RGB_16BPP, cTFRGB565, "TEXTURE_FORMAT_RGB_16BPP" },
        { TEXTURE_FORMAT_RGBA_16BPP, cTFRGBA4444, "TEXTURE_FORMAT_RGBA_16BPP" },
        { TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, cTFPVRTC1_4_RGB, "TEXTURE_FORMAT_RGB_PVRTC_4BPPV1" },
        { TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, cTFPVRTC1_4_RGBA, "TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1" },
        { TEXTURE_FORMAT_RGB_ETC1, cTFETC1_RGB, "TEXTURE_FORMAT_RGB_ETC1" },
        { TEXTURE_FORMAT_R_ETC2, cTFETC2_EAC_R11, "TEXTURE_FORMAT_R_ETC2" },
        { TEXTURE_FORMAT_RG_ETC2, cTFETC2_EAC_RG11, "TEXTURE_FORMAT_RG_ETC2" },
        { TEXTURE_FORMAT_RGBA_ETC2, cTFETC2_RGBA, "TEXTURE_FORMAT_RGBA_ETC2" },
        { TEXTURE_FORMAT_RGBA_ASTC_4x4, cTFASTC_4x4_RGBA, "TEXTURE_FORMAT_RGBA_ASTC_4x4" },
        { TEXTURE_FORMAT_RGB_BC1, cTFBC1_RGB, "TEXTURE_FORMAT_RGB_BC1" },
        { TEXTURE_FORMAT_RGBA_BC3, cTFBC3_RGBA, "TEXTURE_FORMAT_RGBA_BC3" },
        { TEXTURE_FORMAT_R_BC4, cTFBC4_R, "TEXTURE_FORMAT_R_BC4" },
        { TEXTURE_FORMAT_RG_BC5, cTFBC5_RG, "TEXTURE_FORMAT_RG_BC5" },
        { TEXTURE_FORMAT_RGBA_BC7, cTFBC7_RGBA, "TEXTURE_FORMAT_RGBA_BC7" },
    };

    // On false *out is left unset, so callers must test the result before they use it.
    bool GetTranscoderFormat(TextureFormat format, TranscoderFormat* out)
    {
        for (const FormatEntry& e : kFormats)
            if (e.m_Format == format)
            {
                *out = e.m_Target;
                return true;
            }
        return false;
    }

    const char* ToString(TextureFormat format)
    {
        for (const FormatEntry& e : kFormats)
            if (e.m_Format == format)
                return e.m_FormatName;
        return "";
    }

    const char* ToString(TranscoderFormat format)
    {
        switch (format)
        {
        case cTFETC1_RGB: return "cTFETC1_RGB";
        case cTFETC2_RGBA: return "cTFETC2_RGBA";
        case cTFBC1_RGB: return "cTFBC1_RGB";
        case cTFBC3_RGBA: return "cTFBC3_RGBA";
        case cTFBC4_R: return "cTFBC4_R";
        case cTFBC5_RG: return "cTFBC5_RG";
        case cTFBC7_RGBA: return "cTFBC7_RGBA";
        case cTFPVRTC1_4_RGB: return "cTFPVRTC1_4_RGB";
        case cTFPVRTC1_4_RGBA: return "cTFPVRTC1_4_RGBA";
        case cTFASTC_4x4_RGBA: return "cTFASTC_4x4_RGBA";
        case cTFRGBA32: return "cTFRGBA32";
        case cTFRGB565: return "cTFRGB565";
        case cTFRGBA4444: return "cTFRGBA4444";
        case cTFETC2_EAC_R11: return "cTFETC2_EAC_R11";
        case cTFETC2_EAC_RG11: return "cTFETC2_EAC_RG11";
        }
        return "";
    }

    // Channels a texture format keeps of each RGBA32 pixel.
    static uint32_t GetChannelCount(TextureFormat format)
    {
        // The default of 4 also covers block and 16-bit formats, where the count is not used:
        // Transcode packs only when the target is RGBA32.
        switch (format)
        {
        case TEXTURE_FORMAT_LUMINANCE: return 1;
        case TEXTURE_FORMAT_LUMINANCE_ALPHA: return 2;
        case TEXTURE_FORMAT_RGB: return 3;
        default: return 4;
        }
    }

    // Closes the file on each return of Transcode, early ones included; a zero handle is skipped.
    struct FileCloser
    {
        HFile m_File;
        ~FileCloser() { if (m_File) Close(m_File); }
    };

    bool Transcode(const char* path, const void* data, uint32_t size, TextureCompressionType compression_type,
                   TextureFormat format, uint8_t** images, uint32_t* sizes, uint32_t* num_transcoded_mips)
    {
        (void) compression_type; // the file's own header says which of the two Basis encodings it holds
        // The capacity is read before the counter is cleared, as both share one variable. Clearing
        // it this early makes a failure before the first level report zero buffers to free.
        const uint32_t capacity = *num_transcoded_mips;
        *num_transcoded_mips = 0;
        // Builds the encoder tables once per process; later calls and calls from other threads are
        // harmless, as it goes through std::call_once.
        zvBasis::Init();

        FileCloser file = { 0 };
        if (zvBasis::Open(data, size, OpenParams(), &file.m_File) != RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to validate header (Basis) for file '%s'", path);
            return false;
        }
        const uint32_t level_count = GetLevelCount(file.m_File, 0);

        TranscoderFormat target;
        if (!GetTranscoderFormat(format, &target))
        {
            ZV_LOG_ERROR("Failed to texture format %d to basis format %d for file '%s'", (int) format, -1, path);
            return false;
        }
        ZV_LOG_INFO("Transcoding: %p from %d to %d (%s -> %s)", (const void*) path, (int) format, (int) target,
                    ToString(format), ToString(target));
        // TranscodeLevel answers RESULT_NOT_STARTED until this has succeeded, so it must come
        // before the loop.
        if (StartTranscoding(file.m_File) != RESULT_OK)
        {
            ZV_LOG_ERROR("Transcoding failed on level %d for %s\n", 0, path);
            return false;
        }

        // Bytes per pixel for uncompressed targets, per 4x4 block for the others; out_units below
        // counts in the same unit.
        const uint32_t bytes = GetBytesPerBlockOrPixel(target);
        const uint32_t channels = GetChannelCount(format);
        // Levels past the caller's arrays would have nowhere to go: they are not transcoded at all.
        const uint32_t count = level_count < capacity ? level_count : capacity;
        for (uint32_t level = 0; level < count; ++level)
        {
            LevelInfo info;
            // Levels stored by earlier rounds stay counted, so the caller can still free them.
            if (GetLevelInfo(file.m_File, 0, level, &info) != RESULT_OK)
                return false;
            uint32_t level_size;
            uint32_t out_units;
            if (IsFormatUncompressed(target))
            {
                out_units = info.m_Width * info.m_Height;
                level_size = out_units * bytes;
            }
            else if (target == cTFPVRTC1_4_RGB || target == cTFPVRTC1_4_RGBA)
            {
                // PVRTC1 stores 4 bits a pixel and at least 8x8 pixels. A 4x4 level is one block
                // in the file but becomes 8x8 here: 32 bytes, or 4 units of 8.
                uint32_t w = (info.m_Width + 3) & ~3u, h = (info.m_Height + 3) & ~3u;
                w = w < 8 ? 8 : w;
                h = h < 8 ? 8 : h;
                level_size = (w * h * 4 + 7) / 8;
                assert(level_size >= info.m_TotalBlocks * bytes && "required_size >= total_blocks * bytes_per_block");
                // Comes to the same number as GetPvrtcBlockCount, the least that TranscodeLevel
                // accepts for these targets.
                out_units = level_size / bytes;
            }
            else
            {
                // Partial blocks at the edges count as whole ones: a 10x6 level has 3x2 blocks, so
                // 48 bytes in BC1 and 96 in BC7.
                level_size = info.m_TotalBlocks * bytes;
                out_units = info.m_TotalBlocks;
            }

            // With nothrow a failed allocation gives null, which becomes an error result and takes
            // the same logging and cleanup path as a failed transcode.
            uint8_t* buffer = new (std::nothrow) uint8_t[level_size];
            Result r = buffer ? RESULT_OK : RESULT_INVALID_ARGUMENT;
            if (r == RESULT_OK)
            {
                // Row pitch and row count are in pixels, and their product must not exceed
                // out_units; passing the level's own size gives rows without gaps.
                if (IsFormatUncompressed(target))
                    r = TranscodeLevel(file.m_File, 0, level, target, buffer, out_units, info.m_Width, info.m_Height);
                else
                    r = TranscodeLevel(file.m_File, 0, level, target, buffer, out_units);
            }
            if (r != RESULT_OK)
            {
                // Only this level's buffer is freed here, since it is not yet in the caller's
                // arrays; delete[] on null does nothing.
                ZV_LOG_ERROR("Transcoding failed on level %d for %s\n", (int) level, path);
                delete[] buffer;
                return false;
            }
            if (target == cTFRGBA32 && channels != 4)
            {
                // In place: each pixel's first channels move down; the buffer keeps its full size.
                const uint32_t pixels = info.m_Width * info.m_Height;
                // Must run forwards: the write position i * channels never passes the read
                // position i * 4, so no unread pixel is overwritten. Source and target can
                // overlap, hence memmove: with 3 channels, pixel 1 moves from bytes 4-6 to bytes
                // 3-5.
                for (uint32_t i = 0; i < pixels; ++i)
                    memmove(buffer + i * channels, buffer + i * 4, channels);
            }
            // From here the caller owns the buffer. The counter is raised only after pointer and
            // size are both set, so it covers filled entries only.
            images[level] = buffer;
            sizes[level] = level_size;
            *num_transcoded_mips = level + 1;
        }
        return true;
    }
}
