#pragma once
// The float functions play depends on, computed the same way on every target:
// plain double arithmetic, no C library calls, so a match gives the same bits
// on the desktop and in the browser. Each double function is within an ulp of
// the exact result; each float one is its double one rounded once. Special
// values (infinities, NaN, signed zeros, out-of-domain arguments) are C's.
// platform/FloatRouting.h sends Bullet's and Recast/Detour's calls here too.

double sine(double x);
double cosine(double x);
double tangent(double x);
double arcSine(double x);
double arcCosine(double x);
double arcTangent(double x);
// C's atan2: the angle of (x, y), in -pi..pi.
double arcTangent2(double y, double x);
double exponential(double x);
double logarithm(double x);
double power(double x, double y);
// C's fmod, exact: x - n y, n being x / y rounded toward zero.
double modulo(double x, double y);

inline float sine(float x) {
    return static_cast<float>(sine(static_cast<double>(x)));
}
inline float cosine(float x) {
    return static_cast<float>(cosine(static_cast<double>(x)));
}
inline float tangent(float x) {
    return static_cast<float>(tangent(static_cast<double>(x)));
}
inline float arcSine(float x) {
    return static_cast<float>(arcSine(static_cast<double>(x)));
}
inline float arcCosine(float x) {
    return static_cast<float>(arcCosine(static_cast<double>(x)));
}
inline float arcTangent(float x) {
    return static_cast<float>(arcTangent(static_cast<double>(x)));
}
inline float arcTangent2(float y, float x) {
    return static_cast<float>(arcTangent2(static_cast<double>(y), static_cast<double>(x)));
}
inline float exponential(float x) {
    return static_cast<float>(exponential(static_cast<double>(x)));
}
inline float logarithm(float x) {
    return static_cast<float>(logarithm(static_cast<double>(x)));
}
inline float power(float x, float y) {
    return static_cast<float>(power(static_cast<double>(x), static_cast<double>(y)));
}
inline float modulo(float x, float y) {
    return static_cast<float>(modulo(static_cast<double>(x), static_cast<double>(y)));
}
