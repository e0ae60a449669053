// What the component types share: the render constant overrides of a component, material constants
// and vector and resource slots as properties, the shared names, and the error line for messages a
// component cannot act on. For the drawing components (sprites, labels): their pools, batch keys, blend
// factors and whole-unit placement, and the resource records that are a loaded description with the
// resources it names (a world-space material and a texture set or font).
#ifndef GAMESYS_COMPONENTS_COMP_PRIVATE_H
#define GAMESYS_COMPONENTS_COMP_PRIVATE_H

#include <stdint.h>
#include <string.h>

#include "render/render.h"
#include "resource/resource.h"
#include "rsf/rsf.h"
#include "zvlib/object_pool.h"
#include "zvsdk/gameobject/gameobject_props.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvGameSystem
{
    extern const zvhash_t FONT_EXT_HASH;
    extern const zvhash_t MATERIAL_EXT_HASH;
    extern const zvhash_t BUFFER_EXT_HASH;
    extern const zvhash_t TEXTURE_EXT_HASH;
    extern const zvhash_t TEXTURE_SET_EXT_HASH;
    extern const zvhash_t PROP_FONT;
    extern const zvhash_t PROP_IMAGE;
    extern const zvhash_t PROP_MATERIAL;
    extern const zvhash_t PROP_TEXTURE[8];
    extern const zvhash_t PROP_TILE_SOURCE;
    extern const char* const TILE_MAP_EXT;
    extern const char* const SPINE_MODEL_EXT;

    static const uint32_t MAX_COMP_RENDER_CONSTANTS = 16;

    // The constant overrides of one component, in slots 0 to m_ConstantCount - 1.
    struct CompRenderConstants
    {
        CompRenderConstants(); // no overrides
        zvRender::Constant    m_RenderConstants[MAX_COMP_RENDER_CONSTANTS];
        zvVectormath::Vector4 m_PrevRenderConstants[MAX_COMP_RENDER_CONSTANTS];
        uint32_t              m_ConstantCount;
    };

    struct PropVector3
    {
        zvhash_t m_Vector, m_X, m_Y, m_Z;
        bool     m_ReadOnly;
    };

    struct PropVector4
    {
        zvhash_t m_Vector, m_X, m_Y, m_Z, m_W;
        bool     m_ReadOnly;
    };

    typedef bool (*CompGetConstantCallback)(void* user_data, zvhash_t name_hash, zvRender::Constant** out_constant);
    typedef void (*CompSetConstantCallback)(void* user_data, zvhash_t name_hash, uint32_t* element_index,
                                            const zvGameObject::PropertyVar& var);

    bool GetRenderConstant(CompRenderConstants* constants, zvhash_t name_hash, zvRender::Constant** out_constant);
    void SetRenderConstant(CompRenderConstants* constants, zvRender::HMaterial material, zvhash_t name_hash,
                           uint32_t* element_index, const zvGameObject::PropertyVar& var);
    bool ClearRenderConstant(CompRenderConstants* constants, zvhash_t name_hash);
    void ReHashRenderConstants(CompRenderConstants* constants, HashState32* state);
    bool AreRenderConstantsUpdated(CompRenderConstants* constants);

    zvGameObject::PropertyResult GetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash,
                                                     zvGameObject::PropertyDesc& out_desc, bool use_value_ptr,
                                                     CompGetConstantCallback callback, void* callback_user_data);
    zvGameObject::PropertyResult SetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash,
                                                     const zvGameObject::PropertyVar& var,
                                                     CompSetConstantCallback callback, void* callback_user_data);

    // A constant of a component's material as a property: the component's override where it has one (with
    // `use_value_ptr`, out_desc.m_ValuePtr points into the override, for animating it), else the material's.
    zvGameObject::PropertyResult GetComponentConstant(CompRenderConstants* constants, zvRender::HMaterial material,
                                                      zvhash_t name_hash, zvGameObject::PropertyDesc& out_desc,
                                                      bool use_value_ptr);
    // Sets the component's override of a constant of its material: PROPERTY_RESULT_OK when it did, and the
    // component then needs a new batch key.
    zvGameObject::PropertyResult SetComponentConstant(CompRenderConstants* constants, zvRender::HMaterial material,
                                                      zvhash_t name_hash, const zvGameObject::PropertyVar& var);
    // The same for a "set_constant" message, with the error line when the material lacks the constant.
    zvGameObject::PropertyResult SetConstantFromMessage(const zvMessage::Message* message, CompRenderConstants* constants,
                                                        zvRender::HMaterial material, zvhash_t name_hash,
                                                        const zvVectormath::Vector4& value);

    zvGameObject::PropertyResult GetProperty(zvGameObject::PropertyDesc& out_value, zvhash_t get_property,
                                             const zvVectormath::Vector3& ref_value, const PropVector3& property);
    zvGameObject::PropertyResult GetProperty(zvGameObject::PropertyDesc& out_value, zvhash_t get_property,
                                             const zvVectormath::Vector4& ref_value, const PropVector4& property);
    zvGameObject::PropertyResult SetProperty(zvhash_t set_property, const zvGameObject::PropertyVar& in_value,
                                             zvVectormath::Vector3& set_value, const PropVector3& property);
    zvGameObject::PropertyResult SetProperty(zvhash_t set_property, const zvGameObject::PropertyVar& in_value,
                                             zvVectormath::Vector4& set_value, const PropVector4& property);

    zvGameObject::PropertyResult GetResourceProperty(zvResource::HFactory factory, void* resource,
                                                     zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult SetResourceProperty(zvResource::HFactory factory, const zvGameObject::PropertyVar& value,
                                                     const zvhash_t* exts, uint32_t ext_count, void** out_resource);
    zvGameObject::PropertyResult SetResourceProperty(zvResource::HFactory factory, const zvGameObject::PropertyVar& value,
                                                     zvhash_t ext, void** out_resource);

    // A render-list entry in world order at the translation of `world`, for a drawable batched by `batch_key`
    // and found again through `user_data` when its batch is drawn.
    void FillWorldRenderListEntry(zvRender::RenderListEntry* entry, const zvVectormath::Matrix4& world,
                                  const void* user_data, uint32_t batch_key, zvRender::HMaterial material,
                                  zvRender::HRenderListDispatch dispatch);

    // "enable" and "disable": true when `message` is one of them, with *enable telling which.
    bool ReadEnableMessage(const zvMessage::Message* message, bool* enable);

    // The error line for a "set_constant" whose constant the receiver's material lacks.
    void LogUnknownConstant(const zvMessage::Message* message, zvhash_t name_hash);

    void LogMessageError(zvMessage::Message* message, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Drawing components.

    // A zeroed record from the pool and its logical index, or null after the error line "<type> could
    // not be created since the <buffer> buffer is full (<capacity>)."
    void LogPoolFull(const char* type, const char* buffer, uint32_t capacity);
    template <typename T>
    T* AllocComponent(zvObjectPool<T>& pool, const char* type, const char* buffer, uint32_t* out_index)
    {
        if (pool.Full())
        {
            LogPoolFull(type, buffer, pool.Capacity());
            return 0;
        }
        *out_index = pool.Alloc();
        T* component = &pool.Get(*out_index);
        memset((void*)component, 0, sizeof(*component));
        return component;
    }

    // The record of a component's user data word (its logical pool index).
    template <typename T>
    T* GetPooledComponent(zvObjectPool<T>& pool, uintptr_t* user_data)
    {
        return &pool.Get((uint32_t)*user_data);
    }

    // Deletes what a drawing world made on the device; any of them may be null.
    void DeleteDeviceBuffers(zvGraphics::HVertexDeclaration declaration, zvGraphics::HVertexBuffer vertex_buffer,
                             zvGraphics::HIndexBuffer index_buffer);

    // Drops a component's reference on an override resource (a material, texture set or font) when it has one.
    void ReleaseOverride(zvResource::HFactory factory, void* resource);

    // The start of a batch key: the material, the texture set or font, and the blend mode in use.
    void ReHashDrawState(HashState32* state, zvRender::HMaterial material, const void* source, uint32_t blend_mode);
    // Blend factors of the blend modes that sprites, labels and the other drawing components share:
    // alpha (0), add (1), add-alpha (2, drawn as add) and multiply (3); any other value draws as alpha.
    void GetBlendFactors(uint32_t blend_mode, zvGraphics::BlendFactor* source, zvGraphics::BlendFactor* destination);
    // The draw state of a batch of sprites, tile maps or spine models: the material and texture, the
    // first component's overrides and its blend mode.
    void SetBatchDrawState(zvRender::RenderObject* render_object, zvRender::HMaterial material,
                           zvGraphics::HTexture texture, const CompRenderConstants& constants, uint32_t blend_mode);
    // Every override of a component, enabled on its render object or handed to a text.
    void EnableRenderConstants(const CompRenderConstants& constants, zvRender::RenderObject* render_object);
    void CopyRenderConstants(const CompRenderConstants& constants, zvRender::DrawTextParams& params);
    // The alignment of a text from the pivot of its box (centre, north, north-east, east, south-east,
    // south, south-west, west, north-west); any other value aligns as centre.
    void SetPivotTextAlign(uint32_t pivot, zvRender::DrawTextParams& params);
    // Without subpixels a drawing lands on whole units: x and y of the translation towards zero.
    void TruncateTranslation(zvVectormath::Matrix4& world);

    // Source names of the built-in materials that the component schemas default to.
    extern const char* const GUI_MATERIAL_DEFAULT;
    extern const char* const SPRITE_MATERIAL_DEFAULT;
    extern const char* const TILE_MAP_MATERIAL_DEFAULT;
    extern const char* const SPINE_MATERIAL_DEFAULT;

    // The resource path of the material a description names. A description that names none reads its
    // schema's default, the source name of a built-in material, which the factory knows by its compiled
    // name; an empty path stands for `default_path` (0: no default).
    const char* MaterialPath(const char* path, const char* default_path);

    // The material a drawing component's resource names (through MaterialPath); one that is not in world
    // space is refused with the error line naming the component ("Sprite", "Label") and
    // RESULT_NOT_SUPPORTED. A built-in material that cannot be had gets a line that says where it must
    // come from. Whatever was got stays in *out for the caller to release.
    zvResource::Result GetWorldMaterial(zvResource::HFactory factory, const char* path, const char* default_path,
                                        const char* component, zvRender::HMaterial* out);

    // Resource records that hold their loaded description in m_RSF: the description's parsing and the
    // create, destroy and recreate callbacks around the record's own acquire and release. A failed create
    // or recreate releases everything it got; a recreate builds a complete record before it replaces the
    // live one's content, so holders keep their pointer and a failure changes nothing.
    template <typename Desc>
    Desc* LoadDescription(const void* buffer, uint32_t size)
    {
        Desc* desc = 0;
        if (zvRSF::LoadMessage(buffer, size, Desc::m_RSFDescriptor, (void**)&desc) != zvRSF::RESULT_OK)
            return 0;
        return desc;
    }

    template <typename Record>
    struct DescResourceFunctions
    {
        zvResource::Result (*m_Acquire)(zvResource::HFactory factory, Record* record, const char* filename);
        void (*m_Release)(zvResource::HFactory factory, Record* record);
    };

    template <typename Record, typename Desc>
    zvResource::Result CreateDescResource(const zvResource::ResourceCreateParams& params,
                                          const DescResourceFunctions<Record>& functions)
    {
        Record* record = new Record();
        record->m_RSF = (Desc*)params.m_PreloadData;
        if (!record->m_RSF)
            record->m_RSF = LoadDescription<Desc>(params.m_Buffer, params.m_BufferSize);
        if (!record->m_RSF)
        {
            delete record;
            return zvResource::RESULT_FORMAT_ERROR;
        }
        zvResource::Result r = functions.m_Acquire(params.m_Factory, record, params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            functions.m_Release(params.m_Factory, record);
            delete record;
            return r;
        }
        params.m_Resource->m_Resource = record;
        return zvResource::RESULT_OK;
    }

    template <typename Record>
    zvResource::Result DestroyDescResource(const zvResource::ResourceDestroyParams& params,
                                           const DescResourceFunctions<Record>& functions)
    {
        Record* record = (Record*)params.m_Resource->m_Resource;
        functions.m_Release(params.m_Factory, record);
        delete record;
        return zvResource::RESULT_OK;
    }

    template <typename Record, typename Desc>
    zvResource::Result RecreateDescResource(const zvResource::ResourceRecreateParams& params,
                                            const DescResourceFunctions<Record>& functions)
    {
        Record tmp = Record();
        tmp.m_RSF = LoadDescription<Desc>(params.m_Buffer, params.m_BufferSize);
        if (!tmp.m_RSF)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::Result r = functions.m_Acquire(params.m_Factory, &tmp, params.m_Filename ? params.m_Filename : "<memory>");
        if (r != zvResource::RESULT_OK)
        {
            functions.m_Release(params.m_Factory, &tmp);
            return r;
        }
        Record* live = (Record*)params.m_Resource->m_Resource;
        functions.m_Release(params.m_Factory, live);
        *live = tmp;
        return zvResource::RESULT_OK;
    }
}

#endif
