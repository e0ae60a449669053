// Shared by the rig tests: rig data loaded from the fixtures encoded at build time, instances over it,
// and the numpy reference values.
#ifndef RIG_TEST_RIG_TEST_UTIL_H
#define RIG_TEST_RIG_TEST_UTIL_H

#include <math.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig/rig.h"
#include "rsf/rsf.h"
#include "zvlib/test/test_util.h"

// Loads fixture `name` (without extension) as message T; null and a test failure when it cannot.
template <typename T>
T* LoadRigFixture(const char* name)
{
    std::string path = std::string(ZV_RIG_FIXTURE_DIR) + "/" + name + ".bin";
    void* message = 0;
    zvRSF::Result r = zvRSF::LoadMessageFromFile(path.c_str(), T::m_RSFDescriptor, &message);
    EXPECT_EQ(zvRSF::RESULT_OK, r) << path;
    return (T*)message;
}

// One rig resource as its owner keeps it: the messages, the bind pose and the two maps.
struct RigData
{
    RigData(const char* skeleton, const char* animations, const char* mesh_set)
    : m_Skeleton(skeleton ? LoadRigFixture<zvRigRSF::Skeleton>(skeleton) : 0),
      m_AnimationSet(animations ? LoadRigFixture<zvRigRSF::AnimationSet>(animations) : 0),
      m_MeshSet(LoadRigFixture<zvRigRSF::MeshSet>(mesh_set))
    {
        Prepare();
    }
    ~RigData()
    {
        if (m_Skeleton)
            zvRSF::FreeMessage(m_Skeleton);
        if (m_AnimationSet)
            zvRSF::FreeMessage(m_AnimationSet);
        zvRSF::FreeMessage(m_MeshSet);
    }
    // Recomputes the bind pose and maps, after a test changed the messages.
    void Prepare()
    {
        if (!m_Skeleton)
            return;
        zvRig::CreateBindPose(*m_Skeleton, m_BindPose);
        zvRigRSF::AnimationSet empty = {};
        zvRig::FillBoneListArrays(*m_MeshSet, m_AnimationSet ? *m_AnimationSet : empty, *m_Skeleton, m_TrackIdxToPose,
                                  m_PoseIdxToInfluence);
    }
    zvRig::InstanceCreateParams Params(zvRig::HRigContext context, zvRig::HRigInstance* out, zvhash_t mesh_id)
    {
        zvRig::InstanceCreateParams p;
        p.m_Context = context;
        p.m_Instance = out;
        p.m_MeshId = mesh_id;
        p.m_BindPose = &m_BindPose;
        p.m_Skeleton = m_Skeleton;
        p.m_MeshSet = m_MeshSet;
        p.m_AnimationSet = m_AnimationSet;
        p.m_PoseIdxToInfluence = &m_PoseIdxToInfluence;
        p.m_TrackIdxToPose = &m_TrackIdxToPose;
        return p;
    }

    zvRigRSF::Skeleton*       m_Skeleton;
    zvRigRSF::AnimationSet*   m_AnimationSet;
    zvRigRSF::MeshSet*        m_MeshSet;
    zvArray<zvRig::RigBone>   m_BindPose;
    zvArray<uint32_t>         m_TrackIdxToPose;
    zvArray<uint32_t>         m_PoseIdxToInfluence;
};

// A context that deletes itself and the instances made through it.
struct RigContextScope
{
    explicit RigContextScope(uint32_t capacity = 8)
    {
        zvRig::NewContextParams p;
        p.m_Context = &m_Context;
        p.m_MaxRigInstanceCount = capacity;
        zvRig::NewContext(p);
    }
    ~RigContextScope()
    {
        for (zvRig::HRigInstance instance : m_Made)
        {
            zvRig::InstanceDestroyParams p;
            p.m_Context = m_Context;
            p.m_Instance = instance;
            zvRig::InstanceDestroy(p);
        }
        zvRig::DeleteContext(m_Context);
    }
    zvRig::HRigInstance Create(const zvRig::InstanceCreateParams& params)
    {
        zvRig::HRigInstance instance = 0;
        zvRig::InstanceCreateParams p = params;
        p.m_Instance = &instance;
        p.m_Context = m_Context;
        EXPECT_EQ(zvRig::RESULT_OK, zvRig::InstanceCreate(p));
        if (instance)
            m_Made.push_back(instance);
        return instance;
    }
    zvRig::HRigContext m_Context;
    std::vector<zvRig::HRigInstance> m_Made;
};

// The reference values computed by rig_oracle.py: name -> floats.
static inline std::vector<float> Oracle(const std::string& name)
{
    static const std::map<std::string, std::vector<float>> values =
        zvTest::ReadNamedRows(std::string(ZV_RIG_FIXTURE_DIR) + "/rig_oracle.txt");
    auto it = values.find(name);
    EXPECT_TRUE(it != values.end()) << name;
    return it == values.end() ? std::vector<float>() : it->second;
}

static inline zvVectormath::Matrix4 OracleMatrix(const std::string& name)
{
    std::vector<float> v = Oracle(name);
    zvVectormath::Matrix4 m = zvVectormath::Matrix4::identity();
    if (v.size() == 16)
        memcpy((void*)&m, v.data(), sizeof(m));
    return m;
}

static inline void ExpectNear(const std::vector<float>& expected, const float* actual, size_t count, float tolerance,
                              const std::string& what)
{
    ASSERT_EQ(expected.size(), count) << what;
    for (size_t i = 0; i < count; ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " [" << i << "]";
}

#endif
