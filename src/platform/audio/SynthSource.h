#pragma once

#include <cstdint>

namespace sonnavet {

// What the audio engine plays: a synthesizer that takes MIDI short messages
// and renders stereo sound. Called from one thread at a time.
class SynthSource {
public:
    virtual ~SynthSource() = default;
    virtual void Apply(std::uint32_t message) = 0;
    // The next `frames` frames, interleaved left and right.
    virtual void Render(float* stereo, int frames) = 0;
    // Whether any voice still sounds (a released note fading out counts).
    virtual bool Sounding() const = 0;
};

}  // namespace sonnavet
