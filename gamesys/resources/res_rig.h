// The rig resources: a skeleton ("skeletonc"), a mesh set ("meshsetc") and an animation set
// ("animationsetc") each hold one loaded message; a rig scene ("rigscenec") ties them to a texture set
// and precomputes, once per load, what every rig instance over it needs: the skeleton's bind pose and
// the two bone index maps (animation track to pose bone, pose bone to mesh influence). Models, spine
// models and GUI spine nodes hold rig scenes and hand these arrays to the rig instances they create.
//
// A reload of a skeleton, mesh set or animation set swaps the message inside the same record, so every
// holder sees the new data; a rig scene over it keeps the arrays it built from the old message until
// it is reloaded itself. A rig scene reload builds the new state aside and keeps the old one whole when
// any part of it fails.
#ifndef GAMESYS_RESOURCES_RES_RIG_H
#define GAMESYS_RESOURCES_RES_RIG_H

#include <stdint.h>

#include "resource/resource.h"
#include "rig/rig.h"
#include "zvsdk/zvlib/array.h"

namespace zvGameSystem
{
    struct TextureSetResource;

    // Each counts the reloads of its message in m_Version (0 as loaded), by which rig scenes tell whether
    // their parts still are the ones they last checked against each other.
    struct SkeletonResource
    {
        zvRigRSF::Skeleton* m_Skeleton; // owned
        uint32_t            m_Version;
    };

    struct MeshSetResource
    {
        zvRigRSF::MeshSet* m_MeshSet; // owned
        uint32_t           m_Version;
    };

    struct AnimationSetResource
    {
        zvRigRSF::AnimationSet* m_AnimationSet; // owned
        uint32_t                m_Version;
    };

    struct RigSceneResource
    {
        RigSceneResource()
        : m_RigScene(0), m_SkeletonRes(0), m_MeshSetRes(0), m_AnimationSetRes(0), m_TextureSet(0)
        {
        }

        zvArray<zvRig::RigBone> m_BindPose;       // one per skeleton bone; empty without a skeleton
        zvRigRSF::RigScene*     m_RigScene;       // owned
        SkeletonResource*       m_SkeletonRes;    // one reference each; null where the scene names none
        MeshSetResource*        m_MeshSetRes;     // always set
        AnimationSetResource*   m_AnimationSetRes;
        TextureSetResource*     m_TextureSet;
        zvArray<uint32_t>       m_PoseIdxToInfluence; // one per skeleton bone; empty without an animation set
        zvArray<uint32_t>       m_TrackIdxToPose;     // likewise, indexed by track
        // The parts as they last passed the check against each other (at the scene's load, then after
        // reloads of a part): a cache, filled by RigScenePartsFit also through a const scene.
        mutable zvRig::RigSetCheck m_PartsCheck;
    };

    // The rig data of a scene as rig instances take it: null where the scene has no such part.
    inline const zvRigRSF::Skeleton* GetSkeleton(const RigSceneResource* scene)
    {
        return scene->m_SkeletonRes ? scene->m_SkeletonRes->m_Skeleton : 0;
    }
    inline const zvRigRSF::AnimationSet* GetAnimationSet(const RigSceneResource* scene)
    {
        return scene->m_AnimationSetRes ? scene->m_AnimationSetRes->m_AnimationSet : 0;
    }
    inline const zvRigRSF::MeshSet* GetMeshSet(const RigSceneResource* scene)
    {
        return scene->m_MeshSetRes ? scene->m_MeshSetRes->m_MeshSet : 0;
    }

    // Whether the scene's parts, as they are now, fit each other: a part reloaded alone passed its own
    // check, not the one against the other parts that the scene ran when it loaded. Scans the parts only
    // when one was reloaded since they last passed (the rig logs the fault).
    bool RigScenePartsFit(const RigSceneResource* scene);
    // The reload counts of the scene's skeleton, mesh set and animation set (0 where absent), as the
    // scene's m_PartsCheck keys them.
    void GetRigPartVersions(const RigSceneResource* scene, uint32_t out[3]);

    // Whether `object`, a reloaded resource, is the scene or one of its skeleton, mesh set and animation
    // set: rig instances over the scene then point into data that the reload may have freed.
    inline bool RigSceneUses(const RigSceneResource* scene, const void* object)
    {
        return scene == object || scene->m_SkeletonRes == object || scene->m_MeshSetRes == object ||
               scene->m_AnimationSetRes == object;
    }

    // Fills the rig-data fields of instance creation (bind pose, skeleton, mesh set, animation set and
    // both maps) from a scene.
    void SetRigSceneData(const RigSceneResource* scene, zvRig::InstanceCreateParams* params);

    // resources/res_rig_data.cpp
    zvResource::Result ResSkeletonPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResSkeletonCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSkeletonDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSkeletonRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResMeshSetPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResMeshSetCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResMeshSetDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResMeshSetRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResAnimationSetPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResAnimationSetCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResAnimationSetDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResAnimationSetRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_rig_scene.cpp
    zvResource::Result ResRigScenePreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResRigSceneCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResRigSceneDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResRigSceneRecreate(const zvResource::ResourceRecreateParams& params);
}

#endif
