// "materialc": a material of the renderer built from its two program resources. The material holds one
// reference on each program and relinks when either is reloaded. A reload of the material file applies
// tags, vertex space, constants and samplers to the same material; it is checked and prepared in full
// before anything of the live material changes.
#include <algorithm>

#include "gamesys/gamesys_private.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Carries one reference on each of the two programs between AcquireResources and
    // ReleaseResources. It has no destructor that releases them, so each path must either release
    // the pair or leave the references to the material.
    struct MaterialResources
    {
        MaterialResources() : m_FragmentProgram(0), m_VertexProgram(0) {}
        zvGraphics::HFragmentProgram m_FragmentProgram;
        zvGraphics::HVertexProgram   m_VertexProgram;
    };

    // The sampler enums of the description are used directly as indices into these three tables,
    // so the order of the entries must follow those enums. The table lengths 3, 6 and 2 are
    // repeated as limits in ValidateFormat and have to change together with them.
    static const zvGraphics::TextureWrap WRAP_MODES[] = {zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_MIRRORED_REPEAT,
                                                         zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE};
    static const zvGraphics::TextureFilter MIN_FILTERS[] = {
        zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_LINEAR,
        zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR,
        zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR};
    static const zvGraphics::TextureFilter MAG_FILTERS[] = {zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_LINEAR};

    // A non-empty name and sampler enums inside their tables; anything else is invalid data.
    static zvResource::Result ValidateFormat(const zvRenderRSF::MaterialDesc* desc, const char* path)
    {
        // This case returns without a log line, while a bad sampler is reported by name.
        if (!desc->m_Name || !desc->m_Name[0])
            return zvResource::RESULT_FORMAT_ERROR;
        for (uint32_t i = 0; i < desc->m_Samplers.m_Count; ++i)
        {
            const zvRenderRSF::MaterialDesc::Sampler& s = desc->m_Samplers.m_Data[i];
            // The casts to unsigned let one comparison cover both ends of the range: a value of -1
            // becomes 4294967295 and is refused like a 3. SetMaterial does not check again and
            // relies on this test when it indexes the tables.
            if ((uint32_t)s.m_WrapU >= 3 || (uint32_t)s.m_WrapV >= 3 || (uint32_t)s.m_FilterMin >= 6 ||
                (uint32_t)s.m_FilterMag >= 2)
            {
                ZV_LOG_ERROR("Sampler '%s' of material %s has a wrap or filter mode outside its table", s.m_Name,
                             path ? path : "");
                return zvResource::RESULT_FORMAT_ERROR;
            }
        }
        return zvResource::RESULT_OK;
    }

    // Parses and validates in one step, so that preload, create and recreate accept the same
    // files. On failure out is null and the message has been freed; on success the caller owns it.
    static zvResource::Result LoadDescription(const void* buffer, uint32_t size, const char* path,
                                              zvRenderRSF::MaterialDesc** out)
    {
        *out = 0;
        zvRenderRSF::MaterialDesc* desc = 0;
        // A message that does not parse gives RESULT_RSF_ERROR, which keeps it apart from the
        // RESULT_FORMAT_ERROR of a parsed but invalid description.
        if (zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        zvResource::Result r = ValidateFormat(desc, path);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            return r;
        }
        *out = desc;
        return zvResource::RESULT_OK;
    }

    // Gets both programs or none. The output is written only at the end, so a failed call leaves
    // the caller's pair null and nothing to release.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, const zvRenderRSF::MaterialDesc* desc,
                                               MaterialResources* resources)
    {
        void* vp = 0;
        zvResource::Result r = zvResource::Get(factory, desc->m_VertexProgram, &vp);
        if (r != zvResource::RESULT_OK)
            return r;
        void* fp = 0;
        r = zvResource::Get(factory, desc->m_FragmentProgram, &fp);
        if (r != zvResource::RESULT_OK)
        {
            // The vertex program has already been got at this point and would otherwise stay
            // referenced.
            zvResource::Release(factory, vp);
            return r;
        }
        resources->m_VertexProgram = (zvGraphics::HVertexProgram)vp;
        resources->m_FragmentProgram = (zvGraphics::HFragmentProgram)fp;
        return zvResource::RESULT_OK;
    }

    static void ReleaseResources(zvResource::HFactory factory, const MaterialResources& resources)
    {
        zvResource::Release(factory, (void*)resources.m_FragmentProgram);
        zvResource::Release(factory, (void*)resources.m_VertexProgram);
    }

    // Applies everything in the description except the programs. Create and recreate share it, and
    // it reports no failure, so both call it only when nothing can go wrong any more. The
    // description must have passed ValidateFormat.
    static void SetMaterial(const char* path, zvRender::HMaterial material, const zvRenderRSF::MaterialDesc* desc)
    {
        uint32_t tag_count = desc->m_Tags.m_Count;
        // Too many tags are not an error. The count is cut to the size of the array below, which
        // keeps the loop inside it, and the material is still built with the first tags of the
        // list.
        if (tag_count > zvRender::MAX_MATERIAL_TAG_COUNT)
        {
            ZV_LOG_ERROR("The maximum number of tags per material is %d. Skipping the last ones for %s",
                         zvRender::MAX_MATERIAL_TAG_COUNT, path ? path : "");
            tag_count = zvRender::MAX_MATERIAL_TAG_COUNT;
        }
        zvhash_t tags[zvRender::MAX_MATERIAL_TAG_COUNT];
        for (uint32_t i = 0; i < tag_count; ++i)
            tags[i] = zvHashString64(desc->m_Tags.m_Data[i]);
        // The tags are ordered by hash value, so the order in the file has no effect on what the
        // material receives. The cut above happens before this, so file order still decides which
        // tags are kept.
        std::sort(tags, tags + tag_count);
        zvRender::SetMaterialTags(material, tag_count, tags);
        zvRender::SetMaterialVertexSpace(material, desc->m_VertexSpace);

        // Fragment constants first, then vertex constants: a name in both lists takes the vertex value.
        auto apply = [material](const zvRenderRSF::MaterialDesc::Constant* constants, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
            {
                zvhash_t hash = zvHashString64(constants[i].m_Name);
                zvRender::SetMaterialProgramConstantType(material, hash, constants[i].m_Type);
                zvRender::SetMaterialProgramConstant(material, hash, constants[i].m_Value);
            }
        };
        // The lambda is called at once for each list and holds a copy of the material handle only.
        apply(desc->m_FragmentConstants.m_Data, desc->m_FragmentConstants.m_Count);
        apply(desc->m_VertexConstants.m_Data, desc->m_VertexConstants.m_Count);
        // Names in the texture list carry no settings of their own, so they get clamped wrapping
        // and the default filters.
        for (uint32_t i = 0; i < desc->m_Textures.m_Count; ++i)
            zvRender::SetMaterialSampler(material, zvHashString64(desc->m_Textures.m_Data[i]), i,
                                         zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE,
                                         zvGraphics::TEXTURE_FILTER_DEFAULT, zvGraphics::TEXTURE_FILTER_DEFAULT);
        // The index starts at 0 again, so sampler 0 is set with the same index as texture 0. As
        // this loop runs second, a name in both lists is set last with the wrap and filter modes
        // of its sampler entry.
        for (uint32_t i = 0; i < desc->m_Samplers.m_Count; ++i)
        {
            const zvRenderRSF::MaterialDesc::Sampler& s = desc->m_Samplers.m_Data[i];
            zvRender::SetMaterialSampler(material, zvHashString64(s.m_Name), i, WRAP_MODES[s.m_WrapU],
                                         WRAP_MODES[s.m_WrapV], MIN_FILTERS[s.m_FilterMin], MAG_FILTERS[s.m_FilterMag]);
        }
    }

    // Runs when a resource has been reloaded, with the material as user data. The path hash of
    // that resource is compared with the two that ResMaterialCreate stored, and anything other
    // than this material's own programs is ignored.
    static void MaterialReloaded(const zvResource::ResourceReloadedParams& params)
    {
        zvRender::HMaterial material = (zvRender::HMaterial)params.m_UserData;
        if (params.m_NameHash != zvRender::GetMaterialUserData1(material) &&
            params.m_NameHash != zvRender::GetMaterialUserData2(material))
            return;
        zvGraphics::HContext gc = zvRender::GetGraphicsContext(zvRender::GetMaterialRenderContext(material));
        // The material is relinked in place from the program handles it already has, so no
        // reference changes hands. A failure is only a warning, as the callback returns no result.
        if (!zvGraphics::ReloadProgram(gc, zvRender::GetMaterialProgram(material), zvRender::GetMaterialVertexProgram(material),
                                       zvRender::GetMaterialFragmentProgram(material)))
            ZV_LOG_WARNING("Reloading the material failed, some shaders might not have been correctly linked.");
    }

    // The parsed and validated description goes to ResMaterialCreate through m_PreloadData, which
    // frees it. When loading fails, nothing is handed on.
    zvResource::Result ResMaterialPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvRenderRSF::MaterialDesc* desc = 0;
        zvResource::Result r = LoadDescription(params.m_Buffer, params.m_BufferSize, params.m_Filename, &desc);
        if (r != zvResource::RESULT_OK)
            return r;
        zvResource::PreloadHint(params.m_HintInfo, desc->m_VertexProgram);
        zvResource::PreloadHint(params.m_HintInfo, desc->m_FragmentProgram);
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // The description is needed only while the material is built, and each path after loading it
    // frees it. What remains is the material with one reference on each program.
    zvResource::Result ResMaterialCreate(const zvResource::ResourceCreateParams& params)
    {
        // A preloaded description has already been validated by LoadDescription, so both sources
        // meet the same conditions.
        zvRenderRSF::MaterialDesc* desc = (zvRenderRSF::MaterialDesc*)params.m_PreloadData;
        if (!desc)
        {
            zvResource::Result r = LoadDescription(params.m_Buffer, params.m_BufferSize, params.m_Filename, &desc);
            if (r != zvResource::RESULT_OK)
                return r;
        }
        MaterialResources resources;
        zvResource::Result r = AcquireResources(params.m_Factory, desc, &resources);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            return r;
        }
        zvRender::HRenderContext rc = (zvRender::HRenderContext)params.m_Context;
        zvRender::HMaterial material = zvRender::NewMaterial(rc, resources.m_VertexProgram, resources.m_FragmentProgram);
        if (!material)
        {
            // Without a material nothing else would give back the two references, so they are
            // released here.
            ReleaseResources(params.m_Factory, resources);
            zvRSF::FreeMessage(desc);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        // The material remembers the path hashes of its programs, vertex in the first slot and
        // fragment in the second. MaterialReloaded compares against them to recognise its own
        // programs.
        uint64_t vp_hash = 0, fp_hash = 0;
        zvResource::GetPath(params.m_Factory, (void*)resources.m_VertexProgram, &vp_hash);
        zvResource::GetPath(params.m_Factory, (void*)resources.m_FragmentProgram, &fp_hash);
        zvRender::SetMaterialUserData1(material, vp_hash);
        zvRender::SetMaterialUserData2(material, fp_hash);
        // The callback is registered after the hashes have been stored, because it reads them from
        // the material. No step after this one returns an error, so the failure paths above never
        // have to unregister it.
        zvResource::RegisterResourceReloadedCallback(params.m_Factory, MaterialReloaded, material);
        SetMaterial(params.m_Filename, material, desc);
        params.m_Resource->m_Resource = material;
        zvRSF::FreeMessage(desc);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResMaterialDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvRender::HMaterial material = (zvRender::HMaterial)params.m_Resource->m_Resource;
        // The callback goes first, so that no later reload can call it with a deleted material.
        // The function and the user data are the same pair that was registered.
        zvResource::UnregisterResourceReloadedCallback(params.m_Factory, MaterialReloaded, material);
        MaterialResources resources;
        // No separate record of the programs is kept, so their handles are read back from the
        // material. This has to happen before DeleteMaterial.
        resources.m_VertexProgram = zvRender::GetMaterialVertexProgram(material);
        resources.m_FragmentProgram = zvRender::GetMaterialFragmentProgram(material);
        ReleaseResources(params.m_Factory, resources);
        zvRender::DeleteMaterial((zvRender::HRenderContext)params.m_Context, material);
        return zvResource::RESULT_OK;
    }

    // Updates the material in place, so its holders keep the handle. Each check that can refuse
    // the reload comes before the first change to the material.
    zvResource::Result ResMaterialRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvRender::HMaterial material = (zvRender::HMaterial)params.m_Resource->m_Resource;
        if (!params.m_Buffer)
            return zvResource::RESULT_RSF_ERROR;
        zvRenderRSF::MaterialDesc* desc = 0;
        zvResource::Result r = LoadDescription(params.m_Buffer, params.m_BufferSize, params.m_Filename, &desc);
        if (r != zvResource::RESULT_OK)
            return r;
        // The new description's programs are acquired first; the live material is touched only once
        // everything it needs is there.
        MaterialResources resources;
        // This takes a second reference on each unchanged program. The material's share goes from
        // 1 to 2 here and back to 1 with the release further down, so the programs cannot be
        // unloaded in between.
        r = AcquireResources(params.m_Factory, desc, &resources);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            return r;
        }
        // The loaded handles are compared rather than the paths. One differing program is enough
        // to refuse the reload.
        if (resources.m_VertexProgram != zvRender::GetMaterialVertexProgram(material) ||
            resources.m_FragmentProgram != zvRender::GetMaterialFragmentProgram(material))
        {
            // The linked program of a live material cannot change: refuse, and keep the material and
            // every reference as they were.
            ZV_LOG_ERROR("Material %s names other programs than it was built with; the change needs a restart",
                         params.m_Filename ? params.m_Filename : "");
            // Only the references taken by this call are released; those of the live material
            // stay.
            ReleaseResources(params.m_Factory, resources);
            zvRSF::FreeMessage(desc);
            return zvResource::RESULT_NOT_SUPPORTED;
        }
        // Same programs: the references just taken replace the ones the material held.
        ReleaseResources(params.m_Factory, resources);
        // The tags are cleared before the new ones are set, so a tag that was removed from the
        // file does not have to be looked for separately.
        zvRender::ClearMaterialTags(material);
        SetMaterial(params.m_Filename, material, desc);
        // SetMaterial reads names, tags and constants from the description, so it is freed only
        // after that call.
        zvRSF::FreeMessage(desc);
        return zvResource::RESULT_OK;
    }
}
