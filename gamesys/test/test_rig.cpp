// Rig resources made from text through the real factory: the bind pose of a three-bone chain against
// numpy, the two bone index maps, scenes without skeleton or animation set, references across many
// reloads, and reloads that fail part-way.
#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/test/rig_test_util.h"
#include "rsf/rsf.h"

namespace
{
    using zvRigTest::RefCount;

    class RigResourceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            zvRSF::RegisterAllTypes();
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, ZV_RIG_CONTENT "/content");
            ASSERT_TRUE(m_Factory);
            ASSERT_EQ(zvResource::RESULT_OK, zvGameSystem::RegisterResourceTypes(m_Factory, 0, &m_Gui, 0, &m_Physics));
        }

        void TearDown() override { zvResource::DeleteFactory(m_Factory); }

        zvGameSystem::RigSceneResource* GetScene(const char* path)
        {
            void* resource = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, path, &resource)) << path;
            return (zvGameSystem::RigSceneResource*)resource;
        }

        // Recreates the loaded scene at `path` from the compiled bytes of another file.
        zvResource::Result ReloadFrom(const char* path, const char* source)
        {
            std::string bytes = zvTest::ReadFile(std::string(ZV_RIG_CONTENT "/content") + source);
            EXPECT_FALSE(bytes.empty()) << source;
            return zvResource::SetResource(m_Factory, zvHashString64(path), (void*)bytes.data(), (uint32_t)bytes.size());
        }

        zvResource::HFactory         m_Factory = 0;
        zvGameSystem::GuiContext     m_Gui;
        zvGameSystem::PhysicsContext m_Physics = {};
    };

    TEST_F(RigResourceTest, BindPoseOfAChainMatchesNumpy)
    {
        zvGameSystem::RigSceneResource* scene = GetScene("/rig/chain.rigscenec");
        ASSERT_TRUE(scene);
        ASSERT_EQ(3u, scene->m_BindPose.Size());
        for (uint32_t i = 0; i < 3; ++i)
        {
            std::vector<float> expected = zvRigTest::Oracle("chain_bind_position_" + std::to_string(i));
            ASSERT_EQ(3u, expected.size());
            zvVectormath::Vector3 t = scene->m_BindPose[i].m_LocalToModel.GetTranslation();
            EXPECT_NEAR(expected[0], t.getX(), 1e-5f) << "bone " << i;
            EXPECT_NEAR(expected[1], t.getY(), 1e-5f) << "bone " << i;
            EXPECT_NEAR(expected[2], t.getZ(), 1e-5f) << "bone " << i;
            // Model-to-local undoes local-to-model.
            zvVectormath::Vector3 back = (scene->m_BindPose[i].m_ModelToLocal * zvVectormath::Point3(t)).getXYZ();
            EXPECT_NEAR(0.0f, zvVectormath::length(back), 1e-5f) << "bone " << i;
        }
        EXPECT_EQ(0u, scene->m_BindPose[1].m_ParentIndex);
        EXPECT_EQ(1u, scene->m_BindPose[2].m_ParentIndex);
        EXPECT_FLOAT_EQ(1.0f, scene->m_BindPose[2].m_Length);
        EXPECT_TRUE(scene->m_MeshSetRes && scene->m_SkeletonRes && scene->m_AnimationSetRes);
        EXPECT_FALSE(scene->m_TextureSet);
        zvResource::Release(m_Factory, scene);
    }

    struct MapCase
    {
        const char* m_Path;
        uint32_t    m_TrackToPose[3];
        uint32_t    m_PoseToInfluence[3];
    };

    TEST_F(RigResourceTest, BoneIndexMaps)
    {
        static const MapCase cases[] = {
            // tracks: lower, a bone the skeleton lacks (pose bone 0), root; influences: upper, root, lower
            // missing (the last bone index)
            { "/rig/chain.rigscenec", { 2, 0, 0 }, { 1, 0, 2 } },
            // no bone lists at all: identity both ways
            { "/rig/unlisted.rigscenec", { 0, 1, 2 }, { 0, 1, 2 } },
        };
        for (const MapCase& c : cases)
        {
            zvGameSystem::RigSceneResource* scene = GetScene(c.m_Path);
            ASSERT_TRUE(scene);
            ASSERT_EQ(3u, scene->m_TrackIdxToPose.Size()) << c.m_Path;
            ASSERT_EQ(3u, scene->m_PoseIdxToInfluence.Size()) << c.m_Path;
            for (uint32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(c.m_TrackToPose[i], scene->m_TrackIdxToPose[i]) << c.m_Path << " track " << i;
                EXPECT_EQ(c.m_PoseToInfluence[i], scene->m_PoseIdxToInfluence[i]) << c.m_Path << " bone " << i;
            }
            zvResource::Release(m_Factory, scene);
        }
    }

    TEST_F(RigResourceTest, ScenesWithoutSkeletonOrAnimationSet)
    {
        zvGameSystem::RigSceneResource* mesh_only = GetScene("/rig/meshonly.rigscenec");
        ASSERT_TRUE(mesh_only);
        EXPECT_TRUE(mesh_only->m_BindPose.Empty());
        EXPECT_TRUE(mesh_only->m_TrackIdxToPose.Empty());
        EXPECT_TRUE(mesh_only->m_PoseIdxToInfluence.Empty());
        EXPECT_FALSE(mesh_only->m_SkeletonRes);
        EXPECT_FALSE(mesh_only->m_AnimationSetRes);
        EXPECT_TRUE(mesh_only->m_MeshSetRes);

        zvGameSystem::RigSceneResource* no_anim = GetScene("/rig/noanim.rigscenec");
        ASSERT_TRUE(no_anim);
        EXPECT_EQ(3u, no_anim->m_BindPose.Size());
        EXPECT_TRUE(no_anim->m_TrackIdxToPose.Empty());
        EXPECT_TRUE(no_anim->m_PoseIdxToInfluence.Empty());

        // A reload that drops the animation set empties the maps of a scene that had them.
        zvGameSystem::RigSceneResource* chain = GetScene("/rig/chain.rigscenec");
        ASSERT_TRUE(chain);
        ASSERT_EQ(3u, chain->m_TrackIdxToPose.Size());
        ASSERT_EQ(zvResource::RESULT_OK, ReloadFrom("/rig/chain.rigscenec", "/rig/noanim.rigscenec"));
        EXPECT_TRUE(chain->m_TrackIdxToPose.Empty());
        EXPECT_TRUE(chain->m_PoseIdxToInfluence.Empty());
        EXPECT_FALSE(chain->m_AnimationSetRes);
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.animationsetc"));
        zvResource::Release(m_Factory, chain);
        zvResource::Release(m_Factory, no_anim);
        zvResource::Release(m_Factory, mesh_only);
    }

    struct FailCase
    {
        const char*        m_Path;
        zvResource::Result m_Result;
    };

    TEST_F(RigResourceTest, BadScenesFailAndReleaseWhatTheyTook)
    {
        static const FailCase cases[] = {
            { "/rig/missing_mesh.rigscenec", zvResource::RESULT_RESOURCE_NOT_FOUND },
            { "/rig/no_mesh.rigscenec", zvResource::RESULT_RESOURCE_NOT_FOUND },
            { "/rig/disordered.rigscenec", zvResource::RESULT_FORMAT_ERROR },
        };
        LogCapture log;
        for (const FailCase& c : cases)
        {
            void* resource = 0;
            EXPECT_EQ(c.m_Result, zvResource::Get(m_Factory, c.m_Path, &resource)) << c.m_Path;
            EXPECT_FALSE(resource);
            EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.skeletonc")) << c.m_Path;
            EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.animationsetc")) << c.m_Path;
            EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.meshsetc")) << c.m_Path;
            EXPECT_EQ(0u, RefCount(m_Factory, "/rig/disordered.skeletonc")) << c.m_Path;
        }
        EXPECT_TRUE(log.Contains("a parent must come before its child"));
    }

    TEST_F(RigResourceTest, ManyReloadsKeepOneReferencePerDependency)
    {
        zvGameSystem::RigSceneResource* scene = GetScene("/rig/chain.rigscenec");
        ASSERT_TRUE(scene);
        for (int i = 0; i < 10; ++i)
        {
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/rig/chain.rigscenec", 0));
            EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.skeletonc"));
            EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.animationsetc"));
            EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.meshsetc"));
        }
        EXPECT_EQ(3u, scene->m_BindPose.Size());
        EXPECT_EQ(3u, scene->m_TrackIdxToPose.Size());
        zvResource::Release(m_Factory, scene);
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.rigscenec"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.skeletonc"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.animationsetc"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.meshsetc"));
    }

    // A reload that fails anywhere (bad bytes, a missing mesh set after the skeleton and animation set
    // were taken, a skeleton without bind pose) leaves the scene whole: same dependencies, same
    // references, same arrays, and a later destroy releases each dependency exactly once.
    TEST_F(RigResourceTest, FailedReloadKeepsTheOldScene)
    {
        zvGameSystem::RigSceneResource* scene = GetScene("/rig/chain.rigscenec");
        ASSERT_TRUE(scene);
        zvGameSystem::SkeletonResource* skeleton = scene->m_SkeletonRes;
        zvGameSystem::MeshSetResource* mesh_set = scene->m_MeshSetRes;
        zvGameSystem::AnimationSetResource* animation_set = scene->m_AnimationSetRes;
        zvRigRSF::RigScene* message = scene->m_RigScene;
        const zvRig::RigBone* bind_pose = scene->m_BindPose.Begin();

        LogCapture log;
        static const char garbage[] = "\xff\xff\xff\xff not a rig scene";
        EXPECT_EQ(zvResource::RESULT_RSF_ERROR,
                  zvResource::SetResource(m_Factory, zvHashString64("/rig/chain.rigscenec"), (void*)garbage,
                                          sizeof(garbage)));
        EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, ReloadFrom("/rig/chain.rigscenec", "/rig/missing_mesh.rigscenec"));
        EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, ReloadFrom("/rig/chain.rigscenec", "/rig/disordered.rigscenec"));

        EXPECT_EQ(message, scene->m_RigScene);
        EXPECT_EQ(skeleton, scene->m_SkeletonRes);
        EXPECT_EQ(mesh_set, scene->m_MeshSetRes);
        EXPECT_EQ(animation_set, scene->m_AnimationSetRes);
        EXPECT_EQ(bind_pose, scene->m_BindPose.Begin());
        EXPECT_EQ(3u, scene->m_BindPose.Size());
        EXPECT_EQ(2u, scene->m_TrackIdxToPose[0]);
        EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.skeletonc"));
        EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.animationsetc"));
        EXPECT_EQ(1u, RefCount(m_Factory, "/rig/chain.meshsetc"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/disordered.skeletonc"));

        zvResource::Release(m_Factory, scene);
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.skeletonc"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.animationsetc"));
        EXPECT_EQ(0u, RefCount(m_Factory, "/rig/chain.meshsetc"));
    }

    // Reloading a skeleton swaps its message inside the same record.
    TEST_F(RigResourceTest, SkeletonReloadKeepsTheRecord)
    {
        zvGameSystem::RigSceneResource* scene = GetScene("/rig/chain.rigscenec");
        ASSERT_TRUE(scene);
        zvGameSystem::SkeletonResource* skeleton = scene->m_SkeletonRes;
        std::string bytes = zvTest::ReadFile(ZV_RIG_CONTENT "/content/rig/ordered.skeletonc");
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::SetResource(m_Factory, zvHashString64("/rig/chain.skeletonc"),
                                                                 (void*)bytes.data(), (uint32_t)bytes.size()));
        EXPECT_EQ(skeleton, scene->m_SkeletonRes);
        EXPECT_EQ(zvHashString64("b"), skeleton->m_Skeleton->m_Bones.m_Data[1].m_Id);
        // The scene keeps what it built from the old message until it is reloaded itself.
        EXPECT_EQ(3u, scene->m_BindPose.Size());

        // A skeleton whose parents do not come first is refused: the record keeps the message it had.
        const zvRigRSF::Skeleton* kept = skeleton->m_Skeleton;
        bytes = zvTest::ReadFile(ZV_RIG_CONTENT "/content/rig/disordered.skeletonc");
        LogCapture log;
        EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR,
                  zvResource::SetResource(m_Factory, zvHashString64("/rig/chain.skeletonc"), (void*)bytes.data(),
                                          (uint32_t)bytes.size()));
        EXPECT_TRUE(log.Contains("Bone 1 has the parent 2"));
        EXPECT_EQ(kept, skeleton->m_Skeleton);
        zvResource::Release(m_Factory, scene);
    }
}
