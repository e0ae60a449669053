// Shader constant overrides, material constants and vector fields as properties, resource slots as
// hash properties (see comp_private.h).
#include <string.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvGameObject;
    using namespace zvVectormath;

    CompRenderConstants::CompRenderConstants() { memset((void*)this, 0, sizeof(*this)); }

    bool GetRenderConstant(CompRenderConstants* constants, zvhash_t name_hash, zvRender::Constant** out)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            if (constants->m_RenderConstants[i].m_NameHash == name_hash)
            {
                *out = &constants->m_RenderConstants[i];
                return true;
            }
        }
        return false;
    }

    void SetRenderConstant(CompRenderConstants* constants, zvRender::HMaterial material, zvhash_t name_hash,
                           uint32_t* element_index, const PropertyVar& var)
    {
        zvRender::Constant* c = 0;
        if (!GetRenderConstant(constants, name_hash, &c))
        {
            uint32_t count = constants->m_ConstantCount;
            if (count == MAX_COMP_RENDER_CONSTANTS)
            {
                ZV_LOG_WARNING("Out of component constants (%d)", MAX_COMP_RENDER_CONSTANTS);
                return;
            }
            zvRender::Constant constant(name_hash, -1);
            constant.m_Value = Vector4(0.0f);
            constant.m_Type = (zvRenderRSF::MaterialDesc::ConstantType)0;
            zvRender::GetMaterialProgramConstant(material, name_hash, constant);
            constants->m_RenderConstants[count] = constant;
            constants->m_PrevRenderConstants[count] = constant.m_Value;
            constants->m_ConstantCount = count + 1;
            c = &constants->m_RenderConstants[count];
        }
        if (element_index)
            c->m_Value.setElem(*element_index & 3, (float)var.m_Number);
        else
            c->m_Value = Vector4(var.m_V4[0], var.m_V4[1], var.m_V4[2], var.m_V4[3]);
    }

    bool ClearRenderConstant(CompRenderConstants* constants, zvhash_t name_hash)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            if (constants->m_RenderConstants[i].m_NameHash == name_hash)
            {
                uint32_t last = constants->m_ConstantCount - 1;
                constants->m_RenderConstants[i] = constants->m_RenderConstants[last];
                constants->m_PrevRenderConstants[i] = constants->m_PrevRenderConstants[last];
                constants->m_ConstantCount = last;
                return true;
            }
        }
        return false;
    }

    void ReHashRenderConstants(CompRenderConstants* constants, HashState32* state)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            zvRender::Constant& c = constants->m_RenderConstants[i];
            float v[4] = {c.m_Value.getX(), c.m_Value.getY(), c.m_Value.getZ(), c.m_Value.getW()};
            zvHashUpdateBuffer32(state, &c.m_NameHash, sizeof(c.m_NameHash));
            zvHashUpdateBuffer32(state, v, sizeof(v));
            constants->m_PrevRenderConstants[i] = c.m_Value;
        }
    }

    bool AreRenderConstantsUpdated(CompRenderConstants* constants)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            Vector4 d = constants->m_RenderConstants[i].m_Value - constants->m_PrevRenderConstants[i];
            if (lengthSqr(d) > 0.0f)
                return true;
        }
        return false;
    }

    PropertyResult GetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash, PropertyDesc& out_desc,
                                       bool use_value_ptr, CompGetConstantCallback callback, void* callback_user_data)
    {
        zvhash_t constant_id = 0;
        zvhash_t* element_ids = 0;
        uint32_t element_index = ~0u;
        if (!material || !zvRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids,
                                                                    &element_index))
            return PROPERTY_RESULT_NOT_FOUND;
        zvRender::Constant* override_constant = 0;
        bool has_override = callback(callback_user_data, constant_id, &override_constant);
        if (constant_id == name_hash)
        {
            if (element_ids)
                memcpy(out_desc.m_ElementIds, element_ids, sizeof(out_desc.m_ElementIds));
            if (has_override)
            {
                out_desc.m_Variant = PropertyVar(override_constant->m_Value);
                if (use_value_ptr)
                    out_desc.m_ValuePtr = (float*)&override_constant->m_Value;
            }
            else
            {
                zvRender::Constant constant(constant_id, -1);
                constant.m_Value = Vector4(0.0f);
                zvRender::GetMaterialProgramConstant(material, constant_id, constant);
                out_desc.m_Variant = PropertyVar(constant.m_Value);
            }
        }
        else
        {
            uint32_t e = element_index & 3;
            if (has_override)
            {
                out_desc.m_Variant = PropertyVar(override_constant->m_Value.getElem(e));
                if (use_value_ptr)
                    out_desc.m_ValuePtr = ((float*)&override_constant->m_Value) + e;
            }
            else
            {
                float v = 0.0f;
                zvRender::GetMaterialProgramConstantElement(material, constant_id, e, v);
                out_desc.m_Variant = PropertyVar(v);
            }
        }
        return PROPERTY_RESULT_OK;
    }

    PropertyResult SetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash, const PropertyVar& var,
                                       CompSetConstantCallback callback, void* callback_user_data)
    {
        zvhash_t constant_id = 0;
        zvhash_t* element_ids = 0;
        uint32_t element_index = ~0u;
        if (!material || !zvRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids,
                                                                    &element_index))
            return PROPERTY_RESULT_NOT_FOUND;
        if (zvRender::GetMaterialConstantLocation(material, constant_id) < 0)
            return PROPERTY_RESULT_NOT_FOUND;
        if (constant_id == name_hash)
        {
            if (var.m_Type != PROPERTY_TYPE_VECTOR4 && var.m_Type != PROPERTY_TYPE_QUAT)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            callback(callback_user_data, constant_id, 0, var);
        }
        else
        {
            if (var.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            uint32_t e = element_index & 3;
            callback(callback_user_data, constant_id, &e, var);
        }
        return PROPERTY_RESULT_OK;
    }

    // One form for both vector widths: `ids` are the vector's name then its n element names.
    template <uint32_t N, typename V>
    static PropertyResult GetVectorProperty(PropertyDesc& out, zvhash_t name, const V& value, const zvhash_t* ids,
                                            bool read_only)
    {
        out.m_ReadOnly = read_only;
        out.m_ValuePtr = 0;
        if (name == ids[0])
        {
            for (uint32_t i = 0; i < N; ++i)
                out.m_ElementIds[i] = ids[1 + i];
            out.m_Variant = PropertyVar(value);
            return PROPERTY_RESULT_OK;
        }
        for (uint32_t i = 0; i < N; ++i)
        {
            if (name == ids[1 + i])
            {
                out.m_Variant = PropertyVar(value.getElem(i));
                return PROPERTY_RESULT_OK;
            }
        }
        return PROPERTY_RESULT_NOT_FOUND;
    }

    template <uint32_t N, typename V>
    static PropertyResult SetVectorProperty(zvhash_t name, const PropertyVar& in, V& value, const zvhash_t* ids,
                                            bool read_only, PropertyType vector_type)
    {
        bool whole = name == ids[0];
        uint32_t element = N;
        for (uint32_t i = 0; i < N && !whole; ++i)
            if (name == ids[1 + i])
                element = i;
        if (!whole && element == N)
            return PROPERTY_RESULT_NOT_FOUND;
        if (read_only)
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        if (whole)
        {
            if (in.m_Type != vector_type)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            for (uint32_t i = 0; i < N; ++i)
                value.setElem(i, in.m_V4[i]);
            return PROPERTY_RESULT_OK;
        }
        if (in.m_Type != PROPERTY_TYPE_NUMBER)
            return PROPERTY_RESULT_TYPE_MISMATCH;
        value.setElem(element, (float)in.m_Number);
        return PROPERTY_RESULT_OK;
    }

    PropertyResult GetProperty(PropertyDesc& out_value, zvhash_t get_property, const Vector3& ref_value,
                               const PropVector3& p)
    {
        zvhash_t ids[] = {p.m_Vector, p.m_X, p.m_Y, p.m_Z};
        return GetVectorProperty<3>(out_value, get_property, ref_value, ids, p.m_ReadOnly);
    }

    PropertyResult GetProperty(PropertyDesc& out_value, zvhash_t get_property, const Vector4& ref_value,
                               const PropVector4& p)
    {
        zvhash_t ids[] = {p.m_Vector, p.m_X, p.m_Y, p.m_Z, p.m_W};
        return GetVectorProperty<4>(out_value, get_property, ref_value, ids, p.m_ReadOnly);
    }

    PropertyResult SetProperty(zvhash_t set_property, const PropertyVar& in_value, Vector3& set_value,
                               const PropVector3& p)
    {
        zvhash_t ids[] = {p.m_Vector, p.m_X, p.m_Y, p.m_Z};
        return SetVectorProperty<3>(set_property, in_value, set_value, ids, p.m_ReadOnly, PROPERTY_TYPE_VECTOR3);
    }

    PropertyResult SetProperty(zvhash_t set_property, const PropertyVar& in_value, Vector4& set_value,
                               const PropVector4& p)
    {
        zvhash_t ids[] = {p.m_Vector, p.m_X, p.m_Y, p.m_Z, p.m_W};
        return SetVectorProperty<4>(set_property, in_value, set_value, ids, p.m_ReadOnly, PROPERTY_TYPE_VECTOR4);
    }

    PropertyResult GetResourceProperty(zvResource::HFactory factory, void* resource, PropertyDesc& out_value)
    {
        uint64_t path = 0;
        if (!resource || zvResource::GetPath(factory, resource, &path) != zvResource::RESULT_OK)
            return PROPERTY_RESULT_RESOURCE_NOT_FOUND;
        out_value.m_Variant = PropertyVar((zvhash_t)path);
        return PROPERTY_RESULT_OK;
    }

    PropertyResult SetResourceProperty(zvResource::HFactory factory, const PropertyVar& value, const zvhash_t* exts,
                                       uint32_t ext_count, void** out_resource)
    {
        if (value.m_Type != PROPERTY_TYPE_HASH)
            return PROPERTY_RESULT_TYPE_MISMATCH;
        zvResource::SResourceDescriptor desc;
        zvResource::Result r = zvResource::GetDescriptorWithExt(factory, value.m_Hash, exts, ext_count, &desc);
        if (r == zvResource::RESULT_INVALID_FILE_EXTENSION)
            return PROPERTY_RESULT_UNSUPPORTED_VALUE;
        if (r != zvResource::RESULT_OK)
            return PROPERTY_RESULT_RESOURCE_NOT_FOUND;
        if (desc.m_Resource != *out_resource)
        {
            zvResource::IncRef(factory, desc.m_Resource);
            if (*out_resource)
                zvResource::Release(factory, *out_resource);
            *out_resource = desc.m_Resource;
        }
        return PROPERTY_RESULT_OK;
    }

    PropertyResult SetResourceProperty(zvResource::HFactory factory, const PropertyVar& value, zvhash_t ext,
                                       void** out_resource)
    {
        return SetResourceProperty(factory, value, &ext, 1, out_resource);
    }
}
