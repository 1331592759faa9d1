/*
 * Holds a table of inputs with the exact bit patterns their results must have, and a checker that
 * runs the table through the functions of platform/FloatMath.h. For each row the checker picks the
 * function by its name, turns the result into an integer and compares it with the stored one. It
 * returns text rather than asserting, so a program without a test framework can use it too. An
 * empty list means that the whole table matched.
 */
#pragma once
// Fixed results of the float functions, bit for bit: every target must give
// these, the desktop's tests and the browser's check alike.
#include "platform/FloatMath.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// One row of the table, filled by position. Functions of one argument leave y at 0, and the
// checker does not pass it on to them.
struct FloatMathCase {
    const char* function; // a trailing f: the float form
    // Held as double even for the float rows. Those constants have at most 24 significant bits, so
    // narrowing them in the checker loses nothing.
    double x, y;
    // A double result fills all 64 bits; a float result sits in the low 32 with zeros above, as in
    // 0x3e974e6d.
    uint64_t bits;
};

// Inputs are hexadecimal floating literals, which name one exact value with no decimal rounding.
// For example 0x1.72p+8 is 370 and 0x1.68p+8 is 360, so their modulo is 10, stored as
// 0x4024000000000000. The rows also fix the sign rule: -725.5 modulo 360 gives -5.5, the
// dividend's sign, and 5.5 modulo -2 gives 1.5. A row for a further function also needs a branch
// in the checker below.
inline const FloatMathCase kFloatMathCases[] = {
    {"sine", 0x1p-1, 0, 0x3fdeaee8744b05f0ull},
    {"sine", -0x1.4p+0, 0, 0xbfee5e14fe11418cull},
    {"sine", 0x1.8p+1, 0, 0x3fc210386db6d55bull},
    {"sine", 0x1.921fb54442d18p-1, 0, 0x3fe6a09e667f3bccull},
    {"sine", 0x1.4f8b588e368f1p-17, 0, 0x3ee4f8b588e1e8a2ull},
    {"sine", 0x1.921fb53c8d4f1p+3, 0, 0xbe4ed609d1a62633ull},
    {"sine", 0x1.91p+6, 0, 0xbfd1bf00980dc35cull},
    {"sine", -0x1.312dp+21, 0, 0xbfe8f1e2bdc125feull},
    {"sine", 0x1.0f0cf064dd592p+73, 0, 0xbfeb453ab76bf397ull},
    {"sine", 0x1.fde9f10a8d361p+78, 0, 0xbfedab50e1935cbfull},
    {"cosine", 0x1p-1, 0, 0x3fec1528065b7d50ull},
    {"cosine", -0x1.4p+0, 0, 0x3fd42e3dd88bd952ull},
    {"cosine", 0x1.8p+1, 0, 0xbfefae04be85e5d2ull},
    {"cosine", 0x1.921fb54442d18p-1, 0, 0x3fe6a09e667f3bcdull},
    {"cosine", 0x1.4f8b588e368f1p-17, 0, 0x3feffffffff920c8ull},
    {"cosine", 0x1.921fb53c8d4f1p+3, 0, 0x3fefffffffffffffull},
    {"cosine", 0x1.91p+6, 0, 0x3feebec72ba6b0ecull},
    {"cosine", -0x1.312dp+21, 0, 0xbfe40b360d07632cull},
    {"cosine", 0x1.0f0cf064dd592p+73, 0, 0x3fe0be2cef01c8f4ull},
    {"cosine", 0x1.fde9f10a8d361p+78, 0, 0x3fd7fa6aa98c663eull},
    {"tangent", 0x1p-1, 0, 0x3fe17b4f5bf3474aull},
    {"tangent", -0x1.4p+0, 0, 0xc008139943e231a8ull},
    {"tangent", 0x1.8p+1, 0, 0xbfc23ef71254b86full},
    {"tangent", 0x1.921fb54442d18p-1, 0, 0x3ff0000000000000ull},
    {"tangent", 0x1.4f8b588e368f1p-17, 0, 0x3ee4f8b588e6698eull},
    {"tangent", 0x1.921fb53c8d4f1p+3, 0, 0xbe4ed609d1a62634ull},
    {"tangent", 0x1.91p+6, 0, 0xbfd278694556d18full},
    {"tangent", -0x1.312dp+21, 0, 0x3ff3e98bedb204e0ull},
    {"tangent", 0x1.0f0cf064dd592p+73, 0, 0xbffa0f79c1b6b258ull},
    {"tangent", 0x1.fde9f10a8d361p+78, 0, 0xc003cc264e70a142ull},
    {"arcTangent", 0x1p-1, 0, 0x3fddac670561bb4full},
    {"arcTangent", -0x1.4p+0, 0, 0xbfecac7c57846f9eull},
    {"arcTangent", 0x1.8p+1, 0, 0x3ff3fc176b7a8560ull},
    {"arcTangent", 0x1.921fb54442d18p-1, 0, 0x3fe54e04c05d06a0ull},
    {"arcTangent", 0x1.4f8b588e368f1p-17, 0, 0x3ee4f8b588e06854ull},
    {"arcTangent", 0x1.921fb53c8d4f1p+3, 0, 0x3ff7dcb7c5bd6452ull},
    {"arcTangent", 0x1.91p+6, 0, 0x3ff8f92010a9ab6dull},
    {"arcTangent", -0x1.312dp+21, 0, 0xbff921fae8e462adull},
    {"arcTangent", 0x1.0f0cf064dd592p+73, 0, 0x3ff921fb54442d18ull},
    {"arcTangent", 0x1.fde9f10a8d361p+78, 0, 0x3ff921fb54442d18ull},
    {"exponential", 0x1p-1, 0, 0x3ffa61298e1e069cull},
    {"exponential", -0x1.4p+0, 0, 0x3fd25618372a584full},
    {"exponential", 0x1.8p+1, 0, 0x403415e5bf6fb106ull},
    {"exponential", 0x1.921fb54442d18p-1, 0, 0x40018bd669471caaull},
    {"exponential", 0x1.4f8b588e368f1p-17, 0, 0x3ff0000a7c5e340eull},
    {"exponential", 0x1.921fb53c8d4f1p+3, 0, 0x4111807d3c6f8391ull},
    {"exponential", 0x1.91p+6, 0, 0x48f8c39b9134bac4ull},
    {"logarithm", 0x1p-1, 0, 0xbfe62e42fefa39efull},
    {"logarithm", 0x1.8p+1, 0, 0x3ff193ea7aad030bull},
    {"logarithm", 0x1.921fb54442d18p-1, 0, 0xbfceeb95b094c193ull},
    {"logarithm", 0x1.4f8b588e368f1p-17, 0, 0xc027069e2aa2aa5bull},
    {"logarithm", 0x1.921fb53c8d4f1p+3, 0, 0x40043f89a3c9aad6ull},
    {"logarithm", 0x1.91p+6, 0, 0x40126e4046808320ull},
    {"logarithm", 0x1.0f0cf064dd592p+73, 0, 0x40495414621954feull},
    {"logarithm", 0x1.fde9f10a8d361p+78, 0, 0x404b6094e92cca28ull},
    {"arcSine", 0x1p-1, 0, 0x3fe0c152382d7366ull},
    {"arcSine", -0x1p-2, 0, 0xbfd02be9ce0b87cdull},
    {"arcSine", 0x1.ff7ced916872bp-1, 0, 0x3ff86ac9ad18f803ull},
    {"arcSine", -0x1.fffffca501acbp-1, 0, 0xbff920266447a7faull},
    {"arcSine", 0x1.12e0be826d695p-30, 0, 0x3e112e0be826d695ull},
    {"arcSine", 0x1.6a09e65dc27dfp-1, 0, 0x3fe921fb535d8c9cull},
    {"arcCosine", 0x1p-1, 0, 0x3ff0c152382d7366ull},
    {"arcCosine", -0x1p-2, 0, 0x3ffd2cf5c7c70f0cull},
    {"arcCosine", 0x1.ff7ced916872bp-1, 0, 0x3fa6e634e566a29eull},
    {"arcCosine", -0x1.fffffca501acbp-1, 0, 0x40092110dc45ea89ull},
    {"arcCosine", 0x1.12e0be826d695p-30, 0, 0x3ff921fb53ff74e9ull},
    {"arcCosine", 0x1.6a09e65dc27dfp-1, 0, 0x3fe921fb552acd95ull},
    {"arcTangent2", 0x1p+0, 0x1p+1, 0x3fddac670561bb4full},
    {"arcTangent2", -0x1.8p+1, -0x1p-1, 0xbffbc66e44cbc074ull},
    {"arcTangent2", 0x1p-2, -0x1.cp+2, 0x4008d8deb6788b7aull},
    {"arcTangent2", 0x1.56e1fc2f8f359p-997, 0x1.7e43c8800759cp+996, 0x0000000000000000ull},
    {"arcTangent2", 0x1.4p+2, 0x1.0624dd2f1a9fcp-10, 0x3ff921299d2d0320ull},
    {"power", 0x1p+1, 0x1p-1, 0x3ff6a09e667f3bcdull},
    {"power", 0x1.ccccccccccccdp-1, 0x1.5e8p+8, 0x3c9a6881d05cda38ull},
    {"power", 0x1.4p+3, -0x1.a666666666666p+1, 0x3f406c4363887513ull},
    {"power", 0x1.000001ad7f29bp+0, 0x1.312dp+23, 0x4005bf0a790ce6f2ull},
    {"power", -0x1p+1, 0x1.8p+1, 0xc020000000000000ull},
    {"power", 0x1.e666666666666p-1, 0x1.47ae147ae147bp-6, 0x3feff799b4d9b1cbull},
    {"modulo", 0x1.72p+8, 0x1.68p+8, 0x4024000000000000ull},
    {"modulo", -0x1.6acp+9, 0x1.68p+8, 0xc016000000000000ull},
    {"modulo", 0x1.7e43c8800759cp+996, 0x1.8p+1, 0x0000000000000000ull},
    {"modulo", 0x1.6p+2, -0x1p+1, 0x3ff8000000000000ull},
    {"sinef", 0x1.333334p-2, 0, 0x3e974e6dull},
    {"sinef", -0x1.b33334p+0, 0, 0xbf7dddbfull},
    {"sinef", 0x1p+2, 0, 0xbf41bdcfull},
    {"sinef", 0x1.edd2f2p+6, 0, 0xbf4dcee4ull},
    {"sinef", 0x1.0624dep-10, 0, 0x3a83126eull},
    {"cosinef", 0x1.333334p-2, 0, 0x3f7490efull},
    {"cosinef", -0x1.b33334p+0, 0, 0xbe03efd3ull},
    {"cosinef", 0x1p+2, 0, 0xbf275530ull},
    {"cosinef", 0x1.edd2f2p+6, 0, 0xbf183f1bull},
    {"cosinef", 0x1.0624dep-10, 0, 0x3f7ffff8ull},
    {"tangentf", 0x1.333334p-2, 0, 0x3e9e6153ull},
    {"tangentf", -0x1.b33334p+0, 0, 0x40f64a8bull},
    {"tangentf", 0x1p+2, 0, 0x3f94337dull},
    {"tangentf", 0x1.edd2f2p+6, 0, 0x3fad0811ull},
    {"tangentf", 0x1.0624dep-10, 0, 0x3a831272ull},
    {"arcTangentf", 0x1.333334p-2, 0, 0x3e9539d4ull},
    {"arcTangentf", -0x1.b33334p+0, 0, 0xbf850052ull},
    {"arcTangentf", 0x1p+2, 0, 0x3fa9b465ull},
    {"arcTangentf", 0x1.edd2f2p+6, 0, 0x3fc80670ull},
    {"arcTangentf", 0x1.0624dep-10, 0, 0x3a83126cull},
    {"exponentialf", 0x1.333334p-2, 0, 0x3facc82dull},
    {"exponentialf", -0x1.b33334p+0, 0, 0x3e3b1163ull},
    {"exponentialf", 0x1p+2, 0, 0x425a6481ull},
    {"exponentialf", 0x1.0624dep-10, 0, 0x3f8020c9ull},
    {"logarithmf", 0x1.333334p-2, 0, 0xbf9a1bc8ull},
    {"logarithmf", 0x1p+2, 0, 0x3fb17218ull},
    {"logarithmf", 0x1.edd2f2p+6, 0, 0x409a1bbaull},
    {"logarithmf", 0x1.0624dep-10, 0, 0xc0dd0c55ull},
    {"powerf", 0x1.f5c29p-1, 0x1.47ae14p-6, 0x3f7fe586ull},
    {"arcTangent2f", -0x1.333334p-2, 0x1.666666p-1, 0xbecf4dfbull},
};

// One line per case whose result differs from its bits.
inline std::vector<std::string> floatMathMismatches() {
    // Copies the bytes of a float or double into an integer; float 1 becomes 0x3f800000 on a
    // little-endian target. Comparing integers tells -0 from 0 and lets a NaN equal itself, which
    // == on the values would not. memcpy is used because reading through a cast pointer would
    // break the aliasing rules.
    const auto bitsOf = [](auto v) {
        // Must start at zero: a float overwrites only four of the eight bytes, and the rest are
        // compared too.
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        return b;
    };
    // Finds the function by comparing the whole name, so a trailing f leads to a different branch.
    // The argument's type then selects the float or double form of the same function.
    const auto result = [&](const FloatMathCase& c) -> uint64_t {
        const std::string f = c.function;
        const float fx = static_cast<float>(c.x), fy = static_cast<float>(c.y);
        if (f == "sine") return bitsOf(sine(c.x));
        if (f == "cosine") return bitsOf(cosine(c.x));
        if (f == "tangent") return bitsOf(tangent(c.x));
        if (f == "arcSine") return bitsOf(arcSine(c.x));
        if (f == "arcCosine") return bitsOf(arcCosine(c.x));
        if (f == "arcTangent") return bitsOf(arcTangent(c.x));
        // The row's x is the numerator: inputs 1 and 2 give the same bits as arcTangent of 0.5.
        if (f == "arcTangent2") return bitsOf(arcTangent2(c.x, c.y));
        if (f == "exponential") return bitsOf(exponential(c.x));
        if (f == "logarithm") return bitsOf(logarithm(c.x));
        if (f == "power") return bitsOf(power(c.x, c.y));
        if (f == "modulo") return bitsOf(modulo(c.x, c.y));
        // From here on the narrowed fx and fy are passed, and the result has to be a float as
        // well, or its bits could not match a 32-bit entry.
        if (f == "sinef") return bitsOf(sine(fx));
        if (f == "cosinef") return bitsOf(cosine(fx));
        if (f == "tangentf") return bitsOf(tangent(fx));
        if (f == "arcTangentf") return bitsOf(arcTangent(fx));
        if (f == "arcTangent2f") return bitsOf(arcTangent2(fx, fy));
        if (f == "exponentialf") return bitsOf(exponential(fx));
        if (f == "logarithmf") return bitsOf(logarithm(fx));
        if (f == "powerf") return bitsOf(power(fx, fy));
        // A name that no branch knows yields all ones. No row expects that pattern, so a misspelt
        // name shows up as a mismatch instead of passing unnoticed.
        return ~uint64_t(0);
    };
    std::vector<std::string> out;
    // The longest line, with two full hexadecimal doubles and two 16-digit patterns, stays below
    // 120 characters; snprintf would cut a longer one rather than overrun.
    char line[160];
    for (const FloatMathCase& c : kFloatMathCases) {
        const uint64_t got = result(c);
        // There is no tolerance: a difference in the last bit counts. The sine and cosine of the
        // double nearest a quarter of pi, for instance, must end in bcc and bcd.
        if (got == c.bits) continue;
        // %a prints the inputs in the table's own notation, so a reported line can be searched for
        // there. The casts are needed because uint64_t is unsigned long on some platforms, while
        // %llx takes unsigned long long.
        std::snprintf(line, sizeof line, "%s(%a, %a): 0x%llx, expected 0x%llx", c.function, c.x, c.y,
                      static_cast<unsigned long long>(got), static_cast<unsigned long long>(c.bits));
        // Copies the text into a new string, so the buffer can be reused for the next row.
        out.push_back(line);
    }
    return out;
}
