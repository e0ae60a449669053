// Delivery of one message to a collection's instance: the instance-level messages (input focus,
// transform requests, re-parenting) are handled here, every other message goes to one component (by
// the URL fragment) or to all components of the instance.
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/gameobject_rsf.h"
#include "zvsdk/zvlib/log.h"

// DispatchMessagesFunction is the callback that DispatchMessages hands to zvMessage::Dispatch,
// which runs it on the messages queued in a socket. It finds the receiver by its path hash,
// compares the message's descriptor with those of the instance-level messages, and otherwise
// reaches component code through CallOnMessage. A failed delivery does not stop the dispatch: it
// is recorded in m_Success of the shared context, which the caller sets to true and this code only
// ever sets to false. Handlers use the world transforms as they stand, so the caller has to
// refresh dirty ones before it dispatches.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Log arguments printed with %s must not be null, so a socket without a name gets a
    // placeholder.
    static const char* SocketName(zvMessage::HSocket socket)
    {
        const char* name = zvMessage::GetSocketName(socket);
        return name ? name : "<unknown>";
    }

    // Answers with the instance's local and world transform. Nothing in the instance or the
    // collection is changed, and a failed post is only logged, so it does not count as a failed
    // dispatch.
    static void HandleRequestTransform(Collection* collection, Instance* instance, zvMessage::Message* message)
    {
        (void)collection;
        zvGameObjectRSF::TransformResponse response;
        // Clears padding bytes as well as fields, because the struct is posted as sizeof(response)
        // raw bytes.
        memset(&response, 0, sizeof(response));
        response.m_Position = GetPosition(instance);
        response.m_Rotation = GetRotation(instance);
        response.m_Scale = GetUniformScale(instance);
        response.m_Scale3 = GetScale(instance);
        response.m_WorldPosition = GetWorldPosition(instance);
        response.m_WorldRotation = GetWorldRotation(instance);
        response.m_WorldScale = GetWorldUniformScale(instance);
        response.m_WorldScale3 = GetWorldScale(instance);
        if (!zvMessage::IsSocketValid(message->m_Sender.m_Socket))
            return;
        const zvRSF::Descriptor* descriptor = zvGameObjectRSF::TransformResponse::m_RSFDescriptor;
        // The addresses are swapped: the receiver of the request becomes the sender of the
        // response. The request's m_UserData is handed back as an opaque value and is not
        // dereferenced here.
        zvMessage::Result r = zvMessage::Post(&message->m_Receiver, &message->m_Sender, descriptor->m_NameHash,
                                              message->m_UserData, (uintptr_t)descriptor, &response,
                                              sizeof(response), 0);
        if (r != zvMessage::RESULT_OK)
            ZV_LOG_ERROR("Could not send message '%s' to sender: %d.", "transform_response", r);
    }

    // Works in two steps: first the local or the world transform is recomputed against the new
    // parent, then SetParent changes the hierarchy. Refused or failed requests are logged and
    // leave m_Success of the dispatch untouched.
    static void HandleSetParent(Collection* collection, Instance* instance, zvMessage::Message* message)
    {
        // The payload comes from outside (scripts, the development service): check its size first.
        if (message->m_DataSize < sizeof(zvGameObjectRSF::SetParent))
        {
            ZV_LOG_ERROR("The message '%s' is too small (%u bytes).", "set_parent", message->m_DataSize);
            return;
        }
        if (instance->m_Bone)
        {
            ZV_LOG_ERROR("Can not re-parent subinstances of spine or model components. '%s'",
                         zvHashReverseSafe64(instance->m_Identifier));
            return;
        }
        zvGameObjectRSF::SetParent set_parent;
        // Copying into a local struct avoids any assumption about the alignment of m_Data. Bytes
        // beyond the struct's size are ignored.
        memcpy(&set_parent, message->m_Data, sizeof(set_parent));

        // Null means the root of the collection. It stays null both for id 0, which asks for a
        // detach, and for an id that is not found, so the second case also detaches the instance,
        // with a warning.
        Instance* parent = 0;
        if (set_parent.m_ParentId != 0)
        {
            parent = GetInstanceFromIdentifier(collection, set_parent.m_ParentId);
            if (!parent)
                ZV_LOG_WARNING("Could not find parent instance with id '%s'.", zvHashReverseSafe64(set_parent.m_ParentId));
        }

        Matrix4 parent_world = parent ? collection->m_WorldTransforms[parent->m_Index] : Matrix4::identity();
        // A reference into the collection's array: assigning to it below changes the stored world
        // transform at once. That matters because DispatchMessages refreshes transforms before a
        // Dispatch call, not between the messages of one call.
        Matrix4& world = collection->m_WorldTransforms[instance->m_Index];
        if (set_parent.m_KeepWorldTransform != 0)
        {
            // Keeps the instance where it is and derives a new local transform. With plain
            // translations, a parent at x = 10 and an instance at world x = 13 give a local x of
            // 3.
            Matrix4 local = CombineWithParent(zvVectormath::inverse(parent_world), world, instance->m_ScaleAlongZ);
            instance->m_Transform = zvTransform::ToTransform(local);
        }
        else
        {
            // Keeps the local transform and lets the instance jump with its new parent. With plain
            // translations, a local x of 3 under a parent at x = 10 gives a world x of 13.
            world = CombineWithParent(parent_world, zvTransform::ToMatrix4(instance->m_Transform), instance->m_ScaleAlongZ);
        }

        Result r = SetParent(instance, parent);
        if (r != RESULT_OK)
            ZV_LOG_WARNING("Error when setting parent of '%s' to '%s', error: %i.", zvHashReverseSafe64(instance->m_Identifier),
                           zvHashReverseSafe64(set_parent.m_ParentId), r);
    }

    // Returns true only for UPDATE_RESULT_OK. The caller must have checked that the type has an
    // m_OnMessageFunction, as the pointer is called without a test.
    static bool CallOnMessage(Collection* collection, Instance* instance, ComponentType* type, uint32_t type_index,
                              uintptr_t* user_data, zvMessage::Message* message)
    {
        ZV_PROFILE("GameObject", "OnMessageFunction");
        ComponentOnMessageParams params;
        params.m_Instance = instance;
        // The world belongs to this collection and is picked by type index, while the context
        // comes from the component type itself.
        params.m_World = collection->m_ComponentWorlds[type_index];
        params.m_Context = type->m_Context;
        params.m_UserData = user_data;
        params.m_Message = message;
        return type->m_OnMessageFunction(params) == UPDATE_RESULT_OK;
    }

    // The order of the checks matters: the instance is resolved first, then instance-level
    // messages are consumed, and only then is the fragment looked at. A request_transform sent to
    // a component's URL is therefore answered for the whole instance and never reaches that
    // component.
    void DispatchMessagesFunction(zvMessage::Message* message, void* user_context)
    {
        DispatchMessagesContext* context = (DispatchMessagesContext*)user_context;
        Collection* collection = context->m_Collection;

        // The sender's instance pointer in m_UserData is never read: a message may stay queued past
        // the frame in which that instance was deleted. The identifier map is the only way in.
        Instance* instance = GetInstanceFromIdentifier(collection, message->m_Receiver.m_Path);
        if (!instance)
        {
            ZV_LOG_ERROR("Instance '%s' could not be found when dispatching message '%s' sent from %s:%s#%s",
                         zvHashReverseSafe64(message->m_Receiver.m_Path), zvHashReverseSafe64(message->m_Id),
                         SocketName(message->m_Sender.m_Socket), zvHashReverseSafe64(message->m_Sender.m_Path),
                         zvHashReverseSafe64(message->m_Sender.m_Fragment));
            context->m_Success = false;
            return;
        }

        // Messages are recognised by the address of their descriptor, not by m_Id. One that
        // carries no descriptor goes on to the components, whatever its name is.
        uintptr_t descriptor = message->m_Descriptor;
        if (descriptor)
        {
            if (descriptor == (uintptr_t)zvGameObjectRSF::AcquireInputFocus::m_RSFDescriptor)
            {
                AcquireInputFocus(collection, instance);
                return;
            }
            if (descriptor == (uintptr_t)zvGameObjectRSF::ReleaseInputFocus::m_RSFDescriptor)
            {
                ReleaseInputFocus(collection, instance);
                return;
            }
            if (descriptor == (uintptr_t)zvGameObjectRSF::RequestTransform::m_RSFDescriptor)
            {
                HandleRequestTransform(collection, instance, message);
                return;
            }
            if (descriptor == (uintptr_t)zvGameObjectRSF::SetParent::m_RSFDescriptor)
            {
                HandleSetParent(collection, instance, message);
                return;
            }
        }

        Prototype* proto = instance->m_Prototype;
        if (message->m_Receiver.m_Fragment != 0)
        {
            uint16_t component_index;
            // An unknown fragment is a failed dispatch; there is no fallback to the other
            // components of the instance.
            if (GetComponentIndex(instance, message->m_Receiver.m_Fragment, &component_index) != RESULT_OK)
            {
                ZV_LOG_ERROR("Component '%s#%s' could not be found when dispatching message '%s' sent from %s:%s#%s",
                             zvHashReverseSafe64(message->m_Receiver.m_Path),
                             zvHashReverseSafe64(message->m_Receiver.m_Fragment), zvHashReverseSafe64(message->m_Id),
                             SocketName(message->m_Sender.m_Socket), zvHashReverseSafe64(message->m_Sender.m_Path),
                             zvHashReverseSafe64(message->m_Sender.m_Fragment));
                context->m_Success = false;
                return;
            }
            Prototype::Component& component = proto->m_Components[component_index];
            if (!component.m_Type->m_OnMessageFunction)
            {
                // Only a warning: m_Success stays as it is, unlike for a missing component. In the
                // broadcast below such a type is skipped silently.
                ZV_LOG_WARNING("Component type is missing OnMessage function");
                return;
            }
            if (!CallOnMessage(collection, instance, component.m_Type, component.m_TypeIndex,
                               ComponentUserData(instance, component_index), message))
                context->m_Success = false;
            return;
        }

        // Broadcast to the instance's components. A failing component does not end the walk: if
        // the second of three has no handler and the third fails, the first and third are both
        // called and m_Success becomes false.
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            if (type->m_OnMessageFunction &&
                !CallOnMessage(collection, instance, type, type_index, user_data, message))
                context->m_Success = false;
        }
    }
}
