// Skinned vertices: the local pose becomes model-space skinning matrices (one per influence), which
// skin the positions and normals of every visible attachment, written in draw order as unindexed
// triangles in the spine or the model layout. The skinning passes are in rig_skinning.inc, built here
// twice (baseline x86-64, and AVX2 with FMA where the processor has them).
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <string.h>
#include <immintrin.h>

#include "zvlib/math.h"

#include "rig/rig_private.h"

namespace zvRig
{
    using zvTransform::Transform;
    using zvVectormath::Matrix3;

    template <typename T>
    static void EnsureSize(zvArray<T>& array, uint32_t size)
    {
        if (array.Capacity() < size)
            array.OffsetCapacity((int32_t)(size - array.Capacity()));
        array.SetSize(size);
    }

    uint32_t GetVertexCount(HRigInstance instance)
    {
        if (!instance->m_MeshEntry || !instance->m_DoRender)
            return 0;
        uint32_t count = 0;
        for (uint32_t slot = 0; slot < instance->m_MeshSlotPose.Size(); ++slot)
        {
            int32_t mesh = GetActiveMeshIndex(instance, slot);
            if (mesh >= 0)
                count += instance->m_MeshSet->m_MeshAttachments.m_Data[mesh].m_PositionIndices.m_Count;
        }
        return count;
    }


    // Skinning folds the model matrix into the influences: its upper 3x3 A goes into every influence matrix
    // once per instance, and a skinned position then takes only the model's translation. The blends then
    // hold A B instead of B, so normals go through K = N A^-1 (N the normal matrix, K made in double)
    // instead of N. For any weights this is the same sum as applying the model after the blend, with other
    // rounding. An A that is singular or so badly conditioned that A^-1 would cost precision keeps the
    // model applied per position (returns false).
    static bool PrepareModelFold(const Matrix4& model, const Matrix4& normal, Matrix4* upper, Matrix4* normal_after_fold)
    {
        double a[3][3], inv[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] = model[c][r];
        double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        if (!(fabs(det) > 0.0) || !isfinite(det))
            return false;
        double d = 1.0 / det;
        inv[0][0] = c00 * d;
        inv[1][0] = c01 * d;
        inv[2][0] = c02 * d;
        inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * d;
        inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * d;
        inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * d;
        inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * d;
        inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * d;
        inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * d;
        double norm = 0.0, inv_norm = 0.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                norm += a[r][c] * a[r][c];
                inv_norm += inv[r][c] * inv[r][c];
            }
        // Frobenius condition estimate: folded normals lose about this factor of float precision.
        if (!(norm * inv_norm < 1e4))
            return false;
        *upper = Matrix4(model.getUpper3x3(), Vector3(0.0f));
        *normal_after_fold = Matrix4(0.0f);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                double k = 0.0;
                for (int j = 0; j < 3; ++j)
                    k += (double)normal[j][r] * inv[j][c];
                (*normal_after_fold)[c][r] = (float)k;
            }
        return true;
    }

    // True when the mesh's normals can be made per position: indexed as its positions, one per position.
    static bool NormalsFollowPositions(const zvRigRSF::Mesh& mesh)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        if (mesh.m_NormalsIndices.m_Count != vertex_count || mesh.m_Normals.m_Count / 3 < mesh.m_Positions.m_Count / 3)
            return false;
        return mesh.m_NormalsIndices.m_Data == mesh.m_PositionIndices.m_Data ||
               memcmp(mesh.m_NormalsIndices.m_Data, mesh.m_PositionIndices.m_Data, vertex_count * sizeof(uint32_t)) == 0;
    }

    static inline void GetTexcoord(const zvRigRSF::Mesh& mesh, uint32_t j, float* u, float* v)
    {
        uint32_t t = mesh.m_Texcoord0Indices.m_Count ? mesh.m_Texcoord0Indices.m_Data[j] : mesh.m_PositionIndices.m_Data[j];
        *u = mesh.m_Texcoord0.m_Data[t * 2];
        *v = mesh.m_Texcoord0.m_Data[t * 2 + 1];
    }


    static RigSpineModelVertex* WriteSpineVertexData(const zvRigRSF::Mesh& mesh, const Vector3* positions, const float* color,
                                                     RigSpineModelVertex* out)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        for (uint32_t j = 0; j < vertex_count; ++j, ++out)
        {
            const Vector3& p = positions[mesh.m_PositionIndices.m_Data[j]];
            out->x = p.x;
            out->y = p.y;
            out->z = p.z;
            GetTexcoord(mesh, j, &out->u, &out->v);
            out->r = color[0];
            out->g = color[1];
            out->b = color[2];
            out->a = color[3];
        }
        return out;
    }

    // The skinning passes for baseline x86-64, and for processors with AVX2 and FMA: the second copy is
    // compiled for those instructions (RIG_SKINNING_AVX2_FMA selects its 256-bit and fused forms) and runs
    // only where the processor reports both. Chosen here at run time rather than by the dynamic loader, so
    // that the baseline copy can be asked for (SetBaselineSkinning) and works under every sanitizer.
    namespace Baseline
    {
#include "rig/rig_skinning.inc"
    }

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define RIG_AVX2_FMA 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#define RIG_SKINNING_AVX2_FMA 1
    namespace Avx2Fma
    {
#include "rig/rig_skinning.inc"
    }
#undef RIG_SKINNING_AVX2_FMA
#pragma GCC pop_options
#endif

    static bool g_BaselineSkinning = false;

    void SetBaselineSkinning(bool baseline) { g_BaselineSkinning = baseline; }

    bool SkinningUsesAvx2Fma()
    {
#ifdef RIG_AVX2_FMA
        static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        return supported && !g_BaselineSkinning;
#else
        return false;
#endif
    }

    void* GenerateVertexData(HRigContext context, HRigInstance instance, const Matrix4& model_matrix,
                             const Matrix4& normal_matrix, const Vector4& color, RigVertexFormat format,
                             void* vertex_data_out)
    {
        const zvRigRSF::MeshEntry* entry = instance->m_MeshEntry;
        uint32_t slot_count = instance->m_MeshSlotPose.Size();
        if (!entry || !instance->m_DoRender || slot_count == 0)
            return vertex_data_out;
        if (slot_count == 1 && GetActiveMeshIndex(instance, 0) < 0)
            return vertex_data_out;

        bool skinned = instance->m_Skeleton && !instance->m_Pose.Empty() && instance->m_PoseIdxToInfluence &&
                       !instance->m_PoseIdxToInfluence->Empty();
        // Skinned meshes take `skin_normal_matrix` for their normals: K with folded influences.
        Matrix4 fold, skin_normal_matrix = normal_matrix;
        bool folded = skinned && PrepareModelFold(model_matrix, normal_matrix, &fold, &skin_normal_matrix);
#ifdef RIG_AVX2_FMA
        if (SkinningUsesAvx2Fma())
            return Avx2Fma::GenerateVertices(context, instance, model_matrix, normal_matrix, folded ? &fold : 0,
                                             skin_normal_matrix, skinned, color, format, vertex_data_out);
#endif
        return Baseline::GenerateVertices(context, instance, model_matrix, normal_matrix, folded ? &fold : 0,
                                          skin_normal_matrix, skinned, color, format, vertex_data_out);
    }
}
