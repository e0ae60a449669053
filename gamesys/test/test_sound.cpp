// Sound components heard through OpenAL Soft's wave writer (int16, no dither, no limiter): scripts play
// the sox-made tones through the sound module, and the captured stereo file is measured.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "gamesys/test/component_test_util.h"
#include "sound/sound.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameSystemTest;

namespace
{
    const float kDT = 1.0f / 60.0f;
    const int kRate = 44100;

    // The configuration and the capture live under /tmp per process, so parallel runs do not meet.
    struct WaveBackend
    {
        WaveBackend()
        {
            char prefix[64];
            snprintf(prefix, sizeof(prefix), "/tmp/zv_gamesys_wave_%d", (int)getpid());
            m_Config = std::string(prefix) + ".conf";
            m_Capture = std::string(prefix) + ".wav";
            zvTest::WriteFile(m_Config, "[general]\ndrivers = wave\nfrequency = 44100\nsample-type = int16\n"
                                        "dither = false\noutput-limiter = false\n[wave]\nfile = " + m_Capture + "\n");
            unsetenv("ALSOFT_DRIVERS");
            setenv("ALSOFT_CONF", m_Config.c_str(), 1);
        }
        ~WaveBackend()
        {
            remove(m_Config.c_str());
            remove(m_Capture.c_str());
        }
        std::string m_Config;
        std::string m_Capture;
    } g_Wave;

    struct Capture
    {
        std::vector<int16_t> m_Left, m_Right;

        // The first frame at or after `from` whose left or right sample exceeds the threshold, or -1.
        long Onset(long from, int threshold = 200) const
        {
            for (size_t i = from; i < m_Left.size(); ++i)
                if (abs(m_Left[i]) > threshold || abs(m_Right[i]) > threshold)
                    return (long)i;
            return -1;
        }
        // The last frame of the burst that starts at `onset`: followed by 10 ms of near silence.
        long End(long onset, int threshold = 200) const
        {
            long quiet = 0;
            for (size_t i = onset; i < m_Left.size(); ++i)
            {
                if (abs(m_Left[i]) > threshold || abs(m_Right[i]) > threshold)
                    quiet = 0;
                else if (++quiet > kRate / 100)
                    return (long)i - quiet;
            }
            return (long)m_Left.size();
        }
        static double RMS(const std::vector<int16_t>& s, long from, long count)
        {
            double sum = 0;
            for (long i = from; i < from + count; ++i)
                sum += (double)s[i] * s[i];
            return sqrt(sum / count);
        }
    };

    class SoundComponentTest : public ComponentTest
    {
    public:
        void SetUp() override
        {
            zvSound::InitializeParams params;
            params.m_UseThread = false;
            ASSERT_EQ(zvSound::RESULT_OK, zvSound::Initialize(0, &params));
            ComponentTest::SetUp();
        }

        void TearDown() override
        {
            if (m_Finished)
                return;
            ComponentTest::TearDown();
            zvSound::Finalize();
        }

        // Runs `code` as a function of self inside the player's update, then paces frames for `seconds`.
        void PlayFor(const std::string& code, float seconds)
        {
            Run(("STEP = function(self) " + code + " end").c_str());
            for (int i = 0; i < (int)(seconds / kDT); ++i)
                Frame(kDT, true);
        }

        // Closes the device (which plays out what is queued) and reads the stereo capture.
        Capture Finish()
        {
            ComponentTest::TearDown();
            m_Finished = true;
            EXPECT_EQ(zvSound::RESULT_OK, zvSound::Finalize());
            Capture c;
            std::string wav = zvTest::ReadFile(g_Wave.m_Capture);
            size_t at = wav.find("data");
            if (at != std::string::npos)
            {
                const int16_t* s = (const int16_t*)(wav.data() + at + 8);
                size_t frames = (wav.size() - at - 8) / 4;
                for (size_t i = 0; i < frames; ++i)
                {
                    c.m_Left.push_back(s[2 * i]);
                    c.m_Right.push_back(s[2 * i + 1]);
                }
            }
            return c;
        }

        // After Finish: a fresh device, context and collection for another run in the same test.
        void Restart()
        {
            m_Finished = false;
            SetUp();
        }

        bool m_Finished = false;
    };
}

TEST_F(SoundComponentTest, HalfGainIsSixDecibelsDown)
{
    ASSERT_TRUE(Spawn("/player.goc", "player"));
    PlayFor("sound.play('#sound')", 0.5f);
    PlayFor("sound.play('#sound', { gain = 0.5 })", 0.5f);
    Capture c = Finish();
    long a = c.Onset(0);
    ASSERT_GE(a, 0);
    long b = c.Onset(c.End(a) + kRate / 100);
    ASSERT_GT(b, a);
    // The middle of each 0.3 s burst, past the gain ramps.
    double full = Capture::RMS(c.m_Left, a + kRate / 20, kRate / 5) + Capture::RMS(c.m_Right, a + kRate / 20, kRate / 5);
    double half = Capture::RMS(c.m_Left, b + kRate / 20, kRate / 5) + Capture::RMS(c.m_Right, b + kRate / 20, kRate / 5);
    double db = 20.0 * log10(half / full);
    EXPECT_NEAR(-6.02, db, 0.5);
}

TEST_F(SoundComponentTest, DelayIsSilenceBeforeThePlay)
{
    // Frames are paced in real time against a device that pulls in real time: on a heavily loaded
    // machine a late frame moves the second play, so a run whose delay is off is tried again (at most
    // three runs); the silence between the plays must be exact in every run.
    for (int attempt = 0;; ++attempt)
    {
        if (attempt > 0)
            Restart();
        ASSERT_TRUE(Spawn("/clicker.goc", "player"));
        // A silent loop first: the device then plays a steady stream, every play equally far behind its frame.
        PlayFor("sound.play('#silence')", 0.3f);
        PlayFor("sound.play('#sound') sound.play('#sound', { delay = 0.5 })", 1.0f);
        Capture c = Finish();
        long a = c.Onset(0);
        ASSERT_GE(a, 0);
        long end = c.End(a);
        long b = c.Onset(end + kRate / 100);
        ASSERT_GT(b, end);
        // Between the end of the first 0.1 s click and the second: nothing at all.
        for (long i = end + kRate / 100; i < b - kRate / 1000; ++i)
            ASSERT_EQ(0, c.m_Left[i] | c.m_Right[i]) << "at frame " << i << ", click at " << a << " to " << end
                                                      << ", next at " << b;
        double delay = (double)(b - a) / kRate;
        if (fabs(delay - 0.5) > 0.05 && attempt < 2)
            continue;
        // The delayed play starts 0.5 s after the other, within two frames and a mix buffer.
        EXPECT_NEAR(0.5, delay, 0.05);
        EXPECT_NEAR(0.1, (double)(end - a) / kRate, 0.02);
        break;
    }
}

// A delay below 0 (or not a number) is no delay: the play starts in the next update rather than being
// taken for one that already started and ending unheard.
TEST_F(SoundComponentTest, NegativeOrNaNDelayPlaysAtOnce)
{
    ASSERT_TRUE(Spawn("/clicker.goc", "player"));
    PlayFor("sound.play('#sound', { delay = -1 })", 0.4f);
    PlayFor("sound.play('#sound', { delay = 0/0 })", 0.4f);
    Capture c = Finish();
    long a = c.Onset(0);
    ASSERT_GE(a, 0) << "the play with a negative delay was not heard";
    EXPECT_GT(c.Onset(c.End(a) + kRate / 100), a) << "the play with a NaN delay was not heard";
}

// A stop that reaches a play while it waits for its delay cancels it: the device hears nothing at all,
// and the play ends as a stopped play does, with "sound_done" to its completion function.
TEST_F(SoundComponentTest, StopDuringTheDelayIsSilence)
{
    ASSERT_TRUE(Spawn("/clicker.goc", "player"));
    Run("DONE = nil");
    PlayFor("PLAY_ID = sound.play('#sound', { delay = 0.3 }, function(self, id, message) "
            "DONE = message.play_id end)", 0.1f);
    EXPECT_EQ("nil", Eval("tostring(DONE)"));
    PlayFor("sound.stop('#sound')", 0.6f);
    EXPECT_EQ(Eval("string.format('%d', PLAY_ID)"), Eval("string.format('%d', DONE or -1)"));
    Capture c = Finish();
    ASSERT_GT(c.m_Left.size(), (size_t)(kRate / 2));
    EXPECT_EQ(-1, c.Onset(0, 0)) << "a sample at frame " << c.Onset(0, 0) << " of " << c.m_Left.size();
}

// A field of sound.play's table that is not a number is an error of the table's argument, naming the field.
TEST_F(SoundComponentTest, PlayOptionsMustBeNumbers)
{
    ASSERT_TRUE(Spawn("/clicker.goc", "player"));
    const char* fields[] = {"delay", "gain", "pan", "speed"};
    for (const char* field : fields)
    {
        PlayFor(std::string("ERR = select(2, pcall(sound.play, '#sound', {") + field + " = 'x'}))", kDT);
        std::string error = Eval("ERR");
        EXPECT_NE(std::string::npos, error.find("bad argument #2 ")) << error;
        EXPECT_NE(std::string::npos, error.find(std::string("(number expected for '") + field + "', got string)"))
            << error;
    }
}

TEST_F(SoundComponentTest, PanOnePutsTheToneRight)
{
    ASSERT_TRUE(Spawn("/player.goc", "player"));
    PlayFor("sound.play('#sound', { pan = 1 })", 0.5f);
    Capture c = Finish();
    long a = c.Onset(0);
    ASSERT_GE(a, 0);
    double left = Capture::RMS(c.m_Left, a + kRate / 20, kRate / 5);
    double right = Capture::RMS(c.m_Right, a + kRate / 20, kRate / 5);
    EXPECT_GT(right, 1000.0);
    EXPECT_LT(left, right * 0.01);
}

TEST_F(SoundComponentTest, SoundDoneReachesTheCompletionFunction)
{
    ASSERT_TRUE(Spawn("/clicker.goc", "player"));
    Run("DONE = nil");
    PlayFor("PLAY_ID = sound.play('#sound', nil, function(self, id, message, sender) "
            "DONE = tostring(id) .. ' ' .. message.play_id end) "
            "PLAIN_ID = sound.play('#sound')", 0.4f);
    EXPECT_EQ("4294967295", Eval("string.format('%d', PLAIN_ID)"));
    std::string id = Eval("string.format('%d', PLAY_ID)");
    EXPECT_EQ("hash: [sound_done] " + id, Eval("DONE"));
    EXPECT_LT(atof(id.c_str()), 2147483648.0);
    // The completion function answered the reply, not on_message.
    EXPECT_EQ("0", Eval("#MESSAGES"));
}

TEST_F(SoundComponentTest, ThirtyThirdPlayIsRefused)
{
    ASSERT_TRUE(Spawn("/clicker.goc", "player"));
    LogCapture log;
    Run("STEP = function(self) for i = 1, 33 do sound.play('#sound') end end");
    Frame(kDT);
    int refused = 0;
    for (const std::string& line : log.Lines())
        refused += line.find("A sound could not be played since the sound buffer is full (32).") != std::string::npos;
    EXPECT_EQ(1, refused);
    // The 32 plays run out and free their slots: the next play is taken.
    for (int i = 0; i < 20; ++i)
        Frame(kDT, true);
    log.Clear();
    Run("STEP = function(self) sound.play('#sound') end");
    Frame(kDT);
    EXPECT_FALSE(log.Contains("could not be played"));
}

// A game object deleted while its sounds loop without end: those plays go on until the collection
// goes and keep their slots; the one-shot beside them plays out and frees its own.
TEST_F(SoundComponentTest, EndlessLoopsOutliveTheirObject)
{
    zvGameObject::HInstance looper = Spawn("/clicker.goc", "/looper");
    ASSERT_TRUE(looper);
    Run("STEP = function(self) for i = 1, 31 do sound.play('#silence') end sound.play('#sound') end");
    Frame(kDT);
    zvGameObject::Delete(m_Collection, looper, false);
    for (int i = 0; i < 20; ++i)
        Frame(kDT, true);
    ASSERT_TRUE(Spawn("/clicker.goc", "/player"));
    LogCapture log;
    Run("STEP = function(self) sound.play('#sound') sound.play('#sound') end");
    Frame(kDT);
    EXPECT_EQ(1u, log.Count("could not be played")) << log.Text();
}
