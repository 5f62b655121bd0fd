#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listening/HeardNote.h"

namespace sonnavet {

enum class Verdict { Right, Early, Late, Wrong, Missed };

// Play judges the exact note; Sing Alone judges the pitch class (voices sing an
// octave or two away from the guitar) within a tolerance in cents.
enum class JudgeMode { Play, SingAlone };

// A note of the melody and when it should be heard, on the monotonic clock.
struct ExpectedNote {
    int midi = 0;
    std::int64_t timeNs = 0;
};

struct JudgeOptions {
    JudgeMode mode = JudgeMode::Play;
    std::int64_t sixteenthNs = 125'000'000;   // one step of the melody's grid
    double windowSixteenths = 0.5;             // on time: within this of the grid
    double earlyLateSixteenths = 1.0;          // early or late: beyond the window, within this
    double centsTolerance = 50;                // Sing Alone: how far from the pitch class
};

struct JudgedNote {
    ExpectedNote expected;
    Verdict verdict = Verdict::Missed;
    bool octave = false;                 // Wrong, and the expected note in another octave
    std::optional<HeardNote> played;     // what was taken for it; none when Missed
    double onsetErrorMs = 0;             // played onset minus expected time; 0 when Missed
};

struct StepJudgement {
    std::vector<JudgedNote> notes;   // one per expected note, in melody order
    int extra = 0;                   // heard in the bar but taken for no note
};

// Judges one take: which heard note was played for each melody note, and how.
//
// A heard note is a candidate for a melody note when its onset lies within the
// early/late range (earlyLateSixteenths) of the note's time: the expected note
// (Play) or pitch class (Sing Alone) is Right within the window and Early or Late
// beyond it; any other note is Wrong, within the window only. Each heard note is
// taken for at most one melody note, choosing the assignment with the most Right,
// then the most Early or Late, then the most Wrong, then the least total onset
// error: a note on time for one melody note is never taken as early or late for
// its neighbour. Heard notes below MIDI 16 or above 108 are detector noise and
// are ignored.
//
// The bar spans from the first melody note's time less the window to the last
// one's time plus the early/late range, both ends included. Heard notes in it
// taken for no melody note are extra; sounds before it (the count-in) or after it
// are not counted.
StepJudgement JudgeStep(const std::vector<ExpectedNote>& expected, const std::vector<HeardNote>& heard,
                        const JudgeOptions& options);

// One line for the status area, e.g. "5 of 6 notes right — 1 late".
std::string SummaryText(const StepJudgement& judgement);

}  // namespace sonnavet
