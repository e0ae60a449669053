/*
 * Pins down the numeric results of the math helpers: table-based sine and cosine, Euler and
 * quaternion conversion, the random generator, small scalar helpers, byte order and transforms.
 * Exact comparisons are used where a result must be reproduced bit for bit or follows without
 * rounding, tolerances where the lookup table or float arithmetic adds error. Reference values
 * come from the C library, from vectormath's own rotations and matrices, or from numbers worked
 * out by hand. The transform tests build on each other's operations: Apply is checked against the
 * matrix form, and Mul is then checked against Apply.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "expect_assert.h"
#include "zvlib/endian.h"
#include "zvlib/math.h"
#include "zvlib/transform.h"
#include "zvlib/trig_lookup.h"
#include "zvlib/vmath.h"

using namespace zvVectormath;

static const float kPi = 3.14159265f;

TEST(TrigLookup, TableEntries)
{
    // One turn is 128 entries, so 32 is a quarter turn. The zeros must be exact, which computing
    // cos(M_PI / 2) would not give: it leaves a tiny remainder.
    EXPECT_EQ(1.0f, zvTrigLookup::COS_TABLE[0]);
    EXPECT_EQ(0.0f, zvTrigLookup::COS_TABLE[32]);
    EXPECT_EQ(-1.0f, zvTrigLookup::COS_TABLE[64]);
    EXPECT_EQ(0.0f, zvTrigLookup::COS_TABLE[96]);
    // The tolerance is about 2^-24, the spacing of floats just below 1.
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(cos(2.0 * M_PI * i / 128.0), zvTrigLookup::COS_TABLE[i], 6e-8) << i;
}

TEST(TrigLookup, CosAndSin)
{
    EXPECT_EQ(1.0f, zvTrigLookup::Cos(0.0f));
    EXPECT_NEAR(-1.0f, zvTrigLookup::Cos(kPi), 1e-6f);
    EXPECT_EQ(1.0f, zvTrigLookup::Sin(1.5707964f));
    EXPECT_NEAR(zvTrigLookup::Cos(0.1f), zvTrigLookup::Cos(-0.1f), 3e-4f);
    // The blend of two entries stays within the table's interpolation error of the exact value, and
    // angles beyond one turn (either way) wrap.
    for (float a = -20.0f; a < 20.0f; a += 0.0137f)
    {
        // Linear blending between entries h = 2 * pi / 128 = 0.0491 apart is off by at most h * h
        // / 8, about 3.0e-4. The rest of the 4.2e-4 leaves room for float rounding of the angle.
        EXPECT_NEAR(cosf(a), zvTrigLookup::Cos(a), 4.2e-4f) << a;
        EXPECT_NEAR(sinf(a), zvTrigLookup::Sin(a), 4.2e-4f) << a;
    }
    EXPECT_NEAR(zvTrigLookup::Cos(0.5f), zvTrigLookup::Cos(0.5f + 4 * kPi), 1e-3f);
    // Angles far outside any turn count and non-finite ones stay defined.
    EXPECT_TRUE(isfinite(zvTrigLookup::Cos(1e30f)));
    // -3e9 is already below the range of a 32-bit int, so converting it directly to such an index
    // would be undefined. Only a finite result is asked for, since a float this large can't
    // resolve a single turn.
    EXPECT_TRUE(isfinite(zvTrigLookup::Cos(-3e9f)));
    // NaN and infinity give the cosine of angle 0 rather than spreading NaN to the caller.
    EXPECT_EQ(1.0f, zvTrigLookup::Cos(NAN));
    EXPECT_EQ(1.0f, zvTrigLookup::Cos(INFINITY));
}

static Quat ExactEulerToQuat(float x, float y, float z)
{
    // Angles are in degrees. The product applies the X rotation first, then Z, then Y; changing
    // the order gives a different rotation and breaks the comparisons with EulerToQuat.
    const float r = kPi / 180.0f;
    return Quat::rotationY(y * r) * Quat::rotationZ(z * r) * Quat::rotationX(x * r);
}

// The table's sines and cosines leave the quaternion's length off 1 by up to about 1e-3, so the rotations
// are compared as directions.
static void ExpectSameRotation(const Quat& expect, const Quat& got, float eps)
{
    // A quaternion and its negation describe the same rotation, so the dot product may be 1 or -1;
    // fabsf accepts both.
    EXPECT_NEAR(1.0f, fabsf(dot(normalize(expect), normalize(got))), eps)
        << got.x << " " << got.y << " " << got.z << " " << got.w;
}

TEST(EulerQuat, TellingRows)
{
    Quat identity = zvVMath::EulerToQuat(Vector3(0, 0, 0));
    EXPECT_EQ(0.0f, identity.x);
    EXPECT_EQ(0.0f, identity.y);
    EXPECT_EQ(0.0f, identity.z);
    EXPECT_EQ(1.0f, identity.w);

    // 0.008726646 is pi / 360, which turns degrees into half the angle in radians: 90 becomes
    // 0.785398. The constant has to match the conversion's own rounding, because the next checks
    // are exact.
    float h = 90.0f * 0.008726646f;
    Quat y90 = zvVMath::EulerToQuat(Vector3(0, 90, 0));
    EXPECT_EQ(zvTrigLookup::Sin(h), y90.y);
    EXPECT_EQ(zvTrigLookup::Cos(h), y90.w);
    EXPECT_EQ(0.0f, y90.x);
    EXPECT_EQ(0.0f, y90.z);
    EXPECT_NEAR(0.70710678f, y90.y, 3e-4f);

    ExpectSameRotation(ExactEulerToQuat(30, 0, 45), zvVMath::EulerToQuat(Vector3(30, 0, 45)), 1e-6f);

    // A NaN angle counts as non-zero: with one it is the only axis, so the one-axis form is taken.
    Quat nan_x = zvVMath::EulerToQuat(Vector3(NAN, 0, 0));
    // The full three-axis product would mix the NaN into y as well; an exact 0 here shows that the
    // one-axis form was used.
    EXPECT_EQ(0.0f, nan_x.y);

    // The arguments are x, y, z, w. With sin(45) in y and cos(45) in w this is a turn of 90
    // degrees about Y.
    Vector3 e = zvVMath::QuatToEuler(0.0f, 0.7071068f, 0.0f, 0.7071068f);
    EXPECT_NEAR(0.0f, e.x, 1e-4f);
    EXPECT_NEAR(90.0f, e.y, 1e-4f);
    EXPECT_NEAR(0.0f, e.z, 1e-4f);

    // With z at 90 degrees, x and y turn about the same line and can't be separated, so x is set
    // to 0 and y takes the whole turn. The mirrored case below sums to -0.5 and gives z = -90.
    Vector3 pole = zvVMath::QuatToEuler(0.5f, 0.5f, 0.5f, 0.5f);   // q0 q1 + q2 q3 = 0.5
    EXPECT_EQ(0.0f, pole.x);
    EXPECT_NEAR(90.0f, pole.y, 1e-4f);
    EXPECT_NEAR(90.0f, pole.z, 1e-4f);
    Vector3 south = zvVMath::QuatToEuler(0.5f, -0.5f, 0.5f, -0.5f);
    EXPECT_NEAR(-90.0f, south.z, 1e-4f);

    Vector3 zero = zvVMath::QuatToEuler(0, 0, 0, 1);
    EXPECT_EQ(0.0f, zero.x + zero.y + zero.z);
    Vector3 only_z = zvVMath::QuatToEuler(0, 0, -0.5f, 0.8660254f);
    EXPECT_NEAR(-60.0f, only_z.z, 1e-4f);
}

TEST(EulerQuat, RoundTrips)
{
    // Every table quaternion is the exact product of the three axis rotations, within the table's
    // error. The exact quaternion converts back to its angles; the table one does too, within the
    // table's error, away from the poles where the conversion is ill-conditioned.
    const float angles[] = { -170.0f, -95.0f, -45.0f, -10.0f, 0.0f, 5.0f, 33.0f, 89.0f, 120.0f, 179.0f };
    // z stays inside -90 to 90, the range where one rotation has one set of angles; x and y may go
    // almost all the way round.
    const float zs[] = { -85.0f, -60.0f, -30.0f, 0.0f, 15.0f, 45.0f, 60.0f, 85.0f };
    for (float x : angles)
        for (float y : angles)
            for (float z : zs)
            {
                Quat q = zvVMath::EulerToQuat(Vector3(x, y, z));
                Quat exact = ExactEulerToQuat(x, y, z);
                ExpectSameRotation(exact, q, 1e-6f);
                EXPECT_NEAR(1.0f, length(q), 1e-3f);
                Vector3 back = zvVMath::QuatToEuler(exact.x, exact.y, exact.z, exact.w);
                EXPECT_NEAR(x, back.x, 2e-3f) << x << " " << y << " " << z;
                EXPECT_NEAR(y, back.y, 2e-3f) << x << " " << y << " " << z;
                EXPECT_NEAR(z, back.z, 2e-3f) << x << " " << y << " " << z;
                // Only -85 and 85 are skipped: the comparison is strict, so -60 and 60 are still
                // checked with the table quaternion.
                if (fabsf(z) > 60.0f)
                    continue;
                back = zvVMath::QuatToEuler(q.x, q.y, q.z, q.w);
                EXPECT_NEAR(x, back.x, 0.25f) << x << " " << y << " " << z;
                EXPECT_NEAR(y, back.y, 0.25f) << x << " " << y << " " << z;
                EXPECT_NEAR(z, back.z, 0.25f) << x << " " << y << " " << z;
            }
}

TEST(EulerQuat, QuatFromAngle)
{
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // The angle is in radians here, unlike the degrees of EulerToQuat, and the quaternion
        // holds the sine of half of it in the chosen component: 1.0 gives Sin(0.5).
        Quat q = zvVMath::QuatFromAngle(axis, 1.0f);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(i == axis ? zvTrigLookup::Sin(0.5f) : 0.0f, q[i]);
        EXPECT_EQ(zvTrigLookup::Cos(0.5f), q.w);
    }
    ExpectSameRotation(Quat::rotationZ(2.0f), zvVMath::QuatFromAngle(2, 2.0f), 1e-6f);
}

TEST(FloatVector, Storage)
{
    // Size 0 is valid and must leave a null pointer, not an empty allocation.
    zvVMath::FloatVector empty(0);
    EXPECT_EQ(0, empty.size);
    EXPECT_EQ(nullptr, empty.values);
    zvVMath::FloatVector v(5);
    EXPECT_EQ(5, v.size);
    ASSERT_NE(nullptr, v.values);
    for (int i = 0; i < v.size; ++i)
        v.values[i] = (float)i;   // the whole block is usable (ASan checks the bounds)
    EXPECT_EQ(4.0f, v.values[4]);
}

TEST(FloatVectorDeathTest, NegativeSize)
{
    // Since 0 is accepted, -1 is the first size that has to trip the assertion.
    ZV_EXPECT_ASSERT(zvVMath::FloatVector v(-1), "new_size >= 0");
}

TEST(Rand, Sequence)
{
    uint32_t seed = 0;
    // The result is taken from the upper bits of the updated seed: 2531011 >> 16 is 38. The last
    // pair of the sequence agrees, as 2115878600 >> 16 is 32285.
    EXPECT_EQ(38u, zvMath::Rand(&seed));
    EXPECT_EQ(2531011u, seed);
    const uint32_t next[] = { 7719, 21238, 2437, 8855, 11797, 8365, 32285 };
    for (uint32_t expect : next)
        EXPECT_EQ(expect, zvMath::Rand(&seed));
    EXPECT_EQ(2115878600u, seed);

    // This seed makes Rand return 32767: Rand01 reaches 1 exactly there, and RandOpen01 gives 0.
    const uint32_t top = 0xf01bf641;
    // Each call advances the seed, so it has to be set again before the next function can see the
    // same draw.
    seed = top;
    EXPECT_EQ(32767u, zvMath::Rand(&seed));
    seed = top;
    EXPECT_EQ(1.0f, zvMath::Rand01(&seed));
    seed = top;
    EXPECT_EQ(0.0f, zvMath::RandOpen01(&seed));
    seed = top;
    EXPECT_EQ(1.0f, zvMath::Rand11(&seed));

    seed = 0;
    // Written as a product with the reciprocal, because a plain division by 32767 may round
    // differently and the comparison is exact.
    EXPECT_EQ(38.0f * (1.0f / 32767.0f), zvMath::Rand01(&seed));
    seed = 12345;
    // The three functions share one seed and take turns drawing from it. Only RandOpen01 excludes
    // 1; the other two may reach both ends of their range.
    for (int i = 0; i < 100000; ++i)
    {
        float r = zvMath::Rand01(&seed);
        float o = zvMath::RandOpen01(&seed);
        float s = zvMath::Rand11(&seed);
        ASSERT_TRUE(r >= 0.0f && r <= 1.0f);
        ASSERT_TRUE(o >= 0.0f && o < 1.0f);
        ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
    }
}

TEST(MathHelpers, ClampMinMaxSelect)
{
    struct Case { int v, min, max, expect; };
    // The lower bound is tested first, which decides the result when the bounds are swapped. In
    // the last row 5 is not below the minimum 5, so the maximum is tested next and gives 2.
    const Case cases[] = {
        { 5, 0, 3, 3 }, { -1, 0, 3, 0 }, { 2, 0, 3, 2 }, { 0, 0, 3, 0 }, { 3, 0, 3, 3 },
        { 1, 5, 2, 5 },   // min above max: v below min gives min
        { 7, 5, 2, 2 },   // ... otherwise max
        { 5, 5, 2, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, zvMath::Clamp(c.v, c.min, c.max)) << c.v << " " << c.min << " " << c.max;

    // Equal values: the second argument is returned (told apart by the sign of zero).
    EXPECT_TRUE(signbit(zvMath::Min(0.0f, -0.0f)));
    EXPECT_FALSE(signbit(zvMath::Min(-0.0f, 0.0f)));
    EXPECT_TRUE(signbit(zvMath::Max(0.0f, -0.0f)));
    EXPECT_EQ(3u, zvMath::Min<uint32_t>(3, 9));
    // 2^40 doesn't fit in 32 bits, so a helper that narrowed its arguments would fail here.
    // Likewise 65535 would turn into -1 as a signed 16-bit value.
    EXPECT_EQ((uint64_t)1 << 40, zvMath::Max<uint64_t>(7, (uint64_t)1 << 40));
    EXPECT_EQ((uint16_t)65535, zvMath::Max<uint16_t>(65535, 2));
    EXPECT_EQ(2.5, zvMath::Abs(-2.5));
    EXPECT_EQ(7, zvMath::Abs(7));
    EXPECT_EQ(0.0f, zvMath::Abs(-0.0f));
    EXPECT_EQ(7u, zvMath::Abs(7u));
    // Zero counts as non-negative and selects the first value; -1 selects the second.
    EXPECT_EQ(1, zvMath::Select(0, 1, 2));
    EXPECT_EQ(2, zvMath::Select(-1, 1, 2));
    // 0.75 * 2 + 0.25 * 4 = 2.5. The parameter is not clamped: at 2 the line is extended to -1 * 2
    // + 2 * 4 = 6.
    EXPECT_EQ(2.5f, zvMath::LinearBezier(0.25f, 2.0f, 4.0f));
    EXPECT_EQ(6.0, zvMath::LinearBezier(2.0, 2.0, 4.0));
}

TEST(Endian, ByteOrder)
{
    const uint8_t bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    uint64_t x64;
    memcpy(&x64, bytes, 8);
    // Network order puts the most significant byte first. Copying through memory makes the
    // expected number the same on little- and big-endian hosts.
    EXPECT_EQ(0x0102030405060708ull, zvEndian::ToHost(x64));
    uint32_t x32;
    memcpy(&x32, bytes, 4);
    EXPECT_EQ(0x01020304u, zvEndian::ToHost(x32));
    uint32_t net = zvEndian::ToNetwork(0x0A0B0C0Du);
    uint8_t out[4];
    memcpy(out, &net, 4);
    EXPECT_EQ(0x0A, out[0]);
    EXPECT_EQ(0x0D, out[3]);
}

using zvTransform::Transform;
using zvTransform::TransformS1;

static Transform MakeTransform(float tx, float ax, float ay, float angle, float s)
{
    // The axis always has z = 1, so normalize never gets a zero vector, even for ax = ay = 0. The
    // angle is in radians.
    return Transform(Vector3(tx, -2.0f * tx, 0.5f), Quat::rotation(angle, normalize(Vector3(ax, ay, 1.0f))), s);
}

static void ExpectNear(const Vector3& expect, const Vector3& got, float eps)
{
    // An eps of 0 demands equal components, apart from the sign of zero.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(expect[i], got[i], eps) << "component " << i;
}

TEST(Transform, IdentityAndAccessors)
{
    Transform t;
    t.SetIdentity();
    EXPECT_EQ(1.0f, t.GetRotation().w);
    EXPECT_EQ(0.0f, length(t.GetTranslation()));
    EXPECT_EQ(1.0f, t.GetUniformScale());
    t.SetScale(Vector3(3, 0.5f, 2));
    EXPECT_EQ(0.5f, t.GetUniformScale());   // the smallest component
    // The pointer getters give access to the stored components, so a write through them must show
    // up in the matching getter.
    t.GetPositionPtr()[1] = 9.0f;
    EXPECT_EQ(9.0f, t.GetTranslation().y);
    t.GetRotationPtr()[3] = 0.5f;
    EXPECT_EQ(0.5f, t.GetRotation().w);
    t.GetScalePtr()[2] = 4.0f;
    EXPECT_EQ(4.0f, t.GetScale().z);
    t.SetUniformScale(2.0f);
    EXPECT_EQ(2.0f, t.GetScale().x);

    TransformS1 s;
    s.SetIdentity();
    EXPECT_EQ(1.0f, s.GetScale());
    // TransformS1 keeps its single scale in the w of the translation vector, so identity needs w =
    // 1; clearing the whole vector would give scale 0.
    EXPECT_EQ(1.0f, s.m_TranslationScale.w);
    TransformS1 s2(Vector3(1, 2, 3), Quat::identity(), 4.0f);
    EXPECT_EQ(4.0f, s2.m_TranslationScale.w);
    EXPECT_EQ(3.0f, s2.GetTranslation().z);
}

TEST(Transform, ApplyMatchesTheMatrix)
{
    Transform t(Vector3(1, 2, 3), Quat::rotation(0.8f, normalize(Vector3(1, -1, 2))), Vector3(2, 0.5f, 3));
    Point3 p(0.3f, -1.2f, 2.0f);
    Vector4 by_matrix = zvTransform::ToMatrix4(t) * p;
    ExpectNear(by_matrix.getXYZ(), Vector3(zvTransform::Apply(t, p)), 1e-5f);
    // Multiplying a matrix by a Vector3 treats it as a direction with w = 0, so this overload of
    // Apply must leave the translation out, while the Point3 one above adds it.
    ExpectNear((zvTransform::ToMatrix4(t) * Vector3(p)).getXYZ(), zvTransform::Apply(t, Vector3(p)), 1e-5f);

    TransformS1 s(Vector3(1, 2, 3), t.m_Rotation, 2.5f);
    ExpectNear((zvTransform::ToMatrix4(s) * p).getXYZ(), Vector3(zvTransform::Apply(s, p)), 1e-5f);
    // Without the Z scale, a point on the Z axis moves by its own length.
    TransformS1 flat(Vector3(0, 0, 0), Quat::identity(), 3.0f);
    ExpectNear(Vector3(3, 3, 1), Vector3(zvTransform::ApplyNoScaleZ(flat, Point3(1, 1, 1))), 0.0f);
    Transform flat3(Vector3(0, 0, 1), Quat::identity(), Vector3(2, 3, 4));
    // x and y are scaled to 2 and 3, z stays 1 and then gets the translation of 1. The Z scale of
    // 4 must not appear.
    ExpectNear(Vector3(2, 3, 2), Vector3(zvTransform::ApplyNoScaleZ(flat3, Point3(1, 1, 1))), 0.0f);
}

TEST(Transform, InverseOfProduct)
{
    // The scales are uniform on purpose: with unequal components, scale and rotation can't be
    // swapped, and a single translation, rotation and scale can't express the inverse of the
    // product in general.
    const float scales[] = { 1.0f, 0.5f, 2.0f, 3.0f };
    for (float sa : scales)
        for (float sb : scales)
        {
            Transform a = MakeTransform(1.0f, 0.3f, -0.2f, 0.7f, sa);
            Transform b = MakeTransform(-2.0f, -0.5f, 0.9f, 2.1f, sb);
            Transform lhs = zvTransform::Inv(zvTransform::Mul(a, b));
            Transform rhs = zvTransform::Mul(zvTransform::Inv(b), zvTransform::Inv(a));
            ExpectNear(lhs.m_Translation, rhs.m_Translation, 1e-5f);
            ExpectNear(lhs.m_Scale, rhs.m_Scale, 1e-6f);
            EXPECT_NEAR(1.0f, fabsf(dot(lhs.m_Rotation, rhs.m_Rotation)), 1e-6f);
            // A transform times its own inverse must give back zero translation and unit scale.
            Transform id = zvTransform::Mul(a, zvTransform::Inv(a));
            ExpectNear(Vector3(0.0f), id.m_Translation, 1e-5f);
            ExpectNear(Vector3(1.0f), id.m_Scale, 1e-6f);
        }
    // A NaN scale component is not 0: it passes the check.
    Transform nan_scale = MakeTransform(1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    // NaN compares unequal to 0, so Inv goes on and the NaN comes out in the inverse scale.
    nan_scale.m_Scale.y = NAN;
    EXPECT_TRUE(isnan(zvTransform::Inv(nan_scale).m_Scale.y));
}

TEST(TransformDeathTest, ZeroScaleCannotBeInverted)
{
    // A single zero component is enough to fail, even with the other two at 1.
    Transform t(Vector3(0.0f), Quat::identity(), Vector3(1, 0, 1));
    ZV_EXPECT_ASSERT(zvTransform::Inv(t), "Transform can not be inverted (0 scale-component).");
}

TEST(Transform, MatrixRoundTrip)
{
    // The scales are positive because a matrix yields them as column lengths, which carry no sign.
    // The rotation may come back negated, hence the fabsf below.
    Transform t(Vector3(4, -5, 6), Quat::rotation(2.4f, normalize(Vector3(-1, 2, 0.5f))), Vector3(0.5f, 2.0f, 3.0f));
    Transform back = zvTransform::ToTransform(zvTransform::ToMatrix4(t));
    ExpectNear(t.m_Translation, back.m_Translation, 1e-5f);
    ExpectNear(t.m_Scale, back.m_Scale, 1e-5f);
    EXPECT_NEAR(1.0f, fabsf(dot(t.m_Rotation, back.m_Rotation)), 1e-5f);

    ExpectNear(Vector3(0.5f, 2.0f, 3.0f), zvTransform::ExtractScale(zvTransform::ToMatrix4(t)), 1e-5f);

    Matrix4 m = zvTransform::ToMatrix4(t);
    m.setCol0(Vector4(0.0f));
    Matrix4 before = m;
    // One zero column makes the scale impossible to divide out, so ResetScale reports 1 for all
    // three axes and must leave the matrix bytes untouched. ToTransform then reports the same unit
    // scale.
    ExpectNear(Vector3(1.0f), zvTransform::ResetScale(&m), 0.0f);
    EXPECT_EQ(0, memcmp(&before, &m, sizeof(m)));
    Transform degenerate = zvTransform::ToTransform(m);
    ExpectNear(Vector3(1.0f), degenerate.m_Scale, 0.0f);
}

TEST(Transform, MulComposes)
{
    // With a uniform scale on the left, the product applies as the two in a row.
    Transform a = MakeTransform(1.0f, 0.3f, -0.2f, 0.7f, 2.0f);
    Transform b = MakeTransform(-2.0f, -0.5f, 0.9f, 2.1f, 1.5f);
    // Unequal scales are fine on the right-hand side: the uniform scale of `a` commutes with any
    // rotation, so the product still fits in one transform.
    b.m_Scale = Vector3(1.5f, 0.5f, 3.0f);
    Point3 p(0.25f, 1.0f, -3.0f);
    ExpectNear(Vector3(zvTransform::Apply(a, zvTransform::Apply(b, p))),
               Vector3(zvTransform::Apply(zvTransform::Mul(a, b), p)), 1e-4f);
    // Otherwise the parts combine by the rule: rotations multiplied, scales per element.
    a.m_Scale = Vector3(2.0f, 0.5f, 3.0f);
    Transform ab = zvTransform::Mul(a, b);
    // 2 * 1.5, 0.5 * 0.5 and 3 * 3.
    ExpectNear(Vector3(3.0f, 0.25f, 9.0f), ab.m_Scale, 0.0f);
    ExpectNear(Vector3(zvTransform::Apply(a, Point3(b.m_Translation))), ab.m_Translation, 0.0f);
    Quat r = a.m_Rotation * b.m_Rotation;
    EXPECT_TRUE(r.x == ab.m_Rotation.x && r.y == ab.m_Rotation.y && r.z == ab.m_Rotation.z && r.w == ab.m_Rotation.w);
    Transform anz = zvTransform::MulNoScaleZ(a, b);
    // MulNoScaleZ places the translation of `b` without the Z scale of `a`, the same rule as
    // ApplyNoScaleZ.
    ExpectNear(Vector3(zvTransform::ApplyNoScaleZ(a, Point3(b.m_Translation))), anz.m_Translation, 0.0f);

    TransformS1 sa(Vector3(1, 2, 3), a.m_Rotation, 2.0f), sb(Vector3(-1, 0, 4), b.m_Rotation, 0.5f);
    TransformS1 sab = zvTransform::Mul(sa, sb);
    // The scales multiply: 2 * 0.5 = 1.
    EXPECT_EQ(1.0f, sab.GetScale());
    ExpectNear(Vector3(zvTransform::Apply(sa, zvTransform::Apply(sb, p))), Vector3(zvTransform::Apply(sab, p)), 1e-4f);
    TransformS1 nz = zvTransform::MulNoScaleZ(sa, sb);
    ExpectNear(Vector3(zvTransform::ApplyNoScaleZ(sa, Point3(sb.GetTranslation()))), nz.GetTranslation(), 0.0f);
}

TEST(Transform, MatrixProductWithoutZScale)
{
    // A parent scaled 2 along Z: the child's Z axis is scaled, but its translation along Z is not.
    Matrix4 parent = appendScale(Matrix4::translation(Vector3(1, 0, 5)), Vector3(1, 1, 2));
    Matrix4 child = Matrix4::translation(Vector3(0, 0, 1));
    Matrix4 world = zvTransform::MulNoScaleZ(parent, child);
    // The child's offset of 1 is added to the parent's 5 unscaled, giving 6; the ordinary product
    // below scales it first, 5 + 2 * 1 = 7. The Z axis itself still gets its length of 2.
    ExpectNear(Vector3(1, 0, 6), world.getTranslation(), 0.0f);
    EXPECT_EQ(2.0f, world.getCol2().z);
    EXPECT_EQ(7.0f, (parent * child).getTranslation().z);

    Matrix4 flat = parent;
    flat.setCol2(Vector4(0.0f));
    Matrix4 same;
    // A zero Z column has no length to divide by, so the matrix must be copied through unchanged.
    // The in-place form below shortens the parent's column from 2 to 1.
    zvTransform::NormalizeZScale(flat, &same);
    EXPECT_EQ(0, memcmp(&flat, &same, sizeof(flat)));
    zvTransform::NormalizeZScale(&parent);
    EXPECT_EQ(1.0f, length(parent.getCol2()));
}
