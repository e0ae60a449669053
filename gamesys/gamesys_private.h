// What the units of the game systems share: the resource and Lua module entry points that the
// registration in gamesys.cpp wires up.
#ifndef GAMESYS_GAMESYS_PRIVATE_H
#define GAMESYS_GAMESYS_PRIVATE_H

#include "gamesys/gamesys.h"

#define ZV_LOG_DOMAIN "GAMESYS"

struct lua_State;

namespace zvGameSystem
{
    // resources/res_input_binding.cpp
    zvResource::Result ResInputBindingCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResInputBindingDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResInputBindingRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_gamepads.cpp
    zvResource::Result ResGamepadMapCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResGamepadMapDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResGamepadMapRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_texture.cpp
    zvResource::Result ResTexturePreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResTextureCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResTexturePostCreate(const zvResource::ResourcePostCreateParams& params);
    zvResource::Result ResTextureDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResTextureRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_textureset.cpp
    zvResource::Result ResTextureSetPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResTextureSetCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResTextureSetDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResTextureSetRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_sprite.cpp
    zvResource::Result ResSpritePreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResSpriteCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSpriteDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSpriteRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_label.cpp
    zvResource::Result ResLabelPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResLabelCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResLabelDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResLabelRecreate(const zvResource::ResourceRecreateParams& params);

    // scripts/script_label.cpp
    void ScriptLabelRegister(const ScriptLibContext& context);

    // scripts/script_sprite.cpp
    void ScriptSpriteRegister(const ScriptLibContext& context);

    // resources/res_program.cpp
    zvResource::Result ResVertexProgramPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResVertexProgramCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResVertexProgramDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResVertexProgramRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResFragmentProgramPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResFragmentProgramCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResFragmentProgramDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResFragmentProgramRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_material.cpp
    zvResource::Result ResMaterialPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResMaterialCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResMaterialDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResMaterialRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_font_map.cpp
    zvResource::Result ResFontMapPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResFontMapCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResFontMapDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResFontMapRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_display_profiles.cpp
    zvResource::Result ResDisplayProfilesCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResDisplayProfilesDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResDisplayProfilesRecreate(const zvResource::ResourceRecreateParams& params);

    // scripts/script_window.cpp
    void ScriptWindowRegister(const ScriptLibContext& context);
    void ScriptWindowFinalize(const ScriptLibContext& context);
    void ScriptWindowOnWindowFocus(bool focus);
    void ScriptWindowOnWindowIconify(bool iconify);
    void ScriptWindowOnWindowResized(int width, int height);
    void ScriptWindowOnWindowCreated(int width, int height);
}

#endif
