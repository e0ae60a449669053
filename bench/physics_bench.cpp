// 2D physics: the engine's layer over Box2D against raw Box2D worlds running the same scenes, and the
// trigger overlap cache against a set-difference baseline.
//
//   Grid/*     a 256 x 256 tile layer, half filled, with 500 dynamic boxes, plus 1,000 cell changes a
//              frame; the raw world holds the same per-cell fixtures (goal: engine under 120% of raw)
//   GridBuild  filling 32k cells (goal: under 50 ms); GridDelete deleting them with their object;
//              GridReplace replacing the grid's shape under them, alone and under a second layer
//   Boxes/*    2,000 boxes settling on the ground with contact reports on (goal: under 115% of raw)
//   Overlap/*  1,000 triggers with 16 overlaps each: reset, add and prune a step (goal: under 0.2 ms
//              and faster than the baseline)
#include <stdint.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include "physics/overlap_cache.h"
#include "physics/physics.h"
#include "physics/physics_private.h"
#include "zvsdk/zvlib/log.h"

using namespace zvPhysics;

namespace
{
    const uint32_t GRID = 256;
    const float kSquare[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };

    uint32_t Lcg(uint32_t& seed)
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }

    struct EngineGrid
    {
        EngineGrid()
        {
            zvLib::SetDebugMode(false);
            NewContextParams params;
            params.m_RayCastLimit2D = 64;
            params.m_TriggerOverlapCapacity = 16;
            m_Context = NewContext2D(params);
            m_World = NewWorld2D(m_Context, NewWorldParams());
            HullDesc hull = { 0, 4 };
            m_Set = NewHullSet2D(m_Context, kSquare, 4, &hull, 1);
            m_GridShape = NewGridShape2D(m_Context, m_Set, Point3(0, 0, 0), 1, 1, GRID, GRID);
            CollisionObjectData data;
            data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
            data.m_Mass = 0.0f;
            data.m_Mask = 0xffff;
            m_Grid = NewCollisionObject2D(m_World, data, &m_GridShape, 1);
            m_Box = NewBoxShape2D(m_Context, Vector3(0.4f, 0.4f, 0));
        }
        ~EngineGrid()
        {
            for (HCollisionObject2D o : m_Bodies)
                DeleteCollisionObject2D(m_World, o);
            DeleteCollisionObject2D(m_World, m_Grid);
            DeleteCollisionShape2D(m_GridShape);
            DeleteCollisionShape2D(m_Box);
            DeleteWorld2D(m_Context, m_World);
            DeleteHullSet2D(m_Set);
            DeleteContext2D(m_Context);
        }
        void Fill()
        {
            for (uint32_t r = 0; r < GRID; ++r)
                for (uint32_t c = 0; c < GRID; ++c)
                    if (r < GRID / 2)
                        SetGridShapeHull(m_Grid, 0, r, c, 0, HullFlags());
        }
        // A step, as in a game: until then every new cell waits in the broad phase's move buffer,
        // which each fixture's removal searches.
        void Step()
        {
            StepWorldContext step;
            step.m_DT = 1.0f / 60.0f;
            StepWorld2D(m_World, step);
        }
        void AddBodies()
        {
            CollisionObjectData data;
            data.m_Mask = 0xffff;
            Vector3 t;
            Quat q = Quat::identity();
            for (uint32_t i = 0; i < 500; ++i)
            {
                t = Vector3(-100.0f + (i % 100) * 2.0f, 2.0f + (i / 100) * 2.0f, 0);
                m_Bodies.push_back(NewCollisionObject2D(m_World, data, &m_Box, &t, &q, 1));
            }
        }
        HContext2D                      m_Context;
        HWorld2D                        m_World;
        HHullSet2D                      m_Set;
        HCollisionShape2D               m_GridShape;
        HCollisionShape2D               m_Box;
        HCollisionObject2D              m_Grid;
        std::vector<HCollisionObject2D> m_Bodies;
    };

    struct RawGrid
    {
        RawGrid() : m_World(b2Vec2(0, -10))
        {
            m_World.SetContinuousPhysics(false);
            b2BodyDef def;
            m_Ground = m_World.CreateBody(&def);
            m_Cells.assign(GRID * GRID, nullptr);
        }
        void SetCell(uint32_t r, uint32_t c, bool filled)
        {
            b2Fixture*& f = m_Cells[r * GRID + c];
            if (f)
            {
                m_Ground->DestroyFixture(f);
                f = nullptr;
            }
            if (!filled)
                return;
            b2PolygonShape cell;
            // GRID is unsigned: negated before the conversion it would put every cell near 2^31.
            b2Vec2 centre(-(float)GRID * 0.5f + c + 0.5f, -(float)GRID * 0.5f + r + 0.5f);
            cell.SetAsBox(0.5f, 0.5f, centre, 0.0f);
            f = m_Ground->CreateFixture(&cell, 0.0f);
        }
        void Fill()
        {
            for (uint32_t r = 0; r < GRID / 2; ++r)
                for (uint32_t c = 0; c < GRID; ++c)
                    SetCell(r, c, true);
        }
        void AddBodies()
        {
            b2PolygonShape box;
            box.SetAsBox(0.4f, 0.4f);
            for (uint32_t i = 0; i < 500; ++i)
            {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position.Set(-100.0f + (i % 100) * 2.0f, 2.0f + (i / 100) * 2.0f);
                m_World.CreateBody(&def)->CreateFixture(&box, 1.0f / (0.8f * 0.8f));
            }
        }
        b2World                 m_World;
        b2Body*                 m_Ground;
        std::vector<b2Fixture*> m_Cells;
    };

    // What both grid worlds hold after the timed frames, so that the two scenes can be seen to match.
    void CountScene(benchmark::State& state, b2World& world)
    {
        uint32_t fixtures = 0, awake = 0, touching = 0;
        for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
        {
            for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
                ++fixtures;
            awake += body->GetType() == b2_dynamicBody && body->IsAwake();
        }
        for (b2Contact* c = world.GetContactList(); c; c = c->GetNext())
            touching += c->IsTouching();
        state.counters["fixtures"] = fixtures;
        state.counters["awake"] = awake;
        state.counters["touching"] = touching;
    }

    bool OnCollision(void*, uint16_t, void*, uint16_t, void*) { return true; }
    bool OnContact(const ContactPoint&, void*) { return true; }

    struct RawReports : b2ContactListener
    {
        void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override
        {
            b2WorldManifold m;
            contact->GetWorldManifold(&m);
            for (int32 i = 0; i < impulse->count; ++i)
                m_Sum += m.points[i].x + impulse->normalImpulses[i];
        }
        float m_Sum = 0.0f;
    };
}

static void BM_Grid_Engine(benchmark::State& state)
{
    EngineGrid g;
    g.Fill();
    g.AddBodies();
    StepWorldContext step;
    step.m_DT = 1.0f / 60.0f;
    uint32_t seed = 1;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            uint32_t r = GRID / 4 + Lcg(seed) % (GRID / 4), c = Lcg(seed) % GRID;
            SetGridShapeHull(g.m_Grid, 0, r, c, (Lcg(seed) & 1) ? 0 : 0xffffffff, HullFlags());
        }
        StepWorld2D(g.m_World, step);
    }
    CountScene(state, g.m_World->m_World);
}
BENCHMARK(BM_Grid_Engine)->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_Grid_Raw(benchmark::State& state)
{
    RawGrid g;
    g.Fill();
    g.AddBodies();
    uint32_t seed = 1;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            uint32_t r = GRID / 4 + Lcg(seed) % (GRID / 4), c = Lcg(seed) % GRID;
            g.SetCell(r, c, Lcg(seed) & 1);
        }
        g.m_World.Step(1.0f / 60.0f, 10, 10);
    }
    CountScene(state, g.m_World);
}
BENCHMARK(BM_Grid_Raw)->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_GridBuild_32kCells(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        EngineGrid* g = new EngineGrid;
        state.ResumeTiming();
        g->Fill();
        state.PauseTiming();
        delete g;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridBuild_32kCells)->Unit(benchmark::kMillisecond)->Iterations(5);

// Deleting the filled grid object (and its 32k cell fixtures) with its world still running.
static void BM_GridDelete_32kCells(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        EngineGrid* g = new EngineGrid;
        g->Fill();
        g->Step();
        state.ResumeTiming();
        DeleteCollisionObject2D(g->m_World, g->m_Grid);
        state.PauseTiming();
        g->m_Grid = NewCollisionObject2D(g->m_World, CollisionObjectData(), &g->m_Box, 1);
        delete g;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridDelete_32kCells)->Unit(benchmark::kMillisecond)->Iterations(5);

// Replacing the filled grid's shape (a reload of its shape) on a running world: its 32k cell fixtures
// go and the object gets an empty grid of the same size.
static void BM_GridReplace_32kCells(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        EngineGrid* g = new EngineGrid;
        g->Fill();
        g->Step();
        HCollisionShape2D fresh = NewGridShape2D(g->m_Context, g->m_Set, Point3(0, 0, 0), 1, 1, GRID, GRID);
        state.ResumeTiming();
        ReplaceShape2D(g->m_Context, g->m_GridShape, fresh);
        state.PauseTiming();
        DeleteCollisionShape2D(fresh);
        delete g;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridReplace_32kCells)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same under a second layer: a tile map's layers are filled in order, so the first layer's cells
// lie behind the second's in the body's fixture list, and Box2D's search for each fixture it destroys
// would pass every cell of the second layer, were those not set aside for the while.
static void BM_GridReplace_UnderALayer_2x32kCells(benchmark::State& state)
{
    const uint32_t side = GRID;
    for (auto _ : state)
    {
        state.PauseTiming();
        EngineGrid* g = new EngineGrid;
        HCollisionShape2D layers[2] = {
            NewGridShape2D(g->m_Context, g->m_Set, Point3(0, 0, 0), 1, 1, side, side),
            NewGridShape2D(g->m_Context, g->m_Set, Point3(0, 0, 0), 1, 1, side, side),
        };
        CollisionObjectData data;
        data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
        data.m_Mass = 0.0f;
        HCollisionObject2D object = NewCollisionObject2D(g->m_World, data, layers, 2);
        for (uint32_t l = 0; l < 2; ++l)
            for (uint32_t r = 0; r < side; ++r)
                for (uint32_t c = 0; c < side; ++c)
                    if ((r < side / 2) == (l == 0))
                        SetGridShapeHull(object, l, r, c, 0, HullFlags());
        g->Step();
        HCollisionShape2D fresh = NewGridShape2D(g->m_Context, g->m_Set, Point3(0, 0, 0), 1, 1, side, side);
        state.ResumeTiming();
        ReplaceShape2D(g->m_Context, layers[0], fresh);
        state.PauseTiming();
        DeleteCollisionObject2D(g->m_World, object);
        DeleteCollisionShape2D(fresh);
        DeleteCollisionShape2D(layers[0]);
        DeleteCollisionShape2D(layers[1]);
        delete g;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridReplace_UnderALayer_2x32kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Boxes_Engine(benchmark::State& state)
{
    zvLib::SetDebugMode(false);
    NewContextParams params;
    HContext2D context = NewContext2D(params);
    HWorld2D world = NewWorld2D(context, NewWorldParams());
    HCollisionShape2D ground = NewBoxShape2D(context, Vector3(200, 1, 0));
    HCollisionShape2D box = NewBoxShape2D(context, Vector3(0.5f, 0.5f, 0));
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    std::vector<HCollisionObject2D> objects;
    objects.push_back(NewCollisionObject2D(world, data, &ground, 1));
    data.m_Type = COLLISION_OBJECT_TYPE_DYNAMIC;
    data.m_Mass = 1.0f;
    Quat q = Quat::identity();
    for (int i = 0; i < 2000; ++i)
    {
        Vector3 t(-150.0f + (i % 200) * 1.5f, 2.0f + (i / 200) * 1.2f, 0);
        objects.push_back(NewCollisionObject2D(world, data, &box, &t, &q, 1));
    }
    StepWorldContext step;
    step.m_DT = 1.0f / 60.0f;
    step.m_CollisionCallback = OnCollision;
    step.m_ContactPointCallback = OnContact;
    for (auto _ : state)
        StepWorld2D(world, step);
    for (HCollisionObject2D o : objects)
        DeleteCollisionObject2D(world, o);
    DeleteCollisionShape2D(ground);
    DeleteCollisionShape2D(box);
    DeleteWorld2D(context, world);
    DeleteContext2D(context);
}
BENCHMARK(BM_Boxes_Engine)->Unit(benchmark::kMillisecond)->Iterations(120);

static void BM_Boxes_Raw(benchmark::State& state)
{
    b2World world(b2Vec2(0, -10));
    world.SetContinuousPhysics(false);
    RawReports reports;
    world.SetContactListener(&reports);
    b2BodyDef def;
    b2PolygonShape ground;
    ground.SetAsBox(200, 1);
    world.CreateBody(&def)->CreateFixture(&ground, 0.0f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    def.type = b2_dynamicBody;
    for (int i = 0; i < 2000; ++i)
    {
        def.position.Set(-150.0f + (i % 200) * 1.5f, 2.0f + (i / 200) * 1.2f);
        world.CreateBody(&def)->CreateFixture(&box, 1.0f);
    }
    for (auto _ : state)
        world.Step(1.0f / 60.0f, 10, 10);
    benchmark::DoNotOptimize(reports.m_Sum);
}
BENCHMARK(BM_Boxes_Raw)->Unit(benchmark::kMillisecond)->Iterations(120);

namespace
{
    void* Obj(uintptr_t i) { return (void*)(0x10000 + i * 64); }
    void NoEnter(const TriggerEnter&, void*) {}
    void NoExit(const TriggerExit&, void*) {}

    // Partner p of trigger t: 16 partners per trigger, the same every step (the steady state; the
    // table's growth to 17k entries happens once, before timing).
    uintptr_t Partner(uint32_t t, uint32_t p, uint32_t) { return 1000 + t * 16 + p; }
}

static void BM_Overlap_Cache(benchmark::State& state)
{
    zvLib::SetDebugMode(false);
    OverlapCache cache(16);
    OverlapCacheInit(&cache);
    OverlapCacheAddData add;
    add.m_TriggerEnteredCallback = NoEnter;
    OverlapCachePruneData prune;
    prune.m_TriggerExitedCallback = NoExit;
    // One step: reset, every touching pair, prune.
    auto step = [&]() {
        OverlapCacheReset(&cache);
        for (uint32_t t = 0; t < 1000; ++t)
        {
            for (uint32_t p = 0; p < 16; ++p)
            {
                add.m_ObjectA = Obj(t);
                add.m_ObjectB = Obj(Partner(t, p, 0));
                OverlapCacheAdd(&cache, add);
            }
        }
        OverlapCachePrune(&cache, prune);
    };
    step();
    for (auto _ : state)
        step();
    state.counters["entries"] = cache.m_OverlapCache.Size();
}
BENCHMARK(BM_Overlap_Cache)->Unit(benchmark::kMicrosecond);

static void BM_Overlap_UnorderedSetDifference(benchmark::State& state)
{
    struct PairHash
    {
        size_t operator()(const std::pair<void*, void*>& p) const
        {
            return std::hash<void*>()(p.first) * 31 + std::hash<void*>()(p.second);
        }
    };
    typedef std::unordered_map<std::pair<void*, void*>, uint32_t, PairHash> Pairs;
    Pairs previous, current;
    uint32_t s = 0;
    size_t events = 0;
    for (auto _ : state)
    {
        current.clear();
        for (uint32_t t = 0; t < 1000; ++t)
            for (uint32_t p = 0; p < 16; ++p)
                ++current[{ Obj(t), Obj(Partner(t, p, s)) }];
        for (const auto& pair : current)
            events += previous.find(pair.first) == previous.end();
        for (const auto& pair : previous)
            events += current.find(pair.first) == current.end();
        previous.swap(current);
        ++s;
    }
    benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_Overlap_UnorderedSetDifference)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
