#include "platform/FloatMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

// Every step here is an IEEE double operation (add, multiply, divide, sqrt,
// comparisons, integer conversions), each rounded once to nearest, so the
// results do not depend on the C library or the processor. Where a step needs
// more than 53 bits it carries a pair of doubles (hi + lo, |lo| <= ulp(hi) / 2),
// formed with the exact sum and product below.

namespace {

struct Pair {
    double hi, lo;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Pair kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr Pair kPi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Pair kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
// pi/2 in three parts, the first two of 33 bits so that k times them is exact
// for k below 2^20.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// ln 2 with its first part short enough that k times it is exact.
constexpr double kLn2Part1 = 0x1.62e42fee00000p-1;
constexpr double kLn2Part2 = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
// The first 1280 bits of 2/pi, for reducing large arguments.
constexpr uint64_t kTwoOverPiBits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561, 0xb7246e3a424dd2e0,
    0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41, 0x3991d639835339f4,
    0x9c845f8bbdf9283b, 0x1ff897ffde05980f, 0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d,
    0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab, 0xf0cfbc209af4361d};
// atan(k/8) for k = 1..8.
constexpr Pair kAtanEighths[] = {
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59}, {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56}, {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58}, {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56}, {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55}};

uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double fromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

bool isNaN(double x) {
    return x != x;
}

double magnitude(double x) {
    return fromBits(bitsOf(x) & ~(uint64_t(1) << 63));
}

double withSignOf(double x, double s) {
    return fromBits((bitsOf(x) & ~(uint64_t(1) << 63)) | (bitsOf(s) & (uint64_t(1) << 63)));
}

bool negative(double x) {
    return (bitsOf(x) >> 63) != 0;
}

// The nearest integer, halves to even; |x| below 2^51.
double nearest(double x) {
    constexpr double shift = 0x1.8p52;
    return (x + shift) - shift;
}

// x * 2^k, rounded once.
double scale(double x, int k) {
    if (k > 1023) {
        x *= 0x1p1023;
        k -= 1023;
        if (k > 1023) k = 1023;
    } else if (k < -1022) {
        x *= 0x1p-1000;
        k += 1000;
        if (k < -1022) {
            x *= 0x1p-1000;
            k += 1000;
            if (k < -1022) k = -1022;
        }
    }
    return x * fromBits(uint64_t(1023 + k) << 52);
}

Pair fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

Pair twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, for |a|, |b| below 2^996.
Pair twoProduct(double a, double b) {
    constexpr double splitter = 0x1p27 + 1;
    const double p = a * b;
    const double ca = splitter * a, cb = splitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Pair add(Pair a, Pair b) {
    Pair s = twoSum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
    return fastTwoSum(s.hi, s.lo);
}

Pair multiply(Pair a, Pair b) {
    Pair p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

Pair negate(Pair a) {
    return {-a.hi, -a.lo};
}

// (n + nl) / (d + dl), for magnitudes well inside the double range.
Pair divide(double n, double nl, double d, double dl) {
    const double q = n / d;
    const Pair p = twoProduct(q, d);
    return fastTwoSum(q, (((n - p.hi) - p.lo) + nl - q * dl) / d);
}

// Where the exact product and quotient above are safe.
bool ordinary(double x) {
    const double a = magnitude(x);
    return a > 0x1p-900 && a < 0x1p900;
}

// 64 bits of 2/pi from bit `first` on (bit 1 is the first after the point).
uint64_t twoOverPiBits(int first) {
    const int p = first - 1;
    const int word = p >= 0 ? p / 64 : -((-p + 63) / 64);
    const int shift = p - word * 64;
    const auto at = [](int i) {
        return i >= 0 && i < int(std::size(kTwoOverPiBits)) ? kTwoOverPiBits[i] : uint64_t(0);
    };
    return shift == 0 ? at(word) : (at(word) << shift) | (at(word + 1) >> (64 - shift));
}

int leadingZeros(unsigned __int128 u) {
    const uint64_t high = uint64_t(u >> 64);
    return high ? __builtin_clzll(high) : 64 + __builtin_clzll(uint64_t(u));
}

// x - n pi/2 for any finite x, from x times 192 bits of 2/pi taken where
// x's exponent puts them; returns n.
int reduceLarge(double x, Pair& r) {
    const uint64_t b = bitsOf(x);
    const int exponent = int((b >> 52) & 0x7ff);
    uint64_t m = b & ((uint64_t(1) << 52) - 1);
    int e = exponent - 1075;
    if (exponent == 0) {
        e = -1074;
    } else {
        m |= uint64_t(1) << 52;
    }
    // x (2/pi) mod 4 = (m W mod 2^192) 2^-190, W being bits e-1 .. e+190 of 2/pi.
    const uint64_t w0 = twoOverPiBits(e - 1), w1 = twoOverPiBits(e + 63), w2 = twoOverPiBits(e + 127);
    using U128 = unsigned __int128;
    const U128 p2 = U128(m) * w2;
    const U128 p1 = U128(m) * w1 + (p2 >> 64);
    const uint64_t top = m * w0 + uint64_t(p1 >> 64);
    int n = int(top >> 62);
    // The fraction, 128 bits, as a signed number in [-1/2, 1/2).
    const U128 fraction = ((U128(top) << 66) | (U128(uint64_t(p1)) << 2)) | (uint64_t(p2) >> 62);
    const bool below = (fraction >> 127) != 0;
    if (below) n += 1;
    const U128 size = below ? ~fraction + 1 : fraction;
    if (size == 0) {
        r = {0, 0};
    } else {
        const int zeros = leadingZeros(size);
        const U128 u = size << zeros;
        const double hi = scale(double(uint64_t(u >> 75)), -53 - zeros);
        const double lo = scale(double(uint64_t(u >> 22) & ((uint64_t(1) << 53) - 1)), -106 - zeros);
        r = multiply({hi, lo}, kHalfPi);
        if (below) r = negate(r);
    }
    if (negative(x)) {
        r = negate(r);
        n = -n;
    }
    return n & 3;
}

// x - n pi/2 with |r| <= about pi/4; returns n mod 4.
int reduce(double x, Pair& r) {
    if (magnitude(x) < 0x1p19 * kHalfPi1) {
        const double k = nearest(x * kTwoOverPi);
        const double r1 = x - k * kHalfPi1;
        const double w2 = k * kHalfPi2;
        const double h2 = r1 - w2;
        const double l2 = (r1 - h2) - w2;
        const double w3 = k * kHalfPi3;
        const double h3 = h2 - w3;
        r = fastTwoSum(h3, ((h2 - h3) - w3) + l2);
        // Close to a multiple of pi/2 the three parts cancel too far.
        if (magnitude(r.hi) > 0x1p-16) return int(int64_t(k) & 3);
    }
    return reduceLarge(x, r);
}

// sin(x + y) for |x| <= pi/4 + a little, |y| <= ulp(x): Taylor to x^17.
Pair sinKernel(double x, double y) {
    const double z = x * x;
    const double v = z * x;
    const double p =
        -1.0 / 6 +
        z * (1.0 / 120 +
             z * (-1.0 / 5040 +
                  z * (1.0 / 362880 +
                       z * (-1.0 / 39916800 + z * (1.0 / 6227020800 + z * (-1.0 / 1307674368000 +
                                                                           z * (1.0 / 355687428096000)))))));
    return fastTwoSum(x, v * p + y * (1 - 0.5 * z));
}

// cos(x + y) likewise: Taylor to x^18, 1 - x^2/2 split so that it rounds once.
Pair cosKernel(double x, double y) {
    const double z = x * x;
    const double half = 0.5 * z;
    const double w = 1 - half;
    const double q =
        1.0 / 24 +
        z * (-1.0 / 720 +
             z * (1.0 / 40320 +
                  z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200 +
                                                                    z * (1.0 / 20922789888000 +
                                                                         z * (-1.0 / 6402373705728000)))))));
    return fastTwoSum(w, ((1 - w) - half) + (z * z * q - x * y));
}

// atan(u) - u for |u| <= 1/8: Taylor to u^19.
double atanTail(double u) {
    const double z = u * u;
    const double p =
        -1.0 / 3 +
        z * (1.0 / 5 +
             z * (-1.0 / 7 +
                  z * (1.0 / 9 + z * (-1.0 / 11 +
                                      z * (1.0 / 13 + z * (-1.0 / 15 + z * (1.0 / 17 + z * (-1.0 / 19))))))));
    return u * z * p;
}

// atan(t + tl) for t >= 0, |tl| <= ulp(t).
Pair atanPair(double t, double tl) {
    const bool inverted = t > 1;
    if (inverted) {
        if (t < 0x1p500) {
            const Pair inverse = divide(1, 0, t, tl);
            t = inverse.hi;
            tl = inverse.lo;
        } else {
            t = 1 / t;
            tl = 0;
        }
    }
    Pair r;
    if (t < 1.0 / 8) {
        r = fastTwoSum(t, atanTail(t) + tl);
    } else {
        // atan(t) = atan(c) + atan((t - c) / (1 + t c)), c the nearest eighth.
        const int k = int(t * 8 + 0.5);
        const double c = k / 8.0;
        const Pair tc = twoProduct(t, c);
        const Pair den = fastTwoSum(1, tc.hi);
        const Pair u = divide(t - c, tl, den.hi, den.lo + tc.lo);
        const Pair& a = kAtanEighths[k - 1];
        r = fastTwoSum(a.hi, a.lo + (u.hi + (atanTail(u.hi) + u.lo)));
    }
    if (!inverted) return r;
    Pair s = twoSum(kHalfPi.hi, -r.hi);
    s.lo += kHalfPi.lo - r.lo;
    return fastTwoSum(s.hi, s.lo);
}

// atan2 of the pair (n, d), both finite, d != 0, n >= 0, as a pair.
Pair atan2Pair(double n, double nl, double d, double dl) {
    const double ad = magnitude(d);
    const double adl = negative(d) ? -dl : dl;
    Pair ratio;
    if (ordinary(n) && ordinary(ad) && ordinary(n / ad)) {
        ratio = divide(n, nl, ad, adl);
    } else {
        ratio = {n / ad, 0};
    }
    const Pair a = atanPair(ratio.hi, ratio.lo);
    if (!negative(d)) return a;
    Pair s = twoSum(kPi.hi, -a.hi);
    s.lo += kPi.lo - a.lo;
    return fastTwoSum(s.hi, s.lo);
}

// exp(x + xl), |xl| <= ulp(x), x within the finite result range.
double expPair(double x, double xl) {
    const double k = nearest(x * kInvLn2);
    // x - k ln2 as a pair: the first product and difference are exact.
    const double r1 = x - k * kLn2Part1;
    const double w = k * kLn2Part2;
    const double rh = r1 - w;
    const double rl = ((r1 - rh) - w) + xl;
    // exp(r) - 1 - r, Taylor to r^13.
    const double c =
        rh * rh *
        (1.0 / 2 +
         rh * (1.0 / 6 +
               rh * (1.0 / 24 +
                     rh * (1.0 / 120 +
                           rh * (1.0 / 720 +
                                 rh * (1.0 / 5040 +
                                       rh * (1.0 / 40320 +
                                             rh * (1.0 / 362880 +
                                                   rh * (1.0 / 3628800 +
                                                         rh * (1.0 / 39916800 +
                                                               rh * (1.0 / 479001600 +
                                                                     rh * (1.0 / 6227020800))))))))))));
    const Pair one = fastTwoSum(1, rh);
    const double e = one.hi + (one.lo + (c + rl * (1 + (rh + c))));
    return scale(e, int(k));
}

// log(x) as a pair, for finite x > 0.
Pair logPair(double x) {
    int k = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        k = -54;
    }
    const uint64_t b = bitsOf(x);
    k += int(b >> 52) - 1023;
    double m = fromBits((b & ((uint64_t(1) << 52) - 1)) | (uint64_t(1023) << 52));
    if (m > 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        k += 1;
    }
    // log(m) = 2 atanh(f), f = (m - 1) / (m + 1), |f| <= 0.172.
    const Pair den = twoSum(m, 1);
    const Pair f = divide(m - 1, 0, den.hi, den.lo);
    const Pair s = multiply(f, f);
    const double z = s.hi;
    const double q =
        2.0 / 5 +
        z * (2.0 / 7 +
             z * (2.0 / 9 +
                  z * (2.0 / 11 +
                       z * (2.0 / 13 +
                            z * (2.0 / 15 +
                                 z * (2.0 / 17 +
                                      z * (2.0 / 19 + z * (2.0 / 21 + z * (2.0 / 23 + z * (2.0 / 25))))))))));
    const Pair twoThirds{0x1.5555555555555p-1, 0x1.5555555555555p-55};
    const Pair p = add(twoThirds, {z * q, 0});
    const Pair series = add({2 * f.hi, 2 * f.lo}, multiply(multiply(f, s), p));
    return add(multiply({double(k), 0}, kLn2), series);
}

bool isInteger(double y) {
    const double a = magnitude(y);
    if (a >= 0x1p52) return true;
    return nearest(a) == a;
}

bool isOddInteger(double y) {
    const double a = magnitude(y);
    if (a >= 0x1p53 || !isInteger(a)) return false;
    return nearest(a * 0.5) != a * 0.5;
}

} // namespace

double sine(double x) {
    if (magnitude(x) < 0x1p-26) return x;
    if (magnitude(x) <= 0x1.921fb54442d18p-1) return sinKernel(x, 0).hi;
    if (x - x != 0) return kNaN;
    Pair r;
    switch (reduce(x, r)) {
    case 0:
        return sinKernel(r.hi, r.lo).hi;
    case 1:
        return cosKernel(r.hi, r.lo).hi;
    case 2:
        return -sinKernel(r.hi, r.lo).hi;
    default:
        return -cosKernel(r.hi, r.lo).hi;
    }
}

double cosine(double x) {
    if (magnitude(x) < 0x1p-27) return 1;
    if (magnitude(x) <= 0x1.921fb54442d18p-1) return cosKernel(x, 0).hi;
    if (x - x != 0) return kNaN;
    Pair r;
    switch (reduce(x, r)) {
    case 0:
        return cosKernel(r.hi, r.lo).hi;
    case 1:
        return -sinKernel(r.hi, r.lo).hi;
    case 2:
        return -cosKernel(r.hi, r.lo).hi;
    default:
        return sinKernel(r.hi, r.lo).hi;
    }
}

double tangent(double x) {
    if (magnitude(x) < 0x1p-27) return x;
    if (x - x != 0) return kNaN;
    Pair r{x, 0};
    const int n = magnitude(x) <= 0x1.921fb54442d18p-1 ? 0 : reduce(x, r);
    const Pair s = sinKernel(r.hi, r.lo), c = cosKernel(r.hi, r.lo);
    return n % 2 == 0 ? divide(s.hi, s.lo, c.hi, c.lo).hi : -divide(c.hi, c.lo, s.hi, s.lo).hi;
}

double arcTangent(double x) {
    if (isNaN(x)) return x + x;
    if (magnitude(x) < 0x1p-27) return x;
    const Pair a = atanPair(magnitude(x), 0);
    return negative(x) ? -a.hi : a.hi;
}

double arcTangent2(double y, double x) {
    if (isNaN(x) || isNaN(y)) return x + y;
    const double ay = magnitude(y), ax = magnitude(x);
    double r;
    if (ay == 0) {
        r = negative(x) ? kPi.hi : 0;
    } else if (ax == kInf) {
        if (ay == kInf) {
            r = negative(x) ? 0x1.2d97c7f3321d2p+1 : 0x1.921fb54442d18p-1;
        } else {
            r = negative(x) ? kPi.hi : 0;
        }
    } else if (ax == 0 || ay == kInf) {
        r = kHalfPi.hi;
    } else {
        r = atan2Pair(ay, 0, x, 0).hi;
    }
    return withSignOf(r, y);
}

// asin and acos through atan2 of x and sqrt(1 - x^2), the root carried to
// about 100 bits.
namespace {
Pair rootOneMinusSquare(double a) {
    Pair q;
    if (a >= 0.5) {
        q = multiply({1 - a, 0}, twoSum(1, a));
    } else {
        const Pair sq = twoProduct(a, a);
        q = twoSum(1, -sq.hi);
        q = fastTwoSum(q.hi, q.lo - sq.lo);
    }
    const double root = std::sqrt(q.hi);
    if (root == 0) return {0, 0};
    const Pair sq = twoProduct(root, root);
    return fastTwoSum(root, (((q.hi - sq.hi) - sq.lo) + q.lo) / (2 * root));
}
} // namespace

double arcSine(double x) {
    const double a = magnitude(x);
    if (!(a <= 1)) return kNaN;
    if (a < 0x1p-26) return x;
    if (a == 1) return withSignOf(kHalfPi.hi, x);
    const Pair root = rootOneMinusSquare(a);
    const Pair r = atan2Pair(a, 0, root.hi, root.lo);
    return withSignOf(r.hi, x);
}

double arcCosine(double x) {
    const double a = magnitude(x);
    if (!(a <= 1)) return kNaN;
    if (x == 1) return 0;
    if (x == -1) return kPi.hi;
    if (a < 0x1p-57) return kHalfPi.hi;
    const Pair root = rootOneMinusSquare(a);
    return atan2Pair(root.hi, root.lo, x, 0).hi;
}

double exponential(double x) {
    if (isNaN(x)) return x + x;
    if (x > 0x1.62e42fefa39efp+9) return kInf;
    if (x < -746) return 0;
    if (magnitude(x) < 0x1p-54) return 1 + x;
    return expPair(x, 0);
}

double logarithm(double x) {
    if (isNaN(x)) return x + x;
    if (x < 0) return kNaN;
    if (x == 0) return -kInf;
    if (x == kInf) return x;
    if (x == 1) return 0;
    return logPair(x).hi;
}

double power(double x, double y) {
    if (y == 0 || x == 1) return 1;
    if (isNaN(x) || isNaN(y)) return x + y;
    const double ay = magnitude(y);
    if (ay == kInf) {
        const double ax = magnitude(x);
        if (ax == 1) return 1;
        return (ax < 1) == (y > 0) ? 0 : kInf;
    }
    const bool odd = isOddInteger(y);
    if (x == 0 || magnitude(x) == kInf) {
        // 0 and infinity are reciprocals here; odd powers keep the sign.
        const bool big = (x == 0) == (y < 0);
        const double r = big ? kInf : 0;
        return odd ? withSignOf(r, x) : r;
    }
    if (x < 0 && !isInteger(y)) return kNaN;
    const Pair l = logPair(magnitude(x));
    const double zh = l.hi * y;
    double r;
    if (zh > 710) {
        r = kInf;
    } else if (zh < -746) {
        r = 0;
    } else {
        const Pair z = multiply(l, {y, 0});
        if (z.hi > 0x1.62e42fefa39efp+9) {
            r = kInf;
        } else {
            r = expPair(z.hi, z.lo);
        }
    }
    return x < 0 && odd ? -r : r;
}

double modulo(double x, double y) {
    if (isNaN(x) || isNaN(y) || magnitude(x) == kInf || y == 0) return kNaN;
    if (magnitude(x) < magnitude(y)) return x;
    // Long division of the significands, one bit of the quotient at a time.
    const auto split = [](double v, uint64_t& m, int& e) {
        const uint64_t b = bitsOf(v);
        e = int((b >> 52) & 0x7ff);
        m = b & ((uint64_t(1) << 52) - 1);
        if (e == 0) {
            e = 1;
            while (m < (uint64_t(1) << 52)) {
                m <<= 1;
                e -= 1;
            }
        } else {
            m |= uint64_t(1) << 52;
        }
    };
    uint64_t mx, my;
    int ex, ey;
    split(x, mx, ex);
    split(y, my, ey);
    for (; ex > ey; --ex) {
        if (mx >= my) mx -= my;
        mx <<= 1;
    }
    if (mx >= my) mx -= my;
    if (mx == 0) return withSignOf(0, x);
    while (mx < (uint64_t(1) << 52)) {
        mx <<= 1;
        ex -= 1;
    }
    uint64_t b;
    if (ex >= 1) {
        b = (uint64_t(ex) << 52) | (mx & ((uint64_t(1) << 52) - 1));
    } else {
        b = mx >> (1 - ex);
    }
    return withSignOf(fromBits(b), x);
}
