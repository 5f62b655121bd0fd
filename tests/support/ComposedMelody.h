#pragma once

#include <memory>

#include "midi/CMidiSequencer.h"
#include "platform/Controls.h"
#include "platform/DialogTemplate.h"
#include "tests/support/FakeControl.h"
#include "training/MelodyGenerator.h"
#include "training/RandomSource.h"

namespace sonnavet::test {

// An exercise as the program's generator composes it with the clock's
// generator seeded with `seed`: the Positions list holds its one entry,
// selected, as in the window.
inline std::unique_ptr<CMidiSequencer> ComposeWithSeed(unsigned seed, const MelodyOptions& options, int tempo = 120)
{
    auto sequencer = std::make_unique<CMidiSequencer>();
    sequencer->tempo = tempo;
    ControlTemplate listTemplate{};
    FakeControl positionsControl{listTemplate};
    CListBox positions;
    positions.Attach(&positionsControl);
    positions.AddString("2");
    positions.SetSel(0, true);
    ClassicRandom random;
    random.Seed(seed);
    GenerateMelody(*sequencer, random, options, positions);
    return sequencer;
}

}  // namespace sonnavet::test
