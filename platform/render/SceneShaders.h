#pragma once
// GLSL bodies for the world passes, shared by OpenGL 3.3 and OpenGL ES 3.0.
namespace shaders {

// What a frame's pass shares with every draw, one block a view (std140; the
// renderer's FrameBlock mirrors it).
#define RINGOUT_FRAME_BLOCK                                                                                  \
    "layout(std140) uniform Frame {\n"                                                                       \
    "    mat4 uViewProjection;\n"                                                                            \
    "    mat4 uLightViewProjection;\n"                                                                       \
    "    vec3 uCameraPos;\n"                                                                                 \
    "    float uTime;\n"                                                                                     \
    "    vec3 uLightDir;\n" /* toward the light */                                                           \
    "    float uShadowStrength;\n"                                                                           \
    "    vec3 uLightColor;\n"                                                                                \
    "    float uNearClip;\n"                                                                                 \
    "    vec3 uFogColor;\n"                                                                                  \
    "    float uFarClip;\n"                                                                                  \
    "};\n"

// The placements of a run of draws (std140; the renderer's Placement mirrors
// it): a mesh drawn many times reads one per instance, posed models one per
// part, each draw from its start, four starts a vector. Nine vec4 a
// placement: the model matrix's columns, the normal matrix's, the colour, the
// emission. A plain array keeps the program's interface to one uniform where
// an array of structures lists every member of every element. DRAW_ID, which
// the program defines, tells the draws of one call apart.
inline const char* kMeshVertex = RINGOUT_FRAME_BLOCK R"(
layout(std140) uniform Placements {
    ivec4 uDrawStarts[16];
    vec4 uPlacements[112 * 9];
};
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aPart; // posed meshes: which part, of how many; 0 for the others
uniform float uWave;
uniform float uFarPlane; // > 0: drawn at the far plane (the sky)
out vec3 vWorld;
out vec3 vNormal;
out vec3 vObject;
out vec4 vLight;
out vec4 vClip;
flat out vec4 vColor;
flat out float vEmission;
void main() {
    int at = (uDrawStarts[DRAW_ID / 4][DRAW_ID % 4] + int(aPart.x + 0.5) + gl_InstanceID * int(max(aPart.y, 1.0) + 0.5)) * 9;
    mat4 model = mat4(uPlacements[at], uPlacements[at + 1], uPlacements[at + 2], uPlacements[at + 3]);
    mat3 normal = mat3(uPlacements[at + 4].xyz, uPlacements[at + 5].xyz, uPlacements[at + 6].xyz);
    vColor = uPlacements[at + 7];
    vEmission = uPlacements[at + 8].x;
    vec4 world = model * vec4(aPosition, 1.0);
    if (uWave > 0.0) world.y += uWave * (sin(world.x * 0.6 + uTime * 1.7) + sin(world.z * 0.8 + uTime * 1.3)) * 0.5;
    vWorld = world.xyz;
    vObject = aPosition;
    vNormal = normalize(normal * aNormal);
    vLight = uLightViewProjection * world;
    vClip = uViewProjection * world;
    gl_Position = uFarPlane > 0.0 ? vClip.xyww : vClip;
}
)";

// What the mesh vertex shader hands every fragment shader.
#define RINGOUT_MESH_VARYINGS                                                                                \
    "in vec3 vWorld;\n"                                                                                      \
    "in vec3 vNormal;\n"                                                                                     \
    "in vec3 vObject;\n"                                                                                     \
    "in vec4 vLight;\n"                                                                                      \
    "in vec4 vClip;\n"                                                                                       \
    "flat in vec4 vColor;\n"                                                                                 \
    "flat in float vEmission;\n"

inline const char* kLitFragment = RINGOUT_MESH_VARYINGS RINGOUT_FRAME_BLOCK R"(
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
layout(location = 0) out vec4 outColor;

float shadow() {
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    // One filtered comparison: the sampler blends four texels.
    return texture(uShadowMap, vec3(p.xy, p.z - 0.0015 - uShadowTexel));
}

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float diffuse = max(dot(n, uLightDir), 0.0);
    float s = mix(1.0, shadow(), uShadowStrength);
    vec3 ambient = mix(vec3(0.42, 0.38, 0.36), vec3(0.55, 0.62, 0.75), n.y * 0.5 + 0.5);
    // One square root gives the view's direction and the fog's distance.
    vec3 toCamera = uCameraPos - vWorld;
    float distanceSquared = dot(toCamera, toCamera);
    float inverseDistance = inversesqrt(distanceSquared);
    vec3 view = toCamera * inverseDistance;
    float facing = 1.0 - max(dot(n, view), 0.0);
    float rim = facing * facing * facing * 0.25;
    vec3 h = normalize(uLightDir + view);
    float specular = max(dot(n, h), 0.0);
    specular *= specular; // to the 32nd power by squaring, cheaper than pow on a software rasteriser
    specular *= specular;
    specular *= specular;
    specular *= specular;
    specular *= specular * 0.15 * s;
    vec3 color = vColor.rgb * (ambient + uLightColor * diffuse * s * 0.75) + vec3(rim + specular);
    color += vColor.rgb * vEmission;
    float fog = clamp((distanceSquared * inverseDistance - 45.0) / 120.0, 0.0, 0.7);
    outColor = vec4(mix(color, uFogColor, fog), vColor.a);
}
)";

// Plain colour; with uShine 1, a shine sweep's soft bright band across the
// object's local x (one program for both, as a driver holds each program's
// code in memory).
inline const char* kUnlitFragment = RINGOUT_MESH_VARYINGS R"(
uniform float uShine;
layout(location = 0) out vec4 outColor;
void main() {
    float band = 1.0 - smoothstep(0.0, 0.5, abs(vObject.x));
    outColor = vec4(vColor.rgb, vColor.a * mix(1.0, band * band * 0.8, uShine));
}
)";

// One triangle over the whole viewport, vUv 0..1 across it: draws that make
// their own corners (the sky bake, the world's image stretched to the window).
inline const char* kWholeViewVertex = R"(
out vec2 vUv;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Sky seen from inside a sphere: a gradient from the horizon to the zenith
// with soft clouds fixed to the sphere, so turning it turns the clouds.
// Drawn once per sky colour over the whole sphere into a texture by longitude
// (atan(z, x)) and height (y), which the sky pass looks up.
inline const char* kSkyBakeFragment = R"(
in vec2 vUv;
uniform vec4 uColor;
layout(location = 0) out vec4 outColor;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1, 0)), u.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), u.x), u.y);
}
void main() {
    float longitude = (vUv.x - 0.5) * 6.2831853;
    float y = vUv.y * 2.0 - 1.0;
    float r = sqrt(max(1.0 - y * y, 0.0));
    vec3 d = vec3(r * cos(longitude), y, r * sin(longitude));
    vec3 zenith = uColor.rgb * 0.75;
    vec3 horizon = mix(uColor.rgb, vec3(1.0), 0.6);
    vec3 color = mix(horizon, zenith, smoothstep(-0.1, 0.6, d.y));
    vec2 uv = vec2(atan(d.z, d.x) * 3.0, d.y * 6.0);
    float c = noise(uv * 1.5) * 0.6 + noise(uv * 3.1) * 0.3 + noise(uv * 6.3) * 0.1;
    float cloud = smoothstep(0.55, 0.8, c) * smoothstep(-0.05, 0.15, d.y) * (1.0 - smoothstep(0.5, 0.9, d.y));
    color = mix(color, vec3(1.0), cloud * 0.85);
    outColor = vec4(color, 1.0);
}
)";

inline const char* kSkyFragment = RINGOUT_MESH_VARYINGS R"(
uniform sampler2D uSky;
layout(location = 0) out vec4 outColor;
void main() {
    vec3 d = normalize(vObject);
    vec2 uv = vec2(atan(d.z, d.x) / 6.2831853 + 0.5, d.y * 0.5 + 0.5);
    outColor = vec4(texture(uSky, uv).rgb, 1.0);
}
)";

// The world's image over the whole window, opaque, read through the image's filter.
inline const char* kStretchFragment = R"(
in vec2 vUv;
uniform sampler2D uImage;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(uImage, vUv).rgb, 1.0); }
)";

// Water: waves in the vertex stage; built with WATER_FOAM, a foam line where
// the scene behind is close (depth texture), stronger against upright
// surfaces (normals texture) when also built with WATER_NORMALS. Without
// WATER_FOAM it is the same water with no foam, for where none can show.
inline const char* kWaterFragment = RINGOUT_MESH_VARYINGS RINGOUT_FRAME_BLOCK R"(
#ifdef WATER_FOAM
uniform sampler2D uDepthTexture;
#endif
#ifdef WATER_NORMALS
uniform sampler2D _CameraNormalsTexture;
uniform float uHasNormals;
#endif
layout(location = 0) out vec4 outColor;
#ifdef WATER_FOAM
float linearDepth(float d) {
    float z = d * 2.0 - 1.0;
    return 2.0 * uNearClip * uFarClip / (uFarClip + uNearClip - z * (uFarClip - uNearClip));
}
float foamAmount() {
    vec2 screen = vClip.xy / vClip.w * 0.5 + 0.5;
    float sceneDepth = linearDepth(texture(uDepthTexture, screen).r);
    float waterDepth = vClip.w; // the projection's w is the depth from the eye
    // Something nearer than the water leaves no foam.
    float gap = sceneDepth < waterDepth - 0.05 ? 1e3 : max(sceneDepth - waterDepth, 0.0);
    float upright = 1.0;
#ifdef WATER_NORMALS
    if (uHasNormals > 0.5) {
        vec3 n = texture(_CameraNormalsTexture, screen).xyz * 2.0 - 1.0;
        upright = mix(0.6, 1.0, 1.0 - abs(n.y));
    }
#endif
    // A wave from 0 to 1 and back along the ripple's phase, shaped like a
    // sine's (smoothstep of a triangle wave) at a fraction of its cost.
    float along = abs(fract((vWorld.x * 3.0 + vWorld.z * 2.0 + uTime * 2.5) / 6.2831853 + 0.75) * 2.0 - 1.0);
    float ripple = along * along * (3.0 - 2.0 * along);
    return (1.0 - smoothstep(0.0, 0.6 + 0.3 * ripple, gap)) * upright;
}
#endif
void main() {
#ifdef WATER_FOAM
    float foam = foamAmount();
#else
    float foam = 0.0;
#endif
    vec3 view = normalize(uCameraPos - vWorld);
    float edge = 1.0 - max(view.y, 0.0);
    float fresnel = edge * edge * edge;
    vec3 deep = vColor.rgb * 0.7;
    vec3 color = mix(deep, vec3(0.75, 0.88, 1.0), fresnel * 0.6);
    // To the 60th power by squaring (4 + 8 + 16 + 32).
    float g4 = max(dot(reflect(-uLightDir, vec3(0, 1, 0)), view), 0.0);
    g4 *= g4;
    g4 *= g4;
    float g8 = g4 * g4, g16 = g8 * g8;
    float glint = g4 * g8 * g16 * (g16 * g16);
    color += vec3(glint * 0.5);
    color = mix(color, vec3(1.0), foam * 0.9);
    outColor = vec4(color, max(vColor.a, foam));
}
)";

// The normals camera's replacement for RenderType "Opaque": world-space normals.
inline const char* kNormalsFragment = RINGOUT_MESH_VARYINGS R"(
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(normalize(vNormal) * 0.5 + 0.5, 1.0); }
)";

} // namespace shaders
