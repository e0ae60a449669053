// "texturesetc": a texture with named animations over its frame slots. Loading checks every index the
// description holds against the arrays it points into (frame slots against the coordinates, the
// geometry table and its outlines, hull ranges against the points) and refuses a file that would make a
// holder read outside them. A reload builds a complete record first and only then moves it into the
// live one, so holders keep their pointer and a failed reload changes nothing.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_textureset.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Loads, reloads and frees the texture set records that sprites draw from. Preload parses the
    // description and hints at its texture; create and recreate both run AcquireResources, which
    // validates the message, gets the texture and derives the hull set, geometry maxima and
    // animation index. The record then owns the message and the texture reference until
    // ReleaseResources gives them back. In the corner table, a flip permutes the corners of row 0:
    // the horizontal row swaps 0 with 3 and 1 with 2, the vertical row swaps 0 with 1 and 2 with
    // 3.
    const uint8_t TEX_COORD_ORDER[4][6] = {
        {0, 1, 2, 2, 3, 0},
        {3, 2, 1, 1, 0, 3},
        {1, 0, 3, 3, 2, 1},
        {2, 3, 0, 0, 1, 2},
    };

    // Structure of the description that no array index may escape. Hull and frame-slot ranges give
    // RESULT_INVALID_DATA, broken outlines and tile sizes RESULT_FORMAT_ERROR; both with a log line.
    static zvResource::Result Validate(const zvGameSystemRSF::TextureSet* set, const char* path)
    {
        // The coordinate arrays are counted in bytes. A frame slot is four corners of two floats,
        // 32 bytes, so 320 bytes hold 10 slots; the division drops an incomplete slot at the end.
        // Dimensions take two floats, 8 bytes, per slot.
        uint32_t slots = set->m_TexCoords.m_Count / (8 * sizeof(float));
        uint32_t dims = set->m_TexDims.m_Count / (2 * sizeof(float));
        uint32_t points = set->m_CollisionHullPoints.m_Count / 2;
        if (set->m_TileWidth == 1 || set->m_TileHeight == 1)
        {
            // Hull points are normalised by the tile size minus one.
            ZV_LOG_ERROR("Texture set %s has tiles of %u x %u pixels; tiles must be at least 2 pixels", path,
                         set->m_TileWidth, set->m_TileHeight);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        for (uint32_t i = 0; i < set->m_ConvexHulls.m_Count; ++i)
        {
            const zvGameSystemRSF::ConvexHull& h = set->m_ConvexHulls.m_Data[i];
            // The sum is made in 64 bits so that a huge index cannot wrap around to a small one.
            // With 8 points, index 4 and count 4 just fit, while index 5 and count 4 do not. The
            // 0xffff limits are there because AcquireResources narrows both values to uint16_t.
            if ((uint64_t)h.m_Index + h.m_Count > points || h.m_Index > 0xffff || h.m_Count > 0xffff)
            {
                ZV_LOG_ERROR("Texture set %s: hull %u (points %u to %u) lies outside its %u points", path, i, h.m_Index,
                             h.m_Index + h.m_Count, points);
                return zvResource::RESULT_INVALID_DATA;
            }
        }
        for (uint32_t i = 0; i < set->m_Animations.m_Count; ++i)
        {
            const zvGameSystemRSF::TextureSetAnimation& a = set->m_Animations.m_Data[i];
            bool has_geometry = set->m_Geometries.m_Count > 0;
            // Frames run from m_Start up to but not including m_End, so an empty range is refused
            // and m_End may equal the slot count. Dimensions and geometry are optional and limit
            // the range only when present. The unsigned cast makes a negative playback value fail
            // the same test as one above 6.
            if (a.m_Start >= a.m_End || a.m_End > slots || (set->m_TexDims.m_Count && a.m_End > dims) ||
                (has_geometry && a.m_End > set->m_FrameIndices.m_Count) || (uint32_t)a.m_Playback > 6)
            {
                ZV_LOG_ERROR("Texture set %s: animation '%s' (frames %u to %u, playback %d) lies outside its %u frames",
                             path, a.m_Id, a.m_Start, a.m_End, (int)a.m_Playback, slots);
                return zvResource::RESULT_INVALID_DATA;
            }
        }
        for (uint32_t i = 0; i < set->m_FrameIndices.m_Count; ++i)
        {
            // Without geometries the count is 0, so any frame index at all is refused.
            if (set->m_FrameIndices.m_Data[i] >= set->m_Geometries.m_Count)
            {
                ZV_LOG_ERROR("Texture set %s: frame %u names geometry %u of %u", path, i, set->m_FrameIndices.m_Data[i],
                             set->m_Geometries.m_Count);
                return zvResource::RESULT_FORMAT_ERROR;
            }
        }
        for (uint32_t i = 0; i < set->m_Geometries.m_Count; ++i)
        {
            const zvGameSystemRSF::SpriteGeometry& g = set->m_Geometries.m_Data[i];
            uint32_t vertices = g.m_Vertices.m_Count / 2;
            // Vertices and uvs are both x, y pairs and must match one to one, and indices come in
            // whole triangles. A quad has 8 coordinates, 8 uvs and 6 indices, each below 4.
            bool ok = (g.m_Vertices.m_Count & 1) == 0 && g.m_Uvs.m_Count == g.m_Vertices.m_Count &&
                      g.m_Indices.m_Count % 3 == 0;
            for (uint32_t k = 0; ok && k < g.m_Indices.m_Count; ++k)
                ok = g.m_Indices.m_Data[k] < vertices;
            if (!ok)
            {
                ZV_LOG_ERROR("Texture set %s: geometry %u has %u coordinates, %u uvs and indices outside its vertices",
                             path, i, g.m_Vertices.m_Count, g.m_Uvs.m_Count);
                return zvResource::RESULT_FORMAT_ERROR;
            }
        }
        return zvResource::RESULT_OK;
    }

    // Deletes only the hull sets retired by reloads. The current hull set, message and texture are
    // left to ReleaseResources, which needs the factory, so that has to be called before a filled
    // record is deleted.
    TextureSetResource::~TextureSetResource()
    {
        for (uint32_t i = 0; i < m_RetiredHullSets.Size(); ++i)
            zvPhysics::DeleteHullSet2D(m_RetiredHullSets[i]);
    }

    // Works on a partly filled record, since each member is tested before it is released, and sets
    // each to null so that a second call does nothing. Retired hull sets are not touched.
    static void ReleaseResources(zvResource::HFactory factory, TextureSetResource* record)
    {
        if (record->m_Texture)
            zvResource::Release(factory, record->m_Texture);
        record->m_Texture = 0;
        if (record->m_TextureSet)
            zvRSF::FreeMessage(record->m_TextureSet);
        record->m_TextureSet = 0;
        if (record->m_HullSet)
            zvPhysics::DeleteHullSet2D(record->m_HullSet);
        record->m_HullSet = 0;
    }

    // Fills the record from the message, which it takes over (also on failure: the caller releases the
    // record, and with it the message, whatever the result).
    static zvResource::Result AcquireResources(zvPhysics::HContext2D context, zvResource::HFactory factory,
                                               zvGameSystemRSF::TextureSet* message, TextureSetResource* record,
                                               const char* filename)
    {
        zvResource::Result r = Validate(message, filename);
        if (r != zvResource::RESULT_OK)
        {
            // The record does not hold the message yet, so the caller's ReleaseResources would
            // miss it; it has to be freed here. The same goes for a failed texture load below.
            zvRSF::FreeMessage(message);
            return r;
        }
        void* texture = 0;
        r = zvResource::Get(factory, message->m_Texture, &texture);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(message);
            return r;
        }
        // From here on the record owns both texture and message, so the later error paths simply
        // return and leave the release to the caller. Freeing the message there as well would free
        // it twice.
        record->m_Texture = (zvGraphics::HTexture)texture;
        record->m_TextureSet = message;
        r = zvResource::GetPath(factory, texture, &record->m_TexturePath);
        if (r != zvResource::RESULT_OK)
            return r;

        uint16_t width = (uint16_t)zvGraphics::GetOriginalTextureWidth(record->m_Texture);
        uint16_t height = (uint16_t)zvGraphics::GetOriginalTextureHeight(record->m_Texture);
        // A texture smaller than a single tile in either direction cannot hold the set's tiles, so
        // the set is refused.
        if (width < message->m_TileWidth || height < message->m_TileHeight)
            return zvResource::RESULT_INVALID_DATA;

        uint32_t n = message->m_ConvexHulls.m_Count;
        // Groups and hull descriptions are filled by index, so entry i of both arrays belongs to
        // hull i of the message.
        record->m_HullCollisionGroups.SetCapacity(n);
        record->m_HullCollisionGroups.SetSize(n);
        zvArray<zvPhysics::HullDesc> hulls;
        hulls.SetCapacity(n);
        hulls.SetSize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const zvGameSystemRSF::ConvexHull& h = message->m_ConvexHulls.m_Data[i];
            record->m_HullCollisionGroups[i] = zvHashString64(h.m_CollisionGroup);
            // Validate has limited both values to 0xffff, so the casts lose nothing.
            hulls[i].m_Index = (uint16_t)h.m_Index;
            hulls[i].m_Count = (uint16_t)h.m_Count;
        }

        uint32_t p = message->m_CollisionHullPoints.m_Count / 2;
        zvArray<float> points;
        points.SetCapacity(p * 2);
        points.SetSize(p * 2);
        // Maps tile pixels to a unit square centred on the origin. For a tile 32 wide the factor
        // is 1/31, so pixel 0 becomes -0.5 and pixel 31 becomes 0.5. A width or height of 1 would
        // divide by zero, which is why Validate refuses it.
        float rx = 1.0f / (float)(message->m_TileWidth - 1u);
        float ry = 1.0f / (float)(message->m_TileHeight - 1u);
        for (uint32_t i = 0; i < p; ++i)
        {
            points[i * 2] = message->m_CollisionHullPoints.m_Data[i * 2] * rx - 0.5f;
            points[i * 2 + 1] = message->m_CollisionHullPoints.m_Data[i * 2 + 1] * ry - 0.5f;
        }
        // Empty arrays are passed as null with a count of 0, so Begin is not called on an array
        // without elements.
        record->m_HullSet = zvPhysics::NewHullSet2D(context, p ? points.Begin() : 0, p, n ? hulls.Begin() : 0, n);
        if (!record->m_HullSet)
            return zvResource::RESULT_INVALID_DATA;

        // Both maxima start at 0 and stay there for a set without geometries. They are taken
        // separately, so they may come from two different geometries.
        record->m_GeometryVertexMax = 0;
        record->m_GeometryIndexMax = 0;
        for (uint32_t i = 0; i < message->m_Geometries.m_Count; ++i)
        {
            const zvGameSystemRSF::SpriteGeometry& g = message->m_Geometries.m_Data[i];
            if (g.m_Vertices.m_Count / 2 > record->m_GeometryVertexMax)
                record->m_GeometryVertexMax = g.m_Vertices.m_Count / 2;
            if (g.m_Indices.m_Count > record->m_GeometryIndexMax)
                record->m_GeometryIndexMax = g.m_Indices.m_Count;
        }

        uint32_t animations = message->m_Animations.m_Count;
        record->m_AnimationIds.Clear();
        record->m_AnimationIds.SetCapacity(37, animations ? animations : 1);
        // The stored value is the animation's position in m_Animations, so a lookup by id hash
        // leads straight to its description.
        for (uint32_t i = 0; i < animations; ++i)
            record->m_AnimationIds.Put(zvHashString64(message->m_Animations.m_Data[i].m_Id), i);
        return zvResource::RESULT_OK;
    }

    // An estimate: the size of the file stands in for the parsed message, plus 8 bytes per hull
    // group and 12 per animation, a hash of 8 and an index of 4. Capacities of 3 and 2 add 24 + 24
    // = 48 bytes. The hull set is not counted.
    static uint32_t GetResourceSize(TextureSetResource* record, uint32_t message_size)
    {
        return message_size + 8 * record->m_HullCollisionGroups.Capacity() + 12 * record->m_AnimationIds.Capacity() +
               (uint32_t)sizeof(*record);
    }

    static zvGameSystemRSF::TextureSet* LoadDescription(const void* buffer, uint32_t size)
    {
        zvGameSystemRSF::TextureSet* set = 0;
        if (zvRSF::LoadMessage(buffer, size, &set) != zvRSF::RESULT_OK)
            return 0;
        return set;
    }

    // The parsed message itself is the preload data; create takes it over. The hint names the
    // texture early, before AcquireResources asks the factory for it.
    zvResource::Result ResTextureSetPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::TextureSet* set = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!set)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
            zvResource::PreloadHint(params.m_HintInfo, set->m_Texture);
        *params.m_PreloadData = set;
        return zvResource::RESULT_OK;
    }

    // Uses the message from preload or, when there is none, parses the buffer itself. Either way
    // AcquireResources takes it over, so it is not freed here.
    zvResource::Result ResTextureSetCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGameSystemRSF::TextureSet* set = (zvGameSystemRSF::TextureSet*)params.m_PreloadData;
        if (!set)
        {
            set = LoadDescription(params.m_Buffer, params.m_BufferSize);
            if (!set)
                return zvResource::RESULT_FORMAT_ERROR;
        }
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        TextureSetResource* record = new TextureSetResource;
        zvResource::Result r = AcquireResources(physics ? physics->m_Context2D : 0, params.m_Factory, set, record,
                                                params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            // AcquireResources may have stopped at any step; the null tests in ReleaseResources
            // cover whatever was not filled in.
            ReleaseResources(params.m_Factory, record);
            delete record;
            return r;
        }
        // Published only after every step has succeeded, so holders never see a half-built record.
        params.m_Resource->m_Resource = record;
        params.m_Resource->m_ResourceSize = GetResourceSize(record, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    // ReleaseResources goes first, while the factory is at hand; the delete then runs the
    // destructor, which removes the retired hull sets.
    zvResource::Result ResTextureSetDestroy(const zvResource::ResourceDestroyParams& params)
    {
        TextureSetResource* record = (TextureSetResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, record);
        delete record;
        return zvResource::RESULT_OK;
    }

    // Always parses the buffer anew and fills a temporary record. All steps that can return an
    // error come before the live record is touched.
    zvResource::Result ResTextureSetRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGameSystemRSF::TextureSet* set = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!set)
            return zvResource::RESULT_FORMAT_ERROR;
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        TextureSetResource tmp;
        zvResource::Result r = AcquireResources(physics ? physics->m_Context2D : 0, params.m_Factory, set, &tmp,
                                                params.m_Filename ? params.m_Filename : "<memory>");
        if (r != zvResource::RESULT_OK)
        {
            // Frees only what the temporary record gathered; the live one still has its own
            // texture, message and hulls.
            ReleaseResources(params.m_Factory, &tmp);
            return r;
        }
        TextureSetResource* live = (TextureSetResource*)params.m_Resource->m_Resource;
        if (live->m_HullSet)
        {
            // Grows by four slots at a time, and only when full, so that the push below has room.
            if (live->m_RetiredHullSets.Full())
                live->m_RetiredHullSets.OffsetCapacity(4);
            live->m_RetiredHullSets.Push(live->m_HullSet);
            // Cleared so that ReleaseResources below does not delete the hull set just retired,
            // which grid shapes may still be reading.
            live->m_HullSet = 0;
        }
        // The new texture was acquired before the old one is released here, so a texture that both
        // descriptions name stays held throughout.
        ReleaseResources(params.m_Factory, live);
        live->m_TextureSet = tmp.m_TextureSet;
        live->m_Texture = tmp.m_Texture;
        live->m_TexturePath = tmp.m_TexturePath;
        // Swapping hands the old array to the temporary record, whose destruction at the end of
        // this function frees it. The animation table below is exchanged the same way.
        live->m_HullCollisionGroups.Swap(tmp.m_HullCollisionGroups);
        live->m_HullSet = tmp.m_HullSet;
        // Raised on every successful reload, even when the hulls are unchanged, since the hull set
        // handle is a new one each time.
        ++live->m_HullGeneration;
        live->m_GeometryVertexMax = tmp.m_GeometryVertexMax;
        live->m_GeometryIndexMax = tmp.m_GeometryIndexMax;
        live->m_AnimationIds.Swap(tmp.m_AnimationIds);
        // Ownership has moved to the live record. Clearing these keeps a later release of the
        // temporary from freeing what the live record now uses.
        tmp.m_TextureSet = 0;
        tmp.m_Texture = 0;
        tmp.m_HullSet = 0;
        params.m_Resource->m_ResourceSize = GetResourceSize(live, params.m_BufferSize);
        return zvResource::RESULT_OK;
    }
}
