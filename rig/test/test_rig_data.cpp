// Rig data and instances: bind pose, bone maps, skins and slots, IK targets, the instance pool, and
// rig data with bad indices or counts refused with a result code.
#include <functional>

#include "rig/test/rig_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvRig;

TEST(RigData, BindPoseComposesParentsAndDropsScaleWhereNotInherited)
{
    RigData data("chain3_skeleton", 0, "skin_mesh_set");
    ASSERT_EQ(3u, data.m_BindPose.Size());
    const RigBone& b2 = data.m_BindPose[2];
    EXPECT_EQ(1u, b2.m_ParentIndex);
    EXPECT_FLOAT_EQ(1.0f, b2.m_Length);
    // Bone 2 does not inherit scale: its model scale is its own.
    EXPECT_FLOAT_EQ(1.0f, b2.m_LocalToModel.m_Scale.x);
    EXPECT_FLOAT_EQ(1.5f, b2.m_LocalToModel.m_Scale.y);
    EXPECT_FLOAT_EQ(0.5f, b2.m_LocalToModel.m_Scale.z);
    // Model to local undoes local to model.
    for (uint32_t i = 0; i < 3; ++i)
    {
        Matrix4 m = zvTransform::ToMatrix4(data.m_BindPose[i].m_LocalToModel) * data.m_BindPose[i].m_ModelToLocal;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(c == r ? 1.0f : 0.0f, m.getElem(c, r), 1e-5f);
    }
}

TEST(RigData, BoneListMaps)
{
    RigData data("chain3_skeleton", "chain3_animations", "skin_mesh_set");
    // Empty bone lists: both maps are the identity.
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(i, data.m_TrackIdxToPose[i]);
        EXPECT_EQ(i, data.m_PoseIdxToInfluence[i]);
    }
    // Named lists: tracks by position in the animation list, influences by the mesh list, n - 1 when absent.
    uint64_t anim_bones[] = {3, 1};
    uint64_t mesh_bones[] = {2, 1};
    data.m_AnimationSet->m_BoneList.m_Data = anim_bones;
    data.m_AnimationSet->m_BoneList.m_Count = 2;
    data.m_MeshSet->m_BoneList.m_Data = mesh_bones;
    data.m_MeshSet->m_BoneList.m_Count = 2;
    data.Prepare();
    EXPECT_EQ(2u, data.m_TrackIdxToPose[0]);
    EXPECT_EQ(0u, data.m_TrackIdxToPose[1]);
    EXPECT_EQ(0u, data.m_TrackIdxToPose[2]);
    EXPECT_EQ(1u, data.m_PoseIdxToInfluence[0]);
    EXPECT_EQ(0u, data.m_PoseIdxToInfluence[1]);
    EXPECT_EQ(2u, data.m_PoseIdxToInfluence[2]);
    data.m_AnimationSet->m_BoneList.m_Count = 0;
    data.m_MeshSet->m_BoneList.m_Count = 0;
}

TEST(RigInstance, CreationDefaultsAndFullPool)
{
    RigData data("chain3_skeleton", "chain3_animations", "skin_mesh_set");
    RigContextScope scope(2);
    HRigInstance a = scope.Create(data.Params(0, 0, 300));
    ASSERT_TRUE(a);
    EXPECT_TRUE(IsValid(a));
    EXPECT_EQ(3u, GetBoneCount(a));
    EXPECT_EQ(3u, GetMaxBoneCount(a));   // skeleton larger than the mesh set's 2
    EXPECT_EQ(0u, GetAnimation(a));
    EXPECT_FLOAT_EQ(1.0f, GetPlaybackRate(a));
    EXPECT_FLOAT_EQ(0.0f, GetCursor(a, false));
    EXPECT_FLOAT_EQ(0.5f, a->m_MeshSlotPose[0].m_SlotColor[1]);

    InstanceCreateParams unknown_skin = data.Params(0, 0, 12345);
    HRigInstance b = scope.Create(unknown_skin);
    ASSERT_TRUE(b);
    EXPECT_FALSE(IsValid(b));
    EXPECT_EQ(0u, GetVertexCount(b));

    LogCapture log;
    HRigInstance c = 0;
    InstanceCreateParams p = data.Params(scope.m_Context, &c, 300);
    EXPECT_EQ(RESULT_ERROR_BUFFER_FULL, InstanceCreate(p));
    EXPECT_EQ(0, c);
    EXPECT_TRUE(log.Contains("Rig instance could not be created since the buffer is full (2)."));

    // No skeleton: no pose, never animated.
    RigData no_bones(0, 0, "skin_mesh_set");
    InstanceDestroyParams d;
    d.m_Context = scope.m_Context;
    d.m_Instance = b;
    EXPECT_EQ(RESULT_OK, InstanceDestroy(d));
    scope.m_Made.pop_back();
    HRigInstance e = scope.Create(no_bones.Params(0, 0, 300));
    ASSERT_TRUE(e);
    EXPECT_EQ(0u, GetBoneCount(e));
    EXPECT_TRUE(GetPose(e)->Empty());
    EXPECT_EQ(RESULT_OK, Update(scope.m_Context, 0.1f));
}

TEST(RigInstance, SkinsAndSlots)
{
    RigData data("slots_skeleton", 0, "slots_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    ASSERT_TRUE(instance);
    EXPECT_EQ(12u, GetVertexCount(instance));
    EXPECT_FLOAT_EQ(1.0f, instance->m_MeshSlotPose[0].m_SlotColor[2]);   // empty colour list: white

    // Unknown skin: error, nothing changes.
    EXPECT_EQ(RESULT_ERROR, SetMesh(instance, 999));
    EXPECT_EQ(400u, GetMesh(instance));

    // One slot from another skin: its attachment and colour, the rest and the draw order stay.
    EXPECT_EQ(RESULT_OK, SetMeshSlot(instance, 401, 411));
    EXPECT_FLOAT_EQ(0.5f, instance->m_MeshSlotPose[1].m_SlotColor[3]);
    EXPECT_EQ(&data.m_MeshSet->m_MeshEntries.m_Data[1].m_MeshSlots.m_Data[1], instance->m_MeshSlotPose[1].m_MeshSlot);
    EXPECT_EQ(&data.m_MeshSet->m_MeshEntries.m_Data[0].m_MeshSlots.m_Data[0], instance->m_MeshSlotPose[0].m_MeshSlot);
    EXPECT_EQ(RESULT_ERROR, SetMeshSlot(instance, 401, 999));
    EXPECT_EQ(RESULT_ERROR, SetMeshSlot(instance, 999, 411));

    // The whole other skin: slot 0 shows nothing.
    EXPECT_EQ(RESULT_OK, SetMesh(instance, 401));
    EXPECT_EQ(9u, GetVertexCount(instance));
    // An attachment index past the slot's list shows nothing rather than reading past it.
    instance->m_MeshSlotPose[2].m_ActiveAttachment = 7;
    EXPECT_EQ(6u, GetVertexCount(instance));
}

static Vector3 FixedTarget(IKTarget* target)
{
    return target->m_Position;
}

TEST(RigInstance, IKTargets)
{
    RigData data("ik_skeleton", 0, "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    ASSERT_TRUE(instance);
    IKTarget* target = GetIKTarget(instance, 11);
    ASSERT_TRUE(target);
    target->m_Mix = 1.0f;
    target->m_Position = Vector3(1, 2, 3);
    target->m_Callback = FixedTarget;
    target->m_UserHash = 5;
    EXPECT_TRUE(ResetIKTarget(instance, 11));
    EXPECT_EQ(0.0f, target->m_Mix);
    EXPECT_EQ(0, target->m_Callback);
    EXPECT_EQ(0u, target->m_UserHash);
    EXPECT_EQ(2.0f, target->m_Position.y);   // the position is kept

    LogCapture log;
    EXPECT_EQ(0, GetIKTarget(instance, 77));
    EXPECT_FALSE(ResetIKTarget(instance, 77));
    EXPECT_TRUE(log.Contains("Could not find IK constraint (77)"));
    EXPECT_EQ(0, GetIKTarget(0, 11));
    EXPECT_FALSE(ResetIKTarget(0, 11));
}

// Rig data changed one field at a time into something an instance must not follow. The owner's check
// of the data (ValidateRigData, run once as the resources load) refuses the faults in the messages;
// instance creation refuses bind poses and maps that do not fit the skeleton.
struct HostileCase
{
    const char* name;
    std::function<void(RigData&)> spoil;
    const char* log;
    bool in_maps;   // refused by InstanceCreate rather than by the data check
};

TEST(RigInstance, HostileDataIsRefused)
{
    static uint32_t far_index = 99;
    static int32_t far_offset = 5;
    const HostileCase cases[] = {
        {"parent after child", [](RigData& d) { d.m_Skeleton->m_Bones.m_Data[1].m_Parent = 2; }, "parent", false},
        {"root with a parent", [](RigData& d) { d.m_Skeleton->m_Bones.m_Data[0].m_Parent = 0; }, "parent", false},
        {"IK target out of range", [](RigData& d) { d.m_Skeleton->m_Iks.m_Data[0].m_Target = 40; }, "IK constraint 0", false},
        {"IK track beyond the constraints", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[4].m_IkTracks.m_Data[0].m_IkIndex = 9; }, "IK track", false},
        {"too few keys", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[2].m_Tracks.m_Data[0].m_Positions.m_Count = 6; }, "fewer keys", false},
        {"huge duration", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[2].m_Duration = 1e12f; }, "out of range", false},
        {"NaN sample rate", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[2].m_SampleRate = NAN; }, "out of range", false},
        {"mesh track slot", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[2].m_MeshTracks.m_Data[0].m_MeshSlot = 4; }, "mesh track 0: slot 4", false},
        {"draw order outside", [](RigData& d) { d.m_AnimationSet->m_Animations.m_Data[2].m_MeshTracks.m_Data[1].m_OrderOffset.m_Data = &far_offset; d.m_AnimationSet->m_Animations.m_Data[2].m_MeshTracks.m_Data[1].m_OrderOffset.m_Count = 1; }, "fewer keys", false},
        {"slot count of a skin", [](RigData& d) { d.m_MeshSet->m_SlotCount = 3; }, "slots, the mesh set 3", false},
        {"slot attachment", [](RigData& d) { d.m_MeshSet->m_MeshEntries.m_Data[0].m_MeshSlots.m_Data[1].m_MeshAttachments.m_Data[0] = 4; }, "attachment 4 of 4", false},
        {"position index", [](RigData& d) { d.m_MeshSet->m_MeshAttachments.m_Data[2].m_PositionIndices.m_Data = &far_index; d.m_MeshSet->m_MeshAttachments.m_Data[2].m_PositionIndices.m_Count = 1; }, "position index", false},
        {"hostile slot count", [](RigData& d) { d.m_MeshSet->m_SlotCount = 0xfffffff0u; }, "at most 65535", false},
        {"influence index", [](RigData& d) { static uint32_t b[4] = {0, 0, 0, 7}; static float w[4] = {1, 0, 0, 0}; zvRigRSF::Mesh& m = d.m_MeshSet->m_MeshAttachments.m_Data[0]; m.m_BoneIndices.m_Data = b; m.m_BoneIndices.m_Count = 4; m.m_Weights.m_Data = w; m.m_Weights.m_Count = 4; m.m_Positions.m_Count = 3; m.m_PositionIndices.m_Count = 1; }, "influence index 7", false},
        {"influence map", [](RigData& d) { d.m_PoseIdxToInfluence[0] = 1000; }, "maps to influence 1000", true},
        {"track map", [](RigData& d) { d.m_TrackIdxToPose[0] = 1000; }, "maps to pose bone 1000", true},
        {"bind pose", [](RigData& d) { d.m_BindPose.SetSize(1); }, "one bone per skeleton bone", true},
    };
    for (const HostileCase& c : cases)
    {
        RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
        c.spoil(data);
        LogCapture log;
        if (!c.in_maps)
        {
            EXPECT_EQ(RESULT_ERROR, ValidateRigData(data.m_Skeleton, data.m_MeshSet, data.m_AnimationSet)) << c.name;
            EXPECT_TRUE(log.Contains(c.log)) << c.name << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
            continue;
        }
        EXPECT_EQ(RESULT_OK, ValidateRigData(data.m_Skeleton, data.m_MeshSet, data.m_AnimationSet)) << c.name;
        RigContextScope scope;
        HRigInstance instance = 0;
        InstanceCreateParams p = data.Params(scope.m_Context, &instance, 400);
        EXPECT_EQ(RESULT_ERROR, InstanceCreate(p)) << c.name;
        EXPECT_EQ(0, instance) << c.name;
        EXPECT_TRUE(log.Contains(c.log)) << c.name << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_EQ(0u, scope.m_Context->m_Instances.m_Objects.Size());
    }
}

// Each part alone passes its own check; what one names in another is the set's check. A part reloaded
// alone is checked by itself only, so an instance over such a pairing must still stay inside its arrays
// (ASan watches): the IK track of a constraint the skeleton lacks and the mesh track of a missing slot
// are skipped.
TEST(RigInstance, IndicesIntoOtherPartsAreTheSetsCheck)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    data.m_AnimationSet->m_Animations.m_Data[4].m_IkTracks.m_Data[0].m_IkIndex = 9;
    data.m_AnimationSet->m_Animations.m_Data[2].m_MeshTracks.m_Data[0].m_MeshSlot = 4;
    EXPECT_EQ(RESULT_OK, ValidateSkeleton(*data.m_Skeleton));
    EXPECT_EQ(RESULT_OK, ValidateMeshSet(*data.m_MeshSet));
    EXPECT_EQ(RESULT_OK, ValidateAnimationSet(*data.m_AnimationSet));
    {
        LogCapture log;
        EXPECT_EQ(RESULT_ERROR, ValidateRigSet(data.m_Skeleton, data.m_MeshSet, data.m_AnimationSet));
        EXPECT_TRUE(log.Contains("Animation 2, mesh track 0: slot 4 of 4"));
    }
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    ASSERT_TRUE(instance);
    const zvhash_t ids[] = {510, 520};
    for (zvhash_t id : ids)
    {
        ASSERT_EQ(RESULT_OK, PlayAnimation(instance, id, PLAYBACK_LOOP_FORWARD, 0, 0, 1)) << id;
        for (int i = 0; i < 4; ++i)
            Update(scope.m_Context, 0.3f);
    }
}

// A record of the set's last check that passed answers for the same parts at the same versions without
// scanning them (the data is spoiled behind its back here to show that); a part at a new version, or
// another part at the same version, is scanned again; a failure is not kept, so it logs every time; and
// without a record every check scans.
TEST(RigData, SetCheckScansOnlyPartsChangedSinceTheyPassed)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigData other("ik_skeleton", "players_animations", "slots_mesh_set");
    zvRigRSF::MeshAnimationTrack& track = data.m_AnimationSet->m_Animations.m_Data[2].m_MeshTracks.m_Data[0];
    const uint32_t slot = track.m_MeshSlot;
    const char* fault = "Animation 2, mesh track 0: slot 4 of 4";
    RigSetCheck check;
    uint32_t versions[3] = {0, 0, 0};
    const zvRigRSF::MeshSet* mesh_set = data.m_MeshSet;
    ASSERT_EQ(RESULT_OK, CheckRigSet(&check, data.m_Skeleton, mesh_set, data.m_AnimationSet, versions));
    struct Step
    {
        const char* m_What;
        std::function<void()> m_Change;
        bool m_Record;
        Result m_Expect;
    };
    const Step steps[] = {
        {"spoiled, same version", [&] { track.m_MeshSlot = 4; }, true, RESULT_OK},
        {"no record", [] {}, false, RESULT_ERROR},
        {"animation set reloaded", [&] { versions[2] = 1; }, true, RESULT_ERROR},
        {"failure not kept", [] {}, true, RESULT_ERROR},
        {"skeleton reloaded", [&] { versions[0] = 1; }, true, RESULT_ERROR},
        {"animation set mended", [&] { track.m_MeshSlot = slot; versions[2] = 2; }, true, RESULT_OK},
        {"spoiled again, same version", [&] { track.m_MeshSlot = 4; }, true, RESULT_OK},
        {"another mesh set, same version", [&] { mesh_set = other.m_MeshSet; }, true, RESULT_ERROR},
    };
    for (const Step& step : steps)
    {
        step.m_Change();
        LogCapture log;
        EXPECT_EQ(step.m_Expect, CheckRigSet(step.m_Record ? &check : 0, data.m_Skeleton, mesh_set,
                                             data.m_AnimationSet, versions))
            << step.m_What;
        EXPECT_EQ(step.m_Expect == RESULT_OK ? 0u : 1u, log.Count(fault)) << step.m_What << ": " << log.Text();
    }
    track.m_MeshSlot = slot;
}

TEST(RigInstance, HostileFixtureAndBindPose)
{
    RigData data("slots_skeleton", 0, "hostile_mesh_set");
    EXPECT_EQ(RESULT_ERROR, ValidateRigData(data.m_Skeleton, data.m_MeshSet, 0));
    data.m_MeshSet->m_SlotCount = 1;
    data.m_MeshSet->m_MaxBoneCount = 1;
    LogCapture log;
    EXPECT_EQ(RESULT_ERROR, ValidateRigData(data.m_Skeleton, data.m_MeshSet, 0));
    EXPECT_TRUE(log.Contains("position index is out of range"));

    RigData chain("chain3_skeleton", 0, "skin_mesh_set");
    chain.m_Skeleton->m_Bones.m_Data[2].m_Parent = 5;
    zvArray<RigBone> bind;
    EXPECT_EQ(RESULT_ERROR, CreateBindPose(*chain.m_Skeleton, bind));
    EXPECT_EQ(0u, bind.Size());
}

TEST(RigInstance, UnknownPlaybackModeIsRefused)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    LogCapture log;
    EXPECT_EQ(RESULT_ERROR, PlayAnimation(instance, 500, (RigPlayback)7, 0, 0, 1));
    EXPECT_EQ(RESULT_ERROR, PlayAnimation(instance, 500, (RigPlayback)-1, 0, 0, 1));
    EXPECT_TRUE(log.Contains("Unknown playback mode 7"));
    EXPECT_EQ(0u, GetAnimation(instance));
    EXPECT_EQ(RESULT_ANIM_NOT_FOUND, PlayAnimation(instance, 12345, PLAYBACK_ONCE_FORWARD, 0, 0, 1));
}
