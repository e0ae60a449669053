// The camera component: cameras of a collection form a focus stack, and the camera on top sends its
// view (from its game object's world position and rotation) and its perspective projection to the
// render socket every frame, and sets them on the render context.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/camera_desc_rsf.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "render/render.h"
#include "zvsdk/zvlib/log.h"

using namespace zvVectormath;

namespace zvGameSystem
{
    // Keeps the cameras of each collection world and publishes the matrices of the one in focus.
    // Create copies the resource's description into a record whose address becomes the component's
    // user data, and messages then change its lens values or its place in the focus stack. Update
    // looks at the last stack element alone, and does nothing until that camera has been added to
    // update. The world owns the records while the stack borrows them, so a camera must leave the
    // stack before it is deleted.
    static const uint32_t MAX_CAMERA_COUNT = 64;
    // With eight cameras on the stack, a ninth that asks for focus is refused with an error and
    // the focus stays where it was.
    static const uint32_t MAX_STACK_COUNT = 8;

    struct CameraWorld;

    struct CameraComponent
    {
        zvGameObject::HInstance m_Instance;
        CameraWorld*            m_World;
        // Used as it stands when the automatic ratio is off, and as the fallback when the window
        // can't supply one.
        float                   m_AspectRatio;
        float                   m_Fov;
        float                   m_NearZ;
        float                   m_FarZ;
        uint32_t                m_AutoAspectRatio : 1;
        // Starts at 0 and is set by CompCameraAddToUpdate; until then the camera may hold focus
        // but sends nothing.
        uint32_t                m_AddedToUpdate : 1;
        // Kept so that Update can look up the component's id, which goes out with the message.
        uint16_t                m_ComponentIndex;
    };

    // Records are allocated one by one, so a destroyed camera leaves the others where they are.
    struct CameraWorld
    {
        // Owns the records; their order has no meaning, which is why destroying one may swap the
        // last into its place.
        zvArray<CameraComponent*> m_Cameras;
        zvArray<CameraComponent*> m_FocusStack; // the last element is in focus
    };

    // Closes the gap by moving later entries down one step, since the order decides who gets focus
    // next: removing B from [A, B, C] leaves [A, C], and removing C hands focus to B. A camera is
    // on the stack at most once, so the search ends at the first match, and one that isn't there
    // changes nothing.
    static void RemoveFromStack(CameraWorld* world, CameraComponent* camera)
    {
        zvArray<CameraComponent*>& stack = world->m_FocusStack;
        for (uint32_t i = 0; i < stack.Size(); ++i)
        {
            if (stack[i] != camera)
                continue;
            for (uint32_t j = i + 1; j < stack.Size(); ++j)
                stack[j - 1] = stack[j];
            stack.SetSize(stack.Size() - 1);
            return;
        }
    }

    // Shared by creation and reload. The focus state and the added flag are not part of the
    // description and stay untouched.
    static void CopyDesc(CameraComponent* camera, const zvGamesysRSF::CameraDesc* desc)
    {
        camera->m_AspectRatio = desc->m_AspectRatio;
        camera->m_Fov = desc->m_Fov;
        camera->m_NearZ = desc->m_NearZ;
        camera->m_FarZ = desc->m_FarZ;
        // The target is a single bit, which would keep just the lowest bit of a wider value,
        // turning 2 into 0; the comparison first reduces it to 0 or 1.
        camera->m_AutoAspectRatio = desc->m_AutoAspectRatio != 0;
    }

    zvGameObject::CreateResult CompCameraNewWorld(const zvGameObject::ComponentNewWorldParams& params)
    {
        CameraWorld* world = new CameraWorld;
        // The capacities are set once and don't grow, so the Full tests in Create and in the focus
        // message are the real limits.
        world->m_Cameras.SetCapacity(MAX_CAMERA_COUNT);
        world->m_FocusStack.SetCapacity(MAX_STACK_COUNT);
        *params.m_World = world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompCameraDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        // Deletes the cameras still present. The stack points at the same records, so it must not
        // be walked for deletion as well.
        for (uint32_t i = 0; i < world->m_Cameras.Size(); ++i)
            delete world->m_Cameras[i];
        delete world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompCameraCreate(const zvGameObject::ComponentCreateParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        if (world->m_Cameras.Full())
        {
            ZV_LOG_ERROR("Camera buffer is full (%d), component disregarded.", MAX_CAMERA_COUNT);
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        CameraComponent* camera = new CameraComponent;
        // Clears both flags and the fields not set below, as new alone leaves plain members
        // without a value.
        memset((void*)camera, 0, sizeof(*camera));
        camera->m_Instance = params.m_Instance;
        camera->m_World = world;
        CopyDesc(camera, ((CameraResource*)params.m_Resource)->m_RSF);
        camera->m_ComponentIndex = params.m_ComponentIndex;
        world->m_Cameras.Push(camera);
        *params.m_UserData = (uintptr_t)camera;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompCameraDestroy(const zvGameObject::ComponentDestroyParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        CameraComponent* camera = (CameraComponent*)*params.m_UserData;
        // Done before the delete, or Update could take a freed record from the top of the stack.
        // If this camera was in focus, the one below it takes over.
        RemoveFromStack(world, camera);
        for (uint32_t i = 0; i < world->m_Cameras.Size(); ++i)
        {
            if (world->m_Cameras[i] == camera)
            {
                world->m_Cameras.EraseSwap(i);
                break;
            }
        }
        delete camera;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompCameraAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params)
    {
        ((CameraComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompCameraUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                zvGameObject::ComponentsUpdateResult&)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        zvRender::HRenderContext render_context = (zvRender::HRenderContext)params.m_Context;
        if (world->m_FocusStack.Empty())
            return zvGameObject::UPDATE_RESULT_OK;
        // If the top camera isn't added to update yet, the ones beneath it don't step in and
        // nothing is sent this frame.
        CameraComponent* camera = world->m_FocusStack.Back();
        if (!camera->m_AddedToUpdate)
            return zvGameObject::UPDATE_RESULT_OK;

        float aspect = camera->m_AspectRatio;
        if (camera->m_AutoAspectRatio && render_context)
        {
            zvGraphics::HContext graphics = zvRender::GetGraphicsContext(render_context);
            uint32_t width = zvGraphics::GetWindowWidth(graphics);
            uint32_t height = zvGraphics::GetWindowHeight(graphics);
            // A window height of 0 would divide by zero, so the camera's own ratio is kept then.
            // The casts matter too: 1280 by 720 gives about 1.78, where integer division would
            // give 1.
            if (height > 0)
                aspect = (float)width / (float)height;
        }
        zvGameSystemRSF::SetViewProjection message;
        message.m_Projection = Matrix4::perspective(camera->m_Fov, aspect, camera->m_NearZ, camera->m_FarZ);
        Point3 eye = zvGameObject::GetWorldPosition(camera->m_Instance);
        Quat q = zvGameObject::GetWorldRotation(camera->m_Instance);
        // An unrotated camera looks along negative z with y up, so an eye at (0, 0, 5) gets its
        // target at (0, 0, 4). Both directions are turned by the same world rotation, which keeps
        // them at right angles.
        Point3 target = eye + rotate(q, Vector3(0.0f, 0.0f, -1.0f));
        Vector3 up = rotate(q, Vector3(0.0f, 1.0f, 0.0f));
        message.m_View = Matrix4::lookAt(eye, target, up);

        zvhash_t id = 0;
        if (zvGameObject::GetComponentId(camera->m_Instance, camera->m_ComponentIndex, &id) != zvGameObject::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not send set_view_projection because of incomplete component.");
            return zvGameObject::UPDATE_RESULT_OK;
        }
        message.m_Id = id;

        zvMessage::URL receiver;
        // A missing socket is reported as an update error, whereas the missing id above is just
        // logged. Both return before the render context is touched, so its matrices stay those of
        // an earlier frame.
        if (zvMessage::GetSocket(RENDER_SOCKET_NAME, &receiver.m_Socket) != zvMessage::RESULT_OK)
        {
            ZV_LOG_ERROR("The socket '%s' could not be found.", RENDER_SOCKET_NAME);
            return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const zvRSF::Descriptor* desc = zvGameSystemRSF::SetViewProjection::m_RSFDescriptor;
        zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message), 0);
        // The context may be null; the message has gone out by then, and just the direct setting
        // of the matrices is skipped.
        if (render_context)
        {
            zvRender::SetProjectionMatrix(render_context, message.m_Projection);
            zvRender::SetViewMatrix(render_context, message.m_View);
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompCameraOnMessage(const zvGameObject::ComponentOnMessageParams& params)
    {
        CameraComponent* camera = (CameraComponent*)*params.m_UserData;
        CameraWorld* world = camera->m_World;
        zvMessage::Message* message = params.m_Message;
        // Only messages that carry their rsf descriptor are taken.
        if (message->m_Descriptor == (uintptr_t)zvGamesysRSF::SetCamera::m_RSFDescriptor)
        {
            // A payload too short for the struct is ignored without an error, because reading it
            // would run past the message's data.
            if (message->m_DataSize < sizeof(zvGamesysRSF::SetCamera))
                return zvGameObject::UPDATE_RESULT_OK;
            const zvGamesysRSF::SetCamera* m = (const zvGamesysRSF::SetCamera*)message->m_Data;
            // The automatic ratio flag is not changed by this message, so a camera that follows
            // the window goes on doing so and uses this ratio as its fallback.
            camera->m_AspectRatio = m->m_AspectRatio;
            camera->m_Fov = m->m_Fov;
            camera->m_NearZ = m->m_NearZ;
            camera->m_FarZ = m->m_FarZ;
        }
        else if (message->m_Descriptor == (uintptr_t)zvGamesysRSF::AcquireCameraFocus::m_RSFDescriptor)
        {
            // Removing first means a camera that asks again moves to the top instead of appearing
            // twice. It also frees its own slot, so a camera already on a full stack can still
            // take focus.
            RemoveFromStack(world, camera);
            if (world->m_FocusStack.Full())
                LogMessageError(message, "Could not acquire camera focus since the buffer is full (%d).",
                                world->m_FocusStack.Size());
            else
                world->m_FocusStack.Push(camera);
        }
        else if (message->m_Descriptor == (uintptr_t)zvGamesysRSF::ReleaseCameraFocus::m_RSFDescriptor)
        {
            RemoveFromStack(world, camera);
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    void CompCameraOnReload(const zvGameObject::ComponentOnReloadParams& params)
    {
        // Copies the whole description again, so values set earlier by a SetCamera message are
        // replaced by those of the reloaded resource.
        CopyDesc((CameraComponent*)*params.m_UserData, ((CameraResource*)params.m_Resource)->m_RSF);
    }
}
