// Skinned vertices of the two-bone rig against numpy for both model-space forms, colours, counts and
// draw order of the output. Every test runs with each build of the skinning passes: the AVX2 and FMA one
// (where the processor has them) and the baseline x86-64 one.
#include <math.h>
#include <string.h>

#include "rig/rig_private.h"
#include "rig/test/rig_test_util.h"

using namespace zvRig;

class RigVertex : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { SetBaselineSkinning(GetParam()); }
    void TearDown() override { SetBaselineSkinning(false); }
};

struct SkinCase
{
    const char* form;
    bool local_bone_scaling;
};

TEST_P(RigVertex, LinearBlendSkinningMatchesReference)
{
    for (SkinCase c : {SkinCase{"matrix", false}, SkinCase{"transform", true}})
    {
        RigData data("skin_skeleton", "skin_animations", "skin_mesh_set");
        data.m_Skeleton->m_LocalBoneScaling = c.local_bone_scaling;
        RigContextScope scope;
        HRigInstance instance = scope.Create(data.Params(0, 0, 300));
        ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
        Update(scope.m_Context, 0.25f);
        ASSERT_EQ(6u, GetVertexCount(instance));
        Matrix4 model = OracleMatrix("model_matrix");
        Matrix4 normal = OracleMatrix("normal_matrix");

        RigModelVertex vertices[6];
        void* end = GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL,
                                       vertices);
        EXPECT_EQ((void*)(vertices + 6), end);
        std::vector<float> positions = Oracle(std::string("skin_") + c.form + "_positions");
        std::vector<float> normals = Oracle(std::string("skin_") + c.form + "_normals");
        const uint32_t position_of[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t j = 0; j < 6; ++j)
        {
            std::vector<float> p(positions.begin() + position_of[j] * 3, positions.begin() + position_of[j] * 3 + 3);
            std::vector<float> n(normals.begin() + j * 3, normals.begin() + j * 3 + 3);
            ExpectNear(p, &vertices[j].x, 3, 1e-4f, std::string(c.form) + " position " + std::to_string(j));
            ExpectNear(n, &vertices[j].nx, 3, 1e-4f, std::string(c.form) + " normal " + std::to_string(j));
            EXPECT_NEAR(1.0f, vertices[j].nx * vertices[j].nx + vertices[j].ny * vertices[j].ny + vertices[j].nz * vertices[j].nz, 1e-5f);
        }
        EXPECT_FLOAT_EQ(1.0f, vertices[2].u);
        EXPECT_FLOAT_EQ(1.0f, vertices[5].v);

        // Spine layout: slot (1, 0.5, 1, 0.5) x mesh (0.5, 1, 1, 1) x argument (1, 1, 0.5, 1).
        RigSpineModelVertex spine[6];
        GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1, 1, 0.5f, 1), RIG_VERTEX_FORMAT_SPINE, spine);
        for (uint32_t j = 0; j < 6; ++j)
        {
            EXPECT_FLOAT_EQ(vertices[j].x, spine[j].x);
            float rgba[4] = {spine[j].r, spine[j].g, spine[j].b, spine[j].a};
            ExpectNear({0.5f, 0.5f, 0.5f, 0.5f}, rgba, 4, 1e-6f, "colour");
        }
    }
}

// Meshes whose normals are indexed like their positions are skinned on a shorter path (a normal per
// position); the same rig laid out that way, with shared positions or with one position per vertex, gives
// the same vertices, bit for bit, as the per-vertex normals of the fixture, for both model-space forms.
TEST_P(RigVertex, MeshLayoutsSkinAlike)
{
    for (bool local_bone_scaling : {false, true})
    {
        RigData data("skin_skeleton", "skin_animations", "skin_mesh_set");
        data.m_Skeleton->m_LocalBoneScaling = local_bone_scaling;
        RigContextScope scope;
        HRigInstance instance = scope.Create(data.Params(0, 0, 300));
        ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
        Update(scope.m_Context, 0.25f);
        Matrix4 model = OracleMatrix("model_matrix");
        Matrix4 normal = OracleMatrix("normal_matrix");
        zvRigRSF::Mesh& mesh = data.m_MeshSet->m_MeshAttachments.m_Data[0];
        const zvRigRSF::Mesh original = mesh;
        RigModelVertex reference[6];
        GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, reference);

        // Normals per position: the fixture's vertices of one position share its normal.
        std::vector<uint32_t> position_indices(original.m_PositionIndices.m_Data,
                                               original.m_PositionIndices.m_Data + original.m_PositionIndices.m_Count);
        std::vector<float> position_normals;
        for (uint32_t p = 0; p < 4; ++p)
        {
            uint32_t j = 0;
            while (position_indices[j] != p)
                ++j;
            const float* n = original.m_Normals.m_Data + original.m_NormalsIndices.m_Data[j] * 3;
            position_normals.insert(position_normals.end(), n, n + 3);
        }
        mesh.m_Normals.m_Data = position_normals.data();
        mesh.m_Normals.m_Count = (uint32_t)position_normals.size();
        mesh.m_NormalsIndices.m_Data = position_indices.data();
        RigModelVertex by_position[6];
        GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, by_position);
        EXPECT_EQ(0, memcmp(reference, by_position, sizeof(reference))) << "normals per position";

        // One position per vertex, in vertex order, texture coordinates through their own indices.
        std::vector<float> positions, normals, weights;
        std::vector<uint32_t> bones, in_order;
        for (uint32_t j = 0; j < 6; ++j)
        {
            uint32_t p = position_indices[j];
            positions.insert(positions.end(), original.m_Positions.m_Data + p * 3, original.m_Positions.m_Data + p * 3 + 3);
            const float* n = original.m_Normals.m_Data + original.m_NormalsIndices.m_Data[j] * 3;
            normals.insert(normals.end(), n, n + 3);
            weights.insert(weights.end(), original.m_Weights.m_Data + p * 4, original.m_Weights.m_Data + p * 4 + 4);
            bones.insert(bones.end(), original.m_BoneIndices.m_Data + p * 4, original.m_BoneIndices.m_Data + p * 4 + 4);
            in_order.push_back(j);
        }
        mesh.m_Positions.m_Data = positions.data();
        mesh.m_Positions.m_Count = (uint32_t)positions.size();
        mesh.m_Normals.m_Data = normals.data();
        mesh.m_Normals.m_Count = (uint32_t)normals.size();
        mesh.m_Weights.m_Data = weights.data();
        mesh.m_Weights.m_Count = (uint32_t)weights.size();
        mesh.m_BoneIndices.m_Data = bones.data();
        mesh.m_BoneIndices.m_Count = (uint32_t)bones.size();
        mesh.m_PositionIndices.m_Data = in_order.data();
        mesh.m_NormalsIndices.m_Data = in_order.data();
        mesh.m_Texcoord0Indices.m_Data = position_indices.data();
        mesh.m_Texcoord0Indices.m_Count = (uint32_t)position_indices.size();
        RigModelVertex in_vertex_order[6];
        GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL,
                           in_vertex_order);
        EXPECT_EQ(0, memcmp(reference, in_vertex_order, sizeof(reference))) << "positions in vertex order";
        mesh = original;
    }
}

// The model matrix applies to skinned vertices as if after the skinning, for any model: one that is
// well conditioned, one that flattens z (singular) and one that squeezes y a thousandfold. Positions are
// the model matrix times those of an identity model, normals the normal matrix times those, normalised.
TEST_P(RigVertex, ModelMatrixActsAfterSkinning)
{
    struct ModelCase
    {
        const char* what;
        Matrix4 model;
        Matrix4 normal;
    };
    Matrix4 turned = Matrix4::rotation(0.7f, zvVectormath::normalize(Vector3(1.0f, 2.0f, -0.5f))) *
                     Matrix4::translation(Vector3(3.0f, -1.0f, 2.0f)) * Matrix4::scale(Vector3(2.0f, 0.5f, 1.5f));
    Matrix4 squeezed = Matrix4::rotationZ(0.3f) * Matrix4::scale(Vector3(1.0f, 0.001f, 1.0f));
    const ModelCase cases[] = {
        {"well conditioned", turned, zvVectormath::transpose(zvVectormath::inverse(turned))},
        {"flat along z", Matrix4::translation(Vector3(0.0f, 0.0f, 4.0f)) * Matrix4::scale(Vector3(1.0f, 1.0f, 0.0f)),
         Matrix4::rotationX(0.4f)},
        {"squeezed along y", squeezed, zvVectormath::transpose(zvVectormath::inverse(squeezed))},
    };
    RigData data("skin_skeleton", "skin_animations", "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    Update(scope.m_Context, 0.25f);
    RigModelVertex base[6];
    GenerateVertexData(scope.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f),
                       RIG_VERTEX_FORMAT_MODEL, base);
    for (const ModelCase& c : cases)
    {
        RigModelVertex v[6];
        GenerateVertexData(scope.m_Context, instance, c.model, c.normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, v);
        for (uint32_t j = 0; j < 6; ++j)
        {
            const double p[3] = {base[j].x, base[j].y, base[j].z};
            const double n[3] = {base[j].nx, base[j].ny, base[j].nz};
            double mp[3], nn[3], length = 0.0;
            for (int r = 0; r < 3; ++r)
            {
                mp[r] = c.model[3][r];
                nn[r] = 0.0;
                for (int k = 0; k < 3; ++k)
                {
                    mp[r] += (double)c.model[k][r] * p[k];
                    nn[r] += (double)c.normal[k][r] * n[k];
                }
                length += nn[r] * nn[r];
            }
            length = sqrt(length);
            const float got_p[3] = {v[j].x, v[j].y, v[j].z}, got_n[3] = {v[j].nx, v[j].ny, v[j].nz};
            for (int r = 0; r < 3; ++r)
            {
                EXPECT_NEAR(mp[r], got_p[r], 1e-5 * (1.0 + fabs(mp[r]))) << c.what << " position " << j << "." << r;
                EXPECT_NEAR(nn[r] / length, got_n[r], 1e-5) << c.what << " normal " << j << "." << r;
            }
        }
    }
}

// The influence matrices are scratch that all instances of a context share. An influence that none of an
// instance's bones maps to is the identity for that instance, whatever another instance left there.
TEST_P(RigVertex, UnmappedInfluencesAreTheIdentity)
{
    RigData full("skin_skeleton", "skin_animations", "skin_mesh_set");
    RigData partial("skin_skeleton", "skin_animations", "skin_mesh_set");
    ASSERT_GE(partial.m_PoseIdxToInfluence.Size(), 2u);
    for (uint32_t i = 0; i < partial.m_PoseIdxToInfluence.Size(); ++i)
        partial.m_PoseIdxToInfluence[i] = 0; // influence 1 and up: no bone
    RigModelVertex alone[6], after_other[6], other[6];
    {
        RigContextScope scope;
        HRigInstance instance = scope.Create(partial.Params(0, 0, 300));
        ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
        Update(scope.m_Context, 0.25f);
        GenerateVertexData(scope.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f),
                           RIG_VERTEX_FORMAT_MODEL, alone);
    }
    RigContextScope scope;
    HRigInstance first = scope.Create(full.Params(0, 0, 300));
    HRigInstance second = scope.Create(partial.Params(0, 0, 300));
    for (HRigInstance instance : {first, second})
        ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    Update(scope.m_Context, 0.25f);
    GenerateVertexData(scope.m_Context, first, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f),
                       RIG_VERTEX_FORMAT_MODEL, other);
    GenerateVertexData(scope.m_Context, second, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f),
                       RIG_VERTEX_FORMAT_MODEL, after_other);
    EXPECT_EQ(0, memcmp(alone, after_other, sizeof(alone)));
    // The two instances do differ, so the other one did leave something else in the scratch.
    EXPECT_NE(0, memcmp(other, after_other, sizeof(other)));
}

TEST_P(RigVertex, UnskinnedAndEmptyCases)
{
    RigData data(0, 0, "skin_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    Matrix4 model = Matrix4::translation(Vector3(10, 0, 0));
    RigModelVertex v[6];
    GenerateVertexData(scope.m_Context, instance, model, Matrix4::identity(), Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, v);
    // No bones: positions only through the model matrix.
    EXPECT_FLOAT_EQ(11.0f, v[1].x);
    EXPECT_FLOAT_EQ(0.5f, v[5].z);
    EXPECT_FLOAT_EQ(0.8f, v[2].nz);

    // Without normal indices the model layout carries (0, 0, 1).
    data.m_MeshSet->m_MeshAttachments.m_Data[0].m_NormalsIndices.m_Count = 0;
    GenerateVertexData(scope.m_Context, instance, model, Matrix4::identity(), Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, v);
    EXPECT_EQ(1.0f, v[2].nz);
    EXPECT_EQ(0.0f, v[2].nx);

    // The single slot shows nothing: no vertices, the pointer comes back unchanged.
    ASSERT_EQ(RESULT_OK, SetMesh(instance, 310));
    EXPECT_EQ(0u, GetVertexCount(instance));
    EXPECT_EQ((void*)v, GenerateVertexData(scope.m_Context, instance, model, Matrix4::identity(), Vector4(1.0f),
                                            RIG_VERTEX_FORMAT_SPINE, v));
}

TEST_P(RigVertex, VerticesComeInDrawOrder)
{
    RigData data("ik_skeleton", "players_animations", "slots_mesh_set");
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 400));
    ASSERT_EQ(RESULT_OK, PlayAnimation(instance, 510, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    Update(scope.m_Context, 0.1f);
    ASSERT_EQ(12u, GetVertexCount(instance));
    RigSpineModelVertex v[12];
    GenerateVertexData(scope.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f),
                       RIG_VERTEX_FORMAT_SPINE, v);
    // Slot k's attachment lies at x = k; slot 3 is drawn second. Slot 1 is red.
    const float expected_x[4] = {0, 3, 1, 2};
    for (uint32_t t = 0; t < 4; ++t)
        EXPECT_FLOAT_EQ(expected_x[t], v[t * 3].x) << t;
    EXPECT_FLOAT_EQ(0.0f, v[6].g);
}

// A longer mesh whose vertex j takes position j, with every count of weights (none to four) and a zero
// normal among the others, under a model that folds into the influences and one that does not.
struct LongMesh
{
    // Neighbours with the same number of weights in the first half, with different numbers in the second.
    static uint32_t UsedWeights(uint32_t p, uint32_t count) { return p < count / 2 ? (p / 2) % 5 : p % 5; }

    std::vector<float> positions, normals, reversed_normals, weights, texcoords;
    std::vector<uint32_t> bones, in_order, reversed;

    explicit LongMesh(uint32_t count)
    {
        for (uint32_t p = 0; p < count; ++p)
        {
            positions.insert(positions.end(), {0.3f * p - 2.0f, 0.1f * (p % 5), 0.05f * (p % 3) - 0.02f});
            if (p == 7)
                normals.insert(normals.end(), {0.0f, 0.0f, 0.0f});
            else
                normals.insert(normals.end(), {0.1f * (p % 4), 1.0f - 0.05f * p, 0.5f});
            uint32_t used = UsedWeights(p, count);
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            for (uint32_t k = 0; k < 4; ++k)
            {
                weights.push_back(k < used ? w[k] : 0.0f);
                bones.push_back((p + k) % 2);
            }
            texcoords.insert(texcoords.end(), {0.01f * p, 1.0f - 0.01f * p});
            in_order.push_back(p);
            reversed.push_back(count - 1 - p);
        }
        reversed_normals.resize(normals.size());
        for (uint32_t p = 0; p < count; ++p)
            for (uint32_t c = 0; c < 3; ++c)
                reversed_normals[(count - 1 - p) * 3 + c] = normals[p * 3 + c];
    }

    // Normals per position (the in-order path), or per vertex through their own indices.
    void Apply(zvRigRSF::Mesh& mesh, bool per_vertex_normals)
    {
        uint32_t count = (uint32_t)in_order.size();
        mesh = zvRigRSF::Mesh{};
        mesh.m_Positions.m_Data = positions.data();
        mesh.m_Positions.m_Count = count * 3;
        mesh.m_Normals.m_Data = per_vertex_normals ? reversed_normals.data() : normals.data();
        mesh.m_Normals.m_Count = count * 3;
        mesh.m_NormalsIndices.m_Data = per_vertex_normals ? reversed.data() : in_order.data();
        mesh.m_NormalsIndices.m_Count = count;
        mesh.m_PositionIndices.m_Data = in_order.data();
        mesh.m_PositionIndices.m_Count = count;
        mesh.m_Texcoord0.m_Data = texcoords.data();
        mesh.m_Texcoord0.m_Count = count * 2;
        mesh.m_Weights.m_Data = weights.data();
        mesh.m_Weights.m_Count = count * 4;
        mesh.m_BoneIndices.m_Data = bones.data();
        mesh.m_BoneIndices.m_Count = count * 4;
    }
};

static std::vector<RigModelVertex> SkinLongMesh(uint32_t count, bool per_vertex_normals, const Matrix4& model,
                                                const Matrix4& normal)
{
    RigData data("skin_skeleton", "skin_animations", "skin_mesh_set");
    zvRigRSF::Mesh& mesh = data.m_MeshSet->m_MeshAttachments.m_Data[0];
    const zvRigRSF::Mesh original = mesh;
    LongMesh long_mesh(count);
    long_mesh.Apply(mesh, per_vertex_normals);
    RigContextScope scope;
    HRigInstance instance = scope.Create(data.Params(0, 0, 300));
    std::vector<RigModelVertex> v(count);
    if (PlayAnimation(instance, 200, PLAYBACK_LOOP_FORWARD, 0, 0, 1) == RESULT_OK)
    {
        Update(scope.m_Context, 0.25f);
        EXPECT_EQ(count, GetVertexCount(instance));
        GenerateVertexData(scope.m_Context, instance, model, normal, Vector4(1.0f), RIG_VERTEX_FORMAT_MODEL, v.data());
    }
    mesh = original;
    return v;
}

struct LongMeshModel
{
    const char* what;
    Matrix4 model, normal;
};

static std::vector<LongMeshModel> LongMeshModels()
{
    Matrix4 turned = Matrix4::rotation(1.1f, zvVectormath::normalize(Vector3(0.3f, -0.7f, 1.0f))) *
                     Matrix4::translation(Vector3(1.5f, -2.0f, 0.25f)) * Matrix4::scale(Vector3(1.25f, 0.5f, 2.0f));
    Matrix4 squeezed = Matrix4::rotationZ(0.3f) * Matrix4::scale(Vector3(1.0f, 0.001f, 1.0f));
    return {{"folded model", turned, zvVectormath::transpose(zvVectormath::inverse(turned))},
            {"model applied per position", squeezed, zvVectormath::transpose(zvVectormath::inverse(squeezed))}};
}

// Vertices made in one pass over the positions in order equal, bit for bit, those of the per-vertex
// normal passes, for lengths that leave zero to three vertices after the last group of four; normals are
// of unit length, zero ones stay zero.
TEST_P(RigVertex, VerticesInOrderMatchPerVertexPasses)
{
    for (const LongMeshModel& m : LongMeshModels())
        for (uint32_t count : {21u, 22u, 23u, 24u})
        {
            std::vector<RigModelVertex> in_order = SkinLongMesh(count, false, m.model, m.normal);
            std::vector<RigModelVertex> per_vertex = SkinLongMesh(count, true, m.model, m.normal);
            EXPECT_EQ(0, memcmp(in_order.data(), per_vertex.data(), count * sizeof(RigModelVertex)))
                << m.what << ", " << count << " vertices";
            for (uint32_t j = 0; j < count; ++j)
            {
                const RigModelVertex& v = in_order[j];
                double length = sqrt((double)v.nx * v.nx + (double)v.ny * v.ny + (double)v.nz * v.nz);
                // No weights skin to nothing, normal included.
                bool zero = j == 7 || LongMesh::UsedWeights(j, count) == 0;
                EXPECT_NEAR(zero ? 0.0 : 1.0, length, 1e-6) << m.what << " normal " << j;
                EXPECT_FLOAT_EQ(0.01f * j, v.u);
            }
        }
}

// The AVX2 and FMA build rounds differently from the baseline one, by no more than a few units in the last
// place of the results.
TEST(RigSkinningBuilds, AgreeWithinRounding)
{
    if (!SkinningUsesAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA here: one build only";
    for (const LongMeshModel& m : LongMeshModels())
        for (bool per_vertex_normals : {false, true})
        {
            std::vector<RigModelVertex> native = SkinLongMesh(23, per_vertex_normals, m.model, m.normal);
            SetBaselineSkinning(true);
            std::vector<RigModelVertex> baseline = SkinLongMesh(23, per_vertex_normals, m.model, m.normal);
            SetBaselineSkinning(false);
            for (uint32_t j = 0; j < 23; ++j)
            {
                const float* a = &native[j].x;
                const float* b = &baseline[j].x;
                for (int k = 0; k < 8; ++k)
                    EXPECT_NEAR(a[k], b[k], 2e-6 * (1.0 + fabs(b[k]))) << m.what << " vertex " << j << " float " << k;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Builds, RigVertex, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Baseline" : "Native"; });
