// "renderc": the render prototype, a render script with the materials it enables by name, and the one
// render script instance that runs it. A reload acquires the new script and materials first and only
// then re-points the same instance at them, so a file that names a missing material or script leaves
// the instance drawing as before; editing the render script itself runs the instance's "on_reload".
#include "gamesys/gamesys_private.h"
#include "render/proto/render_rsf.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Gives back one reference per material and the script's, if there is one. The script comes in
    // by value, so the caller must clear or replace its own field, while the material array is
    // emptied here.
    static void ReleaseAcquired(zvResource::HFactory factory, zvRender::HRenderScript script,
                                zvArray<zvRender::HMaterial>& materials)
    {
        for (uint32_t i = 0; i < materials.Size(); ++i)
            zvResource::Release(factory, materials[i]);
        // Emptying the array keeps a later call on it from releasing the same materials again.
        materials.SetSize(0);
        if (script)
            zvResource::Release(factory, script);
    }

    // Gets the script and every named material of the description into the prototype's fields; the
    // instance is not touched. On failure nothing stays acquired and the result is returned.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, const void* buffer, uint32_t size,
                                               RenderScriptPrototype* prototype,
                                               zvRenderRSF::RenderPrototypeDesc** out_desc)
    {
        *out_desc = 0;
        zvRenderRSF::RenderPrototypeDesc* desc = 0;
        // On success the message goes to the caller through out_desc, because AddMaterials still
        // needs its names; the caller must free it. On failure out_desc stays null.
        if (!buffer || zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        void* script = 0;
        zvResource::Result r = zvResource::Get(factory, desc->m_Script, &script);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            return r;
        }
        prototype->m_Script = (zvRender::HRenderScript)script;
        uint32_t count = desc->m_Materials.m_Count;
        // Room for all the materials is made up front, since the loop below only pushes. With a
        // count of 0 the loop is skipped and the script alone is enough for success.
        prototype->m_Materials.SetCapacity(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            void* material = 0;
            if (zvResource::Get(factory, desc->m_Materials.m_Data[i].m_Material, &material) != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("The render prototype could not load its material '%s' ('%s').",
                             desc->m_Materials.m_Data[i].m_Name, desc->m_Materials.m_Data[i].m_Material);
                // The array holds just the materials pushed before the failing one: if the third
                // of four is missing, the first two and the script are released.
                ReleaseAcquired(factory, prototype->m_Script, prototype->m_Materials);
                prototype->m_Script = 0;
                zvRSF::FreeMessage(desc);
                // Whatever result the material gave, the caller sees this one; a script failure
                // above is passed on as it came.
                return zvResource::RESULT_OUT_OF_RESOURCES;
            }
            // Pushed in the order of the description, so index i here matches entry i there.
            // AddMaterials pairs names with materials by that index.
            prototype->m_Materials.Push((zvRender::HMaterial)material);
        }
        *out_desc = desc;
        return zvResource::RESULT_OK;
    }

    // Registers the materials with the instance under the description's names. It needs m_Instance
    // set, the message not yet freed, and an array filled from this same description.
    static void AddMaterials(RenderScriptPrototype* prototype, const zvRenderRSF::RenderPrototypeDesc* desc)
    {
        for (uint32_t i = 0; i < prototype->m_Materials.Size(); ++i)
            zvRender::AddRenderScriptInstanceMaterial(prototype->m_Instance, desc->m_Materials.m_Data[i].m_Name,
                                                      prototype->m_Materials[i]);
    }

    static uint64_t ScriptPathHash(zvResource::HFactory factory, zvRender::HRenderScript script)
    {
        uint64_t hash = 0;
        zvResource::GetPath(factory, script, &hash);
        return hash;
    }

    // Runs the instance's reload only when the reloaded resource is the script this prototype
    // uses, found by comparing path hashes. A reload of another resource is ignored.
    static void RenderResourceReloaded(const zvResource::ResourceReloadedParams& params)
    {
        RenderScriptPrototype* prototype = (RenderScriptPrototype*)params.m_UserData;
        if (params.m_NameHash == prototype->m_NameHash && prototype->m_Instance)
            zvRender::OnReloadRenderScriptInstance(prototype->m_Instance);
    }

    zvResource::Result ResRenderPrototypeCreate(const zvResource::ResourceCreateParams& params)
    {
        zvRender::HRenderContext rc = (zvRender::HRenderContext)params.m_Context;
        RenderScriptPrototype* prototype = new RenderScriptPrototype();
        prototype->m_NameHash = 0;
        prototype->m_Instance = 0;
        prototype->m_Script = 0;
        zvRenderRSF::RenderPrototypeDesc* desc = 0;
        zvResource::Result r = AcquireResources(params.m_Factory, params.m_Buffer, params.m_BufferSize, prototype, &desc);
        if (r != zvResource::RESULT_OK)
        {
            // AcquireResources has already given back what it took and freed the message, so only
            // the record is left to delete.
            delete prototype;
            return r;
        }
        prototype->m_NameHash = ScriptPathHash(params.m_Factory, prototype->m_Script);
        prototype->m_Instance = zvRender::NewRenderScriptInstance(rc, prototype->m_Script);
        if (!prototype->m_Instance)
        {
            // From here the script, the materials and the message are all held, so this exit has
            // to give up each of them before the record.
            ReleaseAcquired(params.m_Factory, prototype->m_Script, prototype->m_Materials);
            zvRSF::FreeMessage(desc);
            delete prototype;
            return zvResource::RESULT_OUT_OF_RESOURCES;
        }
        AddMaterials(prototype, desc);
        zvRSF::FreeMessage(desc);
        params.m_Resource->m_Resource = prototype;
        // Registered last, when the hash and the instance are set, because the callback reads
        // both.
        zvResource::RegisterResourceReloadedCallback(params.m_Factory, RenderResourceReloaded, prototype);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResRenderPrototypeDestroy(const zvResource::ResourceDestroyParams& params)
    {
        RenderScriptPrototype* prototype = (RenderScriptPrototype*)params.m_Resource->m_Resource;
        // Needs the same function and user data as the registration. It comes before the delete so
        // that the callback cannot be given a freed prototype.
        zvResource::UnregisterResourceReloadedCallback(params.m_Factory, RenderResourceReloaded, prototype);
        ReleaseAcquired(params.m_Factory, prototype->m_Script, prototype->m_Materials);
        if (prototype->m_Instance)
            zvRender::DeleteRenderScriptInstance(prototype->m_Instance);
        delete prototype;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResRenderPrototypeRecreate(const zvResource::ResourceRecreateParams& params)
    {
        RenderScriptPrototype* live = (RenderScriptPrototype*)params.m_Resource->m_Resource;
        // The new script and materials are acquired aside; the live instance is re-pointed only once all
        // of them are in hand.
        RenderScriptPrototype fresh;
        fresh.m_NameHash = 0;
        // The instance is borrowed from the live prototype, so AddMaterials on the fresh one below
        // fills the live instance.
        fresh.m_Instance = live->m_Instance;
        fresh.m_Script = 0;
        zvRenderRSF::RenderPrototypeDesc* desc = 0;
        zvResource::Result r = AcquireResources(params.m_Factory, params.m_Buffer, params.m_BufferSize, &fresh, &desc);
        // Nothing live has been changed yet and nothing new is still held, so returning is enough.
        if (r != zvResource::RESULT_OK)
            return r;
        zvRender::SetRenderScriptInstanceRenderScript(live->m_Instance, fresh.m_Script);
        // Cleared before the new ones are added, or names that the new description dropped would
        // stay enabled.
        zvRender::ClearRenderScriptInstanceMaterials(live->m_Instance);
        AddMaterials(&fresh, desc);
        zvRSF::FreeMessage(desc);
        // The old references go only after the new ones are taken. A script named by both
        // descriptions goes from one reference to two and back to one, so it is not unloaded in
        // between.
        ReleaseAcquired(params.m_Factory, live->m_Script, live->m_Materials);
        live->m_Script = fresh.m_Script;
        // The live array was just emptied, so the swap hands over the new materials and leaves the
        // local record an array without references.
        live->m_Materials.Swap(fresh.m_Materials);
        // Must follow the script: if the description moved from script A to script B, the callback
        // now has to match B.
        live->m_NameHash = ScriptPathHash(params.m_Factory, live->m_Script);
        return zvResource::RESULT_OK;
    }
}
