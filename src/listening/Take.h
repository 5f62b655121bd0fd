#pragma once

#include <chrono>
#include <vector>

#include "listening/StepJudge.h"

namespace sonnavet {

// A note of the melody on its bar's grid of sixteenths.
struct MelodyNote {
    int midi = 0;
    int start = 0;    // sixteenths from the bar's start
    int length = 0;   // sixteenths
};

// One judged step, as the history keeps it.
struct Take {
    std::chrono::system_clock::time_point takenAt;
    JudgeMode step = JudgeMode::Play;
    int tempo = 0;
    std::vector<MelodyNote> melody;
    StepJudgement judgement;
};

}  // namespace sonnavet
