// Vector Math: the engine's vector, point, quaternion and matrix types, single precision, header-only.
//
// Layout is part of the interface: rsf message structs and Lua userdata embed these types as they lie in
// memory. Vector3, Point3, Vector4 and Quat are four floats (x, y, z, then w or an unused pad), 16 bytes,
// 16-byte aligned. Matrix3 is three Vector3 columns (48 bytes), Matrix4 four Vector4 columns (64 bytes):
// element (row r, column c) is the float at index 4 * c + r. Matrices act on column vectors (M * v), so a
// product A * B applies B first; column 3 of a Matrix4 holds the translation, and Matrix4 * Point3 applies
// it while Matrix4 * Vector3 does not. Quaternions are (x, y, z, w) with w the real part; q1 * q2 rotates
// by q2 first. Angles are radians.
//
// The default constructors leave the components unset, so the types stay trivial (memcpy-able, usable in
// generated message structs); use identity() or a constructor for a defined value.
#ifndef ZVSDK_ZVLIB_VECTORMATH_H
#define ZVSDK_ZVLIB_VECTORMATH_H

#include <math.h>

namespace zvVectormath
{
    // Builds positions, directions, rotations and transforms as small values, computed inline with
    // no heap storage and no shared mutable state. Points and directions are separate types, so
    // adding two points does not compile and converting between them must be written out. A
    // rotation goes from an angle and axis, or from two vectors, to a Quat, then to a Matrix3,
    // then into the upper part of a Matrix4. The classes name one another, hence these
    // declarations; members that need a later type complete are defined below it. Inputs are not
    // checked: index range, unit length and non-zero divisors are up to the caller.
    class Vector3;
    class Vector4;
    class Point3;
    class Quat;
    class Matrix3;
    class Matrix4;

    // A direction or offset. The arithmetic operators build their result through a constructor and
    // so write pad as 0, while the setters change one component and leave pad as it was, unset
    // after default construction. Comparing or hashing the raw 16 bytes therefore needs values
    // whose pad has been written.
    class alignas(16) Vector3
    {
    public:
        float x, y, z, pad;

        Vector3() = default;
        Vector3(float _x, float _y, float _z) : x(_x), y(_y), z(_z), pad(0.0f) {}
        // Copies the scalar into x, y and z; it is explicit so that a float never turns into a
        // vector unnoticed.
        explicit Vector3(float scalar) : x(scalar), y(scalar), z(scalar), pad(0.0f) {}
        explicit inline Vector3(const Point3& p);

        static Vector3 xAxis() { return Vector3(1.0f, 0.0f, 0.0f); }
        static Vector3 yAxis() { return Vector3(0.0f, 1.0f, 0.0f); }
        static Vector3 zAxis() { return Vector3(0.0f, 0.0f, 1.0f); }

        float getX() const { return x; }
        float getY() const { return y; }
        float getZ() const { return z; }
        Vector3& setX(float v) { x = v; return *this; }
        Vector3& setY(float v) { y = v; return *this; }
        Vector3& setZ(float v) { z = v; return *this; }
        // Indexed access steps from x through the floats in declaration order, so the members must
        // keep their order and stay adjacent. The index is not checked: 0 to 2 are the components.
        float getElem(int i) const { return (&x)[i]; }
        Vector3& setElem(int i, float v) { (&x)[i] = v; return *this; }
        float& operator[](int i) { return (&x)[i]; }
        float operator[](int i) const { return (&x)[i]; }

        Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
        Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
        inline Point3 operator+(const Point3& p) const;
        Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
        // Dividing by 0 does not trap under IEEE arithmetic: a non-zero component becomes infinite
        // and a zero one NaN, which then spreads through later results.
        Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }
        Vector3 operator-() const { return Vector3(-x, -y, -z); }
        // The compound operators compute a complete new value before assigning it, so the argument
        // may be the object itself: v -= v gives zero.
        Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
        Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
        Vector3& operator*=(float s) { return *this = *this * s; }
        Vector3& operator/=(float s) { return *this = *this / s; }
    };

    // A position. Its operators follow affine rules: the difference of two points is a Vector3,
    // and a point plus or minus a Vector3 is a point again. It has the same layout as Vector3 but
    // no implicit conversion, because Matrix4 picks its overload, with or without translation,
    // from this type.
    class alignas(16) Point3
    {
    public:
        float x, y, z, pad;

        Point3() = default;
        Point3(float _x, float _y, float _z) : x(_x), y(_y), z(_z), pad(0.0f) {}
        explicit Point3(float scalar) : x(scalar), y(scalar), z(scalar), pad(0.0f) {}
        explicit Point3(const Vector3& v) : x(v.x), y(v.y), z(v.z), pad(0.0f) {}

        float getX() const { return x; }
        float getY() const { return y; }
        float getZ() const { return z; }
        Point3& setX(float v) { x = v; return *this; }
        Point3& setY(float v) { y = v; return *this; }
        Point3& setZ(float v) { z = v; return *this; }
        float getElem(int i) const { return (&x)[i]; }
        Point3& setElem(int i, float v) { (&x)[i] = v; return *this; }
        float& operator[](int i) { return (&x)[i]; }
        float operator[](int i) const { return (&x)[i]; }

        Vector3 operator-(const Point3& p) const { return Vector3(x - p.x, y - p.y, z - p.z); }
        Point3 operator+(const Vector3& v) const { return Point3(x + v.x, y + v.y, z + v.z); }
        Point3 operator-(const Vector3& v) const { return Point3(x - v.x, y - v.y, z - v.z); }
        Point3& operator+=(const Vector3& v) { return *this = *this + v; }
        Point3& operator-=(const Vector3& v) { return *this = *this - v; }
    };

    // These two bodies stand here because they read or return a Point3 by value, which needs the
    // class complete. The sum forwards to Point3's operator, so both operand orders give the same
    // point.
    inline Vector3::Vector3(const Point3& p) : x(p.x), y(p.y), z(p.z), pad(0.0f) {}
    inline Point3 Vector3::operator+(const Point3& p) const { return p + *this; }

    // Four full components in which w takes part in the arithmetic. With w 1 for positions and 0
    // for directions the sums stay consistent: position minus position gives 1 - 1 = 0, a
    // direction, and position plus direction gives 1 + 0 = 1, a position.
    class alignas(16) Vector4
    {
    public:
        float x, y, z, w;

        Vector4() = default;
        Vector4(float _x, float _y, float _z, float _w) : x(_x), y(_y), z(_z), w(_w) {}
        // Takes w from the caller, unlike the one-argument forms below, which choose it from the
        // argument's type. Matrix4 uses this one to put 0 under the axis columns and 1 under the
        // translation.
        Vector4(const Vector3& xyz, float _w) : x(xyz.x), y(xyz.y), z(xyz.z), w(_w) {}
        explicit Vector4(float scalar) : x(scalar), y(scalar), z(scalar), w(scalar) {}
        explicit Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}   // a direction: w 0
        explicit Vector4(const Point3& p) : x(p.x), y(p.y), z(p.z), w(1.0f) {}    // a position: w 1
        explicit inline Vector4(const Quat& q);

        static Vector4 xAxis() { return Vector4(1.0f, 0.0f, 0.0f, 0.0f); }
        static Vector4 yAxis() { return Vector4(0.0f, 1.0f, 0.0f, 0.0f); }
        static Vector4 zAxis() { return Vector4(0.0f, 0.0f, 1.0f, 0.0f); }
        static Vector4 wAxis() { return Vector4(0.0f, 0.0f, 0.0f, 1.0f); }

        float getX() const { return x; }
        float getY() const { return y; }
        float getZ() const { return z; }
        float getW() const { return w; }
        Vector3 getXYZ() const { return Vector3(x, y, z); }
        Vector4& setX(float v) { x = v; return *this; }
        Vector4& setY(float v) { y = v; return *this; }
        Vector4& setZ(float v) { z = v; return *this; }
        Vector4& setW(float v) { w = v; return *this; }
        // Leaves w alone, and Matrix4 depends on that: setUpper3x3 and setTranslation go through
        // here and so keep the matrix's last row.
        Vector4& setXYZ(const Vector3& v) { x = v.x; y = v.y; z = v.z; return *this; }
        float getElem(int i) const { return (&x)[i]; }
        Vector4& setElem(int i, float v) { (&x)[i] = v; return *this; }
        float& operator[](int i) { return (&x)[i]; }
        float operator[](int i) const { return (&x)[i]; }

        Vector4 operator+(const Vector4& v) const { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
        Vector4 operator-(const Vector4& v) const { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
        Vector4 operator*(float s) const { return Vector4(x * s, y * s, z * s, w * s); }
        Vector4 operator/(float s) const { return Vector4(x / s, y / s, z / s, w / s); }
        Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
        Vector4& operator+=(const Vector4& v) { return *this = *this + v; }
        Vector4& operator-=(const Vector4& v) { return *this = *this - v; }
        Vector4& operator*=(float s) { return *this = *this * s; }
        Vector4& operator/=(float s) { return *this = *this / s; }
    };

    // Stores a rotation as (axis * sin(angle / 2), cos(angle / 2)). The conversions to a matrix
    // and rotate assume unit length, which the constructors neither check nor restore. Sums,
    // scaling and lerp leave unit length, and long chains of products drift from it by rounding,
    // so normalize before using such a result as a rotation.
    class alignas(16) Quat
    {
    public:
        float x, y, z, w;

        Quat() = default;
        Quat(float _x, float _y, float _z, float _w) : x(_x), y(_y), z(_z), w(_w) {}
        Quat(const Vector3& xyz, float _w) : x(xyz.x), y(xyz.y), z(xyz.z), w(_w) {}
        explicit Quat(const Vector4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
        explicit inline Quat(const Matrix3& rotation);

        // The zero angle: sin(0) = 0 in x, y, z and cos(0) = 1 in w. A Quat with all four
        // components 0 is not a rotation.
        static Quat identity() { return Quat(0.0f, 0.0f, 0.0f, 1.0f); }
        // The shortest rotation that turns unit vector from into unit vector to; for opposite vectors the
        // axis is undefined and the result not finite.
        static inline Quat rotation(const Vector3& from, const Vector3& to);
        static inline Quat rotation(float radians, const Vector3& unit_axis);
        // The half angle is needed because rotating a vector applies the quaternion twice, once on
        // either side. A turn of pi about x gives sin(pi / 2) = 1 and cos(pi / 2) = 0, so about
        // (1, 0, 0, 0).
        static Quat rotationX(float radians) { return Quat(sinf(radians * 0.5f), 0.0f, 0.0f, cosf(radians * 0.5f)); }
        static Quat rotationY(float radians) { return Quat(0.0f, sinf(radians * 0.5f), 0.0f, cosf(radians * 0.5f)); }
        static Quat rotationZ(float radians) { return Quat(0.0f, 0.0f, sinf(radians * 0.5f), cosf(radians * 0.5f)); }

        float getX() const { return x; }
        float getY() const { return y; }
        float getZ() const { return z; }
        float getW() const { return w; }
        Vector3 getXYZ() const { return Vector3(x, y, z); }
        Quat& setX(float v) { x = v; return *this; }
        Quat& setY(float v) { y = v; return *this; }
        Quat& setZ(float v) { z = v; return *this; }
        Quat& setW(float v) { w = v; return *this; }
        Quat& setXYZ(const Vector3& v) { x = v.x; y = v.y; z = v.z; return *this; }
        float getElem(int i) const { return (&x)[i]; }
        Quat& setElem(int i, float v) { (&x)[i] = v; return *this; }
        float& operator[](int i) { return (&x)[i]; }
        float operator[](int i) const { return (&x)[i]; }

        Quat operator+(const Quat& q) const { return Quat(x + q.x, y + q.y, z + q.z, w + q.w); }
        Quat operator-(const Quat& q) const { return Quat(x - q.x, y - q.y, z - q.z, w - q.w); }
        Quat operator*(float s) const { return Quat(x * s, y * s, z * s, w * s); }
        Quat operator/(float s) const { return Quat(x / s, y / s, z / s, w / s); }
        // Negating all four components gives the same rotation, since the sign cancels when the
        // quaternion is applied on both sides. The opposite rotation is conj, which keeps w.
        Quat operator-() const { return Quat(-x, -y, -z, -w); }
        // The Hamilton product: the rotation q, then this one.
        Quat operator*(const Quat& q) const
        {
            // Order matters because the last two terms of the x, y and z rows are a cross product,
            // which changes sign when the operands swap. For example (1, 0, 0, 0) * (0, 1, 0, 0)
            // gives z = x * q.y = 1, while the swapped product gives z = -1.
            return Quat(w * q.x + x * q.w + y * q.z - z * q.y,
                        w * q.y + y * q.w + z * q.x - x * q.z,
                        w * q.z + z * q.w + x * q.y - y * q.x,
                        w * q.w - x * q.x - y * q.y - z * q.z);
        }
        Quat& operator+=(const Quat& q) { return *this = *this + q; }
        Quat& operator-=(const Quat& q) { return *this = *this - q; }
        // Multiplies on the right, so q is applied before the rotation already held here. To add a
        // rotation after it, write a = q * a instead.
        Quat& operator*=(const Quat& q) { return *this = *this * q; }
        Quat& operator*=(float s) { return *this = *this * s; }
    };

    inline Vector4::Vector4(const Quat& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}

    inline Vector3 operator*(float s, const Vector3& v) { return v * s; }
    inline Vector4 operator*(float s, const Vector4& v) { return v * s; }
    inline Quat operator*(float s, const Quat& q) { return q * s; }

    // ---- per-element and geometric functions ----

    inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    inline float dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    inline float dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Perpendicular to both inputs and right-handed: x axis cross y axis is z axis, and swapping
    // the arguments flips the sign. The length is |a| |b| sin(angle), so parallel or zero inputs
    // give the zero vector, which normalize cannot handle.
    inline Vector3 cross(const Vector3& a, const Vector3& b)
    {
        return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    // Saves the square root, which is enough for comparing lengths; compare it with the square of
    // the limit. Squaring leaves the single-precision range early: a component of 1e20 squares to
    // 1e40, above the float maximum of about 3.4e38, and the result is infinite.
    inline float lengthSqr(const Vector3& v) { return dot(v, v); }
    inline float lengthSqr(const Vector4& v) { return dot(v, v); }
    inline float length(const Vector3& v) { return sqrtf(lengthSqr(v)); }
    inline float length(const Vector4& v) { return sqrtf(lengthSqr(v)); }
    // Despite the name this is the squared length, so (0, 0, 0, 2) gives 4 and length gives 2.
    inline float norm(const Quat& q) { return dot(q, q); }   // the sum of the four squares
    inline float length(const Quat& q) { return sqrtf(norm(q)); }
    // A zero-length value gives non-finite components.
    inline Vector3 normalize(const Vector3& v) { return v * (1.0f / length(v)); }
    inline Vector4 normalize(const Vector4& v) { return v * (1.0f / length(v)); }
    // Brings back unit length after sums, lerp or many products. The sign is kept, so the result
    // stays on the same side for later interpolation.
    inline Quat normalize(const Quat& q) { return q * (1.0f / length(q)); }

    // The order b - a does not affect the result, since the differences are squared.
    inline float distSqr(const Point3& a, const Point3& b) { return lengthSqr(b - a); }
    inline float dist(const Point3& a, const Point3& b) { return length(b - a); }
    inline float distSqrFromOrigin(const Point3& p) { return lengthSqr(Vector3(p)); }
    inline float distFromOrigin(const Point3& p) { return length(Vector3(p)); }
    // The signed distance of p from the origin along a unit vector.
    inline float projection(const Point3& p, const Vector3& unit_vec) { return dot(Vector3(p), unit_vec); }
    inline Point3 scale(const Point3& p, float s) { return Point3(p.x * s, p.y * s, p.z * s); }

    inline Vector3 mulPerElem(const Vector3& a, const Vector3& b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }
    inline Vector4 mulPerElem(const Vector4& a, const Vector4& b) { return Vector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }
    inline Point3 mulPerElem(const Point3& a, const Point3& b) { return Point3(a.x * b.x, a.y * b.y, a.z * b.z); }
    // Divisors are not checked; a zero component in b makes only the matching component of the
    // result non-finite.
    inline Vector3 divPerElem(const Vector3& a, const Vector3& b) { return Vector3(a.x / b.x, a.y / b.y, a.z / b.z); }
    inline Vector4 divPerElem(const Vector4& a, const Vector4& b) { return Vector4(a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w); }
    inline Vector3 recipPerElem(const Vector3& v) { return Vector3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z); }
    inline Vector4 recipPerElem(const Vector4& v) { return Vector4(1.0f / v.x, 1.0f / v.y, 1.0f / v.z, 1.0f / v.w); }
    inline Vector3 absPerElem(const Vector3& v) { return Vector3(fabsf(v.x), fabsf(v.y), fabsf(v.z)); }
    inline Vector4 absPerElem(const Vector4& v) { return Vector4(fabsf(v.x), fabsf(v.y), fabsf(v.z), fabsf(v.w)); }
    // A negative component gives NaN in that place.
    inline Vector3 sqrtPerElem(const Vector3& v) { return Vector3(sqrtf(v.x), sqrtf(v.y), sqrtf(v.z)); }
    inline Vector4 sqrtPerElem(const Vector4& v) { return Vector4(sqrtf(v.x), sqrtf(v.y), sqrtf(v.z), sqrtf(v.w)); }
    // When one of the two values is NaN, fminf and fmaxf return the other one, so a NaN on one
    // side disappears here instead of spreading as it does through + and *.
    inline Vector3 minPerElem(const Vector3& a, const Vector3& b) { return Vector3(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z)); }
    inline Vector4 minPerElem(const Vector4& a, const Vector4& b) { return Vector4(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z), fminf(a.w, b.w)); }
    inline Vector3 maxPerElem(const Vector3& a, const Vector3& b) { return Vector3(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z)); }
    inline Vector4 maxPerElem(const Vector4& a, const Vector4& b) { return Vector4(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z), fmaxf(a.w, b.w)); }
    inline float minElem(const Vector3& v) { return fminf(fminf(v.x, v.y), v.z); }
    inline float minElem(const Vector4& v) { return fminf(fminf(v.x, v.y), fminf(v.z, v.w)); }
    inline float maxElem(const Vector3& v) { return fmaxf(fmaxf(v.x, v.y), v.z); }
    inline float maxElem(const Vector4& v) { return fmaxf(fmaxf(v.x, v.y), fmaxf(v.z, v.w)); }
    // Adds the three components only; pad never enters a sum, dot product, minimum or maximum.
    inline float sum(const Vector3& v) { return v.x + v.y + v.z; }
    inline float sum(const Vector4& v) { return v.x + v.y + v.z + v.w; }

    // t is not limited to 0 ... 1, so values outside extrapolate beyond the ends. From 2 to 6 with
    // t = 0.25 the result is 2 + 4 * 0.25 = 3. At t = 1 rounding can leave it slightly off b.
    inline Vector3 lerp(float t, const Vector3& a, const Vector3& b) { return a + (b - a) * t; }
    inline Vector4 lerp(float t, const Vector4& a, const Vector4& b) { return a + (b - a) * t; }
    // Works within the point rules: b - a is a Vector3, and a plus the scaled vector is a Point3
    // again.
    inline Point3 lerp(float t, const Point3& a, const Point3& b) { return a + (b - a) * t; }
    // Halfway between two perpendicular unit quaternions the length is only about 0.707. No sign
    // is flipped either, so ends with a negative dot product are blended the long way round; slerp
    // for Quat handles that case.
    inline Quat lerp(float t, const Quat& a, const Quat& b) { return a + (b - a) * t; }   // not renormalised

    // Above this cosine of the angle between the ends slerp falls back to lerp: the sine of so small an
    // angle is too close to 0 to divide by.
    static const float SLERP_TOL = 0.999f;

    // Spherical interpolation between unit values; a quaternion takes the shorter way round.
    template <typename T>
    inline T slerpUnit(float t, const T& start, const T& end, float cos_angle)
    {
        // The linear weights stay in force when the cosine is 0.999 or more, an angle of up to
        // about 2.6 degrees. This also covers a dot product that rounding has pushed slightly
        // above 1, for which acosf would return NaN.
        float scale0 = 1.0f - t, scale1 = t;
        if (cos_angle < SLERP_TOL)
        {
            // The weights sin((1 - t) * angle) / sin(angle) and sin(t * angle) / sin(angle) keep
            // the result on the arc at constant speed. For ends 90 degrees apart and t = 0.5 both
            // are 0.7071, so (1, 0, 0) and (0, 1, 0) give (0.7071, 0.7071, 0), again of length 1.
            // Directly opposite ends have no defined arc: the sine is close to 0 there.
            float angle = acosf(cos_angle);
            float recip_sin_angle = 1.0f / sinf(angle);
            scale0 = sinf((1.0f - t) * angle) * recip_sin_angle;
            scale1 = sinf(t * angle) * recip_sin_angle;
        }
        return start * scale0 + end * scale1;
    }
    // Both ends must be unit vectors, because their dot product is taken directly as the cosine of
    // the angle between them.
    inline Vector3 slerp(float t, const Vector3& a, const Vector3& b) { return slerpUnit(t, a, b, dot(a, b)); }
    inline Vector4 slerp(float t, const Vector4& a, const Vector4& b) { return slerpUnit(t, a, b, dot(a, b)); }
    inline Quat slerp(float t, const Quat& a, const Quat& b)
    {
        float cos_angle = dot(a, b);
        // q and -q are the same rotation, so a negative dot product means that the other sign of a
        // lies nearer to b. With a dot of -0.8 the arc runs from -a with cosine 0.8. At t = 0 the
        // result is then -a: the same rotation as a, but not the same components.
        if (cos_angle < 0.0f)
            return slerpUnit(t, -a, b, -cos_angle);
        return slerpUnit(t, a, b, cos_angle);
    }

    // Reverses the rotation, and is the inverse for a unit quaternion only; any other would also
    // have to be divided by norm(q).
    inline Quat conj(const Quat& q) { return Quat(-q.x, -q.y, -q.z, q.w); }
    // v rotated by the unit quaternion q (q * v * conj(q)).
    inline Vector3 rotate(const Quat& q, const Vector3& v)
    {
        // The first half of the product, q * (v, 0), goes into (tx, ty, tz, tw); the return
        // multiplies it by conj(q) and drops the real part, which is 0 apart from rounding. For a
        // quarter turn about z, q = (0, 0, 0.7071, 0.7071), and v = (1, 0, 0): tx = ty = 0.7071,
        // so x = 0.5 - 0.5 = 0 and y = 0.5 + 0.5 = 1. A q that is not of unit length also scales
        // the result by norm(q).
        float tw = -q.x * v.x - q.y * v.y - q.z * v.z;
        float tx = q.w * v.x + q.y * v.z - q.z * v.y;
        float ty = q.w * v.y + q.z * v.x - q.x * v.z;
        float tz = q.w * v.z + q.x * v.y - q.y * v.x;
        return Vector3(tx * q.w - tw * q.x - ty * q.z + tz * q.y,
                       ty * q.w - tw * q.y - tz * q.x + tx * q.z,
                       tz * q.w - tw * q.z - tx * q.y + ty * q.x);
    }

    inline Quat Quat::rotation(const Vector3& from, const Vector3& to)
    {
        // Half-angle form: |from + to| = 2 cos(angle / 2) for unit vectors.
        float cos_half_angle_x2 = sqrtf(2.0f * (1.0f + dot(from, to)));
        // The cross product has length sin(angle) = 2 sin(angle / 2) cos(angle / 2), so dividing
        // by 2 cos(angle / 2) leaves the sin(angle / 2) that x, y, z need, without any
        // trigonometric call. From (1, 0, 0) to (0, 1, 0): the root is 1.4142, the cross product
        // (0, 0, 1), and the result (0, 0, 0.7071, 0.7071), a quarter turn about z.
        float recip = 1.0f / cos_half_angle_x2;
        return Quat(cross(from, to) * recip, cos_half_angle_x2 * 0.5f);
    }

    inline Quat Quat::rotation(float radians, const Vector3& unit_axis)
    {
        // The axis length carries straight into x, y, z, so an axis that is not of unit length
        // gives a quaternion that is not a proper rotation.
        float half = radians * 0.5f;
        return Quat(unit_axis * sinf(half), cosf(half));
    }

    // ---- matrices ----

    class Matrix3
    {
    public:
        // The three columns must stay adjacent and in this order, as getCol, getElem and
        // operator[] index from col0. For a rotation they are the images of the x, y and z axes.
        Vector3 col0, col1, col2;

        Matrix3() = default;
        Matrix3(const Vector3& c0, const Vector3& c1, const Vector3& c2) : col0(c0), col1(c1), col2(c2) {}
        // Fills all nine elements with the scalar, so Matrix3(1.0f) is not the identity; use
        // identity() or scale() for a diagonal matrix.
        explicit Matrix3(float scalar) : col0(scalar), col1(scalar), col2(scalar) {}
        // The rotation of a unit quaternion.
        explicit Matrix3(const Quat& q)
        {
            // The doubled components supply the factor 2 found in every product below. For q = (0,
            // 0, 0.7071, 0.7071) zz and wz are both 1, so col0 = (0, 1, 0) and col1 = (-1, 0, 0):
            // x turns onto y. Since each term multiplies two components of q, q and -q give the
            // same matrix.
            float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
            float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
            float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
            float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
            col0 = Vector3(1.0f - yy - zz, xy + wz, xz - wy);
            col1 = Vector3(xy - wz, 1.0f - xx - zz, yz + wx);
            col2 = Vector3(xz + wy, yz - wx, 1.0f - xx - yy);
        }

        static Matrix3 identity() { return Matrix3(Vector3::xAxis(), Vector3::yAxis(), Vector3::zAxis()); }
        static Matrix3 rotationX(float radians)
        {
            // A positive angle turns y towards z, as column 1 (0, c, s) shows; rotationY turns z
            // towards x and rotationZ turns x towards y. At a quarter turn s = 1 and c = 0, so the
            // y axis lands on (0, 0, 1).
            float s = sinf(radians), c = cosf(radians);
            return Matrix3(Vector3::xAxis(), Vector3(0.0f, c, s), Vector3(0.0f, -s, c));
        }
        static Matrix3 rotationY(float radians)
        {
            float s = sinf(radians), c = cosf(radians);
            return Matrix3(Vector3(c, 0.0f, -s), Vector3::yAxis(), Vector3(s, 0.0f, c));
        }
        static Matrix3 rotationZ(float radians)
        {
            float s = sinf(radians), c = cosf(radians);
            return Matrix3(Vector3(c, s, 0.0f), Vector3(-s, c, 0.0f), Vector3::zAxis());
        }
        static Matrix3 rotation(float radians, const Vector3& unit_axis) { return Matrix3(Quat::rotation(radians, unit_axis)); }
        static Matrix3 rotation(const Quat& q) { return Matrix3(q); }
        static Matrix3 scale(const Vector3& s)
        {
            return Matrix3(Vector3(s.x, 0.0f, 0.0f), Vector3(0.0f, s.y, 0.0f), Vector3(0.0f, 0.0f, s.z));
        }

        const Vector3& getCol0() const { return col0; }
        const Vector3& getCol1() const { return col1; }
        const Vector3& getCol2() const { return col2; }
        const Vector3& getCol(int c) const { return (&col0)[c]; }
        Matrix3& setCol0(const Vector3& v) { col0 = v; return *this; }
        Matrix3& setCol1(const Vector3& v) { col1 = v; return *this; }
        Matrix3& setCol2(const Vector3& v) { col2 = v; return *this; }
        Matrix3& setCol(int c, const Vector3& v) { (&col0)[c] = v; return *this; }
        // Gathers one component from each column into a new vector. Unlike getCol it returns a
        // copy, so changing the result does not touch the matrix; use setRow for that.
        Vector3 getRow(int r) const { return Vector3(col0[r], col1[r], col2[r]); }
        Matrix3& setRow(int r, const Vector3& v) { col0[r] = v.x; col1[r] = v.y; col2[r] = v.z; return *this; }
        // The column comes first and the row second, the reverse of the usual mathematical
        // notation: getElem(2, 0) is the x component of col2. operator[] also selects a column, so
        // m[2][0] is the same element.
        float getElem(int c, int r) const { return (&col0)[c][r]; }
        Matrix3& setElem(int c, int r, float v) { (&col0)[c][r] = v; return *this; }
        Vector3& operator[](int c) { return (&col0)[c]; }
        const Vector3& operator[](int c) const { return (&col0)[c]; }

        Matrix3 operator+(const Matrix3& m) const { return Matrix3(col0 + m.col0, col1 + m.col1, col2 + m.col2); }
        Matrix3 operator-(const Matrix3& m) const { return Matrix3(col0 - m.col0, col1 - m.col1, col2 - m.col2); }
        Matrix3 operator-() const { return Matrix3(-col0, -col1, -col2); }
        Matrix3 operator*(float s) const { return Matrix3(col0 * s, col1 * s, col2 * s); }
        // The weighted sum of the columns, so no row has to be gathered.
        Vector3 operator*(const Vector3& v) const { return col0 * v.x + col1 * v.y + col2 * v.z; }
        // A column of the product is this matrix applied to the matching column of m, which is why
        // m acts first on a vector.
        Matrix3 operator*(const Matrix3& m) const { return Matrix3(*this * m.col0, *this * m.col1, *this * m.col2); }
        // Multiplies on the right, so m takes effect before the transform already held. The
        // product is complete before the assignment, so m may be this same matrix.
        Matrix3& operator*=(const Matrix3& m) { return *this = *this * m; }
        Matrix3& operator*=(float s) { return *this = *this * s; }
    };

    inline Matrix3 operator*(float s, const Matrix3& m) { return m * s; }

    inline Quat::Quat(const Matrix3& m)
    {
        // Take the square root of the largest of the four diagonal combinations, for precision.
        float xx = m.col0.x, yx = m.col0.y, zx = m.col0.z;
        // In these names the first letter is the row and the second the column: zy is row z of
        // column y. The matrix must be a pure rotation; take any scale out of the columns first,
        // or the roots below no longer match the components.
        float xy = m.col1.x, yy = m.col1.y, zy = m.col1.z;
        float xz = m.col2.x, yz = m.col2.y, zz = m.col2.z;
        float trace = xx + yy + zz;
        // For a rotation 1 + trace = 4 w * w, so a positive trace puts s = 4 w above 2 and the
        // divisions lose little precision. The differences of mirrored elements, such as zy - yz =
        // 4 w x, then give the other components when divided by s.
        if (trace > 0.0f)
        {
            float s = sqrtf(trace + 1.0f) * 2.0f;
            w = 0.25f * s;
            x = (zy - yz) / s;
            y = (xz - zx) / s;
            z = (yx - xy) / s;
        }
        else if (xx > yy && xx > zz)
        {
            // With trace at most 0 the largest diagonal element marks the largest of x, y and z,
            // and s is four times that component, at least 2 for a rotation. A half turn about x
            // has the diagonal (1, -1, -1): trace is -1, s = sqrt(4) * 2 = 4, x = 1 and w = 0,
            // where the first branch would have divided by 0.
            float s = sqrtf(1.0f + xx - yy - zz) * 2.0f;
            w = (zy - yz) / s;
            x = 0.25f * s;
            y = (xy + yx) / s;
            z = (xz + zx) / s;
        }
        else if (yy > zz)
        {
            // Reached with yy the largest, or equal to xx. Ties end up here or in the last branch,
            // and either one still divides by a large s.
            float s = sqrtf(1.0f + yy - xx - zz) * 2.0f;
            w = (xz - zx) / s;
            x = (xy + yx) / s;
            y = 0.25f * s;
            z = (yz + zy) / s;
        }
        else
        {
            // zz is at least as large as the other two here. The signs of the differences and sums
            // match the branches above, so a change to one formula has to be carried through all
            // four.
            float s = sqrtf(1.0f + zz - xx - yy) * 2.0f;
            w = (yx - xy) / s;
            x = (xz + zx) / s;
            y = (yz + zy) / s;
            z = 0.25f * s;
        }
    }

    // The rows become columns. For a rotation matrix this is also the inverse.
    inline Matrix3 transpose(const Matrix3& m) { return Matrix3(m.getRow(0), m.getRow(1), m.getRow(2)); }
    // The signed volume spanned by the columns: negative when the matrix mirrors, 0 when it is
    // singular, and 1 for a rotation.
    inline float determinant(const Matrix3& m) { return dot(m.col2, cross(m.col0, m.col1)); }
    inline Matrix3 inverse(const Matrix3& m)
    {
        // Each cross product is perpendicular to two of the columns, so as a row of the result it
        // gives 0 against those two and the determinant against the third. That is why t0, t1, t2
        // are transposed into rows and divided by the determinant. For scale (2, 4, 5): t0 = (20,
        // 0, 0), the determinant is 40, and the first element is 0.5.
        Vector3 t0 = cross(m.col1, m.col2);
        Vector3 t1 = cross(m.col2, m.col0);
        Vector3 t2 = cross(m.col0, m.col1);
        // The determinant again, reusing t2. It is not checked, so a singular matrix, for instance
        // one with a zero scale, gives non-finite elements.
        float recip_det = 1.0f / dot(m.col2, t2);
        return transpose(Matrix3(t0, t1, t2)) * recip_det;
    }
    inline Matrix3 mulPerElem(const Matrix3& a, const Matrix3& b)
    {
        return Matrix3(mulPerElem(a.col0, b.col0), mulPerElem(a.col1, b.col1), mulPerElem(a.col2, b.col2));
    }
    // m * scale(s): scales the columns.
    inline Matrix3 appendScale(const Matrix3& m, const Vector3& s) { return Matrix3(m.col0 * s.x, m.col1 * s.y, m.col2 * s.z); }
    // scale(s) * m: scales the rows.
    inline Matrix3 prependScale(const Vector3& s, const Matrix3& m)
    {
        return Matrix3(mulPerElem(m.col0, s), mulPerElem(m.col1, s), mulPerElem(m.col2, s));
    }
    // Element (row r, column c) is a[r] * b[c], so the matrix applied to v equals a * dot(b, v).
    inline Matrix3 outer(const Vector3& a, const Vector3& b) { return Matrix3(a * b.x, a * b.y, a * b.z); }

    // A 4 by 4 transform. The constructors from a rotation part and a translation set the last row
    // to (0, 0, 0, 1), which affineInverse and orthoInverse rely on; perspective and frustum
    // produce a different last row, so their results need the general inverse.
    class Matrix4
    {
    public:
        Vector4 col0, col1, col2, col3;

        Matrix4() = default;
        Matrix4(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3)
            : col0(c0), col1(c1), col2(c2), col3(c3) {}
        // Sets all sixteen elements, the last row included; it gives neither an identity nor a
        // scale.
        explicit Matrix4(float scalar) : col0(scalar), col1(scalar), col2(scalar), col3(scalar) {}
        Matrix4(const Matrix3& upper, const Vector3& translation)
            : col0(upper.col0, 0.0f), col1(upper.col1, 0.0f), col2(upper.col2, 0.0f), col3(translation, 1.0f) {}
        // The quaternion must be of unit length, as its conversion to Matrix3 expects. The
        // rotation acts first and the translation is added afterwards, unrotated.
        Matrix4(const Quat& rotation, const Vector3& translation) : Matrix4(Matrix3(rotation), translation) {}

        static Matrix4 identity() { return Matrix4(Vector4::xAxis(), Vector4::yAxis(), Vector4::zAxis(), Vector4::wAxis()); }
        static Matrix4 rotationX(float radians) { return Matrix4(Matrix3::rotationX(radians), Vector3(0.0f)); }
        static Matrix4 rotationY(float radians) { return Matrix4(Matrix3::rotationY(radians), Vector3(0.0f)); }
        static Matrix4 rotationZ(float radians) { return Matrix4(Matrix3::rotationZ(radians), Vector3(0.0f)); }
        static Matrix4 rotation(float radians, const Vector3& unit_axis) { return Matrix4(Matrix3::rotation(radians, unit_axis), Vector3(0.0f)); }
        static Matrix4 rotation(const Quat& q) { return Matrix4(Matrix3(q), Vector3(0.0f)); }
        static Matrix4 scale(const Vector3& s) { return Matrix4(Matrix3::scale(s), Vector3(0.0f)); }
        static Matrix4 translation(const Vector3& t) { return Matrix4(Matrix3::identity(), t); }

        // The view matrix of an eye at eye looking at target, with up giving the upward direction: the
        // inverse of the camera's own frame (x right, y up, z pointing back from the target).
        static inline Matrix4 lookAt(const Point3& eye, const Point3& target, const Vector3& up);
        // Right-handed projection onto clip space -1 ... 1 in x, y and z, looking down -z. fovy_radians is
        // the full vertical field of view.
        static Matrix4 perspective(float fovy_radians, float aspect, float z_near, float z_far)
        {
            // The tangent of a quarter turn less half the angle is the cotangent of half the field
            // of view: 90 degrees gives f = 1. aspect is width over height, since it divides the x
            // scale only.
            float f = tanf(1.57079632679f - 0.5f * fovy_radians);
            // The planes are positive distances in front of the eye and must differ. With z_near 1
            // and z_far 3 this is -0.5, so clip z = -2 * z - 3 and w = -z: a point at z = -1 gives
            // -1 / 1 = -1 and one at z = -3 gives 3 / 3 = 1. With z_near 0 the depth after the
            // division by w would no longer depend on z.
            float range_inv = 1.0f / (z_near - z_far);
            return Matrix4(Vector4(f / aspect, 0.0f, 0.0f, 0.0f),
                           Vector4(0.0f, f, 0.0f, 0.0f),
                           Vector4(0.0f, 0.0f, (z_near + z_far) * range_inv, -1.0f),
                           Vector4(0.0f, 0.0f, z_near * z_far * range_inv * 2.0f, 0.0f));
        }
        static Matrix4 frustum(float left, float right, float bottom, float top, float z_near, float z_far)
        {
            // The four edges are measured on the near plane and need not be symmetric. With left
            // 0, right 2 and z_near 1 the x scale is 1 and the shift term in column 2 is 1, so at
            // z = -1 x = 0 maps to -1 and x = 2 to 1. Equal opposite edges or equal planes divide
            // by 0.
            float inv_w = 1.0f / (right - left), inv_h = 1.0f / (top - bottom), inv_d = 1.0f / (z_near - z_far);
            float n2 = z_near + z_near;
            return Matrix4(Vector4(n2 * inv_w, 0.0f, 0.0f, 0.0f),
                           Vector4(0.0f, n2 * inv_h, 0.0f, 0.0f),
                           Vector4((right + left) * inv_w, (top + bottom) * inv_h, (z_far + z_near) * inv_d, -1.0f),
                           Vector4(0.0f, 0.0f, n2 * z_far * inv_d, 0.0f));
        }
        static Matrix4 orthographic(float left, float right, float bottom, float top, float z_near, float z_far)
        {
            // Without perspective w stays 1, so the offsets sit in column 3 rather than column 2.
            // With z_near 1 and z_far 3, clip z = -z - 2, which maps z = -1 to -1 and z = -3 to 1.
            // Since nothing is divided by depth, z_near may also be 0 or negative.
            float inv_w = 1.0f / (right - left), inv_h = 1.0f / (top - bottom), inv_d = 1.0f / (z_near - z_far);
            return Matrix4(Vector4(2.0f * inv_w, 0.0f, 0.0f, 0.0f),
                           Vector4(0.0f, 2.0f * inv_h, 0.0f, 0.0f),
                           Vector4(0.0f, 0.0f, 2.0f * inv_d, 0.0f),
                           Vector4(-(right + left) * inv_w, -(top + bottom) * inv_h, (z_far + z_near) * inv_d, 1.0f));
        }

        const Vector4& getCol0() const { return col0; }
        const Vector4& getCol1() const { return col1; }
        const Vector4& getCol2() const { return col2; }
        const Vector4& getCol3() const { return col3; }
        const Vector4& getCol(int c) const { return (&col0)[c]; }
        Matrix4& setCol0(const Vector4& v) { col0 = v; return *this; }
        Matrix4& setCol1(const Vector4& v) { col1 = v; return *this; }
        Matrix4& setCol2(const Vector4& v) { col2 = v; return *this; }
        Matrix4& setCol3(const Vector4& v) { col3 = v; return *this; }
        Matrix4& setCol(int c, const Vector4& v) { (&col0)[c] = v; return *this; }
        Vector4 getRow(int r) const { return Vector4(col0[r], col1[r], col2[r], col3[r]); }
        Matrix4& setRow(int r, const Vector4& v) { col0[r] = v.x; col1[r] = v.y; col2[r] = v.z; col3[r] = v.w; return *this; }
        // Column first, then row, as in Matrix3: the translation is getElem(3, 0) to getElem(3,
        // 2).
        float getElem(int c, int r) const { return (&col0)[c][r]; }
        Matrix4& setElem(int c, int r, float v) { (&col0)[c][r] = v; return *this; }
        Vector4& operator[](int c) { return (&col0)[c]; }
        const Vector4& operator[](int c) const { return (&col0)[c]; }
        // Drops the translation and the last row. Any scale stays in the columns, so normalise
        // them before turning the result into a Quat.
        Matrix3 getUpper3x3() const { return Matrix3(col0.getXYZ(), col1.getXYZ(), col2.getXYZ()); }
        Matrix4& setUpper3x3(const Matrix3& m) { col0.setXYZ(m.col0); col1.setXYZ(m.col1); col2.setXYZ(m.col2); return *this; }
        Vector3 getTranslation() const { return col3.getXYZ(); }
        // Changes x, y and z of column 3 only; its w keeps its value, so this does not make an
        // affine matrix out of one that was not.
        Matrix4& setTranslation(const Vector3& t) { col3.setXYZ(t); return *this; }

        Matrix4 operator+(const Matrix4& m) const { return Matrix4(col0 + m.col0, col1 + m.col1, col2 + m.col2, col3 + m.col3); }
        Matrix4 operator-(const Matrix4& m) const { return Matrix4(col0 - m.col0, col1 - m.col1, col2 - m.col2, col3 - m.col3); }
        Matrix4 operator-() const { return Matrix4(-col0, -col1, -col2, -col3); }
        Matrix4 operator*(float s) const { return Matrix4(col0 * s, col1 * s, col2 * s, col3 * s); }
        // The result is not divided by w. After a projection the caller does that to get from clip
        // space to -1 ... 1.
        Vector4 operator*(const Vector4& v) const { return col0 * v.x + col1 * v.y + col2 * v.z + col3 * v.w; }
        // A direction: the translation does not apply (w taken as 0).
        Vector4 operator*(const Vector3& v) const { return col0 * v.x + col1 * v.y + col2 * v.z; }
        // A position: the translation applies (w taken as 1).
        Vector4 operator*(const Point3& p) const { return col0 * p.x + col1 * p.y + col2 * p.z + col3; }
        // Multiplies the columns as Vector4, so their own w decides how much of this matrix's
        // translation they receive: 0 for axis columns and 1 for the translation column of an
        // affine m.
        Matrix4 operator*(const Matrix4& m) const { return Matrix4(*this * m.col0, *this * m.col1, *this * m.col2, *this * m.col3); }
        Matrix4& operator*=(const Matrix4& m) { return *this = *this * m; }
        Matrix4& operator*=(float s) { return *this = *this * s; }
    };

    inline Matrix4 operator*(float s, const Matrix4& m) { return m * s; }

    inline Matrix4 transpose(const Matrix4& m) { return Matrix4(m.getRow(0), m.getRow(1), m.getRow(2), m.getRow(3)); }

    // The general inverse by cofactors; a singular matrix gives non-finite elements.
    inline Matrix4 inverse(const Matrix4& m)
    {
        // Reads the whole matrix through one pointer, which depends on the sixteen floats lying
        // without gaps, column after column.
        const float* a = &m.col0.x;   // column-major: a[4 * c + r]
        float inv[16];
        // inv has the same column-major order and holds the cofactors already transposed: the
        // cofactor of a[4 * c + r] is stored in inv[4 * r + c]. So inv[4] belongs to a[1] and uses
        // no element from column 0 or row 1. The leading sign is positive when c + r is even and
        // negative when it is odd.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expands the determinant down the first column, a[0] to a[3], whose cofactors are inv[0],
        // inv[4], inv[8] and inv[12].
        float recip_det = 1.0f / (a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12]);
        return Matrix4(Vector4(inv[0], inv[1], inv[2], inv[3]) * recip_det,
                       Vector4(inv[4], inv[5], inv[6], inv[7]) * recip_det,
                       Vector4(inv[8], inv[9], inv[10], inv[11]) * recip_det,
                       Vector4(inv[12], inv[13], inv[14], inv[15]) * recip_det);
    }

    inline float determinant(const Matrix4& m)
    {
        const float* a = &m.col0.x;
        // These are the terms that inverse stores as inv[0], inv[4], inv[8] and inv[12], and the
        // names carry those indexes. Only the cofactors of the first column are needed here; a
        // change to a formula has to be made in both functions.
        float c0 = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        float c4 = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        float c8 = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        float c12 = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        return a[0] * c0 + a[1] * c4 + a[2] * c8 + a[3] * c12;
    }

    // Inverse of a matrix whose last row is (0, 0, 0, 1): upper 3x3 inverted, translation carried.
    inline Matrix4 affineInverse(const Matrix4& m)
    {
        // From p' = A * p + t follows p = inv(A) * p' - inv(A) * t, which is why the translation
        // is carried through the inverted 3x3 before it is negated. With scale 2 and translation
        // (4, 0, 0) the result scales by 0.5 and moves by -2, taking x = 6 back to 1. The last row
        // of m is not read, so a projection gives a wrong result without notice.
        Matrix3 inv = inverse(m.getUpper3x3());
        return Matrix4(inv, -(inv * m.getTranslation()));
    }

    // Inverse of a rotation and translation (an orthonormal upper 3x3): its transpose, translation carried.
    inline Matrix4 orthoInverse(const Matrix4& m)
    {
        // Transposing inverts only when the columns are perpendicular and of unit length. A
        // uniform scale of 2 would stay 2 instead of becoming 0.5; use affineInverse for such a
        // matrix. In return there is no division, so no determinant can be 0.
        Matrix3 inv = transpose(m.getUpper3x3());
        return Matrix4(inv, -(inv * m.getTranslation()));
    }

    inline Matrix4 mulPerElem(const Matrix4& a, const Matrix4& b)
    {
        return Matrix4(mulPerElem(a.col0, b.col0), mulPerElem(a.col1, b.col1), mulPerElem(a.col2, b.col2), mulPerElem(a.col3, b.col3));
    }
    // m * scale(s): scales the three axis columns; the translation stays.
    inline Matrix4 appendScale(const Matrix4& m, const Vector3& s)
    {
        return Matrix4(m.col0 * s.x, m.col1 * s.y, m.col2 * s.z, m.col3);
    }
    // scale(s) * m: scales the first three rows.
    inline Matrix4 prependScale(const Vector3& s, const Matrix4& m)
    {
        // The 1 in w keeps the last row unchanged. Column 3 is multiplied too, so the translation
        // is scaled as well: (1, 2, 3) with s = 2 becomes (2, 4, 6), whereas appendScale leaves
        // it.
        Vector4 s4(s, 1.0f);
        return Matrix4(mulPerElem(m.col0, s4), mulPerElem(m.col1, s4), mulPerElem(m.col2, s4), mulPerElem(m.col3, s4));
    }

    inline Matrix4 Matrix4::lookAt(const Point3& eye, const Point3& target, const Vector3& up)
    {
        // z points from the target back to the eye, so the view looks down -z as the projections
        // expect. eye and target must differ, or the zero vector is normalised.
        Vector3 z = normalize(eye - target);
        // up needs neither unit length nor a right angle to the view direction, because normalize
        // and the second cross product correct both. It must not be zero or parallel to the view
        // direction, as the cross product would then be zero.
        Vector3 x = normalize(cross(up, z));
        // Already of unit length, since z and x are perpendicular unit vectors; the operand order
        // keeps the frame right-handed.
        Vector3 y = cross(z, x);
        // The frame is orthonormal, which is what orthoInverse requires. With the eye at (0, 0,
        // 5), the target at the origin and up along y, the axes are the world axes and the
        // translation is (0, 0, -5), so the target appears 5 units in front of the eye.
        return orthoInverse(Matrix4(Matrix3(x, y, z), Vector3(eye)));
    }

    // These checks stop the build when a member is added or the alignment changes, which would
    // break the indexing from x or col0 and the code that embeds these types by layout. They do
    // not cover the order of the members, so reordering x, y, z, w would still compile.
    static_assert(sizeof(Vector3) == 16 && alignof(Vector3) == 16, "Vector3 is 16 bytes, 16-aligned");
    static_assert(sizeof(Point3) == 16 && alignof(Point3) == 16, "Point3 is 16 bytes, 16-aligned");
    static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 16, "Vector4 is 16 bytes, 16-aligned");
    static_assert(sizeof(Quat) == 16 && alignof(Quat) == 16, "Quat is 16 bytes, 16-aligned");
    static_assert(sizeof(Matrix3) == 48 && alignof(Matrix3) == 16, "Matrix3 is three columns");
    static_assert(sizeof(Matrix4) == 64 && alignof(Matrix4) == 16, "Matrix4 is four columns");
}

#endif
