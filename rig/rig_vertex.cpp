// Skinned vertices: the local pose becomes model-space skinning matrices (one per influence), which
// skin the positions and normals of every visible attachment, written in draw order as unindexed
// triangles in the spine or the model layout.
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <string.h>
#include <xmmintrin.h>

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

    // The skinning loops are built twice, for baseline x86-64 and for processors with AVX2 and FMA (three-
    // operand forms, fused multiply-adds); the dynamic loader picks one when the program starts. Not under
    // ThreadSanitizer: the loader runs the chooser before the sanitizer's runtime is set up, and it faults.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define RIG_SKINNING_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define RIG_SKINNING_LOOP
#endif

    // ---- four-lane helpers: a Vector3, Point3 or Vector4, or one Matrix4 column, as one SSE register ----

    // The vector types are 16-byte aligned, so their loads and stores are the aligned forms.
    static inline __m128 Load(const Vector4& v) { return _mm_load_ps(&v.x); }
    static inline __m128 Load(const Vector3& v) { return _mm_load_ps(&v.x); }
    static inline void Store(Vector3* out, __m128 v) { _mm_store_ps(&out->x, v); }
    static inline __m128 LoadXYZ(const float* xyz, float w) { return _mm_setr_ps(xyz[0], xyz[1], xyz[2], w); }
    template <int LANE>
    static inline __m128 Splat(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(LANE, LANE, LANE, LANE)); }

    // The four columns of a Matrix4, or of a blend of them.
    struct Columns
    {
        __m128 c[4];

        Columns() { c[0] = c[1] = c[2] = c[3] = _mm_setzero_ps(); }
        explicit Columns(const Matrix4& m)
        {
            c[0] = Load(m.col0);
            c[1] = Load(m.col1);
            c[2] = Load(m.col2);
            c[3] = Load(m.col3);
        }
        // m * w.
        Columns(const Matrix4& m, float w)
        {
            __m128 s = _mm_set1_ps(w);
            c[0] = _mm_mul_ps(Load(m.col0), s);
            c[1] = _mm_mul_ps(Load(m.col1), s);
            c[2] = _mm_mul_ps(Load(m.col2), s);
            c[3] = _mm_mul_ps(Load(m.col3), s);
        }

        // this += m * w.
        void AddScaled(const Matrix4& m, float w)
        {
            __m128 s = _mm_set1_ps(w);
            c[0] = _mm_add_ps(c[0], _mm_mul_ps(Load(m.col0), s));
            c[1] = _mm_add_ps(c[1], _mm_mul_ps(Load(m.col1), s));
            c[2] = _mm_add_ps(c[2], _mm_mul_ps(Load(m.col2), s));
            c[3] = _mm_add_ps(c[3], _mm_mul_ps(Load(m.col3), s));
        }
        // this x v.
        __m128 Mul(__m128 v) const
        {
            __m128 xy = _mm_add_ps(_mm_mul_ps(c[0], Splat<0>(v)), _mm_mul_ps(c[1], Splat<1>(v)));
            return _mm_add_ps(xy, _mm_add_ps(_mm_mul_ps(c[2], Splat<2>(v)), _mm_mul_ps(c[3], Splat<3>(v))));
        }
        // this x (x, y, z, 1): the translation applies.
        __m128 MulPoint(__m128 v) const
        {
            __m128 xy = _mm_add_ps(_mm_mul_ps(c[0], Splat<0>(v)), _mm_mul_ps(c[1], Splat<1>(v)));
            return _mm_add_ps(xy, _mm_add_ps(_mm_mul_ps(c[2], Splat<2>(v)), c[3]));
        }
    };

    // The first three columns x direction v (x, y, z; the fourth lane of v is not read).
    static inline __m128 MulDirection(const __m128* columns, __m128 v)
    {
        __m128 r = _mm_mul_ps(columns[0], Splat<0>(v));
        r = _mm_add_ps(r, _mm_mul_ps(columns[1], Splat<1>(v)));
        return _mm_add_ps(r, _mm_mul_ps(columns[2], Splat<2>(v)));
    }

    // *out = a x b; out may be b.
    static inline void Multiply(const Matrix4& a, const Matrix4& b, Matrix4* out)
    {
        Columns lhs(a);
        for (int c = 0; c < 4; ++c)
            _mm_store_ps(&(*out)[c].x, lhs.Mul(Load(b[c])));
    }

    static void PoseToMatrix(const zvArray<Transform>& pose, zvArray<Matrix4>& out)
    {
        for (uint32_t i = 0; i < pose.Size(); ++i)
            out[i] = zvTransform::ToMatrix4(pose[i]);
    }

    // Transform form: scales multiply per axis down the chain; a bone that does not inherit scale keeps
    // its own.
    static void PoseToModelSpace(const zvRigRSF::Skeleton* skeleton, const zvArray<Transform>& pose,
                                 zvArray<Transform>& out)
    {
        out[0] = pose[0];
        for (uint32_t i = 1; i < pose.Size(); ++i)
        {
            const zvRigRSF::Bone& bone = skeleton->m_Bones.m_Data[i];
            out[i] = zvTransform::Mul(out[bone.m_Parent], pose[i]);
            if (!bone.m_InheritScale)
                out[i].m_Scale = pose[i].m_Scale;
        }
    }

    // Matrix form, in place: a bone that does not inherit scale first divides its rows by the parent's
    // column lengths, which the parent's matrix then puts back.
    static void PoseToModelSpace(const zvRigRSF::Skeleton* skeleton, zvArray<Matrix4>& m)
    {
        for (uint32_t i = 1; i < m.Size(); ++i)
        {
            const zvRigRSF::Bone& bone = skeleton->m_Bones.m_Data[i];
            const Matrix4& parent = m[bone.m_Parent];
            if (!bone.m_InheritScale)
            {
                Vector3 s = zvTransform::ExtractScale(parent);
                zvVectormath::Matrix3 upper = zvVectormath::prependScale(zvVectormath::recipPerElem(s),
                                                                         m[i].getUpper3x3());
                m[i].setUpper3x3(upper);
            }
            Multiply(parent, m[i], &m[i]);
        }
    }

    // With `fold` set each influence is fold x its pose matrix.
    static void PoseToInfluence(const zvArray<uint32_t>& pose_idx_to_influence, const zvArray<Matrix4>& pose_matrices,
                                const Matrix4* fold, zvArray<Matrix4>& influences)
    {
        if (!fold)
        {
            for (uint32_t i = 0; i < pose_matrices.Size(); ++i)
                influences[pose_idx_to_influence[i]] = pose_matrices[i];
            return;
        }
        for (uint32_t i = 0; i < pose_matrices.Size(); ++i)
            Multiply(*fold, pose_matrices[i], &influences[pose_idx_to_influence[i]]);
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

    // The sum of influence[bone_indices[j]] x weights[j] over the weights up to the first zero.
    // How many weights come before the first zero is found from the four compares at once (a NaN weight
    // is not zero).
    static inline Columns BlendInfluences(const Matrix4* influence, const float* weights, const uint32_t* bone_indices)
    {
        int zeros = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(weights), _mm_setzero_ps()));
        uint32_t count = (uint32_t)__builtin_ctz((unsigned)zeros | 16u);
        if (count == 0)
            return Columns();
        Columns blend(influence[bone_indices[0]], weights[0]);
        if (count > 1)
            blend.AddScaled(influence[bone_indices[1]], weights[1]);
        if (count > 2)
            blend.AddScaled(influence[bone_indices[2]], weights[2]);
        if (count > 3)
            blend.AddScaled(influence[bone_indices[3]], weights[3]);
        return blend;
    }

    // Skinned positions blend the influence matrices of each position once (weights up to the first zero)
    // and apply the blend to the position, then the model matrix, or with `folded` influences only its
    // translation; with `blends` set the blend's first three columns are kept for the normals of the
    // vertices that use the position.
    RIG_SKINNING_LOOP static void GeneratePositionData(const zvRigRSF::Mesh& mesh, const Matrix4& model_matrix,
                                                       const zvArray<Matrix4>& influences, bool folded, Vector3* out,
                                                       Matrix3* blends)
    {
        uint32_t position_count = mesh.m_Positions.m_Count / 3;
        const float* positions = mesh.m_Positions.m_Data;
        Columns model(model_matrix);
        if (mesh.m_BoneIndices.m_Count && !influences.Empty())
        {
            const float* weights = mesh.m_Weights.m_Data;
            const uint32_t* bone_indices = mesh.m_BoneIndices.m_Data;
            const Matrix4* influence = influences.Begin();
            for (uint32_t p = 0; p < position_count; ++p)
            {
                Columns blend = BlendInfluences(influence, weights + p * 4, bone_indices + p * 4);
                __m128 skinned = blend.MulPoint(LoadXYZ(positions + p * 3, 1.0f));
                Store(&out[p], folded ? _mm_add_ps(skinned, model.c[3]) : model.MulPoint(skinned));
                if (blends)
                {
                    Store(&blends[p].col0, blend.c[0]);
                    Store(&blends[p].col1, blend.c[1]);
                    Store(&blends[p].col2, blend.c[2]);
                }
            }
        }
        else
        {
            for (uint32_t p = 0; p < position_count; ++p)
                Store(&out[p], model.MulPoint(LoadXYZ(positions + p * 3, 1.0f)));
        }
    }

    // Scales each of the four vectors to unit length, leaving zero vectors alone. A squared length that
    // is a normal float takes the reciprocal square root estimate with one Newton step (within a few
    // units in the last place; square root and division cost several times as much); an infinite, tiny
    // or NaN one the exact 1 / sqrt, whose results the estimate would not keep. Each lane's result
    // depends on its own vector only.
    static inline void NormalizeNonZero(__m128 v[4])
    {
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 x = v[0], y = v[1], z = v[2], w = v[3];
        _MM_TRANSPOSE4_PS(x, y, z, w);
        __m128 length_sqr = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        __m128 non_zero = _mm_cmpgt_ps(length_sqr, _mm_setzero_ps());
        __m128 r = _mm_rsqrt_ps(length_sqr);
        __m128 half_length_sqr = _mm_mul_ps(_mm_set1_ps(0.5f), length_sqr);
        __m128 scale = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half_length_sqr, _mm_mul_ps(r, r))));
        // Zero lanes keep their vector below, whatever the estimate gave.
        __m128 estimated = _mm_or_ps(_mm_cmpeq_ps(length_sqr, _mm_setzero_ps()),
                                     _mm_and_ps(_mm_cmpge_ps(length_sqr, _mm_set1_ps(FLT_MIN)),
                                                _mm_cmple_ps(length_sqr, _mm_set1_ps(FLT_MAX))));
        if (_mm_movemask_ps(estimated) != 0xf)
        {
            __m128 exact = _mm_div_ps(one, _mm_sqrt_ps(length_sqr));
            scale = _mm_or_ps(_mm_and_ps(estimated, scale), _mm_andnot_ps(estimated, exact));
        }
        scale = _mm_or_ps(_mm_and_ps(non_zero, scale), _mm_andnot_ps(non_zero, one));
        v[0] = _mm_mul_ps(v[0], Splat<0>(scale));
        v[1] = _mm_mul_ps(v[1], Splat<1>(scale));
        v[2] = _mm_mul_ps(v[2], Splat<2>(scale));
        v[3] = _mm_mul_ps(v[3], Splat<3>(scale));
    }

    // Normalises v[0 .. count - 1] in place, four at a time: sqrt and division are the slow steps, and a
    // pass of its own keeps several groups of them in flight.
    RIG_SKINNING_LOOP static void NormalizeNonZero(Vector3* v, uint32_t count)
    {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            __m128 r[4] = {Load(v[i]), Load(v[i + 1]), Load(v[i + 2]), Load(v[i + 3])};
            NormalizeNonZero(r);
            for (uint32_t k = 0; k < 4; ++k)
                Store(&v[i + k], r[k]);
        }
        // The last one to three, with zeros for the rest of the group.
        __m128 r[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (uint32_t k = 0; i + k < count; ++k)
            r[k] = Load(v[i + k]);
        NormalizeNonZero(r);
        for (uint32_t k = 0; i + k < count; ++k)
            Store(&v[i + k], r[k]);
    }

    // Normals go through the blend of their position (null: unskinned), then the normal matrix, and are
    // normalised unless zero.
    RIG_SKINNING_LOOP static void GenerateNormalData(const zvRigRSF::Mesh& mesh, const Matrix4& normal_matrix,
                                                     const Matrix3* blends, Vector3* out)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        const float* normals = mesh.m_Normals.m_Data;
        const uint32_t* normals_indices = mesh.m_NormalsIndices.m_Data;
        const uint32_t* position_indices = mesh.m_PositionIndices.m_Data;
        Columns normal(normal_matrix);
        for (uint32_t j = 0; j < vertex_count; ++j)
        {
            __m128 n = LoadXYZ(normals + normals_indices[j] * 3, 0.0f);
            if (blends)
            {
                const Matrix3& blend = blends[position_indices[j]];
                __m128 columns[3] = {Load(blend.col0), Load(blend.col1), Load(blend.col2)};
                n = MulDirection(columns, n);
            }
            Store(&out[j], MulDirection(normal.c, n));
        }
        NormalizeNonZero(out, vertex_count);
    }

    // Positions and their normals in one pass, for skinned meshes whose normals are indexed like their
    // positions: the normal of a position goes through the same blend right away, so no blend is stored,
    // and normals are made once per position instead of once per vertex. The same products as the separate
    // passes; the normalisation keeps its own pass, where several square roots stay in flight.
    RIG_SKINNING_LOOP static void GeneratePositionAndNormalData(const zvRigRSF::Mesh& mesh, const Matrix4& model_matrix,
                                                                const Matrix4& normal_matrix,
                                                                const zvArray<Matrix4>& influences, bool folded,
                                                                Vector3* positions_out, Vector3* normals_out)
    {
        uint32_t count = mesh.m_Positions.m_Count / 3;
        const float* positions = mesh.m_Positions.m_Data;
        const float* normals = mesh.m_Normals.m_Data;
        const float* weights = mesh.m_Weights.m_Data;
        const uint32_t* bone_indices = mesh.m_BoneIndices.m_Data;
        const Matrix4* influence = influences.Begin();
        Columns model(model_matrix), normal(normal_matrix);
        if (folded)
        {
            for (uint32_t p = 0; p < count; ++p)
            {
                Columns blend = BlendInfluences(influence, weights + p * 4, bone_indices + p * 4);
                __m128 skinned = blend.MulPoint(LoadXYZ(positions + p * 3, 1.0f));
                Store(&positions_out[p], _mm_add_ps(skinned, model.c[3]));
                Store(&normals_out[p], MulDirection(normal.c, MulDirection(blend.c, LoadXYZ(normals + p * 3, 0.0f))));
            }
        }
        else
        {
            for (uint32_t p = 0; p < count; ++p)
            {
                Columns blend = BlendInfluences(influence, weights + p * 4, bone_indices + p * 4);
                __m128 skinned = blend.MulPoint(LoadXYZ(positions + p * 3, 1.0f));
                Store(&positions_out[p], model.MulPoint(skinned));
                Store(&normals_out[p], MulDirection(normal.c, MulDirection(blend.c, LoadXYZ(normals + p * 3, 0.0f))));
            }
        }
        NormalizeNonZero(normals_out, count);
    }

    static_assert(sizeof(RigModelVertex) == 32 && offsetof(RigModelVertex, v) == 16, "two four-float halves");

    // (x, y, z, u) and (v, nx, ny, nz): two unaligned stores of four lanes each.
    static inline void StoreModelVertex(RigModelVertex* out, __m128 p, const float* t, __m128 n)
    {
        __m128 uv = _mm_castpd_ps(_mm_load_sd((const double*)t));   // u v 0 0
        __m128 z_u = _mm_shuffle_ps(p, uv, _MM_SHUFFLE(0, 0, 2, 2));
        __m128 v_nx = _mm_shuffle_ps(uv, n, _MM_SHUFFLE(0, 0, 1, 1));
        _mm_storeu_ps(&out->x, _mm_shuffle_ps(p, z_u, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(&out->v, _mm_shuffle_ps(v_nx, n, _MM_SHUFFLE(2, 1, 2, 0)));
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

    // Normals are per vertex, or with `normals_by_position` per position like the positions.
    RIG_SKINNING_LOOP static RigModelVertex* WriteVertexData(const zvRigRSF::Mesh& mesh, const Vector3* positions,
                                                             const Vector3* normals, bool normals_by_position,
                                                             RigModelVertex* out)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        const uint32_t* position_indices = mesh.m_PositionIndices.m_Data;
        const uint32_t* texcoord_indices =
            mesh.m_Texcoord0Indices.m_Count ? mesh.m_Texcoord0Indices.m_Data : position_indices;
        const float* texcoords = mesh.m_Texcoord0.m_Data;
        const Vector3 up(0.0f, 0.0f, 1.0f);
        for (uint32_t j = 0; j < vertex_count; ++j, ++out)
        {
            uint32_t position = position_indices[j];
            StoreModelVertex(out, Load(positions[position]), texcoords + texcoord_indices[j] * 2,
                             Load(normals ? normals[normals_by_position ? position : j] : up));
        }
        return out;
    }

    static RigSpineModelVertex* WriteVertexData(const zvRigRSF::Mesh& mesh, const Vector3* positions, const float* color,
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

    // With `fold` set the influences are fold x the skinning matrices (see PrepareModelFold).
    RIG_SKINNING_LOOP static void ComputeInfluences(HRigContext context, HRigInstance instance, const Matrix4* fold)
    {
        const zvArray<Transform>& pose = instance->m_Pose;
        uint32_t bone_count = pose.Size();
        zvArray<Matrix4>& pose_matrices = context->m_ScratchPoseMatrixBuffer;
        zvArray<Matrix4>& influences = context->m_ScratchInfluenceMatrixBuffer;
        EnsureSize(pose_matrices, bone_count);
        // The scratch is shared by every instance: influences that no bone of this one maps to are the
        // identity (folded), not what an earlier instance left there.
        if (influences.Size() < instance->m_MaxBoneCount)
            EnsureSize(influences, instance->m_MaxBoneCount);
        Matrix4 unmapped = fold ? *fold : Matrix4::identity();
        for (uint32_t i = 0; i < influences.Size(); ++i)
            influences[i] = unmapped;

        if (instance->m_Skeleton->m_LocalBoneScaling)
        {
            zvArray<Transform>& model = context->m_ScratchPoseTransformBuffer;
            EnsureSize(model, bone_count);
            PoseToModelSpace(instance->m_Skeleton, pose, model);
            PoseToMatrix(model, pose_matrices);
        }
        else
        {
            PoseToMatrix(pose, pose_matrices);
            PoseToModelSpace(instance->m_Skeleton, pose_matrices);
        }

        const zvArray<RigBone>& bind_pose = *instance->m_BindPose;
        for (uint32_t i = 0; i < bone_count; ++i)
            Multiply(pose_matrices[i], bind_pose[i].m_ModelToLocal, &pose_matrices[i]);
        PoseToInfluence(*instance->m_PoseIdxToInfluence, pose_matrices, fold, influences);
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

        zvArray<Matrix4>& influences = context->m_ScratchInfluenceMatrixBuffer;
        bool skinned = instance->m_Skeleton && !instance->m_Pose.Empty() && instance->m_PoseIdxToInfluence &&
                       !instance->m_PoseIdxToInfluence->Empty();
        // Skinned meshes take `skin_normal_matrix` for their normals: K with folded influences.
        Matrix4 fold, skin_normal_matrix = normal_matrix;
        bool folded = skinned && PrepareModelFold(model_matrix, normal_matrix, &fold, &skin_normal_matrix);
        if (skinned)
            ComputeInfluences(context, instance, folded ? &fold : 0);
        else
            influences.SetSize(0);

        const zvRigRSF::MeshSet* mesh_set = instance->m_MeshSet;
        uint8_t* out = (uint8_t*)vertex_data_out;
        for (uint32_t p = 0; p < slot_count; ++p)
        {
            uint32_t slot = (uint32_t)instance->m_DrawOrder[p];
            int32_t mesh_index = GetActiveMeshIndex(instance, slot);
            if (mesh_index < 0)
                continue;
            const zvRigRSF::Mesh& mesh = mesh_set->m_MeshAttachments.m_Data[mesh_index];
            zvArray<Vector3>& positions = context->m_ScratchPositionBuffer;
            EnsureSize(positions, mesh.m_Positions.m_Count / 3);
            bool with_normals = format == RIG_VERTEX_FORMAT_MODEL && mesh.m_NormalsIndices.m_Count;
            bool skinned_mesh = mesh.m_BoneIndices.m_Count && !influences.Empty();
            if (with_normals && skinned_mesh && NormalsFollowPositions(mesh))
            {
                zvArray<Vector3>& normal_buffer = context->m_ScratchNormalBuffer;
                EnsureSize(normal_buffer, mesh.m_Positions.m_Count / 3);
                GeneratePositionAndNormalData(mesh, model_matrix, skin_normal_matrix, influences, folded,
                                              positions.Begin(), normal_buffer.Begin());
                out = (uint8_t*)WriteVertexData(mesh, positions.Begin(), normal_buffer.Begin(), true,
                                                (RigModelVertex*)out);
                continue;
            }
            Matrix3* blends = 0;
            if (with_normals && skinned_mesh)
            {
                EnsureSize(context->m_ScratchBlendMatrixBuffer, mesh.m_Positions.m_Count / 3);
                blends = context->m_ScratchBlendMatrixBuffer.Begin();
            }
            GeneratePositionData(mesh, model_matrix, influences, skinned_mesh && folded, positions.Begin(), blends);

            if (format == RIG_VERTEX_FORMAT_MODEL)
            {
                const Vector3* normals = 0;
                if (with_normals)
                {
                    zvArray<Vector3>& normal_buffer = context->m_ScratchNormalBuffer;
                    EnsureSize(normal_buffer, mesh.m_PositionIndices.m_Count);
                    GenerateNormalData(mesh, blends ? skin_normal_matrix : normal_matrix, blends, normal_buffer.Begin());
                    normals = normal_buffer.Begin();
                }
                out = (uint8_t*)WriteVertexData(mesh, positions.Begin(), normals, false, (RigModelVertex*)out);
            }
            else
            {
                const float* slot_color = instance->m_MeshSlotPose[slot].m_SlotColor;
                const float* mesh_color = mesh.m_MeshColor.m_Count >= 4 ? mesh.m_MeshColor.m_Data : white;
                float vertex_color[4];
                for (uint32_t c = 0; c < 4; ++c)
                    vertex_color[c] = slot_color[c] * mesh_color[c] * color[c];
                out = (uint8_t*)WriteVertexData(mesh, positions.Begin(), vertex_color, (RigSpineModelVertex*)out);
            }
        }
        return out;
    }
}
