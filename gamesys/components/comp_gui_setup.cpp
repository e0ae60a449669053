// A GUI scene filled from its scene resource: fonts, spine scenes, particle effects, textures, layers,
// layouts, nodes with every property, parents, per-layout node descriptions and the layout that fits
// the display. Also the scene callbacks through which scenes reach game system data: flipbooks of
// texture sets, rig scene data, spine events and window resizes.
#include <string.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/proto/spine_rsf.h"
#include "gamesys/resources/res_textureset.h"
#include "gui/gui_scene_desc.h"
#include "render/display_profiles.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;

    // Texture set playback values to GUI playback values.
    static const zvGui::Playback rsf_playback_map[] = {
        zvGui::PLAYBACK_NONE,          zvGui::PLAYBACK_ONCE_FORWARD,  zvGui::PLAYBACK_ONCE_BACKWARD,
        zvGui::PLAYBACK_LOOP_FORWARD,  zvGui::PLAYBACK_LOOP_BACKWARD, zvGui::PLAYBACK_LOOP_PINGPONG,
        zvGui::PLAYBACK_ONCE_PINGPONG,
    };

    // Hashed once when the module's statics are set up, so a resize only copies the value into its
    // message.
    static const zvhash_t LAYOUT_CHANGED_HASH = zvHashString64("layout_changed");

    // Room for a node's texture string, its terminator included.
    static const size_t MAX_TEXTURE_STRING = 512;

    // The result is used only in log text. Null and empty ids both read as "unnamed", so lookups
    // by id must test m_Id itself.
    static const char* NodeName(const zvGuiRSF::NodeDesc* desc)
    {
        return desc->m_Id && desc->m_Id[0] ? desc->m_Id : "unnamed";
    }

    // Treats a null pointer and a zero-length string alike, so callers can test optional
    // descriptor strings without a separate null check.
    static bool Empty(const char* s) { return !s || !s[0]; }

    // Binds the "texture/animation" string of a descriptor: the part before the first slash names
    // the texture, and the rest, if any, names the flipbook to start. "atlas/run" sets texture
    // "atlas" and plays "run"; "atlas/" or "atlas" sets the texture only; "a/b/c" plays "b/c" from
    // "a". An absent string counts as success and leaves the node's texture untouched.
    static bool SetNodeTextureString(zvGui::HScene scene, zvGui::HNode node, const zvGuiRSF::NodeDesc* desc)
    {
        const char* texture = desc->m_Texture;
        if (Empty(texture))
            return true;
        size_t size = strlen(texture) + 1;
        // The size includes the terminator, so 511 characters are the longest that fit. With 512
        // characters the size is 513 and the message reports 1 too many. The check has to come
        // before the copy into the fixed stack buffer.
        if (size > MAX_TEXTURE_STRING)
        {
            ZV_LOG_ERROR("The texture/animation '%s' could not be set for '%s', name too long by %zu characters (max %zu).",
                         texture, NodeName(desc), size - MAX_TEXTURE_STRING, MAX_TEXTURE_STRING);
            return false;
        }
        // The split writes a terminator over the slash, which can't be done in the descriptor's
        // own const string, hence a local copy.
        char name[MAX_TEXTURE_STRING];
        memcpy(name, texture, size);
        char* animation = strchr(name, '/');
        if (animation)
            *animation++ = 0;
        // The texture has to be set before the flipbook starts, and by now the name ends where the
        // slash stood.
        zvGui::Result r = zvGui::SetNodeTexture(scene, node, name);
        if (r != zvGui::RESULT_OK)
        {
            ZV_LOG_ERROR("The texture '%s' could not be set for '%s', result: %d.", name, NodeName(desc), (int)r);
            return false;
        }
        if (animation && animation[0])
        {
            r = zvGui::PlayNodeFlipbookAnim(scene, node, animation, 0.0f, 1.0f, 0, 0, 0);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("The texture animation '%s' in texture '%s' could not be set for '%s', result: %d.",
                             animation, name, NodeName(desc), (int)r);
                return false;
            }
        }
        return true;
    }

    // Applies one descriptor to an existing node, both at scene setup and on every layout switch.
    // A failed step doesn't stop the later ones; it only turns the result false, so the node still
    // receives whatever can be applied.
    bool SetNode(zvGui::HScene scene, zvGui::HNode node, const zvGuiRSF::NodeDesc* desc)
    {
        // The GUI library applies the common properties with every enumeration value checked; the
        // texture and layer, which name the component's resources and layers, and the type's resources
        // are bound here.
        zvGuiRSF::NodeDesc common = *desc;
        // Only the copy is changed. The texture and layer steps below read the caller's
        // descriptor, which still holds the real names.
        common.m_Texture = "";
        common.m_Layer = "";
        bool ok = zvGui::ApplyNodeDesc(scene, node, &common) == zvGui::RESULT_OK;
        if (!SetNodeTextureString(scene, node, desc))
            ok = false;
        if (!Empty(desc->m_Layer))
        {
            // A layer the scene lacks leaves the node on the default layer: the scene is usable.
            zvGui::Result r = zvGui::SetNodeLayer(scene, node, desc->m_Layer);
            if (r != zvGui::RESULT_OK)
                ZV_LOG_ERROR("The layer '%s' could not be set for the '%s', result: %d.", desc->m_Layer, NodeName(desc),
                             (int)r);
        }
        // The branch follows the type the node has in the scene, not the type written in the
        // descriptor.
        switch (zvGui::GetNodeType(scene, node))
        {
        // Makes SetNode return false, which in turn makes SetupGuiScene give up on the whole
        // scene.
        case zvGui::NODE_TYPE_TEMPLATE:
            ZV_LOG_ERROR("Template nodes are not supported in run-time '%s', result: %d.", NodeName(desc),
                         (int)zvGui::RESULT_INVAL_ERROR);
            ok = false;
            break;
        // A node that names no spine scene is skipped here. A missing skin or default animation is
        // passed as the hash of an empty string, which avoids hashing a null pointer. The call's
        // result isn't examined, so it doesn't affect the return value.
        case zvGui::NODE_TYPE_SPINE:
            if (!Empty(desc->m_SpineScene))
                zvGui::SetNodeSpineScene(scene, node, desc->m_SpineScene,
                                         zvHashString64(desc->m_SpineSkin ? desc->m_SpineSkin : ""),
                                         zvHashString64(desc->m_SpineDefaultAnimation ? desc->m_SpineDefaultAnimation : ""),
                                         false);
            break;
        case zvGui::NODE_TYPE_PARTICLEFX:
            zvGui::SetNodeParticlefx(scene, node, zvHashString64(desc->m_Particlefx ? desc->m_Particlefx : ""));
            break;
        default:
            break;
        }
        // Has to stay last, after the properties, texture, layer and type resources have been
        // applied. It is reached on the failure paths as well.
        zvGui::SetNodeResetPoint(scene, node);
        return ok;
    }

    // Handed to SetLayout, with the descriptor passed as an untyped pointer. It must therefore be
    // a NodeDesc, which is what SetupGuiScene registers through SetNodeLayoutDesc. The callback
    // has no return value, so the result of SetNode is dropped and a failing node doesn't stop the
    // switch.
    void SetNodeCallback(zvGui::HScene scene, zvGui::HNode node, const void* node_desc)
    {
        SetNode(scene, node, (const zvGuiRSF::NodeDesc*)node_desc);
    }

    // The ids of every layout of the scene, the default layout first.
    static void CollectLayoutIds(zvGui::HScene scene, zvArray<zvhash_t>& ids)
    {
        uint16_t count = zvGui::GetLayoutCount(scene);
        // Capacity for every layout is reserved up front, and the loop pushes at most that many
        // ids.
        ids.SetCapacity(count);
        for (uint16_t i = 0; i < count; ++i)
        {
            zvhash_t id;
            zvGui::Result r = zvGui::GetLayoutId(scene, i, id);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("GetLayoutId failed(%d). Index out of range", (int)r);
                // The ids gathered so far stay in the array, and the choice is then made among
                // those.
                break;
            }
            ids.Push(id);
        }
    }

    // Switches the scene to the layout that fits width x height best; the previous layout id when it
    // switched, else 0.
    static bool ChooseLayout(zvGui::HScene scene, uint32_t width, uint32_t height, uint32_t dpi, zvhash_t* previous)
    {
        // Without display profiles there is nothing to choose from, so the scene keeps its current
        // layout.
        zvRender::HDisplayProfiles profiles = (zvRender::HDisplayProfiles)zvGui::GetDisplayProfiles(scene);
        if (!profiles)
            return false;
        zvArray<zvhash_t> ids;
        CollectLayoutIds(scene, ids);
        // The collected ids are passed along to limit the candidates to layouts this scene has.
        zvhash_t choice = zvRender::GetOptimalDisplayProfile(profiles, width, height, dpi, &ids);
        zvhash_t current = zvGui::GetLayout(scene);
        // A zero choice or the layout already in use counts as no switch. Repeated resizes that
        // stay within one layout therefore re-apply no nodes and send no message.
        if (choice == 0 || choice == current)
            return false;
        zvRender::DisplayProfileDesc desc;
        // The resolution is set before the layout, so it is already in place when the nodes are
        // applied again. If the profile's description can't be read, the layout is still switched
        // and the resolution stays as it was.
        if (zvRender::GetDisplayProfileDesc(profiles, choice, desc) == zvRender::RESULT_OK)
            zvGui::SetSceneResolution(scene, desc.m_Width, desc.m_Height);
        zvGui::SetLayout(scene, choice, SetNodeCallback);
        *previous = current;
        // Only this path writes the previous id; the earlier false returns leave the caller's
        // variable untouched.
        return true;
    }

    // Fills a scene in a fixed order: named resources and layers first, because nodes refer to
    // them by name, then layouts, nodes, parents, layout descriptions and finally the fitting
    // layout. Most errors return at once and leave the scene partly filled; nodes that can't be
    // created and parent errors are collected in a flag, so that several can be reported in one
    // run.
    bool SetupGuiScene(zvGui::HScene scene, GuiSceneResource* resource)
    {
        const zvGuiRSF::SceneDesc* desc = resource->m_SceneDesc;
        zvGui::SetSceneScript(scene, resource->m_Script);
        // Kept as a plain integer until the range is checked, and cast to the enumeration only
        // afterwards.
        int32_t adjust_reference = desc->m_AdjustReference;
        if (adjust_reference < zvGui::ADJUST_REFERENCE_LEGACY || adjust_reference > zvGui::ADJUST_REFERENCE_DISABLED)
        {
            ZV_LOG_ERROR("The scene has an invalid adjust reference (%d).", (int)adjust_reference);
            return false;
        }
        zvGui::SetSceneAdjustReference(scene, (zvGui::AdjustReference)adjust_reference);

        // Entry i of the loaded fonts takes its name from entry i of the descriptor, so both lists
        // must have the same order and the descriptor's must be at least as long. The spine scene,
        // particle and texture loops below rely on the same pairing.
        for (uint32_t i = 0; i < resource->m_FontMaps.Size(); ++i)
        {
            const char* name = desc->m_Fonts.m_Data[i].m_Name;
            zvGui::Result r = zvGui::AddFont(scene, name, resource->m_FontMaps[i]);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add font '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32_t i = 0; i < resource->m_RigScenes.Size(); ++i)
        {
            const char* name = desc->m_SpineScenes.m_Data[i].m_Name;
            zvGui::Result r = zvGui::AddSpineScene(scene, name, resource->m_RigScenes[i]);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add spine scene '%s' to GUI scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32_t i = 0; i < resource->m_ParticlePrototypes.Size(); ++i)
        {
            const char* name = desc->m_Particlefxs.m_Data[i].m_Name;
            zvGui::Result r = zvGui::AddParticlefx(scene, name, resource->m_ParticlePrototypes[i]);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add particlefx '%s' to GUI scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32_t i = 0; i < resource->m_GuiTextureSets.Size(); ++i)
        {
            const GuiSceneTextureSetResource& entry = resource->m_GuiTextureSets[i];
            const char* name = desc->m_Textures.m_Data[i].m_Name;
            // The size comes from the texture even when a texture set is what gets registered.
            // With no texture both dimensions are 0.
            uint32_t width = entry.m_Texture ? zvGraphics::GetOriginalTextureWidth(entry.m_Texture) : 0;
            uint32_t height = entry.m_Texture ? zvGraphics::GetOriginalTextureHeight(entry.m_Texture) : 0;
            zvGui::Result r = entry.m_TextureSet
                                  ? zvGui::AddTexture(scene, name, entry.m_TextureSet, zvGui::NODE_TEXTURE_TYPE_TEXTURE_SET,
                                                      width, height)
                                  : zvGui::AddTexture(scene, name, entry.m_Texture, zvGui::NODE_TEXTURE_TYPE_TEXTURE,
                                                      width, height);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add texture '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        // Layers have to exist before the nodes are made, since SetNode assigns them by name.
        for (uint32_t i = 0; i < desc->m_Layers.m_Count; ++i)
        {
            const char* name = desc->m_Layers.m_Data[i].m_Name;
            zvGui::Result r = zvGui::AddLayer(scene, name);
            if (r != zvGui::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add layer '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        uint32_t layout_count = desc->m_Layouts.m_Count;
        if (layout_count > 0)
        {
            // The allocation result is carried into the loop. If it fails, no layout is added and
            // the error is reported under the first layout's name.
            zvGui::Result r = zvGui::AllocateLayouts(scene, desc->m_Nodes.m_Count, layout_count);
            for (uint32_t i = 0; i < layout_count; ++i)
            {
                const char* name = desc->m_Layouts.m_Data[i].m_Name;
                if (r == zvGui::RESULT_OK)
                    r = zvGui::AddLayout(scene, name);
                if (r != zvGui::RESULT_OK)
                {
                    ZV_LOG_ERROR("Unable to add layout '%s' to scene (%d)", name, (int)r);
                    return false;
                }
            }
        }

        bool failed = false;
        for (uint32_t i = 0; i < desc->m_Nodes.m_Count; ++i)
        {
            const zvGuiRSF::NodeDesc* nd = &desc->m_Nodes.m_Data[i];
            int32_t type = nd->m_Type;
            // Checked as an integer before the cast to the node type. The upper bound is
            // exclusive, as NODE_TYPE_COUNT itself is not a type.
            if (type < zvGui::NODE_TYPE_BOX || type >= zvGui::NODE_TYPE_COUNT)
            {
                ZV_LOG_ERROR("Node '%s' has an invalid type (%d).", NodeName(nd), (int)type);
                return false;
            }
            zvGui::HNode node = zvGui::NewNode(scene, Point3(nd->m_Position.getXYZ()), nd->m_Size.getXYZ(),
                                               (zvGui::NodeType)type);
            if (!node)
            {
                // Setup goes on with the remaining nodes, but the flag skips the parenting pass
                // and makes the final result false.
                failed = true;
                continue;
            }
            // The parent and layout passes find nodes by this id. A node without one can still be
            // shown, but it can't be given a parent or a layout-specific description.
            if (!Empty(nd->m_Id))
                zvGui::SetNodeId(scene, node, nd->m_Id);
            if (!SetNode(scene, node, nd))
                return false;
            // Registers the default description for every layout from 0 to layout_count inclusive,
            // where 0 is the default layout. With two layouts that is 0, 1 and 2. The pass over
            // the layouts further down replaces single entries, so it must run later.
            if (layout_count > 0)
                zvGui::SetNodeLayoutDesc(scene, node, nd, 0, (uint16_t)layout_count);
        }

        // Parents are linked in a pass of their own, so a child may be listed before its parent.
        // The pass is skipped when a node couldn't be created, because that node might be one of
        // the parents.
        if (!failed)
        {
            for (uint32_t i = 0; i < desc->m_Nodes.m_Count; ++i)
            {
                const zvGuiRSF::NodeDesc* nd = &desc->m_Nodes.m_Data[i];
                // A node without a parent already hangs from the root where it was made.
                if (Empty(nd->m_Parent))
                    continue;
                zvGui::HNode node = Empty(nd->m_Id) ? 0 : zvGui::GetNodeById(scene, nd->m_Id);
                if (!node)
                {
                    ZV_LOG_ERROR("A node without an id names the parent '%s'.", nd->m_Parent);
                    failed = true;
                    continue;
                }
                zvGui::HNode parent = zvGui::GetNodeById(scene, nd->m_Parent);
                if (!parent)
                {
                    ZV_LOG_ERROR("The parent '%s' could not be found in the scene.", nd->m_Parent);
                    failed = true;
                }
                if (zvGui::SetNodeParent(scene, node, parent, false) != zvGui::RESULT_OK)
                {
                    ZV_LOG_ERROR("Node '%s' cannot be a child of '%s': the scene's parents form a cycle.", nd->m_Id,
                                 nd->m_Parent);
                    failed = true;
                }
            }
        }

        // Puts each layout's own node descriptions over the defaults. A node the layout doesn't
        // list keeps its default description there.
        for (uint32_t l = 0; l < layout_count; ++l)
        {
            const zvGuiRSF::SceneDesc::LayoutDesc& layout = desc->m_Layouts.m_Data[l];
            uint16_t index = zvGui::GetLayoutIndex(scene, zvHashString64(layout.m_Name));
            for (uint32_t i = 0; i < layout.m_Nodes.m_Count; ++i)
            {
                const zvGuiRSF::NodeDesc* nd = &layout.m_Nodes.m_Data[i];
                zvGui::HNode node = Empty(nd->m_Id) ? 0 : zvGui::GetNodeById(scene, nd->m_Id);
                if (!node)
                {
                    ZV_LOG_ERROR("The default node for '%s' could not be found in the scene.", NodeName(nd));
                    // An override without a matching node is logged and skipped, and it doesn't
                    // make the setup fail.
                    continue;
                }
                // First and last index are the same, so only this one layout's entry is replaced.
                zvGui::SetNodeLayoutDesc(scene, node, nd, index, index);
            }
        }

        // Runs after all descriptions are registered, since a switch applies them to the nodes.
        // The previous id is discarded: choosing the first layout sends no "layout_changed"
        // message, unlike a later resize.
        if (layout_count > 0)
        {
            uint32_t width, height;
            zvGui::GetPhysicalResolution(scene, width, height);
            zvhash_t previous;
            ChooseLayout(scene, width, height, 0, &previous);
        }
        // True when everything was set up.
        return !failed;
    }

    // Tells the scene about a layout change only when the resize really led to one.
    void OnWindowResizeCallback(zvGui::HScene scene, uint32_t width, uint32_t height)
    {
        zvhash_t previous = 0;
        if (!ChooseLayout(scene, width, height, zvGui::GetDisplayDpi(scene), &previous))
            return;
        // Header and payload share one stack block, with the payload written at m_Data directly
        // behind the header. The alignment suits both structures. The block ends with this
        // function, so the dispatch must be done with it on return.
        alignas(16) uint8_t storage[sizeof(zvMessage::Message) + sizeof(zvGuiRSF::LayoutChanged)];
        memset(storage, 0, sizeof(storage));
        zvMessage::Message* message = (zvMessage::Message*)storage;
        zvGuiRSF::LayoutChanged* data = (zvGuiRSF::LayoutChanged*)message->m_Data;
        // Read after the switch, so this is the new layout, while the previous id was saved before
        // it.
        data->m_Id = zvGui::GetLayout(scene);
        data->m_PreviousId = previous;
        message->m_Id = LAYOUT_CHANGED_HASH;
        message->m_Descriptor = (uintptr_t)zvGuiRSF::LayoutChanged::m_RSFDescriptor;
        message->m_DataSize = sizeof(zvGuiRSF::LayoutChanged);
        zvGui::DispatchMessage(scene, message);
    }

    // Looks an animation up by its hashed id and fills the description for the flipbook player.
    // The description is written only after all checks have passed, so on any error result it is
    // left as it was.
    zvGui::FetchTextureSetAnimResult FetchTextureSetAnimCallback(void* texture_set, zvhash_t animation,
                                                                 zvGui::TextureSetAnimDesc* out_desc)
    {
        TextureSetResource* resource = (TextureSetResource*)texture_set;
        uint32_t* index = resource->m_AnimationIds.Get(animation);
        if (!index)
            return zvGui::FETCH_ANIMATION_NOT_FOUND;
        const zvGameSystemRSF::TextureSet* set = resource->m_TextureSet;
        if (set->m_TexCoords.m_Count == 0)
            return zvGui::FETCH_ANIMATION_UNKNOWN_ERROR;
        const zvGameSystemRSF::TextureSetAnimation& a = set->m_Animations.m_Data[*index];
        // The cast to unsigned lets one comparison reject negative values too: -1 becomes
        // 4294967295. What remains is 0 to 6, matching the seven entries of rsf_playback_map; 3,
        // for example, gives PLAYBACK_LOOP_FORWARD. Extending the table means raising this bound
        // with it.
        if ((uint32_t)a.m_Playback > 6)
            return zvGui::FETCH_ANIMATION_INVALID_PLAYBACK;
        // Points into the texture set's own data without copying, so the description is valid only
        // as long as that data is.
        out_desc->m_TexCoords = (const float*)set->m_TexCoords.m_Data;
        out_desc->m_State.m_Start = a.m_Start;
        out_desc->m_State.m_End = a.m_End;
        out_desc->m_State.m_OriginalTextureWidth =
            resource->m_Texture ? zvGraphics::GetOriginalTextureWidth(resource->m_Texture) : 0;
        out_desc->m_State.m_OriginalTextureHeight =
            resource->m_Texture ? zvGraphics::GetOriginalTextureHeight(resource->m_Texture) : 0;
        out_desc->m_State.m_Playback = rsf_playback_map[a.m_Playback];
        out_desc->m_State.m_FPS = a.m_Fps;
        out_desc->m_FlipHorizontal = a.m_FlipHorizontal & 1;
        out_desc->m_FlipVertical = a.m_FlipVertical & 1;
        out_desc->m_TextureSet = (void*)set;
        return zvGui::FETCH_ANIMATION_OK;
    }

    // Hands out pointers into the rig scene resource, which must outlive their use. The hash
    // argument is ignored and the result is always true.
    bool FetchRigSceneDataCallback(void* spine_scene, zvhash_t, void* out_data)
    {
        const RigSceneResource* scene = (const RigSceneResource*)spine_scene;
        zvGui::RigSceneDataDesc* desc = (zvGui::RigSceneDataDesc*)out_data;
        desc->m_BindPose = &scene->m_BindPose;
        desc->m_Skeleton = GetSkeleton(scene);
        desc->m_MeshSet = GetMeshSet(scene);
        desc->m_AnimationSet = GetAnimationSet(scene);
        desc->m_PoseIdxToInfluence = &scene->m_PoseIdxToInfluence;
        desc->m_TrackIdxToPose = &scene->m_TrackIdxToPose;
        // A rig scene may have no texture set; both texture fields are then null.
        desc->m_Texture = scene->m_TextureSet ? scene->m_TextureSet->m_Texture : 0;
        desc->m_TextureSet = scene->m_TextureSet;
        desc->m_PartsCheck = &scene->m_PartsCheck;
        GetRigPartVersions(scene, desc->m_PartVersions);
        return true;
    }

    // Keyframe events of spine nodes become "spine_event" messages dispatched straight to the scene's
    // script; `node_ref` is the node's reference in the scene's context table.
    void RigEventDataCallback(zvGui::HScene scene, void* node_ref, void* event_data)
    {
        const zvRig::RigKeyframeEventData* keyframe = (const zvRig::RigKeyframeEventData*)event_data;
        alignas(16) uint8_t storage[sizeof(zvMessage::Message) + sizeof(zvGameSystemRSF::SpineEvent)];
        // Clears the header as well as the payload, so fields not assigned below are zero rather
        // than stack leftovers.
        memset(storage, 0, sizeof(storage));
        zvMessage::Message* message = (zvMessage::Message*)storage;
        zvGameSystemRSF::SpineEvent* data = (zvGameSystemRSF::SpineEvent*)message->m_Data;
        data->m_EventId = keyframe->m_EventId;
        data->m_AnimationId = keyframe->m_AnimationId;
        data->m_T = keyframe->m_T;
        data->m_BlendWeight = keyframe->m_BlendWeight;
        data->m_Integer = keyframe->m_Integer;
        data->m_Float = keyframe->m_Float;
        data->m_String = keyframe->m_String;
        // The reference is an integer carried inside a pointer argument, so it is converted back
        // and never dereferenced. It has meaning only together with the context table reference
        // set next.
        data->m_Node.m_Ref = (int32_t)(intptr_t)node_ref;
        data->m_Node.m_ContextTableRef = zvGui::GetContextTableRef(scene);
        const zvRSF::Descriptor* desc = zvGameSystemRSF::SpineEvent::m_RSFDescriptor;
        // The message id comes from the descriptor's name hash, so id and payload type can't drift
        // apart.
        message->m_Id = desc->m_NameHash;
        message->m_Descriptor = (uintptr_t)desc;
        message->m_DataSize = sizeof(zvGameSystemRSF::SpineEvent);
        // A failed dispatch is only logged; the event is not sent again.
        if (zvGui::DispatchMessage(scene, message) != zvGui::RESULT_OK)
            ZV_LOG_ERROR("Could not send spine_event to listener.");
    }
}
