// What the rig's sources share: the player operations the frame update drives, the pose pass that
// instance creation also runs, and the slot reset.
#ifndef RIG_RIG_PRIVATE_H
#define RIG_RIG_PRIVATE_H

#include "rig/rig.h"

#define ZV_LOG_DOMAIN "RIG"
#include "zvsdk/zvlib/log.h"

namespace zvRig
{
    // ---- players (rig_player.cpp) ----
    RigPlayer* GetPlayer(HRigInstance instance);
    RigPlayer* GetSecondaryPlayer(HRigInstance instance);
    RigPlayer* SwitchPlayer(HRigInstance instance);
    const zvRigRSF::RigAnimation* FindAnimation(const zvRigRSF::AnimationSet* animation_set, zvhash_t id);
    float GetCursorDuration(const RigPlayer* player, const zvRigRSF::RigAnimation* animation);
    float CursorToTime(bool backwards, bool once_pingpong, float cursor, float cursor_duration);
    void  UpdateBlend(HRigInstance instance, float dt);
    void  UpdatePlayer(HRigInstance instance, RigPlayer* player, float dt, float blend_weight);

    // ---- pose (rig_pose.cpp) ----
    void DoAnimate(HRigContext context, HRigInstance instance, float dt);
    // Lays the slots out from their draw-order deltas; `unchanged` is scratch of at least `count`.
    void UpdateSlotDrawOrder(zvArray<int>& draw_order, const int* deltas, uint32_t count, zvArray<int>& unchanged);

    // ---- rig data (rig_validate.cpp) ----
    // Bone count within the bone index range and every parent before its child: the one check of bone
    // order, shared by ValidateSkeleton and CreateBindPose.
    Result ValidateBoneParents(const zvRigRSF::Skeleton& skeleton);
    // The size of an instance's influence buffer: the larger of the mesh set's max_bone_count and the
    // skeleton's bone count.
    uint32_t GetInfluenceCount(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set);

    // ---- instances (rig.cpp) ----
    // Back to each slot's active attachment and colour of its MeshSlot; nothing without a skin.
    void ResetMeshSlotPose(HRigInstance instance);
    // The slot's attachment index in the mesh set for its current pose, or -1 when it shows nothing
    // (none set, or an index outside its lists).
    int32_t GetActiveMeshIndex(const RigInstance* instance, uint32_t slot);

    // ---- skinned vertices (rig_vertex.cpp) ----
    // The skinning passes run in their AVX2 and FMA build where the processor has both, unless the
    // baseline build is asked for here (tests and benchmarks compare the two).
    void SetBaselineSkinning(bool baseline);
    bool SkinningUsesAvx2Fma();
}

#endif
