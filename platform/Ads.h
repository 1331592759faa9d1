#pragma once
// Advertising with no network: records what the game asks for. The window
// shows a house interstitial when one is requested and the cap lets it: as
// advertising SDKs cap themselves, at most one advert every three requests
// and never two within three minutes.
#include <functional>

class Ads {
  public:
    static constexpr int kRequestsPerAdvert = 3;
    static constexpr double kQuietSeconds = 180;

    void initialize();
    // No closing callback. Every call is a request; some show an advert.
    void showInterstitial();

    int initializeCount() const { return initializeCount_; }
    int interstitialCount() const { return interstitialCount_; }
    int shownCount() const { return shownCount_; }
    // Observers: the trace and the window's house panel (called only for the adverts shown).
    std::function<void()> onInitialize;
    std::function<void()> onInterstitial;
    // Seconds of real time, for the cap; without it, the clock stands at 0.
    std::function<double()> clock;

  private:
    int initializeCount_ = 0;
    int interstitialCount_ = 0;
    int shownCount_ = 0;
    int sinceShown_ = 0; // requests since the last advert shown
    double shownAt_ = 0;
};
