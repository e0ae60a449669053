// What the transcoder tests share: fixture files, the reference tool's KTX block files, decoded
// pictures and PSNR.
#ifndef GRAPHICS_TRANSCODER_TEST_TRANSCODER_TEST_UTIL_H
#define GRAPHICS_TRANSCODER_TEST_TRANSCODER_TEST_UTIL_H

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <zvlib/test/test_util.h>

#include "../basis.h"

namespace zvTranscoderTest
{
    // Joins with a slash, so the fixture directory macro needs no trailing one.
    inline std::string FixturePath(const std::string& name)
    {
        return std::string(ZV_BASIS_FIXTURES) + "/" + name;
    }

    // A missing file fails the test through EXPECT_TRUE, which does not stop it: the caller goes
    // on with whatever was read.
    inline std::string ReadFixture(const std::string& name)
    {
        std::string data;
        EXPECT_TRUE(zvTest::ReadFile(FixturePath(name), &data)) << name;
        return data;
    }

    // Little-endian, whatever the host's byte order: it starts at the highest byte, so 78 56 34 12
    // gives 0x12345678. The cast to uint8_t keeps bytes of 0x80 and above from sign-extending. The
    // caller makes sure that four bytes exist at the offset.
    inline uint32_t ReadU32(const std::string& data, size_t offset)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | (uint8_t) data[offset + i];
        return v;
    }

    // The levels of a KTX (version 1) file, as written by the reference tool.
    inline std::vector<std::string> ReadKtxLevels(const std::string& ktx)
    {
        std::vector<std::string> levels;
        // The fixed header takes 64 bytes, and its identifier has a non-ASCII byte before "KTX".
        // Other input yields an empty list.
        if (ktx.size() < 64 || ktx.compare(1, 3, "KTX") != 0)
            return levels;
        uint32_t count = ReadU32(ktx, 56);
        // Offset 60 holds the length of the key/value data, which lies between the header and the
        // first level.
        size_t pos = 64 + ReadU32(ktx, 60);
        // A level count of 0 is legal in KTX and still means one stored level.
        for (uint32_t i = 0; i < (count ? count : 1) && pos + 4 <= ktx.size(); ++i)
        {
            uint32_t size = ReadU32(ktx, pos);
            pos += 4;
            // A level cut short ends the list; the complete ones before it are kept.
            if (pos + size > ktx.size())
                break;
            levels.push_back(ktx.substr(pos, size));
            // Levels are padded to 4 bytes: a size of 10 moves the position by 12.
            pos += (size + 3) & ~3u;
        }
        return levels;
    }

    // The reference tool's RGBA32 decode of one level: its .rgb and .a files joined.
    inline std::string ReadReferenceRgba(const std::string& name, uint32_t level)
    {
        std::string rgb = ReadFixture(name + ".rgba32." + std::to_string(level) + ".rgb");
        std::string a = ReadFixture(name + ".rgba32." + std::to_string(level) + ".a");
        std::string rgba(a.size() * 4, '\0');
        if (rgb.size() != a.size() * 3)
            return std::string();
        for (size_t i = 0; i < a.size(); ++i)
        {
            memcpy(&rgba[i * 4], &rgb[i * 3], 3);
            rgba[i * 4 + 3] = a[i];
        }
        return rgba;
    }

    // Rewrites the data and header checksums of a .basis file after its bytes were changed.
    inline void MendChecksums(std::string* data)
    {
        std::string& d = *data;
        // The data checksum goes first: it is stored at bytes 12 and 13, inside the range 8 to 76
        // that the header checksum covers.
        const uint16_t crc = zvBasis::Crc16(&d[77], ReadU32(d, 8), 0);
        d[12] = (char) (crc & 0xFF);
        d[13] = (char) (crc >> 8);
        const uint16_t header_crc = zvBasis::Crc16(&d[8], 77 - 8, 0);
        d[6] = (char) (header_crc & 0xFF);
        d[7] = (char) (header_crc >> 8);
    }

    // The destructor closes the file before the members are destroyed, so the bytes outlive the
    // handle.
    struct Opened
    {
        std::string    m_Data;
        zvBasis::HFile m_File = 0;
        ~Opened() { if (m_File) zvBasis::Close(m_File); }
    };

    // If only StartTranscoding fails, the handle stays in *out and is closed by its destructor.
    inline bool OpenFixture(const std::string& name, Opened* out)
    {
        zvBasis::Init();
        out->m_Data = ReadFixture(name + ".basis");
        return zvBasis::Open(out->m_Data.data(), (uint32_t) out->m_Data.size(), zvBasis::OpenParams(), &out->m_File) == zvBasis::RESULT_OK
            && zvBasis::StartTranscoding(out->m_File) == zvBasis::RESULT_OK;
    }

    inline std::string DecodeRgba32(zvBasis::HFile file, uint32_t level)
    {
        zvBasis::LevelInfo info;
        if (zvBasis::GetLevelInfo(file, 0, level, &info) != zvBasis::RESULT_OK)
            return std::string();
        std::string out((size_t) info.m_Width * info.m_Height * 4, '\0');
        // The output size counts pixels here, not bytes: a 16x8 level passes 128 for a 512-byte
        // buffer.
        if (zvBasis::TranscodeLevel(file, 0, level, zvBasis::cTFRGBA32, &out[0], info.m_Width * info.m_Height) != zvBasis::RESULT_OK)
            return std::string();
        return out;
    }

    // PSNR over the listed channels of two RGBA pictures (channel pairs: a's channel, b's channel).
    inline double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels, const std::vector<std::pair<int, int>>& channels)
    {
        double sum = 0.0;
        for (size_t i = 0; i < pixels; ++i)
            for (const auto& c : channels)
            {
                double d = (double) a[i * 4 + c.first] - (double) b[i * 4 + c.second];
                sum += d * d;
            }
        double mse = sum / (double) (pixels * channels.size());
        // Equal pictures would divide by zero, so they score a fixed 99 dB. A mean squared error
        // of 1 gives about 48.13 dB.
        return mse <= 1e-12 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
    }
}

#endif
