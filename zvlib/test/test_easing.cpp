/*
 * Checks the easing curves at two levels: the raw samples in EASING_LOOKUP and the values GetValue
 * derives from them. Entry i of a row, for i from 0 to 63, is the curve at t = i / 63, and the
 * tests compare it with literals, with the end point rules and with the curve formulas. Custom
 * curves take their samples from a FloatVector, which has to be attached to the Curve before
 * GetValue is called.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "expect_assert.h"
#include "zvlib/easing.h"

using namespace zvEasing;

// Reads the table directly, without clamping or interpolation. Rows lie end to end in the order of
// the Type values, so an index beyond the row would land in the next curve.
static float Sample(Type type, int i)
{
    return EASING_LOOKUP[type * ROW_SIZE + i];
}

// Entries 0, 1, 2, 3 and 61, 62, 63 of three rows that tell the curves apart.
TEST(Easing, TellingRows)
{
    struct Row { Type type; float values[7]; };
    const Row rows[] = {
        { TYPE_LINEAR, { 0.0f, 0.015873f, 0.031746f, 0.047619f, 0.968254f, 0.984127f, 1.0f } },
        { TYPE_INBACK, { 0.0f, -0.000418f, -0.001628f, -0.003567f, 0.857110f, 0.926974f, 1.0f } },
        { TYPE_OUTELASTIC, { 0.0f, 0.153235f, 0.368458f, 0.609978f, 0.999829f, 1.000207f, 1.0f } },
    };
    const int entries[7] = { 0, 1, 2, 3, 61, 62, 63 };
    for (const Row& row : rows)
        for (int k = 0; k < 7; ++k)
        {
            // The literals have six decimals, hence 5e-7 for the table. GetValue gets ten times
            // that, because its position is a rounded float quotient.
            EXPECT_NEAR(row.values[k], Sample(row.type, entries[k]), 5e-7f) << row.type << " entry " << entries[k];
            EXPECT_NEAR(row.values[k], GetValue(row.type, entries[k] / 63.0f), 5e-6f) << row.type << " entry " << entries[k];
        }
    // This curve is already above 1 at entry 3 and falls from 1.244546 to 1 in its last step. On
    // so steep a step a small error in the position shows more, so the tolerance is wider.
    EXPECT_NEAR(1.014211f, Sample(TYPE_OUTINELASTIC, 3), 5e-7f);
    EXPECT_NEAR(1.244546f, Sample(TYPE_OUTINELASTIC, 62), 5e-7f);
    EXPECT_NEAR(1.244546f, GetValue(TYPE_OUTINELASTIC, 62.0f / 63.0f), 1e-5f);
}

TEST(Easing, EveryBuiltInRunsFromZeroToOne)
{
    // Relies on the built-in types being numbered from 0 up to just below TYPE_FLOAT_VECTOR.
    for (int type = 0; type < TYPE_FLOAT_VECTOR; ++type)
    {
        EXPECT_EQ(0.0f, Sample((Type)type, 0)) << type;
        EXPECT_EQ(1.0f, Sample((Type)type, 63)) << type;
        // One entry beyond the last sample repeats the end value, so an upper neighbour can be
        // read at t = 1 without leaving the row.
        EXPECT_EQ(1.0f, Sample((Type)type, 64)) << type;
        EXPECT_EQ(0.0f, GetValue((Type)type, 0.0f)) << type;
        EXPECT_EQ(1.0f, GetValue((Type)type, 1.0f)) << type;
        EXPECT_EQ(0.0f, GetValue((Type)type, -3.0f)) << type;   // clamped
        EXPECT_EQ(1.0f, GetValue((Type)type, 7.0f)) << type;
        EXPECT_EQ(0.0f, GetValue((Type)type, NAN)) << type;    // counts as 0
    }
    EXPECT_NEAR(0.5f, GetValue(TYPE_LINEAR, 0.5f), 1e-6f);
}

// The table against the curves' formulas, evaluated here on their own: at the samples exactly (within
// single precision), between them within the interpolation error.
TEST(Easing, MatchesTheFormulas)
{
    struct Case { Type type; double (*f)(double); float between_eps; };
    const Case cases[] = {
        { TYPE_INQUAD, [](double t) { return t * t; }, 1e-4f },
        { TYPE_OUTCUBIC, [](double t) { return 1.0 - pow(1.0 - t, 3.0); }, 2e-4f },
        { TYPE_INOUTQUART, [](double t) { return t < 0.5 ? pow(2 * t, 4.0) / 2 : 1.0 - pow(2 - 2 * t, 4.0) / 2; }, 1e-3f },
        { TYPE_INSINE, [](double t) { return 1.0 - cos(t * M_PI / 2); }, 1e-4f },
        { TYPE_OUTCIRC, [](double t) { return sqrt(1.0 - (1.0 - t) * (1.0 - t)); }, 5e-2f },
        { TYPE_OUTEXPO, [](double t) { return t == 1.0 ? 1.0 : 1.001 * (1.0 - pow(2.0, -10.0 * t)); }, 3e-3f },
        { TYPE_OUTBOUNCE, [](double t) {
              // Four parabolas that meet at the value 1. At u = 4/11 the first gives 7.5625 * 16 /
              // 121 = 1 and the second 0.25 + 0.75 = 1.
              double u = t;
              if (u < 4 / 11.0) return 7.5625 * u * u;
              if (u < 8 / 11.0) return 7.5625 * (u - 6 / 11.0) * (u - 6 / 11.0) + 0.75;
              if (u < 10 / 11.0) return 7.5625 * (u - 9 / 11.0) * (u - 9 / 11.0) + 0.9375;
              return 7.5625 * (u - 21 / 22.0) * (u - 21 / 22.0) + 0.984375; }, 2e-2f },
    };
    for (const Case& c : cases)
        for (int i = 0; i < 63; ++i)
        {
            // i ends at 62, so the last midpoint, 62.5 / 63, still lies inside the curve.
            double t = i / 63.0;
            EXPECT_NEAR(c.f(t), Sample(c.type, i), 2e-7) << c.type << " at " << i;
            double mid = (i + 0.5) / 63.0;
            EXPECT_NEAR(c.f(mid), GetValue(c.type, (float)mid), c.between_eps) << c.type << " at " << i << ".5";
        }
}

TEST(Easing, CustomCurves)
{
    // Three values sit at t = 0, 0.5 and 1. A position is t * (n - 1), so t = 0.25 gives 0.5,
    // halfway between 0 and 1.
    zvVMath::FloatVector peak(3);
    peak.values[0] = 0.0f;
    peak.values[1] = 1.0f;
    peak.values[2] = 0.0f;
    Curve curve(TYPE_FLOAT_VECTOR);
    // The curve holds only a pointer, so the vector has to outlive the calls that use it.
    curve.vector = &peak;
    EXPECT_EQ(1.0f, GetValue(curve, 0.5f));
    EXPECT_EQ(0.5f, GetValue(curve, 0.25f));
    EXPECT_EQ(0.0f, GetValue(curve, 1.0f));    // both indices are n - 1
    EXPECT_EQ(0.0f, GetValue(curve, 9.0f));

    // With one value there is nothing to interpolate, and every t tried, below 0 included, yields
    // that value.
    zvVMath::FloatVector single(1);
    single.values[0] = 0.3f;
    curve.vector = &single;
    for (float t : { -1.0f, 0.0f, 0.4f, 1.0f })
        EXPECT_EQ(0.3f, GetValue(curve, t));

    // An empty vector has no value to return, so the result is 0.
    zvVMath::FloatVector none(0);
    curve.vector = &none;
    EXPECT_EQ(0.0f, GetValue(curve, 0.7f));

    Curve linear;
    EXPECT_EQ(TYPE_LINEAR, linear.type);
    EXPECT_EQ(nullptr, linear.vector);
    EXPECT_EQ(nullptr, linear.release_callback);
    EXPECT_EQ(nullptr, linear.userdata1);
    EXPECT_EQ(nullptr, linear.userdata2);
}

// A null vector, the constructor's default, is acceptable only as long as the type is a built-in
// one.
TEST(EasingDeathTest, CustomCurveNeedsItsVector)
{
    ZV_EXPECT_ASSERT(GetValue(Curve(TYPE_FLOAT_VECTOR), 0.5f), "curve.vector");
}
