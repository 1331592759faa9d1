#pragma once
// Game events: the simulator's trace writes them, the window's hit feedback
// watches them. Does nothing unless a sink or an observer is set.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class SceneNode;

class Trace {
  public:
    using Sink = std::function<void(const std::string& name, nlohmann::json fields)>;
    using FighterIndex = std::function<nlohmann::json(const SceneNode*)>;

    bool enabled() const { return sink_ || onEvent; }
    void setSink(Sink sink) { sink_ = std::move(sink); }
    void setFighterIndex(FighterIndex index) { fighterIndex_ = std::move(index); }

    void event(const std::string& name, nlohmann::json fields = nlohmann::json::object()) const {
        if (onEvent) onEvent(name, fields);
        if (sink_) sink_(name, std::move(fields));
    }
    // The fighter's roster index, or null.
    nlohmann::json fighter(const SceneNode* node) const {
        return fighterIndex_ ? fighterIndex_(node) : nlohmann::json();
    }

    // Sees every event before the sink.
    std::function<void(const std::string& name, const nlohmann::json& fields)> onEvent;

  private:
    Sink sink_;
    FighterIndex fighterIndex_;
};
