// "skeletonc", "meshsetc" and "animationsetc": one loaded rig message each, depending on nothing. A
// reload swaps the message inside the same record, so every holder of the record sees the new data.
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_rig.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    // The three types differ only in the message they hold: Record is the resource record, Message its
    // message type and Member the record's one field.
    template <typename Record, typename Message, Message* Record::*Member>
    struct RigMessageType
    {
        static zvResource::Result Preload(const zvResource::ResourcePreloadParams& params)
        {
            Message* message = 0;
            if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
                return zvResource::RESULT_RSF_ERROR;
            *params.m_PreloadData = message;
            return zvResource::RESULT_OK;
        }

        static zvResource::Result Create(const zvResource::ResourceCreateParams& params)
        {
            Record* record = new Record();
            record->*Member = (Message*)params.m_PreloadData;
            params.m_Resource->m_Resource = record;
            return zvResource::RESULT_OK;
        }

        static zvResource::Result Destroy(const zvResource::ResourceDestroyParams& params)
        {
            Record* record = (Record*)params.m_Resource->m_Resource;
            if (record->*Member)
                zvRSF::FreeMessage(record->*Member);
            delete record;
            return zvResource::RESULT_OK;
        }

        static zvResource::Result Recreate(const zvResource::ResourceRecreateParams& params)
        {
            Message* message = 0;
            if (!params.m_Buffer ||
                zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
                return zvResource::RESULT_RSF_ERROR;
            Record* record = (Record*)params.m_Resource->m_Resource;
            if (record->*Member)
                zvRSF::FreeMessage(record->*Member);
            record->*Member = message;
            return zvResource::RESULT_OK;
        }
    };

    typedef RigMessageType<SkeletonResource, zvRigRSF::Skeleton, &SkeletonResource::m_Skeleton> SkeletonType;
    typedef RigMessageType<MeshSetResource, zvRigRSF::MeshSet, &MeshSetResource::m_MeshSet> MeshSetType;
    typedef RigMessageType<AnimationSetResource, zvRigRSF::AnimationSet, &AnimationSetResource::m_AnimationSet>
        AnimationSetType;

    zvResource::Result ResSkeletonPreload(const zvResource::ResourcePreloadParams& p) { return SkeletonType::Preload(p); }
    zvResource::Result ResSkeletonCreate(const zvResource::ResourceCreateParams& p) { return SkeletonType::Create(p); }
    zvResource::Result ResSkeletonDestroy(const zvResource::ResourceDestroyParams& p) { return SkeletonType::Destroy(p); }
    zvResource::Result ResSkeletonRecreate(const zvResource::ResourceRecreateParams& p) { return SkeletonType::Recreate(p); }

    zvResource::Result ResMeshSetPreload(const zvResource::ResourcePreloadParams& p) { return MeshSetType::Preload(p); }
    zvResource::Result ResMeshSetCreate(const zvResource::ResourceCreateParams& p) { return MeshSetType::Create(p); }
    zvResource::Result ResMeshSetDestroy(const zvResource::ResourceDestroyParams& p) { return MeshSetType::Destroy(p); }
    zvResource::Result ResMeshSetRecreate(const zvResource::ResourceRecreateParams& p) { return MeshSetType::Recreate(p); }

    zvResource::Result ResAnimationSetPreload(const zvResource::ResourcePreloadParams& p)
    {
        return AnimationSetType::Preload(p);
    }
    zvResource::Result ResAnimationSetCreate(const zvResource::ResourceCreateParams& p)
    {
        return AnimationSetType::Create(p);
    }
    zvResource::Result ResAnimationSetDestroy(const zvResource::ResourceDestroyParams& p)
    {
        return AnimationSetType::Destroy(p);
    }
    zvResource::Result ResAnimationSetRecreate(const zvResource::ResourceRecreateParams& p)
    {
        return AnimationSetType::Recreate(p);
    }
}
