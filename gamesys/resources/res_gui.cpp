// GUI scene resources ("guic": the compiled scene description with every resource it names) and GUI
// script resources ("gui_scriptc": a Lua module bound to a GUI script object of the GUI context).
// Both recreate in place: holders keep their pointer, and a reloaded gui script runs on_reload in every
// scene that uses it.
#include <stdlib.h>
#include <string.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_textureset.h"
#include "gameobject/proto/lua_rsf.h"
#include "rsf/rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // ---- scene resources ----

    static zvGuiRSF::SceneDesc* LoadSceneDesc(const void* buffer, uint32_t size)
    {
        // The caller owns the returned message and must free it with FreeMessage or hand it to a
        // record. Null stands for both a missing buffer and a message that does not parse, and the
        // callers turn it into RESULT_FORMAT_ERROR.
        zvGuiRSF::SceneDesc* desc = 0;
        if (!buffer || zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return 0;
        return desc;
    }

    // Optional strings in a description may be null or "", and both count as not set.
    static bool Empty(const char* s) { return !s || !s[0]; }

    // Undoes AcquireResources, whether it finished or stopped half way: the arrays hold just the
    // resources that were got, and the single pointers are tested for null. It is used for a
    // failed create, a failed reload, the live record during a reload, and destroy. The record
    // itself is not deleted.
    static void ReleaseResources(zvResource::HFactory factory, GuiSceneResource* resource)
    {
        for (uint32_t i = 0; i < resource->m_ParticlePrototypes.Size(); ++i)
            zvResource::Release(factory, resource->m_ParticlePrototypes[i]);
        for (uint32_t i = 0; i < resource->m_RigScenes.Size(); ++i)
            zvResource::Release(factory, resource->m_RigScenes[i]);
        for (uint32_t i = 0; i < resource->m_FontMaps.Size(); ++i)
            zvResource::Release(factory, resource->m_FontMaps[i]);
        for (uint32_t i = 0; i < resource->m_GuiTextureSets.Size(); ++i)
        {
            // One reference was taken per entry, on the resource the description names. For a
            // texture set, m_Texture is only borrowed from the set, so the set is what gets
            // released; releasing the texture would drop a reference this record never took.
            const GuiSceneTextureSetResource& entry = resource->m_GuiTextureSets[i];
            zvResource::Release(factory, entry.m_TextureSet ? (void*)entry.m_TextureSet : (void*)entry.m_Texture);
        }
        if (resource->m_Script)
            zvResource::Release(factory, resource->m_Script);
        if (resource->m_SceneDesc)
            zvRSF::FreeMessage(resource->m_SceneDesc);
        // The path is a strdup copy owned by the record. It is still null when acquiring failed
        // early, and free accepts null.
        free(resource->m_Path);
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        // Emptying the record matters for a reload, where the live record is filled again after
        // this call: the arrays must hold no released pointers when they are swapped, and a second
        // release finds nothing to do.
        resource->m_ParticlePrototypes.SetSize(0);
        resource->m_RigScenes.SetSize(0);
        resource->m_FontMaps.SetSize(0);
        resource->m_GuiTextureSets.SetSize(0);
        resource->m_Script = 0;
        resource->m_SceneDesc = 0;
        resource->m_Path = 0;
        resource->m_Material = 0;
    }

    static const char GUI_MATERIAL_BUILTIN[] = "/builtins/materials/gui.materialc";

    // Fills the record from the description it is given; on failure what was got stays in the record
    // for ReleaseResources.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, zvGui::HContext gui_context,
                                               zvGuiRSF::SceneDesc* desc, GuiSceneResource* resource,
                                               const char* filename)
    {
        // The record takes the description before anything can fail, so from here on
        // ReleaseResources frees it. Callers must not free desc themselves after this call, even
        // when it returns an error.
        resource->m_SceneDesc = desc;
        zvResource::Result r = GetWorldMaterial(factory, desc->m_Material, GUI_MATERIAL_DEFAULT, "Gui",
                                                &resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        // The built-in render script draws what is tagged "text" in the world, before the GUI: a scene in
        // the built-in set-up (the built-in GUI material) queues its text, in any font, under the GUI
        // material's tags, so that it draws in the GUI pass in the scene's order, with the font's
        // material as it is at the time (reloads of the font or its material included).
        resource->m_TextInGuiPass =
            strcmp(MaterialPath(desc->m_Material, GUI_MATERIAL_DEFAULT), GUI_MATERIAL_BUILTIN) == 0;
        // A scene without a script is valid and leaves m_Script null. A script that is named but
        // cannot be loaded fails the whole scene.
        if (!Empty(desc->m_Script))
        {
            r = zvResource::Get(factory, desc->m_Script, (void**)&resource->m_Script);
            if (r != zvResource::RESULT_OK)
                return r;
        }
        // Each of the four lists is sized to the count in the description and then filled in the
        // same order with no gaps, so entry i of the array belongs to entry i of the description.
        // A failure returns at once and leaves the entries before it in the array for release.
        resource->m_RigScenes.SetCapacity(desc->m_SpineScenes.m_Count);
        for (uint32_t i = 0; i < desc->m_SpineScenes.m_Count; ++i)
        {
            void* scene = 0;
            r = zvResource::Get(factory, desc->m_SpineScenes.m_Data[i].m_SpineScene, &scene);
            if (r != zvResource::RESULT_OK)
                return r;
            resource->m_RigScenes.Push(scene);
        }
        // The cast to the particle prototype handle relies on the resource type behind the path;
        // nothing here checks the type, unlike the textures below.
        resource->m_ParticlePrototypes.SetCapacity(desc->m_Particlefxs.m_Count);
        for (uint32_t i = 0; i < desc->m_Particlefxs.m_Count; ++i)
        {
            void* prototype = 0;
            r = zvResource::Get(factory, desc->m_Particlefxs.m_Data[i].m_Particlefx, &prototype);
            if (r != zvResource::RESULT_OK)
                return r;
            resource->m_ParticlePrototypes.Push((zvParticle::HPrototype)prototype);
        }
        resource->m_FontMaps.SetCapacity(desc->m_Fonts.m_Count);
        for (uint32_t i = 0; i < desc->m_Fonts.m_Count; ++i)
        {
            void* font = 0;
            r = zvResource::Get(factory, desc->m_Fonts.m_Data[i].m_Font, &font);
            if (r != zvResource::RESULT_OK)
                return r;
            resource->m_FontMaps.Push((zvRender::HFontMap)font);
        }
        // A texture entry may name a plain texture or a texture set, and the pointer alone does
        // not tell which. The type registered for "texturesetc" is looked up once and compared
        // with the type of each loaded resource.
        zvResource::ResourceType texture_set_type = 0;
        zvResource::GetTypeFromExtension(factory, "texturesetc", &texture_set_type);
        resource->m_GuiTextureSets.SetCapacity(desc->m_Textures.m_Count);
        for (uint32_t i = 0; i < desc->m_Textures.m_Count; ++i)
        {
            void* texture = 0;
            r = zvResource::Get(factory, desc->m_Textures.m_Data[i].m_Texture, &texture);
            if (r != zvResource::RESULT_OK)
                return r;
            zvResource::ResourceType type = 0;
            zvResource::GetType(factory, texture, &type);
            GuiSceneTextureSetResource entry;
            // If no texture set type was found and texture_set_type stayed 0, the first test keeps
            // an equally unset type from matching, and the entry is taken as a plain texture.
            if (texture_set_type && type == texture_set_type)
            {
                // m_Texture is filled in both cases, so a reader gets the texture without asking
                // for the kind. A non-null m_TextureSet marks the entry as a set and decides what
                // ReleaseResources releases.
                entry.m_TextureSet = (TextureSetResource*)texture;
                entry.m_Texture = entry.m_TextureSet->m_Texture;
            }
            else
            {
                entry.m_TextureSet = 0;
                entry.m_Texture = (zvGraphics::HTexture)texture;
            }
            resource->m_GuiTextureSets.Push(entry);
        }
        // The copy is made because the record outlives the call that passed the filename. It comes
        // after the last step that can fail.
        resource->m_Path = strdup(filename ? filename : "");
        resource->m_GuiContext = gui_context;
        return zvResource::RESULT_OK;
    }

    // Estimates the memory of a record: the size of the file data stands in for the parsed
    // description, plus the record and its array storage. A texture entry counts as two pointers,
    // the others as one. With capacities of 2 fonts, 1 rig scene, 1 particle prototype and 3
    // textures that is 2 + 1 + 1 + 6 = 10 pointers, or 80 bytes where a pointer takes 8. The
    // resources referred to are not included.
    static uint32_t GetResourceSize(const GuiSceneResource* resource, uint32_t data_size)
    {
        return data_size + (uint32_t)sizeof(GuiSceneResource) +
               (uint32_t)sizeof(void*) * (resource->m_FontMaps.Capacity() + resource->m_RigScenes.Capacity() +
                                          resource->m_ParticlePrototypes.Capacity() +
                                          2 * resource->m_GuiTextureSets.Capacity());
    }

    // Parses the description once and names its dependencies as hints, then passes the parsed
    // message on through m_PreloadData. ResCreateSceneDesc picks it up there and becomes its
    // owner, so it is not freed here.
    zvResource::Result ResPreloadSceneDesc(const zvResource::ResourcePreloadParams& params)
    {
        zvGuiRSF::SceneDesc* desc = LoadSceneDesc(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
        {
            // The path goes through MaterialPath with the same default as in AcquireResources, so
            // the hint follows the same choice of material as the later comparison there.
            zvResource::PreloadHint(params.m_HintInfo, MaterialPath(desc->m_Material, GUI_MATERIAL_DEFAULT));
            // The script is the one optional path, and AcquireResources skips it under the same
            // test.
            if (!Empty(desc->m_Script))
                zvResource::PreloadHint(params.m_HintInfo, desc->m_Script);
            for (uint32_t i = 0; i < desc->m_Fonts.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_Fonts.m_Data[i].m_Font);
            for (uint32_t i = 0; i < desc->m_Textures.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_Textures.m_Data[i].m_Texture);
            for (uint32_t i = 0; i < desc->m_SpineScenes.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_SpineScenes.m_Data[i].m_SpineScene);
            for (uint32_t i = 0; i < desc->m_Particlefxs.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_Particlefxs.m_Data[i].m_Particlefx);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // Uses the description left by the preload step, or parses the buffer when there is none. Both
    // ways the message belongs to the new record from AcquireResources on.
    zvResource::Result ResCreateSceneDesc(const zvResource::ResourceCreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        zvGuiRSF::SceneDesc* desc = (zvGuiRSF::SceneDesc*)params.m_PreloadData;
        if (!desc)
            desc = LoadSceneDesc(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        // The record has to start out empty, because a failed AcquireResources leaves the later
        // members untouched and ReleaseResources then tests them.
        GuiSceneResource* resource = new GuiSceneResource();
        zvResource::Result r =
            AcquireResources(params.m_Factory, context->m_GuiContext, desc, resource, params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            // This also frees desc, which the record already owns, so no separate FreeMessage may
            // be added on this path.
            ReleaseResources(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        // The capacities are read here, so the size is taken after the arrays have been filled.
        params.m_Resource->m_ResourceSize = GetResourceSize(resource, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    // The references and the description go first, since delete alone does not give them back to
    // the factory.
    zvResource::Result ResDestroySceneDesc(const zvResource::ResourceDestroyParams& params)
    {
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // Builds a complete second record before touching the live one. If parsing or acquiring fails,
    // the live record stays as it was and the scene resource remains usable.
    zvResource::Result ResRecreateSceneDesc(const zvResource::ResourceRecreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        zvGuiRSF::SceneDesc* desc = LoadSceneDesc(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        // A temporary on the stack collects the new content. After a successful reload its plain
        // pointers belong to the live record, so ReleaseResources must not be called on it on that
        // path.
        GuiSceneResource tmp = GuiSceneResource();
        const char* filename = params.m_Filename ? params.m_Filename : "<memory>";
        zvResource::Result r = AcquireResources(params.m_Factory, context->m_GuiContext, desc, &tmp, filename);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, &tmp);
            return r;
        }
        GuiSceneResource* live = (GuiSceneResource*)params.m_Resource->m_Resource;
        // The old references are dropped only after the new ones have been taken. A font named by
        // both the old and the new description therefore stays referenced throughout and is not
        // unloaded and loaded again in between.
        ReleaseResources(params.m_Factory, live);
        live->m_SceneDesc = tmp.m_SceneDesc;
        live->m_Script = tmp.m_Script;
        // Swapping hands over the filled storage and leaves the temporary with the arrays that
        // were just emptied, so its end of life releases nothing that is in use.
        live->m_FontMaps.Swap(tmp.m_FontMaps);
        live->m_GuiTextureSets.Swap(tmp.m_GuiTextureSets);
        live->m_RigScenes.Swap(tmp.m_RigScenes);
        live->m_ParticlePrototypes.Swap(tmp.m_ParticlePrototypes);
        live->m_Path = tmp.m_Path;
        live->m_GuiContext = tmp.m_GuiContext;
        live->m_Material = tmp.m_Material;
        // Every member that AcquireResources sets has to be carried over in this block. A new
        // member of GuiSceneResource that is not added here would keep its old value after a
        // reload.
        live->m_TextInGuiPass = tmp.m_TextInGuiPass;
        params.m_Resource->m_ResourceSize = GetResourceSize(live, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    // ---- script resources ----

    static zvLuaRSF::LuaModule* LoadModule(const void* buffer, uint32_t size)
    {
        // Works like LoadSceneDesc for a Lua module and adds a check of the two lists. The caller
        // owns the result and frees it.
        zvLuaRSF::LuaModule* module = 0;
        if (!buffer || zvRSF::LoadMessage(buffer, size, &module) != zvRSF::RESULT_OK)
            return 0;
        // The two lists run in parallel, and ResPreloadGuiScript reads m_Resources with the index
        // of a module. With 3 modules and 2 resources, index 2 would read past the end, so such a
        // module is refused. More resources than modules is accepted.
        if (module->m_Modules.m_Count > module->m_Resources.m_Count)
        {
            // The message is logged before the module is freed because it prints the filename
            // stored in it.
            ZV_LOG_ERROR("The Lua module '%s' names %u modules but only %u module resources.",
                         module->m_Source.m_Filename, module->m_Modules.m_Count, module->m_Resources.m_Count);
            zvRSF::FreeMessage(module);
            return 0;
        }
        return module;
    }

    // Counts the file data without the source text. A file of 5000 bytes with 4200 bytes of script
    // gives 800. If the text is as large as the data or larger, the result is 0, as the unsigned
    // subtraction would otherwise wrap to a huge number.
    static uint32_t ScriptSize(uint32_t data_size, const zvLuaRSF::LuaModule* module)
    {
        uint32_t text = module->m_Source.m_Script.m_Count;
        return data_size > text ? data_size - text : 0;
    }

    zvResource::Result ResPreloadGuiScript(const zvResource::ResourcePreloadParams& params)
    {
        zvLuaRSF::LuaModule* module = LoadModule(params.m_Buffer, params.m_BufferSize);
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        // The hints are optional, but the module is handed on in any case. ResCreateGuiScript
        // takes it over and frees it.
        if (params.m_HintInfo)
            for (uint32_t i = 0; i < module->m_Modules.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, module->m_Resources.m_Data[i]);
        *params.m_PreloadData = module;
        return zvResource::RESULT_OK;
    }

    // Turns the module into a script object and then frees the module on success and failure
    // alike; unlike a scene, the resource keeps no description.
    zvResource::Result ResCreateGuiScript(const zvResource::ResourceCreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        zvLuaRSF::LuaModule* module = (zvLuaRSF::LuaModule*)params.m_PreloadData;
        if (!module)
            module = LoadModule(params.m_Buffer, params.m_BufferSize);
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        zvGui::HScript script = 0;
        // The modules the script names are registered before the script is set. A missing context
        // or a failed registration leaves script null, which ends in RESULT_FORMAT_ERROR below.
        if (context->m_GuiContext && context->m_ScriptContext &&
            zvGameObject::RegisterSubModules(params.m_Factory, context->m_ScriptContext, module))
        {
            script = zvGui::NewScript(context->m_GuiContext);
            if (zvGui::SetScript(script, &module->m_Source) != zvGui::RESULT_OK)
            {
                // A script object that refused its source is deleted here, as no resource will
                // refer to it.
                zvGui::DeleteScript(script);
                script = 0;
            }
        }
        // The size is computed before FreeMessage because it reads the length of the source from
        // the module.
        uint32_t size = ScriptSize(params.m_BufferSize, module);
        zvRSF::FreeMessage(module);
        if (!script)
            return zvResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = script;
        params.m_Resource->m_ResourceSize = size;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResDestroyGuiScript(const zvResource::ResourceDestroyParams& params)
    {
        zvGui::DeleteScript((zvGui::HScript)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    // Sets the new source on the existing script object, so the handle held by scenes stays the
    // same. The scenes are reloaded only if both the modules and the source were accepted.
    zvResource::Result ResRecreateGuiScript(const zvResource::ResourceRecreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        zvGui::HScript script = (zvGui::HScript)params.m_Resource->m_Resource;
        zvLuaRSF::LuaModule* module = LoadModule(params.m_Buffer, params.m_BufferSize);
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        // The order is the same as in ResCreateGuiScript, and a failed registration skips
        // SetScript, which leaves the script object untouched.
        bool ok = zvGameObject::RegisterSubModules(params.m_Factory, context->m_ScriptContext, module) &&
                  zvGui::SetScript(script, &module->m_Source) == zvGui::RESULT_OK;
        uint32_t size = ScriptSize(params.m_BufferSize, module);
        zvRSF::FreeMessage(module);
        if (!ok)
            return zvResource::RESULT_FORMAT_ERROR;
        // The script object keeps no list of its users here, so the GUI components of all worlds
        // are searched.
        for (uint32_t w = 0; w < context->m_Worlds.Size(); ++w)
        {
            GuiWorld* world = (GuiWorld*)context->m_Worlds[w];
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                zvGui::HScene scene = world->m_Components[i]->m_Scene;
                // The handles are compared by identity, which works because the reload kept the
                // script object. Scenes with another script are left alone.
                if (zvGui::GetSceneScript(scene) == script)
                    zvGui::ReloadScene(scene);
            }
        }
        // The size is updated only on success, so a failed reload leaves the previous figure in
        // place.
        params.m_Resource->m_ResourceSize = size;
        return zvResource::RESULT_OK;
    }
}
