// The collision object component: one physics world per collection, one physics object per component.
// The update steps the world, writes simulated transforms back to the game objects and turns the
// step's reports into "collision_response", "contact_point_response" and "trigger_response"; ray
// cast requests on the physics socket are queued in the requester's world and answered after its
// step. Joints (2D only) are owned by their first object and come apart when their second goes.
#include <string.h>

#include "gameobject/proto/gameobject_rsf.h"
#include "gamesys/gamesys_physics.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "gamesys/resources/res_tilegrid.h"
#include "zvlib/hashtable.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using zvPhysics::Point3;
    using zvPhysics::Quat;
    using zvPhysics::Vector3;

    struct JointEndPoint;

    // One joint as the component that created it holds it, linked through m_Next from that
    // component's m_Joints. Ids are unique within one such list, since CreateJoint refuses a
    // second of the same name; two components may use the same id.
    struct JointEntry
    {
        zvhash_t             m_Id;
        // Kept here because reading and writing a joint's parameters needs the type along with the
        // handle.
        zvPhysics::JointType m_Type;
        // Null once the second end has gone; a handle whose joint came apart (an end rebuilt without an
        // object) is "not connected" too, and still this entry's to delete.
        zvPhysics::HJoint    m_Joint;
        JointEntry*          m_Next;
        // The matching record in the second component's list. It is null once that component has
        // been destroyed, so DeleteJointEntry then has nothing to unlink there.
        JointEndPoint*       m_EndPoint;
    };

    // The second component's side of a joint. It lets that component find the entries that point
    // at it when it is destroyed, though they belong to other components. CreateJoint makes it
    // together with the entry.
    struct JointEndPoint
    {
        JointEndPoint*      m_Next;
        // The component whose m_JointEndPoints list holds this record; DeleteJointEntry goes
        // through it to take the record out.
        CollisionComponent* m_Owner;
        JointEntry*         m_JointEntry;
    };

    // The physics world of one collection with its table of group names. m_3D is set when the
    // world is made and tells which handle of the union is valid; reading the other one would give
    // a handle of the wrong kind.
    struct CollisionWorld
    {
        // Slot i stands for group bit 1 << i. Slots are filled from the front at a name's first
        // use and are not freed or moved afterwards, because the physics objects already hold the
        // bits. A 0 marks the first free slot.
        zvhash_t     m_Groups[COLLISION_MAX_GROUPS];
        union
        {
            zvPhysics::HWorld2D m_World2D;
            zvPhysics::HWorld3D m_World3D;
        };
        // The collection of the last update: ray cast answers find their requester in it by name.
        zvGameObject::HCollection   m_Collection;
        // The dt of the last step, from which the joint reaction functions derive the step rate.
        float                       m_LastDT;
        // The index of this component type, as given when the world was made.
        // DispatchPhysicsMessage uses it to find the world of the same type in the requester's
        // collection.
        uint8_t                     m_ComponentIndex;
        uint8_t                     m_3D : 1;
        // The components from their AddToUpdate until their Destroy; one that was merely created
        // is not in here. The tile grid rebuild in the update walks this list.
        zvArray<CollisionComponent*> m_Components;
    };

    // Cell hulls by (shape, row, column) and layer enables by shape, for one map as it was loaded: the
    // map's record and its generation when they were made.
    struct TileGridEdits
    {
        zvHashTable64<uint64_t> m_Hulls;        // hull | flip flags << 32
        zvArray<int8_t>         m_LayerEnabled; // -1: as the map says
        const TileGridResource* m_TileGrid;
        uint32_t                m_MapGeneration;
    };

    // One collision object of a game object. Its address is the user data of both the game object
    // component and the physics object, so it must not move while either exists; it is allocated
    // on its own for that reason.
    struct CollisionComponent
    {
        CollisionObjectResource* m_Resource;
        zvGameObject::HInstance  m_Instance;
        // m_3D tells which handle is valid. The handle may be null while the component lives on,
        // so code that acts on the object asks HasObject or CheckObject first.
        union
        {
            zvPhysics::HCollisionObject2D m_Object2D;
            zvPhysics::HCollisionObject3D m_Object3D;
        };
        // The two lists are the two roles in a joint: m_Joints holds the entries this component
        // created and owns, m_JointEndPoints the records of joints in which it is the second
        // object.
        JointEntry*    m_Joints;
        JointEndPoint* m_JointEndPoints;
        // A tile grid object's cell edits ("set_tile" and layer visibility, by message) since its map
        // was loaded, applied again whenever the object is filled from the map's cells (a rebuild over
        // a reloaded tile source, a reload of the object itself); dropped when the map itself reloads.
        TileGridEdits* m_TileGridEdits;
        // The object's mask bits from its last setup. SetCellHull needs them when it gives a
        // single grid cell its filter.
        uint16_t       m_Mask;
        // Turned into the component's id when it posts a message or writes a warning about itself.
        uint16_t       m_ComponentIndex;
        // Which kinds of request (bits by ObjectlessRequest) were told to be ignored since the component
        // last had a physics object.
        uint16_t       m_ObjectlessTold;
        uint16_t       m_3D : 1;
        uint16_t       m_AddedToUpdate : 1;
        // What "enable" and "disable" set before the component is in the update;
        // CompCollisionObjectAddToUpdate applies it. Once the component is added, the messages act
        // on the physics object directly.
        uint16_t       m_StartAsEnabled : 1;
        // The flips as they were last asked for. The flip functions compare against them and call
        // the physics only on a change.
        uint16_t       m_FlippedX : 1;
        uint16_t       m_FlippedY : 1;
    };

    // What a report callback needs during one step. Collisions and contact points have one of
    // these each, so their counts run against separate limits.
    struct CollisionUserData
    {
        CollisionWorld* m_World;
        PhysicsContext* m_Context;
        uint32_t        m_Count;
    };

    // Passed through the message dispatch. m_Success starts true and a request whose requester
    // cannot be found sets it to false, which the update then returns as an error.
    struct DispatchContext
    {
        PhysicsContext*           m_PhysicsContext;
        bool                      m_Success;
        zvGameObject::HCollection m_Collection;
        CollisionWorld*           m_World;
    };

    // Counts the transforms the physics wrote back during the current step. The update clears it
    // before stepping and then derives m_TransformsUpdated from it.
    static uint32_t g_NumPhysicsTransformsUpdated = 0;
    // These remember that an overflow was already reported, so that a busy scene does not fill the
    // log; WarnOverflow clears them when a count is below its limit again.
    static bool g_CollisionOverflowWarning = false;
    static bool g_ContactOverflowWarning = false;

    static const zvhash_t PROP_LINEAR_DAMPING = zvHashString64("linear_damping");
    static const zvhash_t PROP_ANGULAR_DAMPING = zvHashString64("angular_damping");
    static const zvhash_t PROP_LINEAR_VELOCITY = zvHashString64("linear_velocity");
    static const zvhash_t PROP_ANGULAR_VELOCITY = zvHashString64("angular_velocity");
    static const zvhash_t PROP_MASS = zvHashString64("mass");

    // Stands for an empty cell in messages and in stored edits. It fills the 32 hull bits of a
    // stored edit, which is why the flip flags sit above them.
    static const uint32_t NO_HULL = 0xffffffff;

    // What scripts and messages ask of a component that has no physics object: a tile map rebuilt
    // without grid shapes, or a reload whose object could not be made, leaves it without one until a
    // reload makes one.
    enum ObjectlessRequest
    {
        // The values count from 0 and serve both as bit numbers in the 16-bit m_ObjectlessTold and
        // as indices into the texts below. A new kind needs a text at the same place, and there is
        // room for 16 kinds.
        OBJECTLESS_ENABLE,
        OBJECTLESS_APPLY_FORCE,
        OBJECTLESS_REQUEST_VELOCITY,
        OBJECTLESS_GRID_SHAPE,
        OBJECTLESS_GET_PROPERTY,
        OBJECTLESS_SET_PROPERTY,
        OBJECTLESS_FLIP,
    };

    // In the order of ObjectlessRequest. Each text is put in the middle of the sentence that
    // CheckObject logs.
    static const char* const OBJECTLESS_REQUEST_TEXT[] = {
        "\"enable\" and \"disable\" are ignored", "\"apply_force\" is ignored",
        "\"request_velocity\" is answered as by an object at rest",
        "grid shape hulls and layers are ignored", "its properties read as those of an object at rest",
        "property writes are ignored", "flips are ignored",
    };

    static bool HasObject(const CollisionComponent* component)
    {
        // The choice goes by the component's own m_3D, which Create copied from the context, so no
        // world is needed for the question.
        return component->m_3D ? component->m_Object3D != 0 : component->m_Object2D != 0;
    }

    // Whether the component has a physics object to act on. Without one, the first request of each kind
    // says so; the next ones are dropped quietly, as a script may ask again every frame.
    static bool CheckObject(CollisionComponent* component, ObjectlessRequest request)
    {
        if (HasObject(component))
            return true;
        // Each kind has its own bit: OBJECTLESS_GRID_SHAPE is 3 and gives 8. A warning about an
        // ignored force therefore does not hide a later one about grid shapes.
        uint16_t bit = (uint16_t)(1u << request);
        if (!(component->m_ObjectlessTold & bit))
        {
            component->m_ObjectlessTold |= bit;
            zvhash_t fragment = 0;
            zvGameObject::GetComponentId(component->m_Instance, component->m_ComponentIndex, &fragment);
            ZV_LOG_WARNING("The collision object '%s#%s' has no physics object: %s until it has one.",
                           zvHashReverseSafe64(zvGameObject::GetIdentifier(component->m_Instance)),
                           zvHashReverseSafe64(fragment), OBJECTLESS_REQUEST_TEXT[request]);
        }
        return false;
    }

    // ---- groups ----

    static uint16_t GetGroupBitIndex(CollisionWorld* world, zvhash_t group_hash)
    {
        // No name means no group, and it takes no slot. The result is the group's bit and not its
        // index: the third name to be registered gives 1 << 2, that is 4.
        if (group_hash == 0)
            return 0;
        for (uint32_t i = 0; i < COLLISION_MAX_GROUPS; ++i)
        {
            if (world->m_Groups[i] == group_hash)
                return (uint16_t)(1 << i);
            // The table has no gaps, so the first free slot proves that the name is not registered
            // yet, and the name takes this slot.
            if (world->m_Groups[i] == 0)
            {
                world->m_Groups[i] = group_hash;
                return (uint16_t)(1 << i);
            }
        }
        ZV_LOG_WARNING("The collision group '%s' could not be used since the maximum group count has been reached "
                       "(16).", zvHashReverseSafe64(group_hash));
        // With the table full a new name gets no bit at all. As a group it leaves the object
        // without one, and in a mask it adds nothing.
        return 0;
    }

    // Gives other modules the same lookup. It is not a mere question: a name asked for the first
    // time takes a slot.
    uint16_t CompCollisionGetGroupBitIndex(CollisionWorld* world, zvhash_t group_hash)
    {
        return GetGroupBitIndex(world, group_hash);
    }

    // The way back from bits to a name. With several bits set the lowest one counts: 6 has bits 1
    // and 2 and gives the name in slot 1. With none set the answer is 0.
    zvhash_t CompCollisionGetLSBGroupHash(CollisionWorld* world, uint16_t group_bits)
    {
        for (uint32_t i = 0; i < COLLISION_MAX_GROUPS; ++i)
            if (group_bits & (1 << i))
                return world->m_Groups[i];
        return 0;
    }

    // ---- transforms ----

    static void GetWorldTransformCallback(void* user_data, zvTransform::Transform& world_transform)
    {
        // Without user data the transform is left as the caller passed it in.
        if (!user_data)
            return;
        CollisionComponent* component = (CollisionComponent*)user_data;
        world_transform = zvGameObject::GetWorldTransform(component->m_Instance);
    }

    static void SetWorldTransformCallback(void* user_data, const Point3& position, const Quat& rotation)
    {
        if (!user_data)
            return;
        CollisionComponent* component = (CollisionComponent*)user_data;
        zvGameObject::HInstance instance = component->m_Instance;
        if (component->m_3D)
            zvGameObject::SetPosition(instance, position);
        else
        {
            // A 2D world has no depth of its own, so the z that the game object has now is kept;
            // writing the simulated position as it comes would lose it.
            Point3 p = zvGameObject::GetPosition(instance);
            zvGameObject::SetPosition(instance, Point3(position.getX(), position.getY(), p.getZ()));
        }
        zvGameObject::SetRotation(instance, rotation);
        ++g_NumPhysicsTransformsUpdated;
    }

    // ---- worlds ----

    zvGameObject::CreateResult CompCollisionObjectNewWorld(const zvGameObject::ComponentNewWorldParams& params)
    {
        // The world is set to null before anything can fail. A collection without physics then has
        // a null world, and delete, add-to-update, update and post-update test for it.
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        *params.m_World = 0;
        if (!context || !context->m_Context2D)
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR; // no physics in this engine
        zvPhysics::NewWorldParams world_params;
        world_params.m_GetWorldTransformCallback = GetWorldTransformCallback;
        world_params.m_SetWorldTransformCallback = SetWorldTransformCallback;
        // The two handle types differ, so the new world is carried as a plain pointer until it is
        // stored in the matching member of the union.
        void* physics_world = context->m_3D ? (void*)zvPhysics::NewWorld3D(context->m_Context3D, world_params)
                                            : (void*)zvPhysics::NewWorld2D(context->m_Context2D, world_params);
        if (!physics_world)
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        CollisionWorld* world = new CollisionWorld;
        memset(world->m_Groups, 0, sizeof(world->m_Groups));
        if (context->m_3D)
            world->m_World3D = (zvPhysics::HWorld3D)physics_world;
        else
            world->m_World2D = (zvPhysics::HWorld2D)physics_world;
        world->m_Collection = 0;
        // A value for the time before the first step: a joint reaction asked for then uses a rate
        // of 1 / (1/60), that is 60.
        world->m_LastDT = 1.0f / 60.0f;
        world->m_ComponentIndex = params.m_ComponentIndex;
        world->m_3D = context->m_3D;
        world->m_Components.SetCapacity(32);
        *params.m_World = world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // The physics world goes first, then the record around it. CompCollisionObjectDestroy uses
    // both to delete joints and objects, so the components must have been destroyed before this
    // runs.
    zvGameObject::CreateResult CompCollisionObjectDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        if (world->m_3D)
            zvPhysics::DeleteWorld3D(context->m_Context3D, world->m_World3D);
        else
            zvPhysics::DeleteWorld2D(context->m_Context2D, world->m_World2D);
        delete world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // ---- objects ----

    static void SetCollisionObjectData(CollisionWorld* world, CollisionObjectResource* resource, bool enabled,
                                       CollisionComponent* component, zvPhysics::CollisionObjectData& data)
    {
        const zvPhysicsRSF::CollisionObjectDesc* desc = resource->m_RSF;
        // The physics hands this pointer back in its callbacks and reports, where it is cast to a
        // CollisionComponent again.
        data.m_UserData = component;
        data.m_Type = (zvPhysics::CollisionObjectType)desc->m_Type;
        data.m_Mass = desc->m_Mass;
        data.m_Friction = desc->m_Friction;
        data.m_Restitution = desc->m_Restitution;
        data.m_LinearDamping = desc->m_LinearDamping;
        data.m_AngularDamping = desc->m_AngularDamping;
        data.m_LockedRotation = desc->m_LockedRotation ? 1 : 0;
        // Looking up a group here may register it, so the order in which objects are created
        // decides which bit a name gets.
        data.m_Group = GetGroupBitIndex(world, resource->m_Group);
        uint16_t mask = 0;
        // The list of names ends at the first 0 or at the group limit. The bits are joined: names
        // with bits 1 and 4 give the mask 5.
        for (uint32_t i = 0; i < COLLISION_MAX_GROUPS && resource->m_Mask[i] != 0; ++i)
            mask |= GetGroupBitIndex(world, resource->m_Mask[i]);
        data.m_Mask = mask;
        data.m_Enabled = enabled ? 1 : 0;
    }

    // ---- tile grids ----

    // The grid shapes a tile-grid object is built from: the tile map's current ones (a reload of the map
    // replaces them), then the object's embedded shapes.
    static zvPhysics::HCollisionObject2D NewTileGridObject2D(CollisionWorld* world, CollisionObjectResource* resource,
                                                             const zvPhysics::CollisionObjectData& data,
                                                             bool grid_only)
    {
        const TileGridResource* tile_grid = resource->m_TileGridResource;
        uint32_t grid_shapes = tile_grid->m_GridShapes.Size();
        // m_ShapeCount includes the grid shapes counted in m_TileGridShapeCount, and the embedded
        // shapes follow them. With 5 shapes of which 2 are grids, 3 are embedded and start at
        // index 2. With grid_only they are left out.
        uint32_t embedded = grid_only ? 0 : resource->m_ShapeCount - resource->m_TileGridShapeCount;
        uint32_t count = grid_shapes + embedded;
        // An object needs at least one shape. Null here leads to a failed creation, or, after a
        // map reload, to a component without an object.
        if (count == 0)
            return 0;
        zvArray<zvPhysics::HCollisionShape2D> shapes;
        zvArray<Vector3> translations;
        zvArray<Quat> rotations;
        shapes.SetCapacity(count);
        translations.SetCapacity(count);
        rotations.SetCapacity(count);
        for (uint32_t i = 0; i < grid_shapes; ++i)
        {
            // The grid shapes go in first, so shape i of the object is the grid of map layer i.
            // SetCellHull, SetupTileGrid and the messages that name a shape rely on this.
            shapes.Push(tile_grid->m_GridShapes[i]);
            translations.Push(Vector3(0.0f, 0.0f, 0.0f));
            rotations.Push(Quat::identity());
        }
        for (uint32_t i = resource->m_TileGridShapeCount; i < resource->m_TileGridShapeCount + embedded; ++i)
        {
            // The resource's translation and rotation arrays run parallel to its shapes, so one
            // index serves the three.
            shapes.Push(resource->m_Shapes2D[i]);
            translations.Push(resource->m_ShapeTranslation[i]);
            rotations.Push(resource->m_ShapeRotation[i]);
        }
        return zvPhysics::NewCollisionObject2D(world->m_World2D, data, shapes.Begin(), translations.Begin(),
                                               rotations.Begin(), count);
    }

    // The filter of a cell's child: the group of its hull, or nothing for an empty cell.
    static void SetCellHull(CollisionWorld* world, CollisionComponent* component, uint32_t shape, uint32_t row,
                            uint32_t column, uint32_t hull, zvPhysics::HullFlags flags)
    {
        const TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
        zvPhysics::SetGridShapeHull(component->m_Object2D, shape, row, column, hull, flags);
        // Cells are numbered row by row: in a map of 10 columns, row 2 and column 3 give child 23.
        // The column count must be that of the map the shape was made from.
        uint32_t child = column + tile_grid->m_ColumnCount * row;
        // An empty cell gets neither group nor mask, so a filter left from an earlier hull does
        // not remain on it.
        if (hull == NO_HULL)
            zvPhysics::SetCollisionObjectFilter(component->m_Object2D, shape, child, 0, 0);
        else
        {
            // The hull indexes the tile source's group list directly, so callers check it against
            // that list before they come here.
            zvhash_t group = tile_grid->m_TextureSet->m_HullCollisionGroups[hull];
            zvPhysics::SetCollisionObjectFilter(component->m_Object2D, shape, child, GetGroupBitIndex(world, group),
                                                component->m_Mask);
        }
    }

    static uint64_t TileGridEditKey(uint32_t shape, uint32_t row, uint32_t column)
    {
        // Rows and columns stay below TILE_GRID_MAX_SIDE (2^20), shapes below 2^16.
        return (uint64_t)shape << 40 | (uint64_t)row << 20 | column;
    }

    // The component's edits for the map as it is now: older ones (of a map since reloaded, or of another
    // map than a reloaded object names) are dropped.
    static TileGridEdits* CurrentTileGridEdits(CollisionComponent* component, bool make)
    {
        const TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
        TileGridEdits* edits = component->m_TileGridEdits;
        if (edits && (edits->m_TileGrid != tile_grid || edits->m_MapGeneration != tile_grid->m_MapGeneration))
        {
            delete edits;
            edits = component->m_TileGridEdits = 0;
        }
        // A caller that only reads passes false and gets null when there is nothing to apply; an
        // empty record is made just for a new edit.
        if (!edits && make)
        {
            edits = component->m_TileGridEdits = new TileGridEdits;
            edits->m_TileGrid = tile_grid;
            edits->m_MapGeneration = tile_grid->m_MapGeneration;
        }
        return edits;
    }

    // Remembers the last edit of a cell. The key is the cell, so a later edit of the same cell
    // replaces the earlier one and the table grows with the number of cells touched, not with the
    // number of messages.
    static void KeepHullEdit(CollisionComponent* component, uint32_t shape, uint32_t row, uint32_t column,
                             uint32_t hull, zvPhysics::HullFlags flags)
    {
        TileGridEdits* edits = CurrentTileGridEdits(component, true);
        uint64_t key = TileGridEditKey(shape, row, column);
        // A full table must grow before it takes a new key, while an edit of a known cell only
        // replaces a value and needs no room. The capacity goes from 0 to 64, then 128, 256 and so
        // on.
        if (edits->m_Hulls.Full() && !edits->m_Hulls.Get(key))
        {
            uint32_t capacity = edits->m_Hulls.Capacity() < 32 ? 64 : edits->m_Hulls.Capacity() * 2;
            edits->m_Hulls.SetCapacity(capacity / 2 + 1, capacity);
        }
        // The hull takes the low 32 bits, the horizontal flip bit 32 and the vertical flip bit 33.
        // Hull 5 flipped horizontally is stored as 0x100000005; ApplyHullEdit unpacks it the same
        // way.
        uint64_t value = hull | (uint64_t)flags.m_FlipHorizontal << 32 | (uint64_t)flags.m_FlipVertical << 33;
        edits->m_Hulls.Put(key, value);
    }

    // Remembers whether a layer was switched on or off by message, for the next time the object is
    // filled from the map.
    static void KeepLayerEdit(CollisionComponent* component, uint32_t shape, bool enable)
    {
        TileGridEdits* edits = CurrentTileGridEdits(component, true);
        // Layers below this one that had no edit are filled with -1. A first edit that switches
        // off shape 2 gives the list -1, -1, 0.
        while (edits->m_LayerEnabled.Size() <= shape)
        {
            if (edits->m_LayerEnabled.Full())
                edits->m_LayerEnabled.OffsetCapacity(8);
            edits->m_LayerEnabled.Push(-1);
        }
        edits->m_LayerEnabled[shape] = enable ? 1 : 0;
    }

    // The table's Iterate passes a single context pointer to its callback, so world and component
    // travel together.
    struct ApplyHullEditsContext
    {
        CollisionWorld*     m_World;
        CollisionComponent* m_Component;
    };

    // An edit is checked again against the map and tile source of now: a reloaded tile source may
    // have fewer hulls.
    static void ApplyHullEdit(ApplyHullEditsContext* context, const uint64_t* key, uint64_t* value)
    {
        CollisionComponent* component = context->m_Component;
        const TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
        // The reverse of TileGridEditKey, with 20 bits each for row and column: 0x10000200003 is
        // shape 1, row 2, column 3.
        uint32_t shape = (uint32_t)(*key >> 40);
        uint32_t row = (uint32_t)(*key >> 20) & 0xfffff;
        uint32_t column = (uint32_t)*key & 0xfffff;
        uint32_t hull = (uint32_t)*value;
        // A cell outside the present map is skipped, since SetCellHull would compute a child index
        // that belongs to another cell or to none.
        if (shape >= tile_grid->m_GridShapes.Size() || row >= tile_grid->m_RowCount ||
            column >= tile_grid->m_ColumnCount)
            return;
        // A hull that the tile source no longer has empties the cell; using the old number would
        // read past the end of the group list.
        if (hull != NO_HULL && hull >= tile_grid->m_TextureSet->m_HullCollisionGroups.Size())
            hull = NO_HULL;
        zvPhysics::HullFlags flags;
        flags.m_FlipHorizontal = (*value >> 32) & 1;
        flags.m_FlipVertical = (*value >> 33) & 1;
        SetCellHull(context->m_World, component, shape, row, column, hull, flags);
    }

    // Puts the remembered hulls and layer switches on the object. It must run after the map's own
    // cells and visibility have been set, or those would overwrite the edits.
    static void ApplyTileGridEdits(CollisionWorld* world, CollisionComponent* component)
    {
        TileGridEdits* edits = CurrentTileGridEdits(component, false);
        if (!edits)
            return;
        ApplyHullEditsContext context = { world, component };
        edits->m_Hulls.Iterate(ApplyHullEdit, &context);
        uint32_t shapes = component->m_Resource->m_TileGridResource->m_GridShapes.Size();
        // The list may be longer than the map has shapes now, or shorter, when only lower layers
        // were edited; both ends are respected.
        for (uint32_t i = 0; i < edits->m_LayerEnabled.Size() && i < shapes; ++i)
        {
            // A layer marked -1 keeps the visibility that SetupTileGrid has just given it.
            if (edits->m_LayerEnabled[i] >= 0)
                zvPhysics::SetGridShapeEnable(component->m_Object2D, i, edits->m_LayerEnabled[i] != 0);
        }
    }

    // Fills every grid shape from the tile map's cells: tiles with a hull of points get it, with their
    // hull's group; each layer's grid is on or off by the layer's visibility. The component's own cell
    // edits for this map then go over them.
    static void SetupTileGrid(CollisionWorld* world, CollisionComponent* component)
    {
        const TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
        const zvGameSystemRSF::TileGrid* grid = tile_grid->m_TileGrid;
        const zvGameSystemRSF::TextureSet* set = tile_grid->m_TextureSet->m_TextureSet;
        uint32_t hulls = set->m_ConvexHulls.m_Count;
        uint32_t shapes = tile_grid->m_GridShapes.Size();
        // Grid shape i belongs to layer i. Both counts bound the loop, so neither list is read
        // past its end should they differ.
        for (uint32_t i = 0; i < shapes && i < grid->m_Layers.m_Count; ++i)
        {
            const zvGameSystemRSF::TileLayer& layer = grid->m_Layers.m_Data[i];
            for (uint32_t k = 0; k < layer.m_Cell.m_Count; ++k)
            {
                const zvGameSystemRSF::TileCell& cell = layer.m_Cell.m_Data[k];
                uint32_t tile = cell.m_Tile;
                // A tile beyond the hull list, or one whose hull has no points, does not collide.
                // Its cell stays as it is, which on a new object is empty after
                // ClearGridShapeHulls.
                if (tile >= hulls || set->m_ConvexHulls.m_Data[tile].m_Count == 0)
                    continue;
                // Every cell lies within the map's bounds, which were computed from the cells.
                uint32_t row = (uint32_t)((int64_t)cell.m_Y - tile_grid->m_MinCellY);
                // Cells count from the map's own origin and may be negative, while rows and
                // columns start at 0: with a smallest x of -3, a cell at x 2 lies in column 5. The
                // subtraction is done in 64 bits so that it cannot overflow.
                uint32_t column = (uint32_t)((int64_t)cell.m_X - tile_grid->m_MinCellX);
                SetCellHull(world, component, i, row, column, tile, zvPhysics::HullFlags());
            }
            // The visibility is set after the layer's cells and also for a layer without any, so a
            // hidden layer is switched off in either case.
            zvPhysics::SetGridShapeEnable(component->m_Object2D, i, layer.m_IsVisible);
        }
        ApplyTileGridEdits(world, component);
    }

    // Whether grid shape `shape` of the object exists: scripts name it in their messages.
    static bool HasGridShape(CollisionComponent* component, uint32_t shape)
    {
        return shape < component->m_Resource->m_TileGridResource->m_GridShapes.Size();
    }

    // The component's joints are remade on the new object under their old handles, so its entries and
    // those of its partners stay connected; with no new object they come apart ("not connected").
    static void ReplaceObject2D(CollisionWorld* world, CollisionComponent* component,
                                zvPhysics::HCollisionObject2D object)
    {
        zvPhysics::HCollisionObject2D old = component->m_Object2D;
        // The joints are moved while both objects exist: they need the new object to go to, and
        // they must have left the old one before it is deleted.
        if (old && object)
            zvPhysics::MoveJoints2D(world->m_World2D, old, object);
        if (old)
            zvPhysics::DeleteCollisionObject2D(world->m_World2D, old);
        component->m_Object2D = object;
        // With an object again the warnings start afresh, so losing it a second time is reported a
        // second time.
        if (object)
            component->m_ObjectlessTold = 0;
    }

    // Makes the physics object for a new component and for a reloaded one. The new object is made
    // first and the old one is deleted only when that worked, so a false result leaves the old
    // object in place and the caller decides what becomes of it.
    static bool CreateCollisionObject(CollisionWorld* world, CollisionComponent* component, bool enabled)
    {
        if (!world)
            return false;
        CollisionObjectResource* resource = component->m_Resource;
        zvPhysics::CollisionObjectData data;
        SetCollisionObjectData(world, resource, enabled, component, data);
        // Stored before the object is made, because SetupTileGrid further down reads it for the
        // cell filters.
        component->m_Mask = data.m_Mask;
        if (world->m_3D)
        {
            if (resource->m_TileGrid)
            {
                ZV_LOG_ERROR("Collision objects in 3D can not have a tile grid as shape.");
                return false;
            }
            zvPhysics::HCollisionObject3D object =
                zvPhysics::NewCollisionObject3D(world->m_World3D, data, resource->m_Shapes3D,
                                                resource->m_ShapeTranslation, resource->m_ShapeRotation,
                                                resource->m_ShapeCount);
            if (!object)
                return false;
            // A component that is being created has no object yet; one that is reloaded gives up
            // its old one here.
            if (component->m_Object3D)
                zvPhysics::DeleteCollisionObject3D(world->m_World3D, component->m_Object3D);
            component->m_Object3D = object;
            component->m_ObjectlessTold = 0;
        }
        else
        {
            // A tile grid object takes the map's current grid shapes, which a reload of the map
            // may have replaced since the collision object's resource was loaded; other objects
            // take their shapes straight from the resource.
            zvPhysics::HCollisionObject2D object =
                resource->m_TileGrid ? NewTileGridObject2D(world, resource, data, false)
                                     : zvPhysics::NewCollisionObject2D(world->m_World2D, data, resource->m_Shapes2D,
                                                                       resource->m_ShapeTranslation,
                                                                       resource->m_ShapeRotation, resource->m_ShapeCount);
            if (!object)
                return false;
            ReplaceObject2D(world, component, object);
            if (resource->m_TileGrid)
            {
                // The cells start out empty. They are filled now only for an object made enabled,
                // that is on a reload; a newly created component gets its cells in
                // CompCollisionObjectAddToUpdate.
                zvPhysics::ClearGridShapeHulls(object);
                if (enabled)
                    SetupTileGrid(world, component);
            }
        }
        return true;
    }

    // After a reload of the tile map: a new object over its new grid shapes, filled from its cells.
    static void RebuildTileGrid(CollisionWorld* world, CollisionComponent* component)
    {
        CollisionObjectResource* resource = component->m_Resource;
        zvPhysics::CollisionObjectData data;
        SetCollisionObjectData(world, resource, true, component, data);
        // The mask is derived again with the rest of the data, as SetupTileGrid passes it on to
        // the cells of the new object.
        component->m_Mask = data.m_Mask;
        zvPhysics::HCollisionObject2D object = NewTileGridObject2D(world, resource, data, true);
        // This also runs with a null object, when the reloaded map has no grid shapes: the old
        // object then goes, and the component stays without one.
        ReplaceObject2D(world, component, object);
        if (object)
        {
            zvPhysics::ClearGridShapeHulls(object);
            SetupTileGrid(world, component);
        }
    }

    // Checks the description, then makes the component with a disabled physics object. It takes
    // part in the simulation only from CompCollisionObjectAddToUpdate on.
    zvGameObject::CreateResult CompCollisionObjectCreate(const zvGameObject::ComponentCreateParams& params)
    {
        CollisionObjectResource* resource = (CollisionObjectResource*)params.m_Resource;
        if (!resource || !resource->m_RSF)
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        const zvPhysicsRSF::CollisionObjectDesc* desc = resource->m_RSF;
        bool dynamic = desc->m_Type == zvPhysicsRSF::COLLISION_OBJECT_TYPE_DYNAMIC;
        // Mass and type must fit together: a dynamic object with mass 0 is refused, and so is a
        // static one with mass 1.
        if ((dynamic && desc->m_Mass == 0.0f) || (!dynamic && desc->m_Mass > 0.0f))
        {
            ZV_LOG_ERROR("Invalid mass %f for shape type %d", desc->m_Mass, (int)desc->m_Type);
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionComponent* component = new CollisionComponent;
        memset((void*)component, 0, sizeof(*component));
        component->m_Resource = resource;
        component->m_Instance = params.m_Instance;
        component->m_ComponentIndex = params.m_ComponentIndex;
        component->m_3D = context->m_3D ? 1 : 0;
        // The clearing above left this at 0, which would keep the object disabled after it is
        // added; without a "disable" message it is to start enabled.
        component->m_StartAsEnabled = 1;
        if (!CreateCollisionObject((CollisionWorld*)params.m_World, component, false))
        {
            // No user data is stored on this path and no physics object was made, so the
            // component's memory is the one thing to give back.
            delete component;
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        *params.m_UserData = (uintptr_t)component;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Takes down the physics joint and the partner's end record. It neither unlinks the entry from
    // its owner's list nor deletes it: Destroy drops the whole list, while DestroyJoint takes out
    // the one entry.
    static void DeleteJointEntry(CollisionWorld* world, JointEntry* entry)
    {
        if (entry->m_Joint)
        {
            zvPhysics::DeleteJoint2D(world->m_World2D, entry->m_Joint);
            entry->m_Joint = 0;
        }
        JointEndPoint* end_point = entry->m_EndPoint;
        if (end_point)
        {
            CollisionComponent* owner = end_point->m_Owner;
            // Walks the links and not the records, so the first record needs no case of its own:
            // *link is either the list head or the m_Next that points at the record.
            JointEndPoint** link = &owner->m_JointEndPoints;
            while (*link && *link != end_point)
                link = &(*link)->m_Next;
            if (*link)
                *link = end_point->m_Next;
            delete end_point;
            entry->m_EndPoint = 0;
        }
    }

    // Joints go before the physics object, since they refer to it. The joints in which this
    // component is the second end come first and then its own entries, so after that no other
    // component's list points here.
    zvGameObject::CreateResult CompCollisionObjectDestroy(const zvGameObject::ComponentDestroyParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        CollisionComponent* component = (CollisionComponent*)*params.m_UserData;
        // Joints of which this is the second end: the entries stay with their first ends, not connected.
        JointEndPoint* end_point = component->m_JointEndPoints;
        while (end_point)
        {
            // Read before the record is deleted; the loop over the entries below does the same.
            JointEndPoint* next = end_point->m_Next;
            JointEntry* entry = end_point->m_JointEntry;
            if (entry->m_Joint)
                zvPhysics::DeleteJoint2D(world->m_World2D, entry->m_Joint);
            entry->m_Joint = 0;
            // The entry lives on in another component's list and must not point at the record
            // deleted next; a later DeleteJointEntry would otherwise follow it.
            entry->m_EndPoint = 0;
            delete end_point;
            end_point = next;
        }
        component->m_JointEndPoints = 0;
        JointEntry* entry = component->m_Joints;
        while (entry)
        {
            JointEntry* next = entry->m_Next;
            DeleteJointEntry(world, entry);
            delete entry;
            entry = next;
        }
        component->m_Joints = 0;
        if (world->m_3D)
        {
            if (component->m_Object3D)
                zvPhysics::DeleteCollisionObject3D(world->m_World3D, component->m_Object3D);
        }
        else if (component->m_Object2D)
            zvPhysics::DeleteCollisionObject2D(world->m_World2D, component->m_Object2D);
        delete component->m_TileGridEdits;
        component->m_TileGridEdits = 0;
        // A component destroyed before it was added to the update is not in the list, and the loop
        // then ends without a find.
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            if (world->m_Components[i] == component)
            {
                // The last component takes the free place, so the list's order is not kept, and no
                // code in this world may rely on it.
                world->m_Components.EraseSwap(i);
                break;
            }
        }
        delete component;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Takes the component back to its state before the update: from here on "enable" and "disable"
    // are noted in m_StartAsEnabled again. The physics object stays until Destroy.
    zvGameObject::CreateResult CompCollisionObjectFinal(const zvGameObject::ComponentFinalParams& params)
    {
        CollisionComponent* component = (CollisionComponent*)*params.m_UserData;
        component->m_AddedToUpdate = 0;
        component->m_StartAsEnabled = 1;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Switches the object in the physics world. A component without an object is passed over
    // silently here; the message path has warned through CheckObject before it calls this.
    static void SetEnabled(CollisionWorld* world, CollisionComponent* component, bool enabled)
    {
        if (!HasObject(component))
            return;
        if (world->m_3D)
            zvPhysics::SetEnabled3D(world->m_World3D, component->m_Object3D, enabled);
        else
            zvPhysics::SetEnabled2D(world->m_World2D, component->m_Object2D, enabled);
    }

    // The moment the component enters the simulation: the physics object is switched as
    // m_StartAsEnabled says, which includes an "enable" or "disable" that came earlier.
    zvGameObject::CreateResult CompCollisionObjectAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        CollisionComponent* component = (CollisionComponent*)*params.m_UserData;
        SetEnabled(world, component, component->m_StartAsEnabled);
        // The object was created with empty cells, so the map is put on it now. Cell edits sent by
        // message before this point were remembered and are applied over the map's cells.
        if (!world->m_3D && component->m_Resource->m_TileGrid && HasObject(component))
            SetupTileGrid(world, component);
        component->m_AddedToUpdate = 1;
        // Room is added 32 places at a time, before the push that needs it.
        if (world->m_Components.Full())
            world->m_Components.OffsetCapacity(32);
        world->m_Components.Push(component);
        return zvGameObject::CREATE_RESULT_OK;
    }

    // ---- reports ----

    // Posts to every component of the object that owns `component`, from its collision object.
    template <typename T>
    static void BroadCast(const T* payload, CollisionComponent* component)
    {
        const zvRSF::Descriptor* desc = T::m_RSFDescriptor;
        zvGameObject::HInstance instance = component->m_Instance;
        zvMessage::URL receiver;
        receiver.m_Socket = zvGameObject::GetMessageSocket(zvGameObject::GetCollection(instance));
        receiver.m_Path = zvGameObject::GetIdentifier(instance);
        // The sender is the same object with the collision component's id added. The receiver
        // keeps an empty fragment, which addresses the object as a whole.
        zvMessage::URL sender = receiver;
        zvGameObject::Result r = zvGameObject::GetComponentId(instance, component->m_ComponentIndex, &sender.m_Fragment);
        if (r != zvGameObject::RESULT_OK)
            ZV_LOG_ERROR("Could not retrieve sender component when reporting %s: %d", desc->m_Name, r);
        // The descriptor goes along as a number, so a receiver can tell the type of the payload,
        // and its name hash is the message id.
        zvMessage::Result mr = zvMessage::Post(&sender, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, payload,
                                               sizeof(T), 0);
        if (mr != zvMessage::RESULT_OK)
            ZV_LOG_ERROR("Could not send %s to component: %d", desc->m_Name, mr);
    }

    // Turns one reported pair into two messages, one to the object of each side. Either side reads
    // the other as "other" and itself as "own".
    static bool CollisionCallback(void* user_data_a, uint16_t group_a, void* user_data_b, uint16_t group_b,
                                  void* user_data)
    {
        CollisionUserData* cud = (CollisionUserData*)user_data;
        // The limit counts pairs and not messages: a limit of 64 allows 128 posts. Beyond it the
        // callback posts nothing and answers false, and the count stays at the limit, which
        // WarnOverflow then notices.
        if (cud->m_Count >= cud->m_Context->m_MaxCollisionCount)
            return false;
        ++cud->m_Count;
        CollisionComponent* a = (CollisionComponent*)user_data_a;
        CollisionComponent* b = (CollisionComponent*)user_data_b;
        zvhash_t name_a = CompCollisionGetLSBGroupHash(cud->m_World, group_a);
        zvhash_t name_b = CompCollisionGetLSBGroupHash(cud->m_World, group_b);
        zvPhysicsRSF::CollisionResponse response;
        response.m_OtherId = zvGameObject::GetIdentifier(b->m_Instance);
        // The receiver finds the other side's group under two names, m_Group and m_OtherGroup, so
        // both must be set alike.
        response.m_Group = name_b;
        response.m_OtherPosition = zvGameObject::GetWorldPosition(b->m_Instance);
        response.m_OtherGroup = name_b;
        response.m_OwnGroup = name_a;
        BroadCast(&response, a);
        // The same structure is filled again for the second side. A new field that depends on the
        // side must be set in both halves, or b would be told a's value.
        response.m_OtherId = zvGameObject::GetIdentifier(a->m_Instance);
        response.m_Group = name_a;
        response.m_OtherPosition = zvGameObject::GetWorldPosition(a->m_Instance);
        response.m_OtherGroup = name_a;
        response.m_OwnGroup = name_b;
        BroadCast(&response, b);
        return true;
    }

    // Works like CollisionCallback, with its own limit and with the geometry of one contact point.
    // One point gives a message to each of the two objects.
    static bool ContactPointCallback(const zvPhysics::ContactPoint& cp, void* user_data)
    {
        CollisionUserData* cud = (CollisionUserData*)user_data;
        if (cud->m_Count >= cud->m_Context->m_MaxContactPointCount)
            return false;
        ++cud->m_Count;
        CollisionComponent* a = (CollisionComponent*)cp.m_UserDataA;
        CollisionComponent* b = (CollisionComponent*)cp.m_UserDataB;
        // A mass that is not above 0 is reported as 0, and so is NaN, since the comparison is
        // false for it.
        float mass_a = cp.m_MassA > 0.0f ? cp.m_MassA : 0.0f;
        float mass_b = cp.m_MassB > 0.0f ? cp.m_MassB : 0.0f;
        zvhash_t name_a = CompCollisionGetLSBGroupHash(cud->m_World, cp.m_GroupA);
        zvhash_t name_b = CompCollisionGetLSBGroupHash(cud->m_World, cp.m_GroupB);
        zvPhysicsRSF::ContactPointResponse response;
        response.m_Position = cp.m_PositionA;
        // The normal and the relative velocity are turned round for one side, so that each object
        // reads them from its own view: where b gets the normal (0, 1, 0), a gets (0, -1, 0).
        response.m_Normal = -cp.m_Normal;
        response.m_RelativeVelocity = -cp.m_RelativeVelocity;
        response.m_Distance = cp.m_Distance;
        response.m_AppliedImpulse = cp.m_AppliedImpulse;
        response.m_LifeTime = 0.0f;
        response.m_Mass = mass_a;
        response.m_OtherMass = mass_b;
        response.m_OtherId = zvGameObject::GetIdentifier(b->m_Instance);
        response.m_OtherPosition = zvGameObject::GetWorldPosition(b->m_Instance);
        response.m_Group = name_b;
        response.m_OtherGroup = name_b;
        response.m_OwnGroup = name_a;
        BroadCast(&response, a);
        // Position, normal, velocity, masses and names are set anew for b. Distance, impulse and
        // life time are the same for both sides and stay from the first half.
        response.m_Position = cp.m_PositionB;
        response.m_Normal = cp.m_Normal;
        response.m_RelativeVelocity = cp.m_RelativeVelocity;
        response.m_Mass = mass_b;
        response.m_OtherMass = mass_a;
        response.m_OtherId = zvGameObject::GetIdentifier(a->m_Instance);
        response.m_OtherPosition = zvGameObject::GetWorldPosition(a->m_Instance);
        response.m_Group = name_a;
        response.m_OtherGroup = name_a;
        response.m_OwnGroup = name_b;
        BroadCast(&response, b);
        return true;
    }

    // Serves both entering and leaving, told apart by `enter`, and posts to both objects. There is
    // no limit here, so the user data is the world itself and no counter.
    static void TriggerCallback(void* user_data_a, uint16_t group_a, void* user_data_b, uint16_t group_b,
                                bool enter, CollisionWorld* world)
    {
        CollisionComponent* a = (CollisionComponent*)user_data_a;
        CollisionComponent* b = (CollisionComponent*)user_data_b;
        zvhash_t name_a = CompCollisionGetLSBGroupHash(world, group_a);
        zvhash_t name_b = CompCollisionGetLSBGroupHash(world, group_b);
        zvPhysicsRSF::TriggerResponse response;
        response.m_OtherId = zvGameObject::GetIdentifier(b->m_Instance);
        response.m_Enter = enter;
        response.m_Group = name_b;
        response.m_OtherGroup = name_b;
        response.m_OwnGroup = name_a;
        BroadCast(&response, a);
        response.m_OtherId = zvGameObject::GetIdentifier(a->m_Instance);
        response.m_Group = name_a;
        response.m_OtherGroup = name_a;
        response.m_OwnGroup = name_b;
        BroadCast(&response, b);
    }

    static void TriggerEnteredCallback(const zvPhysics::TriggerEnter& t, void* user_data)
    {
        TriggerCallback(t.m_UserDataA, t.m_GroupA, t.m_UserDataB, t.m_GroupB, true, (CollisionWorld*)user_data);
    }

    static void TriggerExitedCallback(const zvPhysics::TriggerExit& t, void* user_data)
    {
        TriggerCallback(t.m_UserDataA, t.m_GroupA, t.m_UserDataB, t.m_GroupB, false, (CollisionWorld*)user_data);
    }

    // ---- ray casts ----

    // A queued request names its requester by identifier (the request's user data) in the world's
    // collection, never by pointer: a requester deleted before the step simply gets no answer.
    static void RayCastCallback(const zvPhysics::RayCastResponse& response, const zvPhysics::RayCastRequest& request,
                                void* user_data)
    {
        CollisionWorld* world = (CollisionWorld*)user_data;
        if (!world->m_Collection)
            return;
        zvhash_t requester_id = (zvhash_t)(uintptr_t)request.m_UserData;
        // The requester is looked up at the time of the answer, so one that was deleted after
        // asking is not found and the answer is dropped.
        zvGameObject::HInstance instance = zvGameObject::GetInstanceFromIdentifier(world->m_Collection, requester_id);
        if (!instance)
            return;
        zvMessage::URL receiver;
        receiver.m_Socket = zvGameObject::GetMessageSocket(world->m_Collection);
        receiver.m_Path = requester_id;
        // The user id holds the component index in its upper 16 bits and the script's request
        // number in its lowest 8: 0x20005 is component 2, request 5. The fragment sends the answer
        // to the script that asked, not to its whole object.
        zvGameObject::Result r = zvGameObject::GetComponentId(instance, (uint16_t)(request.m_UserId >> 16),
                                                              &receiver.m_Fragment);
        if (r != zvGameObject::RESULT_OK)
        {
            ZV_LOG_ERROR("Error when sending ray cast response: %d", r);
            return;
        }
        zvMessage::Result mr;
        if (response.m_Hit)
        {
            zvPhysicsRSF::RayCastResponse message;
            // The user data of a hit object is its component, as set in SetCollisionObjectData;
            // its instance gives the id that the script reads.
            CollisionComponent* hit = (CollisionComponent*)response.m_CollisionObjectUserData;
            message.m_Fraction = response.m_Fraction;
            message.m_Position = response.m_Position;
            message.m_Normal = response.m_Normal;
            message.m_Id = zvGameObject::GetIdentifier(hit->m_Instance);
            message.m_Group = CompCollisionGetLSBGroupHash(world, response.m_CollisionObjectGroup);
            message.m_RequestId = request.m_UserId & 0xff;
            const zvRSF::Descriptor* desc = zvPhysicsRSF::RayCastResponse::m_RSFDescriptor;
            mr = zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message), 0);
        }
        else
        {
            // A miss is answered too, with the request number alone, so a script can match it to
            // its question.
            zvPhysicsRSF::RayCastMissed message;
            message.m_RequestId = request.m_UserId & 0xff;
            const zvRSF::Descriptor* desc = zvPhysicsRSF::RayCastMissed::m_RSFDescriptor;
            mr = zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message), 0);
        }
        if (mr != zvMessage::RESULT_OK)
            ZV_LOG_ERROR("Error when sending ray cast response: %d", mr);
    }

    // Requests are routed by their sender's URL, which names the requesting object and script; the
    // message's user data is not trusted (a post from outside a script carries none).
    static void DispatchPhysicsMessage(zvMessage::Message* message, void* user_ptr)
    {
        DispatchContext* context = (DispatchContext*)user_ptr;
        const zvRSF::Descriptor* desc = zvPhysicsRSF::RequestRayCast::m_RSFDescriptor;
        // Anything else that arrives on the physics socket is ignored without a word.
        if (message->m_Descriptor != (uintptr_t)desc)
            return;
        // The size is checked before the data is read as a request. A short message is dropped but
        // does not count as a failure of the update.
        if (message->m_DataSize < sizeof(zvPhysicsRSF::RequestRayCast))
        {
            ZV_LOG_ERROR("'%s' with %u bytes of data dropped.", desc->m_Name, message->m_DataSize);
            return;
        }
        zvGameObject::HCollection collection = 0;
        zvGameObject::HInstance instance = 0;
        // Without a sender socket there is no collection to look in, and the test below reports
        // the missing requester.
        if (message->m_Sender.m_Socket)
        {
            collection = zvGameObject::GetCollectionFromURL(message->m_Sender);
            if (collection)
                instance = zvGameObject::GetInstanceFromIdentifier(collection, message->m_Sender.m_Path);
        }
        if (!instance)
        {
            ZV_LOG_ERROR("No requesting instance found when handling '%s'.", desc->m_Name);
            context->m_Success = false;
            return;
        }
        uint16_t component_index = 0;
        zvGameObject::Result r = zvGameObject::GetComponentIndex(instance, message->m_Sender.m_Fragment,
                                                                 &component_index);
        if (r != zvGameObject::RESULT_OK)
        {
            ZV_LOG_ERROR("Component index could not be retrieved when handling '%s': %d.", desc->m_Name, r);
            context->m_Success = false;
            return;
        }
        // The request may come from another collection than the one being updated, so the world is
        // looked up in the requester's own collection, under the index of this component type.
        CollisionWorld* world = (CollisionWorld*)zvGameObject::GetWorld(collection, context->m_World->m_ComponentIndex);
        if (!world)
            return;
        const zvPhysicsRSF::RequestRayCast* ddf = (const zvPhysicsRSF::RequestRayCast*)message->m_Data;
        zvPhysics::RayCastRequest request;
        request.m_From = ddf->m_From;
        request.m_To = ddf->m_To;
        // One bit per collision group, of which there are 16, so the upper half of the number has
        // no use.
        request.m_Mask = (uint16_t)ddf->m_Mask;
        // The identifier travels in the pointer-sized user data as a number; RayCastCallback casts
        // it back and does not follow it.
        request.m_UserData = (void*)(uintptr_t)zvGameObject::GetIdentifier(instance);
        // The component index is moved above the request number, which is cut to 8 bits: component
        // 2 with request 261 becomes 0x20005, and the answer carries 5.
        request.m_UserId = ((uint32_t)component_index << 16) | (ddf->m_RequestId & 0xff);
        request.m_ReturnAllResults = 0;
        if (world->m_3D)
            zvPhysics::RequestRayCast3D(world->m_World3D, request);
        else
            zvPhysics::RequestRayCast2D(world->m_World2D, request);
    }

    // Empties the physics socket and queues the ray casts it finds. Both the update and the
    // post-update call it, and it returns false when a request had no valid requester.
    static bool CompCollisionObjectDispatchPhysicsMessages(PhysicsContext* physics_context, CollisionWorld* world,
                                                           zvGameObject::HCollection collection)
    {
        DispatchContext context;
        context.m_PhysicsContext = physics_context;
        context.m_Success = true;
        context.m_Collection = collection;
        context.m_World = world;
        // The socket belongs to the physics context and not to a world, so the call for one world
        // may also read the requests of other collections; DispatchPhysicsMessage sorts them out
        // by sender.
        zvMessage::HSocket socket = physics_context->m_3D ? zvPhysics::GetSocket3D(physics_context->m_Context3D)
                                                          : zvPhysics::GetSocket2D(physics_context->m_Context2D);
        zvMessage::Dispatch(socket, DispatchPhysicsMessage, &context);
        return context.m_Success;
    }

    // Casts at once and fills `results` before it returns, without the queue, the step or an
    // answering message that a request by message goes through.
    void RayCast(CollisionWorld* world, const zvPhysics::RayCastRequest& request,
                 zvArray<zvPhysics::RayCastResponse>& results)
    {
        if (world->m_3D)
            zvPhysics::RayCast3D(world->m_World3D, request, results);
        else
            zvPhysics::RayCast2D(world->m_World2D, request, results);
    }

    // ---- update ----

    static void WarnOverflow(uint32_t count, uint32_t limit, bool& warned, const char* format, const char* key)
    {
        // A count below the limit makes the warning ready again, so a later overflow is logged
        // anew; while the overflow lasts it is logged once.
        if (count < limit)
        {
            warned = false;
            return;
        }
        if (!warned)
        {
            ZV_LOG_WARNING(format, limit, key);
            warned = true;
        }
    }

    zvGameObject::UpdateResult CompCollisionObjectUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                         zvGameObject::ComponentsUpdateResult& result)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return zvGameObject::UPDATE_RESULT_OK;
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        // Set before the step, because the ray cast answers posted during it find their requester
        // through this collection.
        world->m_Collection = params.m_Collection;
        zvGameObject::UpdateResult update_result = zvGameObject::UPDATE_RESULT_OK;
        // Dispatched before the step, so requests already waiting in the socket are cast in this
        // step. A failure is kept for the return value and the simulation still runs.
        if (!CompCollisionObjectDispatchPhysicsMessages(context, world, params.m_Collection))
            update_result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;

        if (!world->m_3D)
        {
            // A reloaded tile map, or one whose tile source reloaded, has new grid shapes: objects over it
            // are rebuilt before the step.
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                CollisionComponent* component = world->m_Components[i];
                TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
                // This comes before the test of m_Dirty, so that a map whose tile source has
                // reloaded is rebuilt in this same pass.
                if (component->m_Resource->m_TileGrid && tile_grid)
                    RefreshTileGridHulls(context->m_Context2D, tile_grid);
                if (component->m_Resource->m_TileGrid && tile_grid && tile_grid->m_Dirty)
                    RebuildTileGrid(world, component);
            }
            // The marks are cleared in a pass of their own. Several components may use one map,
            // and clearing it with the first of them would leave the others on the old grid
            // shapes.
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                TileGridResource* tile_grid = world->m_Components[i]->m_Resource->m_TileGridResource;
                if (tile_grid)
                    tile_grid->m_Dirty = 0;
            }
        }

        // Both counts start at 0 for each step, so the limits hold per step and per world.
        CollisionUserData collision_data = { world, context, 0 };
        CollisionUserData contact_data = { world, context, 0 };
        zvPhysics::StepWorldContext step;
        step.m_DT = params.m_UpdateContext->m_DT;
        step.m_CollisionCallback = CollisionCallback;
        step.m_CollisionUserData = &collision_data;
        step.m_ContactPointCallback = ContactPointCallback;
        step.m_ContactPointUserData = &contact_data;
        step.m_TriggerEnteredCallback = TriggerEnteredCallback;
        step.m_TriggerEnteredUserData = world;
        step.m_TriggerExitedCallback = TriggerExitedCallback;
        step.m_TriggerExitedUserData = world;
        step.m_RayCastCallback = RayCastCallback;
        step.m_RayCastUserData = world;
        // Kept for the joint reaction functions, which are called between steps and have no dt of
        // their own.
        world->m_LastDT = step.m_DT;
        // The counter is shared by the worlds in this file, so it must be cleared right before
        // this world's step for the result below to speak of this world alone.
        g_NumPhysicsTransformsUpdated = 0;
        if (world->m_3D)
            zvPhysics::StepWorld3D(world->m_World3D, step);
        else
            zvPhysics::StepWorld2D(world->m_World2D, step);
        result.m_TransformsUpdated = g_NumPhysicsTransformsUpdated > 0;

        WarnOverflow(collision_data.m_Count, context->m_MaxCollisionCount, g_CollisionOverflowWarning,
                     "Maximum number of collisions (%d) reached, messages have been lost. Tweak \"%s\" in the config "
                     "file.", PHYSICS_MAX_COLLISIONS_KEY);
        WarnOverflow(contact_data.m_Count, context->m_MaxContactPointCount, g_ContactOverflowWarning,
                     "Maximum number of contacts (%d) reached, messages have been lost. Tweak \"%s\" in the config "
                     "file.", PHYSICS_MAX_CONTACTS_KEY);

        // Passed on at each update, so a change of the debug setting in the context takes effect
        // with the next one.
        if (world->m_3D)
            zvPhysics::SetDrawDebug3D(world->m_World3D, context->m_Debug);
        else
            zvPhysics::SetDrawDebug2D(world->m_World2D, context->m_Debug);
        return update_result;
    }

    // Picks up the ray casts requested since the update and queues them in their worlds; they are
    // answered by a later step, not here.
    zvGameObject::UpdateResult CompCollisionObjectPostUpdate(const zvGameObject::ComponentsPostUpdateParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return zvGameObject::UPDATE_RESULT_OK;
        world->m_Collection = params.m_Collection;
        if (!CompCollisionObjectDispatchPhysicsMessages((PhysicsContext*)params.m_Context, world, params.m_Collection))
            return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // ---- messages ----

    zvGameObject::UpdateResult CompCollisionObjectOnMessage(const zvGameObject::ComponentOnMessageParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionComponent* component = (CollisionComponent*)*params.m_UserData;
        zvMessage::Message* message = params.m_Message;
        zvhash_t id = message->m_Id;
        bool enable = id == zvGameObjectRSF::Enable::m_RSFDescriptor->m_NameHash;
        if (enable || id == zvGameObjectRSF::Disable::m_RSFDescriptor->m_NameHash)
        {
            // Before the component is in the update its object must stay disabled, so the wish is
            // only noted and AddToUpdate applies it. Afterwards it acts on the object at once,
            // provided that there is one.
            if (component->m_AddedToUpdate)
            {
                if (CheckObject(component, OBJECTLESS_ENABLE))
                    SetEnabled(world, component, enable);
            }
            else
                component->m_StartAsEnabled = enable ? 1 : 0;
            return zvGameObject::UPDATE_RESULT_OK;
        }
        if (id == zvPhysicsRSF::ApplyForce::m_RSFDescriptor->m_NameHash)
        {
            // The size is checked before the data is read as this type; a short message would
            // otherwise be read past its end.
            if (message->m_DataSize < sizeof(zvPhysicsRSF::ApplyForce))
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            // Without an object the force is dropped with an OK result, since the message itself
            // is in order. The warning is given once by CheckObject.
            if (!CheckObject(component, OBJECTLESS_APPLY_FORCE))
                return zvGameObject::UPDATE_RESULT_OK;
            const zvPhysicsRSF::ApplyForce* af = (const zvPhysicsRSF::ApplyForce*)message->m_Data;
            if (world->m_3D)
                zvPhysics::ApplyForce3D(context->m_Context3D, component->m_Object3D, af->m_Force, af->m_Position);
            else
                zvPhysics::ApplyForce2D(context->m_Context2D, component->m_Object2D, af->m_Force, af->m_Position);
            return zvGameObject::UPDATE_RESULT_OK;
        }
        if (id == zvPhysicsRSF::RequestVelocity::m_RSFDescriptor->m_NameHash)
        {
            // Without a physics object the answer still comes, as from a body at rest: a script waiting
            // for it goes on, and reads what the velocity properties give.
            zvPhysicsRSF::VelocityResponse response;
            response.m_LinearVelocity = Vector3(0.0f, 0.0f, 0.0f);
            response.m_AngularVelocity = Vector3(0.0f, 0.0f, 0.0f);
            bool has_object = CheckObject(component, OBJECTLESS_REQUEST_VELOCITY);
            if (has_object && world->m_3D)
            {
                response.m_LinearVelocity = zvPhysics::GetLinearVelocity3D(context->m_Context3D, component->m_Object3D);
                response.m_AngularVelocity = zvPhysics::GetAngularVelocity3D(context->m_Context3D, component->m_Object3D);
            }
            else if (has_object)
            {
                response.m_LinearVelocity = zvPhysics::GetLinearVelocity2D(context->m_Context2D, component->m_Object2D);
                response.m_AngularVelocity = zvPhysics::GetAngularVelocity2D(context->m_Context2D, component->m_Object2D);
            }
            const zvRSF::Descriptor* desc = zvPhysicsRSF::VelocityResponse::m_RSFDescriptor;
            // The answer goes back the way the request came: its receiver becomes the sender and
            // its sender the receiver.
            zvMessage::Result r = zvMessage::Post(&message->m_Receiver, &message->m_Sender, desc->m_NameHash, 0,
                                                  (uintptr_t)desc, &response, sizeof(response), 0);
            if (r != zvMessage::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not send %s to component, result: %d.", desc->m_Name, r);
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            return zvGameObject::UPDATE_RESULT_OK;
        }
        if (id == zvPhysicsRSF::SetGridShapeHull::m_RSFDescriptor->m_NameHash)
        {
            if (world->m_3D)
            {
                ZV_LOG_ERROR("Grid shape hulls can only be set for 2D physics.");
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            if (!component->m_Resource->m_TileGrid)
            {
                ZV_LOG_ERROR("Hulls can only be set for collision objects with tile grids as shape.");
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            if (message->m_DataSize < sizeof(zvPhysicsRSF::SetGridShapeHull))
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            // Tested before the indices: a component that lost its object is told so once, and the
            // indices in its messages are not reported as errors.
            if (!CheckObject(component, OBJECTLESS_GRID_SHAPE))
                return zvGameObject::UPDATE_RESULT_OK;
            const zvPhysicsRSF::SetGridShapeHull* m = (const zvPhysicsRSF::SetGridShapeHull*)message->m_Data;
            const TileGridResource* tile_grid = component->m_Resource->m_TileGridResource;
            // Row, column, hull and shape are checked before the cell is written, because
            // SetCellHull uses them as indices without a check of its own. In a map of 4 rows, row
            // 3 is the last one accepted.
            if (m->m_Row >= tile_grid->m_RowCount || m->m_Column >= tile_grid->m_ColumnCount)
            {
                ZV_LOG_ERROR("SetGridShapeHull: <%u,%u> out of bounds", m->m_Row, m->m_Column);
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            // NO_HULL is let through although it is larger than any list, as it asks for the cell
            // to be emptied.
            if (m->m_Hull != NO_HULL && m->m_Hull >= tile_grid->m_TextureSet->m_HullCollisionGroups.Size())
            {
                ZV_LOG_ERROR("SetGridShapHull: specified hull index is out of bounds.");
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            if (!HasGridShape(component, m->m_Shape))
            {
                ZV_LOG_ERROR("SetGridShapeHull: the object has no grid shape %u.", m->m_Shape);
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            zvPhysics::HullFlags flags;
            // Only the lowest bit counts, as each flag is a single bit in the stored edit.
            flags.m_FlipHorizontal = m->m_FlipHorizontal & 1;
            flags.m_FlipVertical = m->m_FlipVertical & 1;
            SetCellHull(world, component, m->m_Shape, m->m_Row, m->m_Column, m->m_Hull, flags);
            // The edit is also remembered, since the object's cells are filled afresh from the map
            // at add-to-update, at a rebuild or at a reload, and the change would be lost there.
            KeepHullEdit(component, m->m_Shape, m->m_Row, m->m_Column, m->m_Hull, flags);
            return zvGameObject::UPDATE_RESULT_OK;
        }
        if (id == zvPhysicsRSF::EnableGridShapeLayer::m_RSFDescriptor->m_NameHash)
        {
            if (!component->m_Resource->m_TileGrid || world->m_3D)
            {
                ZV_LOG_ERROR("Layer visibility can only be set on tile grids");
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            if (message->m_DataSize < sizeof(zvPhysicsRSF::EnableGridShapeLayer))
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            if (!CheckObject(component, OBJECTLESS_GRID_SHAPE))
                return zvGameObject::UPDATE_RESULT_OK;
            const zvPhysicsRSF::EnableGridShapeLayer* m = (const zvPhysicsRSF::EnableGridShapeLayer*)message->m_Data;
            if (!HasGridShape(component, m->m_Shape))
            {
                ZV_LOG_ERROR("Layer visibility: the object has no grid shape %u.", m->m_Shape);
                return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
            zvPhysics::SetGridShapeEnable(component->m_Object2D, m->m_Shape, m->m_Enable);
            // As with the hulls, the switch is remembered so that it outlasts the next filling
            // from the map's visibility.
            KeepLayerEdit(component, m->m_Shape, m->m_Enable != 0);
            return zvGameObject::UPDATE_RESULT_OK;
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // Makes the physics object again from the reloaded resource. The component itself stays, with
    // its joints and cell edits: ReplaceObject2D carries the joints over and SetupTileGrid applies
    // the edits again when they belong to the same map.
    void CompCollisionObjectOnReload(const zvGameObject::ComponentOnReloadParams& params)
    {
        CollisionComponent* component = (CollisionComponent*)*params.m_UserData;
        component->m_Resource = (CollisionObjectResource*)params.m_Resource;
        // A component in the update stays there: "enable" and "disable" go on acting on its new object.
        component->m_StartAsEnabled = 1;
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!CreateCollisionObject(world, component, true))
        {
            ZV_LOG_ERROR("Could not recreate collision object component, not reloaded.");
            // The resource was replaced in place: the old object is not what it now describes (a box
            // where it names a tile map, another map's grid), so messages that trust the resource could
            // reach shapes the object does not have. The component goes on without an object until a
            // reload that makes one.
            if (world && world->m_3D)
            {
                // A 3D object has no joints in this file, so it is simply deleted. In 2D,
                // ReplaceObject2D does the same for a null object, and the joints are left not
                // connected.
                if (component->m_Object3D)
                    zvPhysics::DeleteCollisionObject3D(world->m_World3D, component->m_Object3D);
                component->m_Object3D = 0;
            }
            else if (world)
                ReplaceObject2D(world, component, 0);
        }
    }

    // ---- properties ----

    // The properties of a component without physics object read as those of a body at rest: no
    // velocity and, with no body, no mass; the damping its resource gives. Types are as with an object.
    static zvGameObject::PropertyResult GetObjectlessProperty(CollisionComponent* c, zvhash_t id,
                                                              zvGameObject::PropertyDesc& out_value)
    {
        const zvPhysicsRSF::CollisionObjectDesc* desc = c->m_Resource->m_RSF;
        if (id == PROP_LINEAR_VELOCITY || id == PROP_ANGULAR_VELOCITY)
            out_value.m_Variant = zvGameObject::PropertyVar(Vector3(0.0f, 0.0f, 0.0f));
        else if (id == PROP_MASS)
            out_value.m_Variant = zvGameObject::PropertyVar(0.0f);
        else if (id == PROP_LINEAR_DAMPING)
            out_value.m_Variant = zvGameObject::PropertyVar(desc->m_LinearDamping);
        else if (id == PROP_ANGULAR_DAMPING)
            out_value.m_Variant = zvGameObject::PropertyVar(desc->m_AngularDamping);
        else
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        // Called for its warning alone. It stands after the lookup, so an unknown property returns
        // before it and does not use up the one warning.
        CheckObject(c, OBJECTLESS_GET_PROPERTY);
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    zvGameObject::PropertyResult CompCollisionObjectGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                                zvGameObject::PropertyDesc& out_value)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        zvhash_t id = params.m_PropertyId;
        bool d3 = world->m_3D;
        // Must come before the reads below, which hand the object's handle straight to the
        // physics.
        if (!HasObject(c))
            return GetObjectlessProperty(c, id, out_value);
        if (id == PROP_LINEAR_VELOCITY)
            out_value.m_Variant = zvGameObject::PropertyVar(
                d3 ? zvPhysics::GetLinearVelocity3D(context->m_Context3D, c->m_Object3D)
                   : zvPhysics::GetLinearVelocity2D(context->m_Context2D, c->m_Object2D));
        else if (id == PROP_ANGULAR_VELOCITY)
            out_value.m_Variant = zvGameObject::PropertyVar(
                d3 ? zvPhysics::GetAngularVelocity3D(context->m_Context3D, c->m_Object3D)
                   : zvPhysics::GetAngularVelocity2D(context->m_Context2D, c->m_Object2D));
        else if (id == PROP_MASS)
            out_value.m_Variant = zvGameObject::PropertyVar(d3 ? zvPhysics::GetMass3D(c->m_Object3D)
                                                               : zvPhysics::GetMass2D(c->m_Object2D));
        else if (id == PROP_LINEAR_DAMPING)
            out_value.m_Variant = zvGameObject::PropertyVar(d3 ? zvPhysics::GetLinearDamping3D(c->m_Object3D)
                                                               : zvPhysics::GetLinearDamping2D(c->m_Object2D));
        else if (id == PROP_ANGULAR_DAMPING)
            out_value.m_Variant = zvGameObject::PropertyVar(d3 ? zvPhysics::GetAngularDamping3D(c->m_Object3D)
                                                               : zvPhysics::GetAngularDamping2D(c->m_Object2D));
        else
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    zvGameObject::PropertyResult CompCollisionObjectSetProperty(const zvGameObject::ComponentSetPropertyParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        zvhash_t id = params.m_PropertyId;
        const zvGameObject::PropertyVar& v = params.m_Value;
        bool d3 = world->m_3D;
        if (id == PROP_LINEAR_VELOCITY || id == PROP_ANGULAR_VELOCITY)
        {
            // The type is checked before the object is, so a wrong value is reported in the same
            // way whether or not the component has a physics object.
            if (v.m_Type != zvGameObject::PROPERTY_TYPE_VECTOR3)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            Vector3 value(v.m_V4[0], v.m_V4[1], v.m_V4[2]);
            // A write without an object is dropped but counts as done, so a script that sets a
            // velocity does not fail while its object is away.
            if (!CheckObject(c, OBJECTLESS_SET_PROPERTY))
                return zvGameObject::PROPERTY_RESULT_OK;
            if (id == PROP_LINEAR_VELOCITY)
            {
                if (d3) zvPhysics::SetLinearVelocity3D(context->m_Context3D, c->m_Object3D, value);
                else    zvPhysics::SetLinearVelocity2D(context->m_Context2D, c->m_Object2D, value);
            }
            else
            {
                if (d3) zvPhysics::SetAngularVelocity3D(context->m_Context3D, c->m_Object3D, value);
                else    zvPhysics::SetAngularVelocity2D(context->m_Context2D, c->m_Object2D, value);
            }
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        if (id == PROP_LINEAR_DAMPING || id == PROP_ANGULAR_DAMPING)
        {
            if (v.m_Type != zvGameObject::PROPERTY_TYPE_NUMBER)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // Script numbers are stored wider than the physics takes them, so the value is
            // narrowed to a float here.
            float value = (float)v.m_Number;
            if (!CheckObject(c, OBJECTLESS_SET_PROPERTY))
                return zvGameObject::PROPERTY_RESULT_OK;
            if (id == PROP_LINEAR_DAMPING)
            {
                if (d3) zvPhysics::SetLinearDamping3D(c->m_Object3D, value);
                else    zvPhysics::SetLinearDamping2D(c->m_Object2D, value);
            }
            else
            {
                if (d3) zvPhysics::SetAngularDamping3D(c->m_Object3D, value);
                else    zvPhysics::SetAngularDamping2D(c->m_Object2D, value);
            }
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
    }

    // ---- joints ----

    static bool IsJointsSupported(CollisionWorld* world)
    {
        // The joint functions ask this first. In a 3D world the 2D handle of the union is not
        // valid, so they must return before they use it.
        if (world->m_3D)
        {
            ZV_LOG_ERROR("joints are currently only available in 2D physics");
            return false;
        }
        return true;
    }

    // Searches only the joints this component created. A joint in which it is the second object is
    // found through the other component, under the id given there.
    static JointEntry* FindJoint(CollisionComponent* component, zvhash_t id)
    {
        for (JointEntry* e = component->m_Joints; e; e = e->m_Next)
            if (e->m_Id == id)
                return e;
        return 0;
    }

    // The connected entry of `id`, or the result that says why there is none.
    static zvPhysics::JointResult FindConnected(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                                JointEntry** out)
    {
        if (!IsJointsSupported(world))
            return zvPhysics::RESULT_NOT_SUPPORTED;
        JointEntry* entry = FindJoint(component, id);
        if (!entry)
            return zvPhysics::RESULT_ID_NOT_FOUND;
        // An entry can outlive its joint, when the other object was destroyed or was rebuilt
        // without a physics object. The id is then known, but there is nothing to act on.
        if (!zvPhysics::IsJointConnected2D(entry->m_Joint))
            return zvPhysics::RESULT_NOT_CONNECTED;
        *out = entry;
        return zvPhysics::RESULT_OK;
    }

    // Makes the physics joint and ties it to both components: an entry that `a` owns under the id,
    // and an end record in the list of `b`. The checks come first, so a refusal changes nothing.
    zvPhysics::JointResult CreateJoint(CollisionWorld* world, CollisionComponent* a, zvhash_t id,
                                       const Point3& anchor_a, CollisionComponent* b, const Point3& anchor_b,
                                       zvPhysics::JointType type, const zvPhysics::ConnectJointParams& params)
    {
        if (!IsJointsSupported(world))
            return zvPhysics::RESULT_NOT_SUPPORTED;
        // The id has to be free on the first component alone; the second may own a joint of the
        // same name.
        if (FindJoint(a, id))
            return zvPhysics::RESULT_ID_EXISTS;
        // A tile map rebuilt without any shape leaves its component without an object.
        if (!a->m_Object2D || !b->m_Object2D)
            return zvPhysics::RESULT_NOT_CONNECTED;
        zvPhysics::HJoint joint = zvPhysics::CreateJoint2D(world->m_World2D, a->m_Object2D, anchor_a, b->m_Object2D,
                                                           anchor_b, type, params);
        // The records are made only after the physics joint exists, so a failure leaves no
        // half-made entry behind.
        if (!joint)
            return zvPhysics::RESULT_UNKNOWN_ERROR;
        JointEntry* entry = new JointEntry;
        entry->m_Id = id;
        entry->m_Type = type;
        entry->m_Joint = joint;
        // New entries go to the head of the list, which needs no walk; the order of the joints has
        // no meaning here. The end record is put in the same way.
        entry->m_Next = a->m_Joints;
        a->m_Joints = entry;
        JointEndPoint* end_point = new JointEndPoint;
        end_point->m_Owner = b;
        end_point->m_JointEntry = entry;
        end_point->m_Next = b->m_JointEndPoints;
        b->m_JointEndPoints = end_point;
        // Entry and end record point at each other, so whichever component is destroyed first can
        // cut the other side loose.
        entry->m_EndPoint = end_point;
        return zvPhysics::RESULT_OK;
    }

    // Deletes a connected joint by its id. The id is free again afterwards and may be used in a
    // new CreateJoint.
    zvPhysics::JointResult DestroyJoint(CollisionWorld* world, CollisionComponent* component, zvhash_t id)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r != zvPhysics::RESULT_OK)
            return r;
        // Takes away the joint and the partner's record while the entry is still whole; the entry
        // is then unlinked from this component's list and deleted.
        DeleteJointEntry(world, entry);
        JointEntry** link = &component->m_Joints;
        // The loop needs no test for the end of the list, because FindConnected has just found the
        // entry in this same list.
        while (*link != entry)
            link = &(*link)->m_Next;
        *link = entry->m_Next;
        delete entry;
        return zvPhysics::RESULT_OK;
    }

    // The type comes from the entry, not from the physics. On failure `type` is left as the caller
    // had it.
    zvPhysics::JointResult GetJointType(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                        zvPhysics::JointType& type)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r == zvPhysics::RESULT_OK)
            type = entry->m_Type;
        return r;
    }

    zvPhysics::JointResult GetJointParams(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                          zvPhysics::JointType& type, zvPhysics::ConnectJointParams& params)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r != zvPhysics::RESULT_OK)
            return r;
        // The type is given out first, as it tells the caller which part of the parameters to
        // read. It is set even when the physics then fails to deliver them.
        type = entry->m_Type;
        return zvPhysics::GetJointParams2D(world->m_World2D, entry->m_Joint, entry->m_Type, params)
                   ? zvPhysics::RESULT_OK : zvPhysics::RESULT_UNKNOWN_ERROR;
    }

    zvPhysics::JointResult SetJointParams(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                          const zvPhysics::ConnectJointParams& params)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r != zvPhysics::RESULT_OK)
            return r;
        // The type of a joint is fixed when it is created, so the entry's type goes along with the
        // new parameters to say how they are to be read.
        return zvPhysics::SetJointParams2D(world->m_World2D, entry->m_Joint, entry->m_Type, params)
                   ? zvPhysics::RESULT_OK : zvPhysics::RESULT_UNKNOWN_ERROR;
    }

    zvPhysics::JointResult GetJointReactionForce(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                                 Vector3& force)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r != zvPhysics::RESULT_OK)
            return r;
        // The physics takes the rate of the steps and not their length: after a step of 1/60 the
        // last argument is 60. The torque below is asked for in the same way.
        return zvPhysics::GetJointReactionForce2D(world->m_World2D, entry->m_Joint, force, 1.0f / world->m_LastDT)
                   ? zvPhysics::RESULT_OK : zvPhysics::RESULT_UNKNOWN_ERROR;
    }

    zvPhysics::JointResult GetJointReactionTorque(CollisionWorld* world, CollisionComponent* component, zvhash_t id,
                                                  float& torque)
    {
        JointEntry* entry = 0;
        zvPhysics::JointResult r = FindConnected(world, component, id, &entry);
        if (r != zvPhysics::RESULT_OK)
            return r;
        return zvPhysics::GetJointReactionTorque2D(world->m_World2D, entry->m_Joint, torque, 1.0f / world->m_LastDT)
                   ? zvPhysics::RESULT_OK : zvPhysics::RESULT_UNKNOWN_ERROR;
    }

    // ---- world and object access for the module ----

    void SetGravity(CollisionWorld* world, const Vector3& gravity)
    {
        if (world->m_3D)
            zvPhysics::SetGravity3D(world->m_World3D, gravity);
        else
            zvPhysics::SetGravity2D(world->m_World2D, gravity);
    }

    Vector3 GetGravity(CollisionWorld* world)
    {
        return world->m_3D ? zvPhysics::GetGravity3D(world->m_World3D) : zvPhysics::GetGravity2D(world->m_World2D);
    }

    zvhash_t CompCollisionObjectGetIdentifier(CollisionComponent* component)
    {
        return zvGameObject::GetIdentifier(component->m_Instance);
    }

    bool IsCollision2D(CollisionWorld* world)
    {
        return !world->m_3D;
    }

    // Without an object the flip is not taken and the recorded one stays.
    void SetCollisionFlipH(CollisionComponent* component, bool flip)
    {
        if (!CheckObject(component, OBJECTLESS_FLIP))
            return;
        // The physics call turns the shapes round from where they are now, so it is made only when
        // the wanted state differs. Asking twice for a flip calls it once, and asking for false
        // afterwards turns the shapes back.
        if (component->m_FlippedX != (uint16_t)flip)
            zvPhysics::FlipH2D(component->m_Object2D);
        component->m_FlippedX = flip ? 1 : 0;
    }

    void SetCollisionFlipV(CollisionComponent* component, bool flip)
    {
        // As for the horizontal flip: without an object the recorded state must not change, or a
        // later request would be compared with a flip that was not made.
        if (!CheckObject(component, OBJECTLESS_FLIP))
            return;
        if (component->m_FlippedY != (uint16_t)flip)
            zvPhysics::FlipV2D(component->m_Object2D);
        component->m_FlippedY = flip ? 1 : 0;
    }
}
