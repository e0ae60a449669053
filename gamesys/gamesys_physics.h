// What the physics units of the game systems share: the collision object and convex shape resources,
// the collision object component's callbacks and the functions the physics Lua module calls.
#ifndef GAMESYS_GAMESYS_PHYSICS_H
#define GAMESYS_GAMESYS_PHYSICS_H

#include "gamesys/gamesys_private.h"
#include "physics/physics.h"

// Describes collision shapes as loaded resources, runs collision objects as components in 2D or 3D
// worlds, and gives the physics Lua module its way in. A convex shape resource holds at most a
// single shape, while a collision object resource has an array of them, the first of which may
// come from a tile map. The component functions manage the worlds and components; the Lua module
// passes those same two pointers to the free functions near the end for ray casts, joints, gravity
// and flipping, so both must outlive such calls.
struct lua_State;
namespace zvPhysicsRSF { struct CollisionObjectDesc; }

namespace zvGameSystem
{
    // Equals the number of bits in the uint16_t that CompCollisionGetLSBGroupHash takes, so
    // raising it would also mean widening the group bits.
    static const uint32_t COLLISION_MAX_GROUPS = 16;
    // The most vertices a 2D polygon of the engine's shape layer takes.
    static const uint32_t MAX_POLYGON_VERTICES_2D = 16;

    struct TileGridResource;

    // A "collisionobjectc" resource. The leading m_TileGridShapeCount shapes belong to the tile map.
    struct CollisionObjectResource
    {
        // With two names in the mask, slots 0 and 1 are set and slots 2 to 15 are 0. With sixteen
        // names no 0 ends the list, so a loop over it also needs the COLLISION_MAX_GROUPS bound.
        zvhash_t                          m_Mask[COLLISION_MAX_GROUPS]; // 0 past the last name
        zvhash_t                          m_Group;
        TileGridResource*                 m_TileGridResource;
        zvPhysics::HCollisionShape3D*     m_Shapes3D;
        zvPhysics::HCollisionShape2D*     m_Shapes2D;
        zvPhysics::Vector3*               m_ShapeTranslation;
        zvPhysics::Quat*                  m_ShapeRotation;
        // Marks where two ranges meet: with 2 here, shapes 0 and 1 are the tile map's and index 2
        // is the first of the others. Code that releases shapes has to keep them apart.
        uint32_t                          m_TileGridShapeCount;
        uint32_t                          m_ShapeCount;
        zvPhysicsRSF::CollisionObjectDesc* m_RSF; // owned
        // One bit wide, so only 0 or 1 fits: assigning 2 would store 0.
        uint32_t                          m_TileGrid : 1;
    };

    // A "convexshapec" resource: one shape (or none) of the context's dimension.
    struct ConvexShapeResource
    {
        // Both handles share the same storage, so read m_3D first and then only the member it
        // names.
        union
        {
            zvPhysics::HCollisionShape3D m_Shape3D;
            zvPhysics::HCollisionShape2D m_Shape2D;
        };
        bool m_3D;
    };

    // resources/res_collision_object.cpp
    zvResource::Result ResCollisionObjectCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResCollisionObjectDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResCollisionObjectRecreate(const zvResource::ResourceRecreateParams& params);
    // resources/res_convex_shape.cpp
    zvResource::Result ResConvexShapeCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResConvexShapeDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResConvexShapeRecreate(const zvResource::ResourceRecreateParams& params);

    // components/comp_collision_object.cpp
    zvGameObject::CreateResult CompCollisionObjectNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    // A CollisionWorld pointer obtained for this world is dead after this, which matters to code
    // that looked one up earlier.
    zvGameObject::CreateResult CompCollisionObjectDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompCollisionObjectCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompCollisionObjectDestroy(const zvGameObject::ComponentDestroyParams& params);
    // None of the component types declared in gamesys_private.h has a final step or a post-update;
    // collision objects have both.
    zvGameObject::CreateResult CompCollisionObjectFinal(const zvGameObject::ComponentFinalParams& params);
    zvGameObject::CreateResult CompCollisionObjectAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompCollisionObjectUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                         zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompCollisionObjectPostUpdate(const zvGameObject::ComponentsPostUpdateParams& params);
    zvGameObject::UpdateResult CompCollisionObjectOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    void CompCollisionObjectOnReload(const zvGameObject::ComponentOnReloadParams& params);
    zvGameObject::PropertyResult CompCollisionObjectGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                                zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompCollisionObjectSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // For the physics module: world and component are what the register hands out for a
    // "collisionobjectc" URL (the world record and the component's user data word).
    struct CollisionWorld;
    struct CollisionComponent;
    uint16_t CompCollisionGetGroupBitIndex(CollisionWorld* world, zvhash_t group_hash);
    zvhash_t CompCollisionGetLSBGroupHash(CollisionWorld* world, uint16_t group_bits);
    void RayCast(CollisionWorld* world, const zvPhysics::RayCastRequest& request,
                 zvArray<zvPhysics::RayCastResponse>& results);
    // Takes two components but only one id; the calls below find a joint again from one component
    // and its id, as no joint handle is given out.
    zvPhysics::JointResult CreateJoint(CollisionWorld* world, CollisionComponent* a, zvhash_t id,
                                       const zvPhysics::Point3& anchor_a, CollisionComponent* b,
                                       const zvPhysics::Point3& anchor_b, zvPhysics::JointType type,
                                       const zvPhysics::ConnectJointParams& params);
    zvPhysics::JointResult DestroyJoint(CollisionWorld* world, CollisionComponent* component, zvhash_t id);
    zvPhysics::JointResult GetJointParams(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                          zvPhysics::JointType& type, zvPhysics::ConnectJointParams& params);
    zvPhysics::JointResult GetJointType(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                        zvPhysics::JointType& type);
    // Takes no joint type, so params must suit the type the joint was created with; GetJointParams
    // or GetJointType tells which it is.
    zvPhysics::JointResult SetJointParams(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                          const zvPhysics::ConnectJointParams& params);
    zvPhysics::JointResult GetJointReactionForce(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                                 zvPhysics::Vector3& force);
    zvPhysics::JointResult GetJointReactionTorque(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                                  float& torque);
    void SetGravity(CollisionWorld* world, const zvPhysics::Vector3& gravity);
    zvPhysics::Vector3 GetGravity(CollisionWorld* world);
    zvhash_t CompCollisionObjectGetIdentifier(CollisionComponent* component);
    bool IsCollision2D(CollisionWorld* world);
    void SetCollisionFlipH(CollisionComponent* component, bool flip);
    void SetCollisionFlipV(CollisionComponent* component, bool flip);

    // scripts/script_physics.cpp
    void ScriptPhysicsRegister(const ScriptLibContext& context);
    // Belongs to the FinalizeScriptLibs phase, when the register and the factory in the context
    // still exist.
    void ScriptPhysicsFinalize(const ScriptLibContext& context);
}

#endif
