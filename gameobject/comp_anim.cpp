// Property animation: the component type "animc" has no component instances, only one world per
// collection holding every running animation of it. Animations are stored densely and removed by
// swapping in the last one; logical indices (through m_AnimMap) keep the chains valid across those
// moves. Chains, all doubly linked so that joining and leaving them costs the same however long they
// are: per instance (head and tail, in start order), per listener, and two per animated property
// (instance, component, property), through the same links since an animation is in one at most: the
// animations of it that have started and still play, which is what the replace check of a starting
// animation walks, and those still waiting to start. Cancelling one property walks its two chains
// (and those of its elements), not the instance's animations. The update runs three passes: start
// (capture the start value, replace older animations of the same property), advance (move the
// cursor, write the eased value) and clean-up (callbacks, curve release, removal).
//
// Nothing here keeps an instance beyond its record: when an instance is re-created in place (a
// prototype reload), RetargetAnimations moves its animations, their value pointers and the property
// chains to the new record, and RetargetAnimationListeners moves callbacks to a new listener.
#include <assert.h>
#include <string.h>

#include "gameobject/script_private.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"
#include "zvlib/math.h"

#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    static const uint32_t MAX_ANIMATION_COUNT = 65000;
    static const uint32_t INITIAL_ANIMATION_CAPACITY = 512;
    static const uint16_t INVALID_INDEX = 0xFFFF;

    struct Animation
    {
        HInstance        m_Instance;
        zvhash_t         m_ComponentId;
        zvhash_t         m_PropertyId;
        Playback         m_Playback;
        zvEasing::Curve  m_Easing;
        float*           m_Value; // written directly when set, else through SetProperty
        float            m_From;
        float            m_To;
        float            m_Delay;
        float            m_Cursor;
        float            m_Duration;
        float            m_InvDuration;
        AnimationStopped m_AnimationStopped;
        void*            m_Userdata1;
        void*            m_Userdata2;
        uint16_t         m_PreviousListener;
        uint16_t         m_NextListener;
        uint16_t         m_Index;
        uint16_t         m_Next; // the next animation of the same instance
        uint16_t         m_Previous; // the previous animation of the same instance
        uint16_t         m_NextOfProperty; // the property chain the animation is in (started or pending)
        uint16_t         m_PreviousOfProperty;
        uint8_t          m_Playing : 1;
        uint8_t          m_Finished : 1;
        uint8_t          m_Composite : 1;
        uint8_t          m_Backwards : 1;
        uint8_t          m_FirstUpdate : 1;
        uint8_t          m_InPropertyChain : 1; // the started chain of its property
        uint8_t          m_InPendingChain : 1;  // the chain of its property's animations yet to start
    };

    // The first and last animation of one instance.
    struct InstanceChain
    {
        uint16_t m_Head;
        uint16_t m_Tail;
    };

    // The heads of the two chains of one animated property: its started animations, newest first, and
    // those waiting to start, newest first. The entry lives while either chain has an animation.
    struct PropertyChains
    {
        uint16_t m_Started;
        uint16_t m_Pending;
    };

    struct AnimWorld
    {
        zvArray<Animation>                m_Animations;
        zvArray<uint16_t>                 m_AnimMap;
        zvIndexPool16                     m_AnimMapIndexPool;
        zvHashTable<uintptr_t, InstanceChain> m_InstanceToIndex;
        zvHashTable<uintptr_t, uint16_t>  m_ListenerInstanceToIndex;
        zvHashTable<uint64_t, PropertyChains> m_PropertyToIndex; // property key to its chains
        uint32_t                          m_InUpdate : 1;
    };

    static const zvhash_t ANIM_TYPE_NAME_HASH = zvHashString64("animc");

    static AnimWorld* FindAnimWorld(Collection* collection)
    {
        HRegister reg = collection->m_Register;
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            if (reg->m_ComponentTypes[i].m_NameHash == ANIM_TYPE_NAME_HASH)
                return (AnimWorld*)collection->m_ComponentWorlds[i];
        }
        return 0;
    }

    static inline Animation* Get(AnimWorld* world, uint16_t index)
    {
        return &world->m_Animations[world->m_AnimMap[index]];
    }

    // ---- the world ----

    CreateResult CompAnimNewWorld(const ComponentNewWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        AnimWorld* world = new AnimWorld();
        world->m_Animations.SetCapacity(INITIAL_ANIMATION_CAPACITY);
        world->m_AnimMap.SetCapacity(MAX_ANIMATION_COUNT);
        world->m_AnimMap.SetSize(MAX_ANIMATION_COUNT);
        world->m_AnimMapIndexPool.SetCapacity((uint16_t)MAX_ANIMATION_COUNT);
        uint32_t entries = params.m_MaxInstances > 0 ? params.m_MaxInstances : 1;
        uint32_t buckets = entries / 3 > 0 ? entries / 3 : 1;
        world->m_InstanceToIndex.SetCapacity(buckets, entries);
        world->m_ListenerInstanceToIndex.SetCapacity(buckets, entries);
        world->m_PropertyToIndex.SetCapacity(INITIAL_ANIMATION_CAPACITY / 2, INITIAL_ANIMATION_CAPACITY);
        world->m_InUpdate = 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    CreateResult CompAnimDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        AnimWorld* world = (AnimWorld*)params.m_World;
        if (!world)
            return CREATE_RESULT_UNKNOWN_ERROR;
        // Remaining animations go without their callbacks; their curves still let go of their samples.
        for (uint32_t i = 0; i < world->m_Animations.Size(); ++i)
        {
            Animation& a = world->m_Animations[i];
            if (a.m_Easing.release_callback)
                a.m_Easing.release_callback(&a.m_Easing);
        }
        delete world;
        return CREATE_RESULT_OK;
    }

    CreateResult CompAnimAddToUpdate(const ComponentAddToUpdateParams&)
    {
        return CREATE_RESULT_OK;
    }

    // The register wants every type to create and destroy components; "animc" never gets any, since
    // no "animc" resource loads for a prototype to name.
    static CreateResult CompAnimCreate(const ComponentCreateParams&)
    {
        return CREATE_RESULT_UNKNOWN_ERROR;
    }

    static CreateResult CompAnimDestroy(const ComponentDestroyParams&)
    {
        return CREATE_RESULT_OK;
    }

    // ---- chains ----

    static void UnlinkListener(AnimWorld* world, Animation* a)
    {
        if (!a->m_AnimationStopped)
            return;
        uintptr_t key = (uintptr_t)a->m_Userdata1;
        if (a->m_PreviousListener != INVALID_INDEX)
            Get(world, a->m_PreviousListener)->m_NextListener = a->m_NextListener;
        else if (a->m_NextListener != INVALID_INDEX)
            *world->m_ListenerInstanceToIndex.Get(key) = a->m_NextListener;
        else
            world->m_ListenerInstanceToIndex.Erase(key);
        if (a->m_NextListener != INVALID_INDEX)
            Get(world, a->m_NextListener)->m_PreviousListener = a->m_PreviousListener;
        a->m_PreviousListener = INVALID_INDEX;
        a->m_NextListener = INVALID_INDEX;
        a->m_AnimationStopped = 0;
        a->m_Userdata1 = 0;
        a->m_Userdata2 = 0;
    }

    static void UnlinkInstance(AnimWorld* world, Animation* a)
    {
        uintptr_t key = (uintptr_t)a->m_Instance;
        InstanceChain* chain = world->m_InstanceToIndex.Get(key);
        if (!chain)
            return;
        if (a->m_Previous != INVALID_INDEX)
            Get(world, a->m_Previous)->m_Next = a->m_Next;
        else if (chain->m_Head == a->m_Index)
            chain->m_Head = a->m_Next;
        if (a->m_Next != INVALID_INDEX)
            Get(world, a->m_Next)->m_Previous = a->m_Previous;
        else if (chain->m_Tail == a->m_Index)
            chain->m_Tail = a->m_Previous;
        if (chain->m_Head == INVALID_INDEX)
            world->m_InstanceToIndex.Erase(key);
        a->m_Next = INVALID_INDEX;
        a->m_Previous = INVALID_INDEX;
    }

    static void AppendToInstance(AnimWorld* world, InstanceChain* chain, uint16_t index)
    {
        Animation* a = Get(world, index);
        a->m_Next = INVALID_INDEX;
        a->m_Previous = chain->m_Tail;
        Get(world, chain->m_Tail)->m_Next = index;
        chain->m_Tail = index;
    }

    // The key of an animated property; two properties whose keys collide share a chain, whose walks
    // compare the whole triple.
    static uint64_t PropertyKey(HInstance instance, zvhash_t component_id, zvhash_t property_id)
    {
        uint64_t words[3] = { (uint64_t)(uintptr_t)instance, component_id, property_id };
        return zvHashBuffer64(words, sizeof(words));
    }

    static uint64_t PropertyKey(const Animation* a)
    {
        return PropertyKey(a->m_Instance, a->m_ComponentId, a->m_PropertyId);
    }

    static bool IsOfProperty(const Animation* a, HInstance instance, zvhash_t component_id, zvhash_t property_id)
    {
        return a->m_Instance == instance && a->m_ComponentId == component_id && a->m_PropertyId == property_id;
    }

    static bool SameProperty(const Animation* a, const Animation* b)
    {
        return IsOfProperty(a, b->m_Instance, b->m_ComponentId, b->m_PropertyId);
    }

    // Takes the animation out of the chain of `chains` it is in; the entry stays.
    static void TakeOutOfChain(AnimWorld* world, Animation* a, PropertyChains* chains)
    {
        uint16_t& head = a->m_InPropertyChain ? chains->m_Started : chains->m_Pending;
        if (a->m_PreviousOfProperty != INVALID_INDEX)
            Get(world, a->m_PreviousOfProperty)->m_NextOfProperty = a->m_NextOfProperty;
        else
            head = a->m_NextOfProperty;
        if (a->m_NextOfProperty != INVALID_INDEX)
            Get(world, a->m_NextOfProperty)->m_PreviousOfProperty = a->m_PreviousOfProperty;
        a->m_PreviousOfProperty = INVALID_INDEX;
        a->m_NextOfProperty = INVALID_INDEX;
        a->m_InPropertyChain = 0;
        a->m_InPendingChain = 0;
    }

    static void PutInChain(AnimWorld* world, Animation* a, PropertyChains* chains, bool started)
    {
        uint16_t& head = started ? chains->m_Started : chains->m_Pending;
        a->m_PreviousOfProperty = INVALID_INDEX;
        a->m_NextOfProperty = head;
        if (head != INVALID_INDEX)
            Get(world, head)->m_PreviousOfProperty = a->m_Index;
        head = a->m_Index;
        a->m_InPropertyChain = started ? 1 : 0;
        a->m_InPendingChain = started ? 0 : 1;
    }

    static void UnlinkProperty(AnimWorld* world, Animation* a)
    {
        if (!a->m_InPropertyChain && !a->m_InPendingChain)
            return;
        uint64_t key = PropertyKey(a);
        PropertyChains* chains = world->m_PropertyToIndex.Get(key);
        assert(chains);
        TakeOutOfChain(world, a, chains);
        if (chains->m_Started == INVALID_INDEX && chains->m_Pending == INVALID_INDEX)
            world->m_PropertyToIndex.Erase(key);
    }

    // The table grows with the animations it serves: there is at most one entry per animation.
    static void LinkProperty(AnimWorld* world, Animation* a, bool started)
    {
        zvHashTable<uint64_t, PropertyChains>& table = world->m_PropertyToIndex;
        uint64_t key = PropertyKey(a);
        PropertyChains* chains = table.Get(key);
        if (!chains)
        {
            if (table.Full())
            {
                uint32_t capacity = table.Capacity() * 2;
                if (capacity > MAX_ANIMATION_COUNT)
                    capacity = MAX_ANIMATION_COUNT;
                table.SetCapacity(capacity / 2, capacity);
            }
            PropertyChains empty = { INVALID_INDEX, INVALID_INDEX };
            table.Put(key, empty);
            chains = table.Get(key);
        }
        PutInChain(world, a, chains, started);
    }

    // Gives back the logical index and moves the last animation into the hole.
    static void RemoveAnimation(AnimWorld* world, uint32_t position)
    {
        Animation& a = world->m_Animations[position];
        world->m_AnimMapIndexPool.Push(a.m_Index);
        uint32_t last = world->m_Animations.Size() - 1;
        if (position != last)
        {
            world->m_Animations[position] = world->m_Animations[last];
            world->m_AnimMap[world->m_Animations[position].m_Index] = (uint16_t)position;
        }
        world->m_Animations.SetSize(last);
    }

    // Detaches the callback first and calls it afterwards, so that whatever the callback does to the
    // world (start, cancel, detach) never meets this animation's links half undone.
    static void NotifyStopped(AnimWorld* world, uint16_t index, bool finished)
    {
        Animation* a = Get(world, index);
        AnimationStopped stopped = a->m_AnimationStopped;
        if (!stopped)
            return;
        HInstance instance = a->m_Instance;
        zvhash_t component_id = a->m_ComponentId;
        zvhash_t property_id = a->m_PropertyId;
        void* userdata1 = a->m_Userdata1;
        void* userdata2 = a->m_Userdata2;
        UnlinkListener(world, a);
        stopped(instance, component_id, property_id, finished, userdata1, userdata2);
    }

    static void StopAnimation(Animation* a, bool finished)
    {
        a->m_Playing = 0;
        a->m_Finished = finished ? 1 : 0;
    }

    // ---- starting ----

    static bool PlayAnimation(AnimWorld* world, HInstance instance, zvhash_t component_id, zvhash_t property_id,
                              Playback playback, const zvEasing::Curve& easing, float* value, float from, float to,
                              float duration, float delay, AnimationStopped stopped, void* userdata1, void* userdata2,
                              bool composite)
    {
        if (world->m_Animations.Size() >= MAX_ANIMATION_COUNT)
        {
            ZV_LOG_ERROR("Animation could not be stored since the buffer is full (%d).", (int)MAX_ANIMATION_COUNT);
            return false;
        }
        InstanceChain* chain = world->m_InstanceToIndex.Get((uintptr_t)instance);
        if (!chain && world->m_InstanceToIndex.Full())
        {
            ZV_LOG_ERROR("Animation could not be stored since the instance buffer is full (%d).",
                         (int)world->m_InstanceToIndex.Size());
            return false;
        }
        uint16_t* listener_head = stopped ? world->m_ListenerInstanceToIndex.Get((uintptr_t)userdata1) : 0;
        if (stopped && !listener_head && world->m_ListenerInstanceToIndex.Full())
        {
            ZV_LOG_ERROR("Animation listener could not be stored since the buffer is full (%d).",
                         (int)world->m_ListenerInstanceToIndex.Size());
            return false;
        }

        uint16_t index = world->m_AnimMapIndexPool.Pop();

        zvArray<Animation>& animations = world->m_Animations;
        if (animations.Full())
        {
            uint32_t capacity = animations.Capacity();
            uint32_t grow = ((capacity / 2) + 2048) / 2;
            if (grow > 2048)
                grow = 2048;
            uint32_t new_capacity = capacity + grow;
            if (new_capacity > MAX_ANIMATION_COUNT)
                new_capacity = MAX_ANIMATION_COUNT;
            animations.SetCapacity(new_capacity);
        }
        Animation a;
        memset((void*)&a, 0, sizeof(a));
        a.m_Instance = instance;
        a.m_ComponentId = component_id;
        a.m_PropertyId = property_id;
        a.m_Playback = playback;
        a.m_Easing = easing;
        a.m_Value = value;
        a.m_From = from;
        a.m_To = to;
        a.m_Delay = delay > 0.0f ? delay : 0.0f;
        a.m_Duration = duration > 0.0f ? duration : 0.0f;
        a.m_InvDuration = a.m_Duration > 0.0f ? 1.0f / a.m_Duration : 0.0f;
        a.m_AnimationStopped = stopped;
        a.m_Userdata1 = userdata1;
        a.m_Userdata2 = userdata2;
        a.m_PreviousListener = INVALID_INDEX;
        a.m_NextListener = INVALID_INDEX;
        a.m_Index = index;
        a.m_Next = INVALID_INDEX;
        a.m_Previous = INVALID_INDEX;
        a.m_NextOfProperty = INVALID_INDEX;
        a.m_PreviousOfProperty = INVALID_INDEX;
        a.m_Playing = 1;
        a.m_Composite = composite ? 1 : 0;
        a.m_Backwards = playback == PLAYBACK_ONCE_BACKWARD || playback == PLAYBACK_LOOP_BACKWARD;
        a.m_FirstUpdate = 1;
        if (stopped)
        {
            if (listener_head)
            {
                a.m_NextListener = *listener_head;
                Get(world, *listener_head)->m_PreviousListener = index;
                *listener_head = index;
            }
            else
            {
                world->m_ListenerInstanceToIndex.Put((uintptr_t)userdata1, index);
            }
        }
        world->m_AnimMap[index] = (uint16_t)animations.Size();
        animations.Push(a);
        LinkProperty(world, Get(world, index), false);
        if (chain)
        {
            AppendToInstance(world, chain, index);
        }
        else
        {
            InstanceChain fresh = { index, index };
            world->m_InstanceToIndex.Put((uintptr_t)instance, fresh);
        }
        return true;
    }

    static uint32_t ElementCount(PropertyType type)
    {
        switch (type)
        {
        case PROPERTY_TYPE_NUMBER: return 1;
        case PROPERTY_TYPE_VECTOR3: return 3;
        case PROPERTY_TYPE_VECTOR4:
        case PROPERTY_TYPE_QUAT: return 4;
        default: return 0;
        }
    }

    PropertyResult Animate(HCollection hcollection, HInstance instance, zvhash_t component_id, zvhash_t property_id,
                           Playback playback, PropertyVar& to, zvEasing::Curve easing, float duration, float delay,
                           AnimationStopped animation_stopped, void* userdata1, void* userdata2)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        AnimWorld* world = FindAnimWorld(hcollection->m_Collection);
        if (!world)
        {
            ZV_LOG_ERROR("Properties can not be animated without the \"animc\" component type.");
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        }
        PropertyDesc desc;
        PropertyResult r = GetProperty(instance, component_id, property_id, desc);
        if (r != PROPERTY_RESULT_OK)
            return r;
        if (desc.m_ReadOnly)
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        PropertyType type = desc.m_Variant.m_Type;
        if (to.m_Type != type)
        {
            if (to.m_Type == PROPERTY_TYPE_NUMBER && (type == PROPERTY_TYPE_VECTOR3 || type == PROPERTY_TYPE_VECTOR4))
            {
                float v = (float)to.m_Number;
                to.m_Type = type;
                to.m_V4[0] = to.m_V4[1] = to.m_V4[2] = to.m_V4[3] = v;
            }
            else
            {
                return PROPERTY_RESULT_TYPE_MISMATCH;
            }
        }
        uint32_t count = ElementCount(type);
        if (count == 0)
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        if (count == 1)
        {
            if (!PlayAnimation(world, instance, component_id, property_id, playback, easing, desc.m_ValuePtr,
                               (float)desc.m_Variant.m_Number, (float)to.m_Number, duration, delay, animation_stopped,
                               userdata1, userdata2, false))
                return PROPERTY_RESULT_BUFFER_OVERFLOW;
            return PROPERTY_RESULT_OK;
        }
        if (!PlayAnimation(world, instance, component_id, property_id, playback, easing, 0, 0.0f, 0.0f, duration, delay,
                           animation_stopped, userdata1, userdata2, true))
            return PROPERTY_RESULT_BUFFER_OVERFLOW;
        uint16_t composite = world->m_Animations[world->m_Animations.Size() - 1].m_Index;
        zvEasing::Curve element_easing = easing;
        element_easing.release_callback = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            float* value = desc.m_ValuePtr ? desc.m_ValuePtr + i : 0;
            if (!PlayAnimation(world, instance, component_id, desc.m_ElementIds[i], playback, element_easing, value,
                               desc.m_Variant.m_V4[i], to.m_V4[i], duration, delay, 0, 0, 0, false))
            {
                // The caller keeps its callback and curve on failure: the composite lets go of both
                // and stops; the elements already started run on.
                Animation* a = Get(world, composite);
                UnlinkListener(world, a);
                a->m_Easing.release_callback = 0;
                StopAnimation(a, false);
                return PROPERTY_RESULT_BUFFER_OVERFLOW;
            }
        }
        return PROPERTY_RESULT_OK;
    }

    // ---- cancelling ----

    // Stops every animation of one property, started or not. Stopped ones stay in their chain until
    // the clean-up pass removes them, and are stopped again (as cancelled) by a second cancel, as a
    // walk over the instance's animations would.
    static void StopPropertyAnimations(AnimWorld* world, HInstance instance, zvhash_t component_id,
                                       zvhash_t property_id)
    {
        PropertyChains* chains = world->m_PropertyToIndex.Get(PropertyKey(instance, component_id, property_id));
        if (!chains)
            return;
        for (uint16_t head : { chains->m_Started, chains->m_Pending })
            for (uint16_t i = head; i != INVALID_INDEX;)
            {
                Animation* a = Get(world, i);
                if (IsOfProperty(a, instance, component_id, property_id))
                    StopAnimation(a, false);
                i = a->m_NextOfProperty;
            }
    }

    PropertyResult CancelAnimations(HCollection hcollection, HInstance instance, zvhash_t component_id,
                                    zvhash_t property_id)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        PropertyDesc desc;
        PropertyResult r = GetProperty(instance, component_id, property_id, desc);
        if (r != PROPERTY_RESULT_OK)
            return r;
        uint32_t count = ElementCount(desc.m_Variant.m_Type);
        if (count == 0)
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        AnimWorld* world = FindAnimWorld(hcollection->m_Collection);
        if (!world)
            return PROPERTY_RESULT_OK;
        StopPropertyAnimations(world, instance, component_id, property_id);
        for (uint32_t e = 0; count > 1 && e < count; ++e)
            StopPropertyAnimations(world, instance, component_id, desc.m_ElementIds[e]);
        return PROPERTY_RESULT_OK;
    }

    void CancelAnimations(HCollection hcollection, HInstance instance)
    {
        AnimWorld* world = FindAnimWorld(hcollection->m_Collection);
        InstanceChain* chain = world ? world->m_InstanceToIndex.Get((uintptr_t)instance) : 0;
        if (!chain)
            return;
        if (world->m_InUpdate)
        {
            for (uint16_t i = chain->m_Head; i != INVALID_INDEX;)
            {
                Animation* a = Get(world, i);
                StopAnimation(a, false);
                i = a->m_Next;
            }
            return;
        }
        // The chain is taken off the table first: callbacks that start new animations of the instance
        // begin a chain of their own.
        uint16_t i = chain->m_Head;
        world->m_InstanceToIndex.Erase((uintptr_t)instance);
        while (i != INVALID_INDEX)
        {
            Animation* a = Get(world, i);
            uint16_t next = a->m_Next;
            StopAnimation(a, false);
            NotifyStopped(world, i, false);
            a = Get(world, i);
            if (a->m_Easing.release_callback)
                a->m_Easing.release_callback(&a->m_Easing);
            UnlinkProperty(world, a);
            RemoveAnimation(world, world->m_AnimMap[i]);
            i = next;
        }
    }

    void CancelAnimationCallbacks(HCollection hcollection, void* userdata1)
    {
        AnimWorld* world = FindAnimWorld(hcollection->m_Collection);
        uint16_t* head = world ? world->m_ListenerInstanceToIndex.Get((uintptr_t)userdata1) : 0;
        if (!head)
            return;
        while ((head = world->m_ListenerInstanceToIndex.Get((uintptr_t)userdata1)) != 0)
            NotifyStopped(world, *head, false);
    }

    // ---- re-created instances ----

    void RetargetAnimations(Collection* collection, Instance* old, Instance* fresh)
    {
        AnimWorld* world = FindAnimWorld(collection);
        InstanceChain* found = world ? world->m_InstanceToIndex.Get((uintptr_t)old) : 0;
        if (!found)
            return;
        InstanceChain moved = *found;
        world->m_InstanceToIndex.Erase((uintptr_t)old);
        for (uint16_t i = moved.m_Head; i != INVALID_INDEX;)
        {
            Animation* a = Get(world, i);
            i = a->m_Next;
            bool started = a->m_InPropertyChain;
            bool linked = started || a->m_InPendingChain;
            UnlinkProperty(world, a);
            a->m_Instance = fresh;
            if (linked)
                LinkProperty(world, a, started);
            // The value pointer pointed into the old record or its components: ask the new one. A
            // property the new prototype lacks ends its animations as cancelled.
            PropertyDesc desc;
            PropertyResult r = GetProperty(fresh, a->m_ComponentId, a->m_PropertyId, desc);
            if (a->m_Composite)
            {
                if (r != PROPERTY_RESULT_OK)
                    StopAnimation(a, false);
            }
            else if (r == PROPERTY_RESULT_OK && desc.m_Variant.m_Type == PROPERTY_TYPE_NUMBER)
            {
                a->m_Value = desc.m_ValuePtr;
            }
            else
            {
                a->m_Value = 0;
                StopAnimation(a, false);
            }
        }
        // The moved animations are older than any the new record started in its own init.
        InstanceChain* chain = world->m_InstanceToIndex.Get((uintptr_t)fresh);
        if (chain)
        {
            Get(world, moved.m_Tail)->m_Next = chain->m_Head;
            Get(world, chain->m_Head)->m_Previous = moved.m_Tail;
            chain->m_Head = moved.m_Head;
        }
        else
        {
            world->m_InstanceToIndex.Put((uintptr_t)fresh, moved);
        }
    }

    void RetargetAnimationListeners(Collection* collection, void* old_userdata1, void* new_userdata1,
                                    RebindAnimationListener rebind, void* context)
    {
        AnimWorld* world = FindAnimWorld(collection);
        uint16_t* found = world ? world->m_ListenerInstanceToIndex.Get((uintptr_t)old_userdata1) : 0;
        if (!found || old_userdata1 == new_userdata1)
            return;
        uint16_t first = *found;
        world->m_ListenerInstanceToIndex.Erase((uintptr_t)old_userdata1);
        uint16_t last = first;
        for (uint16_t i = first; i != INVALID_INDEX;)
        {
            Animation* a = Get(world, i);
            a->m_Userdata1 = new_userdata1;
            if (rebind)
                a->m_Userdata2 = rebind(a->m_AnimationStopped, a->m_Userdata2, context);
            last = i;
            i = a->m_NextListener;
        }
        uint16_t* head = world->m_ListenerInstanceToIndex.Get((uintptr_t)new_userdata1);
        if (head)
        {
            Get(world, last)->m_NextListener = *head;
            Get(world, *head)->m_PreviousListener = last;
            *head = first;
        }
        else
        {
            world->m_ListenerInstanceToIndex.Put((uintptr_t)new_userdata1, first);
        }
    }

    uint32_t GetAnimationCount(HCollection hcollection)
    {
        AnimWorld* world = FindAnimWorld(hcollection->m_Collection);
        return world ? world->m_Animations.Size() : 0;
    }

    // ---- the update ----

    static float ReadValue(const Animation& a)
    {
        if (a.m_Value)
            return *a.m_Value;
        PropertyDesc desc;
        if (GetProperty(a.m_Instance, a.m_ComponentId, a.m_PropertyId, desc) != PROPERTY_RESULT_OK ||
            desc.m_Variant.m_Type != PROPERTY_TYPE_NUMBER)
            return 0.0f;
        return (float)desc.m_Variant.m_Number;
    }

    static void StartPass(AnimWorld* world, float dt)
    {
        uint32_t size = world->m_Animations.Size();
        for (uint32_t i = 0; i < size; ++i)
        {
            Animation& a = world->m_Animations[i];
            if (!a.m_Playing || a.m_Delay > dt || !a.m_FirstUpdate)
                continue;
            a.m_FirstUpdate = 0;
            if (!a.m_Composite)
                a.m_From = ReadValue(a);
            // A newer animation of a property replaces an older one when it actually starts. The
            // started chain holds only started animations: each one stopped here also leaves it, so
            // the walk costs what it stops, plus the animations of the property that started earlier
            // in this pass with a delay (their delay runs out only in the advance pass). The starting
            // one waits in the pending chain meanwhile, which keeps the entry (and `chains`) in place.
            PropertyChains* chains = world->m_PropertyToIndex.Get(PropertyKey(&a));
            assert(chains && a.m_InPendingChain);
            for (uint16_t j = chains->m_Started; j != INVALID_INDEX;)
            {
                Animation* other = Get(world, j);
                j = other->m_NextOfProperty;
                if (!SameProperty(other, &a))
                    continue;
                if (other->m_Playing && other->m_Delay > 0.0f)
                    continue;
                if (other->m_Playing)
                    StopAnimation(other, false);
                TakeOutOfChain(world, other, chains);
            }
            TakeOutOfChain(world, &a, chains);
            PutInChain(world, &a, chains, true);
        }
    }

    static void AdvancePass(AnimWorld* world, float dt)
    {
        uint32_t size = world->m_Animations.Size();
        for (uint32_t i = 0; i < size; ++i)
        {
            Animation& a = world->m_Animations[i];
            if (!a.m_Playing)
                continue;
            if (dt < a.m_Delay)
            {
                a.m_Delay -= dt;
                continue;
            }
            float step = dt - a.m_Delay;
            a.m_Delay = 0.0f;
            if (a.m_Playback != PLAYBACK_NONE)
                a.m_Cursor += step;
            bool completed = false;
            switch (a.m_Playback)
            {
            case PLAYBACK_ONCE_FORWARD:
            case PLAYBACK_ONCE_BACKWARD:
            case PLAYBACK_ONCE_PINGPONG:
                if (a.m_Cursor >= a.m_Duration)
                {
                    a.m_Cursor = a.m_Duration;
                    completed = true;
                }
                break;
            case PLAYBACK_LOOP_FORWARD:
            case PLAYBACK_LOOP_BACKWARD:
            case PLAYBACK_LOOP_PINGPONG:
                while (a.m_Duration > 0.0f && a.m_Cursor >= a.m_Duration)
                {
                    a.m_Cursor -= a.m_Duration;
                    if (a.m_Playback == PLAYBACK_LOOP_PINGPONG)
                        a.m_Backwards ^= 1;
                }
                break;
            default:
                break;
            }
            if (!a.m_Composite)
            {
                float t = a.m_Cursor >= a.m_Duration ? 1.0f : zvMath::Clamp(a.m_Cursor * a.m_InvDuration, 0.0f, 1.0f);
                if (a.m_Backwards)
                    t = 1.0f - t;
                if (a.m_Playback == PLAYBACK_ONCE_PINGPONG || a.m_Playback == PLAYBACK_LOOP_PINGPONG)
                {
                    t *= 2.0f;
                    if (t > 1.0f)
                        t = 2.0f - t;
                }
                float eased = zvEasing::GetValue(a.m_Easing, t);
                float value = a.m_From + (a.m_To - a.m_From) * eased;
                if (a.m_Value)
                    *a.m_Value = value;
                else
                    SetProperty(a.m_Instance, a.m_ComponentId, a.m_PropertyId, PropertyVar((double)value));
            }
            if (completed)
                StopAnimation(&world->m_Animations[i], true);
        }
    }

    static void CleanUpPass(AnimWorld* world)
    {
        uint32_t i = 0;
        while (i < world->m_Animations.Size())
        {
            Animation* a = &world->m_Animations[i];
            if (a->m_Playing)
            {
                ++i;
                continue;
            }
            uint16_t index = a->m_Index;
            NotifyStopped(world, index, a->m_Finished);
            // The callback may have grown the array: find the animation again by its logical index.
            uint32_t position = world->m_AnimMap[index];
            a = &world->m_Animations[position];
            if (a->m_Easing.release_callback)
                a->m_Easing.release_callback(&a->m_Easing);
            UnlinkInstance(world, a);
            UnlinkProperty(world, a);
            RemoveAnimation(world, position);
            i = position;
        }
    }

    UpdateResult CompAnimUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& result)
    {
        ZV_PROFILE("Animation", "Update");
        AnimWorld* world = (AnimWorld*)params.m_World;
        float dt = params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f;
        bool any = world->m_Animations.Size() > 0;
        world->m_InUpdate = 1;
        StartPass(world, dt);
        AdvancePass(world, dt);
        CleanUpPass(world);
        world->m_InUpdate = 0;
        if (any)
            result.m_TransformsUpdated = true;
        return UPDATE_RESULT_OK;
    }

    // ---- the built-in component types ----

    Result RegisterComponentTypes(zvResource::HFactory factory, HRegister reg, zvScript::HContext script_context)
    {
        ComponentType script;
        zvResource::GetTypeFromExtension(factory, "scriptc", &script.m_ResourceType);
        script.m_Name = "scriptc";
        script.m_Context = script_context;
        script.m_NewWorldFunction = CompScriptNewWorld;
        script.m_DeleteWorldFunction = CompScriptDeleteWorld;
        script.m_CreateFunction = CompScriptCreate;
        script.m_DestroyFunction = CompScriptDestroy;
        script.m_InitFunction = CompScriptInit;
        script.m_FinalFunction = CompScriptFinal;
        script.m_AddToUpdateFunction = CompScriptAddToUpdate;
        script.m_UpdateFunction = CompScriptUpdate;
        script.m_OnMessageFunction = CompScriptOnMessage;
        script.m_OnInputFunction = CompScriptOnInput;
        script.m_OnReloadFunction = CompScriptOnReload;
        script.m_SetPropertiesFunction = CompScriptSetProperties;
        script.m_GetPropertyFunction = CompScriptGetProperty;
        script.m_SetPropertyFunction = CompScriptSetProperty;
        script.m_IterProperties = CompScriptIterProperties;
        script.m_InstanceHasUserData = 1;
        script.m_ReadsTransforms = 1;
        script.m_UpdateOrderPrio = 200;
        Result result = RegisterComponentType(reg, script);
        if (result != RESULT_OK)
            return result;

        ComponentType anim;
        zvResource::GetTypeFromExtension(factory, "animc", &anim.m_ResourceType);
        anim.m_Name = "animc";
        anim.m_NewWorldFunction = CompAnimNewWorld;
        anim.m_DeleteWorldFunction = CompAnimDeleteWorld;
        anim.m_CreateFunction = CompAnimCreate;
        anim.m_DestroyFunction = CompAnimDestroy;
        anim.m_AddToUpdateFunction = CompAnimAddToUpdate;
        anim.m_UpdateFunction = CompAnimUpdate;
        anim.m_InstanceHasUserData = 0;
        anim.m_ReadsTransforms = 1;
        anim.m_UpdateOrderPrio = 250;
        return RegisterComponentType(reg, anim);
    }
}
