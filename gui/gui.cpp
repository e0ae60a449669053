// The GUI context, scenes and the resources a scene knows by name: textures, fonts, layers, layouts.
#include "gui/gui_private.h"

#include <assert.h>
#include <new>

// Keeps the context's list of scenes and each scene's tables of named resources, which nodes refer
// to by name hash. Adding a resource stores it and then walks the nodes, so a node that named it
// earlier picks it up; removing a texture or font clears the node's pointer but keeps its hash, so
// a later add binds it again. A scene lives in Lua userdata, held by a registry reference from
// NewScene to DeleteScene. Layouts need an order of calls: AllocateLayouts, AddLayout for each,
// SetNodeLayoutDesc per node, then SetLayout.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "zvsdk/script/script.h"
#include "particle/particle.h"
#include "rig/rig.h"

namespace zvGui
{
    const zvhash_t DEFAULT_LAYER = zvHashString64("");
    const zvhash_t DEFAULT_LAYOUT = zvHashString64("");

    const char* ResultToString(Result result)
    {
        // There is no default case: a value not listed drops out of the switch to RESULT_UNKNOWN.
        // The strings are literals, so the caller must not free them.
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_SYNTAX_ERROR: return "RESULT_SYNTAX_ERROR";
        case RESULT_SCRIPT_ERROR: return "RESULT_SCRIPT_ERROR";
        case RESULT_OUT_OF_RESOURCES: return "RESULT_OUT_OF_RESOURCES";
        case RESULT_RESOURCE_NOT_FOUND: return "RESULT_RESOURCE_NOT_FOUND";
        case RESULT_TEXTURE_ALREADY_EXISTS: return "RESULT_TEXTURE_ALREADY_EXISTS";
        case RESULT_INVAL_ERROR: return "RESULT_INVAL_ERROR";
        case RESULT_INF_RECURSION: return "RESULT_INF_RECURSION";
        case RESULT_DATA_ERROR: return "RESULT_DATA_ERROR";
        case RESULT_WRONG_TYPE: return "RESULT_WRONG_TYPE";
        }
        return "RESULT_UNKNOWN";
    }

    // ---- Context -------------------------------------------------------------------------------------

    void SetDefaultNewContextParams(NewContextParams* params)
    {
        // Zeroing also covers the callbacks and the default project size. An owner that leaves the
        // project size alone gets scenes that start 0 by 0, since NewScene copies it.
        memset((void*)params, 0, sizeof(*params));
        params->m_PhysicalWidth = 640;
        params->m_PhysicalHeight = 960;
        params->m_Dpi = 360;
        // Every GL 3.1 device supports at least this much; the owner passes the device's own limit.
        params->m_MaxTextureSize = 4096;
    }

    HContext NewContext(const NewContextParams* params)
    {
        Context* context = new Context();
        // Without a script context the Lua state stays null and script setup is skipped. Such a
        // context can't hold scenes, because NewScene asserts a state.
        lua_State* L = params->m_ScriptContext ? zvScript::GetLuaState(params->m_ScriptContext) : 0;
        context->m_LuaState = L;
        if (L)
            InitializeScript(context, L);
        context->m_GetURLCallback = params->m_GetURLCallback;
        context->m_GetUserDataCallback = params->m_GetUserDataCallback;
        context->m_ResolvePathCallback = params->m_ResolvePathCallback;
        context->m_GetTextMetricsCallback = params->m_GetTextMetricsCallback;
        context->m_PhysicalWidth = params->m_PhysicalWidth;
        context->m_PhysicalHeight = params->m_PhysicalHeight;
        context->m_DefaultProjectWidth = params->m_DefaultProjectWidth;
        context->m_DefaultProjectHeight = params->m_DefaultProjectHeight;
        context->m_Dpi = params->m_Dpi;
        context->m_MaxTextureSize = params->m_MaxTextureSize;
        context->m_HidContext = params->m_HidContext;
        context->m_DefaultFont = 0;
        context->m_DisplayProfiles = 0;
        // A starting size, not a limit: NewScene adds room for 32 more when the array is full.
        context->m_Scenes.SetCapacity(32);
        context->m_ScratchBoneNodes.SetCapacity(32);
        return context;
    }

    void DeleteContext(HContext context, zvScript::HContext script_context)
    {
        // The state of the script context passed in wins over the stored one. Scenes are not
        // deleted here, and DeleteScene reads the scene's context, so they have to be deleted
        // before it.
        FinalizeScript(context, script_context ? zvScript::GetLuaState(script_context) : context->m_LuaState);
        delete context;
    }

    lua_State* GetLuaState(HContext context) { return context->m_LuaState; }

    void GetPhysicalResolution(HContext context, uint32_t& width, uint32_t& height)
    {
        width = context->m_PhysicalWidth;
        height = context->m_PhysicalHeight;
    }

    void SetPhysicalResolution(HContext context, uint32_t width, uint32_t height)
    {
        // Stored before the loop, so a resize callback that asks for the physical resolution gets
        // the new size. The scenes' own width and height don't change here.
        context->m_PhysicalWidth = width;
        context->m_PhysicalHeight = height;
        for (uint32_t i = 0; i < context->m_Scenes.Size(); ++i)
        {
            Scene* scene = context->m_Scenes[i];
            scene->m_ResChanged = 1;
            if (scene->m_OnWindowResizeCallback)
                scene->m_OnWindowResizeCallback(scene, width, height);
        }
    }

    void GetDefaultResolution(HContext context, uint32_t& width, uint32_t& height)
    {
        width = context->m_DefaultProjectWidth;
        height = context->m_DefaultProjectHeight;
    }

    void SetDefaultResolution(HContext context, uint32_t width, uint32_t height)
    {
        // Scenes copy these values when they are created, so a change reaches later scenes only.
        context->m_DefaultProjectWidth = width;
        context->m_DefaultProjectHeight = height;
    }

    uint32_t GetDisplayDpi(HContext context) { return context->m_Dpi; }
    void SetDisplayProfiles(HContext context, void* display_profiles) { context->m_DisplayProfiles = display_profiles; }
    void SetDefaultFont(HContext context, void* font) { context->m_DefaultFont = font; }
    void GetPhysicalResolution(HScene scene, uint32_t& width, uint32_t& height)
    {
        GetPhysicalResolution(scene->m_Context, width, height);
    }
    uint32_t GetDisplayDpi(HScene scene) { return scene->m_Context->m_Dpi; }
    void* GetDisplayProfiles(HScene scene) { return scene->m_Context->m_DisplayProfiles; }

    // ---- Scenes --------------------------------------------------------------------------------------

    void SetDefaultNewSceneParams(NewSceneParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        params->m_MaxNodes = 512;
        params->m_MaxAnimations = 128;
        params->m_MaxTextures = 32;
        params->m_MaxFonts = 4;
        params->m_MaxSpineScenes = 8;
        // One letter apart from the next field: this one sizes the table of named effects, while
        // m_MaxParticlefx sizes the array of live ones, which has no room until the owner raises
        // it.
        params->m_MaxParticlefxs = 128;
        params->m_MaxParticlefx = 0;
        params->m_MaxLayers = 16;
        params->m_AdjustReference = ADJUST_REFERENCE_LEGACY;
    }

    // Overwrites the raw bytes, which would lose the storage of live containers. It is therefore
    // used only before the constructor and after the destructor. LUA_NOREF is negative, so zeroed
    // reference fields alone would not mean "no reference".
    static void ResetScene(Scene* scene)
    {
        memset((void*)scene, 0, sizeof(*scene));
        scene->m_InstanceReference = LUA_NOREF;
        scene->m_DataReference = LUA_NOREF;
        scene->m_ContextTableReference = LUA_NOREF;
    }

    // Hash tables get twice as many buckets as entries; a capacity of 0 still needs one bucket.
    template <typename T>
    static void SizeTable(zvHashTable64<T>& table, uint32_t capacity)
    {
        // A capacity of 32 gives 64 buckets and room for 32 entries; 0 gives one bucket and room
        // for none.
        table.SetCapacity(capacity > 0 ? capacity * 2 : 1, capacity);
    }

    HScene NewScene(HContext context, const NewSceneParams* params)
    {
        // The count is cast to uint16_t for m_NodePool below, where 65536 would turn into 0.
        assert(params->m_MaxNodes <= 0xffff && "node indices are 16 bits");
        lua_State* L = context->m_LuaState;
        assert(L != 0);
        // Stack height on entry. The assert at the end checks that everything pushed below has
        // been taken off again.
        int top = lua_gettop(L);
        (void)top;

        // Lua owns this memory, so the scene is built with placement new and must never be passed
        // to delete; DeleteScene calls the destructor by hand.
        void* memory = lua_newuserdata(L, sizeof(Scene));
        ResetScene((Scene*)memory);
        Scene* scene = new (memory) Scene();
        // Set again because constructing with empty parentheses can zero the members that
        // ResetScene has just filled.
        scene->m_InstanceReference = LUA_NOREF;
        scene->m_DataReference = LUA_NOREF;
        scene->m_ContextTableReference = LUA_NOREF;

        if (context->m_Scenes.Full())
            context->m_Scenes.OffsetCapacity(32);
        context->m_Scenes.Push(scene);

        // Ref takes this copy, and the original stays on the stack for the metatable and
        // SetInstance below. The registry reference keeps the collector from freeing the scene
        // while C++ holds a plain pointer to it.
        lua_pushvalue(L, -1);
        scene->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        scene->m_ContextTableReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        scene->m_DataReference = zvScript::Ref(L, LUA_REGISTRYINDEX);

        scene->m_Context = context;
        scene->m_Script = 0;
        scene->m_RigContext = params->m_RigContext;
        scene->m_ParticlefxContext = params->m_ParticlefxContext;
        scene->m_NodePool.SetCapacity((uint16_t)params->m_MaxNodes);
        scene->m_Nodes.SetCapacity(params->m_MaxNodes);
        // Ordinary and spine animations don't share the limit: with 128, each array has room for
        // 128.
        scene->m_Animations.SetCapacity(params->m_MaxAnimations);
        scene->m_SpineAnimations.SetCapacity(params->m_MaxAnimations);
        SizeTable(scene->m_Textures, params->m_MaxTextures);
        SizeTable(scene->m_DynamicTextures, params->m_MaxTextures);
        SizeTable(scene->m_Fonts, params->m_MaxFonts);
        SizeTable(scene->m_SpineScenes, params->m_MaxSpineScenes);
        SizeTable(scene->m_Particlefxs, params->m_MaxParticlefxs);
        scene->m_AliveParticlefxs.SetCapacity(params->m_MaxParticlefx);
        SizeTable(scene->m_Layers, params->m_MaxLayers);

        scene->m_AdjustReference = params->m_AdjustReference;
        scene->m_UserData = params->m_UserData;
        // The context's default font is not copied here; the first AddFont sets the scene's own.
        scene->m_DefaultFont = 0;
        // INVALID_INDEX at both ends marks an empty render list; 0 would name the first node slot.
        scene->m_RenderHead = INVALID_INDEX;
        scene->m_RenderTail = INVALID_INDEX;
        scene->m_NextVersionNumber = 0;
        scene->m_RenderOrder = 0;
        scene->m_Width = context->m_DefaultProjectWidth;
        scene->m_Height = context->m_DefaultProjectHeight;
        scene->m_FetchTextureSetAnimCallback = params->m_FetchTextureSetAnimCallback;
        scene->m_FetchRigSceneDataCallback = params->m_FetchRigSceneDataCallback;
        scene->m_RigEventDataCallback = params->m_RigEventDataCallback;
        scene->m_OnWindowResizeCallback = params->m_OnWindowResizeCallback;
        scene->m_ScriptWorld = params->m_ScriptWorld;

        // The default layer takes the first index and one entry of the table, so an m_MaxLayers of
        // 16 leaves 15 for AddLayer.
        scene->m_Layers.Put(DEFAULT_LAYER, scene->m_NextLayerIndex);
        scene->m_NextLayerIndex++;
        // Also gives a new scene its starting state, with the default layout as the only one.
        ClearLayouts(scene);

        // The metatable goes on top of the userdata, which is why the scene is at -2 in the next
        // call.
        luaL_getmetatable(L, GUI_SCRIPT_INSTANCE_TYPE_NAME);
        lua_setmetatable(L, -2);
        // SetInstance takes the userdata off the stack and makes the scene the current script
        // instance while the script world initialises it. The nil set afterwards ends that, so
        // later Lua code doesn't run with this scene as current.
        zvScript::SetInstance(L);
        if (scene->m_ScriptWorld)
            zvScript::InitializeInstance(scene->m_ScriptWorld);
        lua_pushnil(L);
        zvScript::SetInstance(L);
        assert(top == lua_gettop(L));
        return scene;
    }

    void DeleteScene(HScene scene)
    {
        Context* context = scene->m_Context;
        lua_State* L = context->m_LuaState;

        // The same bracket as in NewScene. It has to come before the Unref calls, as the userdata
        // is fetched through m_InstanceReference.
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        zvScript::SetInstance(L);
        if (scene->m_ScriptWorld)
            zvScript::FinalizeInstance(scene->m_ScriptWorld);
        lua_pushnil(L);
        zvScript::SetInstance(L);

        // Callbacks held by spine animations and live effects release their Lua references first.
        for (uint32_t i = 0; i < scene->m_SpineAnimations.Size(); ++i)
        {
            if (scene->m_SpineAnimations[i].m_Node)
                ReleaseSpineAnimation(scene, scene->m_SpineAnimations[i].m_Node);
        }
        for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
            zvParticle::DestroyInstance(scene->m_ParticlefxContext, scene->m_AliveParticlefxs[i].m_Instance);
        // The array holds only handles, so emptying it doesn't destroy any effect; the loop above
        // has to do that first.
        scene->m_AliveParticlefxs.SetSize(0);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_RigInstance)
            {
                zvRig::InstanceDestroyParams destroy;
                destroy.m_Context = scene->m_RigContext;
                destroy.m_Instance = (zvRig::HRigInstance)n.m_RigInstance;
                zvRig::InstanceDestroy(destroy);
                n.m_RigInstance = 0;
            }
            // free accepts null, so only the rig instance needs a test. Both pointers are cleared
            // so that nothing further on can release them twice.
            free(n.m_Text);
            n.m_Text = 0;
        }
        // Has to run before the destructor, which takes the scene's tables with it.
        FreeDynamicTextures(scene);

        zvScript::Unref(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        zvScript::Unref(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
        zvScript::Unref(L, LUA_REGISTRYINDEX, scene->m_DataReference);

        for (uint32_t i = 0; i < context->m_Scenes.Size(); ++i)
        {
            if (context->m_Scenes[i] == scene)
            {
                // EraseSwap fills the gap with the last scene, so the order of the list isn't
                // stable. A scene is pushed once, so the search can stop here.
                context->m_Scenes.EraseSwap(i);
                break;
            }
        }
        // The userdata memory goes with the Lua garbage collector; the containers go now.
        scene->~Scene();
        // The userdata can live on until Lua collects it. Until then it holds zeroed fields and
        // LUA_NOREF rather than the remains of destroyed containers.
        ResetScene(scene);
    }

    void SetSceneUserData(HScene scene, void* user_data) { scene->m_UserData = user_data; }
    void* GetSceneUserData(HScene scene) { return scene->m_UserData; }

    void GetSceneResolution(HScene scene, uint32_t& width, uint32_t& height)
    {
        width = scene->m_Width;
        height = scene->m_Height;
    }

    void SetSceneResolution(HScene scene, uint32_t width, uint32_t height)
    {
        scene->m_Width = width;
        scene->m_Height = height;
        // Raises the same flag as a change of the physical resolution, but for this scene only and
        // without the resize callback.
        scene->m_ResChanged = 1;
    }

    AdjustReference GetSceneAdjustReference(HScene scene) { return scene->m_AdjustReference; }
    void SetSceneAdjustReference(HScene scene, AdjustReference adjust_reference)
    {
        scene->m_AdjustReference = adjust_reference;
    }
    int GetContextTableRef(HScene scene) { return scene->m_ContextTableReference; }
    uint16_t GetRenderOrder(HScene scene) { return scene->m_RenderOrder; }
    void SetRenderOrder(HScene scene, uint16_t order) { scene->m_RenderOrder = order; }

    // ---- Named resources -----------------------------------------------------------------------------

    Result AddTexture(HScene scene, const char* name, void* texture, NodeTextureType type, uint32_t original_width,
                      uint32_t original_height)
    {
        zvhash_t hash = zvHashString64(name);
        // A full table still accepts a name it already holds, since that replaces an entry: with
        // room for 32, a 33rd new name fails while adding one of the 32 again works. The test
        // comes before any change, so a failure leaves the scene as it was.
        if (scene->m_Textures.Full() && !scene->m_Textures.Get(hash))
            return RESULT_OUT_OF_RESOURCES;
        TextureInfo info;
        info.m_TextureSource = texture;
        info.m_TextureSourceType = type;
        // Sizes are kept in 16 bits, so neither side may exceed 65535.
        info.m_OriginalWidth = (uint16_t)original_width;
        info.m_OriginalHeight = (uint16_t)original_height;
        scene->m_Textures.Put(hash, info);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            // Serves nodes that named the texture before it existed, and nodes of a texture
            // replaced under the same name, which would otherwise keep the old pointer.
            if (n.m_TextureHash == hash)
            {
                n.m_Texture = texture;
                n.m_TextureType = type;
            }
        }
        return RESULT_OK;
    }

    // The flipbook is cancelled first, while the type still says texture set; once the type is
    // NONE the test could not tell. m_TextureHash stays, which lets AddTexture bind the node
    // again.
    static void UnbindTexture(HScene scene, InternalNode* node)
    {
        if (node->m_Node.m_TextureType == NODE_TEXTURE_TYPE_TEXTURE_SET)
            CancelNodeFlipbookAnim(scene, node);
        node->m_Node.m_Texture = 0;
        node->m_Node.m_TextureType = NODE_TEXTURE_TYPE_NONE;
    }

    void RemoveTexture(HScene scene, const char* name)
    {
        zvhash_t hash = zvHashString64(name);
        scene->m_Textures.Erase(hash);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* node = &scene->m_Nodes[i];
            // Slots with INVALID_INDEX hold no live node and are skipped, as unbinding may cancel
            // an animation on the node.
            if (node->m_Index != INVALID_INDEX && node->m_Node.m_TextureHash == hash)
                UnbindTexture(scene, node);
        }
    }

    void ClearTextures(HScene scene)
    {
        scene->m_Textures.Clear();
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* node = &scene->m_Nodes[i];
            // No hash is compared: every live node loses its texture, including one that did not
            // come from m_Textures. The m_DynamicTextures table itself is left alone.
            if (node->m_Index != INVALID_INDEX)
                UnbindTexture(scene, node);
        }
    }

    Result AddFont(HScene scene, const char* name, void* font)
    {
        zvhash_t hash = zvHashString64(name);
        // Same rule as in AddTexture: a full table refuses new names but lets a known one be
        // replaced.
        if (scene->m_Fonts.Full() && !scene->m_Fonts.Get(hash))
            return RESULT_OUT_OF_RESOURCES;
        // The first font added becomes the scene's default, and later ones don't displace it.
        if (!scene->m_DefaultFont)
            scene->m_DefaultFont = font;
        scene->m_Fonts.Put(hash, font);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_FontHash == hash)
                n.m_Font = font;
        }
        return RESULT_OK;
    }

    void RemoveFont(HScene scene, const char* name)
    {
        zvhash_t hash = zvHashString64(name);
        scene->m_Fonts.Erase(hash);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            // Only the pointer is cleared. The node keeps its font hash, so adding a font of that
            // name brings it back.
            if (n.m_FontHash == hash)
                n.m_Font = 0;
        }
    }

    void ClearFonts(HScene scene)
    {
        scene->m_Fonts.Clear();
        // Unused slots are included, which does no harm as this only writes a null pointer.
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
            scene->m_Nodes[i].m_Node.m_Font = 0;
    }

    void* GetSceneDefaultFont(HScene scene) { return scene->m_DefaultFont; }

    Result AddLayer(HScene scene, const char* name)
    {
        zvhash_t hash = zvHashString64(name);
        // Tested before an index is taken, so a refused layer uses up no number.
        if (scene->m_Layers.Full() && !scene->m_Layers.Get(hash))
        {
            ZV_LOG_ERROR("Max number of layers exhausted (max %d total)", scene->m_Layers.Capacity());
            return RESULT_OUT_OF_RESOURCES;
        }
        // A name that is already known gets a new index as well, and its old one stays unused:
        // with "a" at 1 and "b" at 2, adding "a" again moves it to 3. The loop below passes the
        // new index on to the nodes, which hold their own copy.
        uint16_t index = scene->m_NextLayerIndex++;
        scene->m_Layers.Put(hash, index);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_LayerHash == hash)
                n.m_LayerIndex = index;
        }
        return RESULT_OK;
    }

    // ---- Layouts -------------------------------------------------------------------------------------

    Result AllocateLayouts(HScene scene, size_t node_count, size_t layouts_count)
    {
        // One more than asked for, for the default layout that ClearLayouts puts in. With 10 nodes
        // and 2 layouts this is 3, and the array below gets room for 30 pointers.
        uint32_t layouts = (uint32_t)layouts_count + 1;
        if (layouts > scene->m_Layouts.Capacity())
            scene->m_Layouts.SetCapacity(layouts);
        // Nodes keep raw pointers into this array, so it must have its final capacity before the
        // first SetNodeLayoutDesc; a later reallocation would leave them pointing at freed memory.
        scene->m_LayoutsNodeDescs.SetCapacity((uint32_t)(node_count * layouts));
        scene->m_LayoutsNodeDescs.SetSize(0);
        return RESULT_OK;
    }

    Result AddLayout(HScene scene, const char* id)
    {
        // Room comes from AllocateLayouts. A new scene has capacity for one layout, already taken
        // by the default, so without that call this fails at once.
        if (scene->m_Layouts.Full())
        {
            ZV_LOG_ERROR("Could not add layout to scene since the buffer is full (%d).", scene->m_Layouts.Capacity());
            return RESULT_OUT_OF_RESOURCES;
        }
        // The position in the array is the layout's index in each node's table. Duplicates are not
        // looked for; GetLayoutIndex finds the first.
        scene->m_Layouts.Push(zvHashString64(id));
        return RESULT_OK;
    }

    zvhash_t GetLayout(HScene scene) { return scene->m_LayoutId; }
    uint16_t GetLayoutCount(HScene scene) { return (uint16_t)scene->m_Layouts.Size(); }

    Result GetLayoutId(HScene scene, uint16_t index, zvhash_t& id_out)
    {
        // On failure id_out is left untouched, so the caller must test the result before using it.
        if (index >= scene->m_Layouts.Size())
            return RESULT_RESOURCE_NOT_FOUND;
        id_out = scene->m_Layouts[index];
        return RESULT_OK;
    }

    uint16_t GetLayoutIndex(HScene scene, zvhash_t id)
    {
        for (uint32_t i = 0; i < scene->m_Layouts.Size(); ++i)
        {
            if (scene->m_Layouts[i] == id)
                return (uint16_t)i;
        }
        ZV_LOG_ERROR("Could not get index for layout '%s'", zvHashReverseSafe64(id));
        // 0 is also the index of the default layout, so an unknown id falls back to it, and only
        // the log tells the two cases apart.
        return 0;
    }

    Result SetNodeLayoutDesc(HScene scene, HNode node, const void* desc, uint16_t first, uint16_t last)
    {
        InternalNode* n = GetNode(scene, node);
        uint32_t layouts = scene->m_Layouts.Size();
        // The first call for a node claims its slice, one pointer per layout. The length is the
        // layout count at that moment, so all layouts must have been added by then.
        if (!n->m_Node.m_NodeDescTable)
        {
            if (scene->m_LayoutsNodeDescs.Remaining() < layouts)
                return RESULT_OUT_OF_RESOURCES;
            uint32_t at = scene->m_LayoutsNodeDescs.Size();
            // With 3 layouts and 6 entries in use, at is 6, the size becomes 9 and the node owns
            // entries 6 to 8.
            scene->m_LayoutsNodeDescs.SetSize(at + layouts);
            n->m_Node.m_NodeDescTable = scene->m_LayoutsNodeDescs.Begin() + at;
            // Cleared because the range given may not cover every layout; entries left out have to
            // read as null.
            for (uint32_t i = 0; i < layouts; ++i)
                n->m_Node.m_NodeDescTable[i] = 0;
        }
        // Both ends are inclusive: first 1 and last 1 sets a single layout, and last may be at
        // most the layout count minus one.
        assert(first <= last && last < layouts);
        for (uint32_t i = first; i <= last; ++i)
            n->m_Node.m_NodeDescTable[i] = desc;
        return RESULT_OK;
    }

    Result SetLayout(HScene scene, zvhash_t id, SetNodeCallback callback)
    {
        scene->m_LayoutId = id;
        uint16_t index = GetLayoutIndex(scene, id);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // A node that was never given a layout description keeps its present state.
            if (n->m_Index == INVALID_INDEX || !n->m_Node.m_NodeDescTable)
                continue;
            // The entry is null for a layout that no SetNodeLayoutDesc range covered, so the
            // callback has to cope with a null description.
            callback(scene, GetNodeHandle(n), n->m_Node.m_NodeDescTable[index]);
            // Set after the callback and whatever it did, so the node counts as changed even when
            // both layouts give it the same values.
            n->m_Node.m_DirtyLocal = 1;
        }
        return RESULT_OK;
    }

    void ClearLayouts(HScene scene)
    {
        scene->m_LayoutId = DEFAULT_LAYOUT;
        // A new scene has no capacity yet, and the Push below needs room for one.
        if (scene->m_Layouts.Capacity() == 0)
            scene->m_Layouts.SetCapacity(1);
        scene->m_Layouts.SetSize(0);
        // Put in first, so the default layout has index 0, which GetLayoutIndex falls back on.
        scene->m_Layouts.Push(DEFAULT_LAYOUT);
        // This drops the storage that the nodes' tables point into, so the loop must clear those
        // pointers. With no capacity left, AllocateLayouts has to run again before
        // SetNodeLayoutDesc can succeed.
        scene->m_LayoutsNodeDescs.SetCapacity(0);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
            scene->m_Nodes[i].m_Node.m_NodeDescTable = 0;
    }
}
