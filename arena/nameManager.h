#pragma once
// Holder of the bots' nickname table.
#include "platform/Component.h"
#include "platform/SceneFile.h"

#include <string>
#include <vector>

class nameManager : public Component {
  public:
    nameManager();

    std::vector<std::string> names;

    static void declare(Fields<nameManager>& f);
};
