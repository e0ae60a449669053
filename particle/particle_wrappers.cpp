// The plain-symbol binding surface: each function forwards to the operation of the same name.
#include "particle/particle.h"

using namespace zvParticle;

// Gives the particle system unmangled C symbols, so that code which looks functions up by name can
// drive it. The wrappers keep no state and add no checks: arguments and results pass straight
// through, and the preconditions of the zvParticle calls apply here unchanged. A prototype is
// built from bytes and its emitters get their tile sources; a context then holds instances of it,
// which are started, advanced by the update call and turned into vertices emitter by emitter. C
// linkage covers only the names, so the signatures still use C++ references, enums and handle
// types that a caller has to match.
extern "C"
{
    // Both limits are uint32_t, so swapping them compiles without a warning: instances come first,
    // particles second.
    zvParticle::HParticleContext Particle_CreateContext(uint32_t max_instance_count, uint32_t max_particle_count)
    {
        return zvParticle::CreateContext(max_instance_count, max_particle_count);
    }

    void Particle_DestroyContext(zvParticle::HParticleContext context)
    {
        zvParticle::DestroyContext(context);
    }

    uint32_t Particle_GetContextMaxParticleCount(zvParticle::HParticleContext context)
    {
        return zvParticle::GetContextMaxParticleCount(context);
    }

    void Particle_SetContextMaxParticleCount(zvParticle::HParticleContext context, uint32_t max_particle_count)
    {
        zvParticle::SetContextMaxParticleCount(context, max_particle_count);
    }

    // The build comparison test passes 0 for data when it has no use for emitter state changes.
    zvParticle::HInstance Particle_CreateInstance(zvParticle::HParticleContext context, zvParticle::HPrototype prototype, zvParticle::EmitterStateChangedData* data)
    {
        return zvParticle::CreateInstance(context, prototype, data);
    }

    void Particle_DestroyInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance)
    {
        zvParticle::DestroyInstance(context, instance);
    }

    void Particle_ReloadInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance, bool replay)
    {
        zvParticle::ReloadInstance(context, instance, replay);
    }

    void Particle_StartInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance)
    {
        zvParticle::StartInstance(context, instance);
    }

    void Particle_StopInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance)
    {
        zvParticle::StopInstance(context, instance);
    }

    void Particle_ResetInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance)
    {
        zvParticle::ResetInstance(context, instance);
    }

    // The position is a C++ reference, which common ABIs pass as an address. A caller from another
    // language therefore hands over a pointer to a live Point3, and it must not be null. The same
    // holds for the rotation, colour and constant value references below.
    void Particle_SetPosition(zvParticle::HParticleContext context, zvParticle::HInstance instance, const zvVectormath::Point3& position)
    {
        zvParticle::SetPosition(context, instance, position);
    }

    void Particle_SetRotation(zvParticle::HParticleContext context, zvParticle::HInstance instance, const zvVectormath::Quat& rotation)
    {
        zvParticle::SetRotation(context, instance, rotation);
    }

    void Particle_SetScale(zvParticle::HParticleContext context, zvParticle::HInstance instance, float scale)
    {
        zvParticle::SetScale(context, instance, scale);
    }

    void Particle_SetScaleAlongZ(zvParticle::HParticleContext context, zvParticle::HInstance instance, bool scale_along_z)
    {
        zvParticle::SetScaleAlongZ(context, instance, scale_along_z);
    }

    bool Particle_IsSleeping(zvParticle::HParticleContext context, zvParticle::HInstance instance)
    {
        return zvParticle::IsSleeping(context, instance);
    }

    // The callback supplies the animation data during the update. The pointer it receives as tile
    // source is the one stored through Particle_SetTileSource, so the two must agree on the type
    // behind the void pointer.
    void Particle_Update(zvParticle::HParticleContext context, float dt, zvParticle::FetchAnimationCallback fetch_animation)
    {
        zvParticle::Update(context, dt, fetch_animation);
    }

    // The size behind out_vertex_buffer_size is a running total, not just the size of this call's
    // output. Set it to 0 once, then call for one emitter after another with the same buffer, and
    // each appends after the last; at the end it holds the bytes in use. Resetting it between
    // emitters would overwrite the earlier ones.
    void Particle_GenerateVertexData(zvParticle::HParticleContext context, float dt, zvParticle::HInstance instance, uint32_t emitter_index, const zvVectormath::Vector4& color, void* vertex_buffer, uint32_t vertex_buffer_size, uint32_t* out_vertex_buffer_size, zvParticle::ParticleVertexFormat format)
    {
        zvParticle::GenerateVertexData(context, dt, instance, emitter_index, color, vertex_buffer, vertex_buffer_size, out_vertex_buffer_size, format);
    }

    // The bytes are needed only during the call: the test helper lets its buffer go as soon as
    // this returns and keeps using the prototype.
    zvParticle::HPrototype Particle_NewPrototype(const void* buffer, uint32_t buffer_size)
    {
        return zvParticle::NewPrototype(buffer, buffer_size);
    }

    zvParticle::HPrototype Particle_NewPrototypeFromRSF(zvParticleRSF::ParticleFX* message)
    {
        return zvParticle::NewPrototypeFromRSF(message);
    }

    void Particle_DeletePrototype(zvParticle::HPrototype prototype)
    {
        zvParticle::DeletePrototype(prototype);
    }

    bool Particle_ReloadPrototype(zvParticle::HPrototype prototype, const void* buffer, uint32_t buffer_size)
    {
        return zvParticle::ReloadPrototype(prototype, buffer, buffer_size);
    }

    // Emitter indices in the other calls run from 0 to this count minus one.
    uint32_t Particle_GetEmitterCount(zvParticle::HPrototype prototype)
    {
        return zvParticle::GetEmitterCount(prototype);
    }

    void Particle_RenderEmitter(zvParticle::HParticleContext context, zvParticle::HInstance instance, uint32_t emitter_index, void* user_context, zvParticle::RenderEmitterCallback callback)
    {
        zvParticle::RenderEmitter(context, instance, emitter_index, user_context, callback);
    }

    const char* Particle_GetMaterialPath(zvParticle::HPrototype prototype, uint32_t emitter_index)
    {
        return zvParticle::GetMaterialPath(prototype, emitter_index);
    }

    // An emitter without a tile source gives an empty string, so callers test the first character
    // before they set a tile source.
    const char* Particle_GetTileSourcePath(zvParticle::HPrototype prototype, uint32_t emitter_index)
    {
        return zvParticle::GetTileSourcePath(prototype, emitter_index);
    }

    void* Particle_GetMaterial(zvParticle::HPrototype prototype, uint32_t emitter_index)
    {
        return zvParticle::GetMaterial(prototype, emitter_index);
    }

    void* Particle_GetTileSource(zvParticle::HPrototype prototype, uint32_t emitter_index)
    {
        return zvParticle::GetTileSource(prototype, emitter_index);
    }

    void Particle_SetMaterial(zvParticle::HPrototype prototype, uint32_t emitter_index, void* material)
    {
        zvParticle::SetMaterial(prototype, emitter_index, material);
    }

    // The pointer is untyped and comes back to the fetch callback during updates, so its target
    // has to stay alive as long as instances of the prototype are updated.
    void Particle_SetTileSource(zvParticle::HPrototype prototype, uint32_t emitter_index, void* tile_source)
    {
        zvParticle::SetTileSource(prototype, emitter_index, tile_source);
    }

    // The emitter is named by a hash here, not by an index as in the vertex and render calls. Both
    // hashes have the same type, so a swapped pair compiles: emitter first, constant name second.
    void Particle_SetRenderConstant(zvParticle::HParticleContext context, zvParticle::HInstance instance, zvhash_t emitter_id, zvhash_t name_hash, const zvVectormath::Vector4& value)
    {
        zvParticle::SetRenderConstant(context, instance, emitter_id, name_hash, value);
    }

    void Particle_ResetRenderConstant(zvParticle::HParticleContext context, zvParticle::HInstance instance, zvhash_t emitter_id, zvhash_t name_hash)
    {
        zvParticle::ResetRenderConstant(context, instance, emitter_id, name_hash);
    }

    void Particle_GetStats(zvParticle::HParticleContext context, zvParticle::Stats* stats)
    {
        zvParticle::GetStats(context, stats);
    }

    void Particle_GetInstanceStats(zvParticle::HParticleContext context, zvParticle::HInstance instance, zvParticle::InstanceStats* stats)
    {
        zvParticle::GetInstanceStats(context, instance, stats);
    }

    // The result has 64 bits while Particle_GenerateVertexData takes a 32-bit buffer size, so a
    // caller that narrows it must first know that it fits in 4,294,967,295 bytes.
    uint64_t Particle_GetVertexBufferSize(uint32_t particle_count, zvParticle::ParticleVertexFormat format)
    {
        return zvParticle::GetVertexBufferSize(particle_count, format);
    }

    // Goes to the general string hash rather than to zvParticle, so that callers can make zvhash_t
    // values without binding another library. No length is passed, so the string must end in a
    // zero byte.
    zvhash_t Particle_Hash(const char* value)
    {
        return zvHashString64(value);
    }
}
