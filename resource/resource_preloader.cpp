// The preloader: a tree of load requests rooted at one resource. The loader thread of the preloader's
// load queue reads the bytes and runs the preload callbacks, which announce dependencies with
// PreloadHint; those become child requests. The main thread creates resources children first, one
// small step at a time, checking the clock between steps.
//
// A request is pending until it is created, found in the factory or failed. A loaded request with
// children keeps its bytes in the block allocator, and its path stays marked in progress, until its
// last child is finished; then it is created and its children are removed (their references dropped,
// the parent holds its own). At most one load per canonical path is in flight.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_private.h"

#include <assert.h>
#include <string.h>

#include "resource/async/load_queue.h"
#include "resource/block_allocator.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/spinlock.h"
#include "zvsdk/zvlib/time.h"

namespace zvResource
{
    // Steps a fixed table of request records, linked by index into a tree, from UpdatePreloader on
    // the main thread. A step goes down from the root in PreloaderUpdateOneItem, and
    // DoPreloaderUpdateOneReq takes a request on by one stage: start a load, collect it, or share
    // what the factory holds. FinishLoad and CreateResource then build resources, and
    // PreloaderTryPruneParent carries completion up to the parents. Hints from the loader thread
    // wait in SyncedData until PopHints moves them into the tree. A RESULT_PENDING request is
    // counted in its parent's m_PendingChildCount, and code that ends that state must also lower
    // the count.
    typedef int16_t TRequestIndex;

    // Must fit the signed 16-bit index. Record 0 is the root, so 1023 records are left for the
    // free list.
    static const uint32_t MAX_PRELOADER_REQUESTS = 1024;
    static const uint32_t PATH_DATA_SIZE = 61440;
    static const uint32_t PATH_BUFFER_TABLE_SIZE = 509;
    static const uint32_t PATH_BUFFER_TABLE_CAPACITY = 1536;
    static const uint32_t PATH_IN_PROGRESS_TABLE_SIZE = 341;
    static const uint32_t PATH_IN_PROGRESS_CAPACITY = 1024;
    static const uint32_t POST_CREATE_GROWTH = 128;
    static const uint32_t HINT_GROWTH = 32;
    // Passes without progress after which a call with a budget below 1 ms gives up.
    static const uint32_t MAX_EMPTY_RUNS = 3;

    typedef zvHashTable<uint64_t, uint32_t> PathTable;

    // The two string pointers lead into m_PathData, from which nothing is removed, so descriptors
    // can be copied freely and stay valid until the preloader is deleted.
    struct PathDescriptor
    {
        const char*    m_InternalizedName;          // the path as given, interned
        const char*    m_InternalizedCanonicalPath; // interned
        SResourceType* m_ResourceType;              // by the path's extension, or null
        zvhash_t       m_NameHash;                  // of the path as given
        zvhash_t       m_CanonicalPathHash;         // the resource's identity in the factory
    };

    // One node of the tree. A request goes from queued (no load, no buffer) to loading
    // (m_LoadRequest set), then perhaps to waiting for children (m_Buffer set), and ends when
    // m_LoadResult is no longer RESULT_PENDING. These fields are the state; there is no separate
    // stage variable.
    struct PreloadRequest
    {
        PathDescriptor        m_PathDescriptor;
        TRequestIndex         m_Parent;            // -1 for the root
        TRequestIndex         m_FirstChild;        // -1 when none
        TRequestIndex         m_NextSibling;       // -1 at the end
        uint16_t              m_PendingChildCount; // children still RESULT_PENDING
        zvLoadQueue::HRequest m_LoadRequest;       // the load in flight, or null
        void*                 m_Buffer;            // kept bytes while children are pending
        uint32_t              m_BufferSize;
        void*                 m_PreloadData;
        Result                m_LoadResult;        // RESULT_PENDING while in work
        void*                 m_Resource;          // holds one reference for the preloader
    };

    // A dependency announced on the loader thread and not yet in the tree. The parent index stays
    // good because FinishLoad pops the hints before it can retire the parent.
    struct PendingHint
    {
        PathDescriptor m_PathDescriptor;
        TRequestIndex  m_Parent; // the request whose preload callback announced it
    };

    // Holds the descriptor by value, since the one in CreateResource is a local that is gone when
    // the callback runs.
    struct ResourcePostCreateParamsInternal
    {
        ResourcePostCreateParams m_Params;
        SResourceDescriptor      m_ResourceDesc;
        bool                     m_Destroy; // destroy the resource once its post-create has run
    };

    // Embedded storage of a table: the bucket words, then the entries.
    template <uint32_t TABLE_SIZE, uint32_t CAPACITY>
    struct TableStorage
    {
        alignas(8) uint8_t m_Bytes[TABLE_SIZE * sizeof(uint32_t) + CAPACITY * sizeof(PathTable::Entry)];
    };

    // Shared with the loader thread, under m_SyncedDataSpinlock.
    struct SyncedData
    {
        SyncedData()
        : m_PathLookup(m_PathLookupStorage.m_Bytes, PATH_BUFFER_TABLE_SIZE, PATH_BUFFER_TABLE_CAPACITY)
        , m_PathDataUsed(0)
        {
        }

        zvArray<PendingHint> m_NewHints;
        TableStorage<PATH_BUFFER_TABLE_SIZE, PATH_BUFFER_TABLE_CAPACITY> m_PathLookupStorage;
        PathTable            m_PathLookup;   // path hash -> offset in m_PathData
        char                 m_PathData[PATH_DATA_SIZE];
        uint32_t             m_PathDataUsed;
    };

    struct ResourcePreloader
    {
        // The request records are cleared one by one as they are taken.
        ResourcePreloader()
        : m_FreelistSize(0)
        , m_LoadQueue(0)
        , m_Factory(0)
        , m_InProgress(m_InProgressStorage.m_Bytes, PATH_IN_PROGRESS_TABLE_SIZE, PATH_IN_PROGRESS_CAPACITY)
        , m_BlockAllocator(0)
        , m_LoadQueueFull(false)
        , m_CreateComplete(false)
        , m_LoadsInFlight(0)
        , m_PostCreateCallbackIndex(0)
        , m_PersistResourceCount(0)
        {
        }

        SyncedData           m_SyncedData;
        zvSpinlock::lock_t   m_SyncedDataSpinlock;
        PreloadRequest       m_Request[MAX_PRELOADER_REQUESTS];
        TRequestIndex        m_Freelist[MAX_PRELOADER_REQUESTS - 1];
        uint32_t             m_FreelistSize;
        zvLoadQueue::HQueue  m_LoadQueue;
        HFactory             m_Factory;
        TableStorage<PATH_IN_PROGRESS_TABLE_SIZE, PATH_IN_PROGRESS_CAPACITY> m_InProgressStorage;
        PathTable            m_InProgress;       // canonical path hashes in flight or waiting for children
        zvBlockAllocator::HContext m_BlockAllocator;
        bool                 m_LoadQueueFull;
        // Set once the root has finished, so that the completion callback runs at most once.
        bool                 m_CreateComplete;
        uint32_t             m_LoadsInFlight;    // requests with a load request
        uint32_t             m_PostCreateCallbackIndex;
        zvArray<ResourcePostCreateParamsInternal> m_PostCreateCallbacks;
        // NewPreloader takes records 1, 2, 3 and so on for the extra names, which is why an index
        // comparison can tell them from dependencies.
        uint32_t             m_PersistResourceCount; // requests below this index keep their resource
        zvArray<void*>       m_PersistedResources;
        zvArray<PendingHint> m_HintScratch;          // main thread: the hints being added
    };

    // Under the spin lock: the stored copy of the text, storing it when new; null when full.
    static const char* Internalize(SyncedData* data, const char* text, uint32_t length, zvhash_t key)
    {
        uint32_t* offset = data->m_PathLookup.Get(key);
        if (offset)
            return data->m_PathData + *offset;
        // The subtraction can't wrap, as the used count stays within the block. With 10 bytes
        // left, a text of 9 fits with its zero and one of 10 is refused.
        if (data->m_PathLookup.Full() || length + 1 > PATH_DATA_SIZE - data->m_PathDataUsed)
            return 0;
        char* copy = data->m_PathData + data->m_PathDataUsed;
        memcpy(copy, text, length + 1);
        data->m_PathLookup.Put(key, data->m_PathDataUsed);
        data->m_PathDataUsed += length + 1;
        return copy;
    }

    // Main thread or loader thread.
    static Result MakePathDescriptor(HPreloader preloader, const char* name, PathDescriptor* out)
    {
        // A path without a known type still gets RESULT_OK, with a null m_ResourceType; the
        // request made from it then fails in DoPreloaderUpdateOneReq with
        // RESULT_UNKNOWN_RESOURCE_TYPE.
        if (!name)
            return RESULT_INVALID_DATA;
        Result result = CheckSuppliedResourcePath(name);
        if (result != RESULT_OK)
            return result;
        uint32_t length = (uint32_t)strlen(name);
        if (length >= RESOURCE_PATH_MAX)
        {
            ZV_LOG_ERROR("Resource path is to long: (%s)", name);
            return RESULT_INVALID_DATA;
        }

        out->m_NameHash = zvHashBuffer64(name, length);
        out->m_ResourceType = 0;
        const char* dot = strrchr(name, '.');
        if (!dot)
        {
            ZV_LOG_WARNING("Unknown resource type: '%s'. Missing file extension.", name);
        }
        else
        {
            out->m_ResourceType = FindResourceType(preloader->m_Factory, dot + 1);
            if (!out->m_ResourceType)
                ZV_LOG_ERROR("Unknown resource type: '%s'. Unknown resource type: %s", name, dot + 1);
        }
        char canonical_path[RESOURCE_PATH_MAX];
        uint32_t canonical_length = GetCanonicalPath(name, canonical_path);
        out->m_CanonicalPathHash = zvHashBuffer64(canonical_path, canonical_length);

        zvSpinlock::Lock(&preloader->m_SyncedDataSpinlock);
        SyncedData* data = &preloader->m_SyncedData;
        // When name and canonical path are the same text, the second call finds the first one's
        // copy and takes no more room.
        out->m_InternalizedName = Internalize(data, name, length, out->m_NameHash);
        out->m_InternalizedCanonicalPath =
            out->m_InternalizedName ? Internalize(data, canonical_path, canonical_length, out->m_CanonicalPathHash) : 0;
        zvSpinlock::Unlock(&preloader->m_SyncedDataSpinlock);
        if (!out->m_InternalizedName || !out->m_InternalizedCanonicalPath)
            return RESULT_OUT_OF_MEMORY;
        return RESULT_OK;
    }

    // Adds a child at the head of the parent's list, so hints a, b, c are stepped as c, b, a. A
    // name already present among the siblings is refused, compared as given; two spellings of one
    // path become two children, and m_InProgress and the factory lookup then keep them from
    // loading at the same time.
    static Result PreloadPathDescriptor(HPreloader preloader, TRequestIndex parent_index, const PathDescriptor& path)
    {
        PreloadRequest* parent = &preloader->m_Request[parent_index];
        for (TRequestIndex child = parent->m_FirstChild; child != -1; child = preloader->m_Request[child].m_NextSibling)
        {
            if (preloader->m_Request[child].m_PathDescriptor.m_NameHash == path.m_NameHash)
                return RESULT_ALREADY_REGISTERED;
        }
        if (preloader->m_FreelistSize == 0)
            return RESULT_OUT_OF_MEMORY;

        TRequestIndex index = preloader->m_Freelist[--preloader->m_FreelistSize];
        PreloadRequest* request = &preloader->m_Request[index];
        memset((void*)request, 0, sizeof(*request));
        request->m_PathDescriptor = path;
        request->m_Parent = parent_index;
        request->m_FirstChild = -1;
        request->m_NextSibling = parent->m_FirstChild;
        request->m_LoadResult = RESULT_PENDING;
        parent->m_FirstChild = index;
        ++parent->m_PendingChildCount;

        // A path that an ancestor has already closes a loop: the request is born failed and does not
        // hold its parent back.
        for (TRequestIndex ancestor = parent_index; ancestor != -1; ancestor = preloader->m_Request[ancestor].m_Parent)
        {
            if (preloader->m_Request[ancestor].m_PathDescriptor.m_CanonicalPathHash == path.m_CanonicalPathHash)
            {
                request->m_LoadResult = RESULT_RESOURCE_LOOP_ERROR;
                assert(parent->m_PendingChildCount > 0);
                --parent->m_PendingChildCount;
                break;
            }
        }
        return RESULT_OK;
    }

    // Swaps the arrays, so that the lock is held for a moment and the tree is changed outside it.
    // Hints that PreloadPathDescriptor refuses (duplicate, no free record) are dropped; the return
    // value says whether the tree grew.
    static bool PopHints(HPreloader preloader)
    {
        zvArray<PendingHint>& hints = preloader->m_HintScratch;
        zvSpinlock::Lock(&preloader->m_SyncedDataSpinlock);
        preloader->m_SyncedData.m_NewHints.Swap(hints);
        zvSpinlock::Unlock(&preloader->m_SyncedDataSpinlock);

        bool added = false;
        for (uint32_t i = 0; i < hints.Size(); ++i)
        {
            if (PreloadPathDescriptor(preloader, hints[i].m_Parent, hints[i].m_PathDescriptor) == RESULT_OK)
                added = true;
        }
        hints.SetSize(0);
        return added;
    }

    // To be called once per request, when its own result stops being RESULT_PENDING. A second call
    // would let the parent be created while another child is still open. The root has no parent
    // and is passed over.
    static void LeaveParentPending(HPreloader preloader, PreloadRequest* request)
    {
        if (request->m_Parent == -1)
            return;
        PreloadRequest* parent = &preloader->m_Request[request->m_Parent];
        assert(parent->m_PendingChildCount > 0);
        --parent->m_PendingChildCount;
    }

    // A resource about to be destroyed (its last reference is being released) takes its waiting
    // post-create with it: run later, that callback would work on a destroyed object.
    static void DropPostCreate(HPreloader preloader, const PreloadRequest* request)
    {
        SResourceDescriptor* descriptor = FindByHash(preloader->m_Factory, request->m_PathDescriptor.m_CanonicalPathHash);
        // A count of 1 means that the release that follows is the last one. With more references
        // the resource lives on and its post-create must still run.
        if (!descriptor || descriptor->m_Resource != request->m_Resource || descriptor->m_ReferenceCount != 1)
            return;
        // Compacts the part of the queue that is still to run. With the index at 2 and five
        // records, dropping record 3 moves record 4 into its place and leaves four. Records marked
        // m_Destroy are kept, because their run is what destroys the object.
        zvArray<ResourcePostCreateParamsInternal>& queue = preloader->m_PostCreateCallbacks;
        uint32_t kept = preloader->m_PostCreateCallbackIndex;
        for (uint32_t i = kept; i < queue.Size(); ++i)
        {
            if (queue[i].m_ResourceDesc.m_Resource == request->m_Resource && !queue[i].m_Destroy)
                continue;
            queue[kept++] = queue[i];
        }
        queue.SetSize(kept);
        if (preloader->m_PostCreateCallbackIndex == queue.Size())
        {
            queue.SetSize(0);
            preloader->m_PostCreateCallbackIndex = 0;
        }
    }

    // Takes a request without children out of the tree. It must be the parent's first child, since
    // unlinking just moves the list head on; the root has no parent and can't be removed this way.
    static void PreloaderRemoveLeaf(HPreloader preloader, TRequestIndex index)
    {
        PreloadRequest* request = &preloader->m_Request[index];
        assert(request->m_FirstChild == -1);
        assert(request->m_PendingChildCount == 0);
        assert(request->m_LoadRequest == 0);
        PreloadRequest* parent = &preloader->m_Request[request->m_Parent];
        assert(parent->m_FirstChild == index);

        if (request->m_Resource)
        {
            // The resources asked for by name go to m_PersistedResources and keep their reference
            // until DeletePreloader. NewPreloader gave that array one slot per name.
            if ((uint32_t)index < preloader->m_PersistResourceCount)
            {
                preloader->m_PersistedResources.Push(request->m_Resource);
            }
            else
            {
                DropPostCreate(preloader, request);
                Release(preloader->m_Factory, request->m_Resource);
            }
            request->m_Resource = 0;
        }
        parent->m_FirstChild = request->m_NextSibling;
        // A child can still be open here, for instance when its parent's own load failed.
        if (request->m_LoadResult == RESULT_PENDING)
            LeaveParentPending(preloader, request);
        preloader->m_Freelist[preloader->m_FreelistSize++] = index;
    }

    static void RemoveChildren(HPreloader preloader, TRequestIndex index)
    {
        while (preloader->m_Request[index].m_FirstChild != -1)
        {
            TRequestIndex child = preloader->m_Request[index].m_FirstChild;
            RemoveChildren(preloader, child);
            PreloaderRemoveLeaf(preloader, child);
        }
    }

    // Creates the request's resource from the given bytes, or else from its kept ones.
    static void CreateResource(HPreloader preloader, TRequestIndex index, PreloadRequest* request, const void* buffer,
                               uint32_t size)
    {
        assert(request->m_LoadResult == RESULT_PENDING);
        assert(request->m_PendingChildCount == 0);
        SResourceType* type = request->m_PathDescriptor.m_ResourceType;
        assert(type);
        HFactory factory = preloader->m_Factory;

        SResourceDescriptor descriptor;
        memset(&descriptor, 0, sizeof(descriptor));
        descriptor.m_NameHash = request->m_PathDescriptor.m_CanonicalPathHash;
        descriptor.m_ReferenceCount = 1;
        descriptor.m_ResourceType = type;
        // FinishLoad passes the bytes straight from the load; PreloaderTryPruneParent passes null
        // and so picks the kept copy.
        if (!buffer)
        {
            assert(request->m_Buffer);
            buffer = request->m_Buffer;
            size = request->m_BufferSize;
        }
        descriptor.m_ResourceSizeOnDisc = size;

        ResourceCreateParams params;
        params.m_Factory = factory;
        params.m_Context = type->m_Context;
        params.m_Filename = request->m_PathDescriptor.m_InternalizedName;
        params.m_Buffer = buffer;
        params.m_BufferSize = size;
        params.m_PreloadData = request->m_PreloadData;
        params.m_Resource = &descriptor;
        request->m_LoadResult = type->m_CreateFunction(params);
        // The kept copy is done with whether creation worked or not. Clearing m_Buffer also ends
        // the waiting state that DoPreloaderUpdateOneReq tests.
        if (request->m_Buffer)
        {
            zvBlockAllocator::Free(preloader->m_BlockAllocator, request->m_Buffer, request->m_BufferSize);
            request->m_Buffer = 0;
            request->m_BufferSize = 0;
        }

        if (request->m_LoadResult == RESULT_OK && type->m_PostCreateFunction)
        {
            zvArray<ResourcePostCreateParamsInternal>& queue = preloader->m_PostCreateCallbacks;
            if (queue.Full())
                queue.OffsetCapacity(POST_CREATE_GROWTH);
            ResourcePostCreateParamsInternal record;
            record.m_Params.m_Factory = factory;
            record.m_Params.m_Context = type->m_Context;
            record.m_Params.m_PreloadData = request->m_PreloadData;
            record.m_Params.m_Resource = 0; // set to the record's own copy when it runs
            // Queued before the factory is asked for an existing resource, so that a duplicate's
            // record can be found and marked further down.
            record.m_ResourceDesc = descriptor;
            record.m_Destroy = false;
            queue.Push(record);
        }

        request->m_PreloadData = 0;
        LeaveParentPending(preloader, request);
        // The children go after the create function has run, so that the resources it looks up are
        // still there.
        RemoveChildren(preloader, index);
        if (request->m_LoadResult != RESULT_OK)
            return;

        bool destroy = false;
        SResourceDescriptor* existing = FindByHash(factory, descriptor.m_NameHash);
        if (existing)
        {
            // Loaded through another way meanwhile: that one is kept.
            ++existing->m_ReferenceCount;
            // The request shares the existing object, whose count was just raised; the newly made
            // one is to be destroyed.
            request->m_Resource = existing->m_Resource;
            destroy = true;
        }
        else
        {
            Result result = InsertResource(factory, request->m_PathDescriptor.m_InternalizedName, descriptor.m_NameHash,
                                           &descriptor);
            if (result == RESULT_OK)
                request->m_Resource = descriptor.m_Resource;
            else
            {
                request->m_LoadResult = result;
                destroy = true;
            }
        }
        if (!destroy)
            return;

        // A post-create still to run gets to run first; the destroy follows it.
        if (type->m_PostCreateFunction)
        {
            zvArray<ResourcePostCreateParamsInternal>& queue = preloader->m_PostCreateCallbacks;
            for (uint32_t i = preloader->m_PostCreateCallbackIndex; i < queue.Size(); ++i)
            {
                if (queue[i].m_ResourceDesc.m_Resource == descriptor.m_Resource)
                {
                    queue[i].m_Destroy = true;
                    return;
                }
            }
        }
        DestroyResource(factory, type, &descriptor);
    }

    // Called when a child has finished. If it was the last open one, the parent is created from
    // its kept bytes and the same test is repeated one level up, so one leaf can complete a whole
    // chain. A failed child does not fail its parent here: the parent's create function still runs
    // and decides.
    static bool PreloaderTryPruneParent(HPreloader preloader, PreloadRequest* request)
    {
        if (request->m_Parent == -1)
            return false;
        TRequestIndex parent_index = request->m_Parent;
        PreloadRequest* parent = &preloader->m_Request[parent_index];
        if (parent->m_PendingChildCount > 0)
            return false;
        // Children are stepped only through a parent that is loaded and waits for them.
        assert(parent->m_LoadResult == RESULT_PENDING);
        assert(parent->m_Buffer);
        CreateResource(preloader, parent_index, parent, 0, 0);
        // From here on another request for this path finds the resource in the factory or, if
        // creation failed, starts a load of its own.
        preloader->m_InProgress.Erase(parent->m_PathDescriptor.m_CanonicalPathHash);
        PreloaderTryPruneParent(preloader, parent);
        return true;
    }

    // Ends the loading state. Without children the resource is created at once from the loaded
    // bytes; with children the bytes are copied and the request waits. Returns true when a
    // creation was tried here or further up, false when the request has merely failed or moved on
    // to waiting.
    static bool FinishLoad(HPreloader preloader, TRequestIndex index, PreloadRequest* request,
                           const zvLoadQueue::LoadResult& load_result, void* buffer, uint32_t size)
    {
        // The dependencies this request's preload callback announced become its children before its
        // fate is decided.
        --preloader->m_LoadsInFlight;
        PopHints(preloader);
        if (load_result.m_LoadResult != RESULT_OK)
            request->m_LoadResult = load_result.m_LoadResult;
        else if (load_result.m_PreloadResult != RESULT_OK)
            request->m_LoadResult = load_result.m_PreloadResult;
        if (request->m_LoadResult != RESULT_PENDING)
        {
            // The hints of a failed load are of no use: their requests go away, which empties the
            // child list and leads into the branch below.
            RemoveChildren(preloader, index);
            LeaveParentPending(preloader, request);
        }
        request->m_PreloadData = load_result.m_PreloadData;

        if (request->m_FirstChild == -1)
        {
            bool created = false;
            if (request->m_LoadResult == RESULT_PENDING)
            {
                CreateResource(preloader, index, request, buffer, size);
                created = true;
            }
            preloader->m_InProgress.Erase(request->m_PathDescriptor.m_CanonicalPathHash);
            // Freed after the create call, because the bytes handed to it came with this load.
            zvLoadQueue::FreeLoad(preloader->m_LoadQueue, request->m_LoadRequest);
            request->m_LoadRequest = 0;
            bool pruned = PreloaderTryPruneParent(preloader, request);
            return created || pruned;
        }

        request->m_Buffer = zvBlockAllocator::Allocate(preloader->m_BlockAllocator, size);
        memcpy(request->m_Buffer, buffer, size);
        request->m_BufferSize = size;
        zvLoadQueue::FreeLoad(preloader->m_LoadQueue, request->m_LoadRequest);
        request->m_LoadRequest = 0;
        return false;
    }

    static bool PreloaderUpdateOneItem(HPreloader preloader, TRequestIndex index);

    // Moves one request on by one stage. The order of the tests matters: unknown type, running
    // load, waiting for children, already in the factory, new load. A false result lets the caller
    // try the next sibling; true ends the step, so that UpdatePreloader can look at the clock.
    static bool DoPreloaderUpdateOneReq(HPreloader preloader, TRequestIndex index, PreloadRequest* request)
    {
        ZV_PROFILE("Resource", "DoPreloaderUpdateOneReq");
        assert(request->m_Resource == 0);
        const PathDescriptor& path = request->m_PathDescriptor;
        if (!path.m_ResourceType)
        {
            request->m_LoadResult = RESULT_UNKNOWN_RESOURCE_TYPE;
            LeaveParentPending(preloader, request);
            return PreloaderTryPruneParent(preloader, request);
        }

        if (request->m_LoadRequest)
        {
            void* buffer = 0;
            uint32_t size = 0;
            zvLoadQueue::LoadResult load_result;
            if (zvLoadQueue::EndLoad(preloader->m_LoadQueue, request->m_LoadRequest, &buffer, &size, &load_result) ==
                zvLoadQueue::RESULT_PENDING)
                return false;
            // A finished load makes room, so requests that were refused may try again.
            preloader->m_LoadQueueFull = false;
            return FinishLoad(preloader, index, request, load_result, buffer, size);
        }

        if (request->m_Buffer)
            return PreloaderUpdateOneItem(preloader, request->m_FirstChild);

        SResourceDescriptor* loaded = FindByHash(preloader->m_Factory, path.m_CanonicalPathHash);
        if (loaded)
        {
            ++loaded->m_ReferenceCount;
            request->m_Resource = loaded->m_Resource;
            request->m_LoadResult = RESULT_OK;
            // A request may have children even before its own load: the extra names hang below the
            // root from the start.
            RemoveChildren(preloader, index);
            LeaveParentPending(preloader, request);
            return PreloaderTryPruneParent(preloader, request);
        }

        // When two parents need c, the second request waits here while the first is loading and
        // then finds c in the factory. If the first one failed, the mark is gone and the second
        // starts its own load.
        if (preloader->m_LoadQueueFull || preloader->m_InProgress.Get(path.m_CanonicalPathHash))
            return false;
        zvLoadQueue::PreloadInfo info;
        info.m_Function = path.m_ResourceType->m_PreloadFunction;
        info.m_HintInfo.m_Preloader = preloader;
        info.m_HintInfo.m_Parent = index;
        info.m_Context = path.m_ResourceType->m_Context;
        request->m_LoadRequest = zvLoadQueue::BeginLoad(preloader->m_LoadQueue, path.m_InternalizedName,
                                                        path.m_InternalizedCanonicalPath, &info);
        if (!request->m_LoadRequest)
        {
            preloader->m_LoadQueueFull = true;
            return false;
        }
        // Can't be full: the table has 1024 places, as many as there are requests, and a request
        // holds at most one mark.
        assert(!preloader->m_InProgress.Full());
        preloader->m_InProgress.Put(path.m_CanonicalPathHash, 1);
        ++preloader->m_LoadsInFlight;
        return true;
    }

    // With nothing loading and no step possible, every pending request waits for a path that another
    // request holds while that one waits for its own children: a dependency loop through two branches
    // of the tree (a loop through an ancestor is cut when the request is added). The first waiting
    // request found is cut the same way, so that it no longer holds its parent back.
    static bool CutWaitingRequest(HPreloader preloader, TRequestIndex index)
    {
        // Say the root needs b and c, b needs c and c needs b. Both are loaded and marked, and the
        // root's list runs c, b. The search enters c first and cuts the request for b below it; c
        // can then be created, and b finds it in the factory and follows.
        for (; index != -1; index = preloader->m_Request[index].m_NextSibling)
        {
            PreloadRequest* request = &preloader->m_Request[index];
            if (request->m_LoadResult != RESULT_PENDING)
                continue;
            if (request->m_Buffer)
            {
                if (CutWaitingRequest(preloader, request->m_FirstChild))
                    return true;
                continue;
            }
            const PathDescriptor& path = request->m_PathDescriptor;
            if (!request->m_LoadRequest && path.m_ResourceType && preloader->m_InProgress.Get(path.m_CanonicalPathHash))
            {
                ZV_LOG_WARNING("Dependency loop through %s: it is not preloaded.", path.m_InternalizedName);
                // This does not create the parent yet. A later pass meets the request in
                // PreloaderUpdateOneItem, which tries the parent on a loop error.
                request->m_LoadResult = RESULT_RESOURCE_LOOP_ERROR;
                LeaveParentPending(preloader, request);
                return true;
            }
        }
        return false;
    }

    // One step on the first request of a sibling list that can make progress.
    static bool PreloaderUpdateOneItem(HPreloader preloader, TRequestIndex index)
    {
        ZV_PROFILE("Resource", "PreloaderUpdateOneItem");
        while (index != -1)
        {
            PreloadRequest* request = &preloader->m_Request[index];
            TRequestIndex next = request->m_NextSibling;
            if (request->m_LoadResult == RESULT_PENDING)
            {
                if (DoPreloaderUpdateOneReq(preloader, index, request))
                    return true;
            }
            else if (request->m_LoadResult == RESULT_RESOURCE_LOOP_ERROR)
            {
                // A loop error is set without trying the parent, either when the request is added
                // or by CutWaitingRequest. If it was the last thing the parent waited for, this is
                // where the parent gets created.
                if (PreloaderTryPruneParent(preloader, request))
                    return true;
            }
            index = next;
        }
        return false;
    }

    // Runs the oldest waiting post-create; the queue must not be empty. RESULT_PENDING leaves the
    // index alone, so the same record is called again on a later pass and those behind it wait.
    static Result PostCreateUpdateOneItem(HPreloader preloader)
    {
        zvArray<ResourcePostCreateParamsInternal>& queue = preloader->m_PostCreateCallbacks;
        ResourcePostCreateParamsInternal* record = &queue[preloader->m_PostCreateCallbackIndex];
        // Set now rather than at Push, because records may move when the array grows or is
        // compacted.
        record->m_Params.m_Resource = &record->m_ResourceDesc;
        SResourceType* type = (SResourceType*)record->m_ResourceDesc.m_ResourceType;
        Result result = type->m_PostCreateFunction(record->m_Params);
        if (result == RESULT_PENDING)
            return result;

        ++preloader->m_PostCreateCallbackIndex;
        if (record->m_Destroy)
        {
            DestroyResource(preloader->m_Factory, type, &record->m_ResourceDesc);
            record->m_Destroy = false;
        }
        else
        {
            // The callback worked on the record's copy of the descriptor, so a size it set is
            // carried over to the factory's. This is skipped when the factory no longer holds this
            // object, and a size of 0 leaves the factory's value alone.
            SResourceDescriptor* loaded = FindByHash(preloader->m_Factory, record->m_ResourceDesc.m_NameHash);
            if (loaded && loaded->m_Resource == record->m_ResourceDesc.m_Resource && record->m_ResourceDesc.m_ResourceSize)
                loaded->m_ResourceSize = record->m_ResourceDesc.m_ResourceSize;
        }
        if (preloader->m_PostCreateCallbackIndex == queue.Size())
        {
            queue.SetSize(0);
            preloader->m_PostCreateCallbackIndex = 0;
        }
        return result;
    }

    // Builds the tree with names[0] as root and the other names as its children. A bad root path
    // does not give null: the error is kept as the root's result and comes out of UpdatePreloader.
    // Bad extra names are skipped.
    HPreloader NewPreloader(HFactory factory, const zvArray<const char*>& names)
    {
        assert(names.Size() > 0);
        ResourcePreloader* preloader = new ResourcePreloader();
        // Filled downwards so that the top of the stack, its last element, is 1: i = 1022 gives
        // 1023 - 1022.
        for (uint32_t i = 0; i < MAX_PRELOADER_REQUESTS - 1; ++i)
            preloader->m_Freelist[i] = (TRequestIndex)(MAX_PRELOADER_REQUESTS - 1 - i);
        preloader->m_FreelistSize = MAX_PRELOADER_REQUESTS - 1;
        preloader->m_Factory = factory;
        zvSpinlock::Init(&preloader->m_SyncedDataSpinlock);
        preloader->m_LoadQueue = zvLoadQueue::CreateQueue(factory);
        preloader->m_PersistedResources.SetCapacity(names.Size());

        PreloadRequest* root = &preloader->m_Request[0];
        memset((void*)root, 0, sizeof(*root));
        Result result = MakePathDescriptor(preloader, names[0], &root->m_PathDescriptor);
        root->m_LoadResult = result == RESULT_OK ? RESULT_PENDING : result;
        root->m_Parent = -1;
        root->m_FirstChild = -1;
        root->m_NextSibling = -1;
        preloader->m_PersistResourceCount = 1;

        preloader->m_PostCreateCallbacks.SetCapacity(POST_CREATE_GROWTH);
        preloader->m_BlockAllocator = zvBlockAllocator::CreateContext();

        for (uint32_t i = 1; i < names.Size(); ++i)
        {
            PathDescriptor path;
            if (MakePathDescriptor(preloader, names[i], &path) != RESULT_OK)
                continue;
            // Counted on success alone, since a refused name takes no record; the count thus stays
            // one past the last record used for a name.
            if (PreloadPathDescriptor(preloader, 0, path) == RESULT_OK)
                ++preloader->m_PersistResourceCount;
        }
        return preloader;
    }

    HPreloader NewPreloader(HFactory factory, const char* name)
    {
        const char* names[1] = { name };
        zvArray<const char*> array(names, 1, 1);
        return NewPreloader(factory, array);
    }

    // Works in steps until the root is settled and the post-creates have run, or until the time is
    // up; RESULT_PENDING asks for another call. Times are in microseconds. The limit is soft: the
    // clock is read between steps, and a slow create function runs to its end.
    Result UpdatePreloader(HPreloader preloader, FPreloaderCompleteCallback complete_callback,
                           PreloaderCompleteCallbackParams* complete_callback_params, uint32_t soft_time_limit)
    {
        ZV_PROFILE("Resource", "UpdatePreloader");
        uint64_t start = zvTime::GetTime();
        uint32_t empty_runs = 0;
        bool close_to_limit = soft_time_limit < 1000;
        PreloadRequest* root_request = &preloader->m_Request[0];

        while (zvTime::GetTime() - start <= soft_time_limit)
        {
            Result root = root_request->m_LoadResult;
            Result post = RESULT_OK;
            if (preloader->m_PostCreateCallbacks.Size() > 0)
            {
                post = PostCreateUpdateOneItem(preloader);
                if (post != RESULT_PENDING)
                {
                    empty_runs = 0;
                    // A failed post-create fails the whole preload.
                    if (root == RESULT_OK)
                        root_request->m_LoadResult = post;
                    continue;
                }
            }

            if (root == RESULT_PENDING)
            {
                if (PreloaderUpdateOneItem(preloader, 0))
                {
                    empty_runs = 0;
                    continue;
                }
            }
            else
            {
                if (!preloader->m_CreateComplete)
                {
                    preloader->m_CreateComplete = true;
                    // The callback runs as soon as the root is created, even if a post-create is
                    // still pending. A false answer turns the result into RESULT_NOT_LOADED, which
                    // the next pass picks up.
                    if (root == RESULT_OK && complete_callback)
                    {
                        if (!complete_callback(complete_callback_params))
                            root_request->m_LoadResult = RESULT_NOT_LOADED;
                        empty_runs = 0;
                        continue;
                    }
                }
                // Not pending means here that the queue was empty, because a post-create that
                // finished has already gone back to the top of the loop. The root's result is thus
                // returned with the post-creates done.
                if (post != RESULT_PENDING)
                    return root;
            }

            if (PopHints(preloader))
            {
                empty_runs = 0;
                continue;
            }
            // Asked last, after stepping and hints brought nothing; a load in flight could still
            // resolve the wait.
            if (root == RESULT_PENDING && preloader->m_LoadsInFlight == 0 && CutWaitingRequest(preloader, 0))
            {
                empty_runs = 0;
                continue;
            }

            if (close_to_limit)
            {
                if (++empty_runs > MAX_EMPTY_RUNS)
                    break;
            }
            else
            {
                // With a limit of 5000 and 3000 used, 4000 is within it and the thread sleeps
                // 1000. With 4500 used, 5500 is over it, so the sleep is 1 and from then on passes
                // without progress are counted, the fourth in a row ending the call.
                close_to_limit = zvTime::GetTime() + 1000 - start > soft_time_limit;
                zvTime::Sleep(close_to_limit ? 1 : 1000);
            }
        }
        return RESULT_PENDING;
    }

    void DeletePreloader(HPreloader preloader)
    {
        // Loads in flight refer to the preloader and its records, so the tree is run to its end
        // before anything is freed, in rounds of one second.
        while (UpdatePreloader(preloader, 0, 0, 1000000) == RESULT_PENDING)
            ZV_LOG_WARNING("Waiting for preloader to complete.");

        // A root that failed before it was loaded leaves the extra names unprocessed in the tree.
        RemoveChildren(preloader, 0);
        // RemoveChildren leaves the root itself alone, so its reference is added by hand; the
        // array still has a slot for it.
        if (preloader->m_Request[0].m_Resource)
            preloader->m_PersistedResources.Push(preloader->m_Request[0].m_Resource);
        for (uint32_t i = 0; i < preloader->m_PersistedResources.Size(); ++i)
        {
            if (preloader->m_PersistedResources[i])
                Release(preloader->m_Factory, preloader->m_PersistedResources[i]);
        }
        assert(preloader->m_FreelistSize == (MAX_PRELOADER_REQUESTS - 1));
        zvLoadQueue::DeleteQueue(preloader->m_LoadQueue);
        zvBlockAllocator::DeleteContext(preloader->m_BlockAllocator);
        delete preloader;
    }

    // Queues the hint and touches no request record, so the main thread can step the tree
    // meanwhile. True means accepted, not loaded: PopHints may still drop the hint as a duplicate.
    bool PreloadHint(HPreloadHintInfo info, const char* name)
    {
        if (!info || !name)
            return false;
        HPreloader preloader = info->m_Preloader;
        PendingHint hint;
        // MakePathDescriptor takes the same spin lock itself, so it has to be done before the lock
        // below is taken.
        if (MakePathDescriptor(preloader, name, &hint.m_PathDescriptor) != RESULT_OK)
            return false;
        hint.m_Parent = (TRequestIndex)info->m_Parent;

        zvSpinlock::ScopedLock lock(preloader->m_SyncedDataSpinlock);
        zvArray<PendingHint>& hints = preloader->m_SyncedData.m_NewHints;
        if (hints.Full())
            hints.OffsetCapacity(HINT_GROWTH);
        hints.Push(hint);
        return true;
    }
}
