// Skinned vertices: the local pose becomes model-space skinning matrices (one per influence), which
// skin the positions and normals of every visible attachment, written in draw order as unindexed
// triangles in the spine or the model layout.
#include <string.h>

#include "rig/rig_private.h"

namespace zvRig
{
    using zvTransform::Transform;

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
            m[i] = parent * m[i];
        }
    }

    static void PoseToInfluence(const zvArray<uint32_t>& pose_idx_to_influence, const zvArray<Matrix4>& pose_matrices,
                                zvArray<Matrix4>& influences)
    {
        for (uint32_t i = 0; i < pose_matrices.Size(); ++i)
            influences[pose_idx_to_influence[i]] = pose_matrices[i];
    }

    static void GeneratePositionData(const zvRigRSF::Mesh& mesh, const Matrix4& model_matrix,
                                     const zvArray<Matrix4>& influences, Vector3* out)
    {
        uint32_t position_count = mesh.m_Positions.m_Count / 3;
        const float* positions = mesh.m_Positions.m_Data;
        if (mesh.m_BoneIndices.m_Count && !influences.Empty())
        {
            const float* weights = mesh.m_Weights.m_Data;
            const uint32_t* bone_indices = mesh.m_BoneIndices.m_Data;
            const Matrix4* influence = influences.Begin();
            for (uint32_t p = 0; p < position_count; ++p)
            {
                Point3 v(positions[p * 3], positions[p * 3 + 1], positions[p * 3 + 2]);
                Vector4 sum(0.0f);
                for (uint32_t j = 0; j < 4; ++j)
                {
                    float w = weights[p * 4 + j];
                    if (w == 0.0f)
                        break;
                    sum += (influence[bone_indices[p * 4 + j]] * v) * w;
                }
                out[p] = (model_matrix * Point3(sum.x, sum.y, sum.z)).getXYZ();
            }
        }
        else
        {
            for (uint32_t p = 0; p < position_count; ++p)
                out[p] = (model_matrix * Point3(positions[p * 3], positions[p * 3 + 1], positions[p * 3 + 2])).getXYZ();
        }
    }

    static void GenerateNormalData(const zvRigRSF::Mesh& mesh, const Matrix4& normal_matrix,
                                   const zvArray<Matrix4>& influences, Vector3* out)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        const float* normals = mesh.m_Normals.m_Data;
        bool skinned = mesh.m_BoneIndices.m_Count && !influences.Empty();
        for (uint32_t j = 0; j < vertex_count; ++j)
        {
            uint32_t ni = mesh.m_NormalsIndices.m_Data[j];
            Vector3 n(normals[ni * 3], normals[ni * 3 + 1], normals[ni * 3 + 2]);
            Vector3 r;
            if (skinned)
            {
                uint32_t p = mesh.m_PositionIndices.m_Data[j];
                Vector4 sum(0.0f);
                for (uint32_t k = 0; k < 4; ++k)
                {
                    float w = mesh.m_Weights.m_Data[p * 4 + k];
                    if (w == 0.0f)
                        break;
                    sum += (influences[mesh.m_BoneIndices.m_Data[p * 4 + k]] * n) * w;
                }
                r = (normal_matrix * Vector3(sum.x, sum.y, sum.z)).getXYZ();
            }
            else
            {
                r = (normal_matrix * n).getXYZ();
            }
            if (zvVectormath::lengthSqr(r) > 0.0f)
                r = zvVectormath::normalize(r);
            out[j] = r;
        }
    }

    static inline void GetTexcoord(const zvRigRSF::Mesh& mesh, uint32_t j, float* u, float* v)
    {
        uint32_t t = mesh.m_Texcoord0Indices.m_Count ? mesh.m_Texcoord0Indices.m_Data[j] : mesh.m_PositionIndices.m_Data[j];
        *u = mesh.m_Texcoord0.m_Data[t * 2];
        *v = mesh.m_Texcoord0.m_Data[t * 2 + 1];
    }

    static RigModelVertex* WriteVertexData(const zvRigRSF::Mesh& mesh, const Vector3* positions, const Vector3* normals,
                                           RigModelVertex* out)
    {
        uint32_t vertex_count = mesh.m_PositionIndices.m_Count;
        for (uint32_t j = 0; j < vertex_count; ++j, ++out)
        {
            const Vector3& p = positions[mesh.m_PositionIndices.m_Data[j]];
            out->x = p.x;
            out->y = p.y;
            out->z = p.z;
            GetTexcoord(mesh, j, &out->u, &out->v);
            if (normals)
            {
                out->nx = normals[j].x;
                out->ny = normals[j].y;
                out->nz = normals[j].z;
            }
            else
            {
                out->nx = 0.0f;
                out->ny = 0.0f;
                out->nz = 1.0f;
            }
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

    static void ComputeInfluences(HRigContext context, HRigInstance instance)
    {
        const zvArray<Transform>& pose = instance->m_Pose;
        uint32_t bone_count = pose.Size();
        zvArray<Matrix4>& pose_matrices = context->m_ScratchPoseMatrixBuffer;
        zvArray<Matrix4>& influences = context->m_ScratchInfluenceMatrixBuffer;
        EnsureSize(pose_matrices, bone_count);
        uint32_t old_size = influences.Size();
        if (old_size < instance->m_MaxBoneCount)
        {
            EnsureSize(influences, instance->m_MaxBoneCount);
            for (uint32_t i = old_size; i < instance->m_MaxBoneCount; ++i)
                influences[i] = Matrix4::identity();
        }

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
            pose_matrices[i] = pose_matrices[i] * bind_pose[i].m_ModelToLocal;
        PoseToInfluence(*instance->m_PoseIdxToInfluence, pose_matrices, influences);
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
        if (skinned)
            ComputeInfluences(context, instance);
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
            GeneratePositionData(mesh, model_matrix, influences, positions.Begin());

            if (format == RIG_VERTEX_FORMAT_MODEL)
            {
                const Vector3* normals = 0;
                if (mesh.m_NormalsIndices.m_Count)
                {
                    zvArray<Vector3>& normal_buffer = context->m_ScratchNormalBuffer;
                    EnsureSize(normal_buffer, mesh.m_PositionIndices.m_Count);
                    GenerateNormalData(mesh, normal_matrix, influences, normal_buffer.Begin());
                    normals = normal_buffer.Begin();
                }
                out = (uint8_t*)WriteVertexData(mesh, positions.Begin(), normals, (RigModelVertex*)out);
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
