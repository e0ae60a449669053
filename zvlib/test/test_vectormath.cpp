/*
 * Checks the vector, point, quaternion and matrix types of zvVectormath: their memory layout at
 * compile time, then their arithmetic at run time. Expected values come from hand-worked numbers,
 * from identities such as inverse(m) * m, and from computing one result in two ways. With
 * ZV_HAVE_GLM defined, a further group compares the same operations with glm, using ToGlm and
 * extra ExpectNear overloads to bridge the two libraries. SomeAffine supplies the matrix that
 * several tests share, with rotation, translation and unequal scale combined.
 */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <type_traits>

#include "zvsdk/zvlib/vectormath.h"

#if defined(ZV_HAVE_GLM)
#define GLM_FORCE_CTOR_INIT
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#endif

using namespace zvVectormath;

// Message structs and Lua userdata embed these types as raw memory: the layout is the interface.
static_assert(offsetof(Vector3, x) == 0 && offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8, "");
static_assert(offsetof(Point3, x) == 0 && offsetof(Point3, y) == 4 && offsetof(Point3, z) == 8, "");
static_assert(offsetof(Vector4, w) == 12 && offsetof(Quat, w) == 12, "");
// Columns follow each other, 16 bytes apart, so a Matrix4 can be read as 16 floats in column
// order.
static_assert(offsetof(Matrix4, col1) == 16 && offsetof(Matrix4, col3) == 48, "");
// A Matrix3 column also takes 16 bytes although its three floats fill 12. The type is therefore
// not nine packed floats and can't be copied from such an array in one go.
static_assert(offsetof(Matrix3, col2) == 32, "");
// Trivial types may be copied as raw bytes and placed in memory without running a constructor. The
// price is that a default-constructed local holds no defined value until it is set.
static_assert(std::is_trivial<Vector3>::value && std::is_trivial<Point3>::value, "");
static_assert(std::is_trivial<Vector4>::value && std::is_trivial<Quat>::value, "");
static_assert(std::is_trivial<Matrix3>::value && std::is_trivial<Matrix4>::value, "");
static_assert(std::is_standard_layout<Matrix4>::value && std::is_standard_layout<Quat>::value, "");

// Shows where padding falls: m_Id ends at 4, m_Position starts at the next multiple of 16, and
// m_Transform follows at 32. With 64 bytes of matrix the struct takes 96.
struct alignas(8) Embedding   // as a generated message struct would hold one
{
    uint32_t m_Id;
    Vector3  m_Position;
    Matrix4  m_Transform;
};
static_assert(offsetof(Embedding, m_Position) == 16 && offsetof(Embedding, m_Transform) == 32, "");
// A size that is a multiple of the alignment keeps the members aligned in every element of an
// array.
static_assert(sizeof(Embedding) % 16 == 0 && alignof(Embedding) == 16, "");

// An absolute tolerance, suited to values around 1; tests that pile up more rounding pass a wider
// one.
static const float kEps = 1e-5f;

static void ExpectNear(const Vector4& expect, const Vector4& got, float eps = kEps)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expect[i], got[i], eps) << "component " << i;
}

// getElem takes the column first, then the row, while the failure message names the row first.
static void ExpectNear(const Matrix4& expect, const Matrix4& got, float eps = kEps)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(expect.getElem(c, r), got.getElem(c, r), eps) << "row " << r << " column " << c;
}

// The quaternion is normalized because only a unit quaternion gives a pure rotation matrix. The
// unequal scale factors make the result affine but not rigid, so a shortcut that merely transposes
// the rotation part would fail on it.
static Matrix4 SomeAffine()
{
    Quat q = normalize(Quat(0.3f, -0.5f, 0.2f, 0.8f));
    return appendScale(Matrix4(q, Vector3(1.5f, -2.0f, 3.25f)), Vector3(2.0f, 0.5f, 1.25f));
}

TEST(Vectormath, ElementOrderInMemory)
{
    Matrix4 m;
    // Each element holds its own position as 10 * row + column. Reading the memory in row order by
    // mistake would show 21 where the check below expects 12.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.setElem(c, r, (float)(10 * r + c));
    float raw[16];
    memcpy(raw, &m, sizeof(raw));
    EXPECT_EQ(12.0f, raw[4 * 2 + 1]);   // row 1, column 2
    EXPECT_EQ(30.0f, raw[3]);          // row 3, column 0
    EXPECT_EQ(33.0f, m.getCol3().w);
    EXPECT_EQ(21.0f, m.getRow(2).y);
}

TEST(Vectormath, PointsTakeTheTranslationVectorsDoNot)
{
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the translation then gives (1, 3, 3). A
    // Vector3 counts as having w = 0, so it stops at (0, 1, 0).
    Matrix4 m = Matrix4::translation(Vector3(1, 2, 3)) * Matrix4::rotationZ(1.5707963f);
    ExpectNear(Vector4(1, 3, 3, 1), m * Point3(1, 0, 0));
    ExpectNear(Vector4(0, 1, 0, 0), m * Vector3(1, 0, 0));
    ExpectNear(Vector4(1, 3, 3, 1), m * Vector4(1, 0, 0, 1));
    // Products apply the right-hand matrix first.
    ExpectNear(Vector4(0, 3, 3, 1), m * (Matrix4::translation(Vector3(1, 1, 0)) * Point3(0, 0, 0)));
    // Grouping must not matter: combining the matrices first gives the same as applying them one
    // after the other.
    ExpectNear(m * Matrix4::translation(Vector3(1, 1, 0)) * Vector4(0, 0, 0, 1),
               m * (Matrix4::translation(Vector3(1, 1, 0)) * Vector4(0, 0, 0, 1)));
}

TEST(Vectormath, Inverses)
{
    Matrix4 m = SomeAffine();
    // An affine matrix has (0, 0, 0, 1) as its bottom row. Replacing it forces inverse to handle
    // the general case, and both product orders are checked below.
    m.setRow(3, Vector4(0.1f, -0.2f, 0.05f, 1.3f));   // not affine any more
    ExpectNear(Matrix4::identity(), inverse(m) * m, 1e-4f);
    ExpectNear(Matrix4::identity(), m * inverse(m), 1e-4f);

    Matrix4 a = SomeAffine();
    // affineInverse can be compared with the general inverse here because this matrix still has
    // its plain bottom row.
    ExpectNear(inverse(a), affineInverse(a), 1e-4f);
    // orthoInverse needs a matrix of rotation and translation only, hence a separate one without
    // the scale of SomeAffine.
    Matrix4 rigid(normalize(Quat(0.1f, 0.7f, -0.2f, 0.4f)), Vector3(4, 5, -6));
    ExpectNear(inverse(rigid), orthoInverse(rigid), 1e-5f);
    // The rotation contributes a factor of 1 and the translation nothing, which leaves the product
    // of the scale factors, 1.25.
    EXPECT_NEAR(2.0f * 0.5f * 1.25f, determinant(a), 1e-4f);

    Matrix3 m3 = a.getUpper3x3();
    Matrix3 id3 = inverse(m3) * m3;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(c == r ? 1.0f : 0.0f, id3.getElem(c, r), 1e-5f);
}

TEST(Vectormath, LookAtMovesTheEyeToTheOrigin)
{
    Point3 eye(3, 4, 5), target(-1, 2, 0);
    Matrix4 view = Matrix4::lookAt(eye, target, Vector3(0, 1, 0));
    ExpectNear(Vector4(0, 0, 0, 1), view * eye);
    Vector4 t = view * target;
    EXPECT_NEAR(0.0f, t.x, kEps);
    EXPECT_NEAR(0.0f, t.y, kEps);
    // The target lies (-4, -2, -5) from the eye, a distance of sqrt(45), so t.z is about -6.708.
    EXPECT_NEAR(-length(target - eye), t.z, 1e-5f);   // looking down -z
    EXPECT_GT((view * Vector3(0, 1, 0)).y, 0.0f);     // up stays up
}

TEST(Vectormath, PerspectiveColumns)
{
    float fov = 0.9f, a = 1.6f, n = 0.5f, f = 100.0f;
    Matrix4 p = Matrix4::perspective(fov, a, n, f);
    // The tangent of a quarter turn less half the field of view is the cotangent of that half
    // angle. Since n is less than f, r is negative.
    float ft = tanf(1.5707963f - fov / 2), r = 1.0f / (n - f);
    ExpectNear(Vector4(ft / a, 0, 0, 0), p.getCol0());
    ExpectNear(Vector4(0, ft, 0, 0), p.getCol1());
    ExpectNear(Vector4(0, 0, (n + f) * r, -1), p.getCol2());
    ExpectNear(Vector4(0, 0, 2 * n * f * r, 0), p.getCol3(), 1e-4f);
    // The near plane maps to -1, the far one to +1.
    Vector4 near_point = p * Point3(0, 0, -n);
    // Worked through for n = 0.5 and f = 100: column 2 has z = -1.01005 and column 3 has z =
    // -1.00503. The near point gets z = -0.5 and w = 0.5, a ratio of -1; the far point gets z =
    // 100 and w = 100, a ratio of 1.
    Vector4 far_point = p * Point3(0, 0, -f);
    EXPECT_NEAR(-1.0f, near_point.z / near_point.w, 1e-5f);
    EXPECT_NEAR(1.0f, far_point.z / far_point.w, 1e-4f);
}

TEST(Vectormath, QuaternionsAndMatricesAgree)
{
    Quat q = normalize(Quat(0.2f, -0.4f, 0.6f, 0.5f));
    Vector3 v(1.0f, -2.0f, 0.5f);
    Vector3 by_quat = rotate(q, v);
    Vector3 by_matrix = Matrix3(q) * v;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(by_quat[i], by_matrix[i], kEps);
    Quat back = Quat(Matrix3(q));
    // q and -q describe the same rotation, so the dot product of two equal rotations may be 1 or
    // -1.
    EXPECT_NEAR(1.0f, fabsf(dot(q, back)), kEps);   // the same rotation, up to sign

    // Each branch of the matrix-to-quaternion conversion: around each axis by more than half a turn.
    const Vector3 axes[3] = { Vector3::xAxis(), Vector3::yAxis(), Vector3::zAxis() };
    // The matrix trace is 1 + 2 * cos(angle): about 2.91 for 0.3, but -0.98 for 3.0 and -0.60 for
    // -2.5. With a negative trace the conversion can't start from w alone, and the largest
    // diagonal element then depends on the axis.
    for (const Vector3& axis : axes)
        for (float angle : { 0.3f, 3.0f, -2.5f })
        {
            Quat r = Quat::rotation(angle, axis);
            EXPECT_NEAR(1.0f, fabsf(dot(r, Quat(Matrix3(r)))), kEps) << angle;
            // Each axis has a single non-zero component, so testing x and then y is enough to pick
            // the matching builder.
            Matrix3 by_axis = axis.x != 0 ? Matrix3::rotationX(angle) : axis.y != 0 ? Matrix3::rotationY(angle) : Matrix3::rotationZ(angle);
            Vector3 a = by_axis * v, b = rotate(r, v);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[i], b[i], kEps);
        }

    // Shortest rotation between two unit vectors.
    Vector3 from = normalize(Vector3(1, 2, 3)), to = normalize(Vector3(-2, 0.5f, 1));
    Vector3 turned = rotate(Quat::rotation(from, to), from);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(to[i], turned[i], kEps);
    EXPECT_NEAR(1.0f, length(conj(q) * q), kEps);
    // For a unit quaternion the conjugate is the inverse. A length of 1 together with w = 1 leaves
    // x, y and z at zero, the identity.
    Quat qi = conj(q) * q;
    EXPECT_NEAR(1.0f, qi.w, kEps);
}

TEST(Vectormath, Slerp)
{
    Quat a = Quat::identity(), b = Quat::rotationZ(2.0f);
    // The blend factor comes first. Halfway between no turn and 2 radians about z is a turn of 1
    // radian.
    Quat mid = slerp(0.5f, a, b);
    Quat expect = Quat::rotationZ(1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expect[i], mid[i], kEps);
    // The other sign of the same end rotation still takes the short way.
    Quat mid_neg = slerp(0.5f, a, -b);
    EXPECT_NEAR(1.0f, fabsf(dot(mid_neg, expect)), kEps);
    // Nearly equal ends fall back to linear blending without dividing by ~0.
    Quat close = slerp(0.5f, a, Quat::rotationZ(1e-4f));
    EXPECT_TRUE(isfinite(close.w) && isfinite(close.z));
    // Slerp stays on the unit circle, giving cos and sin of 45 degrees; a plain lerp would give
    // 0.5 for both.
    Vector3 v = slerp(0.5f, Vector3::xAxis(), Vector3::yAxis());
    EXPECT_NEAR(0.70710678f, v.x, kEps);
    EXPECT_NEAR(0.70710678f, v.y, kEps);
    EXPECT_EQ(0.5f, lerp(0.5f, Vector3(0.0f), Vector3(1.0f)).z);
}

// Most checks use exact equality because the inputs are small whole numbers whose results a float
// holds exactly, -0.25 included.
TEST(Vectormath, PerElementHelpers)
{
    Vector3 v(2, -4, 8);
    EXPECT_EQ(-4.0f, minElem(v));
    EXPECT_EQ(8.0f, maxElem(v));
    EXPECT_EQ(6.0f, sum(v));
    EXPECT_EQ(-0.25f, recipPerElem(v).y);
    EXPECT_EQ(-16.0f, mulPerElem(v, Vector3(1, 4, 1)).y);
    EXPECT_EQ(84.0f, lengthSqr(v));
    EXPECT_EQ(25.0f, distSqr(Point3(1, 1, 1), Point3(4, 5, 1)));
    EXPECT_EQ(3.0f, projection(Point3(3, 7, 1), Vector3::xAxis()));
    // norm is the sum of squares, 1 + 4 + 9 + 16, without a square root.
    EXPECT_EQ(30.0f, norm(Quat(1, 2, 3, 4)));
    Vector3 c = cross(Vector3::xAxis(), Vector3::yAxis());
    EXPECT_EQ(1.0f, c.z);
    Matrix4 s = appendScale(Matrix4::identity(), Vector3(2, 3, 4));
    ExpectNear(Vector4(2, 3, 4, 1), s * Point3(1, 1, 1));
    ExpectNear(transpose(transpose(SomeAffine())), SomeAffine());
    ExpectNear(prependScale(Vector3(2, 3, 4), SomeAffine()), Matrix4::scale(Vector3(2, 3, 4)) * SomeAffine());
}

#if defined(ZV_HAVE_GLM)
// Copies element by element through getElem, so the comparison does not depend on the two
// libraries sharing a memory layout.
static glm::mat4 ToGlm(const Matrix4& m)
{
    glm::mat4 g;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            g[c][r] = m.getElem(c, r);
    return g;
}

static void ExpectNear(const glm::mat4& expect, const Matrix4& got, float eps)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(expect[c][r], got.getElem(c, r), eps) << "row " << r << " column " << c;
}

// Compares component by component, sign included. Where the two libraries may return opposite
// signs for one rotation, the tests use the absolute dot product instead.
static void ExpectNear(const glm::quat& expect, const Quat& got, float eps)
{
    EXPECT_NEAR(expect.x, got.x, eps);
    EXPECT_NEAR(expect.y, got.y, eps);
    EXPECT_NEAR(expect.z, got.z, eps);
    EXPECT_NEAR(expect.w, got.w, eps);
}

TEST(VectormathGlm, Projections)
{
    // These comparisons count on glm's default conventions, right-handed with depth from -1 to 1.
    // Defining GLM_FORCE_LEFT_HANDED or GLM_FORCE_DEPTH_ZERO_TO_ONE would make them fail.
    ExpectNear(glm::perspective(0.9f, 1.6f, 0.5f, 100.0f), Matrix4::perspective(0.9f, 1.6f, 0.5f, 100.0f), 1e-4f);
    ExpectNear(glm::frustum(-1.0f, 2.0f, -0.5f, 1.5f, 0.1f, 50.0f), Matrix4::frustum(-1.0f, 2.0f, -0.5f, 1.5f, 0.1f, 50.0f), 1e-5f);
    // Near is 1 and far is -1, the reverse of the usual order, which makes the z scale -2 / (far -
    // near) = 1 and leaves z unchanged.
    ExpectNear(glm::ortho(0.0f, 1280.0f, 0.0f, 720.0f, 1.0f, -1.0f), Matrix4::orthographic(0.0f, 1280.0f, 0.0f, 720.0f, 1.0f, -1.0f), 1e-6f);
    ExpectNear(glm::lookAt(glm::vec3(3, 4, 5), glm::vec3(-1, 2, 0), glm::vec3(0, 1, 0)),
               Matrix4::lookAt(Point3(3, 4, 5), Point3(-1, 2, 0), Vector3(0, 1, 0)), 1e-5f);
}

TEST(VectormathGlm, InverseAndProduct)
{
    Matrix4 m = SomeAffine();
    m.setRow(3, Vector4(0.1f, -0.2f, 0.05f, 1.3f));
    ExpectNear(glm::inverse(ToGlm(m)), inverse(m), 1e-4f);
    // A transpose only moves values, so no tolerance is allowed.
    ExpectNear(glm::transpose(ToGlm(m)), transpose(m), 0.0f);
    ExpectNear(ToGlm(m) * ToGlm(SomeAffine()), m * SomeAffine(), 1e-4f);
    EXPECT_NEAR(glm::determinant(ToGlm(m)), determinant(m), 1e-4f);
}

TEST(VectormathGlm, Quaternions)
{
    Quat a = normalize(Quat(0.2f, -0.4f, 0.6f, 0.5f));
    Quat b = normalize(Quat(-0.7f, 0.1f, 0.3f, -0.2f));   // more than half a turn from a: slerp flips it
    glm::quat ga(a.w, a.x, a.y, a.z), gb(b.w, b.x, b.y, b.z);   // glm takes w first
    ExpectNear(ga * gb, a * b, 1e-6f);
    // The factors include both ends, where the result must be the rotation of a or b itself.
    for (float t : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        Quat s = slerp(t, a, b);
        glm::quat gs = glm::slerp(ga, gb, t);
        EXPECT_NEAR(1.0f, fabsf(glm::dot(gs, glm::quat(s.w, s.x, s.y, s.z))), 1e-5f) << t;
    }
    glm::vec3 gv = ga * glm::vec3(1.0f, -2.0f, 0.5f);
    Vector3 v = rotate(a, Vector3(1.0f, -2.0f, 0.5f));
    EXPECT_NEAR(gv.x, v.x, 1e-5f);
    EXPECT_NEAR(gv.y, v.y, 1e-5f);
    EXPECT_NEAR(gv.z, v.z, 1e-5f);

    glm::mat3 gm = glm::mat3_cast(ga);
    Matrix3 m(a);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(gm[c][r], m.getElem(c, r), 1e-6f);
    glm::quat back = glm::quat_cast(gm);
    Quat ours(m);
    EXPECT_NEAR(1.0f, fabsf(glm::dot(back, glm::quat(ours.w, ours.x, ours.y, ours.z))), 1e-6f);

    ExpectNear(glm::angleAxis(1.2f, glm::normalize(glm::vec3(1, 2, 3))),
               Quat::rotation(1.2f, normalize(Vector3(1, 2, 3))), 1e-6f);
    glm::vec3 from = glm::normalize(glm::vec3(1, 2, 3)), to = glm::normalize(glm::vec3(-2, 0.5f, 1));
    ExpectNear(glm::rotation(from, to), Quat::rotation(normalize(Vector3(1, 2, 3)), normalize(Vector3(-2, 0.5f, 1))), 1e-5f);
    // glm::rotate multiplies onto the matrix it is given, so the identity is passed to get the
    // rotation alone.
    ExpectNear(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 1, 0))),
               Matrix4::rotation(0.7f, normalize(Vector3(1, 1, 0))), 1e-6f);
}
#endif
