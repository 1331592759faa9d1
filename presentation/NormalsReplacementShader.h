#pragma once
// Gives the water's shaders a texture of scene normals, drawn by an extra
// camera ("Normals camera") just before the one this sits on.
#include "platform/Component.h"
#include "platform/SceneFile.h"

#include <memory>
#include <string>

class Camera;
struct RenderTexture;

class NormalsReplacementShader : public Component {
  public:
    std::string normalsShader = "normals";

    void setup() override;

    static void declare(Fields<NormalsReplacementShader>& f);

  private:
    std::shared_ptr<RenderTexture> renderTexture;
    Camera* camera = nullptr;
};
