#pragma once

#include <cstdint>
#include <vector>

#include "bench/corpus/CorpusTruth.h"

namespace sonnavet::corpus {

// One sound the player makes.
struct PlayedSound {
    int midi = 0;            // the pitch heard
    double onsetMs = 0;      // when its sound begins, from the first click
    double durationMs = 0;   // until the player lets go
    int velocity = 100;
};

// What one take asks for: a melody of the program's generator and how it is played.
struct TakeRequest {
    std::string name;
    int program = 26;        // General MIDI program of the player's instrument
    int tempo = 120;
    unsigned seed = 1;       // the melody generator's seed; also seeds the performance
    bool sung = false;       // a voice sings it (Sing Alone) instead of a guitar playing it
};

struct TakePlan {
    TakeTruth truth;
    std::vector<PlayedSound> sounds;   // in time order
    std::vector<double> clickMs;       // the count-in clicks, step × sixteenth
    double barEndMs = 0;               // the end of the melody's bar
    int singerShift = 0;               // semitones the singer sings away from the written notes
};

// Composes the melody with the program's own generator (seeded per take) and
// plants the player's mistakes: timing spread, wrong notes a semitone or two
// off, octave errors, early and late notes, missed and extra notes.
TakePlan PlanTake(const TakeRequest& request);

}  // namespace sonnavet::corpus
