// Materials: a linked program with its uniforms reflected once at creation, the constants and
// samplers fed to it at draw time, and the tag lists render passes select materials by.
#include <assert.h>
#include <string.h>

#include "render/render_private.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

// Reflects a linked shader program into lookup tables keyed by 64-bit name hashes, then uses them
// to upload constants and sampler settings for a draw. NewMaterial builds the tables; the setters
// change the values, constant types and sampler settings stored in them; ApplyMaterialConstants
// and ApplyMaterialSampler read them back with the matrices of the render context and the render
// object. A sampler unit has no effect until SetMaterialSampler has tied it to a uniform. Tag
// lists are stored once per distinct list in the render context, and a material keeps only the
// 32-bit key.
#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    typedef zvRenderRSF::MaterialDesc MaterialDesc;

    // Size in bytes of the name buffers, terminator included; HashWithSuffix derives its own
    // buffer size from it.
    static const uint32_t UNIFORM_NAME_SIZE = 128;

    // A new sampler knows its unit but no uniform: location -1 makes ApplyMaterialSampler skip it
    // until SetMaterialSampler fills in a location.
    Sampler::Sampler(uint32_t unit)
        : m_NameHash(0)
        , m_Location(-1)
        , m_Unit(unit)
        , m_MinFilter(zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
        , m_MagFilter(zvGraphics::TEXTURE_FILTER_LINEAR)
        , m_UWrap(zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE)
        , m_VWrap(zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE)
    {
    }

    // Only vec4 and mat4 uniforms become material constants. NewMaterial uses this same test when
    // counting and when filling, so the reserved capacity matches what gets pushed.
    static bool IsConstantType(zvGraphics::Type type)
    {
        return type == zvGraphics::TYPE_FLOAT_VEC4 || type == zvGraphics::TYPE_FLOAT_MAT4;
    }

    static bool IsSamplerType(zvGraphics::Type type)
    {
        return type == zvGraphics::TYPE_SAMPLER_2D || type == zvGraphics::TYPE_SAMPLER_CUBE;
    }

    // Hashes the name with the suffix appended, so an element can be looked up by the hash of its
    // full text: "tint" and ".x" give the hash of "tint.x". The four extra bytes leave room for
    // the two-character suffix even after a name of 127 characters: 127 + 2 + terminator = 130 of
    // 132.
    static zvhash_t HashWithSuffix(const char* name, const char* suffix)
    {
        char buffer[UNIFORM_NAME_SIZE + 4];
        zvStrlCpy(buffer, name, sizeof(buffer));
        zvStrlCat(buffer, suffix, sizeof(buffer));
        return zvHashString64(buffer);
    }

    // Works in two passes over the uniforms: the first counts constants and samplers so that the
    // containers can be sized, the second records locations and builds the constants. A failed
    // link still yields a material, with a null program and empty tables, so callers can check
    // GetMaterialProgram. The two shader programs are only referenced; DeleteMaterial does not
    // delete them.
    HMaterial NewMaterial(HRenderContext render_context, zvGraphics::HVertexProgram vertex_program,
                          zvGraphics::HFragmentProgram fragment_program)
    {
        zvGraphics::HContext graphics_context = render_context->m_GraphicsContext;
        Material* material = new Material;
        material->m_RenderContext = render_context;
        material->m_VertexProgram = vertex_program;
        material->m_FragmentProgram = fragment_program;
        material->m_Program = zvGraphics::NewProgram(graphics_context, vertex_program, fragment_program);
        material->m_TagListKey = 0;
        material->m_UserData1 = 0;
        material->m_UserData2 = 0;
        material->m_VertexSpace = MaterialDesc::VERTEX_SPACE_LOCAL;

        // A program that did not link has no uniforms to ask about.
        uint32_t uniform_count = material->m_Program ? zvGraphics::GetUniformCount(material->m_Program) : 0;
        uint32_t constant_count = 0;
        uint32_t sampler_count = 0;
        char name[UNIFORM_NAME_SIZE];
        // Unsupported types are reported in this pass only; the second pass skips them silently,
        // which gives one warning per uniform.
        for (uint32_t i = 0; i < uniform_count; ++i)
        {
            zvGraphics::Type type;
            zvGraphics::GetUniformName(material->m_Program, i, name, sizeof(name), &type);
            if (IsConstantType(type))
                ++constant_count;
            else if (IsSamplerType(type))
                ++sampler_count;
            else
                ZV_LOG_WARNING("Type for uniform %s is not supported (%d)", name, (int)type);
        }

        uint32_t entries = constant_count + sampler_count;
        if (entries > 0)
        {
            // Constants and samplers share this one name table, hence the summed size. The count
            // is an upper bound, because uniforms without a location are dropped later.
            material->m_NameHashToLocation.SetCapacity(entries * 2, entries);
            material->m_Constants.SetCapacity(constant_count);
        }
        if (sampler_count > 0)
        {
            material->m_Samplers.SetCapacity(sampler_count);
            // Units are handed out as 0..sampler_count-1 and equal the array index, which lets the
            // sampler functions index m_Samplers by unit. Which uniform belongs to which unit is
            // still open here; SetMaterialSampler decides it.
            for (uint32_t unit = 0; unit < sampler_count; ++unit)
                material->m_Samplers.Push(Sampler(unit));
        }

        for (uint32_t i = 0; i < uniform_count; ++i)
        {
            zvGraphics::Type type;
            uint32_t name_str_length = zvGraphics::GetUniformName(material->m_Program, i, name, sizeof(name), &type);
            if (!IsConstantType(type) && !IsSamplerType(type))
                continue;
            // A uniform without a location cannot be set, so it gets neither a table entry nor a
            // constant. Lookups by its name then behave as for an unknown name.
            int32_t location = zvGraphics::GetUniformLocation(material->m_Program, name);
            if (location == -1)
                continue;
            assert(name_str_length > 0 && "name_str_length > 0");
            (void)name_str_length;
            zvhash_t name_hash = zvHashString64(name);
            material->m_NameHashToLocation.Put(name_hash, location);
            // Samplers need only their location in the name table; their settings live in
            // m_Samplers, which is already filled.
            if (IsSamplerType(type))
                continue;
            MaterialConstant constant;
            constant.m_Constant = Constant(name_hash, location);
            // Element ids exist for vec4 only, so that a single component can be addressed by
            // name. A mat4 gets zeros, which mark that it has no named elements.
            if (type == zvGraphics::TYPE_FLOAT_VEC4)
            {
                static const char* const SUFFIXES[4] = { ".x", ".y", ".z", ".w" };
                for (uint32_t e = 0; e < 4; ++e)
                    constant.m_ElementIds[e] = HashWithSuffix(name, SUFFIXES[e]);
            }
            else
            {
                memset(constant.m_ElementIds, 0, sizeof(constant.m_ElementIds));
            }
            material->m_Constants.Push(constant);
        }
        return material;
    }

    // Frees the material and its linked program. The tag list it refers to stays registered in the
    // render context, since other materials may share the key.
    void DeleteMaterial(HRenderContext render_context, HMaterial material)
    {
        if (material->m_Program)
            zvGraphics::DeleteProgram(render_context->m_GraphicsContext, material->m_Program);
        delete material;
    }

    zvGraphics::HProgram GetMaterialProgram(HMaterial material) { return material->m_Program; }
    zvGraphics::HVertexProgram GetMaterialVertexProgram(HMaterial material) { return material->m_VertexProgram; }
    zvGraphics::HFragmentProgram GetMaterialFragmentProgram(HMaterial material) { return material->m_FragmentProgram; }
    HRenderContext GetMaterialRenderContext(HMaterial material) { return material->m_RenderContext; }
    uint64_t GetMaterialUserData1(HMaterial material) { return material->m_UserData1; }
    void SetMaterialUserData1(HMaterial material, uint64_t user_data) { material->m_UserData1 = user_data; }
    uint64_t GetMaterialUserData2(HMaterial material) { return material->m_UserData2; }
    void SetMaterialUserData2(HMaterial material, uint64_t user_data) { material->m_UserData2 = user_data; }

    void SetMaterialVertexSpace(HMaterial material, MaterialDesc::VertexSpace vertex_space)
    {
        material->m_VertexSpace = vertex_space;
    }

    MaterialDesc::VertexSpace GetMaterialVertexSpace(HMaterial material)
    {
        return material->m_VertexSpace;
    }

    // Covers samplers as well as constants, because both are in the name table. Returns -1 for a
    // name the program does not have.
    int32_t GetMaterialConstantLocation(HMaterial material, zvhash_t name_hash)
    {
        int32_t* location = material->m_NameHashToLocation.Get(name_hash);
        return location ? *location : -1;
    }

    // Linear search, returning null when the name is no constant of the material; sampler names
    // are not found here either. The pointer leads into m_Constants, so changes through it alter
    // the material.
    static MaterialConstant* FindConstant(HMaterial material, zvhash_t name_hash)
    {
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            if (material->m_Constants[i].m_Constant.m_NameHash == name_hash)
                return &material->m_Constants[i];
        }
        return 0;
    }

    // The type selects what ApplyMaterialConstants uploads. The stored value is kept but is read
    // at draw time only while the type is CONSTANT_TYPE_USER. Unknown names are ignored.
    void SetMaterialProgramConstantType(HMaterial material, zvhash_t name_hash, MaterialDesc::ConstantType type)
    {
        MaterialConstant* constant = FindConstant(material, name_hash);
        if (constant)
            constant->m_Constant.m_Type = type;
    }

    // Only stores the value; it reaches the shader at the next ApplyMaterialConstants. Unknown
    // names are ignored without a log.
    void SetMaterialProgramConstant(HMaterial material, zvhash_t name_hash, const Vector4& value)
    {
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            if (material->m_Constants[i].m_Constant.m_NameHash == name_hash)
                material->m_Constants[i].m_Constant.m_Value = value;
        }
    }

    bool GetMaterialProgramConstant(HMaterial material, zvhash_t name_hash, Constant& out_value)
    {
        MaterialConstant* constant = FindConstant(material, name_hash);
        if (!constant)
            return false;
        out_value = constant->m_Constant;
        return true;
    }

    // Reads one component, 0 to 3 for x to w, of the stored value. On an unknown name or a larger
    // index it returns false and leaves out_value untouched.
    bool GetMaterialProgramConstantElement(HMaterial material, zvhash_t name_hash, uint32_t element_index,
                                           float& out_value)
    {
        MaterialConstant* constant = FindConstant(material, name_hash);
        if (!constant || element_index > 3)
            return false;
        out_value = constant->m_Constant.m_Value[(int)element_index];
        return true;
    }

    // Resolves a hash that may name a whole constant or one vec4 element. For a whole constant,
    // out_element_ids points at the material's own array and the index stays ~0u; for an element,
    // the index is 0 to 3 and out_element_ids is not written. With a vec4 "tint", the hash of
    // "tint.z" gives the id of "tint" and index 2. When nothing matches, only the index has been
    // written.
    bool GetMaterialProgramConstantInfo(HMaterial material, zvhash_t name_hash, zvhash_t* out_constant_id,
                                        zvhash_t** out_element_ids, uint32_t* out_element_index)
    {
        *out_element_index = ~0u;
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            MaterialConstant& constant = material->m_Constants[i];
            zvhash_t constant_id = constant.m_Constant.m_NameHash;
            if (constant_id == name_hash)
            {
                *out_constant_id = constant_id;
                *out_element_ids = constant.m_ElementIds;
                return true;
            }
            for (uint32_t e = 0; e < 4; ++e)
            {
                if (constant.m_ElementIds[e] == name_hash)
                {
                    *out_constant_id = constant_id;
                    *out_element_index = e;
                    return true;
                }
            }
        }
        return false;
    }

    void SetMaterialSampler(HMaterial material, zvhash_t name_hash, uint32_t unit, zvGraphics::TextureWrap u_wrap,
                            zvGraphics::TextureWrap v_wrap, zvGraphics::TextureFilter min_filter,
                            zvGraphics::TextureFilter mag_filter)
    {
        // The unit must be one of those created by NewMaterial, and hash 0 counts as no name. In
        // these cases, and for a name the program lacks, the unit keeps its earlier settings.
        if (unit >= material->m_Samplers.Size() || name_hash == 0)
            return;
        int32_t* location = material->m_NameHashToLocation.Get(name_hash);
        if (!location)
            return;
        Sampler& sampler = material->m_Samplers[unit];
        sampler.m_NameHash = name_hash;
        // The location is copied here, so drawing needs no hash lookup per sampler.
        sampler.m_Location = *location;
        sampler.m_Unit = unit;
        sampler.m_UWrap = u_wrap;
        sampler.m_VWrap = v_wrap;
        sampler.m_MinFilter = min_filter;
        sampler.m_MagFilter = mag_filter;
    }

    // Clip-space z of -w..w mapped to 0..w for a shader language with that depth range.
    static Matrix4 RemapDepth(const Matrix4& m)
    {
        // The third row becomes z' = 0.5 z + 0.5 w: z = -w gives 0 and z = w gives w. setElem
        // takes the column first, then the row. The remap must stand on the left, so that it acts
        // on the clip-space result of m.
        Matrix4 remap = Matrix4::identity();
        remap.setElem(2, 2, 0.5f);
        remap.setElem(3, 2, 0.5f);
        return remap * m;
    }

    // Uploads each constant according to its type. ro is dereferenced only for the types that
    // involve the world or texture transform; user, view, projection and view-projection constants
    // do not read it.
    void ApplyMaterialConstants(HRenderContext render_context, HMaterial material, const RenderObject* ro)
    {
        zvGraphics::HContext graphics_context = render_context->m_GraphicsContext;
        bool remap_depth = zvGraphics::GetShaderProgramLanguage(graphics_context) == zvGraphics::ShaderDesc::LANGUAGE_SPIRV;
        for (uint32_t i = 0; i < material->m_Constants.Size(); ++i)
        {
            const Constant& constant = material->m_Constants[i].m_Constant;
            int32_t location = constant.m_Location;
            Matrix4 matrix;
            switch (constant.m_Type)
            {
                case MaterialDesc::CONSTANT_TYPE_USER:
                    zvGraphics::SetConstantV4(graphics_context, &constant.m_Value, location);
                    // Continues the loop over the constants, passing by the matrix upload after
                    // the switch, since a user value is a single vector and is already sent.
                    continue;
                case MaterialDesc::CONSTANT_TYPE_VIEWPROJ:
                    matrix = remap_depth ? RemapDepth(render_context->m_ViewProj) : render_context->m_ViewProj;
                    break;
                case MaterialDesc::CONSTANT_TYPE_WORLD:
                    matrix = ro->m_WorldTransform;
                    break;
                case MaterialDesc::CONSTANT_TYPE_TEXTURE:
                    matrix = ro->m_TextureTransform;
                    break;
                case MaterialDesc::CONSTANT_TYPE_VIEW:
                    matrix = render_context->m_View;
                    break;
                case MaterialDesc::CONSTANT_TYPE_PROJECTION:
                    matrix = remap_depth ? RemapDepth(render_context->m_Projection) : render_context->m_Projection;
                    break;
                case MaterialDesc::CONSTANT_TYPE_NORMAL:
                    // The inverse transpose keeps normals perpendicular to surfaces under
                    // non-uniform scale: a scale of 2 in x scales the normal's x by 0.5.
                    // affineInverse requires a bottom row of 0 0 0 1, so neither the view nor the
                    // world transform may contain a projection.
                    matrix = transpose(affineInverse(render_context->m_View * ro->m_WorldTransform));
                    break;
                case MaterialDesc::CONSTANT_TYPE_WORLDVIEW:
                    matrix = render_context->m_View * ro->m_WorldTransform;
                    break;
                case MaterialDesc::CONSTANT_TYPE_WORLDVIEWPROJ:
                    // Starts from the unmapped view-projection and remaps the finished product
                    // once. Using an already remapped matrix here would halve the depth range a
                    // second time.
                    matrix = render_context->m_ViewProj * ro->m_WorldTransform;
                    if (remap_depth)
                        matrix = RemapDepth(matrix);
                    break;
                default:
                    // A type without a case uploads nothing, so the uninitialised matrix is never
                    // sent.
                    continue;
            }
            zvGraphics::SetConstantM4(graphics_context, &matrix.col0, location);
        }
    }

    // Points the sampler uniform at its unit and sets the texture's filtering and wrapping from
    // the material. Units that are out of range or were never tied to a uniform are skipped,
    // leaving the texture's parameters alone.
    void ApplyMaterialSampler(HRenderContext render_context, HMaterial material, uint32_t unit,
                              zvGraphics::HTexture texture)
    {
        if (unit >= material->m_Samplers.Size())
            return;
        const Sampler& sampler = material->m_Samplers[unit];
        if (sampler.m_Location == -1)
            return;
        zvGraphics::SetSampler(render_context->m_GraphicsContext, sampler.m_Location, sampler.m_Unit);
        // If either filter is the default, the texture keeps its own parameters. This covers the
        // wrap modes too, as all four go in one call.
        if (sampler.m_MinFilter != zvGraphics::TEXTURE_FILTER_DEFAULT &&
            sampler.m_MagFilter != zvGraphics::TEXTURE_FILTER_DEFAULT)
        {
            zvGraphics::SetTextureParams(texture, sampler.m_MinFilter, sampler.m_MagFilter, sampler.m_UWrap,
                                         sampler.m_VWrap);
        }
    }

    // Stores a tag list once and returns its key; registering the same tags again returns the same
    // key without a new entry. The order is part of the identity: {a, b} and {b, a} are hashed
    // from different bytes, so callers need one consistent tag order, which MatchMaterialTags
    // relies on as well.
    uint32_t RegisterMaterialTagList(HRenderContext render_context, uint32_t tag_count, const zvhash_t* tags)
    {
        // The key is the hash of the tags as they lie in memory (little-endian words on this platform).
        uint32_t key = zvHashBuffer32(tags, tag_count * (uint32_t)sizeof(zvhash_t));
        zvHashTable32<MaterialTagList>& lists = render_context->m_MaterialTagLists;
        if (lists.Get(key))
            return key;
        assert(tag_count <= zvRender::MAX_MATERIAL_TAG_COUNT && "tag_count <= zvRender::MAX_MATERIAL_TAG_COUNT");
        MaterialTagList list;
        memset(&list, 0, sizeof(list));
        list.m_Count = tag_count;
        // memcpy must not be given a null pointer even for zero bytes, so an empty list may come
        // with null tags.
        if (tag_count)
            memcpy(list.m_Tags, tags, tag_count * sizeof(zvhash_t));
        if (lists.Full())
        {
            // Grows by eight lists at a time, with twice as many buckets as entries: a full table
            // of 8 goes to 16 entries and 32 buckets.
            uint32_t capacity = lists.Capacity() + 8;
            lists.SetCapacity(capacity * 2, capacity);
        }
        lists.Put(key, list);
        return key;
    }

    // Never returns null: an unknown key logs an error and yields a shared list with count 0,
    // which MatchMaterialTags can match only against nothing. Callers must not modify the result.
    const MaterialTagList* FindMaterialTagList(HRenderContext render_context, uint32_t tag_list_key)
    {
        static const MaterialTagList EMPTY_LIST = {};
        const MaterialTagList* list = render_context->m_MaterialTagLists.Get(tag_list_key);
        if (list)
            return list;
        ZV_LOG_ERROR("Failed to get material tag list with hash 0x%08x", tag_list_key);
        return &EMPTY_LIST;
    }

    // Gives the caller a copy that does not depend on the table. Only the first m_Count tags are
    // written; later slots of out_list keep their old contents.
    void GetMaterialTagList(HRenderContext render_context, uint32_t tag_list_key, MaterialTagList& out_list)
    {
        const MaterialTagList* list = FindMaterialTagList(render_context, tag_list_key);
        out_list.m_Count = list->m_Count;
        memcpy(out_list.m_Tags, list->m_Tags, list->m_Count * sizeof(zvhash_t));
    }

    // Replaces the material's key; the list registered for the earlier tags remains in the render
    // context.
    void SetMaterialTags(HMaterial material, uint32_t tag_count, const zvhash_t* tags)
    {
        material->m_TagListKey = RegisterMaterialTagList(material->m_RenderContext, tag_count, tags);
    }

    void ClearMaterialTags(HMaterial material)
    {
        material->m_TagListKey = 0;
    }

    uint32_t GetMaterialTagListKey(HMaterial material)
    {
        return material->m_TagListKey;
    }

    // True when the wanted tags occur in the material's tags in the same relative order, with gaps
    // allowed. Both lists must therefore be ordered alike. One forward walk is enough: for
    // material tags {3, 7, 9}, {3, 9} matches by skipping 7, while {9, 3} fails because k has
    // already passed 3.
    bool MatchMaterialTags(uint32_t material_tag_count, const zvhash_t* material_tags, uint32_t tag_count,
                           const zvhash_t* tags)
    {
        uint32_t k = 0;
        for (uint32_t t = 0; t < tag_count; ++t)
        {
            while (k < material_tag_count && material_tags[k] != tags[t])
                ++k;
            if (k == material_tag_count)
                return false;
            // Uses up the matched tag, so a tag wanted twice must also occur twice in the
            // material.
            ++k;
        }
        // An empty request matches nothing, rather than every material.
        return tag_count > 0;
    }
}
