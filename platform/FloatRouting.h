#pragma once
// Force-included (-include) ahead of every file compiled with Bullet's or
// Recast/Detour's headers, the libraries' own sources among them: their calls
// to the C library's float functions go to platform/FloatMath.h instead, so
// physics and navigation round the same way on every target. The C headers
// come first, so that their declarations keep their names.
//
// The libraries compute in float and call the C names below (btSin, btPow,
// dtMathCosf, ... all end in them). Not routed, being exact in IEEE arithmetic
// on every target: sqrt, fabs, floor, ceil. Not routed either: log, never
// called on a number (the name is rcContext::log's); its float form logf is.
#ifdef __cplusplus
#include <cmath>
#include <math.h>

#include "platform/FloatMath.h"

#define sinf(x) sine(static_cast<float>(x))
#define cosf(x) cosine(static_cast<float>(x))
#define tanf(x) tangent(static_cast<float>(x))
#define asinf(x) arcSine(static_cast<float>(x))
#define acosf(x) arcCosine(static_cast<float>(x))
#define atanf(x) arcTangent(static_cast<float>(x))
#define atan2f(y, x) arcTangent2(static_cast<float>(y), static_cast<float>(x))
#define expf(x) exponential(static_cast<float>(x))
#define logf(x) logarithm(static_cast<float>(x))
#define powf(x, y) power(static_cast<float>(x), static_cast<float>(y))
#define fmodf(x, y) modulo(static_cast<float>(x), static_cast<float>(y))

// The overloaded names too, in the libraries' own sources only (our files call
// FloatMath.h by its names, and the standard headers they include use these):
// btConeTwistConstraint.cpp calls sin, asin and atan2 on floats.
#ifdef RINGOUT_ROUTE_OVERLOADS
#define sin(x) sine(x)
#define cos(x) cosine(x)
#define tan(x) tangent(x)
#define asin(x) arcSine(x)
#define acos(x) arcCosine(x)
#define atan(x) arcTangent(x)
#define atan2(y, x) arcTangent2(y, x)
#define exp(x) exponential(x)
#define pow(x, y) power(x, y)
#define fmod(x, y) modulo(x, y)
#endif
#endif
