// "fontc": a compiled font turned into a font map of the font renderer, drawn with the material the
// file names. A reload replaces the glyphs and metrics of the same font map; the new material is taken
// before the old one is released, and a reload that cannot get its material changes nothing.
#include "gamesys/gamesys_private.h"
#include "render/font_map.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Builds a font map from a parsed message, or refills an existing one on reload, and pairs it
    // with one material reference. Preload parses the message and hints the material, create
    // normally uses that message, and recreate parses its own; both end here, where a null
    // font_map asks for a new one. This function takes over the message and frees it on every
    // path, so callers must not touch it afterwards. The font map itself remembers the material:
    // destroy and reload read it back from there to release it.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, zvRender::HRenderContext render_context,
                                               zvRenderRSF::FontMap* message, zvRender::HFontMap font_map,
                                               zvRender::HFontMap* out)
    {
        *out = 0;
        void* material = 0;
        zvResource::Result r = zvResource::Get(factory, message->m_Material, &material);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(message);
            return r;
        }
        zvRender::FontMapParams params;
        zvRender::FontMapParamsFromRSF(*message, params);
        zvRSF::FreeMessage(message);
        if (!font_map)
        {
            font_map = zvRender::NewFontMap(zvRender::GetGraphicsContext(render_context), params);
            if (!font_map)
            {
                // The font map does not hold the material yet, so the reference from Get has to be
                // given back here.
                zvResource::Release(factory, material);
                return zvResource::RESULT_FORMAT_ERROR;
            }
        }
        else
        {
            // On refusal only the newly taken material is released; the one already set on the
            // font map stays with it.
            if (!zvRender::SetFontMap(font_map, params))
            {
                zvResource::Release(factory, material);
                return zvResource::RESULT_FORMAT_ERROR;
            }
            // Read before SetFontMapMaterial replaces it, or the old reference could no longer be
            // released. If the file names the same material again, two references are held for a
            // moment and one remains, so it stays loaded.
            zvRender::HMaterial old = zvRender::GetFontMapMaterial(font_map);
            if (old)
                zvResource::Release(factory, old);
        }
        zvRender::SetFontMapMaterial(font_map, (zvRender::HMaterial)material);
        *out = font_map;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFontMapPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvRenderRSF::FontMap* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::PreloadHint(params.m_HintInfo, message->m_Material);
        *params.m_PreloadData = message;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFontMapCreate(const zvResource::ResourceCreateParams& params)
    {
        zvRenderRSF::FontMap* message = (zvRenderRSF::FontMap*)params.m_PreloadData;
        // Without preload data the bytes are parsed here, so AcquireResources gets a message to
        // consume either way.
        if (!message && zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvRender::HFontMap font_map = 0;
        zvResource::Result r = AcquireResources(params.m_Factory, (zvRender::HRenderContext)params.m_Context, message, 0,
                                                &font_map);
        if (r != zvResource::RESULT_OK)
            return r;
        params.m_Resource->m_Resource = font_map;
        params.m_Resource->m_ResourceSize = zvRender::GetFontMapResourceSize(font_map);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFontMapDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvRender::HFontMap font_map = (zvRender::HFontMap)params.m_Resource->m_Resource;
        // Fetched before DeleteFontMap, since the material can be reached only through the font
        // map.
        zvRender::HMaterial material = zvRender::GetFontMapMaterial(font_map);
        if (material)
            zvResource::Release(params.m_Factory, material);
        zvRender::DeleteFontMap(font_map);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFontMapRecreate(const zvResource::ResourceRecreateParams& params)
    {
        if (!params.m_Buffer)
            return zvResource::RESULT_FORMAT_ERROR;
        zvRenderRSF::FontMap* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvRender::HFontMap font_map = (zvRender::HFontMap)params.m_Resource->m_Resource;
        zvRender::HFontMap out = 0;
        zvResource::Result r = AcquireResources(params.m_Factory, (zvRender::HRenderContext)params.m_Context, message,
                                                font_map, &out);
        // Measured again because the reload may have changed the glyphs; after a failure the
        // recorded size stays.
        if (r == zvResource::RESULT_OK)
            params.m_Resource->m_ResourceSize = zvRender::GetFontMapResourceSize(font_map);
        return r;
    }
}
