// The frame update: players advance, their animations are sampled into the local pose (blended during a
// cross-fade), slots take their animated colour, attachment and draw order, the pose is composed with
// the bind pose and the IK constraints are applied; then the owners' pose callbacks run.
#include <math.h>

#include "zvlib/math.h"
#include "zvlib/profile.h"
#include "zvlib/vmath.h"
#include "rig/rig_private.h"

namespace zvRig
{
    using zvTransform::Transform;

    // Interpolates between keys s and s + 1 of a flat float array, so key s + 1 must exist;
    // ApplyAnimation picks s so that it does. The two samplers below rely on the same.
    static Vector3 SampleVec3(uint32_t s, float fraction, const float* data)
    {
        const float* a = data + s * 3;
        const float* b = a + 3;
        return zvVectormath::lerp(fraction, Vector3(a[0], a[1], a[2]), Vector3(b[0], b[1], b[2]));
    }

    static Vector4 SampleVec4(uint32_t s, float fraction, const float* data)
    {
        const float* a = data + s * 4;
        const float* b = a + 4;
        return zvVectormath::lerp(fraction, Vector4(a[0], a[1], a[2], a[3]), Vector4(b[0], b[1], b[2], b[3]));
    }

    static Quat SampleQuat(uint32_t s, float fraction, const float* data)
    {
        const float* a = data + s * 4;
        const float* b = a + 4;
        return zvVectormath::slerp(fraction, Quat(a[0], a[1], a[2], a[3]), Quat(b[0], b[1], b[2], b[3]));
    }

    // Samples one player into the shared pose. With w below 1 the samples are mixed over what the
    // pose already holds, so the order of the two calls in a cross-fade matters. drives_slots
    // limits attachments and draw order to one player, since these cannot be mixed.
    static void ApplyAnimation(RigPlayer* player, zvArray<Transform>& pose, const zvArray<uint32_t>& track_idx_to_pose,
                               zvArray<IKAnimation>& ik_animation, zvArray<MeshSlotPose>& slot_pose, bool drives_slots,
                               int* deltas, uint32_t* slot_changed, float w)
    {
        const zvRigRSF::RigAnimation* animation = player->m_Animation;
        if (!animation)
            return;
        float duration = GetCursorDuration(player, animation);
        float t = CursorToTime(player->m_Backwards, player->m_Playback == PLAYBACK_ONCE_PINGPONG, player->m_Cursor,
                               duration);
        float x = t * animation->m_SampleRate;
        // The rig data holds keys up to the one after duration x sample rate; keep s within them whatever
        // the cursor (a NaN counts as 0).
        float last = floorf(animation->m_Duration * animation->m_SampleRate);
        if (!(x >= 0.0f))
            x = 0.0f;
        if (x > last + 1.0f)
            x = last + 1.0f;
        uint32_t s = (uint32_t)x;
        float fraction = x - (float)s;
        // Reached only when x sits at its upper limit. For 1 s at 30 samples per second, last is
        // 30 and x stops at 31; s = 31 would read key 32, so key 30 with fraction 1 is used, which
        // gives key 31 itself.
        if ((float)s > last)
        {
            s = (uint32_t)last;
            fraction = 1.0f;
        }
        // For tracks that step instead of interpolating: x = 12.6 picks key 13. Taken after the
        // clamp, so it cannot pass the last key.
        uint32_t nearest = (uint32_t)(x + 0.5f);

        for (uint32_t i = 0; i < animation->m_Tracks.m_Count; ++i)
        {
            const zvRigRSF::AnimationTrack& track = animation->m_Tracks.m_Data[i];
            if (track.m_BoneIndex >= track_idx_to_pose.Size())
                continue;
            Transform& transform = pose[track_idx_to_pose[track.m_BoneIndex]];
            // With the full weight the samples replace the pose: what the blend gives, without its rounding
            // (and without the blend's arc cosine and sines, the costly part of a rotation).
            if (w == 1.0f)
            {
                if (track.m_Positions.m_Count)
                    transform.m_Translation = SampleVec3(s, fraction, track.m_Positions.m_Data);
                if (track.m_Rotations.m_Count)
                    transform.m_Rotation = SampleQuat(s, fraction, track.m_Rotations.m_Data);
                if (track.m_Scale.m_Count)
                    transform.m_Scale = SampleVec3(s, fraction, track.m_Scale.m_Data);
                continue;
            }
            if (track.m_Positions.m_Count)
                transform.m_Translation = zvVectormath::lerp(w, transform.m_Translation,
                                                             SampleVec3(s, fraction, track.m_Positions.m_Data));
            if (track.m_Rotations.m_Count)
                transform.m_Rotation = zvVectormath::slerp(w, transform.m_Rotation,
                                                           SampleQuat(s, fraction, track.m_Rotations.m_Data));
            if (track.m_Scale.m_Count)
                transform.m_Scale = zvVectormath::lerp(w, transform.m_Scale, SampleVec3(s, fraction, track.m_Scale.m_Data));
        }

        for (uint32_t i = 0; i < animation->m_IkTracks.m_Count; ++i)
        {
            const zvRigRSF::IKAnimationTrack& track = animation->m_IkTracks.m_Data[i];
            // The indices into another message (constraints of the skeleton, slots of the mesh set) were
            // checked with the set the owner loaded; a part reloaded alone is only checked by itself.
            if (track.m_IkIndex >= ik_animation.Size())
                continue;
            IKAnimation& entry = ik_animation[track.m_IkIndex];
            if (track.m_Mix.m_Count)
            {
                float mix = zvMath::LinearBezier(fraction, track.m_Mix.m_Data[s], track.m_Mix.m_Data[s + 1]);
                entry.m_Mix = zvMath::LinearBezier(w, entry.m_Mix, mix);
            }
            // A flag cannot be mixed, so it goes to the player with the larger share. The first
            // player applied has w = 1 and sets it; the second replaces it only from half weight
            // on.
            if (track.m_Positive.m_Count && w >= 0.5f)
                entry.m_Positive = track.m_Positive.m_Data[s];
        }

        for (uint32_t i = 0; i < animation->m_MeshTracks.m_Count; ++i)
        {
            const zvRigRSF::MeshAnimationTrack& track = animation->m_MeshTracks.m_Data[i];
            uint32_t k = track.m_MeshSlot;
            if (k >= slot_pose.Size())
                continue;
            MeshSlotPose& slot = slot_pose[k];
            if (track.m_SlotColors.m_Count)
            {
                Vector4 current(slot.m_SlotColor[0], slot.m_SlotColor[1], slot.m_SlotColor[2], slot.m_SlotColor[3]);
                Vector4 color = zvVectormath::lerp(w, current, SampleVec4(s, fraction, track.m_SlotColors.m_Data));
                slot.m_SlotColor[0] = color.x;
                slot.m_SlotColor[1] = color.y;
                slot.m_SlotColor[2] = color.z;
                slot.m_SlotColor[3] = color.w;
            }
            if (track.m_MeshAttachment.m_Count && drives_slots)
                slot.m_ActiveAttachment = track.m_MeshAttachment.m_Data[nearest];
            if (track.m_OrderOffset.m_Count && drives_slots)
            {
                deltas[k] = track.m_OrderOffset.m_Data[nearest];
                ++*slot_changed;
            }
        }
    }

    // Entry p of draw_order receives the slot drawn at position p. Slots with an offset are placed
    // first, and the rest fill the gaps in their own order. With four slots and -2 on slot 3, slot
    // 3 goes to position 1 and the result is 0, 3, 1, 2. The scratch array unchanged needs room
    // for count entries.
    void UpdateSlotDrawOrder(zvArray<int>& draw_order, const int* deltas, uint32_t count, zvArray<int>& unchanged)
    {
        int n = (int)count;
        for (int p = 0; p < n; ++p)
            draw_order[p] = -1;
        uint32_t u = 0;
        int o = 0;
        for (int i = 0; i < n; ++i)
        {
            int d = deltas[i];
            // An offset of 0 differs from no offset: it pins the slot to its own position, while a
            // slot without one may be pushed along.
            if (d == NO_DRAW_ORDER_OFFSET)
                continue;
            while (o != i)
                unchanged[u++] = o++;
            // Two slots that land on one position (keys of different tracks may agree), or an offset
            // outside the slots, would leave the free positions and the free slots unequal in number:
            // such a slot flows with the unchanged ones instead.
            int target = o + d;
            if (target >= 0 && target < n && draw_order[target] == -1)
                draw_order[target] = o;
            else
                unchanged[u++] = o;
            o++;
        }
        while (o < n)
            unchanged[u++] = o++;
        // Placed and collected slots add up to count, so there are as many free positions as
        // entries in unchanged, and u ends at 0. Walking both from the back keeps the collected
        // slots in order.
        for (int p = n - 1; p >= 0; --p)
        {
            if (draw_order[p] == -1)
                draw_order[p] = unchanged[--u];
        }
    }

    // Model-space transform of `bone` when `t` is its local pose.
    static Transform GetPoseTransform(const zvArray<RigBone>& bind_pose, const zvArray<Transform>& pose, Transform t,
                                      uint32_t bone)
    {
        // Climbs to the root, multiplying by each ancestor's local transform. The pose must
        // already include the bind pose, which is why IK runs after that step.
        while (bind_pose[bone].m_ParentIndex != INVALID_BONE_INDEX)
        {
            bone = bind_pose[bone].m_ParentIndex;
            t = zvTransform::Mul(pose[bone], t);
        }
        return t;
    }

    // Z angle in radians of the bone's bind rotation, taken through the Euler conversion with the
    // components in the order z, y, x, w.
    static float ToEulerZ(const RigBone& bone)
    {
        const Quat& q = bone.m_LocalToParent.m_Rotation;
        Vector3 euler = zvVMath::QuatToEuler(q.z, q.y, q.x, q.w);
        return euler.z * ((float)M_PI / 180.0f);
    }

    // Turns the bone around Z towards the target, starting from its bind angle and not its
    // animated one, and replaces the whole rotation. A bind angle of 10 degrees, a target at 50
    // and a mix of 0.5 give 30. With mix 0 the animated rotation stays.
    static void ApplyOneBoneIKConstraint(const zvArray<RigBone>& bind_pose, zvArray<Transform>& pose, uint32_t parent,
                                         float mix, const Vector3& parent_pos, const Vector3& target_pos)
    {
        if (mix == 0.0f)
            return;
        float angle = ToEulerZ(bind_pose[parent]);
        float ik = atan2f(target_pos.y - parent_pos.y, target_pos.x - parent_pos.x);
        float rotation = angle + (ik - angle) * mix;
        pose[parent].m_Rotation = zvVMath::QuatFromAngle(2, rotation);
    }

    // Solves the triangle of parent, child and child tip with the law of cosines in the XY plane.
    // Both positions must be in the space of the parent bone's parent. With both lengths 1 and a
    // target at (1, 1) from the parent, child_angle is 90 degrees and parent_angle 0.
    static void ApplyTwoBoneIKConstraint(const zvArray<RigBone>& bind_pose, zvArray<Transform>& pose, uint32_t parent,
                                         uint32_t child, bool bend_positive, float mix, const Vector3& parent_pos,
                                         const Vector3& target_pos)
    {
        if (mix == 0.0f)
            return;
        float pr = ToEulerZ(bind_pose[parent]);
        float cr = ToEulerZ(bind_pose[child]);
        float tx = target_pos.x - parent_pos.x;
        float ty = target_pos.y - parent_pos.y;
        const Vector3& child_bind = bind_pose[child].m_LocalToParent.m_Translation;
        float cx = child_bind.x, cy = child_bind.y;
        float offset = atan2f(cy, cx);
        float l1 = sqrtf(cx * cx + cy * cy);
        float l2 = bind_pose[child].m_Length;
        float denominator = 2.0f * l1 * l2;
        // With a bone of almost no length there is no triangle to solve and the division below
        // would blow up. Only the child turns then; the parent keeps its animated rotation.
        if (denominator < 0.0001f)
        {
            cr = cr + (atan2f(ty, tx) - pr - cr) * mix;
            pose[child].m_Rotation = zvVMath::QuatFromAngle(2, cr);
            return;
        }
        float cos_angle = (tx * tx + ty * ty - l1 * l1 - l2 * l2) / denominator;
        // A target out of reach, or too close, puts the cosine outside -1 to 1, where acosf
        // returns NaN. At distance 3 with both lengths 1 it is 3.5 and becomes 1, so the child
        // angle is 0 and the arm is straight.
        cos_angle = cos_angle < -1.0f ? -1.0f : (cos_angle > 1.0f ? 1.0f : cos_angle);
        float child_angle = acosf(cos_angle);
        // Two mirrored bends reach the same target; acosf gives the positive one.
        if (!bend_positive)
            child_angle = -child_angle;
        float adjacent = l1 + l2 * cos_angle;
        float opposite = l2 * sinf(child_angle);
        float parent_angle = atan2f(ty * adjacent - tx * opposite, tx * adjacent + ty * opposite);
        pr = (parent_angle - offset - pr) * mix;
        cr = (child_angle + offset - cr) * mix;
        pose[parent].m_Rotation = zvVMath::QuatFromAngle(2, pr);
        pose[child].m_Rotation = zvVMath::QuatFromAngle(2, cr);
    }

    // Constraints run in skeleton order, and each reads the pose as the earlier ones left it, so
    // the transforms are computed anew every time. m_IKTargets and m_IKAnimation need an entry for
    // every constraint.
    static void ApplyIK(HRigInstance instance)
    {
        const zvRigRSF::Skeleton* skeleton = instance->m_Skeleton;
        const zvArray<RigBone>& bind_pose = *instance->m_BindPose;
        zvArray<Transform>& pose = instance->m_Pose;
        for (uint32_t i = 0; i < skeleton->m_Iks.m_Count; ++i)
        {
            const zvRigRSF::IK& ik = skeleton->m_Iks.m_Data[i];
            Transform parent_t = GetPoseTransform(bind_pose, pose, pose[ik.m_Parent], ik.m_Parent);
            Transform target_t = GetPoseTransform(bind_pose, pose, pose[ik.m_Target], ik.m_Target);
            uint32_t q = bind_pose[ik.m_Parent].m_ParentIndex;
            bool has_q = q != INVALID_BONE_INDEX;
            Transform e;
            e.SetIdentity();
            if (has_q)
            {
                // Takes model space into the space of the parent bone's parent, in which the
                // bone's local rotation is expressed. For a root bone model space already is that
                // space, and e stays the identity.
                e = zvTransform::Inv(GetPoseTransform(bind_pose, pose, pose[q], q));
                parent_t = zvTransform::Mul(e, parent_t);
                target_t = zvTransform::Mul(e, target_t);
            }
            Vector3 parent_pos = parent_t.m_Translation;
            Vector3 target_pos = target_t.m_Translation;

            IKTarget& target = instance->m_IKTargets[i];
            if (target.m_Mix != 0.0f)
            {
                Vector3 goal = target_pos;
                if (target.m_Callback)
                {
                    goal = target.m_Callback(&target);
                    // The callback's position is in model space; the constraint works in the space of the
                    // parent bone's parent, translation included.
                    if (has_q)
                        goal = Vector3(zvTransform::Apply(e, Point3(goal)));
                }
                else
                {
                    // A mix without a callback has nothing to aim at: the entry is cleared, and m
                    // = 0 below leaves the animated target position in place.
                    target.m_UserHash = 0;
                    target.m_Mix = 0.0f;
                }
                // Read after the callback, which gets the entry itself and may have changed the
                // mix.
                float m = target.m_Mix;
                target_pos = m == 1.0f ? goal : zvVectormath::lerp(m, target_pos, goal);
            }

            const IKAnimation& animation = instance->m_IKAnimation[i];
            if (ik.m_Child == ik.m_Parent)
                ApplyOneBoneIKConstraint(bind_pose, pose, ik.m_Parent, animation.m_Mix, parent_pos, target_pos);
            else
                ApplyTwoBoneIKConstraint(bind_pose, pose, ik.m_Parent, ik.m_Child, animation.m_Positive, animation.m_Mix,
                                         parent_pos, target_pos);
        }
    }

    // The steps depend on each other: the fade advances before the weights are taken, players are
    // updated before they are sampled, and the bind pose is composed in before IK. A disabled
    // instance stands still, with its cursors, fade and pose unchanged.
    void DoAnimate(HRigContext context, HRigInstance instance, float dt)
    {
        if (instance->m_Pose.Empty() || !instance->m_Enabled)
            return;

        const zvRigRSF::Skeleton* skeleton = instance->m_Skeleton;
        const zvArray<RigBone>& bind_pose = *instance->m_BindPose;
        zvArray<Transform>& pose = instance->m_Pose;
        uint32_t bone_count = pose.Size();
        // Samples are relative to the bind pose. Identity means no change from it, so bones
        // without a track end up in the bind pose.
        for (uint32_t i = 0; i < bone_count; ++i)
            pose[i].SetIdentity();
        for (uint32_t i = 0; i < instance->m_IKAnimation.Size(); ++i)
        {
            // Back to the skeleton's values each frame, because the IK tracks blend onto whatever
            // is here.
            instance->m_IKAnimation[i].m_Mix = skeleton->m_Iks.m_Data[i].m_Mix;
            instance->m_IKAnimation[i].m_Positive = skeleton->m_Iks.m_Data[i].m_Positive;
        }

        UpdateBlend(instance, dt);

        RigPlayer* player = GetPlayer(instance);
        if (player->m_Initial)
        {
            ResetMeshSlotPose(instance);
            player->m_Initial = 0;
        }

        uint32_t slot_count = instance->m_MeshSlotPose.Size();
        zvArray<int>& deltas = context->m_ScratchDrawOrderDeltas;
        // The scratch arrays belong to the context and serve one instance after another, so they
        // may still hold another instance's values; the loop below rewrites every entry.
        if (deltas.Capacity() < slot_count)
            deltas.OffsetCapacity((int32_t)(slot_count - deltas.Capacity()));
        deltas.SetSize(slot_count);
        for (uint32_t i = 0; i < slot_count; ++i)
        {
            instance->m_DrawOrder[i] = (int)i;
            deltas[i] = NO_DRAW_ORDER_OFFSET;
        }
        uint32_t slot_changed = 0;

        const zvArray<uint32_t>& track_map = *instance->m_TrackIdxToPose;
        if (instance->m_Blending)
        {
            // UpdateBlend has just ended any fade whose timer reached its duration, so the
            // quotient stays below 1.
            float fade = instance->m_BlendTimer / instance->m_BlendDuration;
            // The first player is applied in full and the second mixed over it with its own
            // weight. At a fade of 0.25 with player 0 current, player 0 gets 1 and player 1 then
            // 0.75, which leaves 0.25 of player 0. With player 1 current, it gets 0.25 instead.
            float alpha = 1.0f;
            for (uint32_t p = 0; p < 2; ++p)
            {
                RigPlayer* blend_player = &instance->m_Players[p];
                bool is_current = blend_player == player;
                float weight = is_current ? fade : 1.0f - fade;
                if (!blend_player->m_BlendFinished && weight > 0.5f)
                {
                    blend_player->m_BlendFinished = 1;
                    ResetMeshSlotPose(instance);
                }
                UpdatePlayer(instance, blend_player, dt, weight);
                bool drives_slots = is_current ? fade >= 0.5f : fade < 0.5f;
                ApplyAnimation(blend_player, pose, track_map, instance->m_IKAnimation, instance->m_MeshSlotPose,
                               drives_slots, deltas.Begin(), &slot_changed, alpha);
                alpha = is_current ? 1.0f - fade : fade;
            }
        }
        else
        {
            // An event callback may switch players in here. The pointer still names the one
            // fetched above, so this frame samples that one and the new one follows on the next
            // update.
            UpdatePlayer(instance, player, dt, 1.0f);
            ApplyAnimation(player, pose, track_map, instance->m_IKAnimation, instance->m_MeshSlotPose, true,
                           deltas.Begin(), &slot_changed, 1.0f);
        }

        if (slot_changed > 0)
        {
            zvArray<int>& unchanged = context->m_ScratchDrawOrderUnchanged;
            if (unchanged.Capacity() < slot_count)
                unchanged.OffsetCapacity((int32_t)(slot_count - unchanged.Capacity()));
            unchanged.SetSize(slot_count);
            UpdateSlotDrawOrder(instance->m_DrawOrder, deltas.Begin(), slot_count, unchanged);
        }

        bool blending = instance->m_Blending != 0;
        for (uint32_t i = 0; i < bone_count; ++i)
        {
            Transform& t = pose[i];
            // Mixing can leave a rotation off unit length, which would distort the product below.
            // norm is the squared length; a rotation near 0 is left alone, as normalizing it would
            // divide by almost nothing.
            if (blending && zvVectormath::norm(t.m_Rotation) > 0.001f)
                t.m_Rotation = zvVectormath::normalize(t.m_Rotation);
            const Transform& b = bind_pose[i].m_LocalToParent;
            t.m_Translation = b.m_Translation + t.m_Translation;
            t.m_Rotation = b.m_Rotation * t.m_Rotation;
            t.m_Scale = zvVectormath::mulPerElem(b.m_Scale, t.m_Scale);
        }

        if (skeleton->m_Iks.m_Count > 0)
        {
            ZV_PROFILE("Rig", "IK");
            ApplyIK(instance);
        }
    }

    static void Animate(HRigContext context, float dt)
    {
        ZV_PROFILE("Rig", "Animate");
        zvArray<RigInstance*>& instances = context->m_Instances.m_Objects;
        for (uint32_t i = 0; i < instances.Size(); ++i)
            DoAnimate(context, instances[i], dt);
    }

    static bool DoPostUpdate(HRigInstance instance)
    {
        if (instance->m_Pose.Empty() || !instance->m_PoseCallback)
            return false;
        instance->m_PoseCallback(instance->m_PoseCBUserData1, instance->m_PoseCBUserData2);
        return true;
    }

    // The result tells whether a pose callback ran, not whether a pose changed. The |= does not
    // short-circuit, so every instance gets its turn.
    static Result PostUpdate(HRigContext context)
    {
        bool updated = false;
        zvArray<RigInstance*>& instances = context->m_Instances.m_Objects;
        for (uint32_t i = 0; i < instances.Size(); ++i)
            updated |= DoPostUpdate(instances[i]);
        return updated ? RESULT_UPDATED_POSE : RESULT_OK;
    }

    // All instances are animated before the first pose callback runs, so a callback can read the
    // other instances' poses of the same frame.
    Result Update(HRigContext context, float dt)
    {
        ZV_PROFILE("Rig", "Update");
        Animate(context, dt);
        return PostUpdate(context);
    }
}
