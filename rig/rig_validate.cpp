// Checks of rig data before an instance points into it. Every index the frame update, the players and
// the vertex generation follow within one message is tested here once, when the owner loads that
// message, so that the per-frame code can index directly. The few indices from one message into another
// (an IK track's constraint, a mesh track's slot) are checked against the set once, and the frame code
// still skips them when out of range: a reload may pair a message with parts it was never checked with.
#include <math.h>

#include "rig/rig_private.h"

namespace zvRig
{
    // Slots and influences per mesh set.
    static const uint32_t MAX_COUNT = 65535;

    // Returns at the first bad bone, so one call logs at most one error. A skeleton with no bones
    // passes, because the loop never runs.
    Result ValidateBoneParents(const zvRigRSF::Skeleton& skeleton)
    {
        // The limit is on the count, not on the last index: 65535 bones pass, since their highest
        // index is 65534, and 65536 bones fail.
        uint32_t bone_count = skeleton.m_Bones.m_Count;
        // 65535 is the "no parent" value, so no bone may have that index.
        if (bone_count > INVALID_BONE_INDEX)
        {
            ZV_LOG_ERROR("Skeleton has %u bones, more than %u.", bone_count, INVALID_BONE_INDEX);
            return RESULT_ERROR;
        }
        // Parents before children also rules out cycles: every chain of parents ends at the root.
        for (uint32_t i = 0; i < bone_count; ++i)
        {
            uint32_t parent = skeleton.m_Bones.m_Data[i].m_Parent;
            // Bone 0 must be the root and is the only one: for a later bone the "no parent" value
            // 65535 is never below i, which is at most 65534. A bone that names itself fails as
            // well, for example bone 3 with parent 3. Code that walks the bones in index order can
            // therefore rely on the parent having been handled already.
            bool ok = i == 0 ? parent == INVALID_BONE_INDEX : parent < i;
            if (!ok)
            {
                ZV_LOG_ERROR("Bone %u has the parent %u; a parent must come before its child and the root has none.",
                             i, parent);
                return RESULT_ERROR;
            }
        }
        return RESULT_OK;
    }

    // Checks what the skeleton can prove alone. The bone order comes first, so the constraint loop
    // below works with a bone count already known to be within the index range.
    Result ValidateSkeleton(const zvRigRSF::Skeleton& skeleton)
    {
        if (ValidateBoneParents(skeleton) != RESULT_OK)
            return RESULT_ERROR;
        uint32_t bone_count = skeleton.m_Bones.m_Count;
        for (uint32_t i = 0; i < skeleton.m_Iks.m_Count; ++i)
        {
            const zvRigRSF::IK& ik = skeleton.m_Iks.m_Data[i];
            // All three are plain indices into the bone array, so each must be below the count.
            // The "no parent" value cannot slip through as a bone here, because the count is at
            // most 65535. In a skeleton without bones any constraint fails.
            if (ik.m_Parent >= bone_count || ik.m_Child >= bone_count || ik.m_Target >= bone_count)
            {
                ZV_LOG_ERROR("IK constraint %u names bones %u, %u, %u of %u.", i, ik.m_Parent, ik.m_Child, ik.m_Target,
                             bone_count);
                return RESULT_ERROR;
            }
        }
        return RESULT_OK;
    }

    // A channel with keys must hold the key after the last one the animation reaches.
    static bool HasKeys(uint32_t value_count, uint32_t values_per_key, double key_count)
    {
        // An empty channel passes: the track simply does not animate that property. Otherwise the
        // array is flat, so 32 keys of 3 values need 96 entries and 95 fail; extra entries are
        // accepted. The product is made in double because key_count can reach about 1e18, far
        // beyond 32 bits.
        return value_count == 0 || (double)value_count >= key_count * values_per_key;
    }

    // Key counts are shared by every kind of track: sampling reads keys s and s + 1, s up to duration x
    // sample rate, truncated.
    static double KeyCount(const zvRigRSF::RigAnimation& animation)
    {
        // One key for s = 0 and one for the s + 1 read at the end make the 2. A duration of 1 at
        // 30 samples gives 30 + 2 = 32 keys, indices 0 to 31; 0.5 at 25 gives 12.5, truncated to
        // 12, so 14 keys. A zero duration still needs 2 keys.
        return floor((double)(animation.m_Duration * animation.m_SampleRate)) + 2.0;
    }

    // Checks the animation without knowing the skeleton or mesh set it will be paired with; what
    // it names in those is left to ValidateAnimationAgainst. The index `a` serves only the error
    // messages.
    static Result ValidateAnimation(const zvRigRSF::RigAnimation& animation, uint32_t a)
    {
        // Written as negations so that NaN fails too.
        if (!(animation.m_Duration >= 0.0f && animation.m_Duration < 1e9f) ||
            !(animation.m_SampleRate >= 0.0f && animation.m_SampleRate < 1e9f))
        {
            ZV_LOG_ERROR("Animation %u: duration %f or sample rate %f is out of range.", a, animation.m_Duration,
                         animation.m_SampleRate);
            return RESULT_ERROR;
        }
        // Taken only after the range test above: with both factors finite and not negative, the
        // product is finite too and the count is at least 2.
        double key_count = KeyCount(animation);

        for (uint32_t t = 0; t < animation.m_Tracks.m_Count; ++t)
        {
            const zvRigRSF::AnimationTrack& track = animation.m_Tracks.m_Data[t];
            // Positions and scales hold 3 floats per key, rotations 4. Each channel is judged
            // separately, so a track may carry rotations alone.
            if (!HasKeys(track.m_Positions.m_Count, 3, key_count) || !HasKeys(track.m_Rotations.m_Count, 4, key_count) ||
                !HasKeys(track.m_Scale.m_Count, 3, key_count))
            {
                ZV_LOG_ERROR("Animation %u, track %u: fewer keys than the animation needs (%.0f).", a, t, key_count);
                return RESULT_ERROR;
            }
        }

        for (uint32_t t = 0; t < animation.m_IkTracks.m_Count; ++t)
        {
            const zvRigRSF::IKAnimationTrack& track = animation.m_IkTracks.m_Data[t];
            if (!HasKeys(track.m_Mix.m_Count, 1, key_count) || !HasKeys(track.m_Positive.m_Count, 1, key_count))
            {
                ZV_LOG_ERROR("Animation %u, IK track %u: fewer keys than the animation needs (%.0f).", a, t, key_count);
                return RESULT_ERROR;
            }
        }

        for (uint32_t t = 0; t < animation.m_MeshTracks.m_Count; ++t)
        {
            const zvRigRSF::MeshAnimationTrack& track = animation.m_MeshTracks.m_Data[t];
            if (!HasKeys(track.m_OrderOffset.m_Count, 1, key_count) ||
                !HasKeys(track.m_MeshAttachment.m_Count, 1, key_count) ||
                !HasKeys(track.m_SlotColors.m_Count, 4, key_count))
            {
                ZV_LOG_ERROR("Animation %u, mesh track %u: fewer keys than the animation needs (%.0f).", a, t, key_count);
                return RESULT_ERROR;
            }
            for (uint32_t k = 0; k < track.m_MeshAttachment.m_Count; ++k)
            {
                // -1 is a valid key and means no attachment; anything lower is refused. There is
                // no upper test here, since the attachment lists belong to the mesh set's slots
                // and this function sees the animation alone.
                if (track.m_MeshAttachment.m_Data[k] < -1)
                {
                    ZV_LOG_ERROR("Animation %u, mesh track %u: attachment %d.", a, t, track.m_MeshAttachment.m_Data[k]);
                    return RESULT_ERROR;
                }
            }
        }
        return RESULT_OK;
    }

    // What an animation names in the skeleton and the mesh set: IK constraints, slots, and the positions
    // that draw-order offsets move slots to.
    static Result ValidateAnimationAgainst(const zvRigRSF::RigAnimation& animation, uint32_t a,
                                           const zvRigRSF::Skeleton* skeleton, uint32_t slot_count)
    {
        // The zero is a placeholder for a null skeleton. The loop condition below tests the
        // pointer as well, so without a skeleton the IK tracks are skipped rather than refused.
        uint32_t ik_count = skeleton ? skeleton->m_Iks.m_Count : 0;
        for (uint32_t t = 0; skeleton && t < animation.m_IkTracks.m_Count; ++t)
        {
            const zvRigRSF::IKAnimationTrack& track = animation.m_IkTracks.m_Data[t];
            if (track.m_IkIndex >= ik_count)
            {
                ZV_LOG_ERROR("Animation %u, IK track %u: constraint %u of %u.", a, t, track.m_IkIndex, ik_count);
                return RESULT_ERROR;
            }
        }
        for (uint32_t t = 0; t < animation.m_MeshTracks.m_Count; ++t)
        {
            const zvRigRSF::MeshAnimationTrack& track = animation.m_MeshTracks.m_Data[t];
            // Mesh tracks have no such exemption: the caller passes a slot count of 0 when there
            // is no mesh set, and then any mesh track fails here.
            if (track.m_MeshSlot >= slot_count)
            {
                ZV_LOG_ERROR("Animation %u, mesh track %u: slot %u of %u.", a, t, track.m_MeshSlot, slot_count);
                return RESULT_ERROR;
            }
            for (uint32_t k = 0; k < track.m_OrderOffset.m_Count; ++k)
            {
                int32_t offset = track.m_OrderOffset.m_Data[k];
                // Added in signed 64 bits so that a negative result stays negative and nothing
                // wraps. With 4 slots, slot 1 and offset 2 give position 3, which passes; offset 3
                // gives 4 and slot 2 with offset -3 gives -1, and both fail.
                int64_t position = (int64_t)track.m_MeshSlot + offset;
                // NO_DRAW_ORDER_OFFSET marks a key without an offset, so the position computed
                // from it means nothing and must not be tested.
                if (offset != NO_DRAW_ORDER_OFFSET && (position < 0 || position >= (int64_t)slot_count))
                {
                    ZV_LOG_ERROR("Animation %u, mesh track %u: draw-order offset %d moves slot %u outside %u slots.", a,
                                 t, offset, track.m_MeshSlot, slot_count);
                    return RESULT_ERROR;
                }
            }
        }
        return RESULT_OK;
    }

    static bool IndicesBelow(const uint32_t* indices, uint32_t count, uint32_t limit)
    {
        // With a count of 0 the pointer is never read and the result is true, so absent index
        // arrays pass. A limit of 0 refuses any index.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (indices[i] >= limit)
                return false;
        }
        return true;
    }

    static Result ValidateMesh(const zvRigRSF::Mesh& mesh, uint32_t m)
    {
        // Rounds down, so it is exact only once the remainder has been ruled out below: 10 floats
        // would count as 3 positions, but fail as not being 3 each.
        uint32_t position_count = mesh.m_Positions.m_Count / 3;
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        const char* fault = 0;
        // The chain stops at the first fault, and its order matters. The length of the texture
        // coordinate indices is compared with vertex_count before that many are read. Without such
        // indices the position indices are tested against the texture coordinates instead, because
        // GetTexcoord falls back to them: a highest index of 3 then needs 8 floats. Normals and
        // influences may be absent altogether.
        if (mesh.m_Positions.m_Count % 3 != 0)
            fault = "positions are not 3 floats each";
        else if (!IndicesBelow(mesh.m_PositionIndices.m_Data, vertex_count, position_count))
            fault = "a position index is out of range";
        else if (mesh.m_Texcoord0Indices.m_Count != 0 && mesh.m_Texcoord0Indices.m_Count != vertex_count)
            fault = "texture coordinate indices do not match the vertices";
        else if (mesh.m_Texcoord0Indices.m_Count != 0 &&
                 !IndicesBelow(mesh.m_Texcoord0Indices.m_Data, vertex_count, mesh.m_Texcoord0.m_Count / 2))
            fault = "a texture coordinate index is out of range";
        else if (mesh.m_Texcoord0Indices.m_Count == 0 &&
                 !IndicesBelow(mesh.m_PositionIndices.m_Data, vertex_count, mesh.m_Texcoord0.m_Count / 2))
            fault = "fewer texture coordinates than positions in use";
        else if (mesh.m_NormalsIndices.m_Count != 0 && mesh.m_NormalsIndices.m_Count != vertex_count)
            fault = "normal indices do not match the vertices";
        else if (!IndicesBelow(mesh.m_NormalsIndices.m_Data, mesh.m_NormalsIndices.m_Count, mesh.m_Normals.m_Count / 3))
            fault = "a normal index is out of range";
        else if (mesh.m_BoneIndices.m_Count != 0 &&
                 (mesh.m_BoneIndices.m_Count / 4 < position_count || mesh.m_Weights.m_Count / 4 < position_count))
            fault = "fewer than 4 weights and influences per position";
        else if (mesh.m_MeshColor.m_Count != 0 && mesh.m_MeshColor.m_Count < 4)
            fault = "the mesh colour has fewer than 4 components";
        if (fault)
        {
            ZV_LOG_ERROR("Mesh %u: %s.", m, fault);
            return RESULT_ERROR;
        }
        return RESULT_OK;
    }

    // The counts are bounded first, then the entries are checked, then the meshes they refer to.
    // An attachment is only compared with the number of meshes, so it may name a mesh whose own
    // check comes later in the same call.
    Result ValidateMeshSet(const zvRigRSF::MeshSet& mesh_set)
    {
        uint32_t mesh_count = mesh_set.m_MeshAttachments.m_Count;
        // Instances size their slot arrays and the influence buffer from these counts.
        if (mesh_set.m_SlotCount > MAX_COUNT || mesh_set.m_MaxBoneCount > MAX_COUNT)
        {
            ZV_LOG_ERROR("Mesh set has %u slots and %u bones; at most %u of each are allowed.", mesh_set.m_SlotCount,
                         mesh_set.m_MaxBoneCount, MAX_COUNT);
            return RESULT_ERROR;
        }
        for (uint32_t e = 0; e < mesh_set.m_MeshEntries.m_Count; ++e)
        {
            const zvRigRSF::MeshEntry& entry = mesh_set.m_MeshEntries.m_Data[e];
            // Every entry must have exactly the set's slot count, so a slot index that is valid
            // for one entry is valid for all of them.
            if (entry.m_MeshSlots.m_Count != mesh_set.m_SlotCount)
            {
                ZV_LOG_ERROR("Mesh entry %u has %u slots, the mesh set %u.", e, entry.m_MeshSlots.m_Count,
                             mesh_set.m_SlotCount);
                return RESULT_ERROR;
            }
            for (uint32_t s = 0; s < entry.m_MeshSlots.m_Count; ++s)
            {
                const zvRigRSF::MeshSlot& slot = entry.m_MeshSlots.m_Data[s];
                for (uint32_t i = 0; i < slot.m_MeshAttachments.m_Count; ++i)
                {
                    uint32_t mesh = slot.m_MeshAttachments.m_Data[i];
                    // INVALID_ATTACHMENT is exempt from the range test, so a slot can list an
                    // empty choice among its meshes.
                    if (mesh != INVALID_ATTACHMENT && mesh >= mesh_count)
                    {
                        ZV_LOG_ERROR("Mesh entry %u, slot %u: attachment %u of %u.", e, s, mesh, mesh_count);
                        return RESULT_ERROR;
                    }
                }
                // An empty colour is accepted, but a partial one is not, so a reader that finds
                // any component can read four.
                if (slot.m_SlotColor.m_Count != 0 && slot.m_SlotColor.m_Count < 4)
                {
                    ZV_LOG_ERROR("Mesh entry %u, slot %u: the colour has fewer than 4 components.", e, s);
                    return RESULT_ERROR;
                }
            }
        }
        for (uint32_t m = 0; m < mesh_count; ++m)
        {
            Result result = ValidateMesh(mesh_set.m_MeshAttachments.m_Data[m], m);
            if (result != RESULT_OK)
                return result;
        }
        return RESULT_OK;
    }

    // Covers each animation by itself and stops at the first failure. Passing here says nothing
    // about constraint or slot indices; those need ValidateRigSet with the actual partners.
    Result ValidateAnimationSet(const zvRigRSF::AnimationSet& animation_set)
    {
        for (uint32_t a = 0; a < animation_set.m_Animations.m_Count; ++a)
        {
            if (ValidateAnimation(animation_set.m_Animations.m_Data[a], a) != RESULT_OK)
                return RESULT_ERROR;
        }
        return RESULT_OK;
    }

    // Skinning reads the influence buffer at every influence index; an instance sizes that buffer by the
    // larger of the mesh set's bone count and the skeleton's (without a skeleton nothing is skinned).
    static Result ValidateInfluences(const zvRigRSF::Skeleton& skeleton, const zvRigRSF::MeshSet& mesh_set)
    {
        // Uses the same function that defines the buffer size, so the test and the allocation
        // cannot drift apart. With a max_bone_count of 40 and 52 bones the limit is 52: index 51
        // passes and 52 fails.
        uint32_t influence_count = GetInfluenceCount(&skeleton, &mesh_set);
        for (uint32_t m = 0; m < mesh_set.m_MeshAttachments.m_Count; ++m)
        {
            const zvRigRSF::Mesh& mesh = mesh_set.m_MeshAttachments.m_Data[m];
            for (uint32_t i = 0; i < mesh.m_BoneIndices.m_Count; ++i)
            {
                // Every stored index is tested whatever its weight, so an unused influence with
                // weight 0 must still hold an index in range.
                if (mesh.m_BoneIndices.m_Data[i] >= influence_count)
                {
                    ZV_LOG_ERROR("Mesh %u: influence index %u is not below the bone count %u.", m,
                                 mesh.m_BoneIndices.m_Data[i], influence_count);
                    return RESULT_ERROR;
                }
            }
        }
        return RESULT_OK;
    }

    uint32_t GetInfluenceCount(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set)
    {
        // Either pointer may be null and then counts as 0; with both null the result is 0.
        uint32_t count = mesh_set ? mesh_set->m_MaxBoneCount : 0;
        if (skeleton && skeleton->m_Bones.m_Count > count)
            count = skeleton->m_Bones.m_Count;
        return count;
    }

    // Tests only the indices that lead from one part into another, and takes the parts' own checks
    // as done. Any part may be null; without an animation set only the influences are left to
    // test.
    Result ValidateRigSet(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                          const zvRigRSF::AnimationSet* animation_set)
    {
        if (skeleton && mesh_set && ValidateInfluences(*skeleton, *mesh_set) != RESULT_OK)
            return RESULT_ERROR;
        if (!animation_set)
            return RESULT_OK;
        uint32_t slot_count = mesh_set ? mesh_set->m_SlotCount : 0;
        for (uint32_t a = 0; a < animation_set->m_Animations.m_Count; ++a)
        {
            if (ValidateAnimationAgainst(animation_set->m_Animations.m_Data[a], a, skeleton, slot_count) != RESULT_OK)
                return RESULT_ERROR;
        }
        return RESULT_OK;
    }

    RigSetCheck::RigSetCheck()
    : m_Passed(false)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            // The cleared values are not a match for a set of three null parts, because
            // CheckRigSet ignores them until m_Passed is true.
            m_Parts[i] = 0;
            m_Versions[i] = 0;
        }
    }

    // Remembers the last set that passed, so that repeated calls with the same parts skip the walk
    // over every influence and key. It runs ValidateRigSet only, so each part must have gone
    // through its own check beforehand.
    Result CheckRigSet(RigSetCheck* check, const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                       const zvRigRSF::AnimationSet* animation_set, const uint32_t versions[3])
    {
        const void* parts[3] = { skeleton, mesh_set, animation_set };
        if (check && check->m_Passed)
        {
            bool same = true;
            // The pointer alone is not enough, as a part may change at the same address. The
            // caller must therefore give a part a new version whenever its contents change, or the
            // old pass is returned for the new data.
            for (uint32_t i = 0; i < 3; ++i)
                same = same && check->m_Parts[i] == parts[i] && check->m_Versions[i] == versions[i];
            if (same)
                return RESULT_OK;
        }
        // Without a `check` nothing can be remembered, and each call validates in full.
        Result r = ValidateRigSet(skeleton, mesh_set, animation_set);
        if (!check)
            return r;
        // A failure clears the earlier pass, and the parts recorded after it are not consulted.
        // The same bad set is thus validated, and its error logged, again on each call.
        check->m_Passed = r == RESULT_OK;
        for (uint32_t i = 0; i < 3; ++i)
        {
            check->m_Parts[i] = parts[i];
            check->m_Versions[i] = versions[i];
        }
        return r;
    }

    // The full check for an owner that has the parts together. Null parts are skipped, so three
    // nulls give RESULT_OK.
    Result ValidateRigData(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                           const zvRigRSF::AnimationSet* animation_set)
    {
        if (skeleton && ValidateSkeleton(*skeleton) != RESULT_OK)
            return RESULT_ERROR;
        if (mesh_set && ValidateMeshSet(*mesh_set) != RESULT_OK)
            return RESULT_ERROR;
        if (animation_set && ValidateAnimationSet(*animation_set) != RESULT_OK)
            return RESULT_ERROR;
        // Runs last, so a part that is faulty in itself is reported as such before any mismatch
        // between parts.
        return ValidateRigSet(skeleton, mesh_set, animation_set);
    }
}
