// Property animation against closed forms of the easing curves computed by python3, completion and
// its callbacks, delays, and flipbook frames for every playback.
#include <sstream>

#include "gui/test/gui_test_util.h"

using namespace zvGuiTest;

// Adds a callback recorder and a short way to read x, both also used by the flipbook tests below.
class GuiAnimation : public GuiTest
{
protected:
    // Pass its address as userdata1 together with Callback. The object has to live as long as the
    // animation can still call back, which includes the call for an animation that is replaced or
    // cancelled.
    struct Completion
    {
        int  m_Calls = 0;
        int  m_Finished = 0;
        static void Callback(HScene, HNode, bool finished, void* userdata1, void*)
        {
            Completion* c = (Completion*)userdata1;
            c->m_Calls++;
            // Adds 1 for true and 0 for false, so m_Calls - m_Finished is the number of calls for
            // animations that ended early.
            c->m_Finished += finished;
        }
    };

    float PositionX(HNode n) { return GetNodeProperty(m_Scene, n, PROPERTY_POSITION).getX(); }
};

// Values of 100 * f(k / 63), k = 0 ... 63, for each curve: the built-in curves are sampled at exactly
// these points.
static std::vector<std::vector<double>> ClosedForms(const char* names)
{
    // The script may contain single quotes only, because the command line below wraps it in double
    // quotes. It prints one line of 64 numbers for each name; for inquad and k = 21, t is 1/3 and
    // the number is 11.111111111.
    std::string script =
        "import math,sys\n"
        "f={'linear':lambda t:t,'inquad':lambda t:t*t,'outquad':lambda t:t*(2-t),\n"
        " 'incubic':lambda t:t**3,'insine':lambda t:1-math.cos(t*math.pi/2),\n"
        " 'outcirc':lambda t:math.sqrt(1-(t-1)**2),\n"
        " 'inoutquad':lambda t:2*t*t if t<0.5 else -1+(4-2*t)*t}\n"
        "for n in sys.argv[1].split(','):\n"
        "  print(' '.join('%.9f'%(100*f[n](k/63.0)) for k in range(64)))\n";
    std::string out;
    EXPECT_EQ(0, zvTest::RunCommand(std::string(ZV_PYTHON) + " -c \"" + script + "\" " + names, &out)) << out;
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    std::string line;
    // One line is one curve, so the rows come back in the order of the names in the argument.
    while (std::getline(lines, line))
    {
        std::istringstream values(line);
        std::vector<double> row;
        double v;
        while (values >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(GuiAnimation, EasingFollowsClosedForms)
{
    struct Curve { const char* m_Name; zvEasing::Type m_Type; };
    static const Curve curves[] = { { "linear", zvEasing::TYPE_LINEAR }, { "inquad", zvEasing::TYPE_INQUAD },
                                    { "outquad", zvEasing::TYPE_OUTQUAD }, { "incubic", zvEasing::TYPE_INCUBIC },
                                    { "insine", zvEasing::TYPE_INSINE }, { "outcirc", zvEasing::TYPE_OUTCIRC },
                                    { "inoutquad", zvEasing::TYPE_INOUTQUAD } };
    // The names must be in the same order as the entries of curves, since row and curve are
    // matched by index alone.
    std::vector<std::vector<double>> expected = ClosedForms("linear,inquad,outquad,incubic,insine,outcirc,inoutquad");
    ASSERT_EQ(7u, expected.size());
    for (size_t c = 0; c < 7; ++c)
    {
        ASSERT_EQ(64u, expected[c].size());
        ClearNodes(m_Scene);
        HNode n = Box(0, 0, 1, 1);
        // Goes from 0 to 100 in one second without delay, so after k updates of 1/63 s the
        // position should be 100 * f(k / 63), the number in column k.
        AnimateNodeHash(m_Scene, n, zvHashString64("position.x"), Vector4(100.0f), zvEasing::Curve(curves[c].m_Type),
                        PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
        for (int k = 1; k <= 63; ++k)
        {
            // Column 0 is the start value and needs no update. The tolerance leaves room for the
            // rounding of floats that adds up over 63 steps.
            UpdateAnimations(m_Scene, 1.0f / 63.0f);
            EXPECT_NEAR(expected[c][k], PositionX(n), 2e-3) << curves[c].m_Name << " at " << k << "/63";
        }
        // The last update must end the animation and take it off the list, even if the rounded
        // steps do not add up to exactly 1.
        EXPECT_EQ(0u, GetAnimationCount(m_Scene)) << curves[c].m_Name;
    }
}

TEST_F(GuiAnimation, SixtyUpdatesCompleteOneSecondExactlyOnce)
{
    HNode n = Box(0, 0, 1, 1);
    Completion done;
    AnimateNodeHash(m_Scene, n, zvHashString64("position"), Vector4(30, 40, 50, 1), zvEasing::Curve(),
                    PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, &Completion::Callback, &done, 0);
    // "position" is animated as four separate floats, x, y, z and w, yet the callback below is
    // expected once for all of them.
    EXPECT_EQ(4u, GetAnimationCount(m_Scene));
    for (int i = 0; i < 59; ++i)
        UpdateAnimations(m_Scene, 1.0f / 60.0f);
    // After 59 of 60 updates x is near 30 * 59 / 60 = 29.5, so neither the value nor the callback
    // may be early.
    EXPECT_EQ(0, done.m_Calls);
    EXPECT_LT(PositionX(n), 30.0f);
    UpdateAnimations(m_Scene, 1.0f / 60.0f);
    EXPECT_EQ(1, done.m_Calls);
    EXPECT_EQ(1, done.m_Finished);
    // Compared for equality on purpose: the end value has to be hit exactly, not just approached.
    EXPECT_EQ(30.0f, PositionX(n));
    EXPECT_EQ(50.0f, GetNodeProperty(m_Scene, n, PROPERTY_POSITION).getZ());
    EXPECT_EQ(0u, GetAnimationCount(m_Scene));
    // Further updates must not call back again for an animation that is already done.
    for (int i = 0; i < 5; ++i)
        UpdateAnimations(m_Scene, 1.0f / 60.0f);
    EXPECT_EQ(1, done.m_Calls);
}

TEST_F(GuiAnimation, DelaysPlaybacksCancelAndReplace)
{
    // Delay 0.5 in steps of 0.2: starts in the third update with 0.1 elapsed.
    HNode n = Box(0, 0, 1, 1);
    AnimateNodeHash(m_Scene, n, zvHashString64("position.x"), Vector4(10.0f), zvEasing::Curve(), PLAYBACK_ONCE_FORWARD,
                    1.0f, 0.5f, 0, 0, 0);
    UpdateAnimations(m_Scene, 0.2f);
    UpdateAnimations(m_Scene, 0.2f);
    EXPECT_EQ(0.0f, PositionX(n));
    // Two updates use up 0.4 of the delay. This one spends 0.1 on the rest of it and the other 0.1
    // on the animation, which gives x = 10 * 0.1 = 1.
    UpdateAnimations(m_Scene, 0.2f);
    EXPECT_NEAR(0.1f, m_Scene->m_Animations[0].m_Elapsed, 1e-6);
    EXPECT_NEAR(1.0f, PositionX(n), 1e-5);

    // Ping-pong: at the end at half time, back at the start at the end, then done.
    ClearNodes(m_Scene);
    n = Box(0, 0, 1, 1);
    Completion done;
    AnimateNodeHash(m_Scene, n, zvHashString64("position.x"), Vector4(10.0f), zvEasing::Curve(), PLAYBACK_ONCE_PINGPONG,
                    1.0f, 0.0f, &Completion::Callback, &done, 0);
    // The duration of 1 covers the way there and back, so each half takes 0.5.
    UpdateAnimations(m_Scene, 0.5f);
    EXPECT_FLOAT_EQ(10.0f, PositionX(n));
    UpdateAnimations(m_Scene, 0.5f);
    EXPECT_FLOAT_EQ(0.0f, PositionX(n));
    EXPECT_EQ(1, done.m_Finished);

    // A delayed animation of zero duration jumps once its delay has run out, and only then ends.
    ClearNodes(m_Scene);
    n = Box(0, 0, 1, 1);
    Completion jump;
    AnimateNodeHash(m_Scene, n, zvHashString64("position.x"), Vector4(7.0f), zvEasing::Curve(), PLAYBACK_ONCE_FORWARD,
                    0.0f, 0.3f, &Completion::Callback, &jump, 0);
    // 0.1 of the delay is left after this update, so the animation has to stay in the list without
    // a callback although its duration is zero.
    UpdateAnimations(m_Scene, 0.2f);
    EXPECT_EQ(0, jump.m_Calls);
    EXPECT_EQ(1u, GetAnimationCount(m_Scene));
    UpdateAnimations(m_Scene, 0.2f);
    EXPECT_EQ(7.0f, PositionX(n));
    EXPECT_EQ(1, jump.m_Finished);

    // Replacing "position.y" with "position": the old y ends unfinished; cancel ends at the next update.
    ClearNodes(m_Scene);
    n = Box(0, 0, 1, 1);
    Completion old_y, whole;
    // A loop does not finish by itself, so the one call expected below can only come from the
    // replacement.
    AnimateNodeHash(m_Scene, n, zvHashString64("position.y"), Vector4(5.0f), zvEasing::Curve(), PLAYBACK_LOOP_FORWARD,
                    1.0f, 0.0f, &Completion::Callback, &old_y, 0);
    AnimateNodeHash(m_Scene, n, zvHashString64("position"), Vector4(5.0f), zvEasing::Curve(), PLAYBACK_ONCE_FORWARD,
                    1.0f, 0.0f, &Completion::Callback, &whole, 0);
    // Checked before any update: the replaced animation calls back from within AnimateNodeHash.
    EXPECT_EQ(1, old_y.m_Calls);
    EXPECT_EQ(0, old_y.m_Finished);
    CancelAnimationHash(m_Scene, n, zvHashString64("position"));
    // Cancelling does not call back at once. The next update does so, and without moving the node,
    // which is why x is still 0 afterwards.
    EXPECT_EQ(0, whole.m_Calls);
    UpdateAnimations(m_Scene, 0.1f);
    EXPECT_EQ(1, whole.m_Calls);
    EXPECT_EQ(0, whole.m_Finished);
    EXPECT_EQ(0.0f, PositionX(n));

    // A disabled parent freezes its children's animations, delay included.
    ClearNodes(m_Scene);
    HNode parent = Box(0, 0, 1, 1);
    n = Box(0, 0, 1, 1);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, n, parent, false));
    SetNodeEnabled(m_Scene, parent, false);
    AnimateNodeHash(m_Scene, n, zvHashString64("position.x"), Vector4(10.0f), zvEasing::Curve(), PLAYBACK_ONCE_FORWARD,
                    1.0f, 0.1f, 0, 0, 0);
    UpdateAnimations(m_Scene, 0.5f);
    // The 0.5 that passed while the parent was disabled took nothing off the delay.
    EXPECT_NEAR(0.1f, m_Scene->m_Animations[0].m_Delay, 1e-6);
    SetNodeEnabled(m_Scene, parent, true);
    // 0.1 goes to the delay and 0.5 to the animation, half of its duration, so x is 5.
    UpdateAnimations(m_Scene, 0.6f);
    EXPECT_NEAR(5.0f, PositionX(n), 1e-4);

    // The 129th float of a full list is refused with a warning.
    ClearNodes(m_Scene);
    LogCapture log;
    std::vector<HNode> nodes;
    // 32 nodes with four color floats each make 128 animations and fill the list; the 33rd node is
    // for the one that is refused.
    for (int i = 0; i < 33; ++i)
        nodes.push_back(Box(0, 0, 1, 1));
    for (int i = 0; i < 32; ++i)
        AnimateNodeHash(m_Scene, nodes[i], zvHashString64("color"), Vector4(0.0f), zvEasing::Curve(),
                        PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    // An exact 128 also shows that ClearNodes removed the unfinished animation of the previous
    // step.
    EXPECT_EQ(128u, GetAnimationCount(m_Scene));
    // Asks for a single float, the smallest request there is, so the refusal can only be due to
    // the full list.
    AnimateNodeHash(m_Scene, nodes[32], zvHashString64("color.x"), Vector4(0.0f), zvEasing::Curve(),
                    PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(128u, GetAnimationCount(m_Scene));
    EXPECT_TRUE(log.Contains("WARNING:GUI: Out of animation resources (128)"));
}

TEST_F(GuiAnimation, SharedCustomCurveIsReleasedOnce)
{
    // Static because the lambda below must not capture anything to be usable as a plain function
    // pointer.
    static int releases = 0;
    zvVMath::FloatVector samples(2);
    samples.values[0] = 0.0f;
    samples.values[1] = 1.0f;
    zvEasing::Curve curve(zvEasing::TYPE_FLOAT_VECTOR);
    // The curve only points at the samples, which therefore have to outlive the animation.
    curve.vector = &samples;
    curve.release_callback = [](zvEasing::Curve*) { ++releases; };
    HNode n = Box(0, 0, 1, 1);
    AnimateNodeHash(m_Scene, n, zvHashString64("scale"), Vector4(2.0f), curve, PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    UpdateAnimations(m_Scene, 0.5f);
    EXPECT_EQ(0, releases);
    // Deleting the node in the middle of the animation has to release the curve. "scale" covers
    // several floats that share this curve, and the release must still come once, not once for
    // each float.
    DeleteNode(m_Scene, n, true);
    EXPECT_EQ(1, releases);
}

// Replaces the scene of the base fixture by one with a texture set callback and an atlas, whose
// texture coordinates reveal the frame they belong to.
class GuiFlipbook : public GuiAnimation
{
protected:
    void SetUp() override
    {
        GuiAnimation::SetUp();
        // The fetch callback is a parameter of scene creation, so the scene from the base SetUp
        // cannot be reused. TearDown of the base deletes the new one through m_Scene.
        DeleteScene(m_Scene);
        NewSceneParams params;
        SetDefaultNewSceneParams(&params);
        params.m_FetchTextureSetAnimCallback = Fetch;
        m_Scene = NewScene(m_Context, &params);
        // Each coordinate holds its own index, and a frame has 8 of them, so the first value of
        // frame f is 8 * f.
        for (int i = 0; i < 8 * 16; ++i)
            s_TexCoords[i] = (float)i;
        ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", &s_TexCoords, NODE_TEXTURE_TYPE_TEXTURE_SET, 64, 64));
    }

    // Animation "walk": 4 frames at 4 fps; "still": 4 frames from frame 2 without playback. The
    // playback comes from the test.
    static Playback s_Playback;
    static float    s_TexCoords[8 * 16];
    // A static function with no access to the fixture object, which is why the playback and the
    // coordinates it hands out are static members.
    static FetchTextureSetAnimResult Fetch(void* texture_set, zvhash_t anim, TextureSetAnimDesc* out)
    {
        out->Init();
        out->m_TexCoords = s_TexCoords;
        out->m_TextureSet = texture_set;
        out->m_State.m_FPS = 4;
        out->m_State.m_OriginalTextureWidth = 64;
        out->m_State.m_OriginalTextureHeight = 64;
        if (anim == zvHashString64("walk"))
        {
            out->m_State.m_Start = 0;
            out->m_State.m_End = 4;
            out->m_State.m_Playback = s_Playback;
            return FETCH_ANIMATION_OK;
        }
        if (anim == zvHashString64("still"))
        {
            out->m_State.m_Start = 2;
            out->m_State.m_End = 6;
            out->m_State.m_Playback = PLAYBACK_NONE;
            return FETCH_ANIMATION_OK;
        }
        // Covers names that the atlas does not have, such as "run" in the failure test.
        return FETCH_ANIMATION_NOT_FOUND;
    }
};
Playback GuiFlipbook::s_Playback = PLAYBACK_ONCE_FORWARD;
float GuiFlipbook::s_TexCoords[8 * 16];

TEST_F(GuiFlipbook, FramesInOrderForEachPlayback)
{
    // A first update of 1/8 s then steps of 1/4 s, so that each sample falls inside one frame; a
    // looping pass ends snapped onto its end, so the next pass starts with 1/8 s again.
    const std::vector<float> once = { 0.125f, 0.25f, 0.25f, 0.25f, 0.25f };
    const std::vector<float> loop = { 0.125f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f };
    // Out and back take 2 s, and eight updates reach 0.125 + 7 * 0.25 = 1.875 s, where the snap
    // ends the pass. The last two steps show the once variant resting on frame 0 and the loop
    // starting over with 0 and 1.
    const std::vector<float> pingpong = { 0.125f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f };
    // m_CompletesAt is the number of the update, counted from 1, in which the callback came, or -1
    // if it must not come at all.
    struct Case { Playback m_Playback; const std::vector<float>* m_Steps; std::vector<int> m_Frames; int m_CompletesAt; };
    const Case cases[] = {
        { PLAYBACK_ONCE_FORWARD, &once, { 0, 1, 2, 3, 3 }, 4 },
        { PLAYBACK_ONCE_BACKWARD, &once, { 3, 2, 1, 0, 0 }, 4 },
        { PLAYBACK_ONCE_PINGPONG, &pingpong, { 0, 1, 2, 3, 3, 2, 1, 0, 0, 0 }, 8 },
        { PLAYBACK_LOOP_FORWARD, &loop, { 0, 1, 2, 3, 0, 1, 2 }, -1 },
        { PLAYBACK_LOOP_BACKWARD, &loop, { 3, 2, 1, 0, 3, 2, 1 }, -1 },
        { PLAYBACK_LOOP_PINGPONG, &pingpong, { 0, 1, 2, 3, 3, 2, 1, 0, 0, 1 }, -1 },
    };
    for (const Case& c : cases)
    {
        ClearNodes(m_Scene);
        // Has to be set before PlayNodeFlipbookAnim, which gets the playback through Fetch.
        s_Playback = c.m_Playback;
        HNode n = Box(0, 0, 1, 1);
        ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, n, "atlas"));
        Completion done;
        ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, n, "walk", 0.0f, 1.0f, &Completion::Callback, &done, 0));
        EXPECT_EQ(zvHashString64("walk"), GetNodeFlipbookAnimId(m_Scene, n));
        std::vector<int> frames;
        int completed_at = -1;
        for (size_t i = 0; i < c.m_Steps->size(); ++i)
        {
            UpdateAnimations(m_Scene, (*c.m_Steps)[i]);
            frames.push_back(GetNodeAnimationFrame(m_Scene, n));
            // Records the first update with a callback only; i counts from 0, hence the + 1.
            if (done.m_Calls && completed_at < 0)
                completed_at = (int)i + 1;
        }
        EXPECT_EQ(c.m_Frames, frames) << "playback " << c.m_Playback;
        EXPECT_EQ(c.m_CompletesAt, completed_at) << "playback " << c.m_Playback;
        // Not an equality, because the looping cases have no call.
        EXPECT_LE(done.m_Calls, 1);
        if (done.m_Calls)
        {
            EXPECT_EQ(1, done.m_Finished);
            // The id stays and the node keeps showing the frame it ended on.
            EXPECT_EQ(zvHashString64("walk"), GetNodeFlipbookAnimId(m_Scene, n));
        }
        // Ties the frame number to the atlas: after frame 3 the first coordinate must be 24.
        const float* uv = GetNodeFlipbookAnimUV(m_Scene, n);
        ASSERT_TRUE(uv);
        EXPECT_EQ((float)(8 * frames.back()), uv[0]);
    }
}

TEST_F(GuiFlipbook, CursorRateNoneAndFailures)
{
    s_Playback = PLAYBACK_ONCE_BACKWARD;
    HNode n = Box(0, 0, 1, 1);
    ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, n, "atlas"));
    // The rate reads 0 as long as the node has not played anything.
    EXPECT_EQ(0.0f, GetNodeFlipbookPlaybackRate(m_Scene, n));
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, n, "walk", 0.0f, 2.0f, 0, 0, 0));
    EXPECT_EQ(2.0f, GetNodeFlipbookPlaybackRate(m_Scene, n));
    // The cursor is a position in the frames, and a backward playback starts at the end. A cursor
    // of 0.25 therefore means that 1 - 0.25 of the second has passed; the rate of 2 does not
    // change this mapping.
    SetNodeFlipbookCursor(m_Scene, n, 0.25f);
    EXPECT_FLOAT_EQ(0.75f, m_Scene->m_Animations[0].m_Elapsed); // three quarters of 1 s
    // Values beyond the range are clamped, here from 1.5 to 1.
    SetNodeFlipbookCursor(m_Scene, n, 1.5f);
    EXPECT_EQ(1.0f, GetNodeFlipbookCursor(m_Scene, n));

    // No playback: the first frame of the range and no animation; the callback ends at once, unfinished,
    // so that its owner can release what it holds.
    Completion done;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, n, "still", 0.0f, 1.0f, &Completion::Callback, &done, 0));
    EXPECT_EQ(1, done.m_Calls);
    EXPECT_EQ(0, done.m_Finished);
    // The update must neither move the node off frame 2, the start of the range, nor call back a
    // second time.
    UpdateAnimations(m_Scene, 1.0f);
    EXPECT_EQ(2, GetNodeAnimationFrame(m_Scene, n));
    EXPECT_EQ(1, done.m_Calls);

    // Created only now, so that it captures the messages of the failing calls below.
    LogCapture log;
    // The cast selects the overload that takes a hash; a hash of 0 is refused as no name at all.
    EXPECT_EQ(RESULT_INVAL_ERROR, PlayNodeFlipbookAnim(m_Scene, n, (zvhash_t)0, 0.0f, 1.0f, 0, 0, 0));
    EXPECT_EQ(0.0f, GetNodeFlipbookCursor(m_Scene, n));
    EXPECT_TRUE(log.Contains("ERROR:GUI: PlayNodeFlipbookAnim called with invalid anim name."));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, PlayNodeFlipbookAnim(m_Scene, n, "run", 0.0f, 1.0f, 0, 0, 0));
    EXPECT_TRUE(log.Contains("WARNING:GUI: The animation 'run' could not be found."));
    // After the failed lookup the node has no animation, which reads as frame -1.
    EXPECT_EQ(-1, GetNodeAnimationFrame(m_Scene, n));
    // This node has no texture, so there is no atlas to look in. That is an invalid call, unlike a
    // name missing from an atlas.
    HNode plain = Box(0, 0, 1, 1);
    EXPECT_EQ(RESULT_INVAL_ERROR, PlayNodeFlipbookAnim(m_Scene, plain, "walk", 0.0f, 1.0f, 0, 0, 0));
    EXPECT_TRUE(log.Contains("ERROR:GUI: PlayNodeFlipbookAnim called with node not containing animation."));
}
