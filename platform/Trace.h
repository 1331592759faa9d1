#pragma once
// Game events for the simulator's trace. Does nothing unless a sink is set.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class SceneNode;

class Trace {
  public:
    using Sink = std::function<void(const std::string& name, nlohmann::json fields)>;
    using FighterIndex = std::function<nlohmann::json(const SceneNode*)>;

    bool enabled() const { return static_cast<bool>(sink_); }
    void setSink(Sink sink) { sink_ = std::move(sink); }
    void setFighterIndex(FighterIndex index) { fighterIndex_ = std::move(index); }

    void event(const std::string& name, nlohmann::json fields = nlohmann::json::object()) const {
        if (sink_) sink_(name, std::move(fields));
    }
    // The fighter's roster index, or null.
    nlohmann::json fighter(const SceneNode* node) const {
        return fighterIndex_ ? fighterIndex_(node) : nlohmann::json();
    }

  private:
    Sink sink_;
    FighterIndex fighterIndex_;
};
