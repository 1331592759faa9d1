#include "platform/Math.h"

#include "platform/FloatMath.h"

#include <algorithm>
#include <cmath>

float distance(Vec3 a, Vec3 b) {
    return (a - b).length();
}

float horizontalDistance(Vec3 a, Vec3 b) {
    return Vec3{a.x - b.x, 0, a.z - b.z}.length();
}

Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}

Quat Quat::angleAxis(float degrees, Vec3 axis) {
    const Vec3 n = axis.normalized();
    const float half = degrees * kDegToRad * 0.5f;
    // No turn about an axis, as Euler angles mostly have: the same values without the sums.
    if (half == 0) return {n.x * half, n.y * half, n.z * half, 1};
    const float s = sine(half);
    return {n.x * s, n.y * s, n.z * s, cosine(half)};
}

Quat Quat::facing(Vec3 dir) {
    const float length = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    if (!(length > 0)) return identity();
    const float s = dir.x / length;
    const float c = dir.z / length;
    // cos(a/2) and sin(a/2) for the yaw a with sin a = s, cos a = c; each
    // half taken from whichever form keeps its precision.
    const float w = std::sqrt(std::max(0.0f, (1 + c) / 2));
    const float y = w > 0.5f ? s / (2 * w) : std::copysign(std::sqrt(std::max(0.0f, (1 - c) / 2)), s);
    return Quat{0, y, 0, w}.normalized();
}

Quat Quat::euler(Vec3 d) {
    // Roll first, then pitch, then yaw: q = yaw * pitch * roll.
    return angleAxis(d.y, Vec3::up()) * angleAxis(d.x, Vec3::right()) * angleAxis(d.z, Vec3::forward());
}

Quat Quat::lookRotation(Vec3 dir, Vec3 up) {
    const Vec3 f = dir.normalized();
    if (f == Vec3::zero()) return identity();
    Vec3 r = cross(up, f).normalized();
    if (r == Vec3::zero()) {
        // Looking straight up or down: keep the yaw of world forward.
        r = Vec3::right();
    }
    const Vec3 u = cross(f, r);
    // Rotation matrix columns: r, u, f.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

static float wrap360(float deg) {
    float d = modulo(deg, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
}

namespace {
bool gimbalLocked(Vec3 forward) {
    return !(std::abs(forward.y) < 0.9999f);
}
// Gimbal lock folds roll into yaw, read from the right axis.
float yawRadians(Vec3 forward, Vec3 right) {
    return gimbalLocked(forward) ? arcTangent2(-right.z, right.x) : arcTangent2(forward.x, forward.z);
}
} // namespace

Vec3 Quat::eulerAngles() const {
    // Inverse of yaw * pitch * roll: pitch from the forward's height.
    const Vec3 f = *this * Vec3::forward();
    const Vec3 u = *this * Vec3::up();
    const Vec3 r = *this * Vec3::right();
    const float pitch = arcSine(std::clamp(-f.y, -1.0f, 1.0f));
    const float roll = gimbalLocked(f) ? 0 : arcTangent2(r.y, u.y);
    return {wrap360(pitch * kRadToDeg), wrap360(yawRadians(f, r) * kRadToDeg), wrap360(roll * kRadToDeg)};
}

float Quat::yaw() const {
    const Vec3 f = *this * Vec3::forward();
    return wrap360(yawRadians(f, gimbalLocked(f) ? *this * Vec3::right() : Vec3{}) * kRadToDeg);
}

float dot(Quat a, Quat b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Quat nlerp(Quat a, Quat b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .normalized();
}

float angleBetween(Quat a, Quat b) {
    const float d = std::min(std::abs(dot(a.normalized(), b.normalized())), 1.0f);
    return 2.0f * arcCosine(d) * kRadToDeg;
}

Rgba lerp(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
