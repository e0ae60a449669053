// zvRig: skeletal animation. A rig context holds a dense pool of rig instances and the scratch buffers
// they share; a rig instance animates one skeleton with two animation players (the current one and a
// secondary one that keeps the previous animation alive during a cross-fade), evaluates inverse
// kinematics, animates slots (colour, attachment, draw order) and skins the attachments of its mesh set.
//
// The rig owns no resources. The rig data (Skeleton, AnimationSet, MeshSet from rig/proto/rig.proto),
// the bind pose (CreateBindPose) and the two bone index maps (FillBoneListArrays) belong to the owner's
// rig resource, which must outlive every instance that points into them. The owner checks that data
// once per load (ValidateSkeleton, ValidateMeshSet, ValidateAnimationSet, ValidateRigSet), so a bad
// index in a resource is a result code and a log line, never a read past an array; InstanceCreate only
// checks that the bind pose and maps fit the skeleton.
//
// Lifecycle, in call order:
//   NewContext -> CreateBindPose / FillBoneListArrays (once per rig resource) -> InstanceCreate
//   -> per frame: PlayAnimation / SetCursor / ... as the owner's messages ask, Update(context, dt)
//      (advances players, computes poses, runs the pose callbacks), then GetVertexCount and
//      GenerateVertexData when drawing
//   -> InstanceDestroy -> DeleteContext.
//
// Everything runs on the owner's thread; the scratch buffers of a context make two calls on the same
// context at once unsafe. Steady-state frames allocate nothing: the scratch buffers only grow.
#ifndef RIG_RIG_H
#define RIG_RIG_H

#include <stdint.h>

#include "zvlib/object_pool.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/vectormath.h"

#include "rig/proto/rig_rsf.h"

namespace zvRig
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_ERROR = 1,
        RESULT_ERROR_BUFFER_FULL = 2,
        RESULT_ANIM_NOT_FOUND = 3,
        RESULT_UPDATED_POSE = 4,   // information: at least one pose callback ran
    };

    const char* ResultToString(Result result);

    // The rig's own playback order. Other modules (GUI, game systems) order the same modes differently
    // and map their values onto these explicitly.
    enum RigPlayback
    {
        PLAYBACK_NONE = 0,
        PLAYBACK_ONCE_FORWARD = 1,
        PLAYBACK_ONCE_BACKWARD = 2,
        PLAYBACK_ONCE_PINGPONG = 3,
        PLAYBACK_LOOP_FORWARD = 4,
        PLAYBACK_LOOP_BACKWARD = 5,
        PLAYBACK_LOOP_PINGPONG = 6,
        PLAYBACK_COUNT = 7,
    };

    enum RigMeshType
    {
        RIG_SPINE = 1,
        RIG_MODEL = 2,
    };

    enum RigVertexFormat
    {
        RIG_VERTEX_FORMAT_SPINE = 0,
        RIG_VERTEX_FORMAT_MODEL = 1,
    };

    enum RigEventType
    {
        RIG_EVENT_TYPE_COMPLETED = 0,   // data: RigCompletedEventData
        RIG_EVENT_TYPE_KEYFRAME = 1,    // data: RigKeyframeEventData
    };

    struct RigCompletedEventData
    {
        uint64_t m_AnimationId;
        uint32_t m_Playback;   // a RigPlayback
    };

    struct RigKeyframeEventData
    {
        uint64_t m_EventId;       // the event track's event_id
        uint64_t m_AnimationId;
        float    m_T;             // the key's time as stored
        float    m_BlendWeight;   // the player's blend weight this frame
        int32_t  m_Integer;
        float    m_Float;
        uint64_t m_String;
    };

    // Output vertex layouts: tightly packed floats in this order.
    struct RigSpineModelVertex
    {
        float x, y, z;
        float u, v;
        float r, g, b, a;
    };

    struct RigModelVertex
    {
        float x, y, z;
        float u, v;
        float nx, ny, nz;
    };

    static_assert(sizeof(RigSpineModelVertex) == 36, "spine vertex layout");
    static_assert(sizeof(RigModelVertex) == 32, "model vertex layout");

    struct IKTarget;

    typedef void (*RigPoseCallback)(void* user_data1, void* user_data2);
    typedef void (*RigEventCallback)(RigEventType event_type, void* event_data, void* user_data1, void* user_data2);
    // Returns the position the constraint should reach, in model space.
    typedef Vector3 (*RigIKTargetCallback)(IKTarget* target);

    // Bind-pose bone, kept by the owner with its rig data.
    struct RigBone
    {
        zvTransform::Transform m_LocalToParent;
        zvTransform::Transform m_LocalToModel;
        Matrix4                m_ModelToLocal;
        uint32_t               m_ParentIndex;   // 65535 for the root
        float                  m_Length;
    };

    // Current state of one slot.
    struct MeshSlotPose
    {
        float                     m_SlotColor[4];
        int32_t                   m_ActiveAttachment;   // into the slot's attachment list, -1 none
        const zvRigRSF::MeshSlot* m_MeshSlot;           // of the current skin, or another after SetMeshSlot
    };

    struct IKTarget
    {
        float               m_Mix;        // 0: no target
        Vector3             m_Position;   // kept for the owner's callback
        RigIKTargetCallback m_Callback;
        void*               m_UserPtr;
        zvhash_t            m_UserHash;
    };

    // Animated state of one constraint.
    struct IKAnimation
    {
        float m_Mix;
        bool  m_Positive;
    };

    struct RigPlayer
    {
        const zvRigRSF::RigAnimation* m_Animation;   // null: idle
        zvhash_t                      m_AnimationId;
        float                         m_Cursor;      // seconds, within the cursor duration
        float                         m_PlaybackRate;
        RigPlayback                   m_Playback;
        uint16_t                      m_Playing : 1;
        uint16_t                      m_Backwards : 1;       // the stored cursor is mirrored
        uint16_t                      m_Initial : 1;         // the next pose resets the slot poses
        uint16_t                      m_BlendFinished : 1;   // blend weight has passed 0.5
    };

    struct RigInstance
    {
        RigPlayer                       m_Players[2];
        uint32_t                        m_Index;   // logical id in the context pool
        const zvArray<RigBone>*         m_BindPose;
        const zvRigRSF::Skeleton*       m_Skeleton;      // may be null
        const zvRigRSF::MeshSet*        m_MeshSet;
        const zvRigRSF::AnimationSet*   m_AnimationSet;  // may be null
        const zvArray<uint32_t>*        m_PoseIdxToInfluence;
        const zvArray<uint32_t>*        m_TrackIdxToPose;
        RigPoseCallback                 m_PoseCallback;
        void*                           m_PoseCBUserData1;
        void*                           m_PoseCBUserData2;
        zvArray<int>                    m_DrawOrder;   // slot drawn at each position
        RigEventCallback                m_EventCallback;
        void*                           m_EventCBUserData1;
        void*                           m_EventCBUserData2;
        zvArray<zvTransform::Transform> m_Pose;          // per bone, local to the parent
        zvArray<IKAnimation>            m_IKAnimation;   // per constraint
        zvArray<IKTarget>               m_IKTargets;     // per constraint
        zvArray<MeshSlotPose>           m_MeshSlotPose;  // per slot
        const zvRigRSF::MeshEntry*      m_MeshEntry;     // current skin, null: none
        zvhash_t                        m_MeshId;
        float                           m_BlendDuration;
        float                           m_BlendTimer;
        RigMeshType                     m_MeshType;      // kept for the owner; the rig does not read it
        uint32_t                        m_MaxBoneCount;
        uint8_t                         m_CurrentPlayer : 1;
        uint8_t                         m_Blending : 1;
        uint8_t                         m_Enabled : 1;
        uint8_t                         m_DoRender : 1;   // a skin is selected
    };

    struct RigContext
    {
        zvObjectPool<RigInstance*>      m_Instances;
        zvArray<zvTransform::Transform> m_ScratchPoseTransformBuffer;
        zvArray<Matrix4>                m_ScratchInfluenceMatrixBuffer;
        zvArray<Matrix4>                m_ScratchPoseMatrixBuffer;
        zvArray<Vector3>                m_ScratchPositionBuffer;
        zvArray<Vector3>                m_ScratchNormalBuffer;
        zvArray<zvVectormath::Matrix3>  m_ScratchBlendMatrixBuffer;   // per position: blended influences
        zvArray<int>                    m_ScratchDrawOrderDeltas;
        zvArray<int>                    m_ScratchDrawOrderUnchanged;
    };

    typedef RigContext*  HRigContext;
    typedef RigInstance* HRigInstance;

    struct NewContextParams
    {
        NewContextParams();
        HRigContext* m_Context;               // out
        uint32_t     m_MaxRigInstanceCount;   // from the owner's settings
    };

    struct InstanceCreateParams
    {
        InstanceCreateParams();
        HRigContext                   m_Context;
        HRigInstance*                 m_Instance;   // out
        RigMeshType                   m_MeshType;
        zvhash_t                      m_MeshId;            // skin to select
        zvhash_t                      m_DefaultAnimation;  // NULL_ANIMATION: none
        const zvArray<RigBone>*       m_BindPose;
        const zvRigRSF::Skeleton*     m_Skeleton;
        const zvRigRSF::MeshSet*      m_MeshSet;
        const zvRigRSF::AnimationSet* m_AnimationSet;
        const zvArray<uint32_t>*      m_PoseIdxToInfluence;
        const zvArray<uint32_t>*      m_TrackIdxToPose;
        RigPoseCallback               m_PoseCallback;
        void*                         m_PoseCBUserData1;
        void*                         m_PoseCBUserData2;
        RigEventCallback              m_EventCallback;
        void*                         m_EventCBUserData1;
        void*                         m_EventCBUserData2;
        bool                          m_ForceAnimatePose;   // compute the pose at creation
    };

    struct InstanceDestroyParams
    {
        InstanceDestroyParams();
        HRigContext  m_Context;
        HRigInstance m_Instance;
    };

    // zvHashString64(""), set during static initialisation.
    extern const zvhash_t NULL_ANIMATION;
    // The colour of a slot or mesh without one.
    extern const float white[4];

    static const uint32_t INVALID_BONE_INDEX = 0xffff;
    static const uint32_t INVALID_ATTACHMENT = 0xffffffff;
    // A draw-order key of this value leaves the slot without an offset.
    static const int32_t NO_DRAW_ORDER_OFFSET = 1101037;

    // ---- context and instances ----
    Result NewContext(const NewContextParams& params);
    void   DeleteContext(HRigContext context);
    Result InstanceCreate(const InstanceCreateParams& params);
    Result InstanceDestroy(const InstanceDestroyParams& params);

    // ---- rig data ----
    // The owner checks its rig data once, when it loads or reloads it, and gives instances only data
    // that passed: InstanceCreate does not scan it again. Each check returns RESULT_ERROR with a log line
    // naming the first fault.
    // One message alone: bone parents (each before its child, the root without one) and IK bones; slot
    // and attachment indices and mesh index lists; track key counts, durations and sample rates.
    Result ValidateSkeleton(const zvRigRSF::Skeleton& skeleton);
    Result ValidateMeshSet(const zvRigRSF::MeshSet& mesh_set);
    Result ValidateAnimationSet(const zvRigRSF::AnimationSet& animation_set);
    // What the parts of one rig name in each other, each part having passed its own check: influence
    // indices against the bone count, IK tracks' constraints, mesh tracks' slots and the positions
    // draw-order offsets move them to. skeleton, mesh_set and animation_set may be null.
    Result ValidateRigSet(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                          const zvRigRSF::AnimationSet* animation_set);
    // The parts of one rig that last passed ValidateRigSet together, kept by their holder (a rig scene),
    // with the holder's count of changes (reloads) of each: a reload can put new data where the old data
    // was, so the addresses alone do not tell whether a part changed.
    struct RigSetCheck
    {
        RigSetCheck(); // nothing passed yet
        const void* m_Parts[3];    // skeleton, mesh set, animation set (null where absent)
        uint32_t    m_Versions[3];
        bool        m_Passed;
    };
    // ValidateRigSet, unless the same parts at the same versions (skeleton, mesh set, animation set) passed
    // the last check kept in `check`: owners check before every instance they make, and pay for the scan
    // only after a reload. A failure is not kept, so each one logs its fault again. With a null `check`
    // the parts are always scanned.
    Result CheckRigSet(RigSetCheck* check, const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                       const zvRigRSF::AnimationSet* animation_set, const uint32_t versions[3]);
    // All of the above for the parts present.
    Result ValidateRigData(const zvRigRSF::Skeleton* skeleton, const zvRigRSF::MeshSet* mesh_set,
                           const zvRigRSF::AnimationSet* animation_set);
    // RESULT_ERROR (and an empty output) when a bone's parent does not come before it (the parent check
    // of ValidateSkeleton).
    Result CreateBindPose(const zvRigRSF::Skeleton& skeleton, zvArray<RigBone>& out);
    void   FillBoneListArrays(const zvRigRSF::MeshSet& mesh_set, const zvRigRSF::AnimationSet& animation_set,
                              const zvRigRSF::Skeleton& skeleton, zvArray<uint32_t>& track_idx_to_pose,
                              zvArray<uint32_t>& pose_idx_to_influence);

    // ---- skins, slots, state ----
    Result   SetMesh(HRigInstance instance, zvhash_t mesh_id);
    zvhash_t GetMesh(HRigInstance instance);
    Result   SetMeshSlot(HRigInstance instance, zvhash_t mesh_id, zvhash_t slot_id);
    bool     IsValid(HRigInstance instance);
    void     SetEnabled(HRigInstance instance, bool enabled);
    bool     GetEnabled(HRigInstance instance);
    zvArray<zvTransform::Transform>* GetPose(HRigInstance instance);
    uint32_t GetBoneCount(HRigInstance instance);
    uint32_t GetMaxBoneCount(HRigInstance instance);
    void     SetEventCallback(HRigInstance instance, RigEventCallback callback, void* user_data1, void* user_data2);
    IKTarget* GetIKTarget(HRigInstance instance, zvhash_t constraint_id);
    bool      ResetIKTarget(HRigInstance instance, zvhash_t constraint_id);

    // ---- players ----
    // offset: 0..1 of the duration. An unknown id is RESULT_ANIM_NOT_FOUND, a playback outside
    // RigPlayback RESULT_ERROR; both leave the players untouched.
    Result   PlayAnimation(HRigInstance instance, zvhash_t animation_id, RigPlayback playback, float blend_duration,
                           float offset, float playback_rate);
    Result   CancelAnimation(HRigInstance instance);
    zvhash_t GetAnimation(HRigInstance instance);
    Result   SetCursor(HRigInstance instance, float cursor, bool normalized);
    float    GetCursor(HRigInstance instance, bool normalized);
    Result   SetPlaybackRate(HRigInstance instance, float playback_rate);
    float    GetPlaybackRate(HRigInstance instance);

    // What the current player plays, as plain values of the instance itself: SavePlayback never reads
    // the rig data the instance points into, so it may run after a reload freed that data, and
    // RestorePlayback plays the same on an instance over the new data.
    struct PlaybackState
    {
        zvhash_t    m_AnimationId;    // 0: the player has played nothing
        float       m_Cursor;         // as the player keeps it: within the cursor duration, mirrored backwards
        float       m_PlaybackRate;
        RigPlayback m_Playback;
        bool        m_Playing;        // false once a playback has finished or was cancelled
        bool        m_Backwards;
    };
    void   SavePlayback(HRigInstance instance, PlaybackState* out);
    // Plays the saved animation of the instance's own animation set at the saved place, mode and rate,
    // without a cross-fade; a finished or cancelled playback stays so. A cursor past a shorter animation
    // wraps into a loop and stands at the end of a once-playback. RESULT_ANIM_NOT_FOUND (players
    // untouched) when the set has no animation of that id; RESULT_OK and nothing done for a state that
    // played nothing.
    Result RestorePlayback(HRigInstance instance, const PlaybackState& state);

    // ---- frame ----
    // RESULT_UPDATED_POSE when at least one pose callback ran, else RESULT_OK.
    Result Update(HRigContext context, float dt);

    // ---- vertices ----
    uint32_t GetVertexCount(HRigInstance instance);
    // Writes GetVertexCount(instance) vertices of `format` (unindexed triangles, in draw order) and
    // returns the pointer just past them.
    void* GenerateVertexData(HRigContext context, HRigInstance instance, const Matrix4& model_matrix,
                             const Matrix4& normal_matrix, const Vector4& color, RigVertexFormat format,
                             void* vertex_data_out);
}

#endif
