// Application-level hooks of the native extension registry: list order, failures, callbacks, events
// and the limit on registrations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvsdk/extension/extension.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/test/log_capture.h"

using namespace zvExtension;

namespace
{
    // Indexed by the hooks' template argument. The first three belong to g_Descs; "P" is for the
    // extra descriptor that one test registers itself.
    const char* const NAMES[] = { "A", "B", "C", "P" };

    std::vector<std::string> g_Events;
    Result g_AppInitializeResult[4];
    Result g_AppFinalizeResult[4];
    bool g_RegisterCallbacks[4];

    // Builds entries such as "C:PreRender", so one vector shows both which extension ran and in
    // what order.
    void Record(int n, const char* hook)
    {
        g_Events.push_back(std::string(NAMES[n]) + ":" + hook);
    }

    // The hooks get no pointer to their own descriptor, so the index is a template argument and
    // each extension has its own function.
    template <int N> Result PreRenderHook(Params*) { Record(N, "PreRender"); return RESULT_OK; }
    template <int N> Result PostRenderHook(Params*) { Record(N, "PostRender"); return RESULT_OK; }

    template <int N> Result AppInitializeHook(AppParams*)
    {
        Record(N, "AppInitialize");
        if (g_RegisterCallbacks[N])
        {
            EXPECT_TRUE(RegisterCallback(CALLBACK_PRE_RENDER, PreRenderHook<N>));
            EXPECT_TRUE(RegisterCallback(CALLBACK_POST_RENDER, PostRenderHook<N>));
            EXPECT_FALSE(RegisterCallback((CallbackType)7, PreRenderHook<N>));
        }
        // Returned after the callbacks are registered, so an extension scripted to fail still
        // leaves its render callbacks in the descriptor.
        return g_AppInitializeResult[N];
    }
    template <int N> Result AppFinalizeHook(AppParams*) { Record(N, "AppFinalize"); return g_AppFinalizeResult[N]; }
    template <int N> Result InitializeHook(Params*) { Record(N, "Initialize"); return RESULT_OK; }
    template <int N> void OnEventHook(Params*, const Event* event)
    {
        // The event id becomes part of the entry: id 2 is recorded as "OnEvent2".
        Record(N, ("OnEvent" + std::to_string(event->m_Event)).c_str());
    }

    // Shared by the fixture's tests; Register rewrites the hooks, flag and link each time.
    Desc g_Descs[3];

    template <int N> void RegisterOne()
    {
        // The two zeros are the Finalize and Update hooks, which no app-level walk calls.
        Register(&g_Descs[N], sizeof(Desc), NAMES[N], AppInitializeHook<N>, AppFinalizeHook<N>, InitializeHook<N>, 0, 0,
                 OnEventHook<N>);
    }

    struct ExtensionRegistry : public ::testing::Test
    {
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            // The list is global and outlives a test. Registering g_Descs again while they were
            // still linked would tie the list into a loop, so it is emptied first.
            g_FirstExtension = 0;
            g_CurrentExtension = 0;
            g_Events.clear();
            for (int i = 0; i < 4; ++i)
            {
                g_AppInitializeResult[i] = RESULT_OK;
                g_AppFinalizeResult[i] = RESULT_OK;
                g_RegisterCallbacks[i] = true;
            }
            RegisterOne<0>();
            RegisterOne<1>();
            RegisterOne<2>();
        }
        // Keeps later code from reaching a descriptor that was local to a test body, which is gone
        // by now.
        void TearDown() override { g_FirstExtension = 0; }

        // Runs one whole application lifecycle.
        void RunApp()
        {
            AppParams app_params;
            Params params;
            Event event;
            event.m_Event = EVENT_ID_ICONIFYAPP;
            // The result is ignored, so the remaining steps run even when an extension fails to
            // initialise.
            AppInitialize(&app_params);
            PreRender(&params);
            PostRender(&params);
            DispatchEvent(&params, &event);
            AppFinalize(&app_params);
        }
    };
}

TEST_F(ExtensionRegistry, HooksRunFromLastRegisteredToFirst)
{
    EXPECT_STREQ("C", GetFirstExtension()->m_Name);
    RunApp();
    // Finalisation follows the same order as initialisation, not the reverse: C, the last
    // registered, is first in each group.
    const std::vector<std::string> expected = {
        "C:AppInitialize", "B:AppInitialize", "A:AppInitialize", "C:PreRender", "B:PreRender", "A:PreRender",
        "C:PostRender",    "B:PostRender",    "A:PostRender",    "C:OnEvent2",  "B:OnEvent2",  "A:OnEvent2",
        "C:AppFinalize",   "B:AppFinalize",   "A:AppFinalize",
    };
    EXPECT_EQ(expected, g_Events);
    for (const Desc& desc : g_Descs)
        EXPECT_FALSE(desc.m_AppInitialized);
}

TEST_F(ExtensionRegistry, FailedAppInitializeStopsTheWalk)
{
    // Index 1 is B, in the middle of the walk C, B, A: C has succeeded by then and A is never
    // reached.
    g_AppInitializeResult[1] = RESULT_INIT_ERROR;
    LogCapture log;
    AppParams app_params;
    EXPECT_EQ(RESULT_INIT_ERROR, AppInitialize(&app_params));
    EXPECT_TRUE(log.Contains("ERROR:EXTENSION: Failed to initialize (app-level) extension: B"));
    EXPECT_TRUE(g_Descs[2].m_AppInitialized);
    EXPECT_FALSE(g_Descs[1].m_AppInitialized);
    EXPECT_FALSE(g_Descs[0].m_AppInitialized);

    // Drops the initialisation entries so that the comparison below covers only the later hooks.
    g_Events.clear();
    Params params;
    Event event;
    event.m_Event = EVENT_ID_ACTIVATEAPP;
    PreRender(&params);
    PostRender(&params);
    DispatchEvent(&params, &event);
    AppFinalize(&app_params);
    // B registered its callbacks before failing, yet only C, the one app-initialised extension, runs.
    const std::vector<std::string> expected = { "C:PreRender", "C:PostRender", "C:OnEvent0", "C:AppFinalize" };
    EXPECT_EQ(expected, g_Events);
}

TEST_F(ExtensionRegistry, FailedAppFinalizeIsLoggedAndTheWalkGoesOn)
{
    // Index 2 is C, the first one walked, so the entries for B and A show that the walk continues
    // past a failure.
    g_AppFinalizeResult[2] = RESULT_INIT_ERROR;
    LogCapture log;
    AppParams app_params;
    AppInitialize(&app_params);
    g_Events.clear();
    EXPECT_EQ(RESULT_OK, AppFinalize(&app_params));
    EXPECT_TRUE(log.Contains("ERROR:EXTENSION: Failed to finalize (app-level) extension: C"));
    const std::vector<std::string> expected = { "C:AppFinalize", "B:AppFinalize", "A:AppFinalize" };
    EXPECT_EQ(expected, g_Events);
}

TEST_F(ExtensionRegistry, RegisterCallbackOutsideAppInitializeFails)
{
    LogCapture log;
    // SetUp registers the extensions but does not initialise them, so no extension is current
    // here.
    EXPECT_FALSE(RegisterCallback(CALLBACK_PRE_RENDER, PreRenderHook<0>));
    EXPECT_TRUE(log.Contains("ERROR:EXTENSION: Cannot call zvExtension::RegisterCallback outside of AppInitialize"));
    EXPECT_EQ(0, g_Descs[0].PreRender);
}

TEST_F(ExtensionRegistry, ExtensionWithoutAppInitializeGetsNoAppHooks)
{
    Desc plain;
    // Goes to the head of the list, so each walk meets it before C and has to step over it.
    Register(&plain, sizeof(plain), "P", 0, AppFinalizeHook<3>, InitializeHook<3>, 0, 0, OnEventHook<3>);
    RunApp();
    EXPECT_FALSE(plain.m_AppInitialized);
    for (const std::string& e : g_Events)
        EXPECT_NE('P', e[0]) << e;
    // Three extensions with five hooks each: app initialise, pre-render, post-render, event and
    // app finalise.
    EXPECT_EQ(15u, g_Events.size());
}

// Does not use the fixture, whose three registrations would take up places in the list, so it
// empties the list itself at both ends.
TEST(ExtensionLimit, SixtyFifthRegistrationIsRefused)
{
    zvLib::SetDebugMode(true);
    g_FirstExtension = 0;
    // Static storage starts zeroed, which lets the null name check at the end show that the
    // refused descriptor was not written.
    static Desc descs[MAX_EXTENSIONS + 1];
    // Register stores the name pointer, not a copy, so each descriptor needs a buffer of its own.
    static char names[MAX_EXTENSIONS + 1][16];
    LogCapture log;
    // The bound is inclusive: ext0 to ext63 fill the 64 places and ext64 is the one too many.
    for (uint32_t i = 0; i <= MAX_EXTENSIONS; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "ext%u", i);
        Register(&descs[i], sizeof(Desc), names[i], 0, 0, InitializeHook<0>, 0, 0, 0);
    }
    uint32_t count = 0;
    for (const Desc* d = GetFirstExtension(); d; d = d->m_Next)
        ++count;
    EXPECT_EQ(MAX_EXTENSIONS, count);
    // The head is the last accepted registration, so the refused one did not displace it.
    EXPECT_STREQ("ext63", GetFirstExtension()->m_Name);
    EXPECT_EQ(0, descs[MAX_EXTENSIONS].m_Name);
    EXPECT_TRUE(log.Contains("ERROR:EXTENSION: Too many extensions registered (at most 64), 'ext64' is refused"));
    g_FirstExtension = 0;
}
