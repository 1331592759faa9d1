#pragma once
// Makes its camera produce a depth texture: flags depth 1, depth and
// normals 2, motion vectors 4.
#include "platform/Component.h"
#include "platform/SceneFile.h"

class CameraDepthTextureMode : public Component {
  public:
    int depthTextureMode = 0;

    void onCreate() override;

    static void declare(Fields<CameraDepthTextureMode>& f);
};
