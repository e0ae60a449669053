// Easing curves: the progress t of an animation (0 ... 1) to an eased value. The 41 built-in curves are
// sampled into one table at 64 equal steps; a custom curve (TYPE_FLOAT_VECTOR) is a vector of samples at
// equal steps from t = 0 to t = 1. GetValue interpolates linearly between the two samples around t.
#ifndef ZVLIB_EASING_H
#define ZVLIB_EASING_H

#include "zvlib/vmath.h"

namespace zvEasing
{
    enum Type
    {
        TYPE_LINEAR = 0,
        TYPE_INQUAD = 1,
        TYPE_OUTQUAD = 2,
        TYPE_INOUTQUAD = 3,
        TYPE_OUTINQUAD = 4,
        TYPE_INCUBIC = 5,
        TYPE_OUTCUBIC = 6,
        TYPE_INOUTCUBIC = 7,
        TYPE_OUTINCUBIC = 8,
        TYPE_INQUART = 9,
        TYPE_OUTQUART = 10,
        TYPE_INOUTQUART = 11,
        TYPE_OUTINQUART = 12,
        TYPE_INQUINT = 13,
        TYPE_OUTQUINT = 14,
        TYPE_INOUTQUINT = 15,
        TYPE_OUTINQUINT = 16,
        TYPE_INSINE = 17,
        TYPE_OUTSINE = 18,
        TYPE_INOUTSINE = 19,
        TYPE_OUTINSINE = 20,
        TYPE_INEXPO = 21,
        TYPE_OUTEXPO = 22,
        TYPE_INOUTEXPO = 23,
        TYPE_OUTINEXPO = 24,
        TYPE_INCIRC = 25,
        TYPE_OUTCIRC = 26,
        TYPE_INOUTCIRC = 27,
        TYPE_OUTINCIRC = 28,
        TYPE_INELASTIC = 29,
        TYPE_OUTELASTIC = 30,
        TYPE_INOUTELASTIC = 31,
        TYPE_OUTINELASTIC = 32,
        TYPE_INBACK = 33,
        TYPE_OUTBACK = 34,
        TYPE_INOUTBACK = 35,
        TYPE_OUTINBACK = 36,
        TYPE_INBOUNCE = 37,
        TYPE_OUTBOUNCE = 38,
        TYPE_INOUTBOUNCE = 39,
        TYPE_OUTINBOUNCE = 40,
        TYPE_FLOAT_VECTOR = 41,
        TYPE_COUNT = 42,
    };

    // Samples per built-in curve (at t = i / 63), and the stride of a table row (one repeated end entry).
    static const int SAMPLE_COUNT = 64;
    static const int ROW_SIZE = 65;

    // Row r (r = 0 ... 40) is built-in type r; entry 64 repeats entry 63.
    extern const float EASING_LOOKUP[TYPE_FLOAT_VECTOR * ROW_SIZE];

    struct Curve;
    // Called by the curve's owner, never by the easing functions, when the animation that used the curve
    // is done: it releases whatever keeps the vector alive.
    typedef void (*ReleaseCurve)(Curve* curve);

    struct Curve
    {
        Curve() : type(TYPE_LINEAR), vector(0), release_callback(0), userdata1(0), userdata2(0) {}
        explicit Curve(Type curve_type)
            : type(curve_type), vector(0), release_callback(0), userdata1(0), userdata2(0) {}

        Type                  type;
        zvVMath::FloatVector* vector;   // the samples of a TYPE_FLOAT_VECTOR curve; not owned
        ReleaseCurve          release_callback;
        void*                 userdata1;
        void*                 userdata2;
    };

    // t is clamped to 0 ... 1 (a t that is not a number counts as 0). A custom curve without samples
    // gives 0, one with a single sample that sample.
    float GetValue(Type type, float t);
    float GetValue(Curve curve, float t);
}

#endif
