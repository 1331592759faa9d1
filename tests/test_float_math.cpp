// The float functions of our own: within an ulp of the exact result over a
// million arguments each (long double, 64 bits, as the reference), C's special
// values, and fixed bits that every target must reproduce.
#include "platform/FloatMath.h"
#include "tests/support/FloatMathCases.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr int kArguments = 1000000;

// |got - exact| in units of the last place of the double nearest the exact value.
double ulpError(double got, long double exact) {
    const double nearest = static_cast<double>(exact);
    if (std::isnan(nearest) || std::isinf(nearest))
        return got == nearest || std::isnan(got) == std::isnan(nearest) ? 0 : 1e9;
    const double a = std::fabs(nearest);
    // The gap to the next double above, 2^-52 for 1.0. Zero takes the smallest subnormal, so the
    // division below has a nonzero divisor.
    const double ulp = a == 0 ? std::numeric_limits<double>::denorm_min()
                              : std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
    // The difference is formed in long double, because in double it would be rounded to whole
    // steps and errors below one ulp would be lost. A correctly rounded result measures at most
    // 0.5.
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// The same measure with the spacing of floats, which is 2^-23 at 1.0. The difference is still
// taken in long double.
double floatUlpError(float got, long double exact) {
    const float nearest = static_cast<float>(exact);
    const float a = std::fabs(nearest);
    const float ulp = a == 0 ? std::numeric_limits<float>::denorm_min()
                             : std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// A named source of arguments. Its draws take their randomness from the generator passed in, so a
// fixed seed repeats the same arguments.
struct Domain {
    const char* name;
    std::function<double(std::mt19937_64&)> draw;
};

// The bounds are captured by value, and the distribution is built anew for a draw, so the Domain
// keeps no state between draws.
Domain uniform(const char* name, double lo, double hi) {
    return {name, [lo, hi](std::mt19937_64& g) { return std::uniform_real_distribution<double>(lo, hi)(g); }};
}

// Magnitudes spread evenly over 2^lo .. 2^hi, either sign.
Domain spread(const char* name, double lo, double hi) {
    return {name, [lo, hi](std::mt19937_64& g) {
                // Drawing the exponent evenly gives tiny and huge magnitudes the same weight. A
                // uniform draw up to 2^1000 would almost never produce a value below 1.
                const double e = std::uniform_real_distribution<double>(lo, hi)(g);
                // The low bit of a further draw picks the sign.
                return std::exp2(e) * ((g() & 1) ? 1 : -1);
            }};
}

// A table row repeats the same name for ours and oursFloat; the pointer types select the double
// and the float overload.
struct OneArgument {
    const char* name;
    double (*ours)(double);
    float (*oursFloat)(float);
    long double (*exact)(long double);
    Domain domain;
};

// Keeps the argument next to the worst error, for both forms, so that a failure can be reproduced
// from the report.
struct Measured {
    double worst = 0, at = 0, worstFloat = 0, atFloat = 0;
};

Measured measure(const OneArgument& f) {
    // A fixed seed, restarted per row, so adding or reordering rows does not change the arguments
    // another row is tested with.
    std::mt19937_64 g(7);
    Measured m;
    for (int i = 0; i < kArguments; ++i) {
        const double x = f.domain.draw(g);
        const double e = ulpError(f.ours(x), f.exact(x));
        // Replaces the double half of the record and carries the float half over unchanged.
        if (e > m.worst) m = {e, x, m.worstFloat, m.atFloat};
        const float xf = static_cast<float>(x);
        // The reference is taken at xf rather than x; otherwise the rounding of the argument to
        // float would be charged to the function.
        const double ef = floatUlpError(f.oursFloat(xf), f.exact(xf));
        if (ef > m.worstFloat) m.worstFloat = ef, m.atFloat = xf;
    }
    return m;
}

class FloatMathAccuracy : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reference needs spare bits. With 64 against double's 53 it has 11 more, so its own
        // rounding is around a two-thousandth of an ulp. Where long double is no wider, these
        // tests are skipped.
        if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double has no more bits than double here";
    }
};

TEST_F(FloatMathAccuracy, OneArgumentFunctionsAreWithinAnUlp) {
    // Most functions get an even range of ordinary values and a spread of magnitudes. The spreads
    // up to 2^1000 strain the reduction of large angles, and those of arcSine and arcCosine stop
    // at 1, where the functions end. The exponential runs from about the smallest subnormal result
    // to just below overflow. The last logarithm row takes absolute values because spread draws
    // both signs.
    const OneArgument functions[] = {
        {"sine", sine, sine, sinl, uniform("-10..10", -10, 10)},
        {"sine", sine, sine, sinl, spread("2^-30..2^1000", -30, 1000)},
        {"cosine", cosine, cosine, cosl, uniform("-10..10", -10, 10)},
        {"cosine", cosine, cosine, cosl, spread("2^-30..2^1000", -30, 1000)},
        {"tangent", tangent, tangent, tanl, uniform("-10..10", -10, 10)},
        {"tangent", tangent, tangent, tanl, spread("2^-30..2^1000", -30, 1000)},
        {"arcSine", arcSine, arcSine, asinl, uniform("-1..1", -1, 1)},
        {"arcSine", arcSine, arcSine, asinl, spread("2^-60..1", -60, 0)},
        {"arcCosine", arcCosine, arcCosine, acosl, uniform("-1..1", -1, 1)},
        {"arcCosine", arcCosine, arcCosine, acosl, spread("2^-60..1", -60, 0)},
        {"arcTangent", arcTangent, arcTangent, atanl, uniform("-10..10", -10, 10)},
        {"arcTangent", arcTangent, arcTangent, atanl, spread("2^-60..2^1000", -60, 1000)},
        {"exponential", exponential, exponential, expl, uniform("-745..709", -745, 709)},
        {"exponential", exponential, exponential, expl, uniform("-2..2", -2, 2)},
        {"logarithm", logarithm, logarithm, logl, uniform("0..10", 0, 10)},
        {"logarithm", [](double x) { return logarithm(std::fabs(x)); },
         [](float x) { return logarithm(std::fabs(x)); }, [](long double x) { return logl(fabsl(x)); },
         spread("2^-1070..2^1020", -1070, 1020)},
    };
    for (const OneArgument& f : functions) {
        const Measured m = measure(f);
        // %a prints the argument in hexadecimal without rounding, so it can be pasted back into a
        // test bit for bit.
        std::printf("%-12s %-16s worst %.3f ulp at %a; float form %.4f ulp at %a\n", f.name, f.domain.name,
                    m.worst, m.at, m.worstFloat, m.atFloat);
        EXPECT_LE(m.worst, 1.0) << f.name << " over " << f.domain.name << " at " << m.at;
        // Half an ulp is the best a rounded result can promise, so 0.501 asks the float forms to
        // be almost always correctly rounded, while the double forms may err by a whole ulp.
        EXPECT_LE(m.worstFloat, 0.501) << f.name << " (float) over " << f.domain.name << " at " << m.atFloat;
    }
}

TEST_F(FloatMathAccuracy, TwoArgumentFunctionsAreWithinAnUlp) {
    // x is the first argument and y the second, in the order of the call. For arcTangent2 the
    // first is therefore the ordinate, as in C's atan2.
    struct TwoArguments {
        const char* name;
        double (*ours)(double, double);
        long double (*exact)(long double, long double);
        Domain x, y;
    };
    // power: bases near 1 with large exponents test the logarithm's extra bits.
    const Domain nearOne{"1 +- 0.002", [](std::mt19937_64& g) {
                             return 1 + std::uniform_real_distribution<double>(-0.002, 0.002)(g);
                         }};
    const Domain positive{"2^-10..2^10", [](std::mt19937_64& g) {
                              return std::exp2(std::uniform_real_distribution<double>(-10, 10)(g));
                          }};
    // The ranges keep most results finite: the largest nearOne case, 1.002 to the 300000th, is
    // about e^599 and still fits a double.
    const TwoArguments functions[] = {
        {"arcTangent2", arcTangent2, atan2l, spread("2^-40..2^40", -40, 40), spread("2^-40..2^40", -40, 40)},
        {"arcTangent2", arcTangent2, atan2l, uniform("-1..1", -1, 1), uniform("-1..1", -1, 1)},
        {"power", power, powl, positive, uniform("-40..40", -40, 40)},
        {"power", power, powl, nearOne, uniform("-3e5..3e5", -3e5, 3e5)},
        {"power", power, powl, uniform("0..1", 0, 1), uniform("0..2", 0, 2)},
    };
    for (const TwoArguments& f : functions) {
        std::mt19937_64 g(11);
        double worst = 0, wx = 0, wy = 0, worstFloat = 0;
        for (int i = 0; i < kArguments; ++i) {
            const double x = f.x.draw(g), y = f.y.draw(g);
            const long double exact = f.exact(x, y);
            // A zero or overflowed result has no useful ulp to measure against, so the pair is
            // left out; the table of special values covers such results.
            if (exact == 0 || std::isinf(static_cast<double>(exact))) continue;
            const double e = ulpError(f.ours(x, y), exact);
            if (e > worst) worst = e, wx = x, wy = y;
            const float xf = static_cast<float>(x), yf = static_cast<float>(y);
            // Evaluated again at the rounded arguments, since rounding a base or an exponent can
            // move a power by many ulps.
            const long double exactFloat = f.exact(xf, yf);
            const float nearestFloat = static_cast<float>(exactFloat);
            // A power that fits a double may not fit a float: 1024 to the 40th is 2^400. Zeros,
            // infinities and results below FLT_MIN, where floats lose precision, are left out of
            // the float measure.
            if (nearestFloat == 0 || std::isinf(nearestFloat) || std::fabs(nearestFloat) < FLT_MIN) continue;
            // The row holds a pointer to the double form alone, so the float overload is picked by
            // name. A row for a third function needs its own branch here.
            const float got = std::string(f.name) == "power" ? power(xf, yf) : arcTangent2(xf, yf);
            worstFloat = std::max(worstFloat, floatUlpError(got, exactFloat));
        }
        std::printf("%-12s %s, %s: worst %.3f ulp at (%a, %a); float form %.4f ulp\n", f.name, f.x.name,
                    f.y.name, worst, wx, wy, worstFloat);
        EXPECT_LE(worst, 1.0) << f.name << " at " << wx << ", " << wy;
        EXPECT_LE(worstFloat, 0.501) << f.name;
    }
}

// The remainder of two floating-point numbers is itself representable, so the result is compared
// for equality and not in ulps.
TEST(FloatMath, ModuloIsExact) {
    std::mt19937_64 g(13);
    // Scales from 2^-60 to 2^60 on both sides make quotients of 2^100 and more, far beyond the
    // bits of a double, so dividing, truncating and subtracting once would not pass.
    std::uniform_real_distribution<double> mantissa(-10, 10), exponent(-60, 60);
    for (int i = 0; i < kArguments; ++i) {
        const double x = mantissa(g) * std::exp2(exponent(g)), y = mantissa(g) * std::exp2(exponent(g));
        ASSERT_EQ(modulo(x, y), std::fmod(x, y)) << x << " mod " << y;
        // The float pair is rounded first and both sides then work on the same floats, so this too
        // must match exactly.
        const float xf = static_cast<float>(x), yf = static_cast<float>(y);
        ASSERT_EQ(modulo(xf, yf), std::fmod(xf, yf)) << xf << " mod " << yf;
    }
}

TEST(FloatMath, SpecialValuesAreCs) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // The name spells out the call for the failure message; got is already computed when the table
    // is built.
    struct Case {
        const char* name;
        double got, expected;
    };
    // Expected values are written out where they are exact, such as 0.25 for power(-2, -2), and
    // come from the standard library where they are rounded, as for arcCosine(-1).
    const Case cases[] = {
        {"sine(-0)", sine(-0.0), -0.0},
        {"tangent(-0)", tangent(-0.0), -0.0},
        {"arcTangent(-0)", arcTangent(-0.0), -0.0},
        {"arcSine(-0)", arcSine(-0.0), -0.0},
        {"cosine(0)", cosine(0.0), 1},
        {"sine(inf)", sine(inf), nan},
        {"cosine(nan)", cosine(nan), nan},
        {"arcSine(1.5)", arcSine(1.5), nan},
        {"arcCosine(-1)", arcCosine(-1.0), std::acos(-1.0)},
        {"arcCosine(1)", arcCosine(1.0), 0},
        {"arcTangent(inf)", arcTangent(inf), std::atan(inf)},
        {"arcTangent2(0, -0)", arcTangent2(0.0, -0.0), std::atan2(0.0, -0.0)},
        {"arcTangent2(-0, -1)", arcTangent2(-0.0, -1.0), std::atan2(-0.0, -1.0)},
        {"arcTangent2(-0, 1)", arcTangent2(-0.0, 1.0), -0.0},
        {"arcTangent2(inf, -inf)", arcTangent2(inf, -inf), std::atan2(inf, -inf)},
        {"arcTangent2(1, 0)", arcTangent2(1.0, 0.0), std::atan2(1.0, 0.0)},
        {"exponential(-inf)", exponential(-inf), 0},
        {"exponential(710)", exponential(710.0), inf},
        {"exponential(-750)", exponential(-750.0), 0},
        {"exponential(-740)", exponential(-740.0), std::exp(-740.0)},
        {"logarithm(0)", logarithm(0.0), -inf},
        {"logarithm(-1)", logarithm(-1.0), nan},
        {"logarithm(1)", logarithm(1.0), 0},
        {"logarithm(min subnormal)", logarithm(std::numeric_limits<double>::denorm_min()),
         std::log(std::numeric_limits<double>::denorm_min())},
        {"power(nan, 0)", power(nan, 0.0), 1},
        {"power(1, nan)", power(1.0, nan), 1},
        {"power(-8, 1/3)", power(-8.0, 1.0 / 3), nan},
        {"power(-2, 3)", power(-2.0, 3.0), -8},
        {"power(-2, -2)", power(-2.0, -2.0), 0.25},
        {"power(-0, -3)", power(-0.0, -3.0), -inf},
        {"power(0, -2)", power(0.0, -2.0), inf},
        {"power(-0, 3)", power(-0.0, 3.0), -0.0},
        {"power(-inf, 3)", power(-inf, 3.0), -inf},
        {"power(-inf, -2)", power(-inf, -2.0), 0},
        {"power(-1, inf)", power(-1.0, inf), 1},
        {"power(0.5, inf)", power(0.5, inf), 0},
        {"power(2, -inf)", power(2.0, -inf), 0},
        {"power(2, 1024)", power(2.0, 1024.0), inf},
        {"power(2, -1074)", power(2.0, -1074.0), std::numeric_limits<double>::denorm_min()},
        {"power(10, 2)", power(10.0, 2.0), 100},
        {"modulo(-0, 3)", modulo(-0.0, 3.0), -0.0},
        {"modulo(-6, 3)", modulo(-6.0, 3.0), -0.0},
        {"modulo(1, 0)", modulo(1.0, 0.0), nan},
        {"modulo(inf, 1)", modulo(inf, 1.0), nan},
        {"modulo(5, inf)", modulo(5.0, inf), 5},
        {"modulo(min subnormal * 3, min subnormal * 2)",
         modulo(std::numeric_limits<double>::denorm_min() * 3, std::numeric_limits<double>::denorm_min() * 2),
         std::numeric_limits<double>::denorm_min()},
    };
    for (const Case& c : cases) {
        // NaN compares unequal even to itself, so these cases ask isnan instead of using
        // EXPECT_EQ.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.name << " gave " << c.got;
        } else {
            EXPECT_EQ(c.got, c.expected) << c.name;
            // -0.0 == 0.0 holds, so equality alone would accept the wrong zero. modulo(-6, 3) must
            // give -0, the sign of its first argument.
            EXPECT_EQ(std::signbit(c.got), std::signbit(c.expected)) << c.name << ": the sign of zero";
        }
    }
}

// Needs no wide long double, so it also runs where the accuracy tests are skipped. An empty list
// passes, and the returned messages are reported together as separate failures.
TEST(FloatMath, ResultsHaveTheirFixedBits) {
    for (const std::string& m : floatMathMismatches())
        ADD_FAILURE() << m;
}

} // namespace
