// The tilemap Lua module: constants by message, and cells, bounds and layer visibility read and
// written directly in the calling script's collection. Cell coordinates are 1-based map cells as
// get_bounds reports them; tiles are 1-based with 0 for an empty cell. Every edit is passed on to the
// game object's collision objects as a grid hull change.
#include "gamesys/components/comp_tilegrid.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "gamesys/proto/tile_rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // The tile map component the URL at argument 1 names in the caller's collection, and its URL.
    static TileGridComponent* CheckTileMap(lua_State* L, zvMessage::URL* url)
    {
        // The caller's instance supplies the collection that the lookup is confined to.
        zvGameObject::HInstance instance = CheckGoInstance(L);
        uintptr_t user_data = 0;
        // url is passed straight through and may be 0: get_tile and get_bounds leave it out
        // because they post nothing.
        zvGameObject::GetComponentUserDataFromLua(L, 1, zvGameObject::GetCollection(instance), TILE_MAP_EXT,
                                                  &user_data, url, 0);
        // For tile maps the user data is the component pointer itself, so no world is needed to
        // resolve it.
        return (TileGridComponent*)user_data;
    }

    // Posts the new hull of a cell from the script to every component of the tile map's game object.
    static void PostFromScript(lua_State* L, const zvMessage::URL& tile_map, const zvRSF::Descriptor* desc,
                               const void* message, uint32_t size)
    {
        zvMessage::URL sender;
        // A sender URL exists only for script types that have one; from any other the call ends in
        // a Lua error.
        if (!zvScript::GetURL(L, &sender))
            luaL_error(L, "tilemap.set_tile is not available from this script-type.");
        // Works on a copy because the caller's URL names the tile map by its fragment. With the
        // fragment cleared the address is the whole game object, which is how its collision
        // objects come to see the message.
        zvMessage::URL receiver = tile_map;
        receiver.m_Fragment = 0;
        // A failed post is only logged. The change already made to the grid stays, and the script
        // is not told.
        zvMessage::Result r = zvMessage::Post(&sender, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, message, size, 0);
        if (r != zvMessage::RESULT_OK)
            ZV_LOG_ERROR("Could not send %s to components, result: %d.", desc->m_Name, r);
    }

    // Sent as a message like the other modules' constants, so the tile map is not looked up here.
    static int TileMap_SetConstant(lua_State* L)
    {
        zvGameSystemRSF::SetConstantTileMap msg;
        msg.m_NameHash = zvScript::CheckHashOrString(L, 2);
        msg.m_Value = *zvScript::CheckVector4(L, 3);
        PostToURLArgument(L, msg);
        return 0;
    }

    static int TileMap_ResetConstant(lua_State* L)
    {
        zvGameSystemRSF::ResetConstantTileMap msg;
        msg.m_NameHash = zvScript::CheckHashOrString(L, 2);
        PostToURLArgument(L, msg);
        return 0;
    }

    // Takes url, layer, x, y, tile, [flip_h], [flip_v]. An unknown layer or a cell outside the
    // grid is logged and returns false, while a tile index out of range is a Lua error. The grid
    // is touched only after all these checks.
    static int TileMap_SetTile(lua_State* L)
    {
        int top = lua_gettop(L);
        zvMessage::URL url;
        TileGridComponent* c = CheckTileMap(L, &url);
        zvhash_t layer_id = zvScript::CheckHashOrString(L, 2);
        uint32_t layer = GetLayerIndex(c, layer_id);
        // GetLayerIndex answers 0xffffffff for an unknown layer, so this test must come before the
        // index is used.
        if (layer == 0xffffffff)
        {
            ZV_LOG_ERROR("Could not find layer '%s'.", zvHashReverseSafe64(layer_id));
            lua_pushboolean(L, 0);
            return 1;
        }
        lua_Integer x = luaL_checkinteger(L, 3);
        lua_Integer y = luaL_checkinteger(L, 4);
        lua_Integer tile = luaL_checkinteger(L, 5);
        // Both ends are allowed, since 0 empties the cell and the count is itself the last 1-based
        // tile. With 64 tiles, 0 to 64 pass and 65 is an error.
        if (tile < 0 || tile > (lua_Integer)GetTileCount(c))
            return LuaError(L, "tilemap.set_tile called with out-of-range tile index (%d)", (int)tile);
        uint32_t cx = 0, cy = 0;
        // Lua cells are one higher than the grid's, so x 1 becomes 0 and x -2 becomes -3. The
        // values are widened to 64 bits first, so subtracting 1 from the lowest 32-bit integer
        // does not wrap. cx and cy receive the unsigned position used to address the cell.
        if (!GetTileGridCellCoord(c, (int64_t)x - 1, (int64_t)y - 1, &cx, &cy))
        {
            ZV_LOG_ERROR("Could not set the tile since the supplied tile was out of range.");
            lua_pushboolean(L, 0);
            return 1;
        }
        // Both flips are optional and count as false when left out.
        bool flip_h = top >= 6 && lua_toboolean(L, 6);
        bool flip_v = top >= 7 && lua_toboolean(L, 7);
        // Turns the 1-based tile into a 0-based one: tile 5 becomes 4. Tile 0 wraps to 0xffffffff,
        // the value an empty cell is stored and posted with.
        uint32_t hull = (uint32_t)tile - 1;
        SetTileGridTile(c, layer, cx, cy, hull, flip_h, flip_v);
        zvPhysicsRSF::SetGridShapeHull msg;
        // The layer index doubles as the shape index, y is the row and x the column. The values
        // are the same ones just written to the grid, which keeps the collision shape in step with
        // the picture once the message is handled.
        msg.m_Shape = layer;
        msg.m_Row = cy;
        msg.m_Column = cx;
        msg.m_Hull = hull;
        msg.m_FlipHorizontal = flip_h ? 1 : 0;
        msg.m_FlipVertical = flip_v ? 1 : 0;
        PostFromScript(L, url, zvPhysicsRSF::SetGridShapeHull::m_RSFDescriptor, &msg, sizeof(msg));
        lua_pushboolean(L, 1);
        return 1;
    }

    // Uses the same layer and cell checks as TileMap_SetTile, but a failure is logged and returns
    // nil, which differs from the number 0 of an empty cell.
    static int TileMap_GetTile(lua_State* L)
    {
        TileGridComponent* c = CheckTileMap(L, 0);
        zvhash_t layer_id = zvScript::CheckHashOrString(L, 2);
        uint32_t layer = GetLayerIndex(c, layer_id);
        if (layer == 0xffffffff)
        {
            ZV_LOG_ERROR("Could not find layer '%s'.", zvHashReverseSafe64(layer_id));
            lua_pushnil(L);
            return 1;
        }
        lua_Integer x = luaL_checkinteger(L, 3);
        lua_Integer y = luaL_checkinteger(L, 4);
        uint32_t cx = 0, cy = 0;
        if (!GetTileGridCellCoord(c, (int64_t)x - 1, (int64_t)y - 1, &cx, &cy))
        {
            ZV_LOG_ERROR("Could not get the tile since the supplied tile was out of range.");
            lua_pushnil(L);
            return 1;
        }
        // Pushed as it comes, without the shift that set_tile applies.
        lua_pushinteger(L, GetTileGridTile(c, layer, cx, cy));
        return 1;
    }

    // Returns x, y, width and height. The first two are moved to the script's 1-based cells: a
    // lowest cell of 0 and a width of 10 are reported as 1 and 10, so the columns run from x to x
    // + w - 1, here 1 to 10.
    static int TileMap_GetBounds(lua_State* L)
    {
        TileGridComponent* c = CheckTileMap(L, 0);
        int32_t x, y;
        uint32_t w, h;
        GetTileGridBounds(c, &x, &y, &w, &h);
        // As numbers: the lowest cell may be the largest 32-bit integer, and one more is still exact.
        lua_pushnumber(L, (lua_Number)x + 1);
        lua_pushnumber(L, (lua_Number)y + 1);
        lua_pushnumber(L, w);
        lua_pushnumber(L, h);
        return 4;
    }

    static int TileMap_SetVisible(lua_State* L)
    {
        zvMessage::URL url;
        TileGridComponent* c = CheckTileMap(L, &url);
        zvhash_t layer_id = zvScript::CheckHashOrString(L, 2);
        uint32_t layer = GetLayerIndex(c, layer_id);
        // Raises an error where set_tile and get_tile log and return, as this function has no
        // result to signal with.
        if (layer == 0xffffffff)
            return LuaError(L, "Could not find layer '%s'.", zvHashReverseSafe64(layer_id));
        // A missing third argument reads as false and hides the layer.
        bool visible = lua_toboolean(L, 3) != 0;
        SetLayerVisible(c, layer, visible);
        // Visibility reaches physics too: the shape with the layer's index is enabled or disabled
        // along with the drawing.
        zvPhysicsRSF::EnableGridShapeLayer msg;
        msg.m_Shape = layer;
        msg.m_Enable = visible ? 1 : 0;
        PostFromScript(L, url, zvPhysicsRSF::EnableGridShapeLayer::m_RSFDescriptor, &msg, sizeof(msg));
        return 0;
    }

    static const luaL_Reg TILEMAP_FUNCTIONS[] = {
        {"set_constant", TileMap_SetConstant},
        {"reset_constant", TileMap_ResetConstant},
        {"set_tile", TileMap_SetTile},
        {"get_tile", TileMap_GetTile},
        {"get_bounds", TileMap_GetBounds},
        {"set_visible", TileMap_SetVisible},
        {0, 0},
    };

    // Pops the module table again, so the stack height is unchanged.
    void ScriptTileMapRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "tilemap", TILEMAP_FUNCTIONS);
        lua_pop(L, 1);
    }
}
