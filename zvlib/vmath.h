// Euler angles and quaternions, quaternions about one axis, and the float array the script vmath module
// makes (the samples of custom easing curves). Angles are degrees unless a name says radians; sines and
// cosines come from the lookup table, so results match the table, not the maths library.
#ifndef ZVLIB_VMATH_H
#define ZVLIB_VMATH_H

#include <assert.h>
#include <math.h>
#include <stdint.h>

#include "zvsdk/zvlib/vectormath.h"
#include "zvlib/trig_lookup.h"

namespace zvVMath
{
    using zvVectormath::Quat;
    using zvVectormath::Vector3;

    // Euler angles in degrees about X, Y and Z to a quaternion: the rotation about X acts first, then Z,
    // then Y (q = qy * qz * qx). A single non-zero angle takes the one-axis form.
    static inline Quat EulerToQuat(Vector3 xyz)
    {
        const float half_radians = 0.008726646f;   // pi / 360: degrees to half-angle radians
        float x = xyz.getX(), y = xyz.getY(), z = xyz.getZ();
        // A NaN counts as non-zero.
        uint32_t mask = (x != 0.0f ? 1 : 0) | (y != 0.0f ? 2 : 0) | (z != 0.0f ? 4 : 0);
        if (mask == 0)
            return Quat(0.0f, 0.0f, 0.0f, 1.0f);
        if (mask == 1 || mask == 2 || mask == 4)
        {
            float h = (x + y + z) * half_radians;
            Quat q(0.0f, 0.0f, 0.0f, zvTrigLookup::Cos(h));
            q.setElem(mask >> 1, zvTrigLookup::Sin(h));
            return q;
        }
        float t1 = y * half_radians, t2 = z * half_radians, t3 = x * half_radians;
        float c1 = zvTrigLookup::Cos(t1), s1 = zvTrigLookup::Sin(t1);
        float c2 = zvTrigLookup::Cos(t2), s2 = zvTrigLookup::Sin(t2);
        float c3 = zvTrigLookup::Cos(t3), s3 = zvTrigLookup::Sin(t3);
        return Quat(s1 * s2 * c3 + c1 * c2 * s3,
                    s1 * c2 * c3 + c1 * s2 * s3,
                    c1 * s2 * c3 - s1 * c2 * s3,
                    c1 * c2 * c3 - s1 * s2 * s3);
    }

    // Euler angles in degrees of the quaternion (q0, q1, q2, q3) = (x, y, z, w). Near the poles
    // (q0 q1 + q2 q3 beyond +-0.4999) Z is +-90 and the whole turn goes to Y.
    static inline Vector3 QuatToEuler(float q0, float q1, float q2, float q3)
    {
        const float to_degrees = 57.29578f;
        const float half_pi = 1.5707964f;
        uint32_t mask = (q0 != 0.0f ? 1 : 0) | (q1 != 0.0f ? 2 : 0) | (q2 != 0.0f ? 4 : 0);
        if (mask == 0)
            return Vector3(0.0f, 0.0f, 0.0f);
        if (mask == 1 || mask == 2 || mask == 4)
        {
            Vector3 r(0.0f, 0.0f, 0.0f);
            r.setElem(mask >> 1, atan2f(q0 + q1 + q2, q3) * 2.0f * to_degrees);
            return r;
        }
        float x, y, z;
        float test = q0 * q1 + q2 * q3;
        if (test > 0.4999f)
        {
            y = 2.0f * atan2f(q0, q3);
            z = half_pi;
            x = 0.0f;
        }
        else if (test < -0.4999f)
        {
            y = -2.0f * atan2f(q0, q3);
            z = -half_pi;
            x = 0.0f;
        }
        else
        {
            y = atan2f(2.0f * q1 * q3 - 2.0f * q0 * q2, 1.0f - 2.0f * q1 * q1 - 2.0f * q2 * q2);
            z = asinf(2.0f * test);
            x = atan2f(2.0f * q0 * q3 - 2.0f * q1 * q2, 1.0f - 2.0f * q0 * q0 - 2.0f * q2 * q2);
        }
        return Vector3(x, y, z) * to_degrees;
    }

    // Rotation of radians about axis 0 (X), 1 (Y) or 2 (Z).
    static inline Quat QuatFromAngle(uint32_t axis_index, float radians)
    {
        assert(axis_index < 3);
        Quat q(0.0f, 0.0f, 0.0f, zvTrigLookup::Cos(radians * 0.5f));
        q.setElem((int)axis_index, zvTrigLookup::Sin(radians * 0.5f));
        return q;
    }

    // A fixed-size float array that owns its storage.
    struct FloatVector
    {
        explicit FloatVector(int new_size) : size(new_size), values(0)
        {
            assert(new_size >= 0);
            if (new_size > 0)
                values = new float[new_size];
        }
        ~FloatVector()
        {
            if (size > 0 && values != 0)
                delete[] values;
        }
        FloatVector(const FloatVector&) = delete;
        FloatVector& operator=(const FloatVector&) = delete;

        int    size;
        float* values;
    };
}

#endif
