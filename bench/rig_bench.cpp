// One rig frame for 200 instances of a 64-bone rig with 2,000 skinned vertices each (three influences
// per vertex): Update (players, sampling, bind composition) plus GenerateVertexData in the model layout;
// and the creation of one instance over that rig, with and without the check of its parts that owners
// run before it (a full scan, or the kept result of the last one).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "rig/rig.h"
#include "rig/rig_private.h"

using namespace zvRig;

namespace
{
    const uint32_t BONES = 64, POSITIONS = 2000, INSTANCES = 200, KEYS = 62;   // 2 s at 30 keys per second

    struct Rig
    {
        std::vector<zvRigRSF::Bone> bones;
        std::vector<zvRigRSF::AnimationTrack> tracks;
        std::vector<float> rotations, positions_keys;
        zvRigRSF::RigAnimation animation = {};
        zvRigRSF::Skeleton skeleton = {};
        zvRigRSF::AnimationSet animation_set = {};
        std::vector<float> positions, normals, texcoords, weights;
        std::vector<uint32_t> position_indices, bone_indices, slot_attachments;
        zvRigRSF::Mesh mesh = {};
        zvRigRSF::MeshSlot slot = {};
        zvRigRSF::MeshEntry entry = {};
        zvRigRSF::MeshSet mesh_set = {};
        zvArray<RigBone> bind_pose;
        zvArray<uint32_t> track_map, influence_map;

        Rig()
        {
            bones.resize(BONES);
            for (uint32_t i = 0; i < BONES; ++i)
            {
                zvRigRSF::Bone& b = bones[i];
                b.m_Parent = i == 0 ? 0xffff : (i - 1) / 2;
                b.m_Id = i + 1;
                b.m_Position = Point3(0.5f, 0.1f * (i % 3), 0);
                b.m_Rotation = Quat::rotationZ(0.05f * i);
                b.m_Scale = Vector3(1.0f);
                b.m_InheritScale = true;
                b.m_Length = 0.5f;
            }
            skeleton.m_Bones.m_Data = bones.data();
            skeleton.m_Bones.m_Count = BONES;

            rotations.resize(BONES * KEYS * 4);
            positions_keys.resize(BONES * KEYS * 3);
            tracks.resize(BONES);
            for (uint32_t i = 0; i < BONES; ++i)
            {
                for (uint32_t k = 0; k < KEYS; ++k)
                {
                    Quat q = Quat::rotationZ(sinf(0.1f * k + i) * 0.5f);
                    for (int c = 0; c < 4; ++c)
                        rotations[(i * KEYS + k) * 4 + c] = q[c];
                    for (int c = 0; c < 3; ++c)
                        positions_keys[(i * KEYS + k) * 3 + c] = 0.01f * k * (c + 1);
                }
                tracks[i].m_BoneIndex = i;
                tracks[i].m_Rotations.m_Data = &rotations[i * KEYS * 4];
                tracks[i].m_Rotations.m_Count = KEYS * 4;
                tracks[i].m_Positions.m_Data = &positions_keys[i * KEYS * 3];
                tracks[i].m_Positions.m_Count = KEYS * 3;
            }
            animation.m_Id = 1;
            animation.m_Duration = 2.0f;
            animation.m_SampleRate = 30.0f;
            animation.m_Tracks.m_Data = tracks.data();
            animation.m_Tracks.m_Count = BONES;
            animation_set.m_Animations.m_Data = &animation;
            animation_set.m_Animations.m_Count = 1;

            for (uint32_t p = 0; p < POSITIONS; ++p)
            {
                positions.insert(positions.end(), {0.01f * (p % 100), 0.01f * (p / 100), 0.0f});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
                texcoords.insert(texcoords.end(), {0.0f, 1.0f});
                weights.insert(weights.end(), {0.6f, 0.3f, 0.1f, 0.0f});
                bone_indices.insert(bone_indices.end(), {p % BONES, (p + 7) % BONES, (p + 31) % BONES, 0});
                position_indices.push_back(p);
            }
            mesh.m_Positions.m_Data = positions.data();
            mesh.m_Positions.m_Count = (uint32_t)positions.size();
            mesh.m_Normals.m_Data = normals.data();
            mesh.m_Normals.m_Count = (uint32_t)normals.size();
            mesh.m_Texcoord0.m_Data = texcoords.data();
            mesh.m_Texcoord0.m_Count = (uint32_t)texcoords.size();
            mesh.m_PositionIndices.m_Data = position_indices.data();
            mesh.m_PositionIndices.m_Count = POSITIONS;
            mesh.m_NormalsIndices.m_Data = position_indices.data();
            mesh.m_NormalsIndices.m_Count = POSITIONS;
            mesh.m_Weights.m_Data = weights.data();
            mesh.m_Weights.m_Count = (uint32_t)weights.size();
            mesh.m_BoneIndices.m_Data = bone_indices.data();
            mesh.m_BoneIndices.m_Count = (uint32_t)bone_indices.size();
            slot_attachments.push_back(0);
            slot.m_MeshAttachments.m_Data = slot_attachments.data();
            slot.m_MeshAttachments.m_Count = 1;
            slot.m_ActiveIndex = 0;
            entry.m_Id = 7;
            entry.m_MeshSlots.m_Data = &slot;
            entry.m_MeshSlots.m_Count = 1;
            mesh_set.m_MeshEntries.m_Data = &entry;
            mesh_set.m_MeshEntries.m_Count = 1;
            mesh_set.m_MeshAttachments.m_Data = &mesh;
            mesh_set.m_MeshAttachments.m_Count = 1;
            mesh_set.m_MaxBoneCount = BONES;
            mesh_set.m_SlotCount = 1;

            CreateBindPose(skeleton, bind_pose);
            FillBoneListArrays(mesh_set, animation_set, skeleton, track_map, influence_map);
        }
    };
}

static InstanceCreateParams CreateParams(const Rig& rig, HRigContext context, HRigInstance* out)
{
    InstanceCreateParams p;
    p.m_Context = context;
    p.m_Instance = out;
    p.m_MeshId = 7;
    p.m_DefaultAnimation = 1;
    p.m_BindPose = &rig.bind_pose;
    p.m_Skeleton = &rig.skeleton;
    p.m_MeshSet = &rig.mesh_set;
    p.m_AnimationSet = &rig.animation_set;
    p.m_PoseIdxToInfluence = &rig.influence_map;
    p.m_TrackIdxToPose = &rig.track_map;
    return p;
}

static void BM_RigFrame(benchmark::State& state)
{
    Rig rig;
    HRigContext context = 0;
    NewContextParams context_params;
    context_params.m_Context = &context;
    context_params.m_MaxRigInstanceCount = INSTANCES;
    NewContext(context_params);
    std::vector<HRigInstance> instances(INSTANCES);
    for (uint32_t i = 0; i < INSTANCES; ++i)
    {
        if (InstanceCreate(CreateParams(rig, context, &instances[i])) != RESULT_OK)
        {
            state.SkipWithError("instance creation failed");
            return;
        }
        SetCursor(instances[i], i / (float)INSTANCES, true);
    }
    std::vector<RigModelVertex> vertices(POSITIONS);
    Matrix4 identity = Matrix4::identity();
    // With RIG_BASELINE set the skinning runs its baseline x86-64 build even where AVX2 and FMA are present.
    SetBaselineSkinning(getenv("RIG_BASELINE") != 0);
    // With RIG_CHECKSUM set: a hash of every instance's vertices over a few frames, to show that a change
    // to the skinning leaves its results alike to the bit (compare the lines of two builds). The model and
    // normal matrices here are not the identity, so that every product counts. RIG_DUMP names a file that
    // then receives those vertices as they are, for measuring how far two builds' results lie apart.
    if (getenv("RIG_CHECKSUM"))
    {
        FILE* dump = getenv("RIG_DUMP") ? fopen(getenv("RIG_DUMP"), "wb") : 0;
        Matrix4 model = Matrix4::rotation(1.1f, zvVectormath::normalize(Vector3(0.3f, -0.7f, 1.0f))) *
                        Matrix4::translation(Vector3(1.5f, -2.0f, 0.25f));
        model = model * Matrix4::scale(Vector3(1.25f, 0.5f, 2.0f));
        Matrix4 normal = zvVectormath::transpose(zvVectormath::inverse(model));
        for (int f = 0; f < 4; ++f)
        {
            Update(context, 1.0f / 60.0f);
            uint64_t h = 1469598103934665603ull;
            for (HRigInstance instance : instances)
            {
                GenerateVertexData(context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, vertices.data());
                const uint8_t* bytes = (const uint8_t*)vertices.data();
                for (size_t b = 0; b < vertices.size() * sizeof(RigModelVertex); ++b)
                    h = (h ^ bytes[b]) * 1099511628211ull;
                if (dump)
                    fwrite(bytes, sizeof(RigModelVertex), vertices.size(), dump);
            }
            printf("frame %d hash %016llx\n", f, (unsigned long long)h);
        }
        if (dump)
            fclose(dump);
    }
    for (auto _ : state)
    {
        Update(context, 1.0f / 60.0f);
        for (HRigInstance instance : instances)
            GenerateVertexData(context, instance, identity, identity, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL,
                               vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = (double)INSTANCES * POSITIONS;
    for (HRigInstance instance : instances)
    {
        InstanceDestroyParams d;
        d.m_Context = context;
        d.m_Instance = instance;
        InstanceDestroy(d);
    }
    DeleteContext(context);
}
BENCHMARK(BM_RigFrame)->Unit(benchmark::kMillisecond);

// One instance created and destroyed over the rig above, as a component or spine node makes one. The
// argument says how the rig's parts are first checked against each other: 0 not at all, 1 by a full scan
// (ValidateRigSet) at every creation, 2 as the owners check them (CheckRigSet with the record their rig
// scene keeps, the parts not reloaded since they passed).
static void BM_RigInstanceCreate(benchmark::State& state)
{
    Rig rig;
    HRigContext context = 0;
    NewContextParams context_params;
    context_params.m_Context = &context;
    context_params.m_MaxRigInstanceCount = 1;
    NewContext(context_params);
    int64_t check = state.range(0);
    RigSetCheck kept;
    const uint32_t versions[3] = { 0, 0, 0 };
    for (auto _ : state)
    {
        Result fits = RESULT_OK;
        if (check == 1)
            fits = ValidateRigSet(&rig.skeleton, &rig.mesh_set, &rig.animation_set);
        else if (check == 2)
            fits = CheckRigSet(&kept, &rig.skeleton, &rig.mesh_set, &rig.animation_set, versions);
        if (fits != RESULT_OK)
        {
            state.SkipWithError("the rig does not fit together");
            break;
        }
        HRigInstance instance = 0;
        if (InstanceCreate(CreateParams(rig, context, &instance)) != RESULT_OK)
        {
            state.SkipWithError("instance creation failed");
            break;
        }
        InstanceDestroyParams d;
        d.m_Context = context;
        d.m_Instance = instance;
        InstanceDestroy(d);
    }
    DeleteContext(context);
}
BENCHMARK(BM_RigInstanceCreate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
