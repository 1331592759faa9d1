/*
 * Creates a second camera at setup that renders with a replacement shader into a texture published
 * under a global name. Without a Camera on the node it does nothing.
 */
#include "presentation/NormalsReplacementShader.h"

#include "platform/Appearance.h"
#include "platform/Scene.h"

void NormalsReplacementShader::setup() {
    Camera* own = node().get<Camera>();
    if (!own) return;
    renderTexture = std::make_shared<RenderTexture>();
    // The size is read once, here.
    renderTexture->width = own->pixelWidth;
    renderTexture->height = own->pixelHeight;
    renderTexture->depthBits = 24;
    scene().globalTextures().set("_CameraNormalsTexture", renderTexture);

    SceneNode& normalsNode = scene().createNode("Normals camera");
    camera = &normalsNode.add<Camera>();
    // Copy first: the target, shader, tag and depth set below must override the copied settings.
    camera->copyFrom(*own);
    normalsNode.setParent(&node(), true);
    camera->targetTexture = renderTexture;
    camera->replacementShader = normalsShader;
    camera->replacementTag = "RenderType";
    // The lower depth puts it ahead of the main view, which can then read finished normals.
    camera->depth = own->depth - 1;
}

void NormalsReplacementShader::declare(Fields<NormalsReplacementShader>& f) {
    f.field("normalsShader", &NormalsReplacementShader::normalsShader);
    f.check([](const NormalsReplacementShader& c, LoadContext& ctx, const std::string& path) {
        if (!c.node().get<Camera>()) ctx.fail(path, "needs a Camera on its node");
    });
}
