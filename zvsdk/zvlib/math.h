// Small numeric helpers over any numeric type, for sizes, lengths and limits.
#ifndef ZVSDK_ZVLIB_MATH_H
#define ZVSDK_ZVLIB_MATH_H

namespace zvMath
{
    // Of two equal values, Min and Max return the second.
    template <typename T>
    inline T Min(T a, T b)
    {
        return a < b ? a : b;
    }

    template <typename T>
    inline T Max(T a, T b)
    {
        return a > b ? a : b;
    }

    // With min above max: min for v below min, max otherwise.
    template <typename T>
    inline T Clamp(T v, T min, T max)
    {
        return v < min ? min : (v > max ? max : v);
    }

    // a when x >= 0, else b.
    template <typename T>
    inline T Select(T x, T a, T b)
    {
        return x >= 0 ? a : b;
    }

    template <typename T>
    inline T Abs(T x)
    {
        return Select(x, x, (T)-x);
    }
}

#endif
