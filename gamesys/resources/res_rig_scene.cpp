// "rigscenec": a skeleton, an animation set, a mesh set and a texture set by path, with the bind pose
// and the bone index maps that every rig instance over the scene shares.
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_textureset.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    static bool HasPath(const char* path)
    {
        return path && path[0];
    }

    // During a reload each dependency is first reloaded from its file, so that the scene picks up its
    // new content; the reload fails (and the factory logs it) when nothing holds that path yet, and the
    // Get then loads it anew.
    static zvResource::Result GetDependency(zvResource::HFactory factory, const char* path, bool reload, void** out)
    {
        if (reload)
            zvResource::ReloadResource(factory, path, 0);
        return zvResource::Get(factory, path, out);
    }

    static zvResource::Result AcquireResources(zvResource::HFactory factory, RigSceneResource* resource, bool reload)
    {
        const zvRigRSF::RigScene* scene = resource->m_RigScene;
        zvResource::Result r;
        if (HasPath(scene->m_TextureSet))
        {
            r = zvResource::Get(factory, scene->m_TextureSet, (void**)&resource->m_TextureSet);
            if (r != zvResource::RESULT_OK)
                return r;
        }
        if (HasPath(scene->m_Skeleton))
        {
            r = GetDependency(factory, scene->m_Skeleton, reload, (void**)&resource->m_SkeletonRes);
            if (r != zvResource::RESULT_OK)
                return r;
        }
        if (HasPath(scene->m_AnimationSet))
        {
            r = GetDependency(factory, scene->m_AnimationSet, reload, (void**)&resource->m_AnimationSetRes);
            if (r != zvResource::RESULT_OK)
                return r;
        }
        r = GetDependency(factory, scene->m_MeshSet ? scene->m_MeshSet : "", reload, (void**)&resource->m_MeshSetRes);
        if (r != zvResource::RESULT_OK)
            return r;

        // Each part passed its own check as it loaded; what they name in each other is checked here, once
        // per load of the scene, and kept, so that rig instances over it need not scan again until a part
        // is reloaded (the rig logs the fault).
        if (!RigScenePartsFit(resource))
            return zvResource::RESULT_FORMAT_ERROR;
        if (!resource->m_SkeletonRes)
            return zvResource::RESULT_OK;
        // A skeleton whose bones do not come after their parents has no bind pose (the rig logs which).
        if (zvRig::CreateBindPose(*resource->m_SkeletonRes->m_Skeleton, resource->m_BindPose) != zvRig::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        if (resource->m_AnimationSetRes)
        {
            zvRig::FillBoneListArrays(*resource->m_MeshSetRes->m_MeshSet, *resource->m_AnimationSetRes->m_AnimationSet,
                                      *resource->m_SkeletonRes->m_Skeleton, resource->m_TrackIdxToPose,
                                      resource->m_PoseIdxToInfluence);
        }
        else
        {
            resource->m_TrackIdxToPose.SetSize(0);
            resource->m_PoseIdxToInfluence.SetSize(0);
        }
        return zvResource::RESULT_OK;
    }

    static void ReleaseResources(zvResource::HFactory factory, RigSceneResource* resource)
    {
        if (resource->m_RigScene)
            zvRSF::FreeMessage(resource->m_RigScene);
        if (resource->m_TextureSet)
            zvResource::Release(factory, resource->m_TextureSet);
        if (resource->m_SkeletonRes)
            zvResource::Release(factory, resource->m_SkeletonRes);
        if (resource->m_AnimationSetRes)
            zvResource::Release(factory, resource->m_AnimationSetRes);
        if (resource->m_MeshSetRes)
            zvResource::Release(factory, resource->m_MeshSetRes);
        resource->m_RigScene = 0;
        resource->m_TextureSet = 0;
        resource->m_SkeletonRes = 0;
        resource->m_AnimationSetRes = 0;
        resource->m_MeshSetRes = 0;
    }

    static uint32_t GetResourceSize(const RigSceneResource* resource, uint32_t file_size)
    {
        return file_size + (uint32_t)sizeof(RigSceneResource) +
               resource->m_BindPose.Capacity() * (uint32_t)sizeof(zvRig::RigBone) +
               (resource->m_PoseIdxToInfluence.Capacity() + resource->m_TrackIdxToPose.Capacity()) * 4u;
    }

    void GetRigPartVersions(const RigSceneResource* scene, uint32_t out[3])
    {
        out[0] = scene->m_SkeletonRes ? scene->m_SkeletonRes->m_Version : 0;
        out[1] = scene->m_MeshSetRes ? scene->m_MeshSetRes->m_Version : 0;
        out[2] = scene->m_AnimationSetRes ? scene->m_AnimationSetRes->m_Version : 0;
    }

    bool RigScenePartsFit(const RigSceneResource* scene)
    {
        uint32_t versions[3];
        GetRigPartVersions(scene, versions);
        return zvRig::CheckRigSet(&scene->m_PartsCheck, GetSkeleton(scene), GetMeshSet(scene), GetAnimationSet(scene),
                                  versions) == zvRig::RESULT_OK;
    }

    void SetRigSceneData(const RigSceneResource* scene, zvRig::InstanceCreateParams* params)
    {
        params->m_BindPose = &scene->m_BindPose;
        params->m_Skeleton = GetSkeleton(scene);
        params->m_MeshSet = GetMeshSet(scene);
        params->m_AnimationSet = GetAnimationSet(scene);
        params->m_PoseIdxToInfluence = &scene->m_PoseIdxToInfluence;
        params->m_TrackIdxToPose = &scene->m_TrackIdxToPose;
    }

    zvResource::Result ResRigScenePreload(const zvResource::ResourcePreloadParams& params)
    {
        zvRigRSF::RigScene* scene = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &scene) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        if (params.m_HintInfo)
        {
            const char* paths[] = { scene->m_TextureSet, scene->m_Skeleton, scene->m_AnimationSet, scene->m_MeshSet };
            for (const char* path : paths)
            {
                if (HasPath(path))
                    zvResource::PreloadHint(params.m_HintInfo, path);
            }
        }
        *params.m_PreloadData = scene;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResRigSceneCreate(const zvResource::ResourceCreateParams& params)
    {
        RigSceneResource* resource = new RigSceneResource();
        resource->m_RigScene = (zvRigRSF::RigScene*)params.m_PreloadData;
        zvResource::Result r = AcquireResources(params.m_Factory, resource, false);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        params.m_Resource->m_ResourceSize = GetResourceSize(resource, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResRigSceneDestroy(const zvResource::ResourceDestroyParams& params)
    {
        RigSceneResource* resource = (RigSceneResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // The new state is built aside and moved into the live record only when complete: a reload that
    // fails anywhere leaves the scene, its references and its arrays exactly as they were.
    zvResource::Result ResRigSceneRecreate(const zvResource::ResourceRecreateParams& params)
    {
        RigSceneResource fresh;
        if (!params.m_Buffer ||
            zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &fresh.m_RigScene) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        zvResource::Result r = AcquireResources(params.m_Factory, &fresh, true);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, &fresh);
            return r;
        }
        RigSceneResource* live = (RigSceneResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, live);
        live->m_RigScene = fresh.m_RigScene;
        live->m_SkeletonRes = fresh.m_SkeletonRes;
        live->m_MeshSetRes = fresh.m_MeshSetRes;
        live->m_AnimationSetRes = fresh.m_AnimationSetRes;
        live->m_TextureSet = fresh.m_TextureSet;
        // Swapped, not copied: rig instances point at the live record's arrays, which keep their address.
        live->m_BindPose.Swap(fresh.m_BindPose);
        live->m_PoseIdxToInfluence.Swap(fresh.m_PoseIdxToInfluence);
        live->m_TrackIdxToPose.Swap(fresh.m_TrackIdxToPose);
        live->m_PartsCheck = fresh.m_PartsCheck;
        params.m_Resource->m_ResourceSize = GetResourceSize(live, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }
}
