// What the model and spine model components share: the record part the rig drives; building the rig
// instance and one game object per skeleton bone, parented like the skeleton below the component's game
// object, and rebuilding both after a reload; the messages and properties both answer the same way; the
// component's own URL; and the Lua lookup of a bone's game object.
#ifndef GAMESYS_COMPONENTS_COMP_RIG_H
#define GAMESYS_COMPONENTS_COMP_RIG_H

#include <stdint.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_rig.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/message.h"

struct lua_State;

namespace zvGameSystem
{
    // The part of a model or spine model component that the rig drives. Each component's record starts
    // with it and adds its own resource (and overrides).
    struct RigComponent
    {
        zvGameObject::HInstance          m_Instance;
        zvTransform::Transform           m_Transform; // in the game object, scale 1
        zvVectormath::Matrix4            m_World;
        zvRig::HRigInstance              m_RigInstance; // null while a failed rebuild left the component broken
        uint32_t                         m_MixedHash;
        zvMessage::URL                   m_Listener; // who played the animation, told when it completes
        CompRenderConstants              m_RenderConstants;
        zvRender::HMaterial              m_Material;      // override, one reference
        zvArray<zvGameObject::HInstance> m_NodeInstances; // bone game objects
        uint16_t                         m_ComponentIndex;
        uint8_t                          m_Enabled : 1;
        uint8_t                          m_DoRender : 1;
        uint8_t                          m_AddedToUpdate : 1;
        uint8_t                          m_ReHash : 1;
    };

    // The rig context of a component type's world, for `max_count` instances; false with the log line
    // naming `type` ("model", "spine").
    bool NewRigContext(uint32_t max_count, const char* type, zvRig::HRigContext* out);

    // Placed at the create params' position and rotation, enabled, not yet drawn.
    void InitRigComponent(RigComponent* c, const zvGameObject::ComponentCreateParams& params);
    void LogRigPoolFull(const char* type, uint32_t capacity);
    // A new component in the pool over the create params' resource, and its index; null after the
    // error line "<type> could not be created since the buffer is full (<capacity>)."
    template <typename Component>
    Component* NewRigComponent(zvObjectPool<Component*>& pool, const char* type,
                               const zvGameObject::ComponentCreateParams& params, uint32_t* out_index)
    {
        if (pool.Full())
        {
            LogRigPoolFull(type, pool.Capacity());
            return 0;
        }
        *out_index = pool.Alloc();
        Component* c = new Component();
        pool.Set(*out_index, c);
        InitRigComponent(c, params);
        c->m_Resource = (decltype(c->m_Resource))params.m_Resource;
        return c;
    }

    // What the rig instance of one component type plays and how its log lines name it.
    struct RigInstanceDesc
    {
        zvRig::RigMeshType      m_MeshType;
        zvhash_t                m_MeshId;           // the skin
        zvhash_t                m_DefaultAnimation;
        zvRig::RigEventCallback m_EventCallback;    // called with the component as first user data
        const char*             m_TypeName;         // "model", "spine model"
        const char*             m_MaxCountKey;      // the setting that sizes the rig context
    };

    // Rig instance and bone game objects; false (with the log lines) when either could not be made. The
    // rig instance comes first: a create that fails must not leave bones parented to an object that the
    // failed spawn frees at once. The rig instance writes its pose to the bones. Over scene parts that do
    // not fit together (a part reloaded alone) neither is made and the component waits, with the line
    // logged and true returned, for a reload that fits to rebuild it.
    bool BuildRig(zvRig::HRigContext context, RigComponent* c, const RigSceneResource* scene,
                  const RigInstanceDesc& desc, zvArray<zvGameObject::HInstance>& scratch);
    // The rig instance first (after a reload it may point into freed data), then the bones.
    void ReleaseRig(zvRig::HRigContext context, RigComponent* c);
    // A fresh rig instance and bones over reloaded data (BuildRig). A failure leaves the component broken,
    // never freed under its game object.
    void RebuildRig(zvRig::HRigContext context, RigComponent* c, const RigSceneResource* scene,
                    const RigInstanceDesc& desc, zvArray<zvGameObject::HInstance>& scratch);
    // Whether a reload of `object` changes what a rig instance over `resource` and its scene points into.
    bool RigDependsOn(const void* resource, const RigSceneResource* scene, const void* object);
    // Rebuilds every component whose resource, rig scene or rig data is the reloaded `object`; `describe`
    // gives a component's rig instance.
    template <typename Component>
    void RebuildRigsOver(zvArray<Component*>& components, const void* object, zvRig::HRigContext context,
                         zvArray<zvGameObject::HInstance>& scratch, RigInstanceDesc (*describe)(const Component*))
    {
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            Component* c = components[i];
            const RigSceneResource* scene = c->m_Resource->m_RigScene;
            if (RigDependsOn(c->m_Resource, scene, object))
                RebuildRig(context, c, scene, describe(c), scratch);
        }
    }

    // Marks the components that draw this frame (enabled, added to the update, with a rig instance) and
    // gives those whose state or constants changed a new batch key.
    template <typename Component>
    void PrepareRigDraws(zvArray<Component*>& components, void (*rehash)(Component*))
    {
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            Component* c = components[i];
            c->m_DoRender = 0;
            if (!c->m_Enabled || !c->m_AddedToUpdate || !c->m_RigInstance)
                continue;
            if (c->m_ReHash || AreRenderConstantsUpdated(&c->m_RenderConstants))
                rehash(c);
            c->m_DoRender = 1;
        }
    }

    // Takes the listener of a completed animation: false when the component has no URL of its own (with
    // the log line) or nobody is to be told (a play sent from native code).
    bool TakeAnimationListener(RigComponent* c, zvMessage::URL* sender, zvMessage::URL* receiver);
    void PostAnimationDoneMessage(const zvMessage::URL& sender, const zvMessage::URL& receiver,
                                  const zvRSF::Descriptor* desc, const void* message, uint32_t size);
    // Posts the component type's "animation_done" message for a completed animation to its listener.
    template <typename Done>
    void PostAnimationDone(RigComponent* c, const zvRig::RigCompletedEventData* completed)
    {
        zvMessage::URL sender, receiver;
        if (!TakeAnimationListener(c, &sender, &receiver))
            return;
        Done message;
        message.m_AnimationId = completed->m_AnimationId;
        message.m_Playback = completed->m_Playback;
        PostAnimationDoneMessage(sender, receiver, Done::m_RSFDescriptor, &message, sizeof(message));
    }

    // The messages both components answer alike. "enable" and "disable": true when `message` was one.
    bool OnRigEnableMessage(RigComponent* c, const zvMessage::Message* message);
    // Plays the animation of a play message (either type's, they have the same fields); its sender
    // becomes the listener.
    template <typename Play>
    void PlayRigAnimation(RigComponent* c, const zvMessage::Message* message, const Play& play)
    {
        if (c->m_RigInstance &&
            zvRig::PlayAnimation(c->m_RigInstance, play.m_AnimationId, (zvRig::RigPlayback)play.m_Playback,
                                 play.m_BlendDuration, play.m_Offset, play.m_PlaybackRate) == zvRig::RESULT_OK)
            c->m_Listener = message->m_Sender;
    }
    void CancelRigAnimation(RigComponent* c);
    // "set_constant" on the component's material, with the error line when the material lacks it.
    void SetRigConstantMessage(RigComponent* c, zvRender::HMaterial material, const zvMessage::Message* message,
                               zvhash_t name_hash, const zvVectormath::Vector4& value);
    void ResetRigConstant(RigComponent* c, zvhash_t name_hash);

    // The properties both components have: "skin", "animation", "cursor", "playback_rate" and
    // "material". PROPERTY_RESULT_NOT_FOUND for any other id. `type_name` goes in the error lines.
    zvGameObject::PropertyResult GetRigProperty(const RigComponent* c, zvResource::HFactory factory,
                                                zvRender::HMaterial material, zvhash_t id,
                                                zvGameObject::PropertyDesc& out);
    zvGameObject::PropertyResult SetRigProperty(RigComponent* c, zvResource::HFactory factory, zvhash_t id,
                                                const zvGameObject::PropertyVar& value, const char* type_name);
    // A constant of the component's material, with the component's override where it has one.
    zvGameObject::PropertyResult GetRigConstant(RigComponent* c, zvRender::HMaterial material, zvhash_t id,
                                                zvGameObject::PropertyDesc& out);
    zvGameObject::PropertyResult SetRigConstant(RigComponent* c, zvRender::HMaterial material, zvhash_t id,
                                                const zvGameObject::PropertyVar& value);

    // Builds the bone game objects of the scene's skeleton into `bones` (bone order), each with a
    // generated id and flagged as a bone; bone 0 sits at component_transform times its bind transform
    // below `owner`. Nothing to do without a skeleton. On failure the objects made are deleted again,
    // `bones` is empty and false is returned.
    bool CreateBoneInstances(zvGameObject::HInstance owner, const RigSceneResource* scene,
                             const zvTransform::Transform& component_transform, zvArray<zvGameObject::HInstance>& bones,
                             zvArray<zvGameObject::HInstance>& scratch);
    // Marks the owner's bone game objects for deletion and forgets them.
    void DeleteBoneInstances(zvGameObject::HInstance owner, zvArray<zvGameObject::HInstance>& bones);

    // The component's own URL: the collection's socket, the game object's id and the component's id.
    bool GetComponentURL(zvGameObject::HInstance instance, uint16_t component_index, zvMessage::URL* out);

    // Pushes the id of the bone's game object; raises "the bone '%s' could not be found", "no game object
    // found for the bone '%s'" or "game object contains no identifier for the bone '%s'" with bone_text.
    int PushBoneGameObject(lua_State* L, const RigSceneResource* scene, const zvArray<zvGameObject::HInstance>& bones,
                           zvhash_t bone_id, const char* bone_text);

    // The component's world matrix: its game object's times its local transform, without scaling Z where
    // the collection does not.
    zvVectormath::Matrix4 ComponentWorldMatrix(zvGameObject::HInstance instance, const zvTransform::Transform& local);
}

#endif
