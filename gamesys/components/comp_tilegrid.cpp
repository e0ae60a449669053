// The tile map component ("tilemapc"): a private copy of its map's cells, edited by "set_tile" and the
// tilemap module, drawn in regions of 32 x 32 cells so that empty regions cost nothing, with every
// edit passed on to the game object's collision objects as a grid hull change. Maps that share
// material, tile source, blend mode and constant overrides are drawn in one batch; all maps of a
// collection write into one vertex buffer.
#include <math.h>
#include <string.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/components/comp_tilegrid.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // Side of a region in cells. Regions at the right and top edge may cover fewer cells, so loops
    // over a region clamp its end to the column and row count.
    static const uint32_t REGION_SIZE = 32;
    // Cells store zero-based tile numbers, and this value marks a cell without a tile. Adding one
    // in 16 bits wraps it to 0, which is how GetTileGridTile reports an empty cell.
    static const uint16_t EMPTY_TILE = 0xffff;
    // Returned by GetLayerIndex when no layer matches; callers must test for it before using the
    // result as an index.
    static const uint32_t NO_LAYER = 0xffffffff;
    // The most tiles of one frame: six vertices each must stay countable in 32 bits (a negative setting
    // arrives as a huge one).
    static const uint32_t MAX_TILE_COUNT = 1u << 24;

    // The layout must match the vertex declaration made in CreateDrawStorage: three floats of
    // position, then two of texture coordinate, 20 bytes in all. Positions are already in world
    // space, which lets maps with different transforms share one draw call.
    struct TileGridVertex
    {
        float x, y, z;
        float u, v;
    };

    // One entry covers the same 32 x 32 cells in all layers of a map, not in a single layer.
    struct TileGridRegion
    {
        // Set when a cell of the region changes; until UpdateRegion clears it, m_Occupied may be
        // out of date.
        uint8_t m_Dirty : 1;
        // Set when at least one visible layer has a tile in the region. Render makes no entries
        // for regions without it.
        uint8_t m_Occupied : 1;
    };

    // Allocated in CompTileGridCreate and freed by DeleteComponent. It owns its cell arrays and
    // one reference for each override, but not m_Resource, which it only points to.
    struct TileGridComponent
    {
        struct Flags
        {
            uint16_t m_FlipHorizontal : 1;
            uint16_t m_FlipVertical : 1;
            uint16_t m_Padding : 14;
        };

        // Offset and rotation relative to the game object, fixed at creation; CompTileGridUpdate
        // combines them with the object's matrix into m_World.
        Vector3                 m_Translation;
        Quat                    m_Rotation;
        Matrix4                 m_World;
        HInstance               m_Instance;
        uint16_t*               m_Cells;     // layers x rows x columns
        Flags*                  m_CellFlags; // same layout
        zvArray<TileGridRegion> m_Regions;
        zvArray<uint8_t>        m_Layers;    // visibility of each layer
        // Batch key computed by ReHash from the draw state; maps with the same key may be drawn
        // together.
        uint32_t                m_MixedHash;
        CompRenderConstants     m_RenderConstants;
        zvRender::HMaterial     m_Material;   // override, one reference, or null
        TextureSetResource*     m_TextureSet; // override, one reference, or null
        TileGridResource*       m_Resource;
        uint32_t                m_RegionsX;
        uint32_t                m_RegionsY;
        // Number of occupied regions at the last count. Zero keeps the map out of both the matrix
        // update and the drawing.
        uint32_t                m_Occupied;
        uint8_t                 m_Enabled : 1;
        uint8_t                 m_AddedToUpdate : 1;
    };

    // Per-collection state. The vertex memory and the render objects are refilled on each pass
    // through the render list, starting at the BEGIN operation.
    struct TileGridWorld
    {
        zvRender::HRenderContext        m_RenderContext;
        // A component's position in this array is what its render entries carry, so the array must
        // not change between CompTileGridRender and the dispatch of those entries.
        zvArray<TileGridComponent*>     m_Components;
        // AddToRender receives pointers into this array, so it must not reallocate while a frame
        // is being dispatched.
        zvArray<zvRender::RenderObject> m_RenderObjects;
        zvGraphics::HVertexDeclaration  m_VertexDeclaration;
        zvGraphics::HVertexBuffer       m_VertexBuffer;
        TileGridVertex*                 m_VertexBufferData;
        TileGridVertex*                 m_VertexBufferDataEnd;
        // Next free vertex, between m_VertexBufferData and m_VertexBufferDataEnd. It moves in
        // steps of six, one tile at a time.
        TileGridVertex*                 m_VertexBufferWritePtr;
        uint32_t                        m_MaxTilemapCount;
        uint32_t                        m_MaxTileCount;
    };

    static const zvhash_t SET_TILE_HASH = zvHashString64("set_tile");

    // ---- cells ----

    static uint32_t CalculateCellIndex(const TileGridComponent* c, uint32_t layer, uint32_t cx, uint32_t cy)
    {
        // Cells lie row by row within a layer, and layer after layer. With 10 columns and 4 rows,
        // layer 1, row 2, column 3 gives (1 * 4 + 2) * 10 + 3 = 63. Nothing is range-checked here,
        // so callers must pass valid coordinates.
        const TileGridResource* r = c->m_Resource;
        return (layer * r->m_RowCount + cy) * r->m_ColumnCount + cx;
    }

    // An override set through a property wins over the resource's own tile source. Tile size,
    // frame count and texture should all be read through this function, or they could come from
    // different sources.
    static TextureSetResource* GetTextureSet(const TileGridComponent* c)
    {
        return c->m_TextureSet ? c->m_TextureSet : c->m_Resource->m_TextureSet;
    }

    static zvRender::HMaterial GetMaterial(const TileGridComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    void GetTileGridBounds(const TileGridComponent* c, int32_t* x, int32_t* y, uint32_t* w, uint32_t* h)
    {
        *x = c->m_Resource->m_MinCellX;
        *y = c->m_Resource->m_MinCellY;
        *w = c->m_Resource->m_ColumnCount;
        *h = c->m_Resource->m_RowCount;
    }

    // Converts map coordinates, which may be negative, to zero-based cell indices. With a minimum
    // of -5 and 10 columns, x = -5 gives 0, x = 4 gives 9 and x = 5 is rejected. The outputs are
    // written only on success.
    bool GetTileGridCellCoord(const TileGridComponent* c, int64_t x, int64_t y, uint32_t* cx, uint32_t* cy)
    {
        const TileGridResource* r = c->m_Resource;
        // The subtraction is done in 64 bits, so a coordinate left of the minimum comes out
        // negative and is caught below instead of wrapping to a large unsigned index.
        int64_t ix = x - r->m_MinCellX;
        int64_t iy = y - r->m_MinCellY;
        if (ix < 0 || iy < 0 || ix >= (int64_t)r->m_ColumnCount || iy >= (int64_t)r->m_RowCount)
            return false;
        *cx = (uint32_t)ix;
        *cy = (uint32_t)iy;
        return true;
    }

    // Returns a one-based tile number, with 0 for an empty cell; this is the numbering that the
    // "set_tile" message uses too.
    uint16_t GetTileGridTile(const TileGridComponent* c, uint32_t layer, uint32_t cx, uint32_t cy)
    {
        return (uint16_t)(c->m_Cells[CalculateCellIndex(c, layer, cx, cy)] + 1);
    }

    // Takes a zero-based tile, unlike GetTileGridTile's result. To clear a cell, pass a value
    // whose low 16 bits are 0xffff, such as 0 - 1 in 32 bits. Neither the coordinates nor the tile
    // are checked, so the caller has to do that first.
    void SetTileGridTile(TileGridComponent* c, uint32_t layer, uint32_t cx, uint32_t cy, uint32_t tile, bool flip_h,
                         bool flip_v)
    {
        uint32_t index = CalculateCellIndex(c, layer, cx, cy);
        c->m_Cells[index] = (uint16_t)tile;
        c->m_CellFlags[index].m_FlipHorizontal = flip_h ? 1 : 0;
        c->m_CellFlags[index].m_FlipVertical = flip_v ? 1 : 0;
        // Only marks the region; the recount waits for the next CompTileGridUpdate, so many edits
        // in one frame cost one scan. With 4 regions per row, cell (40, 70) falls in region column
        // 1, row 2, which is index 1 + 2 * 4 = 9.
        c->m_Regions[cx / REGION_SIZE + (cy / REGION_SIZE) * c->m_RegionsX].m_Dirty = 1;
    }

    void SetLayerVisible(TileGridComponent* c, uint32_t layer, bool visible)
    {
        c->m_Layers[layer] = visible ? 1 : 0;
    }

    // Compares hashes in file order and returns the first match. The index is valid for m_Layers,
    // for the cells and for the resource's layer list, as all three keep the same order.
    uint32_t GetLayerIndex(const TileGridComponent* c, zvhash_t layer_id)
    {
        const zvGameSystemRSF::TileGrid* grid = c->m_Resource->m_TileGrid;
        for (uint32_t i = 0; i < grid->m_Layers.m_Count; ++i)
            if (grid->m_Layers.m_Data[i].m_IdHash == layer_id)
                return i;
        return NO_LAYER;
    }

    // The limit follows the effective tile source, so setting another one through a property also
    // changes which tiles "set_tile" accepts.
    uint16_t GetTileCount(const TileGridComponent* c)
    {
        return (uint16_t)GetTextureSet(c)->m_TextureSet->m_TileCount;
    }

    // ---- regions ----

    static void UpdateRegion(TileGridComponent* c, uint32_t rx, uint32_t ry)
    {
        TileGridRegion& region = c->m_Regions[rx + ry * c->m_RegionsX];
        // An unchanged region keeps its earlier m_Occupied, which makes the update of a still map
        // cost one test per region.
        if (!region.m_Dirty)
            return;
        region.m_Dirty = 0;
        region.m_Occupied = 0;
        const TileGridResource* r = c->m_Resource;
        uint32_t x0 = rx * REGION_SIZE, y0 = ry * REGION_SIZE;
        // The last region of a row may be cut short: with 100 columns, region 3 starts at 96 and
        // ends at 100 instead of 128. Without the clamp the scan would run into the next row's
        // cells.
        uint32_t x1 = x0 + REGION_SIZE < r->m_ColumnCount ? x0 + REGION_SIZE : r->m_ColumnCount;
        uint32_t y1 = y0 + REGION_SIZE < r->m_RowCount ? y0 + REGION_SIZE : r->m_RowCount;
        for (uint32_t l = 0; l < c->m_Layers.Size(); ++l)
        {
            // Tiles in hidden layers do not count, so a region that has only such tiles is treated
            // as empty.
            if (!c->m_Layers[l])
                continue;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    if (c->m_Cells[CalculateCellIndex(c, l, x, y)] != EMPTY_TILE)
                    {
                        region.m_Occupied = 1;
                        // One tile settles the question, so the scan stops at the first; only
                        // empty regions are read in full.
                        return;
                    }
        }
    }

    // Rescans the dirty regions and returns how many of all regions are occupied, clean ones
    // included. The caller stores the result in m_Occupied.
    static uint32_t UpdateRegions(TileGridComponent* c)
    {
        uint32_t occupied = 0;
        for (uint32_t ry = 0; ry < c->m_RegionsY; ++ry)
            for (uint32_t rx = 0; rx < c->m_RegionsX; ++rx)
            {
                UpdateRegion(c, rx, ry);
                occupied += c->m_Regions[rx + ry * c->m_RegionsX].m_Occupied;
            }
        return occupied;
    }

    // Builds the cells from the resource, replacing earlier ones; the number of layers (0: failure).
    static uint32_t CreateTileGrid(TileGridComponent* c)
    {
        const TileGridResource* r = c->m_Resource;
        const zvGameSystemRSF::TileGrid* grid = r->m_TileGrid;
        uint32_t layers = grid->m_Layers.m_Count;
        // The resource capped the product when it was loaded.
        uint32_t n = r->m_ColumnCount * r->m_RowCount * layers;
        // Both arrays are null on first creation, where delete[] does nothing; on reload this
        // frees the previous cells. The component must therefore set these pointers to null before
        // its first call here.
        delete[] c->m_Cells;
        delete[] c->m_CellFlags;
        // At least one element is allocated, so the pointers are usable even for a map without
        // cells.
        c->m_Cells = new uint16_t[n ? n : 1];
        c->m_CellFlags = new TileGridComponent::Flags[n ? n : 1];
        // The resource lists only the cells that have a tile, so the whole grid must start out
        // empty before they are filled in.
        for (uint32_t i = 0; i < n; ++i)
            c->m_Cells[i] = EMPTY_TILE;
        memset((void*)c->m_CellFlags, 0, sizeof(TileGridComponent::Flags) * (n ? n : 1));
        c->m_Layers.SetCapacity(layers);
        c->m_Layers.SetSize(layers);
        for (uint32_t l = 0; l < layers; ++l)
        {
            const zvGameSystemRSF::TileLayer& layer = grid->m_Layers.m_Data[l];
            // Masked to one bit because CompTileGridRender adds these values up to count the
            // visible layers.
            c->m_Layers[l] = layer.m_IsVisible & 1;
            for (uint32_t k = 0; k < layer.m_Cell.m_Count; ++k)
            {
                const zvGameSystemRSF::TileCell& cell = layer.m_Cell.m_Data[k];
                // Every cell lies within the bounds (they were computed from the cells).
                uint32_t index = CalculateCellIndex(c, l, (uint32_t)((int64_t)cell.m_X - r->m_MinCellX),
                                                    (uint32_t)((int64_t)cell.m_Y - r->m_MinCellY));
                c->m_Cells[index] = (uint16_t)cell.m_Tile;
                c->m_CellFlags[index].m_FlipHorizontal = cell.m_HFlip & 1;
                c->m_CellFlags[index].m_FlipVertical = cell.m_VFlip & 1;
            }
        }
        // Rounds up so that a partly filled region still gets an entry: 100 columns give (100 +
        // 31) / 32 = 4 regions, and 40 rows give (40 + 31) / 32 = 2.
        c->m_RegionsX = (r->m_ColumnCount + REGION_SIZE - 1) / REGION_SIZE;
        c->m_RegionsY = (r->m_RowCount + REGION_SIZE - 1) / REGION_SIZE;
        uint32_t regions = c->m_RegionsX * c->m_RegionsY;
        c->m_Regions.SetCapacity(regions);
        c->m_Regions.SetSize(regions);
        for (uint32_t i = 0; i < regions; ++i)
        {
            // The regions must be dirty here, or UpdateRegions below would skip the scan and keep
            // the occupied bit as set in this loop.
            c->m_Regions[i].m_Dirty = 1;
            c->m_Regions[i].m_Occupied = 1;
        }
        c->m_Occupied = UpdateRegions(c);
        return layers;
    }

    // RenderBatch takes its draw state from the first map of a batch only, so whatever it passes
    // to SetBatchDrawState has to go into this key. The transform and the layer's z are left out,
    // since CreateVertexData already applies them to the vertices.
    static void ReHash(TileGridComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        // The effective material and tile source are hashed, so an override that equals another
        // map's own resource still lets the two share a batch.
        ReHashDrawState(&state, GetMaterial(c), GetTextureSet(c), (uint32_t)c->m_Resource->m_TileGrid->m_BlendMode);
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
    }

    // ---- worlds and components ----

    zvGameObject::CreateResult CompTileGridNewWorld(const ComponentNewWorldParams& params)
    {
        TilemapContext* context = (TilemapContext*)params.m_Context;
        TileGridWorld* world = new TileGridWorld;
        world->m_RenderContext = context->m_RenderContext;
        // Render entries keep a component's index in 16 bits.
        world->m_MaxTilemapCount = context->m_MaxTilemapCount < 0xffff ? context->m_MaxTilemapCount : 0xffff;
        world->m_MaxTileCount = context->m_MaxTileCount;
        // At the cap, 6 * 16777216 = 100663296 vertices of 20 bytes make 2013265920 bytes, so the
        // byte count computed at the end of a frame fits in 32 bits as well.
        if (world->m_MaxTileCount > MAX_TILE_COUNT)
        {
            ZV_LOG_WARNING("tilemap.max_tile_count %u is above the most tiles a frame can draw (%u); using %u.",
                           world->m_MaxTileCount, MAX_TILE_COUNT, MAX_TILE_COUNT);
            world->m_MaxTileCount = MAX_TILE_COUNT;
        }
        // The capacity is fixed here, and CompTileGridCreate refuses further maps once it is
        // reached, which keeps every index below 0xffff.
        world->m_Components.SetCapacity(world->m_MaxTilemapCount);
        // A null declaration means that the drawing storage has not been made yet;
        // CreateDrawStorage and CompTileGridRender both test for it.
        world->m_VertexDeclaration = 0;
        world->m_VertexBuffer = 0;
        world->m_VertexBufferData = 0;
        world->m_VertexBufferDataEnd = 0;
        world->m_VertexBufferWritePtr = 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // Frees the world's own storage, but not the components in its list. They are freed in
    // CompTileGridDestroy, so they have to be destroyed before this runs.
    zvGameObject::CreateResult CompTileGridDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        DeleteDeviceBuffers(world->m_VertexDeclaration, world->m_VertexBuffer, 0);
        delete[] world->m_VertexBufferData;
        delete world;
        return CREATE_RESULT_OK;
    }

    // The drawing storage, made at the first tile map of a world that draws.
    static void CreateDrawStorage(TileGridWorld* world)
    {
        // The declaration doubles as the "already made" mark. Without a render context nothing is
        // allocated, and the world's maps still keep cells and take messages.
        if (world->m_VertexDeclaration || !world->m_RenderContext)
            return;
        // Just a starting size; CompTileGridRender raises it to the frame's entry count when
        // needed.
        world->m_RenderObjects.SetCapacity(4);
        zvGraphics::HContext gc = zvRender::GetGraphicsContext(world->m_RenderContext);
        zvGraphics::VertexElement ve[] = {{"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                                          {"texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, false}};
        world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(gc, ve, 2);
        world->m_VertexBuffer = zvGraphics::NewVertexBuffer(gc, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        // All maps of the world share this budget in each pass. A limit of 2048 tiles gives 12288
        // vertices, or 245760 bytes. A limit of 0 allocates one unused vertex and leaves the end
        // equal to the start, so the first tile already counts as too many.
        uint32_t vertices = world->m_MaxTileCount * 6;
        world->m_VertexBufferData = new TileGridVertex[vertices ? vertices : 1];
        world->m_VertexBufferDataEnd = world->m_VertexBufferData + vertices;
        world->m_VertexBufferWritePtr = world->m_VertexBufferData;
    }

    // Also used when creation fails, so the overrides and both cell pointers must have been set,
    // if only to null, before it is called.
    static void DeleteComponent(zvResource::HFactory factory, TileGridComponent* c)
    {
        // Only overrides hold a reference of their own; the material and tile source that come
        // from m_Resource are not released here.
        if (c->m_Material)
            zvResource::Release(factory, c->m_Material);
        if (c->m_TextureSet)
            zvResource::Release(factory, c->m_TextureSet);
        delete[] c->m_Cells;
        delete[] c->m_CellFlags;
        delete c;
    }

    zvGameObject::CreateResult CompTileGridCreate(const ComponentCreateParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        // Checked before anything is allocated, so this failure leaves nothing to free.
        if (world->m_Components.Full())
        {
            ZV_LOG_ERROR("Tilemap could not be created since the tilemap buffer is full (%d). You can change this "
                         "with the config setting tilemap.max_count", world->m_Components.Capacity());
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        TileGridComponent* c = new TileGridComponent;
        c->m_Translation = Vector3(params.m_Position);
        c->m_Rotation = params.m_Rotation;
        c->m_World = Matrix4::identity();
        c->m_Instance = params.m_Instance;
        c->m_Cells = 0;
        c->m_CellFlags = 0;
        c->m_MixedHash = 0;
        c->m_Material = 0;
        c->m_TextureSet = 0;
        c->m_Resource = (TileGridResource*)params.m_Resource;
        c->m_RegionsX = 0;
        c->m_RegionsY = 0;
        c->m_Occupied = 0;
        c->m_Enabled = 1;
        c->m_AddedToUpdate = 0;
        // A map without layers is refused. The component has not been added to the world's list
        // yet, so deleting it is enough to undo the creation.
        if (CreateTileGrid(c) == 0)
        {
            DeleteComponent(zvGameObject::GetFactory(params.m_Instance), c);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        CreateDrawStorage(world);
        world->m_Components.Push(c);
        // Needs m_Resource and the null overrides set above, since the key is built from the
        // effective material and tile source.
        ReHash(c);
        *params.m_UserData = (uintptr_t)c;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompTileGridDestroy(const ComponentDestroyParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        TileGridComponent* c = (TileGridComponent*)*params.m_UserData;
        uint32_t i = 0;
        while (i < world->m_Components.Size() && world->m_Components[i] != c)
            ++i;
        assert(i < world->m_Components.Size());
        // The last component moves into the freed place, so indices are not stable across a
        // destroy. That is why user data holds the pointer and only the render entries hold an
        // index.
        world->m_Components.EraseSwap(i);
        DeleteComponent(zvGameObject::GetFactory(params.m_Instance), c);
        return CREATE_RESULT_OK;
    }

    // Until this is called the map is neither updated nor drawn, though it already accepts
    // messages and properties.
    zvGameObject::CreateResult CompTileGridAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((TileGridComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompTileGridUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            TileGridComponent* c = world->m_Components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Must come before the test below: an edit may have put the first tile into an empty
            // map or removed the last one.
            c->m_Occupied = UpdateRegions(c);
            if (!c->m_Occupied)
                continue;
            Matrix4 local = Matrix4::rotation(c->m_Rotation);
            local.setTranslation(c->m_Translation);
            const Matrix4& go = zvGameObject::GetWorldMatrix(c->m_Instance);
            // The game object decides whether its scale also applies along z. If not, the
            // translation's z stays unscaled, so scaling the object does not change the draw
            // depth. OnSetTile makes the same choice for the inverse.
            c->m_World = zvGameObject::ScaleAlongZ(c->m_Instance) ? go * local : zvTransform::MulNoScaleZ(go, local);
        }
        return UPDATE_RESULT_OK;
    }

    // ---- drawing ----

    static bool Drawable(const TileGridComponent* c)
    {
        return c->m_Enabled && c->m_AddedToUpdate && c->m_Occupied;
    }

    // Turns the entries from begin to end, which are indices into buf, into six world-space
    // vertices per tile, appended at the write pointer. The order of the indices is the order of
    // drawing within the batch.
    static void CreateVertexData(TileGridWorld* world, zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("TileGrid", "CreateVertexData");
        for (uint32_t* i = begin; i != end; ++i)
        {
            // Unpacks what CompTileGridRender stored, 16 bits each from the lowest up: component,
            // layer, region column, region row.
            uint64_t user_data = buf[*i].m_UserData;
            TileGridComponent* c = world->m_Components[(uint32_t)(user_data & 0xffff)];
            uint32_t layer = (uint32_t)((user_data >> 16) & 0xffff);
            uint32_t rx = (uint32_t)((user_data >> 32) & 0xffff);
            uint32_t ry = (uint32_t)((user_data >> 48) & 0xffff);
            const TileGridResource* r = c->m_Resource;
            TextureSetResource* set = GetTextureSet(c);
            const float* tex_coords = (const float*)set->m_TextureSet->m_TexCoords.m_Data;
            // A tile source set through a property may have fewer frames than the cells name.
            uint32_t slots = set->m_TextureSet->m_TexCoords.m_Count / (8 * sizeof(float));
            float w = (float)set->m_TextureSet->m_TileWidth;
            float h = (float)set->m_TextureSet->m_TileHeight;
            float z = r->m_TileGrid->m_Layers.m_Data[layer].m_Z;
            uint32_t x_begin = rx * REGION_SIZE, y_begin = ry * REGION_SIZE;
            uint32_t x_end = x_begin + REGION_SIZE < r->m_ColumnCount ? x_begin + REGION_SIZE : r->m_ColumnCount;
            uint32_t y_end = y_begin + REGION_SIZE < r->m_RowCount ? y_begin + REGION_SIZE : r->m_RowCount;
            for (uint32_t y = y_begin; y < y_end; ++y)
            {
                for (uint32_t x = x_begin; x < x_end; ++x)
                {
                    uint32_t index = CalculateCellIndex(c, layer, x, y);
                    uint16_t tile = c->m_Cells[index];
                    if (tile == EMPTY_TILE || tile >= slots)
                        continue;
                    // One test per tile is enough, because the capacity is a multiple of six and
                    // the pointer moves by six.
                    if (world->m_VertexBufferWritePtr >= world->m_VertexBufferDataEnd)
                    {
                        ZV_LOG_ERROR("Out of tiles to render (%zu). You can change this with the game.project setting "
                                     "tilemap.max_tile_count",
                                     (size_t)(world->m_VertexBufferDataEnd - world->m_VertexBufferData) / 6);
                        // Stops the whole batch, not just this region. Tiles written so far are
                        // kept and still drawn.
                        return;
                    }
                    // Widened to 64 bits before adding, so a negative minimum stays negative next
                    // to the unsigned x: with a minimum of -3, x = 0 and 16-unit tiles, x0 is -48.
                    float x0 = (float)((int64_t)r->m_MinCellX + x) * w;
                    float y0 = (float)((int64_t)r->m_MinCellY + y) * h;
                    float x1 = x0 + w, y1 = y0 + h;
                    const TileGridComponent::Flags& flags = c->m_CellFlags[index];
                    // The two flags select one of four orders: 0 for no flip, 1 for horizontal, 2
                    // for vertical and 3 for both. A flip changes which u/v pair a corner gets,
                    // never the corner positions.
                    const uint8_t* order = TEX_COORD_ORDER[flags.m_FlipHorizontal + 2 * flags.m_FlipVertical];
                    const float* uv = tex_coords + tile * 8;
                    // Two triangles that share the diagonal from (x0, y0) to (x1, y1).
                    // TEX_COORD_ORDER is read with the same k, so the order of these corners must
                    // not change on its own.
                    const float corners[6][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
                    TileGridVertex* v = world->m_VertexBufferWritePtr;
                    for (uint32_t k = 0; k < 6; ++k)
                    {
                        Vector4 p = c->m_World * Point3(corners[k][0], corners[k][1], z);
                        v[k].x = p.getX();
                        v[k].y = p.getY();
                        v[k].z = p.getZ();
                        v[k].u = uv[order[k] * 2];
                        v[k].v = uv[order[k] * 2 + 1];
                    }
                    world->m_VertexBufferWritePtr += 6;
                }
            }
        }
    }

    static void RenderBatch(TileGridWorld* world, zvRender::HRenderContext render_context,
                            zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("TileGrid", "RenderBatch");
        // The batch key is equal for all entries, so the first component can stand for the whole
        // batch in material, texture, constants and blend mode.
        TileGridComponent* first = world->m_Components[(uint32_t)(buf[*begin].m_UserData & 0xffff)];
        assert(first->m_Enabled);
        TextureSetResource* set = GetTextureSet(first);
        // The start is taken before and the count after CreateVertexData, so the draw call covers
        // just the vertices this batch added.
        uint32_t vertex_start = (uint32_t)(world->m_VertexBufferWritePtr - world->m_VertexBufferData);
        CreateVertexData(world, buf, begin, end);
        uint32_t vertex_count = (uint32_t)(world->m_VertexBufferWritePtr - world->m_VertexBufferData) - vertex_start;
        // The capacity was grown to the frame's entry count before the list was submitted, so render
        // objects already handed over never move.
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        ro.Init();
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_VertexBuffer = world->m_VertexBuffer;
        ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        ro.m_VertexStart = vertex_start;
        ro.m_VertexCount = vertex_count;
        // Blend modes were checked when the resource was made.
        SetBatchDrawState(&ro, GetMaterial(first), set->m_Texture, first->m_RenderConstants,
                          (uint32_t)first->m_Resource->m_TileGrid->m_BlendMode);
        zvRender::AddToRender(render_context, &ro);
    }

    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case zvRender::RENDER_LIST_OPERATION_BEGIN:
            // Rewinding here gives each pass the full tile budget and drops the previous render
            // objects. The batches then append, and END uploads everything in one go.
            world->m_VertexBufferWritePtr = world->m_VertexBufferData;
            world->m_RenderObjects.SetSize(0);
            break;
        case zvRender::RENDER_LIST_OPERATION_BATCH:
            RenderBatch(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            break;
        case zvRender::RENDER_LIST_OPERATION_END:
        {
            // The upload waits until the last batch is written. Render objects refer to the buffer
            // by handle and vertex offset, so they can be set up before their data is uploaded.
            uint32_t vertices = (uint32_t)(world->m_VertexBufferWritePtr - world->m_VertexBufferData);
            uint32_t bytes = vertices * sizeof(TileGridVertex);
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, 0, 0, zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            // The call above replaces the contents with zero bytes before the new data is set, and
            // only the vertices used in this pass are passed on, not the full capacity.
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_VertexBufferData,
                                            zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            ZV_COUNTER("TileGridVertexBuffer", bytes);
            ZV_COUNTER("TileGridTileCount", vertices);
            break;
        }
        default:
            break;
        }
    }

    // Runs in two passes: the first finds an upper bound for the entries, the second writes one
    // entry per visible layer and occupied region. Vertices are made later, when the render list
    // calls RenderListDispatch.
    zvGameObject::UpdateResult CompTileGridRender(const ComponentsRenderParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        zvRender::HRenderContext rc = world->m_RenderContext;
        if (world->m_Components.Empty() || !rc || !world->m_VertexDeclaration)
            return UPDATE_RESULT_OK;
        uint32_t count = 0;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            TileGridComponent* c = world->m_Components[i];
            if (!Drawable(c))
                continue;
            uint32_t visible = 0;
            for (uint32_t l = 0; l < c->m_Layers.Size(); ++l)
                visible += c->m_Layers[l];
            // Counts empty regions too, so it is an upper bound: 4 x 2 regions with 3 visible
            // layers reserve 24 entries, even if few are used.
            count += c->m_RegionsX * c->m_RegionsY * visible;
        }
        if (count == 0)
            return UPDATE_RESULT_OK;
        // Each batch has at least one entry, so a capacity of one render object per entry always
        // suffices.
        if (world->m_RenderObjects.Capacity() < count)
            world->m_RenderObjects.SetCapacity(count);
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(rc, count);
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(rc, RenderListDispatch, world);
        zvRender::RenderListEntry* write = entries;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            TileGridComponent* c = world->m_Components[i];
            if (!Drawable(c))
                continue;
            // Constants may have changed since the key was built; the key has to be renewed before
            // it is copied into the entries, or the map could be batched with others that no
            // longer match.
            if (AreRenderConstantsUpdated(&c->m_RenderConstants))
                ReHash(c);
            const zvGameSystemRSF::TextureSet* set = GetTextureSet(c)->m_TextureSet;
            uint32_t tag_list_key = zvRender::GetMaterialTagListKey(GetMaterial(c));
            for (uint32_t l = 0; l < c->m_Layers.Size(); ++l)
            {
                if (!c->m_Layers[l])
                    continue;
                float z = c->m_Resource->m_TileGrid->m_Layers.m_Data[l].m_Z;
                for (uint32_t ry = 0; ry < c->m_RegionsY; ++ry)
                {
                    for (uint32_t rx = 0; rx < c->m_RegionsX; ++rx)
                    {
                        if (!c->m_Regions[rx + ry * c->m_RegionsX].m_Occupied)
                            continue;
                        Vector4 p = c->m_World * Point3((float)(rx * set->m_TileWidth), (float)(ry * set->m_TileHeight), z);
                        write->m_WorldPosition = Point3(p.getX(), p.getY(), p.getZ());
                        write->m_Order = 0;
                        // Component 2, layer 1, region column 3, row 0 packs to
                        // 0x0000000300010002. CreateVertexData must unpack the fields with the
                        // same shifts.
                        write->m_UserData = (uint64_t)i | ((uint64_t)l << 16) | ((uint64_t)rx << 32) |
                                            ((uint64_t)ry << 48);
                        write->m_BatchKey = c->m_MixedHash;
                        write->m_TagListKey = tag_list_key;
                        write->m_Dispatch = dispatch;
                        write->m_MinorOrder = 0;
                        write->m_MajorOrder = zvRender::RENDER_ORDER_WORLD;
                        ++write;
                    }
                }
            }
        }
        // Only the entries written are submitted; the rest of the allocation was for regions that
        // turned out empty.
        if (write != entries)
            zvRender::RenderListSubmit(rc, entries, write);
        return UPDATE_RESULT_OK;
    }

    // ---- messages ----

    // Tells every component of the game object (its collision objects) of a cell's new hull.
    static zvMessage::Result PostHull(const zvMessage::URL& from, uint32_t layer, uint32_t cx, uint32_t cy,
                                      uint32_t hull, bool flip_h, bool flip_v)
    {
        zvPhysicsRSF::SetGridShapeHull message;
        message.m_Shape = layer;
        message.m_Row = cy;
        message.m_Column = cx;
        message.m_Hull = hull;
        message.m_FlipHorizontal = flip_h ? 1 : 0;
        message.m_FlipVertical = flip_v ? 1 : 0;
        // The receiver is the sender's own address with the fragment cleared, which widens it from
        // this component to the whole game object.
        zvMessage::URL receiver = from;
        receiver.m_Fragment = 0;
        const zvRSF::Descriptor* desc = zvPhysicsRSF::SetGridShapeHull::m_RSFDescriptor;
        return zvMessage::Post(&from, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message), 0);
    }

    // Handles "set_tile" by checking size, layer, tile and position in turn before changing
    // anything, because SetTileGridTile checks nothing itself.
    static zvGameObject::UpdateResult OnSetTile(TileGridComponent* c, zvMessage::Message* m)
    {
        if (m->m_DataSize < sizeof(zvGameSystemRSF::SetTile))
        {
            LogMessageError(m, "The message is too short (%u bytes).", m->m_DataSize);
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const zvGameSystemRSF::SetTile* msg = (const zvGameSystemRSF::SetTile*)m->m_Data;
        uint32_t layer = GetLayerIndex(c, msg->m_LayerId);
        if (layer == NO_LAYER)
        {
            ZV_LOG_ERROR("Could not find layer %s when handling message %s.", zvHashReverseSafe64(msg->m_LayerId),
                         "set_tile");
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // The lua path checks the same: a tile past the tile source would be drawn from coordinates past
        // the end of its frames.
        uint16_t tile_count = GetTileCount(c);
        // Message tiles are one-based with 0 for clearing, so the count itself is still valid:
        // with 20 tiles, 20 is stored as 19 and 21 is refused.
        if (msg->m_Tile > tile_count)
        {
            ZV_LOG_ERROR("Could not set the tile since the supplied tile index (%u) was out of range (%u tiles).",
                         msg->m_Tile, tile_count);
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // The message gives a world position, so it is taken back into the game object's space
        // before being divided by the tile size.
        zvTransform::Transform inv = zvTransform::Inv(zvGameObject::GetWorldTransform(c->m_Instance));
        Point3 p = zvGameObject::ScaleAlongZ(c->m_Instance) ? zvTransform::Apply(inv, msg->m_Position)
                                                            : zvTransform::ApplyNoScaleZ(inv, msg->m_Position);
        const zvGameSystemRSF::TextureSet* set = GetTextureSet(c)->m_TextureSet;
        // Rounding down matters for negative positions: with 16-unit tiles, -0.5 belongs to cell
        // -1, where plain truncation would give 0.
        double fx = floor((double)p.getX() / set->m_TileWidth);
        double fy = floor((double)p.getY() / set->m_TileHeight);
        uint32_t cx = 0, cy = 0;
        // Anything this far out (or not a number) is outside every grid; the bound keeps the integer
        // conversion defined.
        const double far = 1e12;
        // Written as a negated "less than" because comparisons with NaN are false, so NaN is
        // refused too. The offsets are read as signed, so 0xffffffff moves one cell to the left or
        // down. The conversion to integers runs only once the bound holds.
        if (!(fabs(fx) < far && fabs(fy) < far) ||
            !GetTileGridCellCoord(c, (int64_t)fx + (int32_t)msg->m_Dx, (int64_t)fy + (int32_t)msg->m_Dy, &cx, &cy))
        {
            ZV_LOG_ERROR("Could not set the tile since the supplied tile was out of range.");
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // For tile 0 the subtraction gives 0xffffffff, which is cut to EMPTY_TILE in the cell and
        // sent in full as the hull. The cell also loses any flip it had.
        SetTileGridTile(c, layer, cx, cy, msg->m_Tile - 1, false, false);
        zvMessage::Result r = PostHull(m->m_Receiver, layer, cx, cy, msg->m_Tile - 1, false, false);
        if (r != zvMessage::RESULT_OK)
        {
            LogMessageError(m, "Could not send %s to components, result: %d.", "set_grid_shape_hull", r);
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return UPDATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompTileGridOnMessage(const ComponentOnMessageParams& params)
    {
        TileGridComponent* c = (TileGridComponent*)*params.m_UserData;
        zvMessage::Message* m = params.m_Message;
        bool enable;
        // Does not return here; the descriptor tests below simply find no match for a message that
        // is none of theirs.
        if (ReadEnableMessage(m, &enable))
            c->m_Enabled = enable;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        // The descriptor is compared as well as the name, so a message that merely bears this name
        // is not read as a SetTile structure.
        if (m->m_Id == SET_TILE_HASH && desc == zvGameSystemRSF::SetTile::m_RSFDescriptor)
            return OnSetTile(c, m);
        if (desc == zvGameSystemRSF::SetConstantTileMap::m_RSFDescriptor &&
            m->m_DataSize >= sizeof(zvGameSystemRSF::SetConstantTileMap))
        {
            const zvGameSystemRSF::SetConstantTileMap* msg = (const zvGameSystemRSF::SetConstantTileMap*)m->m_Data;
            SetComponentConstant(&c->m_RenderConstants, GetMaterial(c), msg->m_NameHash, PropertyVar(msg->m_Value));
            // The constants are part of the batch key, so it is rebuilt at once and the next
            // render separates this map from those with other values.
            ReHash(c);
        }
        else if (desc == zvGameSystemRSF::ResetConstantTileMap::m_RSFDescriptor &&
                 m->m_DataSize >= sizeof(zvGameSystemRSF::ResetConstantTileMap))
        {
            const zvGameSystemRSF::ResetConstantTileMap* msg = (const zvGameSystemRSF::ResetConstantTileMap*)m->m_Data;
            // Rehashes only if clearing the constant reported a change.
            if (ClearRenderConstant(&c->m_RenderConstants, msg->m_NameHash))
                ReHash(c);
        }
        return UPDATE_RESULT_OK;
    }

    void CompTileGridOnReload(const ComponentOnReloadParams& params)
    {
        TileGridComponent* c = (TileGridComponent*)*params.m_UserData;
        // The new resource must be in place first, because CreateTileGrid reads size, layers and
        // cells through it. Cells and layer visibility are then taken from the resource again,
        // replacing what was changed at run time, while overrides and constants stay.
        c->m_Resource = (TileGridResource*)params.m_Resource;
        if (CreateTileGrid(c) == 0)
            ZV_LOG_ERROR("Could not recreate tile grid component, not reloaded.");
    }

    // ---- properties ----

    zvGameObject::PropertyResult CompTileGridGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        TileGridComponent* c = (TileGridComponent*)*params.m_UserData;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        // Returns the resource in effect, whether it is an override or the map's own. Any id other
        // than the two resource properties is looked up as a material constant.
        if (params.m_PropertyId == PROP_MATERIAL)
            return GetResourceProperty(factory, GetMaterial(c), out);
        if (params.m_PropertyId == PROP_TILE_SOURCE)
            return GetResourceProperty(factory, GetTextureSet(c), out);
        return GetComponentConstant(&c->m_RenderConstants, GetMaterial(c), params.m_PropertyId, out, true);
    }

    zvGameObject::PropertyResult CompTileGridSetProperty(const ComponentSetPropertyParams& params)
    {
        TileGridComponent* c = (TileGridComponent*)*params.m_UserData;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        PropertyResult r;
        if (params.m_PropertyId == PROP_MATERIAL)
            r = SetResourceProperty(factory, params.m_Value, MATERIAL_EXT_HASH, (void**)&c->m_Material);
        else if (params.m_PropertyId == PROP_TILE_SOURCE)
            r = SetResourceProperty(factory, params.m_Value, TEXTURE_SET_EXT_HASH, (void**)&c->m_TextureSet);
        else
            r = SetComponentConstant(&c->m_RenderConstants, GetMaterial(c), params.m_PropertyId, params.m_Value);
        // Each of the three branches changes something that goes into the batch key; after a
        // refused value the old key is kept.
        if (r == PROPERTY_RESULT_OK)
            ReHash(c);
        return r;
    }
}
