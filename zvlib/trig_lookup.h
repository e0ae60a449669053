// Sine and cosine from a 128-entry table with linear interpolation between entries: one multiply, two
// table reads and a blend, for per-frame work (Euler conversion, particle and IK rotations, pie nodes).
// The error against the exact cosine stays below 4.2e-4 (interpolation plus the angle truncated to
// 1/65536 turn).
#ifndef ZVLIB_TRIG_LOOKUP_H
#define ZVLIB_TRIG_LOOKUP_H

#include <math.h>
#include <stdint.h>

namespace zvTrigLookup
{
    // Entry i is cos(2 pi i / 128), rounded to single precision; entries 32 and 96 are exactly 0.
    static const float COS_TABLE[128] = {
        1.0f, 0.99879545f, 0.99518472f, 0.989176512f,
        0.980785251f, 0.970031261f, 0.956940353f, 0.941544056f,
        0.923879504f, 0.903989315f, 0.881921291f, 0.857728601f,
        0.831469595f, 0.803207517f, 0.773010433f, 0.740951121f,
        0.707106769f, 0.671558976f, 0.634393275f, 0.59569931f,
        0.555570245f, 0.514102757f, 0.471396744f, 0.427555084f,
        0.382683426f, 0.336889863f, 0.290284663f, 0.242980182f,
        0.195090324f, 0.146730468f, 0.0980171412f, 0.0490676761f,
        0.0f, -0.0490676761f, -0.0980171412f, -0.146730468f,
        -0.195090324f, -0.242980182f, -0.290284663f, -0.336889863f,
        -0.382683426f, -0.427555084f, -0.471396744f, -0.514102757f,
        -0.555570245f, -0.59569931f, -0.634393275f, -0.671558976f,
        -0.707106769f, -0.740951121f, -0.773010433f, -0.803207517f,
        -0.831469595f, -0.857728601f, -0.881921291f, -0.903989315f,
        -0.923879504f, -0.941544056f, -0.956940353f, -0.970031261f,
        -0.980785251f, -0.989176512f, -0.99518472f, -0.99879545f,
        -1.0f, -0.99879545f, -0.99518472f, -0.989176512f,
        -0.980785251f, -0.970031261f, -0.956940353f, -0.941544056f,
        -0.923879504f, -0.903989315f, -0.881921291f, -0.857728601f,
        -0.831469595f, -0.803207517f, -0.773010433f, -0.740951121f,
        -0.707106769f, -0.671558976f, -0.634393275f, -0.59569931f,
        -0.555570245f, -0.514102757f, -0.471396744f, -0.427555084f,
        -0.382683426f, -0.336889863f, -0.290284663f, -0.242980182f,
        -0.195090324f, -0.146730468f, -0.0980171412f, -0.0490676761f,
        0.0f, 0.0490676761f, 0.0980171412f, 0.146730468f,
        0.195090324f, 0.242980182f, 0.290284663f, 0.336889863f,
        0.382683426f, 0.427555084f, 0.471396744f, 0.514102757f,
        0.555570245f, 0.59569931f, 0.634393275f, 0.671558976f,
        0.707106769f, 0.740951121f, 0.773010433f, 0.803207517f,
        0.831469595f, 0.857728601f, 0.881921291f, 0.903989315f,
        0.923879504f, 0.941544056f, 0.956940353f, 0.970031261f,
        0.980785251f, 0.989176512f, 0.99518472f, 0.99879545f,
    };

    static inline float Cos(float radians)
    {
        // The angle in units of 1/65536 turn, truncated toward zero, wrapped to one turn. The 64-bit
        // conversion gives the same low bits as a 32-bit one wherever that is defined, and keeps huge and
        // non-finite angles defined (they read entry 0).
        double units = (double)radians * 10430.378350470453;
        int64_t whole = 0;
        if (units > -4.0e18 && units < 4.0e18)
            whole = (int64_t)units;
        else if (isfinite(units))
            whole = (int64_t)fmod(units, 65536.0);
        uint32_t u = (uint32_t)whole & 0xFFFF;
        float f = (float)(u & 0x1FF) * (1.0f / 512.0f);
        uint32_t i0 = (u >> 9) & 0x7F;
        uint32_t i1 = (i0 + 1) & 0x7F;
        return (1.0f - f) * COS_TABLE[i0] + f * COS_TABLE[i1];
    }

    static inline float Sin(float radians)
    {
        return Cos(radians - 1.5707964f);
    }
}

#endif
