// The light component: every frame each light reports its description with its game object's own
// position and rotation to the render socket as "set_light". The light draws nothing itself.
#include <stdio.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Holds each world's lights as separately allocated objects and posts one message per light on
    // every update. The update finds the render socket once, then builds a self-contained payload
    // for each light from its current description and its game object's transform. A missing
    // socket or a failed post ends the update with an error, so the lights after that point are
    // not reported in that frame. The constant below is how many places the list gains whenever it
    // is full.
    static const uint32_t LIGHT_GROWTH = 16;

    struct Light
    {
        zvGameObject::HInstance      m_Instance;
        // Points to the resource's description pointer, not to the description. It is followed
        // anew at each update, so a description swapped in behind it is used from the next message
        // on.
        zvGameSystemRSF::LightDesc** m_LightResource;
        uint16_t                     m_AddedToUpdate : 1;
        uint16_t                     : 15;
    };

    struct LightWorld
    {
        // Holds pointers so that growing the array does not move the lights, whose addresses are
        // kept as component user data.
        zvArray<Light*> m_Lights;
    };

    // The posted payload: the record, then the light's id text (the hash of its name in hexadecimal),
    // which the record's id field names by its offset in the payload.
    struct SetLightPayload
    {
        zvGameSystemRSF::SetLight m_Message;
        char                      m_IdText[9];
    };

    zvGameObject::CreateResult CompLightNewWorld(const zvGameObject::ComponentNewWorldParams& params)
    {
        *params.m_World = new LightWorld;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLightDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        // The array owns only the pointers, so each light is deleted before the world that lists
        // it.
        for (uint32_t i = 0; i < world->m_Lights.Size(); ++i)
            delete world->m_Lights[i];
        delete world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLightCreate(const zvGameObject::ComponentCreateParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        if (world->m_Lights.Full())
            world->m_Lights.OffsetCapacity(LIGHT_GROWTH);
        Light* light = new Light;
        light->m_Instance = params.m_Instance;
        light->m_LightResource = (zvGameSystemRSF::LightDesc**)params.m_Resource;
        light->m_AddedToUpdate = 1;
        world->m_Lights.Push(light);
        *params.m_UserData = (uintptr_t)light;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLightDestroy(const zvGameObject::ComponentDestroyParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        Light* light = (Light*)*params.m_UserData;
        // The light has to leave the list before it is deleted, or the next update would read
        // freed memory. It was pushed once, so the search stops at the first match.
        for (uint32_t i = 0; i < world->m_Lights.Size(); ++i)
        {
            if (world->m_Lights[i] == light)
            {
                world->m_Lights.EraseSwap(i);
                break;
            }
        }
        delete light;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLightAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params)
    {
        ((Light*)*params.m_UserData)->m_AddedToUpdate = 1;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompLightUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                               zvGameObject::ComponentsUpdateResult&)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        // A collection without lights has nothing to report and does not need the socket.
        if (world->m_Lights.Empty())
            return zvGameObject::UPDATE_RESULT_OK;
        zvMessage::URL receiver;
        if (zvMessage::GetSocket(RENDER_SOCKET_NAME, &receiver.m_Socket) != zvMessage::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not find the socket '%s'.", RENDER_SOCKET_NAME);
            return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const zvRSF::Descriptor* desc = zvGameSystemRSF::SetLight::m_RSFDescriptor;
        for (uint32_t i = 0; i < world->m_Lights.Size(); ++i)
        {
            Light* light = world->m_Lights[i];
            if (!light->m_AddedToUpdate)
                continue;
            const zvGameSystemRSF::LightDesc* light_desc = *light->m_LightResource;
            SetLightPayload payload;
            // The payload is posted as raw bytes, so clearing it first gives padding and the
            // unused end of the id text a defined value.
            memset((void*)&payload, 0, sizeof(payload));
            payload.m_Message.m_Position = zvGameObject::GetPosition(light->m_Instance);
            payload.m_Message.m_Rotation = zvGameObject::GetRotation(light->m_Instance);
            payload.m_Message.m_Light = *light_desc;
            // Must follow the copy above, which brings in the description's own id pointer. That
            // pointer is replaced by an offset: m_IdText has no alignment needs, so it starts
            // exactly sizeof(SetLight) bytes into the payload.
            payload.m_Message.m_Light.m_Id = (const char*)(uintptr_t)sizeof(zvGameSystemRSF::SetLight);
            // A 32-bit hash takes at most 8 hexadecimal digits, which with the terminator fills
            // the 9 bytes. There is no zero padding, so 0x1A2B is written as "1A2B". The name is
            // read from the description, since the copy's id now holds an offset.
            snprintf(payload.m_IdText, sizeof(payload.m_IdText), "%X", zvHashString32(light_desc->m_Id));
            // The size is summed from the two parts because sizeof(payload) may also count padding
            // at the end of the struct.
            if (zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &payload,
                                sizeof(zvGameSystemRSF::SetLight) + sizeof(payload.m_IdText), 0) != zvMessage::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not send 'set_light' message to '%s'.", RENDER_SOCKET_NAME);
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // Lights react to no messages; what they report comes from the description and the game object
    // alone.
    zvGameObject::UpdateResult CompLightOnMessage(const zvGameObject::ComponentOnMessageParams&)
    {
        return zvGameObject::UPDATE_RESULT_OK;
    }
}
