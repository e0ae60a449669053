// The helpers every drawing component shares (see comp_private.h).
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gamesys/components/comp_private.h"
#include "zvsdk/zvlib/log.h"

// Groups the code that drawing components have in common: per-component overrides of material
// constants, reading and writing vector and resource properties, message logging, and the setup of
// render objects, list entries and world materials. A constant set by property or message is
// resolved against the material, then stored through a callback in a CompRenderConstants table.
// That table keeps the current values beside the ones last hashed, so a component can ask whether
// anything changed, rehash its batch key, and later pass the overrides to a render object or text.
// The other helpers are stateless and work on what the caller passes in.
#define ZV_LOG_DOMAIN "GAMESYS"

namespace zvGameSystem
{
    using zvGameObject::PropertyDesc;
    using zvGameObject::PropertyResult;
    using zvGameObject::PropertyVar;

    // Names are hashed once here, so matching a property or an extension later is an integer
    // comparison instead of a string one.
    const zvhash_t FONT_EXT_HASH = zvHashString64("fontc");
    const zvhash_t MATERIAL_EXT_HASH = zvHashString64("materialc");
    const zvhash_t BUFFER_EXT_HASH = zvHashString64("bufferc");
    const zvhash_t TEXTURE_EXT_HASH = zvHashString64("texturec");
    const zvhash_t TEXTURE_SET_EXT_HASH = zvHashString64("texturesetc");
    const zvhash_t PROP_FONT = zvHashString64("font");
    const zvhash_t PROP_IMAGE = zvHashString64("image");
    const zvhash_t PROP_MATERIAL = zvHashString64("material");
    const zvhash_t PROP_TEXTURE[8] = {
        zvHashString64("texture0"), zvHashString64("texture1"), zvHashString64("texture2"), zvHashString64("texture3"),
        zvHashString64("texture4"), zvHashString64("texture5"), zvHashString64("texture6"), zvHashString64("texture7")};
    const zvhash_t PROP_TILE_SOURCE = zvHashString64("tile_source");
    const char* const TILE_MAP_EXT = "tilemapc";
    const char* const SPINE_MODEL_EXT = "spinemodelc";

    // Zeroing the object makes m_ConstantCount 0, which is what marks the table as empty; the
    // lookups below read only the entries under that count.
    CompRenderConstants::CompRenderConstants()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // Linear search over the used entries. On a miss *out_constant is left untouched, so callers
    // must go by the return value or preset the pointer. On a hit the pointer leads into the table
    // itself: writing through it changes the override, and it stops being reliable once
    // ClearRenderConstant moves entries.
    bool GetRenderConstant(CompRenderConstants* constants, zvhash_t name_hash, zvRender::Constant** out_constant)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            if (constants->m_RenderConstants[i].m_NameHash == name_hash)
            {
                *out_constant = &constants->m_RenderConstants[i];
                return true;
            }
        }
        return false;
    }

    // Writes a whole override, or a single element when element_index is given, adding the entry
    // first if the name is new. Example: the material holds (1, 1, 1, 1) and element 3 is set to
    // 0.5. The new entry starts as (1, 1, 1, 1), the previous value gets the same, and the entry
    // then becomes (1, 1, 1, 0.5).
    void SetRenderConstant(CompRenderConstants* constants, zvRender::HMaterial material, zvhash_t name_hash,
                           uint32_t* element_index, const PropertyVar& var)
    {
        zvRender::Constant* slot = 0;
        if (!GetRenderConstant(constants, name_hash, &slot))
        {
            // A full table drops the value with a warning. Names already in the table never get
            // here, so they can still be changed.
            if (constants->m_ConstantCount == MAX_COMP_RENDER_CONSTANTS)
            {
                ZV_LOG_WARNING("Out of component constants (%d)", MAX_COMP_RENDER_CONSTANTS);
                return;
            }
            // A new override starts from the material's value.
            zvRender::Constant constant(name_hash, -1);
            zvRender::GetMaterialProgramConstant(material, name_hash, constant);
            uint32_t index = constants->m_ConstantCount++;
            constants->m_RenderConstants[index] = constant;
            // The previous value is the material's, not the one about to be written, so
            // AreRenderConstantsUpdated sees the difference once the write below is done.
            constants->m_PrevRenderConstants[index] = constant.m_Value;
            slot = &constants->m_RenderConstants[index];
        }
        // The element form reads the variant's number and the whole form its four floats. The
        // variant's type is not checked here; SetMaterialConstant does that before its callback
        // leads to this point.
        if (element_index)
            slot->m_Value[(int)*element_index] = (float)var.m_Number;
        else
            slot->m_Value = zvVectormath::Vector4(var.m_V4[0], var.m_V4[1], var.m_V4[2], var.m_V4[3]);
    }

    // Removes an override by moving the last entry into its place, so removal needs no shifting
    // but the order of entries changes. With entries A, B, C, removing A leaves C, B. Returns
    // false if the name has no override.
    bool ClearRenderConstant(CompRenderConstants* constants, zvhash_t name_hash)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            if (constants->m_RenderConstants[i].m_NameHash == name_hash)
            {
                uint32_t last = --constants->m_ConstantCount;
                constants->m_RenderConstants[i] = constants->m_RenderConstants[last];
                // Both arrays share one index, so the previous value has to move with its
                // constant; otherwise the moved entry would be compared with another constant's
                // old value.
                constants->m_PrevRenderConstants[i] = constants->m_PrevRenderConstants[last];
                return true;
            }
        }
        return false;
    }

    // Mixes the overrides into a running hash and records the hashed values as the previous ones,
    // after which AreRenderConstantsUpdated returns false until a value changes again. The hash
    // depends on the order of entries, so the same overrides added in a different order normally
    // hash differently.
    void ReHashRenderConstants(CompRenderConstants* constants, HashState32* state)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            zvRender::Constant& c = constants->m_RenderConstants[i];
            // Name and value are fed separately, with the vector copied to four plain floats, so
            // the other contents of a Constant and any padding stay out of the hash.
            float value[4] = {c.m_Value.getX(), c.m_Value.getY(), c.m_Value.getZ(), c.m_Value.getW()};
            zvHashUpdateBuffer32(state, &c.m_NameHash, sizeof(c.m_NameHash));
            zvHashUpdateBuffer32(state, value, sizeof(value));
            constants->m_PrevRenderConstants[i] = c.m_Value;
        }
    }

    // Tells whether an override differs from the value last hashed. It compares only entries still
    // in the table, so removing one does not show up here and the caller has to trigger a rehash
    // itself.
    bool AreRenderConstantsUpdated(CompRenderConstants* constants)
    {
        for (uint32_t i = 0; i < constants->m_ConstantCount; ++i)
        {
            // The squared length of the difference is above zero if an element moved: 1 to 0.5 in
            // w gives d = (0, 0, 0, -0.5) and a dot product of 0.25.
            zvVectormath::Vector4 d = constants->m_RenderConstants[i].m_Value - constants->m_PrevRenderConstants[i];
            if (zvVectormath::dot(d, d) > 0.0f)
                return true;
        }
        return false;
    }

    // Reads a constant by the name of the whole or of one of its elements, taking the override if
    // the callback finds one and the material's value if not. m_ValuePtr is set only for an
    // override and only on request; otherwise it keeps what the caller put there. It points into
    // the override's storage, so it must not outlive that entry's place in the table.
    PropertyResult GetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash, PropertyDesc& out_desc,
                                       bool use_value_ptr, CompGetConstantCallback callback, void* callback_user_data)
    {
        zvhash_t constant_id = 0;
        zvhash_t* element_ids = 0;
        uint32_t element_index = ~0u;
        if (!zvRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids, &element_index))
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        zvRender::Constant* override_constant = 0;
        // The lookup uses constant_id even when name_hash names an element, because overrides are
        // stored as whole constants.
        bool has_override = callback(callback_user_data, constant_id, &override_constant);
        // Equal ids mean the name stands for the whole constant; otherwise element_index tells
        // which of its floats is meant.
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
                zvRender::GetMaterialProgramConstant(material, constant_id, constant);
                out_desc.m_Variant = PropertyVar(constant.m_Value);
            }
        }
        else
        {
            if (has_override)
            {
                out_desc.m_Variant = PropertyVar(override_constant->m_Value[(int)element_index]);
                // Steps to the element within the vector's floats: with element_index 2 the
                // pointer leads to the third one, z.
                if (use_value_ptr)
                    out_desc.m_ValuePtr = ((float*)&override_constant->m_Value) + element_index;
            }
            else
            {
                float value = 0.0f;
                zvRender::GetMaterialProgramConstantElement(material, constant_id, element_index, value);
                out_desc.m_Variant = PropertyVar(value);
            }
        }
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    // Checks name and type, then leaves the storing to the callback; the material itself is not
    // written here. A whole constant passes a null element index and a single element passes a
    // pointer to its index, which is how SetRenderConstant tells the two apart.
    PropertyResult SetMaterialConstant(zvRender::HMaterial material, zvhash_t name_hash, const PropertyVar& var,
                                       CompSetConstantCallback callback, void* callback_user_data)
    {
        zvhash_t constant_id = 0;
        zvhash_t* element_ids = 0;
        uint32_t element_index = ~0u;
        // Setting asks for more than reading does: the constant must also have a location of 0 or
        // higher in the material. A constant can therefore be readable through GetMaterialConstant
        // and still give NOT_FOUND here.
        if (!zvRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids, &element_index) ||
            zvRender::GetMaterialConstantLocation(material, constant_id) < 0)
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        if (constant_id == name_hash)
        {
            // A quaternion is accepted beside a vector because both are read from the same four
            // floats of the variant.
            if (var.m_Type != zvGameObject::PROPERTY_TYPE_VECTOR4 && var.m_Type != zvGameObject::PROPERTY_TYPE_QUAT)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            callback(callback_user_data, constant_id, 0, var);
        }
        else
        {
            if (var.m_Type != zvGameObject::PROPERTY_TYPE_NUMBER)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            callback(callback_user_data, constant_id, &element_index, var);
        }
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    // The user data of the override callbacks: the overrides and the material they override.
    struct ConstantTarget
    {
        CompRenderConstants* m_Constants;
        zvRender::HMaterial  m_Material;
    };

    static bool GetOverrideCallback(void* user_data, zvhash_t name_hash, zvRender::Constant** out)
    {
        return GetRenderConstant(((ConstantTarget*)user_data)->m_Constants, name_hash, out);
    }

    static void SetOverrideCallback(void* user_data, zvhash_t name_hash, uint32_t* element_index, const PropertyVar& var)
    {
        ConstantTarget* target = (ConstantTarget*)user_data;
        SetRenderConstant(target->m_Constants, target->m_Material, name_hash, element_index, var);
    }

    // Reads a constant as the component sees it, with its own overrides ahead of the material. The
    // target can live on the stack because the callback runs before GetMaterialConstant returns.
    PropertyResult GetComponentConstant(CompRenderConstants* constants, zvRender::HMaterial material, zvhash_t name_hash,
                                        PropertyDesc& out_desc, bool use_value_ptr)
    {
        ConstantTarget target = {constants, material};
        return GetMaterialConstant(material, name_hash, out_desc, use_value_ptr, GetOverrideCallback, &target);
    }

    // Counterpart of GetComponentConstant: a valid value lands in the component's table through
    // SetOverrideCallback.
    PropertyResult SetComponentConstant(CompRenderConstants* constants, zvRender::HMaterial material, zvhash_t name_hash,
                                        const PropertyVar& var)
    {
        ConstantTarget target = {constants, material};
        return SetMaterialConstant(material, name_hash, var, SetOverrideCallback, &target);
    }

    // Sets a whole constant on behalf of a message. Only an unknown name is logged, with the
    // message's receiver; other results just go back to the caller.
    PropertyResult SetConstantFromMessage(const zvMessage::Message* message, CompRenderConstants* constants,
                                          zvRender::HMaterial material, zvhash_t name_hash,
                                          const zvVectormath::Vector4& value)
    {
        PropertyResult r = SetComponentConstant(constants, material, name_hash, PropertyVar(value));
        if (r == zvGameObject::PROPERTY_RESULT_NOT_FOUND)
            LogUnknownConstant(message, name_hash);
        return r;
    }

    // Vector properties, for three and four elements alike.
    template <typename V, typename P, int N>
    static PropertyResult GetVectorProperty(PropertyDesc& out_value, zvhash_t get_property, const V& ref_value,
                                            const P& property, const zvhash_t (&elements)[N])
    {
        // These two fields are written before the name is matched, so they change even when the
        // result is NOT_FOUND. The null pointer tells the reader that there is no direct access to
        // the value.
        out_value.m_ReadOnly = property.m_ReadOnly;
        out_value.m_ValuePtr = 0;
        if (get_property == property.m_Vector)
        {
            // Only N ids are written: for a three-element vector a fourth id in the descriptor
            // keeps its earlier value.
            for (int i = 0; i < N; ++i)
                out_value.m_ElementIds[i] = elements[i];
            out_value.m_Variant = PropertyVar(ref_value);
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        // The index of the matching hash is also the index into the vector, so the elements array
        // must be in x, y, z, w order.
        for (int i = 0; i < N; ++i)
        {
            if (get_property == elements[i])
            {
                out_value.m_Variant = PropertyVar(ref_value[i]);
                return zvGameObject::PROPERTY_RESULT_OK;
            }
        }
        return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
    }

    template <typename V, typename P, int N>
    static PropertyResult SetVectorProperty(zvhash_t set_property, const PropertyVar& in_value, V& set_value,
                                            const P& property, const zvhash_t (&elements)[N],
                                            zvGameObject::PropertyType vector_type)
    {
        // The read-only test comes before the name test, so a read-only property answers
        // UNSUPPORTED_OPERATION for whatever name is passed in.
        if (property.m_ReadOnly)
            return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        if (set_property == property.m_Vector)
        {
            if (in_value.m_Type != vector_type)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // Three-element vectors also travel in m_V4; with N = 3 the fourth float is ignored.
            for (int i = 0; i < N; ++i)
                set_value[i] = in_value.m_V4[i];
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        for (int i = 0; i < N; ++i)
        {
            if (set_property == elements[i])
            {
                if (in_value.m_Type != zvGameObject::PROPERTY_TYPE_NUMBER)
                    return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
                set_value[i] = (float)in_value.m_Number;
                return zvGameObject::PROPERTY_RESULT_OK;
            }
        }
        return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
    }

    PropertyResult GetProperty(PropertyDesc& out_value, zvhash_t get_property, const zvVectormath::Vector3& ref_value,
                               const PropVector3& property)
    {
        const zvhash_t elements[3] = {property.m_X, property.m_Y, property.m_Z};
        return GetVectorProperty(out_value, get_property, ref_value, property, elements);
    }

    PropertyResult GetProperty(PropertyDesc& out_value, zvhash_t get_property, const zvVectormath::Vector4& ref_value,
                               const PropVector4& property)
    {
        const zvhash_t elements[4] = {property.m_X, property.m_Y, property.m_Z, property.m_W};
        return GetVectorProperty(out_value, get_property, ref_value, property, elements);
    }

    PropertyResult SetProperty(zvhash_t set_property, const PropertyVar& in_value, zvVectormath::Vector3& set_value,
                               const PropVector3& property)
    {
        const zvhash_t elements[3] = {property.m_X, property.m_Y, property.m_Z};
        return SetVectorProperty(set_property, in_value, set_value, property, elements, zvGameObject::PROPERTY_TYPE_VECTOR3);
    }

    PropertyResult SetProperty(zvhash_t set_property, const PropertyVar& in_value, zvVectormath::Vector4& set_value,
                               const PropVector4& property)
    {
        const zvhash_t elements[4] = {property.m_X, property.m_Y, property.m_Z, property.m_W};
        return SetVectorProperty(set_property, in_value, set_value, property, elements, zvGameObject::PROPERTY_TYPE_VECTOR4);
    }

    // A resource property reads as the hash of the resource's path, so scripts see a hash and not
    // the resource pointer.
    PropertyResult GetResourceProperty(zvResource::HFactory factory, void* resource, PropertyDesc& out_value)
    {
        uint64_t path = 0;
        if (zvResource::GetPath(factory, resource, &path) != zvResource::RESULT_OK)
            return zvGameObject::PROPERTY_RESULT_RESOURCE_NOT_FOUND;
        out_value.m_Variant = PropertyVar((zvhash_t)path);
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    // Points *out_resource at the resource whose path hash is in value, provided its extension is
    // among exts. The slot owns one reference to what it holds, and may start out null. On failure
    // the slot and its reference stay as they were.
    PropertyResult SetResourceProperty(zvResource::HFactory factory, const PropertyVar& value, const zvhash_t* exts,
                                       uint32_t ext_count, void** out_resource)
    {
        if (value.m_Type != zvGameObject::PROPERTY_TYPE_HASH)
            return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        zvResource::SResourceDescriptor descriptor;
        zvResource::Result r = zvResource::GetDescriptorWithExt(factory, value.m_Hash, exts, ext_count, &descriptor);
        // A resource of the wrong kind is reported apart from one that can't be found, so the
        // caller can tell a bad value from a missing resource.
        if (r == zvResource::RESULT_INVALID_FILE_EXTENSION)
            return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
        if (r != zvResource::RESULT_OK)
            return zvGameObject::PROPERTY_RESULT_RESOURCE_NOT_FOUND;
        // Setting the resource already held changes no reference count. For a different one, the
        // new reference is taken before the old one is released, so the slot never ends up with a
        // resource it holds no reference to.
        if (descriptor.m_Resource != *out_resource)
        {
            zvResource::IncRef(factory, descriptor.m_Resource);
            if (*out_resource)
                zvResource::Release(factory, *out_resource);
            *out_resource = descriptor.m_Resource;
        }
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    PropertyResult SetResourceProperty(zvResource::HFactory factory, const PropertyVar& value, zvhash_t ext,
                                       void** out_resource)
    {
        return SetResourceProperty(factory, value, &ext, 1, out_resource);
    }

    // Replaces a null socket name, because printing a null pointer with %s is undefined.
    static const char* SocketName(zvMessage::HSocket socket)
    {
        const char* name = zvMessage::GetSocketName(socket);
        return name ? name : "";
    }

    // Fills a list entry for an object drawn in world order. The sort position is the translation
    // column of the world matrix. The user data pointer is stored as a 64-bit integer, so the
    // dispatch function has to cast it back and the pointed-to object must live until then.
    void FillWorldRenderListEntry(zvRender::RenderListEntry* entry, const zvVectormath::Matrix4& world,
                                  const void* user_data, uint32_t batch_key, zvRender::HMaterial material,
                                  zvRender::HRenderListDispatch dispatch)
    {
        zvVectormath::Vector4 t = world.getCol3();
        entry->m_WorldPosition = zvVectormath::Point3(t.getX(), t.getY(), t.getZ());
        entry->m_Order = 0;
        entry->m_UserData = (uint64_t)(uintptr_t)user_data;
        entry->m_BatchKey = batch_key;
        entry->m_TagListKey = zvRender::GetMaterialTagListKey(material);
        entry->m_Dispatch = dispatch;
        entry->m_MinorOrder = 0;
        entry->m_MajorOrder = zvRender::RENDER_ORDER_WORLD;
    }

    static const zvhash_t ENABLE_HASH = zvHashString64("enable");
    static const zvhash_t DISABLE_HASH = zvHashString64("disable");

    // Returns whether the message was an enable or a disable. For other messages *enable is left
    // alone, so a caller can go on to test further message ids.
    bool ReadEnableMessage(const zvMessage::Message* message, bool* enable)
    {
        if (message->m_Id != ENABLE_HASH && message->m_Id != DISABLE_HASH)
            return false;
        *enable = message->m_Id == ENABLE_HASH;
        return true;
    }

    // The names come from reverse hashing, so what is printed depends on whether the hash can be
    // turned back into text.
    void LogUnknownConstant(const zvMessage::Message* message, zvhash_t name_hash)
    {
        ZV_LOG_ERROR("'%s:%s#%s' has no constant named '%s'", SocketName(message->m_Receiver.m_Socket),
                     zvHashReverseSafe64(message->m_Receiver.m_Path), zvHashReverseSafe64(message->m_Receiver.m_Fragment),
                     zvHashReverseSafe64(name_hash));
    }

    // Formats the caller's text, then appends the message id, sender and receiver in the same
    // fixed buffer, and logs the two as one line. Text that does not fit is cut off, not written
    // past the end.
    void LogMessageError(zvMessage::Message* message, const char* format, ...)
    {
        char buffer[512];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        // A formatting failure counts as an empty text, so the message's addresses are still
        // logged.
        if (n < 0)
            n = 0;
        // vsnprintf returns the length it wanted, which may exceed the buffer. Without this test
        // buffer + n could point past the end and the remaining size would wrap around to a huge
        // one.
        if (n < (int)sizeof(buffer))
        {
            int m = snprintf(buffer + n, sizeof(buffer) - n, " Message '%s' sent from %s:%s#%s to %s:%s#%s.",
                             zvHashReverseSafe64(message->m_Id), SocketName(message->m_Sender.m_Socket),
                             zvHashReverseSafe64(message->m_Sender.m_Path),
                             zvHashReverseSafe64(message->m_Sender.m_Fragment), SocketName(message->m_Receiver.m_Socket),
                             zvHashReverseSafe64(message->m_Receiver.m_Path),
                             zvHashReverseSafe64(message->m_Receiver.m_Fragment));
            // n becomes the full wanted length: 500 characters of text and 60 of addresses give
            // 560, which the check below sees as too long for 512 bytes. If the second call fails,
            // the count of the first part stands.
            n = m < 0 ? n : n + m;
        }
        if (n >= (int)sizeof(buffer) - 1)
            ZV_LOG_ERROR("Buffer underflow when formatting message-error (LogMessageError)");
        // The text goes in as an argument, so a percent sign within it is not taken for a format
        // directive.
        ZV_LOG_ERROR("%s", buffer);
    }

    void LogPoolFull(const char* type, const char* buffer, uint32_t capacity)
    {
        ZV_LOG_ERROR("%s could not be created since the %s buffer is full (%d).", type, buffer, (int)capacity);
    }

    // Zero handles are skipped, so this also works for a component world that created only some of
    // its buffers. The handles are passed by value: the caller's copies keep their old values and
    // must not be used again.
    void DeleteDeviceBuffers(zvGraphics::HVertexDeclaration declaration, zvGraphics::HVertexBuffer vertex_buffer,
                             zvGraphics::HIndexBuffer index_buffer)
    {
        if (declaration)
            zvGraphics::DeleteVertexDeclaration(declaration);
        if (vertex_buffer)
            zvGraphics::DeleteVertexBuffer(vertex_buffer);
        if (index_buffer)
            zvGraphics::DeleteIndexBuffer(index_buffer);
    }

    // Gives back the reference that a slot filled by SetResourceProperty holds. Null means there
    // is no override and nothing to release.
    void ReleaseOverride(zvResource::HFactory factory, void* resource)
    {
        if (resource)
            zvResource::Release(factory, resource);
    }

    // Hashes the handle and pointer values, not what they refer to, so a change inside the same
    // material or source leaves the hash as it was. The blend mode is included because objects
    // with different blend factors can't share a draw call.
    void ReHashDrawState(HashState32* state, zvRender::HMaterial material, const void* source, uint32_t blend_mode)
    {
        zvHashUpdateBuffer32(state, &material, sizeof(material));
        zvHashUpdateBuffer32(state, &source, sizeof(source));
        zvHashUpdateBuffer32(state, &blend_mode, sizeof(blend_mode));
    }

    // Maps a blend mode to its factors; modes not listed, 0 among them, get alpha blending. The
    // source factor of ONE in alpha mode suits colours already multiplied by alpha: a source of
    // 0.5 with alpha 0.5 over 0.8 gives 0.5 + 0.8 * 0.5 = 0.9. In multiply mode an opaque 0.5 over
    // 0.8 gives 0.4.
    void GetBlendFactors(uint32_t blend_mode, zvGraphics::BlendFactor* source, zvGraphics::BlendFactor* destination)
    {
        switch (blend_mode)
        {
        case 1: // add
        case 2: // add-alpha
            *source = zvGraphics::BLEND_FACTOR_ONE;
            *destination = zvGraphics::BLEND_FACTOR_ONE;
            break;
        case 3: // multiply
            *source = zvGraphics::BLEND_FACTOR_DST_COLOR;
            *destination = zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        default: // alpha
            *source = zvGraphics::BLEND_FACTOR_ONE;
            *destination = zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        }
    }

    // Passes the overrides by name and value. Constants without an override are not mentioned, so
    // nothing is set for them here.
    void EnableRenderConstants(const CompRenderConstants& constants, zvRender::RenderObject* render_object)
    {
        for (uint32_t i = 0; i < constants.m_ConstantCount; ++i)
            zvRender::EnableRenderObjectConstant(render_object, constants.m_RenderConstants[i].m_NameHash,
                                                 constants.m_RenderConstants[i].m_Value);
    }

    // Applies the state a batch shares to one render object. The overrides come from a single
    // component, so batching is correct only if the objects in it have equal ones, which is why
    // they are part of the hash. Only texture slot 0 is written.
    void SetBatchDrawState(zvRender::RenderObject* render_object, zvRender::HMaterial material,
                           zvGraphics::HTexture texture, const CompRenderConstants& constants, uint32_t blend_mode)
    {
        render_object->m_Material = material;
        render_object->m_Textures[0] = texture;
        EnableRenderConstants(constants, render_object);
        GetBlendFactors(blend_mode, &render_object->m_SourceBlendFactor, &render_object->m_DestinationBlendFactor);
        render_object->m_SetBlendFactors = 1;
    }

    // Copies the used overrides into the text parameters and replaces the count there. The copy
    // does no bounds check at run time; the assertion guarantees that a full table fits.
    void CopyRenderConstants(const CompRenderConstants& constants, zvRender::DrawTextParams& params)
    {
        static_assert(MAX_COMP_RENDER_CONSTANTS <= zvRender::MAX_FONT_RENDER_CONSTANTS,
                      "every override of a component fits a text");
        memcpy((void*)params.m_RenderConstants, constants.m_RenderConstants,
               constants.m_ConstantCount * sizeof(zvRender::Constant));
        params.m_NumRenderConstants = (uint8_t)constants.m_ConstantCount;
    }

    // Both tables are indexed by the pivot and must stay in step: 0 is the centre, and 1 to 8 go
    // clockwise from the top. Pivot 2, for instance, gives right and top, so the text's top right
    // corner sits at its position. Values from 9 up are treated as the centre.
    void SetPivotTextAlign(uint32_t pivot, zvRender::DrawTextParams& params)
    {
        static const zvRender::TextAlign align[9] = {
            zvRender::TEXT_ALIGN_CENTER, zvRender::TEXT_ALIGN_CENTER, zvRender::TEXT_ALIGN_RIGHT,
            zvRender::TEXT_ALIGN_RIGHT,  zvRender::TEXT_ALIGN_RIGHT,  zvRender::TEXT_ALIGN_CENTER,
            zvRender::TEXT_ALIGN_LEFT,   zvRender::TEXT_ALIGN_LEFT,   zvRender::TEXT_ALIGN_LEFT};
        static const zvRender::TextVAlign valign[9] = {
            zvRender::TEXT_VALIGN_MIDDLE, zvRender::TEXT_VALIGN_TOP,    zvRender::TEXT_VALIGN_TOP,
            zvRender::TEXT_VALIGN_MIDDLE, zvRender::TEXT_VALIGN_BOTTOM, zvRender::TEXT_VALIGN_BOTTOM,
            zvRender::TEXT_VALIGN_BOTTOM, zvRender::TEXT_VALIGN_MIDDLE, zvRender::TEXT_VALIGN_TOP};
        if (pivot >= 9)
            pivot = 0;
        params.m_Align = align[pivot];
        params.m_VAlign = valign[pivot];
    }

    // Drops the fraction of x and y so the object sits on whole units, and keeps z because it is
    // depth. truncf rounds towards zero: 10.7 becomes 10 and -10.7 becomes -10.
    void TruncateTranslation(zvVectormath::Matrix4& world)
    {
        zvVectormath::Vector4 t = world.getCol3();
        world.setCol3(zvVectormath::Vector4(truncf(t.getX()), truncf(t.getY()), t.getZ(), t.getW()));
    }

    const char* const GUI_MATERIAL_DEFAULT = "/builtins/materials/gui.material";
    const char* const SPRITE_MATERIAL_DEFAULT = "/builtins/materials/sprite.material";
    const char* const TILE_MAP_MATERIAL_DEFAULT = "/builtins/materials/tile_map.material";
    const char* const SPINE_MATERIAL_DEFAULT = "/builtins/materials/spine.material";

    struct BuiltinMaterial
    {
        const char* m_Source;
        const char* m_Compiled;
    };

    // Pairs each default material's source path with its compiled one. MaterialPath compares
    // against m_Source, so a new default needs a row here to be translated.
    static const BuiltinMaterial BUILTIN_MATERIALS[] = {
        {GUI_MATERIAL_DEFAULT, "/builtins/materials/gui.materialc"},
        {SPRITE_MATERIAL_DEFAULT, "/builtins/materials/sprite.materialc"},
        {TILE_MAP_MATERIAL_DEFAULT, "/builtins/materials/tile_map.materialc"},
        {SPINE_MATERIAL_DEFAULT, "/builtins/materials/spine.materialc"},
    };

    // An array and not a pointer, so that sizeof gives the length: 11 bytes with the terminator,
    // hence the 10 characters compared in GetWorldMaterial.
    static const char BUILTINS_PREFIX[] = "/builtins/";

    // Chooses the path to load: a missing or empty path falls back to the default, and a built-in
    // source path is turned into its compiled one, so sprite.material becomes sprite.materialc.
    // Other paths come back as the caller's own pointer, so that string must outlive the result.
    // The return value is never null.
    const char* MaterialPath(const char* path, const char* default_path)
    {
        if ((!path || !path[0]) && default_path)
            path = default_path;
        if (!path)
            return "";
        for (const BuiltinMaterial& m : BUILTIN_MATERIALS)
        {
            if (strcmp(path, m.m_Source) == 0)
                return m.m_Compiled;
        }
        return path;
    }

    // Loads a component's material and accepts it only if its vertices are in world space. The
    // result of the load is passed on as it is, so callers can tell a missing material from an
    // unsupported one.
    zvResource::Result GetWorldMaterial(zvResource::HFactory factory, const char* path, const char* default_path,
                                        const char* component, zvRender::HMaterial* out)
    {
        path = MaterialPath(path, default_path);
        zvResource::Result r = zvResource::Get(factory, path, (void**)out);
        // The extra hint is only for built-in paths that were not found; other load failures
        // return below without a message from here.
        if (r == zvResource::RESULT_RESOURCE_NOT_FOUND && strncmp(path, BUILTINS_PREFIX, sizeof(BUILTINS_PREFIX) - 1) == 0)
        {
            // The engine releases its built-in content after start-up unless the game keeps it, so a
            // game that draws with a default material has to ship it under the same path.
            ZV_LOG_ERROR("The %s component's material '%s' is a built-in one that is not loaded: ship it in the "
                         "game's own content under that path, or keep the built-ins with zvengine.unload_builtins = 0.",
                         component, path);
        }
        if (r != zvResource::RESULT_OK)
            return r;
        // The material can be inspected only after a successful load, so this test has to follow
        // the check of r. The value 0 is the world vertex space that the message asks for.
        if (zvRender::GetMaterialVertexSpace(*out) != 0)
        {
            ZV_LOG_ERROR("Failed to create %s component. This component only supports materials with the Vertex "
                         "Space property set to 'vertex-space-world'", component);
            return zvResource::RESULT_NOT_SUPPORTED;
        }
        return zvResource::RESULT_OK;
    }
}
