// UpdateTransforms over 32767 instances arranged as forests of chains of depth 1, 8 and 127, against a
// plain glm loop over the same transforms in topological order (each world matrix is the parent's
// times the local matrix built from rotation, translation and scale). Both the full product and the
// product without Z scale are timed; the glm loop does the full product.
//
// Native message delivery: 10000 messages a frame, posted to 1000 instances and dispatched to a C++
// message callback; items are deliveries, so the time per item includes posting and dispatch.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gameobject/gameobject_private.h"
#include "rsf/rsf.h"

using namespace zvGameObject;

// Not a multiple of the longer depths, so the last chain is cut short: depth 8 gives 4095 full
// chains and one of 7, depth 127 gives 258 full chains and a lone root.
static const uint32_t kInstances = 32767;

// The rotation is stored as x, y, z, w, while glm's quaternion constructor takes w first, so the
// two orders must be converted with care.
struct Local
{
    float t[3];
    float q[4];
    float s[3];
};

// The fixed seed gives the engine and the glm loop the same transforms, and the same ones on every
// run.
static std::vector<Local> MakeLocals()
{
    std::vector<Local> locals(kInstances);
    srand(7);
    for (Local& l : locals)
    {
        // Translations run from -10.0 to 9.9 in steps of 0.1.
        for (float& v : l.t)
            v = (float)(rand() % 200 - 100) * 0.1f;
        // w starts at 1, so the length is never zero and the normalization is always defined.
        glm::quat q = glm::normalize(glm::quat(1.0f, (rand() % 100) * 0.01f, (rand() % 100) * 0.01f, (rand() % 100) * 0.01f));
        l.q[0] = q.x; l.q[1] = q.y; l.q[2] = q.z; l.q[3] = q.w;
        // Scales run from 0.90 to 1.09, close enough to 1 for products down a chain of 127 to stay
        // well within float range.
        for (float& v : l.s)
            v = 0.9f + (rand() % 20) * 0.01f;
    }
    return locals;
}

// Chains of `depth` instances: instance i is the child of i - 1 unless i starts a chain.
static bool HasParent(uint32_t i, uint32_t depth)
{
    // With depth 8, instances 0, 8 and 16 are roots and 7 is the child of 6.
    return depth > 1 && i % depth != 0;
}

struct Forest
{
    Forest(uint32_t depth, bool scale_along_z)
    {
        m_Register = NewRegister();
        m_Collection = NewCollection("bench", 0, m_Register, kInstances);
        m_Collection->m_Collection->m_ScaleAlongZ = scale_along_z;
        std::vector<Local> locals = MakeLocals();
        std::vector<HInstance> instances;
        for (uint32_t i = 0; i < kInstances; ++i)
        {
            HInstance instance = NewInstance(m_Collection->m_Collection, &EMPTY_PROTOTYPE, 0);
            const Local& l = locals[i];
            SetPosition(instance, Point3(l.t[0], l.t[1], l.t[2]));
            SetRotation(instance, Quat(l.q[0], l.q[1], l.q[2], l.q[3]));
            SetScale(instance, Vector3(l.s[0], l.s[1], l.s[2]));
            // Must come before the push_back, while back() is still instance i - 1. Instance 0 is
            // always a root, so back() is never called on an empty vector.
            if (HasParent(i, depth))
                SetParent(instance, instances.back());
            instances.push_back(instance);
        }
    }

    ~Forest()
    {
        DeleteRegister(m_Register);
    }

    HRegister   m_Register;
    HCollection m_Collection;
};

// The forest is built before the timed loop, and no local transform changes between iterations, so
// each one updates the same input.
static void BM_UpdateTransforms(benchmark::State& state)
{
    Forest forest((uint32_t)state.range(0), state.range(1) != 0);
    for (auto _ : state)
    {
        UpdateTransforms(forest.m_Collection);
        benchmark::DoNotOptimize(forest.m_Collection->m_Collection->m_WorldTransforms.Begin());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_UpdateTransforms)->ArgNames({ "depth", "scale_along_z" })
    ->Args({ 1, 1 })->Args({ 8, 1 })->Args({ 127, 1 })->Args({ 1, 0 })->Args({ 8, 0 })->Args({ 127, 0 })
    ->Unit(benchmark::kMicrosecond);

static void BM_GlmLoop(benchmark::State& state)
{
    uint32_t depth = (uint32_t)state.range(0);
    std::vector<Local> locals = MakeLocals();
    std::vector<int32_t> parents(kInstances);
    // Depth 8 gives instance 7 the parent 6 and instance 8 the value -1, meaning a root.
    for (uint32_t i = 0; i < kInstances; ++i)
        parents[i] = HasParent(i, depth) ? (int32_t)i - 1 : -1;
    std::vector<glm::mat4> world(kInstances);
    for (auto _ : state)
    {
        // A parent's index is always lower than its child's, so its world matrix is already up to
        // date in this pass.
        for (uint32_t i = 0; i < kInstances; ++i)
        {
            const Local& l = locals[i];
            glm::mat4 local = glm::mat4_cast(glm::quat(l.q[3], l.q[0], l.q[1], l.q[2]));
            // Scaling the three rotation columns equals multiplying by a scale matrix on the
            // right, without a full matrix product. Column 3 then takes the translation, giving
            // translation * rotation * scale.
            local[0] *= l.s[0];
            local[1] *= l.s[1];
            local[2] *= l.s[2];
            local[3] = glm::vec4(l.t[0], l.t[1], l.t[2], 1.0f);
            world[i] = parents[i] < 0 ? local : world[parents[i]] * local;
        }
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_GlmLoop)->ArgName("depth")->Arg(1)->Arg(8)->Arg(127)->Unit(benchmark::kMicrosecond);

// Sums the low bits of the message ids, so it is not a count of deliveries.
static uint64_t g_Delivered = 0;

static UpdateResult CountMessage(const ComponentOnMessageParams& params)
{
    g_Delivered += params.m_Message->m_Id & 1;
    // Writes to the instance's user data, which the type asks for through m_InstanceHasUserData.
    ++*params.m_UserData;
    return UPDATE_RESULT_OK;
}

static CreateResult CreateNothing(const ComponentCreateParams&) { return CREATE_RESULT_OK; }
static CreateResult DestroyNothing(const ComponentDestroyParams&) { return CREATE_RESULT_OK; }

static void BM_MessageDelivery(benchmark::State& state)
{
    zvRSF::RegisterAllTypes();
    HRegister reg = NewRegister();
    ComponentType type;
    type.m_ResourceType = 1;
    type.m_Name = "counter";
    type.m_CreateFunction = CreateNothing;
    type.m_DestroyFunction = DestroyNothing;
    type.m_OnMessageFunction = CountMessage;
    type.m_InstanceHasUserData = 1;
    RegisterComponentType(reg, type);

    // One component and one prototype on the stack serve all the instances. The prototype holds a
    // pointer to the component, so both must stay alive while the instances use them.
    Prototype::Component component;
    memset((void*)&component, 0, sizeof(component));
    component.m_Id = zvHashString64("counter");
    component.m_Type = &reg->m_ComponentTypes[0];
    // The memset left an all-zero quaternion, which is not a rotation.
    component.m_Rotation = Quat::identity();
    Prototype proto;
    proto.m_Components = &component;
    proto.m_ComponentCount = 1;

    const uint32_t instances = 1000, messages = 10000;
    HCollection collection = NewCollection("messages", 0, reg, instances);
    std::vector<zvMessage::URL> urls(instances);
    char id[32];
    for (uint32_t i = 0; i < instances; ++i)
    {
        HInstance instance = NewInstance(collection->m_Collection, &proto, 0);
        CreateComponents(collection->m_Collection, instance);
        snprintf(id, sizeof(id), "/go%u", i);
        SetIdentifier(collection, instance, id);
        urls[i].m_Socket = GetMessageSocket(collection);
        // The path must hash the same string that was given to SetIdentifier, such as "/go42", for
        // messages to find the instance. The fragment then picks its component.
        urls[i].m_Path = zvHashString64(id);
        urls[i].m_Fragment = component.m_Id;
    }
    zvhash_t message_id = zvHashString64("tick");
    uint64_t payload[4] = { 1, 2, 3, 4 };
    for (auto _ : state)
    {
        // Goes round the instances, so each gets 10 messages a frame and neighbouring messages in
        // the queue have different receivers.
        for (uint32_t m = 0; m < messages; ++m)
            zvMessage::Post(&urls[m % instances], &urls[m % instances], message_id, 0, 0, payload, sizeof(payload), 0);
        // Dispatching inside the timed loop empties the queue before the next frame posts its
        // messages.
        DispatchAllSockets(collection->m_Collection);
    }
    state.SetItemsProcessed(state.iterations() * messages);
    benchmark::DoNotOptimize(g_Delivered);
    DeleteRegister(reg);
}
BENCHMARK(BM_MessageDelivery)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
