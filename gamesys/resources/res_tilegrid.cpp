// "tilemapc": a grid of tile cells in layers over a tile source. Loading computes the grid's bounds in
// 64 bits (cell coordinates span the whole 32-bit range, so a 32-bit difference would wrap), refuses
// grids past the cell cap and cells that name tiles the tile source does not have, and makes one physics
// grid shape per layer. A reload builds a complete record first and only then moves it into the live
// one, so holders keep their pointer and a failed reload changes nothing.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_tilegrid.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Turns a serialized tile map into a live record and keeps it usable across reloads. Preload
    // parses the message, Create takes it over, and AcquireResources fetches the tile source and
    // material, checks the data, computes the bounds and builds the grid shapes, in that order,
    // because later steps read what earlier ones stored. Ownership gathers in one
    // TileGridResource, so ReleaseResources can undo a load that stopped partway. Recreate runs
    // the same steps on a temporary record before refilling the live one. RefreshTileGridHulls
    // handles a change of the tile source alone, detected by comparing hull generations.
    TileGridResource::TileGridResource()
    : m_TextureSet(0), m_TileGrid(0), m_Material(0), m_ColumnCount(0), m_RowCount(0), m_MinCellX(0), m_MinCellY(0),
      m_HullGeneration(0), m_MapGeneration(0), m_Dirty(0)
    {
    }

    // The number of whole frames in the coordinate data, taking m_Count as bytes and eight floats
    // per frame: 320 bytes give 10 slots. The division rounds down, so a partial frame at the end
    // does not count as a tile.
    static uint32_t TextureSetSlots(const TextureSetResource* set)
    {
        return set->m_TextureSet->m_TexCoords.m_Count / (8 * sizeof(float));
    }

    // Works on a record in whatever state AcquireResources left it, since a null pointer marks a
    // part that was not reached. The record is emptied but not deleted, so Recreate can refill the
    // live one.
    static void ReleaseResources(zvResource::HFactory factory, TileGridResource* r)
    {
        if (r->m_TextureSet)
            zvResource::Release(factory, r->m_TextureSet);
        if (r->m_Material)
            zvResource::Release(factory, r->m_Material);
        if (r->m_TileGrid)
            zvRSF::FreeMessage(r->m_TileGrid);
        for (uint32_t i = 0; i < r->m_GridShapes.Size(); ++i)
            zvPhysics::DeleteCollisionShape2D(r->m_GridShapes[i]);
        r->m_GridShapes.SetSize(0);
        r->m_TextureSet = 0;
        r->m_Material = 0;
        r->m_TileGrid = 0;
    }

    // Bounds of every cell of every layer, and the checks that let holders index cells freely.
    static zvResource::Result ComputeBounds(TileGridResource* r, const char* filename)
    {
        zvGameSystemRSF::TileGrid* grid = r->m_TileGrid;
        if (grid->m_Layers.m_Count > TILE_GRID_MAX_LAYERS)
        {
            ZV_LOG_ERROR("Tile map %s has %u layers, more than %u", filename, grid->m_Layers.m_Count,
                         TILE_GRID_MAX_LAYERS);
            return zvResource::RESULT_INVALID_DATA;
        }
        // The minimum starts at the top of the range and the maximum at the bottom, so the first
        // cell sets both. The maximum is exclusive: cells at x -3 and 4 give min -3, max 5 and 8
        // columns. A cell at INT32_MAX needs the 64-bit type.
        int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
        bool any = false;
        for (uint32_t l = 0; l < grid->m_Layers.m_Count; ++l)
        {
            zvGameSystemRSF::TileLayer& layer = grid->m_Layers.m_Data[l];
            layer.m_IdHash = zvHashString64(layer.m_Id);
            for (uint32_t c = 0; c < layer.m_Cell.m_Count; ++c)
            {
                const zvGameSystemRSF::TileCell& cell = layer.m_Cell.m_Data[c];
                any = true;
                min_x = cell.m_X < min_x ? cell.m_X : min_x;
                min_y = cell.m_Y < min_y ? cell.m_Y : min_y;
                max_x = (int64_t)cell.m_X + 1 > max_x ? (int64_t)cell.m_X + 1 : max_x;
                max_y = (int64_t)cell.m_Y + 1 > max_y ? (int64_t)cell.m_Y + 1 : max_y;
            }
        }
        if (!any)
        {
            // No cell anywhere: one empty cell at the largest coordinate, as the bounds start out.
            max_x = min_x + 1;
            max_y = min_y + 1;
        }
        uint64_t columns = (uint64_t)(max_x - min_x);
        uint64_t rows = (uint64_t)(max_y - min_y);
        uint64_t layers = grid->m_Layers.m_Count ? grid->m_Layers.m_Count : 1;
        // The side limits are tested first: with both sides at most 2^20 and at most 65535 layers
        // the product stays below 2^56, so the multiplication cannot wrap. A grid of 4096 x 4096
        // cells in one layer just fits, and a second layer is refused.
        if (columns > TILE_GRID_MAX_SIDE || rows > TILE_GRID_MAX_SIDE || columns * rows * layers > TILE_GRID_MAX_CELLS)
        {
            ZV_LOG_ERROR("Tile map %s spans %llu x %llu cells in %llu layers, more than %llu cells (at most %u a "
                         "side)", filename, (unsigned long long)columns, (unsigned long long)rows,
                         (unsigned long long)layers, (unsigned long long)TILE_GRID_MAX_CELLS, TILE_GRID_MAX_SIDE);
            return zvResource::RESULT_INVALID_DATA;
        }
        r->m_ColumnCount = (uint32_t)columns;
        r->m_RowCount = (uint32_t)rows;
        r->m_MinCellX = (int32_t)min_x;
        r->m_MinCellY = (int32_t)min_y;

        // Tiles are drawn from the tile source's frame coordinates: a cell naming a frame it lacks would
        // be read past their end. 0xffff and up to the next multiple of 65536 are empty cells.
        uint32_t slots = TextureSetSlots(r->m_TextureSet);
        for (uint32_t l = 0; l < grid->m_Layers.m_Count; ++l)
        {
            const zvGameSystemRSF::TileLayer& layer = grid->m_Layers.m_Data[l];
            for (uint32_t c = 0; c < layer.m_Cell.m_Count; ++c)
            {
                const zvGameSystemRSF::TileCell& cell = layer.m_Cell.m_Data[c];
                // Just the low 16 bits choose the tile, so 70000 is checked as 4464, while the
                // error message prints the full value. With 10 slots, tiles 0 to 9 pass and 10 is
                // refused.
                uint32_t tile = cell.m_Tile & 0xffff;
                if (tile != 0xffff && tile >= slots)
                {
                    ZV_LOG_ERROR("Tile map %s: cell (%d, %d) of layer '%s' names tile %u of a tile source with %u "
                                 "tiles", filename, cell.m_X, cell.m_Y, layer.m_Id, cell.m_Tile, slots);
                    return zvResource::RESULT_INVALID_DATA;
                }
            }
        }
        return zvResource::RESULT_OK;
    }

    // One grid shape per layer over the tile source's current hulls, centred on the grid in map units.
    static bool MakeGridShapes(zvPhysics::HContext2D context, const TileGridResource* r,
                               zvArray<zvPhysics::HCollisionShape2D>* out)
    {
        const zvGameSystemRSF::TextureSet* set = r->m_TextureSet->m_TextureSet;
        float w = (float)set->m_TileWidth;
        float h = (float)set->m_TileHeight;
        // Twice the grid's centre in cells, kept whole so that an odd number of columns loses no
        // half. With a minimum of -2, 5 columns and tiles 16 wide the sum is 1 and the position 8,
        // the middle of -32 to 48.
        int64_t sum_x = 2 * (int64_t)r->m_MinCellX + r->m_ColumnCount;
        int64_t sum_y = 2 * (int64_t)r->m_MinCellY + r->m_RowCount;
        zvPhysics::Point3 position(w * 0.5f * (float)sum_x, h * 0.5f * (float)sum_y, 0.0f);
        uint32_t layers = r->m_TileGrid->m_Layers.m_Count;
        out->SetCapacity(layers);
        for (uint32_t i = 0; i < layers; ++i)
        {
            zvPhysics::HCollisionShape2D shape =
                zvPhysics::NewGridShape2D(context, r->m_TextureSet->m_HullSet, position, set->m_TileWidth,
                                          set->m_TileHeight, r->m_RowCount, r->m_ColumnCount);
            // The shapes made so far stay in out and belong to the caller: the callers of
            // AcquireResources drop them through ReleaseResources, RefreshTileGridHulls deletes
            // them itself.
            if (!shape)
                return false;
            out->Push(shape);
        }
        return true;
    }

    // Fills r step by step and takes over grid: once stored in r, it stays there on failure for
    // the caller's ReleaseResources. With reload set the tile source is reloaded first, so that
    // the checks below see its new tiles and hulls.
    static zvResource::Result AcquireResources(zvPhysics::HContext2D context, zvResource::HFactory factory,
                                               zvGameSystemRSF::TileGrid* grid, TileGridResource* r,
                                               const char* filename, bool reload)
    {
        if (reload)
        {
            zvResource::Result rr = zvResource::ReloadResource(factory, grid->m_TileSet, 0);
            if (rr != zvResource::RESULT_OK)
            {
                // The message is not in r yet, so the caller's ReleaseResources would not find it
                // and it has to be freed here.
                zvRSF::FreeMessage(grid);
                return rr;
            }
        }
        r->m_TileGrid = grid;
        zvResource::Result res = zvResource::Get(factory, grid->m_TileSet, (void**)&r->m_TextureSet);
        if (res != zvResource::RESULT_OK)
            return res;
        res = GetWorldMaterial(factory, grid->m_Material, TILE_MAP_MATERIAL_DEFAULT, "Tile Grid", &r->m_Material);
        if (res != zvResource::RESULT_OK)
            return res;
        if (grid->m_BlendMode == zvGameSystemRSF::TileGrid::BLEND_MODE_ADD_ALPHA)
            grid->m_BlendMode = zvGameSystemRSF::TileGrid::BLEND_MODE_ADD;
        // The unsigned comparison also refuses negative values, which become very large numbers.
        if ((uint32_t)grid->m_BlendMode > (uint32_t)zvGameSystemRSF::TileGrid::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Unknown blend mode: %d in '%s'", (int)grid->m_BlendMode, filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        const zvGameSystemRSF::TextureSet* set = r->m_TextureSet->m_TextureSet;
        if (set->m_TileWidth == 0 || set->m_TileHeight == 0)
        {
            ZV_LOG_ERROR("Tile map %s: its tile source %s has no tile size", filename, grid->m_TileSet);
            return zvResource::RESULT_INVALID_DATA;
        }
        res = ComputeBounds(r, filename);
        if (res != zvResource::RESULT_OK)
            return res;

        // Recorded even when no shapes are made, so RefreshTileGridHulls takes this load as
        // current until the tile source's generation moves on.
        r->m_HullGeneration = r->m_TextureSet->m_HullGeneration;
        // A missing 2D context or hull set gives a valid map without shapes; an error is returned
        // just when a shape could not be made.
        if (context && r->m_TextureSet->m_HullSet && !MakeGridShapes(context, r, &r->m_GridShapes))
            return zvResource::RESULT_INVALID_DATA;
        return zvResource::RESULT_OK;
    }

    static uint32_t GetResourceSize(TileGridResource* r, uint32_t message_size)
    {
        return message_size + 8 * r->m_GridShapes.Capacity() + (uint32_t)sizeof(*r);
    }

    static zvGameSystemRSF::TileGrid* LoadDescription(const void* buffer, uint32_t size)
    {
        zvGameSystemRSF::TileGrid* grid = 0;
        if (zvRSF::LoadMessage(buffer, size, &grid) != zvRSF::RESULT_OK)
            return 0;
        return grid;
    }

    // Grid shapes are 2D shapes: a 3D engine gets none.
    static zvPhysics::HContext2D Context2D(void* context)
    {
        PhysicsContext* physics = (PhysicsContext*)context;
        return physics && !physics->m_3D ? physics->m_Context2D : 0;
    }

    // Leaves the parsed message in m_PreloadData for Create, which becomes its owner. The hints
    // are built from the same tile source and material settings that AcquireResources uses later.
    zvResource::Result ResTileGridPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::TileGrid* grid = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!grid)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, grid->m_TileSet);
            zvResource::PreloadHint(params.m_HintInfo, MaterialPath(grid->m_Material, TILE_MAP_MATERIAL_DEFAULT));
        }
        *params.m_PreloadData = grid;
        return zvResource::RESULT_OK;
    }

    // Uses the preloaded message if there is one and parses the buffer otherwise. From
    // AcquireResources on the message belongs to the record, so the failure path frees it once,
    // through ReleaseResources.
    zvResource::Result ResTileGridCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGameSystemRSF::TileGrid* grid = (zvGameSystemRSF::TileGrid*)params.m_PreloadData;
        if (!grid)
            grid = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!grid)
            return zvResource::RESULT_FORMAT_ERROR;
        TileGridResource* r = new TileGridResource;
        zvResource::Result res = AcquireResources(Context2D(params.m_Context), params.m_Factory, grid, r,
                                                  params.m_Filename ? params.m_Filename : "<memory>", false);
        if (res != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, r);
            delete r;
            return res;
        }
        params.m_Resource->m_Resource = r;
        params.m_Resource->m_ResourceSize = GetResourceSize(r, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResTileGridDestroy(const zvResource::ResourceDestroyParams& params)
    {
        TileGridResource* r = (TileGridResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, r);
        delete r;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResTileGridRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGameSystemRSF::TileGrid* grid = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!grid)
            return zvResource::RESULT_FORMAT_ERROR;
        TileGridResource tmp;
        zvResource::Result res = AcquireResources(Context2D(params.m_Context), params.m_Factory, grid, &tmp,
                                                  params.m_Filename ? params.m_Filename : "<memory>", true);
        if (res != zvResource::RESULT_OK)
        {
            ZV_LOG_WARNING("Failed AcquireResources, result: %i", (int)res);
            ReleaseResources(params.m_Factory, &tmp);
            return res;
        }
        TileGridResource* live = (TileGridResource*)params.m_Resource->m_Resource;
        // The old parts go after tmp holds its own references, so a tile source or material used
        // before and after the reload does not drop to zero references in between.
        ReleaseResources(params.m_Factory, live);
        // Copied field by field because the map generation and the dirty flag belong to the live
        // record and must not be replaced by tmp's zeros.
        live->m_TextureSet = tmp.m_TextureSet;
        live->m_TileGrid = tmp.m_TileGrid;
        live->m_Material = tmp.m_Material;
        live->m_ColumnCount = tmp.m_ColumnCount;
        live->m_RowCount = tmp.m_RowCount;
        live->m_MinCellX = tmp.m_MinCellX;
        live->m_MinCellY = tmp.m_MinCellY;
        live->m_GridShapes.Swap(tmp.m_GridShapes);
        live->m_HullGeneration = tmp.m_HullGeneration;
        live->m_MapGeneration++;
        live->m_Dirty = 1;
        tmp.m_TextureSet = 0;
        tmp.m_TileGrid = 0;
        tmp.m_Material = 0;
        params.m_Resource->m_ResourceSize = GetResourceSize(live, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    void RefreshTileGridHulls(zvPhysics::HContext2D context, TileGridResource* r)
    {
        if (!r->m_TextureSet || r->m_HullGeneration == r->m_TextureSet->m_HullGeneration)
            return;
        // Stored before the attempt, so a tile source that gives no shapes is tried and logged
        // once per generation, not on each call.
        r->m_HullGeneration = r->m_TextureSet->m_HullGeneration;
        if (!context || r->m_GridShapes.Empty())
            return;
        const zvGameSystemRSF::TextureSet* set = r->m_TextureSet->m_TextureSet;
        zvArray<zvPhysics::HCollisionShape2D> shapes;
        // MakeGridShapes is reached only with a tile size and a hull set. It fills a local array,
        // so the old shapes stay in use if it fails partway.
        bool ok = set->m_TileWidth != 0 && set->m_TileHeight != 0 && r->m_TextureSet->m_HullSet &&
                  MakeGridShapes(context, r, &shapes);
        if (!ok)
        {
            ZV_LOG_ERROR("Tile map: its reloaded tile source gives no grid shapes, the old hulls stay");
            for (uint32_t i = 0; i < shapes.Size(); ++i)
                zvPhysics::DeleteCollisionShape2D(shapes[i]);
            return;
        }
        for (uint32_t i = 0; i < r->m_GridShapes.Size(); ++i)
            zvPhysics::DeleteCollisionShape2D(r->m_GridShapes[i]);
        r->m_GridShapes.Swap(shapes);
        r->m_Dirty = 1;
    }
}
