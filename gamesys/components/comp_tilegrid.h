// The tile map component's callbacks and the cell operations that its messages and the tilemap Lua
// module share. Cells are addressed from the grid's lower-left cell (cx, cy >= 0); callers check them
// against GetTileGridBounds first.
#ifndef GAMESYS_COMPONENTS_COMP_TILEGRID_H
#define GAMESYS_COMPONENTS_COMP_TILEGRID_H

#include <stdint.h>

#include "gamesys/resources/res_tilegrid.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    struct TileGridComponent;

    zvGameObject::CreateResult   CompTileGridNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult   CompTileGridDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult   CompTileGridCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult   CompTileGridDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult   CompTileGridAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult   CompTileGridUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                    zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult   CompTileGridRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult   CompTileGridOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    void                         CompTileGridOnReload(const zvGameObject::ComponentOnReloadParams& params);
    zvGameObject::PropertyResult CompTileGridGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                         zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompTileGridSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // Minimum cell x and y, columns and rows.
    void     GetTileGridBounds(const TileGridComponent* component, int32_t* x, int32_t* y, uint32_t* w, uint32_t* h);
    // The cell of map cell coordinates (x, y), counted from the lower-left cell; false outside the grid.
    bool     GetTileGridCellCoord(const TileGridComponent* component, int64_t x, int64_t y, uint32_t* cx,
                                  uint32_t* cy);
    // The stored value + 1, wrapping: 0 for an empty cell, else the 1-based tile.
    uint16_t GetTileGridTile(const TileGridComponent* component, uint32_t layer, uint32_t cx, uint32_t cy);
    // Stores the low 16 bits of tile (0xffff: empty) with the flips and marks the cell's region dirty.
    void     SetTileGridTile(TileGridComponent* component, uint32_t layer, uint32_t cx, uint32_t cy, uint32_t tile,
                             bool flip_h, bool flip_v);
    void     SetLayerVisible(TileGridComponent* component, uint32_t layer, bool visible);
    // The layer's index, or 0xffffffff when the map has no such layer.
    uint32_t GetLayerIndex(const TileGridComponent* component, zvhash_t layer_id);
    // The low 16 bits of the tile count of the tile source in use.
    uint16_t GetTileCount(const TileGridComponent* component);
}

#endif
