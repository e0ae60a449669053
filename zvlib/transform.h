// Object transforms. Transform is rotation, translation and per-axis scale (game objects, the rig,
// sprites, tile maps, GUI, physics); TransformS1 is translation, rotation and one uniform scale (particle
// effects). Applying either to a point scales first, then rotates, then translates. The default
// constructors leave the members unset: call SetIdentity or assign.
#ifndef ZVLIB_TRANSFORM_H
#define ZVLIB_TRANSFORM_H

#include <assert.h>

#include "zvsdk/zvlib/vectormath.h"

namespace zvTransform
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    class Transform
    {
    public:
        Quat    m_Rotation;
        Vector3 m_Translation;
        Vector3 m_Scale;

        Transform() = default;
        Transform(Vector3 translation, Quat rotation, Vector3 scale)
            : m_Rotation(rotation), m_Translation(translation), m_Scale(scale) {}
        Transform(Vector3 translation, Quat rotation, float uniformScale)
            : m_Rotation(rotation), m_Translation(translation), m_Scale(uniformScale) {}

        void SetIdentity()
        {
            m_Rotation = Quat::identity();
            m_Translation = Vector3(0.0f);
            m_Scale = Vector3(1.0f);
        }

        Vector3 GetTranslation() const { return m_Translation; }
        void SetTranslation(Vector3 translation) { m_Translation = translation; }
        Quat GetRotation() const { return m_Rotation; }
        void SetRotation(Quat rotation) { m_Rotation = rotation; }
        Vector3 GetScale() const { return m_Scale; }
        void SetScale(Vector3 scale) { m_Scale = scale; }
        void SetUniformScale(float scale) { m_Scale = Vector3(scale); }
        // The smallest of the three components.
        float GetUniformScale() const { return zvVectormath::minElem(m_Scale); }

        // For callers that read and write the parts as float arrays (x, y, z; the rotation x, y, z, w).
        float* GetPositionPtr() { return &m_Translation.x; }
        float* GetRotationPtr() { return &m_Rotation.x; }
        float* GetScalePtr() { return &m_Scale.x; }
    };

    class TransformS1
    {
    public:
        Vector4 m_TranslationScale;   // x, y, z: translation; w: uniform scale
        Quat    m_Rotation;

        TransformS1() = default;
        TransformS1(Vector3 translation, Quat rotation, float scale)
            : m_TranslationScale(translation, scale), m_Rotation(rotation) {}

        void SetIdentity()
        {
            m_TranslationScale = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
            m_Rotation = Quat::identity();
        }

        Vector3 GetTranslation() const { return m_TranslationScale.getXYZ(); }
        void SetTranslation(Vector3 translation) { m_TranslationScale.setXYZ(translation); }
        Quat GetRotation() const { return m_Rotation; }
        void SetRotation(Quat rotation) { m_Rotation = rotation; }
        float GetScale() const { return m_TranslationScale.getW(); }
        void SetScale(float scale) { m_TranslationScale.setW(scale); }
    };

    // ---- Transform ----

    inline Vector3 Apply(const Transform& t, const Vector3& v)
    {
        return zvVectormath::rotate(t.m_Rotation, zvVectormath::mulPerElem(v, t.m_Scale));
    }

    inline Point3 Apply(const Transform& t, const Point3& p)
    {
        return Point3(Apply(t, Vector3(p)) + t.m_Translation);
    }

    inline Vector3 ApplyNoScaleZ(const Transform& t, const Vector3& v)
    {
        Vector3 scale(t.m_Scale.x, t.m_Scale.y, 1.0f);
        return zvVectormath::rotate(t.m_Rotation, zvVectormath::mulPerElem(v, scale));
    }

    inline Point3 ApplyNoScaleZ(const Transform& t, const Point3& p)
    {
        return Point3(ApplyNoScaleZ(t, Vector3(p)) + t.m_Translation);
    }

    inline Transform Mul(const Transform& lhs, const Transform& rhs)
    {
        Transform result;
        result.m_Rotation = lhs.m_Rotation * rhs.m_Rotation;
        result.m_Translation = Vector3(Apply(lhs, Point3(rhs.m_Translation)));
        result.m_Scale = zvVectormath::mulPerElem(lhs.m_Scale, rhs.m_Scale);
        return result;
    }

    // As Mul, with the translation ApplyNoScaleZ(lhs, rhs.T).
    inline Transform MulNoScaleZ(const Transform& lhs, const Transform& rhs)
    {
        Transform result = Mul(lhs, rhs);
        result.m_Translation = Vector3(ApplyNoScaleZ(lhs, Point3(rhs.m_Translation)));
        return result;
    }

    inline Transform Inv(const Transform& t)
    {
        // A NaN component passes: only an exact 0 has no reciprocal.
        assert(t.m_Scale.x != 0.0f && t.m_Scale.y != 0.0f && t.m_Scale.z != 0.0f &&
               "Transform can not be inverted (0 scale-component).");
        Transform result;
        result.m_Rotation = zvVectormath::conj(t.m_Rotation);
        result.m_Scale = zvVectormath::recipPerElem(t.m_Scale);
        result.m_Translation = zvVectormath::mulPerElem(zvVectormath::rotate(result.m_Rotation, -t.m_Translation),
                                                        result.m_Scale);
        return result;
    }

    // Columns 0, 1, 2: the rotation's columns times Sx, Sy, Sz; column 3: (T, 1).
    inline Matrix4 ToMatrix4(const Transform& t)
    {
        return zvVectormath::appendScale(Matrix4(t.m_Rotation, t.m_Translation), t.m_Scale);
    }

    // ---- TransformS1 ----

    inline Vector3 Apply(const TransformS1& t, const Vector3& v)
    {
        return zvVectormath::rotate(t.m_Rotation, v * t.m_TranslationScale.w);
    }

    inline Point3 Apply(const TransformS1& t, const Point3& p)
    {
        return Point3(Apply(t, Vector3(p)) + t.GetTranslation());
    }

    inline Vector3 ApplyNoScaleZ(const TransformS1& t, const Vector3& v)
    {
        float s = t.m_TranslationScale.w;
        return zvVectormath::rotate(t.m_Rotation, zvVectormath::mulPerElem(v, Vector3(s, s, 1.0f)));
    }

    inline Point3 ApplyNoScaleZ(const TransformS1& t, const Point3& p)
    {
        return Point3(ApplyNoScaleZ(t, Vector3(p)) + t.GetTranslation());
    }

    inline TransformS1 Mul(const TransformS1& lhs, const TransformS1& rhs)
    {
        return TransformS1(Vector3(Apply(lhs, Point3(rhs.GetTranslation()))), lhs.m_Rotation * rhs.m_Rotation,
                           lhs.GetScale() * rhs.GetScale());
    }

    inline TransformS1 MulNoScaleZ(const TransformS1& lhs, const TransformS1& rhs)
    {
        return TransformS1(Vector3(ApplyNoScaleZ(lhs, Point3(rhs.GetTranslation()))), lhs.m_Rotation * rhs.m_Rotation,
                           lhs.GetScale() * rhs.GetScale());
    }

    inline Matrix4 ToMatrix4(const TransformS1& t)
    {
        return zvVectormath::appendScale(Matrix4(t.m_Rotation, t.GetTranslation()), Vector3(t.GetScale()));
    }

    // ---- matrices ----

    // The lengths of columns 0, 1 and 2 (all four components).
    inline Vector3 ExtractScale(const Matrix4& m)
    {
        return Vector3(zvVectormath::length(m.getCol0()), zvVectormath::length(m.getCol1()),
                       zvVectormath::length(m.getCol2()));
    }

    // Divides the three axis columns by their lengths and returns the lengths; a matrix with a zero-length
    // axis column is left alone and (1, 1, 1) returned.
    inline Vector3 ResetScale(Matrix4* m)
    {
        Vector3 scale = ExtractScale(*m);
        if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
            return Vector3(1.0f);
        m->setCol0(m->getCol0() * (1.0f / scale.x));
        m->setCol1(m->getCol1() * (1.0f / scale.y));
        m->setCol2(m->getCol2() * (1.0f / scale.z));
        return scale;
    }

    // Translation from column 3, scale from the column lengths (positive), rotation from the scale-free
    // upper 3x3.
    inline Transform ToTransform(const Matrix4& m)
    {
        Matrix4 unscaled = m;
        Vector3 scale = ResetScale(&unscaled);
        return Transform(m.getTranslation(), Quat(unscaled.getUpper3x3()), scale);
    }

    // Makes column 2 unit length; a zero column stays as it is.
    inline void NormalizeZScale(Matrix4* m)
    {
        float length_sqr = zvVectormath::lengthSqr(m->getCol2());
        if (length_sqr > 0.0f)
            m->setCol2(m->getCol2() * (1.0f / sqrtf(length_sqr)));
    }

    inline void NormalizeZScale(const Matrix4& source, Matrix4* target)
    {
        *target = source;
        NormalizeZScale(target);
    }

    // m1 * m2, with the translation computed as if m1 had no Z scale: the parent's Z scale scales the
    // child's Z axis but does not move the child along it.
    inline Matrix4 MulNoScaleZ(const Matrix4& m1, const Matrix4& m2)
    {
        Matrix4 result = m1 * m2;
        Matrix4 no_z;
        NormalizeZScale(m1, &no_z);
        result.setCol3(no_z * m2.getCol3());
        return result;
    }
}

#endif
