// The decoder registry's choice between decoders of one format, and the codec context's report of
// decoders left open. Registering changes the process-wide list for good: these tests run alone.
#include <gtest/gtest.h>

#include "sound/sound_codec.h"
#include "sound/test/openal_test_util.h"
#include "sound/test/sound_test_util.h"

using namespace zvSoundCodec;

TEST(DecoderRegistry, HighestScoreThenNewestWins)
{
    const DecoderInfo* wav = FindDecoderByName("WavDecoder");
    ASSERT_NE(nullptr, wav);
    static DecoderInfo same_score = *wav, higher = *wav, lower = *wav;
    same_score.m_Name = "SameScore";
    higher.m_Name = "Higher";
    higher.m_Score = 8;
    lower.m_Name = "Lower";
    lower.m_Score = 4;

    RegisterDecoder(&same_score);
    EXPECT_STREQ("SameScore", FindBestDecoder(FORMAT_WAV)->m_Name);  // equal scores: the newest
    RegisterDecoder(&higher);
    RegisterDecoder(&lower);
    EXPECT_STREQ("Higher", FindBestDecoder(FORMAT_WAV)->m_Name);     // 8 wins whatever the order
    EXPECT_STREQ("VorbisDecoderTremolo", FindBestDecoder(FORMAT_VORBIS)->m_Name);
    EXPECT_EQ(&lower, FindDecoderByName("Lower"));
}

TEST(DecoderRegistry, DanglingDecodersLogged)
{
    zvSoundTest::LogCapture log;
    NewCodecContextParams params;
    HCodecContext context = New(params);
    std::string wav = zvSoundTest::MakeWav(1, 16, 44100, { 1, 2, 3 });
    HDecoder d = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RESULT_OK, NewDecoder(context, FORMAT_WAV, wav.data(), (uint32_t)wav.size(), &d));
    Delete(context); // frees the context and the stream records it still holds
    EXPECT_EQ(1, log.Count("Dangling decoders in codec context (3)"));
}
