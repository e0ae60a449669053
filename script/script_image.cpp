// image.load: PNG or JPEG bytes to { width, height, type, buffer }.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_image.h"

#include "zvsdk/zvlib/log.h"
#include "zvlib/image.h"

namespace zvScript
{
    // Decodes image bytes handed over by a script into a Lua table of raw pixels. InitializeImage
    // registers the decoder and publishes the type names as module constants, so a script can
    // compare a result's type field with them. Image_Load checks the pixel format before it builds
    // the table, copies the pixels into a Lua string and then frees the decoded image.
    static const char* TYPE_NAME_RGB = "rgb";
    static const char* TYPE_NAME_RGBA = "rgba";
    static const char* TYPE_NAME_LUMINANCE = "l";

    // Null stands for a format without a Lua name; Image_Load turns it into an error.
    static const char* TypeName(zvImage::Type type)
    {
        switch (type)
        {
            case zvImage::TYPE_RGB:       return TYPE_NAME_RGB;
            case zvImage::TYPE_RGBA:      return TYPE_NAME_RGBA;
            case zvImage::TYPE_LUMINANCE: return TYPE_NAME_LUMINANCE;
        }
        return 0;
    }

    static int Image_Load(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        size_t size = 0;
        const char* bytes = luaL_checklstring(L, 1, &size);
        // Only a second argument of its own turns premultiplication on.
        bool premultiply = lua_gettop(L) == 2 && lua_toboolean(L, 2);

        zvImage::Image image;
        zvImage::Result result = zvImage::Load(bytes, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size, premultiply, &image);
        if (result != zvImage::RESULT_OK)
        {
            // Bytes that do not decode give nil and a warning, not an error, so the script has to
            // test the result.
            ZV_LOG_WARNING("failed to load image (%d)", (int)result);
            lua_pushnil(L);
            return 1;
        }
        uint32_t bytes_per_pixel = zvImage::BytesPerPixel(image.m_Type);
        const char* type_name = TypeName(image.m_Type);
        if (bytes_per_pixel == 0 || type_name == 0)
        {
            // Read out before Free, because the error message still needs it.
            int type = (int)image.m_Type;
            zvImage::Free(&image);
            return ZV_LUA_ERROR("unknown image type %d", type);
        }

        lua_createtable(L, 0, 4);
        lua_pushinteger(L, (lua_Integer)image.m_Width);
        lua_setfield(L, -2, "width");
        lua_pushinteger(L, (lua_Integer)image.m_Height);
        lua_setfield(L, -2, "height");
        lua_pushstring(L, type_name);
        lua_setfield(L, -2, "type");
        // The explicit length lets zero bytes in the pixels through: 4 by 2 pixels at 3 bytes each
        // make 24.
        lua_pushlstring(L, (const char*)image.m_Buffer, (size_t)image.m_Width * image.m_Height * bytes_per_pixel);
        lua_setfield(L, -2, "buffer");
        zvImage::Free(&image);
        return 1;
    }

    void InitializeImage(lua_State* L)
    {
        static const luaL_Reg IMAGE_FUNCTIONS[] = {
            { "load", Image_Load },
            { 0, 0 },
        };
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_register(L, "image", IMAGE_FUNCTIONS);
        lua_pushstring(L, TYPE_NAME_RGB);
        lua_setfield(L, -2, "TYPE_RGB");
        lua_pushstring(L, TYPE_NAME_RGBA);
        lua_setfield(L, -2, "TYPE_RGBA");
        lua_pushstring(L, TYPE_NAME_LUMINANCE);
        lua_setfield(L, -2, "TYPE_LUMINANCE");
        lua_pop(L, 1);
    }
}
