/*
 * Copies its flags to the Camera on its node once, at creation; later changes to the field do not
 * reach the camera.
 */
#include "presentation/CameraDepthTextureMode.h"

#include "platform/Appearance.h"
#include "platform/SceneNode.h"

void CameraDepthTextureMode::onCreate() {
    if (Camera* camera = node().get<Camera>()) camera->depthTextureMode = depthTextureMode;
}

void CameraDepthTextureMode::declare(Fields<CameraDepthTextureMode>& f) {
    f.field("depthTextureMode", &CameraDepthTextureMode::depthTextureMode);
    f.check([](const CameraDepthTextureMode& c, LoadContext& ctx, const std::string& path) {
        // The flags combine as bits, so 0 to 7 pass: 5 is depth with motion vectors.
        if (c.depthTextureMode < 0 || c.depthTextureMode > (DepthDepth | DepthNormals | DepthMotionVectors))
            ctx.fail(path + "/depthTextureMode", "flags are depth 1, depth and normals 2, motion vectors 4");
        if (!c.node().get<Camera>()) ctx.fail(path, "needs a Camera on its node");
    });
}
