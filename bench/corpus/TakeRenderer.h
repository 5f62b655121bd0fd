#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus/TakePlan.h"
#include "platform/fluidsynth/OfflineSynth.h"

namespace sonnavet::corpus {

// Renders takes as a microphone in the practice room would hear them: the
// player's instrument or voice, and the count-in clicks from the speakers.
class TakeRenderer {
public:
    static constexpr int kSampleRate = OfflineSynth::kSampleRate;

    // Null when the soundfont cannot be loaded.
    static std::unique_ptr<TakeRenderer> Create(const std::string& soundFontPath);

    // Mono samples from the first click on. `room` adds reverb and room noise
    // 20 dB under the player. The same plan and seed give the same samples.
    std::vector<float> Render(const TakePlan& plan, bool room, unsigned seed);

private:
    explicit TakeRenderer(std::unique_ptr<OfflineSynth> synth) : synth(std::move(synth)) {}

    struct Sound {
        std::vector<float> samples;
        std::size_t start = 0;   // where it becomes audible
    };
    // `dampMs`: after the note-off the sound dies away with this time
    // constant (a finger lifting off the string); 0 leaves the synthesizer's release.
    Sound RenderSound(int program, int key, int velocity, double holdMs, double dampMs);

    std::unique_ptr<OfflineSynth> synth;
};

}  // namespace sonnavet::corpus
