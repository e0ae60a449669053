// Fuzz target of the Basis transcoder: any bytes are opened (CRC checks off, so that mutations reach the
// codebooks and slices, or to the UASTC blocks) and every level of image 0 that is not too large (256 blocks)
// goes to ETC1, RGBA32, BC7, PVRTC1, and, for the UASTC paths of their own, ASTC, ETC2, BC1 and BC3.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "../basis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvBasis::Init();
    zvBasis::OpenParams params;
    params.m_CheckCrc = false;
    zvBasis::HFile file = 0;
    if (size > 0xFFFFFFFFu || zvBasis::Open(data, (uint32_t) size, params, &file) != zvBasis::RESULT_OK)
        return 0;
    if (zvBasis::StartTranscoding(file) == zvBasis::RESULT_OK)
    {
        const uint32_t levels = zvBasis::GetLevelCount(file, 0);
        for (uint32_t level = 0; level < levels; ++level)
        {
            zvBasis::LevelInfo info;
            if (zvBasis::GetLevelInfo(file, 0, level, &info) != zvBasis::RESULT_OK || info.m_TotalBlocks > 256)
                continue;
            std::vector<uint8_t> out((size_t) info.m_Width * info.m_Height * 4 + info.m_TotalBlocks * 16 + 256);
            zvBasis::TranscodeLevel(file, 0, level, zvBasis::cTFETC1_RGB, out.data(), info.m_TotalBlocks);
            zvBasis::TranscodeLevel(file, 0, level, zvBasis::cTFRGBA32, out.data(), info.m_Width * info.m_Height);
            zvBasis::TranscodeLevel(file, 0, level, zvBasis::cTFBC7_RGBA, out.data(), info.m_TotalBlocks);
            zvBasis::TranscodeLevel(file, 0, level, zvBasis::cTFPVRTC1_4_RGBA, out.data(),
                                    zvBasis::GetPvrtcBlockCount(info.m_Width, info.m_Height));
            for (zvBasis::TranscoderFormat format : { zvBasis::cTFASTC_4x4_RGBA, zvBasis::cTFETC2_RGBA, zvBasis::cTFBC1_RGB, zvBasis::cTFBC3_RGBA })
                zvBasis::TranscodeLevel(file, 0, level, format, out.data(), info.m_TotalBlocks);
        }
    }
    zvBasis::Close(file);
    return 0;
}
