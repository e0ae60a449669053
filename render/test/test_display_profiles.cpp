// Display profiles from descriptions encoded with protoc: the best-match choice per category, device
// models, id choices, and refused zero sizes.
#include <string>

#include <gtest/gtest.h>

#include "render/display_profiles.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvRender;

namespace
{
    class DisplayProfilesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            m_Profiles = NewDisplayProfiles();
        }
        void TearDown() override
        {
            // The profiles go before the description they were set from. The description is still
            // null if no load succeeded.
            DeleteDisplayProfiles(m_Profiles);
            if (m_Desc)
                zvRSF::FreeMessage(m_Desc);
        }

        // Returns what SetDisplayProfiles reports, the number of profiles now in the set: 2 for
        // "two", 0 for a refused description. The set's own name becomes its name hash.
        uint32_t Load(const char* name)
        {
            std::string bytes = zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR) + "/fixtures/profiles_" + name + ".bin");
            if (m_Desc)
                zvRSF::FreeMessage(m_Desc);
            // Cleared after the free so that a failed LoadMessage cannot leave TearDown a pointer
            // that was already freed.
            m_Desc = 0;
            EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &m_Desc)) << name;
            DisplayProfilesParams params;
            params.m_DisplayProfilesRSF = m_Desc;
            params.m_NameHash = zvHashString64(name);
            return SetDisplayProfiles(m_Profiles, params);
        }

        // Passes a dpi of 0, so only size and model decide. Null choices leave every profile
        // eligible, and a result of 0 means that none was chosen.
        zvhash_t Choose(uint32_t w, uint32_t h, const char* model = "", const zvArray<zvhash_t>* choices = 0)
        {
            return GetOptimalDisplayProfileForModel(m_Profiles, w, h, 0, choices, model);
        }

        HDisplayProfiles              m_Profiles = 0;
        zvRenderRSF::DisplayProfiles* m_Desc = 0;
    };
}

TEST_F(DisplayProfilesTest, BestMatchPerCategory)
{
    struct Case { const char* set; uint32_t w, h; const char* model; const char* expect; };
    // The "models" rows share one window size, so only the model string can change their result:
    // "AB10,3" begins with "AB10" and gets the device profile, while "AB9,1" already differs at
    // its third character.
    const Case cases[] = {
        { "two", 1280, 720, "", "landscape" },
        { "two", 720, 1280, "", "portrait" },
        { "two", 1000, 1000, "", "portrait" },   // a square window counts as portrait
        { "two", 1920, 1080, "", "landscape" },
        { "landscape_only", 720, 1280, "", "landscape" }, // no portrait profile: the other category
        { "models", 1280, 720, "AB10,3", "device" },
        { "models", 1280, 720, "AB9,1", "generic" },
        { "models", 1280, 720, "AB1", "generic" },        // the system model is shorter than "AB10"
        { "models", 1280, 720, "", "generic" },
        { "twins", 800, 600, "", "first" },               // ties keep the earlier profile
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.model);
        // Stops the test if the set is empty, since the choices below would then say nothing about
        // matching.
        ASSERT_GT(Load(c.set), 0u);
        EXPECT_EQ(zvHashString64(c.expect), Choose(c.w, c.h, c.model));
        // A dpi adds the same to every distance.
        EXPECT_EQ(zvHashString64(c.expect), GetOptimalDisplayProfileForModel(m_Profiles, c.w, c.h, 160, 0, c.model));
    }
}

TEST_F(DisplayProfilesTest, IdChoicesLimitTheProfiles)
{
    ASSERT_EQ(2u, Load("two"));
    zvArray<zvhash_t> choices;
    choices.SetCapacity(1);
    choices.Push(zvHashString64("portrait"));
    // A 1280x720 window gets "landscape" from the same set when there are no choices, so this
    // result comes from the list alone.
    EXPECT_EQ(zvHashString64("portrait"), Choose(1280, 720, "", &choices));
    choices[0] = zvHashString64("other");
    // A list that matches no profile gives 0 and does not fall back to the whole set.
    EXPECT_EQ(0u, Choose(1280, 720, "", &choices));
    // Without the system's model information on this platform, the plain call chooses the same.
    EXPECT_EQ(zvHashString64("landscape"), GetOptimalDisplayProfile(m_Profiles, 1280, 720, 0, 0));
}

TEST_F(DisplayProfilesTest, DescriptionsAndNames)
{
    ASSERT_EQ(3u, Load("twins"));
    EXPECT_EQ(zvHashString64("twins"), GetDisplayProfilesName(m_Profiles));
    DisplayProfileDesc desc;
    // This is the profile that loses the 800x600 tie to "first" in the table above; it can still
    // be looked up by its id.
    ASSERT_EQ(RESULT_OK, GetDisplayProfileDesc(m_Profiles, zvHashString64("second"), desc));
    EXPECT_EQ(800u, desc.m_Width);
    EXPECT_EQ(600u, desc.m_Height);
    EXPECT_EQ(0u, desc.m_Dpi);
    EXPECT_EQ(RESULT_INVALID_PARAMETER, GetDisplayProfileDesc(m_Profiles, zvHashString64("empty"), desc));
    EXPECT_EQ(RESULT_INVALID_PARAMETER, GetDisplayProfileDesc(m_Profiles, zvHashString64("none"), desc));

    // No description empties the set.
    DisplayProfilesParams none;
    // Default parameters carry no description. The choice and the lookup below both worked on the
    // loaded set, so their failure shows that the old profiles are gone.
    EXPECT_EQ(0u, SetDisplayProfiles(m_Profiles, none));
    EXPECT_EQ(0u, Choose(800, 600));
    EXPECT_EQ(RESULT_INVALID_PARAMETER, GetDisplayProfileDesc(m_Profiles, zvHashString64("first"), desc));
}

TEST_F(DisplayProfilesTest, ZeroSizesAreRefused)
{
    for (const char* set : { "zero_height", "zero_width" })
    {
        SCOPED_TRACE(set);
        // A good set is loaded first so that the final check means something: a choice of 0 then
        // shows that the refused load also removed the earlier profiles.
        ASSERT_EQ(2u, Load("two"));
        // Created after the good load, so it captures only what the refused load logs.
        LogCapture log;
        EXPECT_EQ(0u, Load(set));
        // On failure the first captured line is printed; the check for an empty log keeps the
        // index valid.
        EXPECT_TRUE(log.Contains("refused: qualifier")) << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_EQ(0u, Choose(1280, 720));
    }
}
