// Tile map components in a real collection on a real OpenGL context under Xvfb, with Box2D underneath
// and the tile map game's content made from text at build time: hostile maps refused at load, the
// bounds of a map without cells, the component and vertex limits, grid hull messages that name
// shapes, cells or hulls the object does not have, a map that reloads without layers and back, and
// collision objects that a reload leaves without a physics object.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "gamesys/proto/physics_desc_rsf.h"
#include "gamesys/proto/tile_rsf.h"
#include "gamesys/resources/res_tilegrid.h"
#include "gamesys/test/component_test_util.h"
#include "physics/physics.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameSystemTest;

namespace
{
    const float kDT = 1.0f / 60.0f;

    class TileMapTest : public GLComponentTest
    {
    public:
        void SetUp() override
        {
            zvPhysics::NewContextParams physics;
            physics.m_Gravity = zvVectormath::Vector3(0.0f, -10.0f, 0.0f);
            physics.m_Scale = 1.0f;
            physics.m_RayCastLimit2D = 64;
            physics.m_RayCastLimit3D = 128;
            physics.m_TriggerOverlapCapacity = 16;
            m_Physics.m_Context2D = zvPhysics::NewContext2D(physics);
            ASSERT_TRUE(m_Physics.m_Context2D);
            m_Physics.m_MaxCollisionCount = 64;
            m_Physics.m_MaxContactPointCount = 128;

            m_Tilemap.m_MaxTilemapCount = 16;
            // The game's map has 15 tiles in its visible layers.
            m_Tilemap.m_MaxTileCount = 12;
            // Tests rewrite content files and reload them: each process works on its own copy, so tests
            // run side by side never read a file another one is writing.
            char dir[64];
            snprintf(dir, sizeof(dir), "/tmp/zv_tilemap_content_%d", (int)getpid());
            std::error_code error;
            std::filesystem::remove_all(dir, error);
            std::filesystem::copy(ZV_TILEMAP_CONTENT, dir, std::filesystem::copy_options::recursive, error);
            ASSERT_FALSE(error) << error.message();
            m_ContentDir = dir;
            GLComponentTest::SetUp();
            if (HasFatalFailure())
                return;
            Run("function step_in(id, f) STEP_ID = hash(id) STEP = function(self) local ok, r = pcall(f, self) "
                "RESULT = r ERR = (not ok) and tostring(r) or nil end end");
        }

        void TearDown() override
        {
            GLComponentTest::TearDown();
            if (m_Physics.m_Context2D)
                zvPhysics::DeleteContext2D(m_Physics.m_Context2D);
            std::error_code error;
            std::filesystem::remove_all(m_ContentDir, error);
        }

        // Runs body in the update of object `id` for one frame; the error it raised, or "" when none.
        std::string StepIn(const char* id, const char* body)
        {
            Run(("step_in('" + std::string(id) + "', function(self) " + body + " end)").c_str());
            Frame(kDT);
            std::string err = Eval("ERR");
            return err == "nil" ? "" : err;
        }

        // Spawns `go` (a map over the content file `file`, written from `initial` first) as "/map", drops
        // the game's box onto its floor at x = 15, then writes `replacement` over `file` and reloads it.
        // Scripts update before collision objects: in the frame after, a ray meets the cells made before
        // the reload, and a cell edit reaches the object before it is rebuilt, over the tile source's
        // hulls of before the reload. Returns the box, or null.
        zvGameObject::HInstance DropBoxAndReload(const char* go, const char* file, const char* initial,
                                                 const char* replacement)
        {
            std::string dir = m_ContentDir;
            zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + initial));
            zvGameObject::HInstance box = 0;
            if (!Spawn(go, "/map") || !(box = Spawn("/main/box.goc", "/box", zvVectormath::Point3(15, 8, 0))))
                return 0;
            for (int i = 0; i < 90; ++i)
                Frame(kDT);
            EXPECT_NEAR(zvGameObject::GetPosition(box).getY(), 4.5f, 0.05f);
            zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + replacement));
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
            EXPECT_EQ(StepIn("/map", "tilemap.set_tile('#tiles', 'ground', 5, 2, 2) "
                                     "return physics.raycast(vmath.vector3(5, 10, 0), vmath.vector3(5, 0, 0), "
                                     "{hash('wall')})"), "");
            EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.6, 1e-4);
            return box;
        }

        template <typename T>
        void PostTo(const char* path, const char* fragment, const T& message)
        {
            ComponentTest::PostTo(path, fragment, T::m_RSFDescriptor, &message, sizeof(message));
        }
    };
}

TEST_F(TileMapTest, HostileMapsAreRefused)
{
    struct Case { const char* path; zvResource::Result result; const char* line; };
    const Case cases[] = {
        { "/main/level.tilemapc", zvResource::RESULT_OK, 0 },
        { "/test/empty_cells.tilemapc", zvResource::RESULT_OK, 0 },
        { "/test/no_layers.tilemapc", zvResource::RESULT_OK, 0 },
        { "/test/huge_span.tilemapc", zvResource::RESULT_INVALID_DATA,
          "spans 4294967296 x 1 cells in 1 layers, more than 16777216 cells" },
        { "/test/wide.tilemapc", zvResource::RESULT_INVALID_DATA, "spans 2000001 x 1 cells" },
        { "/test/many_cells.tilemapc", zvResource::RESULT_INVALID_DATA, "spans 4096 x 4097 cells in 1 layers" },
        { "/test/bad_tile.tilemapc", zvResource::RESULT_INVALID_DATA,
          "cell (0, 0) of layer 'a' names tile 5 of a tile source with 2 tiles" },
        { "/test/sizeless.tilemapc", zvResource::RESULT_INVALID_DATA, "its tile source /test/sizeless.texturesetc has "
                                                                     "no tile size" },
        { "/test/missing_source.tilemapc", zvResource::RESULT_RESOURCE_NOT_FOUND, 0 },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(c.result, zvResource::Get(m_Factory, c.path, &resource)) << c.path;
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line)) << c.path;
        if (resource)
            zvResource::Release(m_Factory, resource);
    }

    // Cut short anywhere, the map is a format error.
    std::string bytes = zvTest::ReadFile(m_ContentDir + "/main/level.tilemapc");
    ASSERT_GT(bytes.size(), 40u);
    char name[64];
    snprintf(name, sizeof(name), "/test/truncated_%d.tilemapc", (int)getpid());
    for (size_t cut : { bytes.size() / 2, bytes.size() - 1, (size_t)5 })
    {
        zvTest::WriteFile(m_ContentDir + name, bytes.substr(0, cut));
        void* resource = 0;
        EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, name, &resource)) << cut;
        if (resource)
            zvResource::Release(m_Factory, resource);
    }
    remove((m_ContentDir + name).c_str());
}

TEST_F(TileMapTest, MapsWithoutCellsOrLayers)
{
    // No cell at all: one empty cell at the largest coordinate, reported 1-based without wrapping.
    ASSERT_TRUE(Spawn("/test/empty_cells.goc", "/empty"));
    EXPECT_EQ(StepIn("/empty", "return { tilemap.get_bounds('#tiles') }"), "");
    EXPECT_EQ(Eval("string.format('%d %d %d %d', RESULT[1], RESULT[2], RESULT[3], RESULT[4])"),
              "2147483648 2147483648 1 1");
    EXPECT_EQ(StepIn("/empty", "return tilemap.get_tile('#tiles', 'b', 2147483648, 2147483648)"), "");
    EXPECT_EQ(Eval("RESULT"), "0");
    EXPECT_EQ(StepIn("/empty", "return tilemap.set_tile('#tiles', 'b', 2147483648, 2147483648, 1)"), "");
    EXPECT_EQ(Eval("RESULT"), "true");
    Frame(kDT);
    // No layers: the component is not made.
    EXPECT_FALSE(Spawn("/test/no_layers.goc", "/none"));
}

TEST_F(TileMapTest, AMapReloadedWithoutLayersHasNoCellsUntilLayersComeBack)
{
    // A map drawn and collided with, with a cell edited, reloads as a map without layers (valid data,
    // though no component is made over it): it keeps none of its old cells, so it draws nothing, a ray
    // passes, and its layers are unknown to the module and to "set_tile" alike. Reloaded with layers
    // again, the file's cells are back (not the edit), drawn and collided with.
    std::string dir = m_ContentDir;
    const char* file = "/test/emptied.tilemapc";
    const char* RAY = "return physics.raycast(vmath.vector3(5, 10, 0), vmath.vector3(5, 0, 0), {hash('wall')})";
    const char* CELLS = "return string.format('%s %s %s', tostring(tilemap.get_tile('#tiles', 'ground', 4, 2)), "
                        "tostring(tilemap.get_tile('#tiles', 'ground', 5, 11)), "
                        "tostring(tilemap.set_tile('#tiles', 'deco', 13, 13, 1)))";
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/main/level.tilemapc"));
    ASSERT_TRUE(Spawn("/test/emptied_map.goc", "/map"));
    uint32_t drawn = Frame(kDT);
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(StepIn("/map", "tilemap.set_tile('#tiles', 'ground', 5, 11, 2)"), "");
    EXPECT_EQ(StepIn("/map", CELLS), "");
    EXPECT_EQ(Eval("RESULT"), "2 2 true");

    LogCapture log;
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/no_layers.tilemapc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    EXPECT_EQ(1u, log.Count("Could not recreate tile grid component, not reloaded."));
    EXPECT_EQ(0u, Frame(kDT));
    EXPECT_EQ(StepIn("/map", RAY), "");
    EXPECT_EQ(Eval("RESULT"), "nil");
    EXPECT_EQ(StepIn("/map", CELLS), "");
    EXPECT_EQ(Eval("RESULT"), "nil nil false");
    EXPECT_EQ(2u, log.Count("Could not find layer 'ground'."));
    EXPECT_EQ(1u, log.Count("Could not find layer 'deco'."));
    EXPECT_EQ(StepIn("/map", "msg.post('#tiles', 'set_tile', {layer_id = hash('ground'), "
                             "position = vmath.vector3(9, 21, 0), tile = 1})"), "");
    EXPECT_EQ(0u, Frame(kDT));
    EXPECT_TRUE(log.Contains("Could not find layer ground when handling message set_tile."));
    EXPECT_EQ(StepIn("/map", "return { tilemap.get_bounds('#tiles') }"), "");
    EXPECT_EQ(Eval("string.format('%d %d %d %d', RESULT[1], RESULT[2], RESULT[3], RESULT[4])"),
              "2147483648 2147483648 1 1");

    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/main/level.tilemapc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    EXPECT_EQ(drawn, Frame(kDT));
    EXPECT_EQ(StepIn("/map", RAY), "");
    EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.6, 1e-4);
    EXPECT_EQ(StepIn("/map", CELLS), "");
    EXPECT_EQ(Eval("RESULT"), "2 0 true");
}

TEST_F(TileMapTest, ComponentAndTileLimits)
{
    LogCapture log;
    ASSERT_TRUE(Spawn("/main/map.goc", "/map"));
    // One batch of the map's 15 visible tiles: 12 are written, the rest of the batch is dropped.
    Frame(kDT);
    EXPECT_TRUE(log.Contains("Out of tiles to render (12). You can change this with the game.project setting "
                             "tilemap.max_tile_count"));
    char id[16];
    for (int i = 1; i < 16; ++i)
    {
        snprintf(id, sizeof(id), "/map%d", i);
        ASSERT_TRUE(Spawn("/main/map.goc", id)) << i;
    }
    EXPECT_FALSE(Spawn("/main/map.goc", "/map16"));
    EXPECT_TRUE(log.Contains("Tilemap could not be created since the tilemap buffer is full (16). You can change "
                             "this with the config setting tilemap.max_count"));
    Frame(kDT);
}

TEST_F(TileMapTest, GridHullMessagesAreCheckedAgainstTheGrid)
{
    ASSERT_TRUE(Spawn("/test/map.goc", "/map"));
    Frame(kDT);
    struct Case { uint32_t shape, row, column, hull; const char* line; };
    const Case cases[] = {
        { 0, 12, 0, 0, "SetGridShapeHull: <12,0> out of bounds" },          // the row count itself
        { 0, 0, 16, 0, "SetGridShapeHull: <0,16> out of bounds" },
        { 0, 0, 0, 2, "SetGridShapHull: specified hull index is out of bounds." },
        { 2, 0, 0, 0, "SetGridShapeHull: the object has no grid shape 2." },
        { 0xffffffff, 0, 0, 0, "SetGridShapeHull: the object has no grid shape 4294967295." },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        zvPhysicsRSF::SetGridShapeHull m;
        m.m_Shape = c.shape;
        m.m_Row = c.row;
        m.m_Column = c.column;
        m.m_Hull = c.hull;
        m.m_FlipHorizontal = 0;
        m.m_FlipVertical = 0;
        PostTo("/map", "co", m);
        Frame(kDT);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    LogCapture log;
    zvPhysicsRSF::EnableGridShapeLayer layer;
    layer.m_Shape = 7;
    layer.m_Enable = 0;
    PostTo("/map", "co", layer);
    // A "set_tile" without its payload.
    ComponentTest::PostTo("/map", "tiles", zvGameSystemRSF::SetTile::m_RSFDescriptor, 0, 0);
    Frame(kDT);
    EXPECT_TRUE(log.Contains("Layer visibility: the object has no grid shape 7."));
    EXPECT_TRUE(log.Contains("The message is too short (0 bytes)."));
    // The empty hull and a flipped hull are taken; the edit reaches the object's script as well.
    EXPECT_EQ(StepIn("/map", "tilemap.set_tile('#tiles', 'ground', 8, 2, 0) "
                             "tilemap.set_tile('#tiles', 'ground', 9, 2, 2, true, true)"), "");
    Frame(kDT);
    EXPECT_EQ(Eval("#MESSAGES"), "2");
    // The empty hull 0xffffffff: a uint32 field reads as a signed 32-bit value in Lua.
    EXPECT_EQ(Eval("MESSAGES[1].message.hull .. ' ' .. MESSAGES[2].message.hull .. ' ' .. "
                   "MESSAGES[2].message.flip_horizontal .. MESSAGES[2].message.flip_vertical"),
              "-1 1 11");
}

TEST_F(TileMapTest, ReloadKeepsTheRecordAndAFailedOneChangesNothing)
{
    std::string dir = m_ContentDir;
    std::string level = zvTest::ReadFile(dir + "/main/level.tilemapc");
    std::string empty = zvTest::ReadFile(dir + "/test/empty_cells.tilemapc");
    std::string hostile = zvTest::ReadFile(dir + "/test/bad_tile.tilemapc");
    char name[64];
    snprintf(name, sizeof(name), "/test/reload_%d.tilemapc", (int)getpid());
    zvTest::WriteFile(dir + name, level);
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, name, &resource));
    zvGameSystem::TileGridResource* map = (zvGameSystem::TileGridResource*)resource;
    EXPECT_EQ(16u, map->m_ColumnCount);
    EXPECT_EQ(2u, map->m_GridShapes.Size());

    // The tile source reloads with the map; grid shapes made over its old hulls stay readable.
    zvTest::WriteFile(dir + name, empty);
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, name, 0));
    EXPECT_EQ(1u, map->m_ColumnCount);
    EXPECT_EQ(2147483647, map->m_MinCellX);
    EXPECT_TRUE(map->m_Dirty);

    LogCapture log;
    zvTest::WriteFile(dir + name, hostile);
    EXPECT_NE(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, name, 0));
    EXPECT_TRUE(log.Contains("Failed AcquireResources, result:"));
    EXPECT_EQ(1u, map->m_ColumnCount);
    EXPECT_EQ(2u, map->m_TileGrid->m_Layers.m_Count);
    zvResource::Release(m_Factory, resource);
    remove((dir + name).c_str());
}

TEST_F(TileMapTest, ReloadedMapRebuildsItsCollisionObjects)
{
    // The map starts as the game's; its reload drops the floor cell under the box, which then falls.
    zvGameObject::HInstance box = DropBoxAndReload("/test/reload_map.goc", "/test/reload.tilemapc",
                                                   "/main/level.tilemapc", "/test/reload_hole.tilemapc");
    ASSERT_TRUE(box);
    for (int i = 0; i < 60; ++i)
        Frame(kDT);
    EXPECT_LT(zvGameObject::GetPosition(box).getY(), 2.0f);
}

TEST_F(TileMapTest, JointsOfARebuiltMapObjectStayConnected)
{
    // The box hangs on a rope from the map over the floor cell that the reload takes away: on the rope
    // of the rebuilt map object it stays up.
    std::string dir = m_ContentDir;
    const char* file = "/test/reload.tilemapc";
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/main/level.tilemapc"));
    zvGameObject::HInstance box = 0;
    ASSERT_TRUE(Spawn("/test/reload_map.goc", "/map"));
    ASSERT_TRUE(box = Spawn("/main/box.goc", "/box", zvVectormath::Point3(15, 8, 0)));
    EXPECT_EQ(StepIn("/map", "physics.create_joint(physics.JOINT_TYPE_FIXED, '#co', 'rope', vmath.vector3(15, 8, 0), "
                             "'/box#co', vmath.vector3(), {max_length = 0.5})"), "");
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/reload_hole.tilemapc"));
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    for (int i = 0; i < 60; ++i)
        Frame(kDT);
    EXPECT_NEAR(zvGameObject::GetPosition(box).getY(), 7.5f, 0.05f);
    EXPECT_EQ(StepIn("/map", "return physics.get_joint_properties('#co', 'rope')"), "");
    EXPECT_NEAR(EvalNumber("RESULT.max_length"), 0.5, 1e-5);
    // Let go, it falls through the hole.
    EXPECT_EQ(StepIn("/map", "physics.destroy_joint('#co', 'rope')"), "");
    for (int i = 0; i < 60; ++i)
        Frame(kDT);
    EXPECT_LT(zvGameObject::GetPosition(box).getY(), 4.0f);
}

TEST_F(TileMapTest, ReloadedTileSourceRebuildsTheCollisionObjectsOverItsMaps)
{
    // The tile source alone reloads, its floor hull now the lower half of the cell: the box resting on
    // the floor settles one unit lower, and a ray meets the floor there.
    zvGameObject::HInstance box =
        DropBoxAndReload("/test/source_map.goc", "/test/reload_source.texturesetc", "/main/tiles.texturesetc",
                         "/test/reload_source_low.texturesetc");
    ASSERT_TRUE(box);
    for (int i = 0; i < 60; ++i)
        Frame(kDT);
    EXPECT_NEAR(zvGameObject::GetPosition(box).getY(), 3.5f, 0.05f);
    EXPECT_EQ(StepIn("/map", "return physics.raycast(vmath.vector3(5, 10, 0), vmath.vector3(5, 0, 0), "
                             "{hash('wall')})"), "");
    EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.7, 1e-4);
}

TEST_F(TileMapTest, CellEditsOutliveATileSourceReloadButNotAMapReload)
{
    // A ray straight down at x = 5 crosses the cells of column 3 (x 4-6, two units a cell): the floor
    // cell at row 2 (y 2-4) and, once it is set, the cell above it at row 3 (y 4-6).
    const char* RAY = "return physics.raycast(vmath.vector3(5, 10, 0), vmath.vector3(5, 0, 0), {hash('wall')})";
    auto ray_fraction = [&] {
        EXPECT_EQ(StepIn("/map", RAY), "");
        return EvalNumber("RESULT and RESULT.fraction or -1");
    };
    std::string dir = m_ContentDir;
    const std::string source = "/test/reload_source.texturesetc";
    zvTest::WriteFile(dir + source, zvTest::ReadFile(dir + "/main/tiles.texturesetc"));
    ASSERT_TRUE(Spawn("/test/source_map.goc", "/map"));
    Frame(kDT);
    // The floor cell under the ray goes, a cell of tile 2 (hull 1) comes above it.
    EXPECT_EQ(StepIn("/map", "tilemap.set_tile('#tiles', 'ground', 3, 2, 0) "
                             "tilemap.set_tile('#tiles', 'ground', 3, 3, 2)"), "");
    Frame(kDT);
    EXPECT_NEAR(ray_fraction(), 0.4, 1e-4);    // the top of the new cell, y = 6

    // The tile source reloads on its own with tile 2's hull over the lower half of its cell: the map's
    // objects are rebuilt over the new hulls, and the edited cells stay as they were set.
    zvTest::WriteFile(dir + source, zvTest::ReadFile(dir + "/test/reload_source_low.texturesetc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, source.c_str(), 0));
    for (int i = 0; i < 3; ++i)
        Frame(kDT);
    EXPECT_NEAR(ray_fraction(), 0.5, 1e-4);    // y = 5, the new hull's top in the cell set above

    // A hidden layer stays hidden through the next tile source reload too.
    EXPECT_EQ(StepIn("/map", "tilemap.set_visible('#tiles', 'ground', false)"), "");
    Frame(kDT);
    EXPECT_EQ(-1.0, ray_fraction());
    zvTest::WriteFile(dir + source, zvTest::ReadFile(dir + "/main/tiles.texturesetc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, source.c_str(), 0));
    for (int i = 0; i < 3; ++i)
        Frame(kDT);
    EXPECT_EQ(-1.0, ray_fraction());

    // A reload of the map itself starts again from its file, as the drawn map does: the floor cell is
    // back, the added one and the hidden layer are gone.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/test/source_map.tilemapc", 0));
    for (int i = 0; i < 3; ++i)
        Frame(kDT);
    EXPECT_NEAR(ray_fraction(), 0.6, 1e-4);    // the floor's top, y = 4
    zvTest::WriteFile(dir + source, zvTest::ReadFile(dir + "/main/tiles.texturesetc"));
}

TEST_F(TileMapTest, AComponentLeftWithoutObjectIgnoresWhatItIsAskedAndReadsAtRest)
{
    // The map reloads with no layers: its collision object is rebuilt with no grid shapes, so without a
    // physics object. For three frames its script then sends it every message it takes, reads and
    // writes every property and flips it: nothing is done, the properties read as those of an object
    // at rest and so does each "velocity_response" that comes back, and each kind of request is told
    // once.
    std::string dir = m_ContentDir;
    const char* file = "/test/orphan.tilemapc";
    const char* RAY = "return physics.raycast(vmath.vector3(5, 10, 0), vmath.vector3(5, 0, 0), {hash('wall')})";
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/main/level.tilemapc"));
    ASSERT_TRUE(Spawn("/test/orphan_map.goc", "/map"));
    Frame(kDT);
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/no_layers.tilemapc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    Frame(kDT);
    EXPECT_EQ(StepIn("/map", RAY), "");
    EXPECT_EQ(Eval("RESULT"), "nil");

    LogCapture log;
    const char* ASK =
        "msg.post('#co', 'disable') msg.post('#co', 'enable') "
        "msg.post('#co', 'apply_force', {force = vmath.vector3(0, 100, 0), position = vmath.vector3()}) "
        "msg.post('#co', 'request_velocity') "
        "msg.post('#co', 'set_grid_shape_hull', {shape = 0, row = 0, column = 0, hull = 0, "
        "flip_horizontal = 0, flip_vertical = 0}) "
        "msg.post('#co', 'enable_grid_shape_layer', {shape = 0, enable = 0}) "
        "go.set('#co', 'linear_velocity', vmath.vector3(1, 2, 0)) "
        "go.set('#co', 'angular_velocity', vmath.vector3(0, 0, 3)) "
        "go.set('#co', 'linear_damping', 0.5) go.set('#co', 'angular_damping', 0.25) "
        "physics.set_hflip('#co', true) physics.set_vflip('#co', true) "
        "local ok, err = pcall(physics.create_joint, physics.JOINT_TYPE_FIXED, '#co', 'rope', vmath.vector3(), "
        "'#co', vmath.vector3()) "
        "local lv, av = go.get('#co', 'linear_velocity'), go.get('#co', 'angular_velocity') "
        "return string.format('%g %g %g %g %g %g %g %g %g %s', lv.x, lv.y, lv.z, av.x, av.y, av.z, "
        "go.get('#co', 'mass'), go.get('#co', 'linear_damping'), go.get('#co', 'angular_damping'), tostring(err))";
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(StepIn("/map", ASK), "");
        EXPECT_EQ(Eval("RESULT"), "0 0 0 0 0 0 0 0 0 could not create joint: joint not connected (4)");
    }
    Frame(kDT);
    // A type that no object would take is still the script's error.
    EXPECT_NE(StepIn("/map", "go.set('#co', 'linear_damping', vmath.vector3())").find("must be a number"),
              std::string::npos);
    EXPECT_EQ(Eval("#MESSAGES"), "3");
    for (int i = 1; i <= 3; ++i)
    {
        std::string m = "MESSAGES[" + std::to_string(i) + "]";
        EXPECT_EQ(Eval(m + ".id == hash('velocity_response') and " + m + ".sender.path == hash('/map') and " + m +
                       ".sender.fragment == hash('co') and " + m + ".message.linear_velocity == vmath.vector3() and " +
                       m + ".message.angular_velocity == vmath.vector3()"), "true") << i;
    }
    const char* told[] = {
        "\"enable\" and \"disable\" are ignored", "\"apply_force\" is ignored",
        "\"request_velocity\" is answered as by an object at rest",
        "grid shape hulls and layers are ignored", "its properties read as those of an object at rest",
        "property writes are ignored", "flips are ignored",
    };
    for (const char* line : told)
        EXPECT_EQ(1u, log.Count(std::string("The collision object '/map#co' has no physics object: ") + line + " until it has one.")) << line;

    // The map's cells come back with a reload: so do the object and its answers.
    Run("MESSAGES = {}");
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/main/level.tilemapc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    Frame(kDT);
    EXPECT_EQ(StepIn("/map", RAY), "");
    EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.6, 1e-4);
    EXPECT_EQ(StepIn("/map", "msg.post('#co', 'request_velocity')"), "");
    Frame(kDT);
    EXPECT_EQ(Eval("#MESSAGES .. ' ' .. tostring(MESSAGES[1].id == hash('velocity_response'))"), "1 true");
}

TEST_F(TileMapTest, AReloadThatMakesNoObjectLeavesTheComponentWithoutOne)
{
    // A static box reloads as a dynamic object without mass over the game's map: the resource loads but
    // no object can be made of it. The old box is not what the resource now says, so it goes, and grid
    // messages that the resource would allow are ignored rather than reaching the box's shapes.
    std::string dir = m_ContentDir;
    const char* file = "/test/orphan_box.collisionobjectc";
    const char* RAY = "return physics.raycast(vmath.vector3(15, 10, 0), vmath.vector3(15, 0, 0), {hash('crate')})";
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/orphan_box_static.collisionobjectc"));
    ASSERT_TRUE(Spawn("/test/orphan_box.goc", "/crate", zvVectormath::Point3(15, 8, 0)));
    Frame(kDT);
    EXPECT_EQ(StepIn("/crate", RAY), "");
    EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.15, 1e-4);

    LogCapture log;
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/orphan_box_bad.collisionobjectc"));
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    EXPECT_TRUE(log.Contains("Could not recreate collision object component, not reloaded."));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(StepIn("/crate", "msg.post('#co', 'set_grid_shape_hull', {shape = 0, row = 0, column = 0, hull = 0, "
                                   "flip_horizontal = 0, flip_vertical = 0}) "
                                   "msg.post('#co', 'enable_grid_shape_layer', {shape = 0, enable = 0}) "
                                   "msg.post('#co', 'apply_force', {force = vmath.vector3(0, 10, 0), "
                                   "position = vmath.vector3()})"), "");
        Frame(kDT);
    }
    EXPECT_EQ(StepIn("/crate", RAY), "");
    EXPECT_EQ(Eval("RESULT"), "nil");
    EXPECT_EQ(1u, log.Count("The collision object '/crate#co' has no physics object: grid shape hulls and layers are "
                            "ignored until it has one."));
    EXPECT_EQ(1u, log.Count("The collision object '/crate#co' has no physics object: \"apply_force\" is ignored until "
                            "it has one."));

    // A reload that makes an object brings the box back.
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/test/orphan_box_static.collisionobjectc"));
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    Frame(kDT);
    EXPECT_EQ(StepIn("/crate", RAY), "");
    EXPECT_NEAR(EvalNumber("RESULT.fraction"), 0.15, 1e-4);
}
