// What the component types share: the render constant overrides of a component, material constants
// and vector and resource slots as properties, the shared names, and the error line for messages a
// component cannot act on.
#ifndef GAMESYS_COMPONENTS_COMP_PRIVATE_H
#define GAMESYS_COMPONENTS_COMP_PRIVATE_H

#include <stdint.h>

#include "render/render.h"
#include "resource/resource.h"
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

    // The error line for a "set_constant" whose constant the receiver's material lacks.
    void LogUnknownConstant(const zvMessage::Message* message, zvhash_t name_hash);

    void LogMessageError(zvMessage::Message* message, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

#endif
