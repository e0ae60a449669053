// Bone game objects, own URLs and bone lookups of the rig-driven components (models, spine models).
#include "gamesys/components/comp_rig.h"
#include "gamesys/gamesys_private.h"

extern "C" {
#include <lua.h>
}

namespace zvGameSystem
{
    // A fresh empty game object with a generated id, flagged as a bone; null when none could be made.
    static zvGameObject::HInstance NewBoneInstance(zvGameObject::HCollection collection)
    {
        zvGameObject::HInstance bone = zvGameObject::New(collection, 0);
        if (!bone)
            return 0;
        uint32_t index = zvGameObject::AcquireInstanceIndex(collection);
        if (index == 0xFFFFFFFF)
        {
            zvGameObject::Delete(collection, bone, false);
            return 0;
        }
        if (zvGameObject::SetIdentifier(collection, bone, zvGameObject::ConstructInstanceId(index)) !=
            zvGameObject::RESULT_OK)
        {
            zvGameObject::ReleaseInstanceIndex(index, collection);
            zvGameObject::Delete(collection, bone, false);
            return 0;
        }
        zvGameObject::AssignInstanceIndex(index, bone);
        zvGameObject::SetBone(bone, true);
        return bone;
    }

    bool CreateBoneInstances(zvGameObject::HInstance owner, const RigSceneResource* scene,
                             const zvTransform::Transform& component_transform, zvArray<zvGameObject::HInstance>& bones,
                             zvArray<zvGameObject::HInstance>& scratch)
    {
        bones.SetSize(0);
        const zvRigRSF::Skeleton* skeleton = GetSkeleton(scene);
        if (!skeleton)
            return true;
        zvGameObject::HCollection collection = zvGameObject::GetCollection(owner);
        uint32_t count = skeleton->m_Bones.m_Count;
        if (bones.Capacity() < count)
            bones.SetCapacity(count);
        if (scratch.Capacity() < count)
            scratch.SetCapacity(count);
        scratch.SetSize(0);
        for (uint32_t i = 0; i < count; ++i)
        {
            zvGameObject::HInstance bone = NewBoneInstance(collection);
            if (!bone)
            {
                for (uint32_t j = 0; j < bones.Size(); ++j)
                    zvGameObject::Delete(collection, bones[j], false);
                bones.SetSize(0);
                return false;
            }
            bones.Push(bone);
            zvTransform::Transform local = scene->m_BindPose[i].m_LocalToParent;
            if (i == 0)
                local = zvTransform::Mul(component_transform, local);
            zvGameObject::SetPosition(bone, zvVectormath::Point3(local.GetTranslation()));
            zvGameObject::SetRotation(bone, local.GetRotation());
            zvGameObject::SetScale(bone, local.GetScale());
            scratch.Push(bone);
        }
        // Parents from the last bone to the first, so that every game object's children stand in bone
        // order, which the pose write-back walks.
        for (uint32_t i = count; i-- > 0;)
        {
            uint32_t parent = skeleton->m_Bones.m_Data[i].m_Parent;
            zvGameObject::HInstance parent_instance = (i == 0 || parent >= count) ? owner : bones[parent];
            zvGameObject::SetParent(bones[i], parent_instance);
        }
        return true;
    }

    void DeleteBoneInstances(zvGameObject::HInstance owner, zvArray<zvGameObject::HInstance>& bones)
    {
        if (!bones.Empty())
            zvGameObject::DeleteBones(owner);
        bones.SetSize(0);
    }

    bool GetComponentURL(zvGameObject::HInstance instance, uint16_t component_index, zvMessage::URL* out)
    {
        zvMessage::URL url;
        url.m_Socket = zvGameObject::GetMessageSocket(zvGameObject::GetCollection(instance));
        if (!zvMessage::IsSocketValid(url.m_Socket))
            return false;
        url.m_Path = zvGameObject::GetIdentifier(instance);
        if (zvGameObject::GetComponentId(instance, component_index, &url.m_Fragment) != zvGameObject::RESULT_OK)
            return false;
        *out = url;
        return true;
    }

    int PushBoneGameObject(lua_State* L, const RigSceneResource* scene, const zvArray<zvGameObject::HInstance>& bones,
                           zvhash_t bone_id, const char* bone_text)
    {
        const zvRigRSF::Skeleton* skeleton = scene ? GetSkeleton(scene) : 0;
        uint32_t index = 0xFFFFFFFF;
        for (uint32_t i = 0; skeleton && i < skeleton->m_Bones.m_Count; ++i)
        {
            if (skeleton->m_Bones.m_Data[i].m_Id == bone_id)
            {
                index = i;
                break;
            }
        }
        if (index == 0xFFFFFFFF)
            return LuaError(L, "the bone '%s' could not be found", bone_text);
        if (index >= bones.Size() || !bones[index])
            return LuaError(L, "no game object found for the bone '%s'", bone_text);
        zvhash_t id = zvGameObject::GetIdentifier(bones[index]);
        if (id == 0)
            return LuaError(L, "game object contains no identifier for the bone '%s'", bone_text);
        zvScript::PushHash(L, id);
        return 1;
    }

    zvVectormath::Matrix4 ComponentWorldMatrix(zvGameObject::HInstance instance, const zvTransform::Transform& local)
    {
        const zvVectormath::Matrix4& go = zvGameObject::GetWorldMatrix(instance);
        zvVectormath::Matrix4 m = zvTransform::ToMatrix4(local);
        if (zvGameObject::ScaleAlongZ(zvGameObject::GetCollection(instance)))
            return go * m;
        return zvTransform::MulNoScaleZ(go, m);
    }
}
