#pragma once
// Advertising with no network: records what the game asks for. The window
// shows a house interstitial when one is requested.
#include <functional>

class Ads {
  public:
    void initialize();
    // No closing callback.
    void showInterstitial();

    int initializeCount() const { return initializeCount_; }
    int interstitialCount() const { return interstitialCount_; }
    // Observers: the trace and the window's house panel.
    std::function<void()> onInitialize;
    std::function<void()> onInterstitial;

  private:
    int initializeCount_ = 0;
    int interstitialCount_ = 0;
};
