#pragma once

#include <cstdint>

namespace sonnavet {

// One note heard from the player.
struct HeardNote {
    std::int64_t onsetNs = 0;   // when it began, on the monotonic clock
    int midi = 0;               // nearest equal-tempered note, A4 = 440 Hz = 69
    double cents = 0;           // from that note, -50 to +50
    double frequency = 0;       // Hz
};

}  // namespace sonnavet
