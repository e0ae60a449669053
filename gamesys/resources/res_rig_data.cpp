// "skeletonc", "meshsetc" and "animationsetc": one loaded rig message each, depending on nothing, and
// checked once as it loads. A reload swaps the message inside the same record, so every holder of the
// record sees the new data; a reload whose data fails the check changes nothing.
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_rig.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    // The three types differ only in the message they hold and how it is checked: Record is the resource
    // record, Message its message type, Member the record's one field and Validate the rig's check of that
    // message. The check runs once per load, on the loader thread; rig instances over the data do not
    // repeat it.
    template <typename Record, typename Message, Message* Record::*Member,
              zvRig::Result (*Validate)(const Message&)>
    struct RigMessageType
    {
        // RESULT_RSF_ERROR when the bytes do not parse, RESULT_FORMAT_ERROR (after the rig's line naming
        // the fault) when the data is not fit for a rig instance.
        static zvResource::Result Load(const void* buffer, uint32_t size, Message** out)
        {
            Message* message = 0;
            if (!buffer || zvRSF::LoadMessage(buffer, size, &message) != zvRSF::RESULT_OK)
                return zvResource::RESULT_RSF_ERROR;
            if (Validate(*message) != zvRig::RESULT_OK)
            {
                zvRSF::FreeMessage(message);
                return zvResource::RESULT_FORMAT_ERROR;
            }
            *out = message;
            return zvResource::RESULT_OK;
        }

        static zvResource::Result Preload(const zvResource::ResourcePreloadParams& params)
        {
            Message* message = 0;
            zvResource::Result r = Load(params.m_Buffer, params.m_BufferSize, &message);
            if (r != zvResource::RESULT_OK)
                return r;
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

        // Data that fails its check is refused and the record keeps the message every holder uses.
        static zvResource::Result Recreate(const zvResource::ResourceRecreateParams& params)
        {
            Message* message = 0;
            zvResource::Result r = Load(params.m_Buffer, params.m_BufferSize, &message);
            if (r != zvResource::RESULT_OK)
                return r;
            Record* record = (Record*)params.m_Resource->m_Resource;
            if (record->*Member)
                zvRSF::FreeMessage(record->*Member);
            record->*Member = message;
            ++record->m_Version;
            return zvResource::RESULT_OK;
        }
    };

    typedef RigMessageType<SkeletonResource, zvRigRSF::Skeleton, &SkeletonResource::m_Skeleton, zvRig::ValidateSkeleton>
        SkeletonType;
    typedef RigMessageType<MeshSetResource, zvRigRSF::MeshSet, &MeshSetResource::m_MeshSet, zvRig::ValidateMeshSet>
        MeshSetType;
    typedef RigMessageType<AnimationSetResource, zvRigRSF::AnimationSet, &AnimationSetResource::m_AnimationSet,
                           zvRig::ValidateAnimationSet>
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
