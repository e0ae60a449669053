// Textures of the OpenGL adapter: creation, the synchronous upload with its format mapping and row
// alignment, sampling parameters, binding and queries. Asynchronous uploads and deletion are in
// graphics_opengl_texture_async.cpp.
#include <assert.h>
#include <stdlib.h>

#include "graphics/opengl/graphics_opengl_private.h"
#include "zvlib/profile.h"

namespace zvGraphics
{
    static const GLenum TEXTURE_UNIT_NAMES[32] = {
        GL_TEXTURE0,  GL_TEXTURE1,  GL_TEXTURE2,  GL_TEXTURE3,  GL_TEXTURE4,  GL_TEXTURE5,  GL_TEXTURE6,  GL_TEXTURE7,
        GL_TEXTURE8,  GL_TEXTURE9,  GL_TEXTURE10, GL_TEXTURE11, GL_TEXTURE12, GL_TEXTURE13, GL_TEXTURE14, GL_TEXTURE15,
        GL_TEXTURE16, GL_TEXTURE17, GL_TEXTURE18, GL_TEXTURE19, GL_TEXTURE20, GL_TEXTURE21, GL_TEXTURE22, GL_TEXTURE23,
        GL_TEXTURE24, GL_TEXTURE25, GL_TEXTURE26, GL_TEXTURE27, GL_TEXTURE28, GL_TEXTURE29, GL_TEXTURE30, GL_TEXTURE31 };

    // Indexed by TextureFilter. The first entry is 0, which is no GL filter, so that enum value
    // has to be resolved to a real filter before it gets to OpenGLSetTextureParams.
    static const GLenum TEXTURE_FILTERS[] = { 0, GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                              GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR };
    static const GLenum TEXTURE_WRAPS[] = { GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_REPEAT };

    // Per format: GL format (the compressed internal format for block formats), internal format, data
    // type, and for block formats the bytes of one 4x4 block (0: PVRTC, sized by its own rule).
    struct GLTextureFormat
    {
        // For block formats this one field is passed to both compressed upload calls, and
        // m_InternalFormat and m_Type stay 0 because those calls do not take them.
        GLenum   m_Format;
        GLenum   m_InternalFormat;
        GLenum   m_Type;
        uint32_t m_BlockBytes;
    };

    // Indexed by TextureFormat, so a new format needs its row at the matching position. The fixed
    // length makes an extra row a compile error, but a row left out at the end would be filled
    // with zeros without a message.
    static const GLTextureFormat GL_TEXTURE_FORMATS[TEXTURE_FORMAT_COUNT] = {
        { GL_RED, GL_RED, GL_UNSIGNED_BYTE, 0 },
        { GL_RG, GL_RG, GL_UNSIGNED_BYTE, 0 },
        { GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0 },
        { GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0 },
        { GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0 },
        { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 0 },
        { 0, 0, 0, 0 }, // depth: refused
        { 0, 0, 0, 0 }, // stencil: refused
        { 0x8C01, 0, 0, 0 }, // GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG
        { 0x8C00, 0, 0, 0 }, // GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
        { 0x8C03, 0, 0, 0 }, // GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG
        { 0x8C02, 0, 0, 0 }, // GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG
        { 0x8D64, 0, 0, 8 }, // GL_ETC1_RGB8_OES
        { GL_COMPRESSED_R11_EAC, 0, 0, 8 },
        { GL_COMPRESSED_RG11_EAC, 0, 0, 16 },
        { GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0, 16 },
        { GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, 16 },
        { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 8 },
        { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16 },
        { GL_COMPRESSED_RED_RGTC1, 0, 0, 8 },
        { GL_COMPRESSED_RG_RGTC2, 0, 0, 16 },
        { GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16 },
        { GL_RGB, GL_RGB16F, GL_HALF_FLOAT, 0 },
        { GL_RGB, GL_RGB32F, GL_FLOAT, 0 },
        { GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT, 0 },
        { GL_RGBA, GL_RGBA32F, GL_FLOAT, 0 },
        { GL_RED, GL_R16F, GL_HALF_FLOAT, 0 },
        { GL_RG, GL_RG16F, GL_HALF_FLOAT, 0 },
        { GL_RED, GL_R32F, GL_FLOAT, 0 },
        { GL_RG, GL_RG32F, GL_FLOAT, 0 },
    };

    static GLenum GetTextureTarget(TextureType type)
    {
        return type == TEXTURE_TYPE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    }

    // Bytes of one tightly packed row. A format of fewer than 8 bits per pixel would divide to 0,
    // so at least one byte per pixel is counted.
    static uint32_t GetRowBytes(TextureFormat format, uint32_t width)
    {
        uint32_t bytes_per_pixel = GetTextureFormatBitsPerPixel(format) / 8;
        return (bytes_per_pixel > 0 ? bytes_per_pixel : 1) * width;
    }

    // In 64 bits: a float image at the largest sizes needs more than 32 bits can count.
    uint64_t GetTextureDataSize(const TextureParams& params)
    {
        // This test comes before the table lookup below, so a format out of range is never used as
        // an index. The result is the size of one image, one face in the case of a cube map.
        if ((uint32_t)params.m_Format >= TEXTURE_FORMAT_COUNT || params.m_Format == TEXTURE_FORMAT_DEPTH ||
            params.m_Format == TEXTURE_FORMAT_STENCIL)
            return 0;
        uint64_t w = params.m_Width, h = params.m_Height;
        if (!IsTextureFormatCompressed(params.m_Format))
            return (uint64_t)GetRowBytes(params.m_Format, (uint32_t)w) * h; // rows are tight: the unpack alignment follows them
        const GLTextureFormat& gl = GL_TEXTURE_FORMATS[params.m_Format];
        // Partly covered blocks count whole. A 10x5 image with 8-byte blocks takes 3 * 2 * 8 = 48
        // bytes.
        if (gl.m_BlockBytes)
            return ((w + 3) / 4) * ((h + 3) / 4) * gl.m_BlockBytes;
        // PVRTC: 4 or 2 bits per texel over at least 8x8 (4 bpp) or 16x8 (2 bpp) texels.
        uint64_t bpp = GetTextureFormatBitsPerPixel(params.m_Format);
        // The minimum matters for small mip levels: a 4x4 image at 4 bits per texel is counted as
        // 8x8, which gives 256 bits or 32 bytes.
        uint64_t min_w = bpp == 4 ? 8 : 16;
        return ((w > min_w ? w : min_w) * (h > 8 ? h : 8) * bpp + 7) / 8;
    }

    // Reserves a GL name and the record that goes with it, but no pixel storage; that comes with
    // the first full OpenGLSetTexture. The record comes from calloc and must be released with
    // free, as OpenGLDoDeleteTexture does on the graphics worker.
    HTexture OpenGLNewTexture(HContext context, const TextureCreationParams& params)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        ZV_CHECK_GL_ERROR;
        // Zeroed memory gives the right start for the fields not set below: no mip levels, no
        // resource size and no upload pending in m_DataState.
        Texture* texture = (Texture*)calloc(1, sizeof(Texture));
        texture->m_Params = TextureParams();
        texture->m_Type = params.m_Type == TEXTURE_TYPE_CUBE_MAP ? TEXTURE_TYPE_CUBE_MAP : TEXTURE_TYPE_2D;
        texture->m_Texture = name;
        texture->m_Width = params.m_Width;
        texture->m_Height = params.m_Height;
        // A zero original width means that no separate original size was given. The original
        // height is then ignored too, and both values come from the real size.
        if (params.m_OriginalWidth == 0)
        {
            texture->m_OriginalWidth = params.m_Width;
            texture->m_OriginalHeight = params.m_Height;
        }
        else
        {
            texture->m_OriginalWidth = params.m_OriginalWidth;
            texture->m_OriginalHeight = params.m_OriginalHeight;
        }
        return texture;
    }

    // Parameters that would make GL read past the caller's data or raise an error are refused with a
    // log line before anything reaches GL.
    static bool CheckTextureParams(HTexture texture, const TextureParams& params)
    {
        if (params.m_Format == TEXTURE_FORMAT_DEPTH)
        {
            ZV_LOG_ERROR("TEXTURE_FORMAT_DEPTH is not a valid argument for SetTexture");
            return false;
        }
        if (params.m_Format == TEXTURE_FORMAT_STENCIL)
        {
            ZV_LOG_ERROR("TEXTURE_FORMAT_STENCIL is not a valid argument for SetTexture");
            return false;
        }
        if ((uint32_t)params.m_Format >= TEXTURE_FORMAT_COUNT)
        {
            ZV_LOG_ERROR("SetTexture: unknown texture format %d", (int)params.m_Format);
            return false;
        }
        uint32_t max_size = g_Context->m_MaxTextureSize;
        // The order matters: levels of 16 and above are rejected before the shift, which would be
        // undefined from 32 on. With a largest size of 4096, level 12 passes, since 1 << 12 is
        // 4096, and level 13 is refused.
        if (params.m_Width > max_size || params.m_Height > max_size || params.m_MipMap >= 16 ||
            (1u << params.m_MipMap) > max_size)
        {
            ZV_LOG_ERROR("SetTexture: %ux%u at level %u exceeds the largest texture size %u", params.m_Width,
                         params.m_Height, params.m_MipMap, max_size);
            return false;
        }
        if (params.m_SubUpdate)
        {
            // The level's size follows from level 0's: halved per level, at least 1.
            uint32_t level_width = texture->m_Width >> params.m_MipMap;
            uint32_t level_height = texture->m_Height >> params.m_MipMap;
            // For example, level 5 of a 300x20 texture is 9x1, because 20 >> 5 is 0 and is raised
            // to 1.
            level_width = level_width ? level_width : 1;
            level_height = level_height ? level_height : 1;
            // The sums are made in 64 bits so that a large offset plus a width cannot wrap round
            // to a small number and pass.
            if ((uint64_t)params.m_X + params.m_Width > level_width ||
                (uint64_t)params.m_Y + params.m_Height > level_height)
            {
                ZV_LOG_ERROR("SetTexture: the rectangle %ux%u at (%u, %u) lies outside the %ux%u level %u of the texture",
                             params.m_Width, params.m_Height, params.m_X, params.m_Y, level_width, level_height,
                             params.m_MipMap);
                return false;
            }
        }
        // A size beyond 32 bits is larger than any data size: refused below.
        uint64_t needed = GetTextureDataSize(params);
        bool compressed = IsTextureFormatCompressed(params.m_Format);
        // Block formats must match the computed size exactly, because GL rejects a compressed
        // image of any other size. For PVRTC and uncompressed formats the computed size is only a
        // lower limit, so trailing bytes are accepted.
        bool exact = compressed && GL_TEXTURE_FORMATS[params.m_Format].m_BlockBytes != 0;
        if (params.m_Data && params.m_DataSize != 0 && (exact ? params.m_DataSize != needed : params.m_DataSize < needed))
        {
            ZV_LOG_ERROR("SetTexture: %u bytes of data for a %ux%u image of format %d, which needs %llu", params.m_DataSize,
                         params.m_Width, params.m_Height, (int)params.m_Format, (unsigned long long)needed);
            return false;
        }
        // Without a size there is nothing to measure the pixels against. Null data is a different
        // case and passes: OpenGLSetTexture then allocates an uncompressed image with undefined
        // contents.
        if (params.m_Data && params.m_DataSize == 0 && !compressed && needed > 0)
        {
            ZV_LOG_ERROR("SetTexture: pixel data without a size for a %ux%u image", params.m_Width, params.m_Height);
            return false;
        }
        return true;
    }

    // The order in which the six images follow each other in the caller's data. Negative Z stands
    // before positive Z, unlike the GL constants, so counting up from the first constant would
    // swap those two faces.
    static const GLenum CUBE_FACES[6] = { GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                          GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                          GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z };

    // Uploads one mip level, for a cube map all six faces of it. OpenGLDoSetTextureAsync also gets
    // here on the worker thread, so the GL calls act on whichever context is current on the
    // calling thread. After a refusal neither GL nor the texture record has changed.
    void OpenGLSetTexture(HTexture texture, const TextureParams& params)
    {
        ZV_PROFILE("Graphics", "SetTexture");
        if (!CheckTextureParams(texture, params))
            return;

        bool compressed = IsTextureFormatCompressed(params.m_Format);
        GLint alignment = 4;
        // GL expects each row to start at a multiple of the unpack alignment, while the data has
        // no padding. Rows of 15 bytes need alignment 1, rows of 6 bytes need 2, and rows of 12
        // bytes fit the default 4. RGBA rows are always a multiple of 4, and compressed data is
        // not read by rows.
        if (params.m_Format != TEXTURE_FORMAT_RGBA && !compressed)
        {
            uint32_t row_bytes = GetRowBytes(params.m_Format, params.m_Width);
            if (row_bytes % 4 != 0)
                alignment = (row_bytes & 1) ? 1 : 2;
        }
        if (alignment != 4)
        {
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
            ZV_CHECK_GL_ERROR;
        }

        // The count is the highest level uploaded plus one and never shrinks here, so levels may
        // arrive in any order. Uploading level 3 first makes it 4.
        if (texture->m_MipMapCount < params.m_MipMap + 1)
            texture->m_MipMapCount = params.m_MipMap + 1;

        GLenum target = GetTextureTarget(texture->m_Type);
        glBindTexture(target, texture->m_Texture);
        ZV_CHECK_GL_ERROR;
        // OpenGLEnableTexture reads the filters and wraps from this copy on each bind.
        texture->m_Params = params;
        if (!params.m_SubUpdate)
        {
            // Has to follow the bind above, since GL sets these parameters on the bound texture.
            SetTextureParams(texture, params.m_MinFilter, params.m_MagFilter, params.m_UWrap, params.m_VWrap);
            // Only level 0 defines the size of the texture. CheckTextureParams derives the other
            // levels from it, and OpenGLGetTextureResourceSize estimates their memory from its
            // data size.
            if (params.m_MipMap == 0)
            {
                texture->m_Width = params.m_Width;
                texture->m_Height = params.m_Height;
                texture->m_ResourceSize = params.m_DataSize;
            }
        }

        const GLTextureFormat& gl = GL_TEXTURE_FORMATS[params.m_Format];
        uint32_t face_count = texture->m_Type == TEXTURE_TYPE_CUBE_MAP ? 6 : 1;
        // A 2D texture uses its own target as a list of one, so the loops below serve both types.
        const GLenum* faces = texture->m_Type == TEXTURE_TYPE_CUBE_MAP ? CUBE_FACES : &target;
        const uint8_t* data = (const uint8_t*)params.m_Data;
        GLint level = params.m_MipMap;
        GLsizei w = params.m_Width, h = params.m_Height;
        if (!compressed)
        {
            for (uint32_t k = 0; k < face_count; ++k)
            {
                // m_DataSize is the size of one face and also the step to the next, so a cube map
                // needs six times that many bytes. Null stays null for each face instead of
                // becoming a small bad address.
                const uint8_t* face_data = data ? data + (size_t)k * params.m_DataSize : 0;
                if (params.m_SubUpdate)
                    glTexSubImage2D(faces[k], level, (GLint)params.m_X, (GLint)params.m_Y, w, h, gl.m_Format, gl.m_Type,
                                    face_data);
                else
                    glTexImage2D(faces[k], level, (GLint)gl.m_InternalFormat, w, h, 0, gl.m_Format, gl.m_Type, face_data);
                ZV_CHECK_GL_ERROR;
            }
        }
        else if (params.m_DataSize > 0)
        {
            // A compressed format with a data size of 0 makes no image call at all, though its
            // binding, parameters and record have been handled above.
            for (uint32_t k = 0; k < face_count; ++k)
            {
                const uint8_t* face_data = data ? data + (size_t)k * params.m_DataSize : 0;
                if (params.m_SubUpdate)
                    glCompressedTexSubImage2D(faces[k], level, (GLint)params.m_X, (GLint)params.m_Y, w, h, gl.m_Format,
                                              (GLsizei)params.m_DataSize, face_data);
                else
                    glCompressedTexImage2D(faces[k], level, gl.m_Format, w, h, 0, (GLsizei)params.m_DataSize, face_data);
                ZV_CHECK_GL_ERROR;
            }
        }

        // Clears the binding of whichever unit is active, so a texture enabled there for drawing
        // must be enabled again after an upload.
        glBindTexture(target, 0);
        ZV_CHECK_GL_ERROR;
        if (alignment != 4)
        {
            // The alignment is state of the whole context, and uploads that need 4 do not set it
            // themselves, so it must be put back.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            ZV_CHECK_GL_ERROR;
        }
    }

    // Acts on the texture bound to this target in the active unit; the texture argument only
    // selects the target. Callers must bind it first.
    void OpenGLSetTextureParams(HTexture texture, TextureFilter min_filter, TextureFilter mag_filter, TextureWrap u_wrap,
                                TextureWrap v_wrap)
    {
        assert((uint32_t)min_filter <= TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR);
        assert((uint32_t)mag_filter <= TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR);
        assert((uint32_t)u_wrap <= TEXTURE_WRAP_REPEAT && (uint32_t)v_wrap <= TEXTURE_WRAP_REPEAT);
        GLenum target = GetTextureTarget(texture->m_Type);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (GLint)TEXTURE_FILTERS[min_filter]);
        ZV_CHECK_GL_ERROR;
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, (GLint)TEXTURE_FILTERS[mag_filter]);
        ZV_CHECK_GL_ERROR;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, (GLint)TEXTURE_WRAPS[u_wrap]);
        ZV_CHECK_GL_ERROR;
        glTexParameteri(target, GL_TEXTURE_WRAP_T, (GLint)TEXTURE_WRAPS[v_wrap]);
        ZV_CHECK_GL_ERROR;
    }

    // An estimate in which each level takes a quarter of the one before. With 1024 bytes at level
    // 0 and three levels it is 1024 + 256 + 64 = 1344, times 6 for a cube map, plus the record
    // itself.
    uint32_t OpenGLGetTextureResourceSize(HTexture texture)
    {
        uint32_t size = texture->m_ResourceSize;
        uint32_t total = 0;
        for (uint32_t i = 0; i < texture->m_MipMapCount; ++i)
        {
            total += size;
            size >>= 2;
        }
        if (texture->m_Type == TEXTURE_TYPE_CUBE_MAP)
            total *= 6;
        return total + (uint32_t)sizeof(Texture);
    }

    // Width and height follow the latest full upload of level 0, not the creation parameters
    // alone.
    uint32_t OpenGLGetTextureWidth(HTexture texture) { return texture->m_Width; }
    uint32_t OpenGLGetTextureHeight(HTexture texture) { return texture->m_Height; }
    // The original size is set at creation, and OpenGLSetTexture leaves it alone.
    uint32_t OpenGLGetOriginalTextureWidth(HTexture texture) { return texture->m_OriginalWidth; }
    uint32_t OpenGLGetOriginalTextureHeight(HTexture texture) { return texture->m_OriginalHeight; }

    // Leaves the given unit active, so later binds and parameter calls act on it until another
    // unit is chosen.
    void OpenGLEnableTexture(HContext context, uint32_t unit, HTexture texture)
    {
        assert(context && "context");
        assert(texture && "texture");
        assert(unit < 32 && "unit < 32");
        glActiveTexture(TEXTURE_UNIT_NAMES[unit]);
        ZV_CHECK_GL_ERROR;
        glBindTexture(GetTextureTarget(texture->m_Type), texture->m_Texture);
        ZV_CHECK_GL_ERROR;
        SetTextureParams(texture, texture->m_Params.m_MinFilter, texture->m_Params.m_MagFilter,
                         texture->m_Params.m_UWrap, texture->m_Params.m_VWrap);
    }

    void OpenGLDisableTexture(HContext context, uint32_t unit, HTexture texture)
    {
        assert(context && "context");
        assert(unit < 32 && "unit < 32");
        glActiveTexture(TEXTURE_UNIT_NAMES[unit]);
        ZV_CHECK_GL_ERROR;
        // Each unit has a separate binding per target. With a null texture only the 2D binding is
        // cleared, so a cube map on that unit stays bound.
        glBindTexture(GetTextureTarget(texture ? texture->m_Type : TEXTURE_TYPE_2D), 0);
        ZV_CHECK_GL_ERROR;
    }

    uint32_t OpenGLGetMaxTextureSize(HContext context)
    {
        return context->m_MaxTextureSize;
    }

    // m_DataState has one bit per mip level, set when an asynchronous upload is queued and cleared
    // when it is done. Uploads of levels 0 and 2 give 5, so the texture is pending until both end.
    // The acquire load pairs with the worker's clearing of the bit: a caller that sees 0 also sees
    // what the worker wrote to the record.
    uint32_t OpenGLGetTextureStatusFlags(HTexture texture)
    {
        return __atomic_load_n(&texture->m_DataState, __ATOMIC_ACQUIRE) ? TEXTURE_STATUS_DATA_PENDING : TEXTURE_STATUS_OK;
    }

    // Returns the address of the GL name inside the record, not the name itself, so the pointer is
    // good only until the texture is deleted. On failure the output is null.
    HandleResult OpenGLGetTextureHandle(HTexture texture, void** out_handle)
    {
        *out_handle = 0;
        if (!texture)
            return HANDLE_RESULT_ERROR;
        *out_handle = &texture->m_Texture;
        return HANDLE_RESULT_OK;
    }

    bool OpenGLIsTextureFormatSupported(HContext context, TextureFormat format)
    {
        // The constant is 64 bits wide so that format values from 32 to 63 can have a bit as well.
        return (context->m_TextureFormatSupport & (1ull << format)) != 0;
    }
}
