// The GUI component ("guic"): one GUI scene per component, built from a scene resource, run by its gui
// script, given the game object's messages and input, drawn by comp_gui_render.cpp. Per collection one
// GUI world holds what the scenes share; the context's world list lets a reloaded gui script reach every
// scene that uses it.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/resources/res_rig.h"
#include "rig/rig.h"
#include "render/text_layout.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // Largest node count a scene description may ask for.
    static const uint32_t MAX_SCENE_NODES = 1024;
    // Capacities a new world starts with, reserved in CompGuiNewWorld.
    static const uint32_t INITIAL_RENDER_OBJECTS = 128;
    static const uint32_t INITIAL_CLIENT_VERTICES = 512;

    // Fills one vertex in the layout that CompGuiNewWorld declares: three floats of position, two
    // of texture coordinates and four of colour, nine in all. A change to the members has to be
    // made in that declaration too. The w of the position is dropped.
    BoxVertex::BoxVertex(const Vector4& p, float u, float v, const Vector4& color)
    {
        m_Position[0] = p.getX();
        m_Position[1] = p.getY();
        m_Position[2] = p.getZ();
        m_UV[0] = u;
        m_UV[1] = v;
        m_Color[0] = color.getX();
        m_Color[1] = color.getY();
        m_Color[2] = color.getZ();
        m_Color[3] = color.getW();
    }

    // The user data slot holds the pointer that CompGuiCreate stored, so this is valid only
    // between a successful create and the destroy.
    static GuiComponent* GetComponent(uintptr_t* user_data) { return (GuiComponent*)*user_data; }

    // CompGuiCreate passes the component as the scene's user data, which lets a callback that is
    // given only a scene find its component.
    static GuiComponent* GetSceneComponent(zvGui::HScene scene)
    {
        return (GuiComponent*)zvGui::GetSceneUserData(scene);
    }

    // ---- world ----

    CreateResult CompGuiNewWorld(const ComponentNewWorldParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        GuiWorld* world = new GuiWorld(); // value-initialised: every handle and count zero
        // A full list costs the world only its script reloads; creation goes on. The world is
        // added before the steps that can fail, so the failure path below has to take it out
        // again.
        if (context->m_Worlds.Full())
            ZV_LOG_WARNING("The gui world could not be stored since the buffer is full (%d). Reload will not work for "
                           "the scenes in this world.", context->m_Worlds.Size());
        else
            context->m_Worlds.Push(world);

        zvRig::NewContextParams rig_params;
        rig_params.m_Context = &world->m_RigContext;
        rig_params.m_MaxRigInstanceCount = context->m_MaxSpineCount;
        zvRig::Result rr = zvRig::NewContext(rig_params);
        if (rr != zvRig::RESULT_OK)
        {
            ZV_LOG_FATAL("Unable to create gui rig context: %d", (int)rr);
            // Without this the context's list would keep a pointer to the world deleted just
            // below. If the list was full and the world never went in, the loop finds nothing.
            for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
                if (context->m_Worlds[i] == world)
                    context->m_Worlds.EraseSwap(i);
            delete world;
            return CREATE_RESULT_UNKNOWN_ERROR;
        }

        // The capacity is the component limit: CompGuiCreate refuses a new component once the
        // array is full.
        world->m_Components.SetCapacity(context->m_MaxGuiComponents);
        world->m_ClientVertexBuffer.SetCapacity(INITIAL_CLIENT_VERTICES);
        world->m_GuiRenderObjects.SetCapacity(INITIAL_RENDER_OBJECTS);
        zvGraphics::HContext graphics =
            context->m_RenderContext ? zvRender::GetGraphicsContext(context->m_RenderContext) : 0;
        // Without a render context the graphics handles stay at zero from the
        // value-initialisation, and the world still runs its scenes.
        if (graphics)
        {
            // The order and float counts have to match BoxVertex, and the last argument of
            // NewVertexDeclaration is the number of entries here.
            zvGraphics::VertexElement ve[] = {
                {"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                {"texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, false},
                {"color", 2, 4, zvGraphics::TYPE_FLOAT, true},
            };
            world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(graphics, ve, 3);
            world->m_VertexBuffer = zvGraphics::NewVertexBuffer(graphics, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
            zvGraphics::TextureCreationParams tcp;
            tcp.m_Width = 2;
            tcp.m_Height = 2;
            tcp.m_Type = zvGraphics::TEXTURE_TYPE_2D;
            world->m_WhiteTexture = zvGraphics::NewTexture(graphics, tcp);
            // Four RGBA texels of four bytes each for the 2 by 2 texture, so sizeof gives the 16
            // bytes passed as the data size. A change of the texture's size needs a change here as
            // well.
            static const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255};
            zvGraphics::TextureParams tp;
            tp.m_Format = zvGraphics::TEXTURE_FORMAT_RGBA;
            tp.m_MinFilter = zvGraphics::TEXTURE_FILTER_NEAREST;
            tp.m_MagFilter = zvGraphics::TEXTURE_FILTER_NEAREST;
            tp.m_Data = white;
            tp.m_DataSize = sizeof(white);
            tp.m_Width = 2;
            tp.m_Height = 2;
            zvGraphics::SetTexture(world->m_WhiteTexture, tp);
        }
        world->m_MaxParticleFXCount = context->m_MaxParticleFXCount;
        world->m_MaxParticleCount = context->m_MaxParticleCount;
        world->m_ParticleContext = zvParticle::CreateContext(world->m_MaxParticleFXCount, world->m_MaxParticleCount);
        // Stays null without a script context, so the update and the deletion of the world test it
        // before use.
        world->m_ScriptWorld = context->m_ScriptContext ? zvScript::NewScriptWorld(context->m_ScriptContext) : 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // The scene's dynamic textures are graphics textures this component type made: they go with it.
    static void DeleteGuiScene(zvGui::HScene scene)
    {
        zvGui::ReleaseDynamicTextureHandles(scene, DeleteTexture, 0);
        zvGui::DeleteScene(scene);
    }

    // A reloaded rig scene, or a skeleton, mesh set or animation set of one, that spine nodes of the
    // component's scene are over: they get rig instances over the new data before anything reads the old.
    static void RigDataReloadedCallback(const zvResource::ResourceReloadedParams& params)
    {
        // The user data is the raw component pointer given at registration, which is why
        // DeleteComponent takes the registration back before it frees the component.
        GuiComponent* c = (GuiComponent*)params.m_UserData;
        const zvArray<void*>& rig_scenes = c->m_Resource->m_RigScenes;
        for (uint32_t i = 0; i < rig_scenes.Size(); ++i)
        {
            // One reloaded resource may lie behind several rig scenes of the component, for
            // example a skeleton they share, so the loop goes on after a match and rebuilds the
            // nodes of each.
            if (RigSceneUses((const RigSceneResource*)rig_scenes[i], params.m_Resource->m_Resource))
                zvGui::RebuildSpineNodes(c->m_Scene, rig_scenes[i]);
        }
    }

    // Shared by the normal destroy and by the clean-up of a world that still has components. It
    // does not take the component out of the world's list; the caller sees to that or discards the
    // list.
    static void DeleteComponent(GuiComponent* c)
    {
        // The callback is removed first, so that no reload can reach a deleted scene or component.
        // m_Factory is null if none was found at creation, and then nothing was registered.
        if (c->m_Factory)
            zvResource::UnregisterResourceReloadedCallback(c->m_Factory, RigDataReloadedCallback, c);
        DeleteGuiScene(c->m_Scene);
        delete c;
    }

    // Takes the world out of the context's list first, then deletes from the users down to what
    // they use: scenes were created with the rig context, the particle context and the script
    // world, so those must outlive them.
    CreateResult CompGuiDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        GuiWorld* world = (GuiWorld*)params.m_World;
        for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
        {
            // The search may end without a match, since a world made while the list was full was
            // never stored. EraseSwap moves the last entry into the gap, and the break keeps the
            // changed list from being walked further.
            if (context->m_Worlds[i] == world)
            {
                context->m_Worlds.EraseSwap(i);
                break;
            }
        }
        if (!world->m_Components.Empty())
        {
            ZV_LOG_WARNING("%d gui component(s) were not destroyed at gui context destruction.",
                           world->m_Components.Size());
            // Components left over are deleted here because their scenes would otherwise hold on
            // to contexts that are destroyed next.
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
                DeleteComponent(world->m_Components[i]);
        }
        if (world->m_ParticleContext)
            zvParticle::DestroyContext(world->m_ParticleContext);
        DeleteDeviceBuffers(world->m_VertexDeclaration, world->m_VertexBuffer, 0);
        if (world->m_WhiteTexture)
            zvGraphics::DeleteTexture(world->m_WhiteTexture);
        if (world->m_RigContext)
            zvRig::DeleteContext(world->m_RigContext);
        if (world->m_ScriptWorld)
            zvScript::DeleteScriptWorld(world->m_ScriptWorld);
        delete world;
        return CREATE_RESULT_OK;
    }

    // ---- components ----

    CreateResult CompGuiCreate(const ComponentCreateParams& params)
    {
        // The limits are checked before anything is allocated, so these early returns have nothing
        // to undo and leave the user data unwritten.
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource;
        if (world->m_Components.Full())
        {
            ZV_LOG_ERROR("Gui component could not be created since the buffer is full (%d), increase the value of "
                         "gui.max_count.", world->m_Components.Capacity());
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        uint32_t max_nodes = resource->m_SceneDesc->m_MaxNodes;
        // The limit itself is allowed: a scene asking for 1024 nodes is created, one asking for
        // 1025 is refused with an error that names the scene.
        if (max_nodes > MAX_SCENE_NODES)
        {
            ZV_LOG_ERROR("The gui scene '%s' asks for %u nodes, more than the %u a scene can hold.",
                         resource->m_Path ? resource->m_Path : "", max_nodes, MAX_SCENE_NODES);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }

        GuiComponent* c = new GuiComponent();
        // Everything not set below starts at zero, among it m_Material, which means no override,
        // and m_AddedToUpdate, which keeps the scene out of the update until CompGuiAddToUpdate.
        memset((void*)c, 0, sizeof(*c));
        c->m_Resource = resource;
        c->m_Instance = params.m_Instance;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;

        zvGui::NewSceneParams scene_params;
        zvGui::SetDefaultNewSceneParams(&scene_params);
        scene_params.m_MaxNodes = max_nodes;
        scene_params.m_MaxAnimations = 1024;
        scene_params.m_MaxTextures = 128;
        scene_params.m_MaxFonts = 64;
        scene_params.m_MaxSpineScenes = 128;
        scene_params.m_MaxParticlefx = world->m_MaxParticleFXCount;
        // GetSceneComponent reads this back, so it has to be the component itself and must stay
        // valid as long as the scene does.
        scene_params.m_UserData = c;
        scene_params.m_RigContext = world->m_RigContext;
        scene_params.m_ParticlefxContext = world->m_ParticleContext;
        scene_params.m_FetchTextureSetAnimCallback = FetchTextureSetAnimCallback;
        scene_params.m_FetchRigSceneDataCallback = FetchRigSceneDataCallback;
        scene_params.m_RigEventDataCallback = RigEventDataCallback;
        scene_params.m_OnWindowResizeCallback = OnWindowResizeCallback;
        scene_params.m_ScriptWorld = world->m_ScriptWorld;
        c->m_Scene = zvGui::NewScene(resource->m_GuiContext, &scene_params);
        // A scene that was made but could not be set up is deleted before the component. The
        // reload callback is not registered yet at this point, so there is no registration to take
        // back.
        if (!c->m_Scene || !SetupGuiScene(c->m_Scene, resource))
        {
            if (c->m_Scene)
                DeleteGuiScene(c->m_Scene);
            delete c;
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        // Registered only after the setup has succeeded, with the same function and component
        // pointer that DeleteComponent uses to unregister. The factory is kept in the component
        // because DeleteComponent is given no instance to get it from.
        c->m_Factory = zvGameObject::GetFactory(params.m_Instance);
        if (c->m_Factory)
            zvResource::RegisterResourceReloadedCallback(c->m_Factory, RigDataReloadedCallback, c);
        *params.m_UserData = (uintptr_t)c;
        world->m_Components.Push(c);
        return CREATE_RESULT_OK;
    }

    // Finds the component by its pointer. EraseSwap puts the last component in the gap, so the
    // order in which scenes are updated can change after a destroy: removing the first of A, B, C
    // leaves C, B.
    CreateResult CompGuiDestroy(const ComponentDestroyParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiComponent* c = GetComponent(params.m_UserData);
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            if (world->m_Components[i] != c)
                continue;
            // Only an override set through the material property is released here; the material of
            // the scene resource is not the component's own. It has to happen before the component
            // is deleted, as the pointer is read from it.
            if (c->m_Material)
                zvResource::Release(zvGameObject::GetFactory(params.m_Instance), c->m_Material);
            DeleteComponent(c);
            world->m_Components.EraseSwap(i);
            break;
        }
        return CREATE_RESULT_OK;
    }

    // Runs the scene's init after CompGuiCreate has built it. An error is logged and turned into a
    // create error.
    CreateResult CompGuiInit(const ComponentInitParams& params)
    {
        zvGui::Result r = zvGui::InitScene(GetComponent(params.m_UserData)->m_Scene);
        if (r != zvGui::RESULT_OK)
        {
            ZV_LOG_ERROR("Error when initializing gui component: %d.", (int)r);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        return CREATE_RESULT_OK;
    }

    CreateResult CompGuiFinal(const ComponentFinalParams& params)
    {
        zvGui::Result r = zvGui::FinalScene(GetComponent(params.m_UserData)->m_Scene);
        if (r != zvGui::RESULT_OK)
        {
            ZV_LOG_ERROR("Error when finalizing gui component: %d.", (int)r);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        return CREATE_RESULT_OK;
    }

    CreateResult CompGuiAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetComponent(params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Advances what the scenes share first, namely script world, rigs and particles, and then each
    // scene that is both enabled and added to the update. The shared parts move on even when every
    // scene is disabled.
    UpdateResult CompGuiUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        ZV_PROFILE("Gui", "Update");
        GuiWorld* world = (GuiWorld*)params.m_World;
        float dt = params.m_UpdateContext->m_DT;
        if (world->m_ScriptWorld)
            zvScript::UpdateScriptWorld(world->m_ScriptWorld, dt);
        zvRig::Update(world->m_RigContext, dt);
        // Kept in the world so that the time step can still be read after this call.
        world->m_DT = dt;
        zvParticle::Update(world->m_ParticleContext, dt, ParticleFXFetchAnimationCallback);
        // Deletions a script asks for are deferred to the post-update, so the list stays as it is here.
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (c->m_Enabled && c->m_AddedToUpdate)
                zvGui::UpdateScene(c->m_Scene, dt);
        }
        return UPDATE_RESULT_OK;
    }

    // The counter is in the context and not in the world, so the post-update of one world resets
    // it for every world that uses the context.
    UpdateResult CompGuiPostUpdate(const ComponentsPostUpdateParams& params)
    {
        ((GuiContext*)params.m_Context)->m_NextSortOrder = 0;
        return UPDATE_RESULT_OK;
    }

    // Messages reach the scene even while the component is disabled, and an enable or disable
    // message is passed on as well after it has changed m_Enabled.
    UpdateResult CompGuiOnMessage(const ComponentOnMessageParams& params)
    {
        GuiComponent* c = GetComponent(params.m_UserData);
        zvMessage::Message* message = params.m_Message;
        bool enable;
        if (ReadEnableMessage(message, &enable))
            c->m_Enabled = enable;
        zvGui::Result r = zvGui::DispatchMessage(c->m_Scene, message);
        // An error from the scene is only logged, and the update goes on.
        if (r != zvGui::RESULT_OK)
            LogMessageError(message, "Error when dispatching message to gui scene: %d.", (int)r);
        return UPDATE_RESULT_OK;
    }

    // Copies one input action field by field into the GUI's own struct. Touches and text have
    // limited room there, so both are cut to fit; touch entries past the copied count are left
    // unwritten.
    void CopyGuiInputAction(const InputAction& from, zvGui::InputAction* to)
    {
        to->m_ActionId = from.m_ActionId;
        to->m_Value = from.m_Value;
        to->m_Pressed = from.m_Pressed;
        to->m_Released = from.m_Released;
        to->m_Repeated = from.m_Repeated;
        to->m_PositionSet = from.m_PositionSet;
        to->m_X = from.m_X;
        to->m_Y = from.m_Y;
        to->m_DX = from.m_DX;
        to->m_DY = from.m_DY;
        to->m_ScreenX = from.m_ScreenX;
        to->m_ScreenY = from.m_ScreenY;
        to->m_ScreenDX = from.m_ScreenDX;
        to->m_ScreenDY = from.m_ScreenDY;
        to->m_GamepadIndex = from.m_GamepadIndex;
        to->m_IsGamepad = from.m_IsGamepad;
        to->m_GamepadConnected = from.m_GamepadConnected;
        to->m_GamepadDisconnected = from.m_GamepadDisconnected;
        to->m_AccX = from.m_AccX;
        to->m_AccY = from.m_AccY;
        to->m_AccZ = from.m_AccZ;
        to->m_AccelerationSet = from.m_AccelerationSet;
        int32_t touches = from.m_TouchCount;
        // Clamped at both ends: a count of -1 becomes 0, and a count above MAX_TOUCH_COUNT becomes
        // MAX_TOUCH_COUNT, so the loop stays inside the target array.
        touches = touches < 0 ? 0 : (touches > (int32_t)zvGui::MAX_TOUCH_COUNT ? (int32_t)zvGui::MAX_TOUCH_COUNT : touches);
        to->m_TouchCount = touches;
        for (int32_t i = 0; i < touches; ++i)
        {
            const zvHID::Touch& t = from.m_Touch[i];
            zvGui::InputTouch& g = to->m_Touch[i];
            g.m_TapCount = t.m_TapCount;
            g.m_Phase = (int32_t)t.m_Phase;
            g.m_X = t.m_X;
            g.m_Y = t.m_Y;
            g.m_ScreenX = t.m_ScreenX;
            g.m_ScreenY = t.m_ScreenY;
            g.m_DX = t.m_DX;
            g.m_DY = t.m_DY;
            g.m_ScreenDX = t.m_ScreenDX;
            g.m_ScreenDY = t.m_ScreenDY;
            g.m_Id = t.m_Id;
        }
        // The count says how many bytes readers take, so it is what was copied: at most the room less the
        // terminator, ended on a character boundary.
        size_t length = strnlen(from.m_Text, sizeof(from.m_Text));
        // The text ends at whichever comes first, its terminator or the stated count: "abc" with a
        // count of 2 gives two bytes, and with a count of 5 gives three.
        if (length > from.m_TextCount)
            length = from.m_TextCount;
        size_t room = sizeof(to->m_Text) - 1;
        if (length > room)
        {
            length = room;
            // In UTF-8 a byte of the form 10xxxxxx continues a character. If the first byte left
            // out is one, the cut lies inside a character and moves back to its start. With room
            // for 4 bytes, "abc" and a two-byte character would be cut after byte 4, so the length
            // drops to 3 and the whole character goes.
            while (length > 0 && ((uint8_t)from.m_Text[length] & 0xC0) == 0x80)
                --length;
        }
        memcpy(to->m_Text, from.m_Text, length);
        to->m_Text[length] = 0;
        to->m_TextCount = (uint32_t)length;
        to->m_HasText = from.m_HasText;
    }

    // A disabled component ignores input without asking its scene, so the input stays free for
    // others. Otherwise the scene decides whether the action is consumed.
    InputResult CompGuiOnInput(const ComponentOnInputParams& params)
    {
        GuiComponent* c = GetComponent(params.m_UserData);
        if (!c->m_Enabled)
            return INPUT_RESULT_IGNORED;
        zvGui::InputAction action;
        CopyGuiInputAction(*params.m_InputAction, &action);
        bool consumed = false;
        if (zvGui::DispatchInput(c->m_Scene, &action, 1, &consumed) != zvGui::RESULT_OK)
            return INPUT_RESULT_UNKNOWN_ERROR;
        return consumed ? INPUT_RESULT_CONSUMED : INPUT_RESULT_IGNORED;
    }

    // Rebuilds the scene in place from the component's resource: finalize, empty, set up,
    // initialize. The scene handle and the component stay the same, so the user data and any
    // material override remain valid.
    void CompGuiOnReload(const ComponentOnReloadParams& params)
    {
        GuiComponent* c = GetComponent(params.m_UserData);
        zvGui::HScene scene = c->m_Scene;
        zvGui::Result r = zvGui::FinalScene(scene);
        // An error in finalizing does not stop the reload, since the old content is cleared in any
        // case.
        if (r != zvGui::RESULT_OK)
            ZV_LOG_ERROR("Error when finalizing gui component: %d.", (int)r);
        zvGui::ClearTextures(scene);
        zvGui::ClearFonts(scene);
        zvGui::ClearNodes(scene);
        zvGui::ClearLayouts(scene);
        // The old content is gone by now, so after a failed setup the scene is not initialized and
        // the method returns with only the error logged.
        if (!SetupGuiScene(scene, c->m_Resource))
        {
            ZV_LOG_ERROR("Could not reload scene '%s' because of errors in the resource.",
                         c->m_Resource->m_Path ? c->m_Resource->m_Path : "");
            return;
        }
        r = zvGui::InitScene(scene);
        if (r != zvGui::RESULT_OK)
            ZV_LOG_ERROR("Error when initializing gui component: %d.", (int)r);
    }

    // The material is the only property handled here; any other id gives
    // PROPERTY_RESULT_NOT_FOUND. The override is reported if one is set, otherwise the material of
    // the scene resource.
    PropertyResult CompGuiGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out_value)
    {
        GuiComponent* c = GetComponent(params.m_UserData);
        if (params.m_PropertyId != PROP_MATERIAL)
            return PROPERTY_RESULT_NOT_FOUND;
        return GetResourceProperty(zvGameObject::GetFactory(params.m_Instance),
                                   c->m_Material ? c->m_Material : c->m_Resource->m_Material, out_value);
    }

    // Writes the override into the component and leaves the shared scene resource alone, so other
    // components of the same scene keep their material. CompGuiDestroy releases the override.
    PropertyResult CompGuiSetProperty(const ComponentSetPropertyParams& params)
    {
        GuiComponent* c = GetComponent(params.m_UserData);
        if (params.m_PropertyId != PROP_MATERIAL)
            return PROPERTY_RESULT_NOT_FOUND;
        return SetResourceProperty(zvGameObject::GetFactory(params.m_Instance), params.m_Value, MATERIAL_EXT_HASH,
                                   (void**)&c->m_Material);
    }

    // ---- scene graph walk ----

    static void SetChild(SceneNodeIterator* it, zvGui::HNode node)
    {
        // A child node belongs to the same component as its parent, so instance, type, world and
        // component are carried over and only the node handle differs. CompGuiIterGetNext depends
        // on the component when the walk goes deeper.
        const SceneNode& parent = it->m_Parent;
        it->m_Node = SceneNode();
        it->m_Node.m_Type = SCENE_NODE_TYPE_SUBCOMPONENT;
        it->m_Node.m_Instance = parent.m_Instance;
        it->m_Node.m_ComponentType = parent.m_ComponentType;
        it->m_Node.m_ComponentPrototype = parent.m_ComponentPrototype;
        it->m_Node.m_ComponentWorld = parent.m_ComponentWorld;
        it->m_Node.m_Component = parent.m_Component;
        it->m_Node.m_Node = node;
    }

    // For the component itself the parent handle is 0, which asks the scene for its first root
    // node; for a node it is that node's handle. The caller has to have set m_Parent, as
    // CompGuiIterGetNext reads the component from there.
    void CompGuiIterChildren(SceneNodeIterator* it, SceneNode* node)
    {
        GuiComponent* c = (GuiComponent*)node->m_Component;
        zvGui::HNode parent = node->m_Type == SCENE_NODE_TYPE_SUBCOMPONENT ? (zvGui::HNode)node->m_Node : 0;
        // A node deleted since it was visited has no children to offer, and the iterator stays as
        // the caller prepared it.
        if (parent && !zvGui::IsNodeValid(c->m_Scene, parent))
            return;
        it->m_NextChild.m_Node = zvGui::GetFirstChildNode(c->m_Scene, parent);
        it->m_FnIterateNext = CompGuiIterGetNext;
    }

    // Hands out the stored node and looks up its sibling for the next call. The stored handle is
    // checked again each time, because the node may have been deleted between two calls; the walk
    // then ends.
    bool CompGuiIterGetNext(SceneNodeIterator* it)
    {
        GuiComponent* c = (GuiComponent*)it->m_Parent.m_Component;
        zvGui::HNode next = (zvGui::HNode)it->m_NextChild.m_Node;
        if (!next || !zvGui::IsNodeValid(c->m_Scene, next))
            return false;
        SetChild(it, next);
        it->m_NextChild.m_Node = zvGui::GetNextNode(c->m_Scene, next);
        return true;
    }

    static bool NoProperties(SceneNodePropertyIterator*) { return false; }

    // The component itself has no properties of its own here, so it gets an iterator that ends at
    // once. A node gets one that counts through its properties from 0.
    void CompGuiIterProperties(SceneNodePropertyIterator* it, SceneNode* node)
    {
        assert(node->m_Type == SCENE_NODE_TYPE_COMPONENT || node->m_Type == SCENE_NODE_TYPE_SUBCOMPONENT);
        if (node->m_Type == SCENE_NODE_TYPE_COMPONENT)
        {
            it->m_FnIterateNext = NoProperties;
            return;
        }
        it->m_Node = node;
        it->m_Next = 0;
        it->m_FnIterateNext = CompGuiIterPropertiesGetNext;
    }

    static zvhash_t PivotToHash(zvGui::Pivot pivot)
    {
        // Indexed by the enum value, so the names have to stay in the order of zvGui::Pivot: the
        // centre, then clockwise from north.
        static const zvhash_t names[] = {
            zvHashString64("PIVOT_CENTER"), zvHashString64("PIVOT_N"),  zvHashString64("PIVOT_NE"),
            zvHashString64("PIVOT_E"),      zvHashString64("PIVOT_SE"), zvHashString64("PIVOT_S"),
            zvHashString64("PIVOT_SW"),     zvHashString64("PIVOT_W"),  zvHashString64("PIVOT_NW"),
        };
        return (uint32_t)pivot < 9 ? names[pivot] : zvHashString64("");
    }

    static void SetV4(SceneNodeProperty& p, zvhash_t name, SceneNodePropertyType type, const Vector4& v)
    {
        p.m_NameHash = name;
        p.m_Type = type;
        p.m_Value.m_V4[0] = v.getX();
        p.m_Value.m_V4[1] = v.getY();
        p.m_Value.m_V4[2] = v.getZ();
        p.m_Value.m_V4[3] = v.getW();
    }

    // Gives one property per call, chosen by the running index: 0 to 2 are type, id and pivot,
    // then come the vector properties, then the world values and last the text. False ends the
    // iteration.
    bool CompGuiIterPropertiesGetNext(SceneNodePropertyIterator* it)
    {
        static const zvhash_t TYPE_NAMES[] = {
            zvHashString64("gui_node_box"),   zvHashString64("gui_node_text"),  zvHashString64("gui_node_pie"),
            zvHashString64("gui_node_template"), zvHashString64("gui_node_spine"), zvHashString64("gui_node_particlefx"),
        };
        // The order has to follow zvGui::Property, since the index less 3 is used both as the enum
        // value and as the position in this table: index 3 is "position" and index 6 is "color".
        static const char* const VECTOR_NAMES[zvGui::PROPERTY_COUNT] = {
            "position", "rotation", "scale", "color", "size", "outline", "shadow", "slice9", "pie_params", "text_params",
        };
        GuiComponent* c = (GuiComponent*)it->m_Node->m_Component;
        zvGui::HScene scene = c->m_Scene;
        zvGui::HNode node = (zvGui::HNode)it->m_Node->m_Node;
        if (!zvGui::IsNodeValid(scene, node))
            return false;
        SceneNodeProperty& p = it->m_Property;
        uint64_t index = it->m_Next++;
        zvGui::NodeType type = zvGui::GetNodeType(scene, node);
        if (index == 0)
        {
            p.m_NameHash = zvHashString64("type");
            p.m_Type = SCENE_NODE_PROPERTY_TYPE_HASH;
            p.m_Value.m_Hash = (uint32_t)type < zvGui::NODE_TYPE_COUNT ? TYPE_NAMES[type] : 0;
            return true;
        }
        if (index == 1)
        {
            p.m_NameHash = zvHashString64("id");
            p.m_Type = SCENE_NODE_PROPERTY_TYPE_HASH;
            p.m_Value.m_Hash = zvGui::GetNodeId(scene, node);
            return true;
        }
        if (index == 2)
        {
            p.m_NameHash = zvHashString64("pivot");
            p.m_Type = SCENE_NODE_PROPERTY_TYPE_HASH;
            p.m_Value.m_Hash = PivotToHash(zvGui::GetNodePivot(scene, node));
            return true;
        }
        if (index < 3 + zvGui::PROPERTY_COUNT)
        {
            uint32_t property = (uint32_t)index - 3;
            SetV4(p, zvHashString64(VECTOR_NAMES[property]), SCENE_NODE_PROPERTY_TYPE_VECTOR4,
                  zvGui::GetNodeProperty(scene, node, (zvGui::Property)property));
            return true;
        }
        zvTransform::Transform t = zvTransform::ToTransform(zvGui::GetNodeWorldTransform(scene, node));
        // The labels rest on ten vector properties, which take up indices 3 to 12. If
        // zvGui::PROPERTY_COUNT changes, the table above and these labels have to change with it,
        // or world values are hidden or skipped.
        switch (index)
        {
        case 13: SetV4(p, zvHashString64("world_position"), SCENE_NODE_PROPERTY_TYPE_VECTOR3, Vector4(t.GetTranslation(), 1.0f)); return true;
        case 14:
        {
            Quat q = t.GetRotation();
            SetV4(p, zvHashString64("world_rotation"), SCENE_NODE_PROPERTY_TYPE_VECTOR4,
                  Vector4(q.getX(), q.getY(), q.getZ(), q.getW()));
            return true;
        }
        case 15: SetV4(p, zvHashString64("world_scale"), SCENE_NODE_PROPERTY_TYPE_VECTOR3, Vector4(t.GetScale(), 0.0f)); return true;
        case 16:
        {
            // The node's size is multiplied by its world scale part by part: a size of 100 by 50
            // with a scale of (2, 1, 1) gives 200 by 50.
            Vector3 size = mulPerElem(Vector3(zvGui::GetNodeSize(scene, node)), t.GetScale());
            SetV4(p, zvHashString64("world_size"), SCENE_NODE_PROPERTY_TYPE_VECTOR3, Vector4(size, 0.0f));
            return true;
        }
        // Being last, the text can be left out for other node types simply by ending the
        // iteration; a property added after it would never be reached for them.
        case 17:
            if (type != zvGui::NODE_TYPE_TEXT)
                return false;
            p.m_NameHash = zvHashString64("text");
            p.m_Type = SCENE_NODE_PROPERTY_TYPE_TEXT;
            p.m_Value.m_Text = zvGui::GetNodeText(scene, node);
            return true;
        default: return false;
        }
    }

    // ---- GUI context callbacks ----

    bool GuiGetURLCallback(zvGui::HScene scene, zvMessage::URL* url)
    {
        // False means that the scene has no component behind it, and the URL is then left
        // untouched.
        GuiComponent* c = GetSceneComponent(scene);
        if (!c)
            return false;
        url->m_Socket = zvGameObject::GetMessageSocket(zvGameObject::GetCollection(c->m_Instance));
        url->m_Path = zvGameObject::GetIdentifier(c->m_Instance);
        zvhash_t fragment = 0;
        zvGameObject::Result r = zvGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &fragment);
        if (r != zvGameObject::RESULT_OK)
            ZV_LOG_ERROR("Could not find gui component: %d", (int)r);
        else
            url->m_Fragment = fragment;
        return true;
    }

    uintptr_t GuiGetUserDataCallback(zvGui::HScene scene)
    {
        // The user data the script side sees is the game object instance, not the component
        // pointer that the scene itself carries.
        GuiComponent* c = GetSceneComponent(scene);
        return c ? (uintptr_t)c->m_Instance : 0;
    }

    zvhash_t GuiResolvePathCallback(zvGui::HScene scene, const char* path, uint32_t length)
    {
        GuiComponent* c = GetSceneComponent(scene);
        if (!c)
            return 0;
        // An empty path stands for the game object that owns the scene; any other path is resolved
        // relative to that object.
        if (length == 0)
            return zvGameObject::GetIdentifier(c->m_Instance);
        return zvGameObject::GetAbsoluteIdentifier(c->m_Instance, path, length);
    }

    void GuiGetTextMetricsCallback(const void* font, const char* text, float width, bool line_break, float leading,
                                   float tracking, zvGui::TextMetrics* out_metrics)
    {
        // The render and GUI libraries each have their own metrics struct, so the values are
        // copied across. The struct is zeroed first, so a field that GetTextMetrics leaves alone
        // reads as 0.
        zvRender::TextMetrics metrics;
        memset(&metrics, 0, sizeof(metrics));
        zvRender::GetTextMetrics((zvRender::HFontMap)font, text, width, line_break, leading, tracking, &metrics);
        out_metrics->m_Width = metrics.m_Width;
        out_metrics->m_Height = metrics.m_Height;
        out_metrics->m_MaxAscent = metrics.m_MaxAscent;
        out_metrics->m_MaxDescent = metrics.m_MaxDescent;
    }
}
