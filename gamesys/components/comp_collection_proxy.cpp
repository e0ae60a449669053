// The collection proxy component: loads a collection (at once or in the background) on messages, and
// initialises, steps with its own time step, renders, post-updates, feeds input to, finalises and unloads
// it from inside the owning collection's passes.
#include <math.h>
#include <string.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/components/comp_spawn.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvGameObject;

    // The names are hashed once at start-up, so that CompCollectionProxyOnMessage compares 64-bit
    // ids and no strings. The time step message has no entry here: it carries data and is
    // recognised by its descriptor.
    static const zvhash_t MSG_LOAD = zvHashString64("load");
    static const zvhash_t MSG_ASYNC_LOAD = zvHashString64("async_load");
    static const zvhash_t MSG_UNLOAD = zvHashString64("unload");
    static const zvhash_t MSG_INIT = zvHashString64("init");
    static const zvhash_t MSG_ENABLE = zvHashString64("enable");
    static const zvhash_t MSG_DISABLE = zvHashString64("disable");
    static const zvhash_t MSG_FINAL = zvHashString64("final");
    static const zvhash_t MSG_RESET_TIME_STEP = zvHashString64("reset_time_step");
    // These two are the answers the proxy posts; the ids above are the requests it reads.
    static const zvhash_t MSG_PROXY_LOADED = zvHashString64("proxy_loaded");
    static const zvhash_t MSG_PROXY_UNLOADED = zvHashString64("proxy_unloaded");

    // The path is read through the resource at each call and not copied, so the pointer must not
    // outlive that resource. Loads, preloads and log lines share it.
    static const char* CollectionPath(const CollectionProxyComponent* proxy)
    {
        return proxy->m_Resource->m_RSF->m_Collection;
    }

    // Answers the load whose sender and receiver OnLoad put aside: a background load ends in a
    // later update, when its message is gone. The stored receiver, this proxy, becomes the sender
    // of the answer. A failed post is only logged and the collection stays loaded.
    static void PostProxyLoaded(CollectionProxyComponent* proxy)
    {
        // A request without a valid sender socket has nobody to answer; the load itself still
        // counts.
        if (!zvMessage::IsSocketValid(proxy->m_LoadSender.m_Socket))
            return;
        zvMessage::Result r = zvMessage::Post(&proxy->m_LoadReceiver, &proxy->m_LoadSender, MSG_PROXY_LOADED, 0, 0, 0, 0, 0);
        if (r != zvMessage::RESULT_OK)
            ZV_LOG_WARNING("proxy_loaded could not be posted: %d", r);
    }

    // Pays the answer that an "unload" left owed. The mark is cleared first, so one unload is
    // answered at most once, even when there is no socket to answer to or the post fails.
    static void PostProxyUnloaded(CollectionProxyComponent* proxy)
    {
        proxy->m_Unloaded = 0;
        if (!zvMessage::IsSocketValid(proxy->m_Unloader.m_Socket))
            return;
        // The proxy's own URL is put together anew, because of an "unload" message only the sender
        // is kept. m_LoadReceiver belongs to a load and may never have been set.
        zvMessage::URL self;
        self.m_Socket = GetMessageSocket(GetCollection(proxy->m_Instance));
        self.m_Path = GetIdentifier(proxy->m_Instance);
        GetComponentId(proxy->m_Instance, proxy->m_ComponentIndex, &self.m_Fragment);
        zvMessage::Result r = zvMessage::Post(&self, &proxy->m_Unloader, MSG_PROXY_UNLOADED, 0, 0, 0, 0, 0);
        if (r != zvMessage::RESULT_OK)
            ZV_LOG_WARNING("proxy_unloaded could not be posted: %d", r);
    }

    // Gives back the proxy's one reference and clears the handle, by which the passes below know
    // that there is nothing to step or render. What still needs the collection, such as Final or
    // reading its socket name, must come before this call.
    static void ReleaseCollection(CollectionProxyComponent* proxy)
    {
        zvResource::Release(GetFactory(proxy->m_Instance), proxy->m_Collection);
        proxy->m_Collection = 0;
    }

    // A collection resource is shared by path: a second holder (another proxy, or the collection the
    // engine started with) would step, initialise and finalise the same world twice. Only the proxy
    // that took the collection first gets it; the others give their reference back.
    static bool TakeCollection(CollectionProxyComponent* proxy, zvResource::HFactory factory, void* collection)
    {
        // The count includes the reference the caller has just taken, so 1 means that the proxy is
        // alone. A second proxy over the same path sees 2 here, and its release brings the count
        // back to 1.
        if (zvResource::GetRefCount(factory, collection) > 1)
        {
            zvResource::Release(factory, collection);
            ZV_LOG_ERROR("The collection %s could not be loaded. It is held by another proxy or by the engine.",
                         CollectionPath(proxy));
            return false;
        }
        proxy->m_Collection = (HCollection)collection;
        return true;
    }

    static CollectionProxyContext* Context(void* context) { return (CollectionProxyContext*)context; }

    // The slots are made at once at their full number and the array does not grow afterwards.
    // Create hands out pointers into it as user data, and growth would leave them dangling.
    static CreateResult CompCollectionProxyNewWorld(const ComponentNewWorldParams& params)
    {
        uint32_t count = Context(params.m_Context)->m_MaxCollectionProxyCount;
        CollectionProxyWorld* world = new CollectionProxyWorld;
        world->m_Components.SetCapacity(count);
        world->m_Components.SetSize(count);
        // A cleared slot has a null m_Resource, which is how update, render and post-update
        // recognise a free one.
        if (count)
            memset((void*)world->m_Components.Begin(), 0, sizeof(CollectionProxyComponent) * count);
        // The pool has as many indices as the array has slots, so an index popped from it fits the
        // array. With a count of 0 the first Create already finds the pool empty.
        world->m_IndexPool.SetCapacity(count);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // Cleans up what proxies still hold when the world goes. Free slots are zeroed, so they fail
    // both tests and are passed over.
    static CreateResult CompCollectionProxyDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Preloader)
                zvResource::DeletePreloader(proxy->m_Preloader);
            if (!proxy->m_Collection)
                continue;
            // Final needs a live collection, so it runs before the reference is given back.
            if (proxy->m_Initialized)
                Final(proxy->m_Collection);
            ReleaseCollection(proxy);
        }
        delete world;
        return CREATE_RESULT_OK;
    }

    // Takes a free slot and makes its address the component's user data. Nothing is loaded yet:
    // that waits for a "load" or "async_load" message.
    static CreateResult CompCollectionProxyCreate(const ComponentCreateParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        if (world->m_IndexPool.Remaining() == 0)
        {
            ZV_LOG_ERROR("Collection proxy could not be created since the buffer is full (%d), tweak \"%s\" in the config file.",
                         (int)Context(params.m_Context)->m_MaxCollectionProxyCount, COLLECTION_PROXY_MAX_COUNT_KEY);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        CollectionProxyComponent* proxy = &world->m_Components[world->m_IndexPool.Pop()];
        memset((void*)proxy, 0, sizeof(*proxy));
        // The clearing above left the factor at 0, which would make the collection stand still, so
        // normal speed is set by hand.
        proxy->m_TimeStepFactor = 1.0f;
        proxy->m_TimeStepMode = zvGameSystemRSF::TIME_STEP_MODE_CONTINUOUS;
        proxy->m_Resource = (CollectionProxyResource*)params.m_Resource;
        proxy->m_Instance = params.m_Instance;
        proxy->m_ComponentIndex = params.m_ComponentIndex;
        *params.m_UserData = (uintptr_t)proxy;
        return CREATE_RESULT_OK;
    }

    // Drops a load in progress, gives the collection back and returns the slot to the pool.
    static CreateResult CompCollectionProxyDestroy(const ComponentDestroyParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        if (proxy->m_Preloader)
            zvResource::DeletePreloader(proxy->m_Preloader);
        if (proxy->m_Collection)
            ReleaseCollection(proxy);
        // The slot's index is its distance from the start of the array: the proxy at Begin() + 3
        // gives back 3.
        world->m_IndexPool.Push((uint32_t)(proxy - world->m_Components.Begin()));
        memset((void*)proxy, 0, sizeof(*proxy));
        return CREATE_RESULT_OK;
    }

    // Finalises the loaded collection but keeps it loaded; Destroy releases it. The mark is
    // cleared before the call, so a second pass, or a "final" message after this one, does not
    // finalise it again.
    static CreateResult CompCollectionProxyFinal(const ComponentFinalParams& params)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        if (proxy->m_Initialized)
        {
            proxy->m_Initialized = 0;
            if (proxy->m_Collection)
                Final(proxy->m_Collection);
        }
        return CREATE_RESULT_OK;
    }

    // Until this mark is set the update skips the proxy: a preloader makes no progress, an
    // "enable" is not taken up and an owed "proxy_unloaded" is not posted.
    static CreateResult CompCollectionProxyAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((CollectionProxyComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Runs from within UpdatePreloader and takes a reference of the proxy's own, so that the
    // collection outlives the preloader. The handle stored here is provisional: the update decides
    // through TakeCollection whether the proxy may keep it.
    static bool ProxyPreloaderComplete(const zvResource::PreloaderCompleteCallbackParams* params)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)params->m_UserData;
        void* collection = 0;
        if (zvResource::Get(params->m_Factory, CollectionPath(proxy), &collection) != zvResource::RESULT_OK)
        {
            ZV_LOG_ERROR("The collection %s could not be loaded.", CollectionPath(proxy));
            return false;
        }
        proxy->m_Collection = (HCollection)collection;
        return true;
    }

    // For each proxy in the update the order is: the owed unload answer, the background load, the
    // switch to enabled or disabled, then the step. A collection that fails to update is noted in
    // the result and the remaining proxies still run.
    static UpdateResult CompCollectionProxyUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        UpdateResult result = UPDATE_RESULT_OK;
        float dt = params.m_UpdateContext->m_DT;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (!proxy->m_Resource || !proxy->m_AddedToUpdate)
                continue;
            // First, so that an "unload" followed by a load in one frame is answered in that order.
            if (proxy->m_Unloaded)
                PostProxyUnloaded(proxy);
            if (proxy->m_Preloader)
            {
                zvResource::PreloaderCompleteCallbackParams cb;
                cb.m_Factory = GetFactory(params.m_Collection);
                cb.m_UserData = proxy;
                zvResource::Result r = zvResource::UpdatePreloader(proxy->m_Preloader, ProxyPreloaderComplete, &cb, 10000);
                // Pending means that the load goes on in the next update. Any other result ends
                // it, well or badly, and the preloader is deleted in both cases.
                if (r != zvResource::RESULT_PENDING)
                {
                    zvResource::DeletePreloader(proxy->m_Preloader);
                    proxy->m_Preloader = 0;
                    // The preloader held its own reference until now: only here does the count tell
                    // whether someone else holds the collection too.
                    HCollection loaded = proxy->m_Collection;
                    // The handle is cleared so that TakeCollection alone decides: after a refusal
                    // it stays null and no "proxy_loaded" is posted.
                    proxy->m_Collection = 0;
                    if (loaded)
                        TakeCollection(proxy, cb.m_Factory, loaded);
                    if (r == zvResource::RESULT_OK && proxy->m_Collection)
                        PostProxyLoaded(proxy);
                    else if (proxy->m_Collection)
                        ReleaseCollection(proxy); // the tree failed after the root loaded
                }
            }
            if (proxy->m_Collection)
            {
                // "enable" and "disable" change only m_DelayedEnable, and the change is taken up
                // here, just before the step. A newly enabled collection is therefore not rendered
                // or post-updated before its first update.
                if (proxy->m_Enabled != proxy->m_DelayedEnable)
                    proxy->m_Enabled = proxy->m_DelayedEnable;
                if (proxy->m_Enabled)
                {
                    UpdateContext context;
                    float scaled = dt * proxy->m_TimeStepFactor;
                    // In discrete mode the collection gets whole steps of dt or none. With a
                    // factor of 0.5 the first frame gathers half a dt and passes 0, the second
                    // reaches dt and passes a full step.
                    if (proxy->m_TimeStepMode == zvGameSystemRSF::TIME_STEP_MODE_DISCRETE)
                    {
                        proxy->m_AccumulatedTime += scaled;
                        if (proxy->m_AccumulatedTime >= dt)
                        {
                            context.m_DT = dt;
                            // The rest is kept for later frames. With a factor of 0.75 the sums
                            // are 0.75, 1.5, 1.25 and 1 times dt, which gives three full steps in
                            // four frames.
                            proxy->m_AccumulatedTime -= dt;
                            // One step per frame at most: with a factor above 1 the time a step cannot
                            // catch up is dropped rather than kept as a debt a slower factor would pay
                            // out later.
                            if (proxy->m_AccumulatedTime >= dt)
                                proxy->m_AccumulatedTime = 0.0f;
                        }
                        else
                        {
                            // The collection is still updated in a frame without a step, with a dt
                            // of 0.
                            context.m_DT = 0.0f;
                        }
                    }
                    else
                    {
                        context.m_DT = scaled;
                        // Time gathered in discrete mode is dropped, so a later return to that
                        // mode starts from zero. The same holds for a disabled proxy below.
                        proxy->m_AccumulatedTime = 0.0f;
                    }
                    if (!Update(proxy->m_Collection, &context))
                        result = UPDATE_RESULT_UNKNOWN_ERROR;
                }
                else
                {
                    proxy->m_AccumulatedTime = 0.0f;
                }
            }
        }
        return result;
    }

    // The tests stand before the Render call in one condition, so a free slot, an unloaded proxy
    // or a disabled one is never rendered. A failure does not stop the others.
    static UpdateResult CompCollectionProxyRender(const ComponentsRenderParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        UpdateResult result = UPDATE_RESULT_OK;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Resource && proxy->m_Collection && proxy->m_Enabled && !Render(proxy->m_Collection))
                result = UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return result;
    }

    static UpdateResult CompCollectionProxyPostUpdate(const ComponentsPostUpdateParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        UpdateResult result = UPDATE_RESULT_OK;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Resource && proxy->m_Collection && proxy->m_Enabled && !PostUpdate(proxy->m_Collection))
                result = UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return result;
    }

    static UpdateResult OnLoad(zvMessage::Message* message, CollectionProxyComponent* proxy, bool async,
                               zvResource::HFactory factory)
    {
        // Loading twice is reported but gives an OK result, as the loaded collection is left as it
        // was.
        if (proxy->m_Collection)
        {
            LogMessageError(message, "The collection %s could not be loaded since it was already.",
                                 CollectionPath(proxy));
            return UPDATE_RESULT_OK;
        }
        // During a background load m_Collection is still null, so the test above does not catch
        // it. A second load would overwrite the preloader handle and the sender who waits for the
        // answer.
        if (proxy->m_Preloader)
        {
            ZV_LOG_WARNING("The collection %s is already being loaded.", CollectionPath(proxy));
            return UPDATE_RESULT_OK;
        }
        // A pending "proxy_unloaded" (an "unload" earlier in this frame) stays owed to its sender.
        proxy->m_LoadSender = message->m_Sender;
        proxy->m_LoadReceiver = message->m_Receiver;
        if (async)
        {
            // Only the preloader is made here; CompCollectionProxyUpdate drives it and posts the
            // answer when it is done.
            proxy->m_Preloader = zvResource::NewPreloader(factory, CollectionPath(proxy));
            return UPDATE_RESULT_OK;
        }
        // The collection an "unload" released earlier in this frame is deleted only at the end of the
        // frame and holds its socket name until then: a level restarted in one frame would find the name
        // taken. Its deletion is finished here (a message to this proxy is never handled inside that
        // collection's own passes), and the unload is answered now, ahead of this load.
        if (proxy->m_Unloaded)
        {
            // The proxy gave its handle away at the unload, so the collection is found by the name
            // hash that was saved then.
            DeleteMarkedCollection(GetRegister(GetCollection(proxy->m_Instance)), proxy->m_UnloadedName);
            PostProxyUnloaded(proxy);
        }
        void* collection = 0;
        if (zvResource::Get(factory, CollectionPath(proxy), &collection) != zvResource::RESULT_OK)
        {
            ZV_LOG_ERROR("The collection %s could not be loaded.", CollectionPath(proxy));
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        if (!TakeCollection(proxy, factory, collection))
            return UPDATE_RESULT_UNKNOWN_ERROR;
        PostProxyLoaded(proxy);
        return UPDATE_RESULT_OK;
    }

    static UpdateResult CompCollectionProxyOnMessage(const ComponentOnMessageParams& params)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        zvMessage::Message* message = params.m_Message;
        zvResource::HFactory factory = Context(params.m_Context)->m_Factory;
        // The factory of the context comes first; the one of the instance's collection stands in
        // when the context has none.
        if (!factory)
            factory = GetFactory(params.m_Instance);
        const char* path = CollectionPath(proxy);
        zvhash_t id = message->m_Id;
        if (id == MSG_LOAD || id == MSG_ASYNC_LOAD)
            return OnLoad(message, proxy, id == MSG_ASYNC_LOAD, factory);
        if (id == MSG_UNLOAD)
        {
            // An "unload" during a background load cancels it. With the preloader gone the update
            // has nothing to complete, so the load's sender gets no "proxy_loaded".
            if (proxy->m_Preloader)
            {
                zvResource::DeletePreloader(proxy->m_Preloader);
                proxy->m_Preloader = 0;
            }
            if (proxy->m_Collection)
            {
                // The name must be read before the release, while the handle is still valid. A
                // synchronous load in the same frame needs it to finish the deletion.
                proxy->m_UnloadedName = zvHashString64(zvMessage::GetSocketName(GetMessageSocket(proxy->m_Collection)));
                ReleaseCollection(proxy);
                proxy->m_Initialized = 0;
                proxy->m_Enabled = 0;
                proxy->m_DelayedEnable = 0;
                // The answer is not posted here but by the next update, or by a synchronous load
                // that comes before it.
                proxy->m_Unloaded = 1;
                proxy->m_Unloader = message->m_Sender;
            }
            else
            {
                LogMessageError(message, "The collection %s could not be unloaded since it was never loaded.", path);
            }
        }
        else if (id == MSG_INIT)
        {
            // "init" runs Init without enabling, so a collection can be prepared ahead and stepped
            // only after a later "enable".
            if (!proxy->m_Collection)
                LogMessageError(message, "The collection %s could not be initialized since it has not been loaded.", path);
            else if (proxy->m_Initialized)
                LogMessageError(message, "The collection %s could not be initialized since it has been already.", path);
            else
            {
                Init(proxy->m_Collection);
                proxy->m_Initialized = 1;
            }
        }
        else if (id == MSG_FINAL)
        {
            if (proxy->m_Initialized && proxy->m_Collection)
            {
                Final(proxy->m_Collection);
                proxy->m_Initialized = 0;
            }
            else
            {
                LogMessageError(message, "The collection %s could not be finalized since it was never initialized.", path);
            }
        }
        else if (id == MSG_ENABLE)
        {
            if (!proxy->m_Collection)
                LogMessageError(message, "The collection %s could not be initialized since it has not been loaded.", path);
            else if (proxy->m_Enabled || proxy->m_DelayedEnable)
                LogMessageError(message, "The collection %s could not be enabled since it is already.", path);
            else
            {
                proxy->m_DelayedEnable = 1;
                // "enable" also initialises when no "init" came before it. This happens at once,
                // while the enabling waits for the next update, so Init has run before the first
                // step.
                if (!proxy->m_Initialized)
                {
                    Init(proxy->m_Collection);
                    proxy->m_Initialized = 1;
                }
            }
        }
        else if (id == MSG_DISABLE)
        {
            // The proxy stays enabled until the next update takes this up, and the collection
            // remains loaded and initialised.
            if (proxy->m_Enabled && proxy->m_DelayedEnable)
                proxy->m_DelayedEnable = 0;
            else
                LogMessageError(message, "The collection %s could not be disabled since it is not enabled.", path);
        }
        else if (message->m_Descriptor == (uintptr_t)zvGameSystemRSF::SetTimeStep::m_RSFDescriptor &&
                 message->m_DataSize >= sizeof(zvGameSystemRSF::SetTimeStep))
        {
            // A negative factor would step the collection backwards (and NaN would never step it); an
            // unknown mode has no defined step, and an infinite factor would hand the collection an
            // infinite dt. All are refused here rather than reaching the collection.
            const zvGameSystemRSF::SetTimeStep* step = (const zvGameSystemRSF::SetTimeStep*)message->m_Data;
            if (isinf(step->m_Factor))
            {
                ZV_LOG_ERROR("The time step factor %f for the collection %s is not finite; the time step is unchanged.",
                             step->m_Factor, path);
                return UPDATE_RESULT_OK;
            }
            // Both checks come before either field is stored, so a refused message changes neither
            // the factor nor the mode.
            if (step->m_Mode != zvGameSystemRSF::TIME_STEP_MODE_CONTINUOUS &&
                step->m_Mode != zvGameSystemRSF::TIME_STEP_MODE_DISCRETE)
            {
                ZV_LOG_ERROR("The time step mode %d for the collection %s is unknown; the time step is unchanged.",
                             (int)step->m_Mode, path);
                return UPDATE_RESULT_OK;
            }
            // The comparison is false for NaN as well as for negative numbers, so both become 0:
            // -2 gives 0, while 0.5 stays 0.5.
            proxy->m_TimeStepFactor = step->m_Factor > 0.0f ? step->m_Factor : 0.0f;
            proxy->m_TimeStepMode = step->m_Mode;
        }
        else if (id == MSG_RESET_TIME_STEP)
        {
            proxy->m_TimeStepFactor = 1.0f;
            proxy->m_TimeStepMode = zvGameSystemRSF::TIME_STEP_MODE_CONTINUOUS;
        }
        return UPDATE_RESULT_OK;
    }

    // Passes the action on to the loaded collection and reports it as consumed when something in
    // there consumed it. A proxy that is disabled or not loaded ignores it.
    static InputResult CompCollectionProxyOnInput(const ComponentOnInputParams& params)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        if (!proxy->m_Enabled || !proxy->m_Collection)
            return INPUT_RESULT_IGNORED;
        // The dispatch works on a copy, and its m_Consumed is read back from there; the caller's
        // action is not changed by this function.
        InputAction action = *params.m_InputAction;
        DispatchInput(proxy->m_Collection, &action, 1);
        return action.m_Consumed ? INPUT_RESULT_CONSUMED : INPUT_RESULT_IGNORED;
    }

    // The one child of a proxy is its collection, whose handle travels in m_NextChild.m_Node.
    // Clearing it after the first call makes the second call end the iteration.
    static bool IterateProxyChild(SceneNodeIterator* it)
    {
        HCollection collection = (HCollection)(uintptr_t)it->m_NextChild.m_Node;
        if (!collection)
            return false;
        it->m_NextChild.m_Node = 0;
        it->m_Node = SceneNode();
        it->m_Node.m_Type = SCENE_NODE_TYPE_COLLECTION;
        it->m_Node.m_Node = (uint64_t)(uintptr_t)collection;
        it->m_Node.m_Collection = collection;
        return true;
    }

    // The node carries the proxy's address. Without a loaded collection the next child is 0, so
    // the iteration ends at its first call.
    static void CompCollectionProxyIterChildren(SceneNodeIterator* it, SceneNode* node)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)(uintptr_t)node->m_Node;
        it->m_Parent = *node;
        it->m_NextChild.m_Node = proxy ? (uint64_t)(uintptr_t)proxy->m_Collection : 0;
        it->m_FnIterateNext = IterateProxyChild;
    }

    // Ties the functions above to the "collectionproxyc" resource type. When the factory does not
    // know that extension, nothing is registered.
    Result RegisterCollectionProxyComponent(HRegister reg, zvResource::HFactory factory, CollectionProxyContext* context)
    {
        ComponentType type;
        if (zvResource::GetTypeFromExtension(factory, "collectionproxyc", &type.m_ResourceType) != zvResource::RESULT_OK)
            return RESULT_RESOURCE_TYPE_NOT_FOUND;
        type.m_Name = "collectionproxyc";
        type.m_Context = context;
        type.m_NewWorldFunction = CompCollectionProxyNewWorld;
        type.m_DeleteWorldFunction = CompCollectionProxyDeleteWorld;
        type.m_CreateFunction = CompCollectionProxyCreate;
        type.m_DestroyFunction = CompCollectionProxyDestroy;
        type.m_FinalFunction = CompCollectionProxyFinal;
        type.m_AddToUpdateFunction = CompCollectionProxyAddToUpdate;
        type.m_UpdateFunction = CompCollectionProxyUpdate;
        type.m_RenderFunction = CompCollectionProxyRender;
        type.m_PostUpdateFunction = CompCollectionProxyPostUpdate;
        type.m_OnMessageFunction = CompCollectionProxyOnMessage;
        type.m_OnInputFunction = CompCollectionProxyOnInput;
        type.m_IterChildren = CompCollectionProxyIterChildren;
        // Create stores the slot's address as user data, and the per-component functions above
        // read it back.
        type.m_InstanceHasUserData = 1;
        type.m_UpdateOrderPrio = 100;
        return RegisterComponentType(reg, type);
    }
}
