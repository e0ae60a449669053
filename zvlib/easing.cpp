/*
 * Picks a sample array, a table row or the caller's vector, and blends the two samples around t;
 * both overloads share that path.
 */
#include "zvlib/easing.h"

#include <assert.h>

#include "zvlib/math.h"

namespace zvEasing
{
    float GetValue(Type type, float t)
    {
        return GetValue(Curve(type), t);
    }

    float GetValue(Curve curve, float t)
    {
        t = zvMath::Clamp(t, 0.0f, 1.0f);
        // Only NaN differs from itself; converting it to int below would be undefined.
        if (t != t)
            t = 0.0f;

        int n;
        const float* samples;
        if (curve.type == TYPE_FLOAT_VECTOR)
        {
            assert(curve.vector);
            n = curve.vector->size;
            samples = curve.vector->values;
            if (n == 0)
                return 0.0f;
            if (n == 1)
                return samples[0];
        }
        else
        {
            assert(curve.type >= 0 && curve.type < TYPE_FLOAT_VECTOR);
            n = SAMPLE_COUNT;
            samples = &EASING_LOOKUP[curve.type * ROW_SIZE];
        }

        int i1 = (int)(t * (float)(n - 1));
        // At t = 1, i1 is already the last sample, so i2 must stay there too.
        int i2 = zvMath::Min(i1 + 1, n - 1);
        // With n = 5 and t = 0.6, i1 is 2 and d is 0.4.
        float d = (t - (float)i1 * (1.0f / (float)(n - 1))) * (float)(n - 1);
        return samples[i1] * (1.0f - d) + samples[i2] * d;
    }
}
