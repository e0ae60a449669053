// The tile map record ("tilemapc"): the loaded grid description with its tile source and material, the
// grid's bounds in cells, and one physics grid shape per layer that collision objects naming the map
// borrow. Every cell of the description lies within the bounds and names a tile of the tile source;
// the bounds were computed without wrapping and the grid's cell count is capped, so holders index the
// cells without further checks.
#ifndef GAMESYS_RESOURCES_RES_TILEGRID_H
#define GAMESYS_RESOURCES_RES_TILEGRID_H

#include <stdint.h>

#include "gamesys/proto/tile_rsf.h"
#include "gamesys/resources/res_textureset.h"
#include "physics/physics.h"
#include "render/render.h"
#include "zvsdk/zvlib/array.h"

namespace zvGameSystem
{
    // The most cells (columns x rows x layers) a tile map may span, and the most columns or rows, so that
    // the cell arrays stay allocatable and region numbers fit the 16 bits a render entry keeps of them.
    static const uint64_t TILE_GRID_MAX_CELLS = 1u << 24;
    static const uint32_t TILE_GRID_MAX_SIDE = 1u << 20;
    static const uint32_t TILE_GRID_MAX_LAYERS = 0xffff;

    struct TileGridResource
    {
        TileGridResource();
        TextureSetResource*                   m_TextureSet; // one reference
        zvGameSystemRSF::TileGrid*            m_TileGrid;   // owned; every layer's id_hash filled
        zvArray<zvPhysics::HCollisionShape2D> m_GridShapes; // owned, one per layer (none without 2D physics)
        zvRender::HMaterial                   m_Material;   // one reference
        uint32_t                              m_ColumnCount;
        uint32_t                              m_RowCount;
        int32_t                               m_MinCellX; // cell coordinates of the lower-left cell
        int32_t                               m_MinCellY;
        uint32_t                              m_HullGeneration; // the tile source's, when m_GridShapes were made
        // Moves on with every reload of the map itself (not of its tile source alone): cell edits that
        // collision objects keep for their rebuilds belong to the map of one generation.
        uint32_t                              m_MapGeneration;
        uint32_t                              m_Dirty : 1; // set by a reload, cleared by collision objects
    };

    // After the tile source reloaded on its own (its hull generation moved on): new grid shapes over its
    // new hulls, and m_Dirty set so that collision objects over the map are rebuilt. The old shapes go;
    // objects made from them read the tile source's retired hulls until then. Nothing happens when the
    // shapes are current; on failure (logged) the map keeps its old shapes.
    void RefreshTileGridHulls(zvPhysics::HContext2D context, TileGridResource* r);
}

#endif
