// "collisionobjectc": a collision object description with its shapes made in the physics context's
// dimension, its group and mask names hashed. A tile map named as the shape lends its grid shapes,
// which lead the shape list and stay the tile map's.
#include <string.h>

#include "gamesys/gamesys_physics.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "gamesys/resources/res_tilegrid.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Turns a serialized description into a CollisionObjectResource and handles its creation,
    // destruction and reload. AcquireResources parses the message, hashes the names, borrows tile
    // map shapes and then builds the embedded shapes through Create2DShape or Create3DShape, which
    // check a shape's slice of the shared number pool before reading it. ReleaseResources undoes
    // however much of that was done, so it serves failed builds as well as finished records. This
    // works because a record is zeroed before AcquireResources fills it, and m_ShapeCount counts
    // just the finished shapes.
    typedef zvPhysicsRSF::CollisionShape CollisionShapeDesc;

    // Whether shape `index` has `needed` numbers in the data pool, counted without wrapping.
    static bool ShapeDataFits(const CollisionShapeDesc& desc, uint32_t index, uint32_t needed)
    {
        const CollisionShapeDesc::Shape& shape = desc.m_Shapes.m_Data[index];
        // The sum is taken in 64 bits: index 4294967295 plus 3 numbers gives 4294967298 and is
        // refused, where 32 bits would wrap to 2 and could pass. A slice may end exactly at the
        // pool's end, such as index 4 with 3 numbers in a pool of 7.
        if ((uint64_t)shape.m_Index + needed > desc.m_Data.m_Count)
        {
            ZV_LOG_ERROR("Index out of range to shape data for shape index %d", index);
            return false;
        }
        return true;
    }

    // How many pool numbers the shape's builder may read. The fixed kinds ignore their own
    // m_Count, and a box asks for 3 even in 2D, where two are used; a hull is as long as its
    // m_Count says.
    static uint32_t NeededNumbers(const CollisionShapeDesc::Shape& shape)
    {
        switch (shape.m_ShapeType)
        {
        case CollisionShapeDesc::TYPE_SPHERE:  return 1;
        case CollisionShapeDesc::TYPE_BOX:     return 3;
        case CollisionShapeDesc::TYPE_CAPSULE: return 2;
        default:                               return shape.m_Count;
        }
    }

    // A 2D polygon from the x and y of each x, y, z vertex; the count is checked against what the
    // shape layer takes before anything is built.
    zvPhysics::HCollisionShape2D NewHullShape2D(zvPhysics::HContext2D context, const float* xyz, uint32_t count)
    {
        // Twelve numbers make 4 vertices. Ten leave one over and are refused, not rounded down to
        // 3 vertices. The upper limit also keeps the loop below inside xy.
        uint32_t vertex_count = count / 3;
        if (count % 3 != 0 || vertex_count < 3 || vertex_count > MAX_POLYGON_VERTICES_2D)
        {
            ZV_LOG_ERROR("A 2D hull needs 3 to %d vertices (x, y, z each), got %u numbers", MAX_POLYGON_VERTICES_2D,
                         count);
            return 0;
        }
        float xy[MAX_POLYGON_VERTICES_2D * 2];
        for (uint32_t i = 0; i < vertex_count; ++i)
        {
            xy[i * 2 + 0] = xyz[i * 3 + 0];
            xy[i * 2 + 1] = xyz[i * 3 + 1];
        }
        return zvPhysics::NewPolygonShape2D(context, xy, vertex_count);
    }

    // Builds one embedded shape for a 2D context. Null makes AcquireResources refuse the whole
    // collision object, so a single capsule is enough to reject the file.
    static zvPhysics::HCollisionShape2D Create2DShape(zvPhysics::HContext2D context, const CollisionShapeDesc& desc,
                                                      uint32_t index)
    {
        const CollisionShapeDesc::Shape& shape = desc.m_Shapes.m_Data[index];
        // Types past TYPE_HULL skip the range check because the switch sends them to default,
        // which reads no data.
        if (shape.m_ShapeType <= CollisionShapeDesc::TYPE_HULL && !ShapeDataFits(desc, index, NeededNumbers(shape)))
            return 0;
        const float* data = desc.m_Data.m_Data + shape.m_Index;
        switch (shape.m_ShapeType)
        {
        case CollisionShapeDesc::TYPE_SPHERE:
            return zvPhysics::NewCircleShape2D(context, data[0]);
        case CollisionShapeDesc::TYPE_BOX:
            return zvPhysics::NewBoxShape2D(context, zvPhysics::Vector3(data[0], data[1], 0.0f));
        case CollisionShapeDesc::TYPE_CAPSULE:
            ZV_LOG_ERROR("Capsules are not supported in 2D.");
            return 0;
        case CollisionShapeDesc::TYPE_HULL:
            return NewHullShape2D(context, data, shape.m_Count);
        default:
            ZV_LOG_ERROR("Unknown or unsupported shape type: %d", (int)shape.m_ShapeType);
            return 0;
        }
    }

    static zvPhysics::HCollisionShape3D Create3DShape(zvPhysics::HContext3D context, const CollisionShapeDesc& desc,
                                                      uint32_t index)
    {
        const CollisionShapeDesc::Shape& shape = desc.m_Shapes.m_Data[index];
        if (shape.m_ShapeType <= CollisionShapeDesc::TYPE_HULL && !ShapeDataFits(desc, index, NeededNumbers(shape)))
            return 0;
        const float* data = desc.m_Data.m_Data + shape.m_Index;
        switch (shape.m_ShapeType)
        {
        case CollisionShapeDesc::TYPE_SPHERE:
            return zvPhysics::NewSphereShape3D(context, data[0]);
        case CollisionShapeDesc::TYPE_BOX:
            return zvPhysics::NewBoxShape3D(context, zvPhysics::Vector3(data[0], data[1], data[2]));
        case CollisionShapeDesc::TYPE_CAPSULE:
            return zvPhysics::NewCapsuleShape3D(context, data[0], data[1]);
        case CollisionShapeDesc::TYPE_HULL:
            // This call takes a vertex count, 12 numbers giving 4, while NewHullShape2D takes the
            // raw count of numbers and divides it itself.
            return zvPhysics::NewConvexHullShape3D(context, data, shape.m_Count / 3);
        default:
            ZV_LOG_ERROR("Unknown or unsupported shape type: %d", (int)shape.m_ShapeType);
            return 0;
        }
    }

    // Gives back what the record holds, finished or half built, and leaves it zeroed. The null and
    // count tests here decide what there is to free, so fields never filled must be zero.
    static void ReleaseResources(PhysicsContext* context, zvResource::HFactory factory, CollisionObjectResource* r)
    {
        if (r->m_TileGrid && r->m_TileGridResource)
            zvResource::Release(factory, r->m_TileGridResource);
        // The context is read only when there are shapes, so a record refused for want of a
        // context can still be released with a null one.
        if (r->m_ShapeCount != 0)
        {
            // Skips the borrowed tile map shapes: with 3 of those and 2 embedded ones, only
            // entries 3 and 4 are deleted. In 3D m_TileGridShapeCount stays 0 and the loop covers
            // the whole list.
            for (uint32_t i = r->m_TileGridShapeCount; i < r->m_ShapeCount; ++i)
            {
                if (context->m_3D)
                    zvPhysics::DeleteCollisionShape3D(r->m_Shapes3D[i]);
                else
                    zvPhysics::DeleteCollisionShape2D(r->m_Shapes2D[i]);
            }
        }
        delete[] r->m_Shapes2D;
        delete[] r->m_Shapes3D;
        delete[] r->m_ShapeTranslation;
        delete[] r->m_ShapeRotation;
        if (r->m_RSF)
            zvRSF::FreeMessage(r->m_RSF);
        memset((void*)r, 0, sizeof(*r));
    }

    // Fills a zeroed record. On false it may already hold a parsed message, a tile map reference
    // and some shapes, and the caller must pass it to ReleaseResources.
    static bool AcquireResources(PhysicsContext* context, zvResource::HFactory factory, const void* buffer,
                                 uint32_t size, CollisionObjectResource* r, const char* filename)
    {
        if (!context || !context->m_Context2D)
        {
            ZV_LOG_ERROR("Collision objects need a physics context");
            return false;
        }
        if (zvRSF::LoadMessage(buffer, size, &r->m_RSF) != zvRSF::RESULT_OK)
            return false;
        zvPhysicsRSF::CollisionObjectDesc* desc = r->m_RSF;
        r->m_Group = zvHashString64(desc->m_Group);
        uint32_t mask_count = desc->m_Mask.m_Count;
        // The limit bounds the writes to m_Mask below. A shorter list leaves the remaining entries
        // at the 0 they got when the record was cleared.
        if (mask_count > COLLISION_MAX_GROUPS)
        {
            ZV_LOG_WARNING("The collision object '%s' has a collision mask containing more than 16 groups, the rest "
                           "will be ignored.", filename ? filename : "");
            mask_count = COLLISION_MAX_GROUPS;
        }
        for (uint32_t i = 0; i < mask_count; ++i)
            r->m_Mask[i] = zvHashString64(desc->m_Mask.m_Data[i]);

        // A tile map lends its grid shapes (one per layer, still the map's), which lead the shape list;
        // anything else named here is passed over.
        const CollisionShapeDesc& shapes = desc->m_EmbeddedCollisionShape;
        uint32_t count = shapes.m_Shapes.m_Count;
        if (desc->m_CollisionShape && desc->m_CollisionShape[0])
        {
            void* shape_resource = 0;
            // A name that fails to load is not an error by itself: embedded shapes can still carry
            // the object, and the count test at the end decides.
            if (zvResource::Get(factory, desc->m_CollisionShape, &shape_resource) == zvResource::RESULT_OK)
            {
                zvResource::ResourceType tile_map_type = 0, type = 0;
                if (zvResource::GetTypeFromExtension(factory, TILE_MAP_EXT, &tile_map_type) == zvResource::RESULT_OK &&
                    zvResource::GetType(factory, shape_resource, &type) == zvResource::RESULT_OK &&
                    type == tile_map_type)
                {
                    TileGridResource* tile_grid = (TileGridResource*)shape_resource;
                    // From here the record owns the reference taken by Get, and ReleaseResources
                    // gives it back even when a later shape fails. A resource of another type is
                    // released at once instead.
                    r->m_TileGridResource = tile_grid;
                    r->m_TileGrid = 1;
                    // A 3D context keeps the reference but borrows no shapes, so there the file
                    // needs at least one embedded shape to be accepted.
                    if (!context->m_3D)
                    {
                        uint32_t grid_shapes = tile_grid->m_GridShapes.Size();
                        // One allocation serves both kinds: 3 grid shapes and 2 embedded ones give
                        // 5 entries, and the embedded loop later fills entries 3 and 4.
                        uint32_t room = grid_shapes + count;
                        r->m_Shapes2D = new zvPhysics::HCollisionShape2D[room ? room : 1];
                        r->m_ShapeTranslation = new zvPhysics::Vector3[room ? room : 1];
                        r->m_ShapeRotation = new zvPhysics::Quat[room ? room : 1];
                        for (uint32_t i = 0; i < grid_shapes; ++i)
                        {
                            r->m_Shapes2D[i] = tile_grid->m_GridShapes[i];
                            r->m_ShapeTranslation[i] = zvPhysics::Vector3(0.0f, 0.0f, 0.0f);
                            r->m_ShapeRotation[i] = zvPhysics::Quat::identity();
                        }
                        r->m_TileGridShapeCount = grid_shapes;
                        r->m_ShapeCount = grid_shapes;
                    }
                }
                else
                    zvResource::Release(factory, shape_resource);
            }
        }

        if (count > 0)
        {
            // In 2D the tile map branch may already have made an array with room for these shapes;
            // a second allocation would lose the borrowed handles in it.
            if (context->m_3D)
                r->m_Shapes3D = new zvPhysics::HCollisionShape3D[count];
            else if (!r->m_Shapes2D)
                r->m_Shapes2D = new zvPhysics::HCollisionShape2D[count];
            if (!r->m_ShapeTranslation)
            {
                r->m_ShapeTranslation = new zvPhysics::Vector3[count];
                r->m_ShapeRotation = new zvPhysics::Quat[count];
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                const CollisionShapeDesc::Shape& s = shapes.m_Shapes.m_Data[i];
                uint32_t at = r->m_ShapeCount;
                if (context->m_3D)
                    r->m_Shapes3D[at] = Create3DShape(context->m_Context3D, shapes, i);
                else
                    r->m_Shapes2D[at] = Create2DShape(context->m_Context2D, shapes, i);
                if (context->m_3D ? !r->m_Shapes3D[at] : !r->m_Shapes2D[at])
                {
                    ZV_LOG_ERROR("Shape %u of the collision object '%s' could not be created.", i,
                                 filename ? filename : "");
                    return false;
                }
                r->m_ShapeTranslation[at] = zvPhysics::Vector3(s.m_Position.getX(), s.m_Position.getY(),
                                                               s.m_Position.getZ());
                r->m_ShapeRotation[at] = s.m_Rotation;
                // Counted only once complete, so a shape that failed at this position never
                // reaches the delete calls.
                ++r->m_ShapeCount;
            }
        }
        if (r->m_ShapeCount == 0)
        {
            ZV_LOG_ERROR("No shapes found in collision object");
            return false;
        }
        return true;
    }

    zvResource::Result ResCollisionObjectCreate(const zvResource::ResourceCreateParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionObjectResource* r = new CollisionObjectResource;
        memset((void*)r, 0, sizeof(*r));
        if (!AcquireResources(context, params.m_Factory, params.m_Buffer, params.m_BufferSize, r, params.m_Filename))
        {
            ReleaseResources(context, params.m_Factory, r);
            delete r;
            return zvResource::RESULT_FORMAT_ERROR;
        }
        params.m_Resource->m_Resource = r;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCollisionObjectDestroy(const zvResource::ResourceDestroyParams& params)
    {
        CollisionObjectResource* r = (CollisionObjectResource*)params.m_Resource->m_Resource;
        ReleaseResources((PhysicsContext*)params.m_Context, params.m_Factory, r);
        delete r;
        return zvResource::RESULT_OK;
    }

    // Builds the new version in a local record first, so a file that fails leaves the live one
    // untouched.
    zvResource::Result ResCollisionObjectRecreate(const zvResource::ResourceRecreateParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionObjectResource fresh;
        memset((void*)&fresh, 0, sizeof(fresh));
        if (!AcquireResources(context, params.m_Factory, params.m_Buffer, params.m_BufferSize, &fresh, params.m_Filename))
        {
            ReleaseResources(context, params.m_Factory, &fresh);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        // Components keep pointing at the same record and rebuild their objects on their reload.
        CollisionObjectResource* r = (CollisionObjectResource*)params.m_Resource->m_Resource;
        // Comes after the new version holds its own references: if both name the same tile map,
        // that map is not let go in between. The struct copy that follows hands over ownership, so
        // fresh must not be released as well.
        ReleaseResources(context, params.m_Factory, r);
        *r = fresh;
        return zvResource::RESULT_OK;
    }
}
