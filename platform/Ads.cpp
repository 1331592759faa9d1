/*
 * Counts each advert request and passes on to the observer those the cap allows.
 */
#include "platform/Ads.h"

void Ads::initialize() {
    ++initializeCount_;
    if (onInitialize) onInitialize();
}

void Ads::showInterstitial() {
    ++interstitialCount_;
    ++sinceShown_;
    const double now = clock ? clock() : 0;
    if (sinceShown_ < kRequestsPerAdvert) return;
    // A request refused here still counts, so the first one after the wait can show.
    if (shownCount_ > 0 && now - shownAt_ < kQuietSeconds) return;
    sinceShown_ = 0;
    shownAt_ = now;
    ++shownCount_;
    if (onInterstitial) onInterstitial();
}
