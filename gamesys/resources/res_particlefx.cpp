// "particlefxc": a particle effect description turned into a particle prototype, holding the tile
// source ("texturesetc") and the material of each of its emitters.
#include "gamesys/gamesys_private.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Releases what the emitters hold and clears their slots.
    static void ReleaseResources(zvResource::HFactory factory, zvParticle::HPrototype prototype)
    {
        uint32_t count = zvParticle::GetEmitterCount(prototype);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The null tests here let this run on a prototype that AcquireResources filled only in
            // part, since it stops at the first emitter that fails.
            if (void* material = zvParticle::GetMaterial(prototype, i))
                zvResource::Release(factory, material);
            // An emptied slot keeps the reference from being released twice: a reload that fails
            // after this pass leaves the prototype alive, and ResParticleFXDestroy walks the same
            // slots again.
            zvParticle::SetMaterial(prototype, i, 0);
            if (void* tile_source = zvParticle::GetTileSource(prototype, i))
                zvResource::Release(factory, tile_source);
            zvParticle::SetTileSource(prototype, i, 0);
        }
    }

    // Takes one tile source and one material reference per emitter and stores them in the
    // emitter's slots. It does not undo anything on failure: slots filled so far stay filled for a
    // later ReleaseResources. Two emitters that name the same material take two references, which
    // the release per slot balances.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, zvParticle::HPrototype prototype,
                                               const char* filename)
    {
        // A refused description arrives here as a null prototype, so ResParticleFXCreate can pass
        // the new prototype on without testing it first.
        if (!prototype)
        {
            ZV_LOG_WARNING("Particle fx could not be loaded: %s.", filename);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        uint32_t count = zvParticle::GetEmitterCount(prototype);
        for (uint32_t i = 0; i < count; ++i)
        {
            void* tile_source = 0;
            const char* path = zvParticle::GetTileSourcePath(prototype, i);
            zvResource::Result r = zvResource::Get(factory, path, &tile_source);
            if (r != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load texture \"%s\" for particle fx \"%s\".", path, filename);
                return r;
            }
            // Stored before the material is tried, so that a missing material still leaves this
            // reference where ReleaseResources finds it.
            zvParticle::SetTileSource(prototype, i, tile_source);

            void* material = 0;
            path = zvParticle::GetMaterialPath(prototype, i);
            r = zvResource::Get(factory, path, &material);
            if (r != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load material \"%s\" for particle fx \"%s\".", path, filename);
                return r;
            }
            // Stored before the vertex space is checked, so that a material refused below is still
            // released through its slot.
            zvParticle::SetMaterial(prototype, i, material);
            if (zvRender::GetMaterialVertexSpace((zvRender::HMaterial)material) !=
                zvRenderRSF::MaterialDesc::VERTEX_SPACE_WORLD)
            {
                ZV_LOG_ERROR("Failed to create ParticleFX component. This component only supports materials with "
                             "the Vertex Space property set to 'vertex-space-world'");
                return zvResource::RESULT_NOT_SUPPORTED;
            }
        }
        return zvResource::RESULT_OK;
    }

    // Parses the description and hints the resources its emitters name. The message is not freed
    // here: it travels through the preload data to ResParticleFXCreate, which gives it to the
    // prototype.
    zvResource::Result ResParticleFXPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvParticleRSF::ParticleFX* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        for (uint32_t i = 0; i < message->m_Emitters.m_Count; ++i)
        {
            const zvParticleRSF::Emitter& emitter = message->m_Emitters.m_Data[i];
            zvResource::PreloadHint(params.m_HintInfo, emitter.m_TileSource);
            // A null or empty material path gives no hint; the pointer has to be tested before its
            // first character is read.
            if (emitter.m_Material && emitter.m_Material[0])
                zvResource::PreloadHint(params.m_HintInfo, emitter.m_Material);
        }
        *params.m_PreloadData = message;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResParticleFXCreate(const zvResource::ResourceCreateParams& params)
    {
        zvParticleRSF::ParticleFX* message = (zvParticleRSF::ParticleFX*)params.m_PreloadData;
        if (!message)
            return zvResource::RESULT_RSF_ERROR;
        // The prototype owns the message from here on, also when it refuses it.
        zvParticle::HPrototype prototype = zvParticle::NewPrototypeFromRSF(message);
        zvResource::Result r = AcquireResources(params.m_Factory, prototype, params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            // Without a prototype nothing was acquired, so only the result is passed on.
            if (prototype)
            {
                // The references are reachable only through the prototype's slots, so they must be
                // released before it is deleted.
                ReleaseResources(params.m_Factory, prototype);
                zvParticle::DeletePrototype(prototype);
            }
            return r;
        }
        params.m_Resource->m_Resource = prototype;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResParticleFXDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvParticle::HPrototype prototype = (zvParticle::HPrototype)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, prototype);
        zvParticle::DeletePrototype(prototype);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResParticleFXRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvParticle::HPrototype prototype = (zvParticle::HPrototype)params.m_Resource->m_Resource;
        // Tested before anything is released, so a reload without data leaves the effect as it
        // was.
        if (!params.m_Buffer)
            return zvResource::RESULT_INVALID_DATA;
        // Must come before the reload: the emitter count and the slots read here belong to the
        // description that is about to be replaced.
        ReleaseResources(params.m_Factory, prototype);
        if (!zvParticle::ReloadPrototype(prototype, params.m_Buffer, params.m_BufferSize))
        {
            // The old description stays; get its resources back so the effect keeps drawing.
            AcquireResources(params.m_Factory, prototype, params.m_Filename ? params.m_Filename : "");
            // The reload counts as failed even when the old resources were all acquired again.
            return zvResource::RESULT_INVALID_DATA;
        }
        return AcquireResources(params.m_Factory, prototype, params.m_Filename ? params.m_Filename : "");
    }
}
