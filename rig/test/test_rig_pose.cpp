// Pose computation against numpy reference values, quaternion sampling against a python slerp, draw
// order from deltas, one- and two-bone inverse kinematics, and a frame loop that allocates nothing.
#include <math.h>

#include "rig/rig_private.h"
#include "rig/test/rig_test_util.h"
#include "zvlib/test/alloc_count.h"

using namespace zvRig;
using zvTransform::Transform;

// Checks what an update leaves in an instance's pose. Nearly every test loads named fixtures,
// creates an instance inside a context scope, calls Update and then reads GetPose. Playback,
// cursor and IK target changes are made first and show up only after the next Update, and a step
// of zero recomputes the pose without moving time on. Pose transforms are relative to the parent
// bone, so the IK tests climb the parent chain to get model-space points. The draw order test
// instead calls its function directly, with no instance.
TEST(RigPose, ThreeBoneChainMatchesReference)
{
    RigData data("chain3_skeleton", "chain3_animations", "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 100, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    Update(scope.m_Context, 0.3f);
    const zvArray<Transform>& pose = *GetPose(instance);
    Matrix4 model[3];
    // Works in one pass only because a parent's index is lower than its child's, so model[parent]
    // is already filled. Bone 0 is taken as the root and its parent is not read.
    for (uint32_t i = 0; i < 3; ++i)
    {
        const Transform& t = pose[i];
        float local[10] = {t.m_Translation.x, t.m_Translation.y, t.m_Translation.z, t.m_Rotation.x, t.m_Rotation.y,
                           t.m_Rotation.z, t.m_Rotation.w, t.m_Scale.x, t.m_Scale.y, t.m_Scale.z};
        ExpectNear(Oracle("chain3_local_" + std::to_string(i)), local, 10, 1e-4f, "local " + std::to_string(i));
        model[i] = zvTransform::ToMatrix4(t);
        if (i > 0)
            model[i] = model[data.m_Skeleton->m_Bones.m_Data[i].m_Parent] * model[i];
        ExpectNear(Oracle("chain3_model_" + std::to_string(i)), (const float*)&model[i], 16, 1e-4f,
                   "model " + std::to_string(i));
    }
}

TEST(RigPose, QuaternionSamplingMatchesSlerp)
{
    RigData data("chain3_skeleton", "chain3_animations", "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 100, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    // The cursors are strings because the same text ends the reference name. Formatting a float
    // would not give it back: std::to_string(0.1f) is "0.100000".
    for (const char* cursor : {"0.1", "0.35", "0.6", "0.85", "0.999"})
    {
        SetCursor(instance, (float)atof(cursor), false);
        Update(scope.m_Context, 0.0f);
        const Quat& q = (*GetPose(instance))[1].m_Rotation;
        // Reads x, y, z and w as four consecutive floats. Components are compared, so the negated
        // quaternion would fail although it is the same rotation.
        ExpectNear(Oracle(std::string("chain3_rotation_at_") + cursor), &q.x, 4, 1e-4f, cursor);
    }
}

TEST(RigPose, WithoutAnimationThePoseIsTheBindPose)
{
    RigData data("chain3_skeleton", 0, "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    Update(scope.m_Context, 0.5f);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const Transform& t = (*GetPose(instance))[i];
        const Transform& b = data.m_BindPose[i].m_LocalToParent;
        EXPECT_FLOAT_EQ(b.m_Translation.y, t.m_Translation.y);
        EXPECT_FLOAT_EQ(b.m_Rotation.w, t.m_Rotation.w);
        EXPECT_FLOAT_EQ(b.m_Scale.z, t.m_Scale.z);
    }
}

TEST(RigPose, DrawOrderFromDeltas)
{
    const int F = NO_DRAW_ORDER_OFFSET;
    // A delta asks for position slot + delta, and slots without one fill the free positions in
    // ascending order. In the first row slot 3 claims 3 - 2 = 1, then slots 0, 1 and 2 take
    // positions 0, 2 and 3. The result lists slots by draw position: {0, 3, 1, 2}.
    struct { std::vector<int> deltas, order; } cases[] = {
        {{F, F, F, -2}, {0, 3, 1, 2}},
        {{F, F, F, F}, {0, 1, 2, 3}},
        {{2, F, F, F}, {1, 2, 0, 3}},
        {{F, 0, F, -3}, {3, 1, 0, 2}},     // 0 pins slot 1, the others flow around it
        {{1, -1, F, F}, {1, 0, 2, 3}},     // a swap
        {{1, 0, F, F}, {1, 0, 2, 3}},      // both claim position 1: the second flows with the rest
        {{F, 9, F, F}, {0, 1, 2, 3}},      // outside the slots: flows with the rest
    };
    for (auto& c : cases)
    {
        zvArray<int> order, unchanged;
        order.SetCapacity(4);
        order.SetSize(4);
        unchanged.SetCapacity(4);
        unchanged.SetSize(4);
        UpdateSlotDrawOrder(order, c.deltas.data(), 4, unchanged);
        EXPECT_EQ(c.order, std::vector<int>(order.Begin(), order.End())) << ::testing::PrintToString(c.deltas);
    }
}

// Model-space transform of a bone of the instance's pose.
static Transform ModelSpace(HRigInstance instance, uint32_t bone)
{
    const zvArray<Transform>& pose = *GetPose(instance);
    Transform t = pose[bone];
    while (instance->m_Skeleton->m_Bones.m_Data[bone].m_Parent != INVALID_BONE_INDEX)
    {
        // Step to the parent before multiplying: the parent's transform goes on the left, so each
        // pass carries t one level further up. The loop ends at the root, whose parent is
        // INVALID_BONE_INDEX.
        bone = instance->m_Skeleton->m_Bones.m_Data[bone].m_Parent;
        t = zvTransform::Mul(pose[bone], t);
    }
    return t;
}

static Vector3 Tip(HRigInstance instance)
{
    // Bone 2 and its length of 1.5 along x are fixed here, so this fits only the ik_skeleton
    // chain. A Point3 is used so that translation applies.
    return Vector3(zvTransform::Apply(ModelSpace(instance, 2), Point3(1.5f, 0, 0)));
}

static Vector3 CallbackTarget(IKTarget* target)
{
    // Hands back the position stored in the target itself, so a test moves the goal by writing
    // m_Position before an Update.
    return target->m_Position;
}

// Rotation angles are built from the engine's sine table, good to about 1e-3 radians.
static const float kReach = 1e-2f;

TEST(RigIK, TwoBoneReachesTheTargetAsFarAsTheChainAllows)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    Update(scope.m_Context, 0.0f);
    // Target bone at (2, 1, 0): within reach of the 2 + 1.5 chain.
    Vector3 tip = Tip(instance);
    EXPECT_NEAR(2.0f, tip.x, kReach);
    EXPECT_NEAR(1.0f, tip.y, kReach);
    // The one-bone constraint points bone 4, at (-1, 0, 0), at the target: direction (3, 1).
    Vector3 dir = zvVectormath::rotate(ModelSpace(instance, 4).m_Rotation, Vector3(1, 0, 0));
    EXPECT_NEAR(atan2f(1.0f, 3.0f), atan2f(dir.y, dir.x), kReach);

    // A callback target out of reach: the chain stretches towards it.
    IKTarget* target = GetIKTarget(instance, 11);
    target->m_Mix = 1.0f;
    target->m_Callback = CallbackTarget;
    target->m_Position = Vector3(0, -10, 0);
    Update(scope.m_Context, 0.0f);
    tip = Tip(instance);
    EXPECT_NEAR(0.0f, tip.x, kReach);
    // The target is 10 away but the links total 2 + 1.5 = 3.5, so the straightened chain ends at
    // (0, -3.5).
    EXPECT_NEAR(-3.5f, tip.y, kReach);

    // Target mix 0.5 between the target bone (2, 1) and the callback (2, -1): (2, 0).
    target->m_Mix = 0.5f;
    target->m_Position = Vector3(2, -1, 0);
    Update(scope.m_Context, 0.0f);
    tip = Tip(instance);
    EXPECT_NEAR(2.0f, tip.x, kReach);
    EXPECT_NEAR(0.0f, tip.y, kReach);

    // A non-zero mix without a callback is cleared and the bone target followed.
    target->m_Callback = 0;
    // Any non-zero value would do: it lets the check for 0 below show that the hash was reset
    // along with the mix.
    target->m_UserHash = 9;
    Update(scope.m_Context, 0.0f);
    EXPECT_EQ(0.0f, target->m_Mix);
    EXPECT_EQ(0u, target->m_UserHash);
    EXPECT_NEAR(1.0f, Tip(instance).y, kReach);
}

TEST(RigIK, CallbackTargetUnderAMovedRoot)
{
    RigData data("ik_skeleton", 0, "skin_mesh_set");
    zvRigRSF::Bone& root = data.m_Skeleton->m_Bones.m_Data[0];
    root.m_Position = Point3(1, 1, 0);
    root.m_Rotation = Quat::rotationZ(0.5f);
    // Prepare runs after the skeleton edit and before the instance is created.
    data.Prepare();
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    IKTarget* target = GetIKTarget(instance, 11);
    target->m_Mix = 1.0f;
    target->m_Callback = CallbackTarget;
    target->m_Position = Vector3(2.5f, 2.5f, 0);   // model space
    Update(scope.m_Context, 0.0f);
    Vector3 tip = Tip(instance);
    // Tells model space from the root's own frame: there, the root's position and rotation would
    // carry (2.5, 2.5) to about (2.0, 4.39).
    EXPECT_NEAR(2.5f, tip.x, kReach);
    EXPECT_NEAR(2.5f, tip.y, kReach);
}

static float AngleZ(const Quat& q)
{
    // Valid only for rotations about z, where z = sin(a/2) and w = cos(a/2). A negated quaternion
    // gives an angle 2 pi away.
    return 2.0f * atan2f(q.z, q.w);
}

TEST(RigIK, MixBelowOneScalesTheAngles)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    // Animation 520 takes the constraint's mix from 1 to 0 over its first second and bends it negatively.
    ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 520, PLAYBACK_LOOP_FORWARD, 0, 0.5f, 1));
    Update(scope.m_Context, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, instance->m_IKAnimation[0].m_Mix);
    EXPECT_FALSE(instance->m_IKAnimation[0].m_Positive);

    // Reference angles by the law of cosines: target (2, 1) from the shoulder, links 2 and 1.5.
    double l1 = 2, l2 = 1.5, tx = 2, ty = 1, d = sqrt(tx * tx + ty * ty);
    // With d * d = 5 the cosine is (5 - 4 - 2.25) / 6 = -0.208, so the elbow is about -1.781
    // radians.
    double elbow = -acos((d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2));                 // negative bend
    // The plus sign belongs to the negative elbow; a positive bend would subtract. Here 0.464 +
    // 0.716 = 1.179 radians.
    double shoulder = atan2(ty, tx) + acos((l1 * l1 + d * d - l2 * l2) / (2 * l1 * d));
    const zvArray<Transform>& pose = *GetPose(instance);
    // Scaling the solved angle by the mix is right because the unconstrained angle is zero: about
    // 0.590 here and -0.890 for the elbow.
    EXPECT_NEAR(0.5 * shoulder, AngleZ(pose[1].m_Rotation), 2e-3);
    EXPECT_NEAR(0.5 * elbow, AngleZ(pose[2].m_Rotation), 2e-3);
}

TEST(RigIK, ZeroLengthChildRotatesOnlyTheChild)
{
    RigData data("ik_skeleton", 0, "skin_mesh_set");
    data.m_Skeleton->m_Bones.m_Data[2].m_Length = 0.0f;
    data.Prepare();
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    Update(scope.m_Context, 0.0f);
    const zvArray<Transform>& pose = *GetPose(instance);
    EXPECT_FLOAT_EQ(1.0f, pose[1].m_Rotation.w);
    // The child takes the target's direction as seen from the shoulder, atan2(1, 2) or about 0.464
    // radians, while the parent keeps its identity rotation.
    EXPECT_NEAR(atan2f(1, 2), AngleZ(pose[2].m_Rotation), 2e-3);
}

static void CountPose(void* user1, void*)
{
    ++*(int*)user1;
}

TEST(RigPose, SteadyStateFramesAllocateNothing)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigContextScope scope(4);
    int poses = 0;
    InstanceCreateParams p = data.Params(0, 0, 400);
    p.m_PoseCallback = CountPose;
    // Both instances share this counter, so each Update adds two.
    p.m_PoseCBUserData1 = &poses;
    p.m_DefaultAnimation = 510;
    HRigInstance a = scope.Create(p);
    HRigInstance b = scope.Create(p);
    ASSERT_TRUE(a && b);
    PlayAnimation(b, 511, PLAYBACK_LOOP_PINGPONG, 0.5f, 0, 1);
    std::vector<RigSpineModelVertex> vertices(GetVertexCount(a) + GetVertexCount(b) + 16);
    Matrix4 identity = Matrix4::identity();
    // Warm-up frames, run before the allocation count is taken so that first-use allocations stay
    // out of it.
    for (int frame = 0; frame < 3; ++frame)
    {
        Update(scope.m_Context, 1.0f / 60.0f);
        GenerateVertexData(scope.m_Context, a, identity, identity, Vector4(1.0f), RIG_VERTEX_FORMAT_SPINE, vertices.data());
    }
    uint64_t before = zvTestAllocations();
    for (int frame = 0; frame < 120; ++frame)
    {
        // Starts a 0.25 second blend, 15 frames long, inside the counted stretch, so changing
        // animation must not allocate either.
        if (frame == 60)
            PlayAnimation(a, 511, PLAYBACK_LOOP_FORWARD, 0.25f, 0, 1);
        EXPECT_EQ(RESULT_UPDATED_POSE, Update(scope.m_Context, 1.0f / 60.0f));
        // The returned end pointer is where the second instance's vertices begin in the shared
        // buffer.
        void* end = GenerateVertexData(scope.m_Context, a, identity, identity, Vector4(1.0f), RIG_VERTEX_FORMAT_SPINE,
                                       vertices.data());
        GenerateVertexData(scope.m_Context, b, identity, identity, Vector4(1.0f), RIG_VERTEX_FORMAT_SPINE, end);
    }
    EXPECT_EQ(before, zvTestAllocations());
    // Two instances over 3 warm-up and 120 counted frames.
    EXPECT_EQ(2 * 123, poses);

    // A disabled instance keeps its pose and still gets its callback.
    SetEnabled(a, false);
    // A copy, since a reference would compare the pose with itself after the update.
    Transform kept = (*GetPose(a))[0];
    Update(scope.m_Context, 0.5f);
    EXPECT_EQ(kept.m_Translation.x, (*GetPose(a))[0].m_Translation.x);
    EXPECT_EQ(2 * 124, poses);
}
