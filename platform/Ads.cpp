#include "platform/Ads.h"

void Ads::initialize() {
    ++initializeCount_;
    if (onInitialize) onInitialize();
}

void Ads::showInterstitial() {
    ++interstitialCount_;
    if (onInterstitial) onInterstitial();
}
