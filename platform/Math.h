#pragma once
// Vectors, rotations and colours. Left-handed, y up, +z forward.
// Euler angles are degrees, applied roll (z), then pitch (x), then yaw (y);
// read back with each angle in 0..360.
#include <cmath>

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr bool operator==(const Vec3&) const = default;

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrLength() const { return x * x + y * y + z * z; }
    // Zero for vectors of length 0.00001 or less.
    Vec3 normalized() const {
        const float len = length();
        if (len <= 0.00001f) return zero();
        return {x / len, y / len, z / len};
    }

    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};

constexpr Vec3 operator*(float s, Vec3 v) {
    return v * s;
}
constexpr float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float distance(Vec3 a, Vec3 b);
// Distance with both heights set to 0.
float horizontalDistance(Vec3 a, Vec3 b);
Vec3 lerp(Vec3 a, Vec3 b, float t);

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {}; }
    static Quat angleAxis(float degrees, Vec3 axis);
    static Quat euler(Vec3 degrees);
    // Forward along dir, up as close to world up as dir allows; identity for a zero dir.
    static Quat lookRotation(Vec3 dir, Vec3 up = Vec3::up());
    // The turn about world up that faces forward along dir's horizontal part
    // (no trigonometry: from half angles); identity for a vertical or zero dir.
    static Quat facing(Vec3 dir);

    Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vec3 operator*(Vec3 v) const {
        const Vec3 q{x, y, z};
        const Vec3 t = cross(q, v) * 2.0f;
        return v + t * w + cross(q, t);
    }
    Quat normalized() const {
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        if (len <= 0.00001f) return identity();
        return {x / len, y / len, z / len, w / len};
    }
    Quat inverse() const { return {-x, -y, -z, w}; }
    // Each angle in 0..360.
    Vec3 eulerAngles() const;
    // eulerAngles().y alone.
    float yaw() const;
};

float dot(Quat a, Quat b);
// Normalised linear interpolation, t clamped to 0..1, along the shorter arc.
Quat nlerp(Quat a, Quat b, float t);
// Angle between two rotations in degrees.
float angleBetween(Quat a, Quat b);

struct Rgba {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr bool operator==(const Rgba&) const = default;

    static constexpr Rgba red() { return {1, 0, 0, 1}; }
    static constexpr Rgba yellow() { return {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}; }
    static constexpr Rgba white() { return {1, 1, 1, 1}; }
};

Rgba lerp(Rgba a, Rgba b, float t);

constexpr float kDegToRad = 0.017453292519943295f;
constexpr float kRadToDeg = 57.29578f;
