// The "collectionc" resource type: loading one creates a whole collection with its sockets, instances,
// identifiers, hierarchy, transforms and components, not yet initialised (its owner initialises it).
// A reload builds the new collection beside the old one and exchanges them behind the same handle, so
// holders of the handle see the new one; on any failure the old one stays in service.
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/script_private.h"
#include "gameobject/proto/gameobject_desc_rsf.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

// Turns a decoded collection description into live game objects through AcquireResources, which
// both create and reload call. Preload decodes the buffer and hints at the resources to come;
// create consumes that description and frees it. Inside AcquireResources the order is fixed:
// instances and identifiers, then parents, transforms, components and properties, since the later
// stages look up what the earlier ones made. Holders reach a collection through its handle, so a
// reload exchanges the collection behind the handle and keeps the handle itself.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    typedef zvGameObjectRSF::CollectionDesc CollectionDesc;

    // The per-axis scale wins as soon as one of its axes is non-zero; otherwise the uniform one
    // serves. With scale 2 and scale3 (0, 0, 0) the result is (2, 2, 2); with scale3 (1, 0, 3) it
    // is (1, 0, 3), the zero axis included.
    Vector3 DescriptionScale(float scale, const Vector3& scale3)
    {
        if (scale3.getX() != 0.0f || scale3.getY() != 0.0f || scale3.getZ() != 0.0f)
            return scale3;
        return Vector3(scale);
    }

    // Seeds the instance's path hash with id up to and including its last separator. With '/' as
    // separator, "/level/enemy" has its last one at index 6, so the 7 characters "/level/" are
    // hashed. An id without a separator returns false and leaves the instance untouched.
    bool StartPathHashState(Instance* instance, const char* id)
    {
        const char* last = strrchr(id, ID_SEPARATOR[0]);
        if (!last)
            return false;
        zvHashInit64(&instance->m_CollectionPathHashState, true);
        zvHashUpdateBuffer64(&instance->m_CollectionPathHashState, id, (uint32_t)(last - id + 1));
        instance->m_PathHashStateSet = 1;
        return true;
    }

    // Compares hashed ids in order, so the first entry wins if two share an id; 0 means the
    // description has nothing for this component. The result points into desc and must not be used
    // after that message is freed.
    const zvPropertiesRSF::PropertyDeclarations* FindComponentPropertyDecls(const zvGameObjectRSF::InstanceDesc& desc,
                                                                            zvhash_t component_id)
    {
        for (uint32_t i = 0; i < desc.m_ComponentProperties.m_Count; ++i)
        {
            const zvGameObjectRSF::ComponentPropertyDesc& cp = desc.m_ComponentProperties.m_Data[i];
            if (zvHashString64(cp.m_Id) == component_id)
                return &cp.m_PropertyDecls;
        }
        return 0;
    }

    // The set carries the callback that destroys its container, so whoever takes the set takes
    // over the container. A null container gives the set as its constructor leaves it.
    PropertySet ContainerPropertySet(HPropertyContainer container)
    {
        PropertySet set;
        if (container)
        {
            set.m_GetPropertyCallback = PropertyContainerGetPropertyCallback;
            set.m_FreeUserDataCallback = DestroyPropertyContainerCallback;
            set.m_UserData = (uintptr_t)container;
        }
        return set;
    }

    // Components and their description properties for one loaded instance; false fails the load.
    static bool SetDescriptionProperties(Collection* collection, Instance* instance,
                                         const zvGameObjectRSF::InstanceDesc& desc, const char* filename)
    {
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            if (!type->m_SetPropertiesFunction)
                continue;
            // Next has already moved m_Index past the component it returned: for the first one
            // m_Index is 1 and the entry is m_Components[0].
            zvhash_t component_id = instance->m_Prototype->m_Components[walk.m_Index - 1].m_Id;
            // This test comes before the search for declarations, so it also applies to a
            // component for which the description has no properties.
            if (!type->m_InstanceHasUserData)
            {
                ZV_LOG_ERROR("Unable to set properties for the component '%s' in game object '%s' since it has no ability to store them.",
                             zvHashReverseSafe64(component_id), desc.m_Id);
                return false;
            }
            HPropertyContainer container = 0;
            const zvPropertiesRSF::PropertyDeclarations* decls = FindComponentPropertyDecls(desc, component_id);
            // Without declarations container stays 0 and the component's function is still called,
            // with a default set.
            if (decls)
            {
                container = CreatePropertyContainerFromRSF(decls);
                if (!container)
                {
                    ZV_LOG_ERROR("Could not read properties of game object '%s' in collection %s.", desc.m_Id, filename);
                    return false;
                }
            }
            ComponentSetPropertiesParams params;
            params.m_Instance = instance;
            params.m_PropertySet = ContainerPropertySet(container);
            params.m_UserData = user_data;
            // On success nothing here frees the container, since it went over to the component
            // with the set; on refusal it is still ours and is destroyed below.
            if (type->m_SetPropertiesFunction(params) != PROPERTY_RESULT_OK)
            {
                // The same data fails a spawn; a load must not pass it as success.
                ZV_LOG_ERROR("Could not load properties for component '%s' of game object '%s' in collection %s.",
                             zvHashReverseSafe64(component_id), desc.m_Id, filename);
                DestroyPropertyContainer(container);
                return false;
            }
        }
        (void)collection;
        return true;
    }

    // Once the collection exists, errors are gathered in result instead of being returned at once,
    // so that one block at the end undoes whatever was built. Malformed or clashing ids, children
    // not found and refused parents are logged and the load goes on; property resources,
    // prototypes, components or properties that cannot be had make it fail.
    static zvResource::Result AcquireResources(const char* name, zvResource::HFactory factory, HRegister reg,
                                               CollectionDesc* desc, const char* filename, HCollection* out)
    {
        HCollection hcollection = NewCollection(name, factory, reg, reg->m_DefaultCollectionCapacity);
        if (!hcollection)
        {
            ZV_LOG_ERROR("AcquireResources NewCollection RESULT_OUT_OF_RESOURCES");
            *out = 0;
            return zvResource::RESULT_OUT_OF_RESOURCES;
        }
        Collection* collection = hcollection->m_Collection;
        collection->m_ScaleAlongZ = desc->m_ScaleAlongZ != 0;
        // If this fails, the loop condition below skips the making of instances, the later stages
        // find an empty list, and the clean-up at the end runs.
        zvResource::Result result = LoadPropertyResources(factory, desc->m_PropertyResources.m_Data,
                                                          desc->m_PropertyResources.m_Count,
                                                          collection->m_PropertyResources);

        // The instance of each description, by position, so that a name clash cannot hand one instance
        // out twice.
        uint32_t count = desc->m_Instances.m_Count;
        zvArray<Instance*> instances;
        instances.SetCapacity(count > 0 ? count : 1);
        for (uint32_t i = 0; i < count && result == zvResource::RESULT_OK; ++i)
        {
            const zvGameObjectRSF::InstanceDesc& id = desc->m_Instances.m_Data[i];
            Instance* instance = 0;
            if (id.m_Prototype && id.m_Prototype[0])
            {
                void* proto = 0;
                if (zvResource::Get(factory, id.m_Prototype, &proto) == zvResource::RESULT_OK)
                {
                    // The reference taken by Get stays with the instance when one is made; it is
                    // given back here when NewInstance returns 0.
                    instance = NewInstance(collection, (Prototype*)proto, id.m_Prototype);
                    if (!instance)
                        zvResource::Release(factory, proto);
                }
            }
            // Reached with 0 as well when the prototype name is empty or its resource did not
            // load. One such instance fails the whole load.
            if (!instance)
            {
                ZV_LOG_ERROR("Could not instantiate game object from prototype %s.", id.m_Prototype ? id.m_Prototype : "");
                result = zvResource::RESULT_FORMAT_ERROR;
                break;
            }
            // Pushed in description order, so instances[i] belongs to m_Instances.m_Data[i]. The
            // later loops count on this, and stopping at the first failure keeps it true for a
            // shorter list.
            instances.Push(instance);
            instance->m_ScaleAlongZ = collection->m_ScaleAlongZ;
            instance->m_Transform = zvTransform::Transform(Vector3(id.m_Position), id.m_Rotation,
                                                           DescriptionScale(id.m_Scale, id.m_Scale3));
            if (!StartPathHashState(instance, id.m_Id))
                ZV_LOG_ERROR("The id of %s has an incorrect format, missing path specifier.", id.m_Id);
            if (SetIdentifier(collection, instance, id.m_Id) != RESULT_OK)
                ZV_LOG_ERROR("Unable to set identifier %s. Name clash?", id.m_Id);
        }

        // Parenting needs a second pass because a parent may list a child that comes later: if
        // instance 0 names instance 2, that child has no identifier until the first loop is
        // through.
        for (uint32_t i = 0; i < instances.Size(); ++i)
        {
            const zvGameObjectRSF::InstanceDesc& id = desc->m_Instances.m_Data[i];
            Instance* parent = instances[i];
            for (uint32_t j = 0; j < id.m_Children.m_Count; ++j)
            {
                const char* child_path = id.m_Children.m_Data[j];
                zvhash_t child_id = GetAbsoluteIdentifier(parent, child_path, (uint32_t)strlen(child_path));
                Instance* child = GetInstanceFromIdentifier(collection, child_id);
                if (!child)
                {
                    ZV_LOG_ERROR("Child not found: %s", child_path);
                    continue;
                }
                Result r = SetParent(child, parent);
                if (r != RESULT_OK)
                    ZV_LOG_ERROR("Unable to set %s as parent to %s (%d)", id.m_Id, child_path, r);
            }
        }

        // Runs after parenting and before the components are created, so that their create
        // functions meet transforms that already follow the hierarchy.
        UpdateTransforms(collection);

        // Instances whose components exist; the others are undone before a failed load deletes the
        // collection, which would otherwise destroy components never created.
        zvArray<bool> has_components;
        has_components.SetCapacity(instances.Capacity());
        has_components.SetSize(instances.Size());
        // An instance that the next loop does not reach must count as having no components, so the
        // flags start at false.
        for (uint32_t i = 0; i < instances.Size(); ++i)
            has_components[i] = false;
        bool properties_ok = true;
        // A failure to create components lets the loop go on, so further errors are logged in the
        // same load; a property failure ends it.
        for (uint32_t i = 0; i < instances.Size() && properties_ok; ++i)
        {
            Instance* instance = instances[i];
            if (!CreateComponents(collection, instance))
            {
                ReleaseIdentifier(collection, instance);
                UndoNewInstance(collection, instance);
                // The instance is already undone, so its slot is cleared to keep the clean-up
                // below from undoing it twice.
                instances[i] = 0;
                result = zvResource::RESULT_FORMAT_ERROR;
                continue;
            }
            // Set before the properties are applied: from here on the components exist, and an
            // instance whose properties fail must be left to DeleteCollection, which destroys
            // them.
            has_components[i] = true;
            if (!SetDescriptionProperties(collection, instance, desc->m_Instances.m_Data[i], filename))
            {
                result = zvResource::RESULT_FORMAT_ERROR;
                properties_ok = false;
            }
        }

        if (desc->m_CollectionInstances.m_Count > 0)
            ZV_LOG_ERROR("Sub collections must be merged before loading.");

        // Instances without components go first, then the property resources while their list in
        // the collection can still be read, then the collection with the instances that remain.
        if (result != zvResource::RESULT_OK)
        {
            for (uint32_t i = 0; i < instances.Size(); ++i)
            {
                if (instances[i] && !has_components[i])
                {
                    ReleaseIdentifier(collection, instances[i]);
                    UndoNewInstance(collection, instances[i]);
                }
            }
            UnloadPropertyResources(factory, collection->m_PropertyResources);
            DeleteCollection(collection);
            hcollection = 0;
        }
        *out = hcollection;
        return result;
    }

    // An estimate for the resource statistics, driven by the instance capacity and not by how many
    // instances exist. With 8-byte pointers, 1024 instances and a focus stack capacity of 16, it
    // is 8 * 1040 + 82 * 1024 = 92288 bytes plus the two structures.
    uint32_t CalcSize(Collection* collection)
    {
        uint32_t n = collection->m_MaxInstances;
        return (uint32_t)(sizeof(Collection) + sizeof(CollectionHandle) +
                          sizeof(void*) * (n + collection->m_InputFocusStack.Capacity()) + 16 * n + 64 * n + 2 * n);
    }

    // On success the caller owns the message and must free it with FreeMessage; on failure out is
    // 0 and there is nothing to free.
    static zvResource::Result DecodeCollection(const void* buffer, uint32_t size, CollectionDesc** out)
    {
        *out = 0;
        void* message = 0;
        if (zvRSF::LoadMessage(buffer, size, CollectionDesc::m_RSFDescriptor, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        *out = (CollectionDesc*)message;
        return zvResource::RESULT_OK;
    }

    static zvResource::Result ResCollectionPreload(const zvResource::ResourcePreloadParams& params)
    {
        CollectionDesc* desc = 0;
        zvResource::Result result = DecodeCollection(params.m_Buffer, params.m_BufferSize, &desc);
        if (result != zvResource::RESULT_OK)
            return result;
        if (params.m_HintInfo)
        {
            for (uint32_t i = 0; i < desc->m_Instances.m_Count; ++i)
            {
                const char* proto = desc->m_Instances.m_Data[i].m_Prototype;
                // An instance without a prototype name gives no hint; the load itself refuses it
                // later.
                if (proto && proto[0])
                    zvResource::PreloadHint(params.m_HintInfo, proto);
            }
            for (uint32_t i = 0; i < desc->m_PropertyResources.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_PropertyResources.m_Data[i]);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // Takes over the description that preload decoded and frees it on success and failure alike,
    // so nothing in the collection may keep pointing into it.
    static zvResource::Result ResCollectionCreate(const zvResource::ResourceCreateParams& params)
    {
        HRegister reg = (HRegister)params.m_Context;
        CollectionDesc* desc = (CollectionDesc*)params.m_PreloadData;
        HCollection hcollection = 0;
        zvResource::Result result =
            AcquireResources(desc->m_Name, params.m_Factory, reg, desc, params.m_Filename, &hcollection);
        zvRSF::FreeMessage(desc);
        if (result == zvResource::RESULT_OK)
        {
            params.m_Resource->m_Resource = hcollection;
            params.m_Resource->m_ResourceSize = CalcSize(hcollection->m_Collection);
        }
        return result;
    }

    static zvResource::Result ResCollectionDestroy(const zvResource::ResourceDestroyParams& params)
    {
        HCollection hcollection = (HCollection)params.m_Resource->m_Resource;
        Collection* collection = hcollection->m_Collection;
        // The list of property resources lives in the collection, so it is unloaded before the
        // collection is deleted.
        if (collection)
            UnloadPropertyResources(params.m_Factory, collection->m_PropertyResources);
        DeleteCollection(hcollection);
        return zvResource::RESULT_OK;
    }

    // Puts a detached collection back under its handle. The name hash is set from the same name
    // that it is attached with, so the two agree.
    static void Reattach(Collection* collection, const char* name, zvResource::HFactory factory, HRegister reg,
                         HCollection handle)
    {
        collection->m_NameHash = zvHashString64(name);
        if (AttachCollection(collection, name, factory, reg, handle) != RESULT_OK)
            ZV_LOG_ERROR("The collection '%s' could not be attached again after a failed reload.", name);
    }

    // Finalises and detaches the old collection, builds the new one, and then exchanges them. The
    // old one is deleted last, because both failure paths need it to return to service.
    static zvResource::Result ResCollectionRecreate(const zvResource::ResourceRecreateParams& params)
    {
        HRegister reg = (HRegister)params.m_Context;
        CollectionDesc* desc = 0;
        zvResource::Result result = DecodeCollection(params.m_Buffer, params.m_BufferSize, &desc);
        if (result != zvResource::RESULT_OK)
            return result;
        HCollection handle = (HCollection)params.m_Resource->m_Resource;
        Collection* old = handle->m_Collection;
        bool initialized = IsCollectionInitialized(old);
        if (initialized)
            FinalCollection(old);
        // Both collections use the same register, normally under the same name, so the old one
        // leaves it before the new one is made.
        DetachCollection(old);

        HCollection fresh_handle = 0;
        const char* filename = params.m_Filename ? params.m_Filename : "";
        result = AcquireResources(desc->m_Name, params.m_Factory, reg, desc, filename, &fresh_handle);
        if (result != zvResource::RESULT_OK)
        {
            // Back in service as it was: a finalised collection would go on updating components
            // whose final callbacks already ran.
            Reattach(old, desc->m_Name, params.m_Factory, reg, handle);
            if (initialized)
                InitCollection(old);
            zvRSF::FreeMessage(desc);
            return result;
        }

        // Links run both ways, from handle to collection and back, so four assignments are needed.
        // Afterwards the holders' handle leads to the new collection and the spare handle to the
        // old one.
        Collection* fresh = fresh_handle->m_Collection;
        handle->m_Collection = fresh;
        fresh->m_HCollection = handle;
        fresh_handle->m_Collection = old;
        old->m_HCollection = fresh_handle;

        // A collection that was not initialised before the reload is left that way for its owner.
        // If initialising the new one fails, the exchange is reversed and the new one is deleted
        // before the old one takes its place in the register again.
        if (initialized && !InitCollection(fresh))
        {
            ZV_LOG_WARNING("Failed to initialize collection: %s", desc->m_Name);
            FinalCollection(fresh);
            handle->m_Collection = old;
            old->m_HCollection = handle;
            fresh_handle->m_Collection = fresh;
            fresh->m_HCollection = fresh_handle;
            UnloadPropertyResources(params.m_Factory, fresh->m_PropertyResources);
            DeleteCollection(fresh);
            Reattach(old, desc->m_Name, params.m_Factory, reg, handle);
            InitCollection(old);
            zvRSF::FreeMessage(desc);
            return zvResource::RESULT_UNKNOWN_ERROR;
        }

        UnloadPropertyResources(params.m_Factory, old->m_PropertyResources);
        DeleteCollection(old);
        // The old collection is already gone, so the factory is given no previous resource to
        // destroy.
        params.m_Resource->m_PrevResource = 0;
        params.m_Resource->m_ResourceSize = CalcSize(fresh);
        zvRSF::FreeMessage(desc);
        return zvResource::RESULT_OK;
    }

    // The register passed here comes back as m_Context in create and recreate.
    zvResource::Result RegisterCollectionType(zvResource::HFactory factory, HRegister reg)
    {
        return zvResource::RegisterType(factory, "collectionc", reg, ResCollectionPreload, ResCollectionCreate, 0,
                                        ResCollectionDestroy, ResCollectionRecreate);
    }

    // Registers the types in turn and stops at the first failure, whose result is returned; types
    // registered before it stay registered.
    zvResource::Result RegisterResourceTypes(zvResource::HFactory factory, HRegister reg,
                                             zvScript::HContext script_context, ModuleContext* module_context)
    {
        zvResource::Result result = RegisterPrototypeType(factory, reg);
        // Scripts need a script context to be made in; without one the caller brings its own "scriptc".
        if (result == zvResource::RESULT_OK && script_context)
            result = RegisterScriptType(factory, script_context);
        if (result == zvResource::RESULT_OK)
            result = RegisterLuaType(factory, module_context);
        if (result == zvResource::RESULT_OK)
            result = RegisterCollectionType(factory, reg);
        if (result == zvResource::RESULT_OK)
            result = RegisterAnimType(factory);
        return result;
    }
}
