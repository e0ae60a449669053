// "convexshapec": one convex shape in the physics context's dimension. A reload swaps the new shape
// into every collision object that uses the old one.
#include "gamesys/gamesys_physics.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Reads one convex shape message and keeps the resulting shape handle together with the
    // dimension it was made in. Create and recreate both go through AcquireResources, which nulls
    // the handle before anything can fail, so ReleaseResources can follow a failure at any point.
    // A reload builds the new shape first, has the physics context replace the old one, and only
    // then deletes the old. The function declared here is defined in res_collision_object.cpp, so
    // hulls in both kinds of file meet the same 2D limits.
    zvPhysics::HCollisionShape2D NewHullShape2D(zvPhysics::HContext2D context, const float* xyz, uint32_t count);

    typedef zvPhysicsRSF::ConvexShape ConvexShapeDesc;

    static bool AcquireResources(PhysicsContext* context, const void* buffer, uint32_t size, ConvexShapeResource* r)
    {
        // Set before the first return, because neither caller clears the record and
        // ReleaseResources would otherwise act on an indeterminate handle.
        r->m_3D = false;
        r->m_Shape3D = 0;
        if (!context || !context->m_Context2D)
        {
            ZV_LOG_ERROR("Convex shapes need a physics context");
            return false;
        }
        ConvexShapeDesc* desc = 0;
        if (zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return false;
        r->m_3D = context->m_3D;
        r->m_Shape3D = 0;
        const float* data = desc->m_Data.m_Data;
        uint32_t count = desc->m_Data.m_Count;
        bool ok = true;
        switch (desc->m_ShapeType)
        {
        case ConvexShapeDesc::TYPE_SPHERE:
            if (count != 1) { ZV_LOG_ERROR("Invalid sphere shape"); ok = false; break; }
            if (r->m_3D)
                r->m_Shape3D = zvPhysics::NewSphereShape3D(context->m_Context3D, data[0]);
            else
                r->m_Shape2D = zvPhysics::NewCircleShape2D(context->m_Context2D, data[0]);
            break;
        case ConvexShapeDesc::TYPE_BOX:
            // A box carries three numbers in either dimension; 2D uses the first two.
            if (count != 3) { ZV_LOG_ERROR("Invalid box shape"); ok = false; break; }
            if (r->m_3D)
                r->m_Shape3D = zvPhysics::NewBoxShape3D(context->m_Context3D, zvPhysics::Vector3(data[0], data[1], data[2]));
            else
                r->m_Shape2D = zvPhysics::NewBoxShape2D(context->m_Context2D, zvPhysics::Vector3(data[0], data[1], 0.0f));
            break;
        case ConvexShapeDesc::TYPE_CAPSULE:
            if (count != 2) { ZV_LOG_ERROR("Invalid capsule shape"); ok = false; break; }
            if (r->m_3D)
                r->m_Shape3D = zvPhysics::NewCapsuleShape3D(context->m_Context3D, data[0], data[1]);
            else
                ZV_LOG_ERROR("Capsules are not supported in 2D.");
            break;
        case ConvexShapeDesc::TYPE_HULL:
            // Nine numbers are the least accepted, which is three x, y, z vertices. In 3D the
            // division drops a remainder, so 10 numbers still give 3 vertices; in 2D
            // NewHullShape2D refuses 10.
            if (count <= 8) { ZV_LOG_ERROR("Invalid hull shape"); ok = false; break; }
            if (r->m_3D)
            {
                r->m_Shape3D = zvPhysics::NewConvexHullShape3D(context->m_Context3D, data, count / 3);
                ok = r->m_Shape3D != 0;
            }
            else
            {
                r->m_Shape2D = NewHullShape2D(context->m_Context2D, data, count);
                ok = r->m_Shape2D != 0;
            }
            break;
        default:
            break;
        }
        // The data pointer leads into the message, so it can be freed only after the switch has
        // built the shape; failed cases break out to here too, so they free it as well.
        zvRSF::FreeMessage(desc);
        return ok;
    }

    static void ReleaseResources(ConvexShapeResource* r)
    {
        // m_Shape3D is the test in both dimensions; m_3D, fixed when the shape was made, then
        // picks the matching delete.
        if (!r->m_Shape3D)
            return;
        if (r->m_3D)
            zvPhysics::DeleteCollisionShape3D(r->m_Shape3D);
        else
            zvPhysics::DeleteCollisionShape2D(r->m_Shape2D);
        r->m_Shape3D = 0;
    }

    zvResource::Result ResConvexShapeCreate(const zvResource::ResourceCreateParams& params)
    {
        ConvexShapeResource* r = new ConvexShapeResource;
        if (!AcquireResources((PhysicsContext*)params.m_Context, params.m_Buffer, params.m_BufferSize, r))
        {
            ReleaseResources(r);
            delete r;
            return zvResource::RESULT_FORMAT_ERROR;
        }
        params.m_Resource->m_Resource = r;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResConvexShapeDestroy(const zvResource::ResourceDestroyParams& params)
    {
        ConvexShapeResource* r = (ConvexShapeResource*)params.m_Resource->m_Resource;
        ReleaseResources(r);
        delete r;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResConvexShapeRecreate(const zvResource::ResourceRecreateParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        ConvexShapeResource fresh;
        if (!AcquireResources(context, params.m_Buffer, params.m_BufferSize, &fresh))
        {
            ReleaseResources(&fresh);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        ConvexShapeResource* r = (ConvexShapeResource*)params.m_Resource->m_Resource;
        // The swap has to run while both shapes exist: collision objects are moved to the new
        // shape before ReleaseResources deletes the old one.
        if (r->m_Shape3D && fresh.m_Shape3D)
        {
            if (r->m_3D)
                zvPhysics::ReplaceShape3D(context->m_Context3D, r->m_Shape3D, fresh.m_Shape3D);
            else
                zvPhysics::ReplaceShape2D(context->m_Context2D, r->m_Shape2D, fresh.m_Shape2D);
        }
        // The copy that follows passes the new handle to the live record, so fresh is not released
        // on success.
        ReleaseResources(r);
        *r = fresh;
        return zvResource::RESULT_OK;
    }
}
