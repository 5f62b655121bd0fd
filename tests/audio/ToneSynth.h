#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/SynthSource.h"

namespace sonnavet::test {

// A synthesizer whose notes are easy to find in a recording: a note-on starts
// a tone at the note's pitch that begins at its peak (a cosine) and lasts
// kToneMs, so its onset is the first loud sample after silence. It can stall
// once, as a machine that stops the program for a while.
class ToneSynth : public SynthSource {
public:
    static constexpr int kToneMs = 80;
    static constexpr float kLevel = 0.5f;

    explicit ToneSynth(int sampleRate) : rate(sampleRate) {}

    // The next Render that comes `afterMs` of sound after note `note` (0 the
    // first) began sleeps for `ms`.
    void StallOnce(int note, int afterMs, int ms)
    {
        stallNote = note;
        stallAfterFrames = static_cast<std::int64_t>(afterMs) * rate / 1000;
        stallMs = ms;
    }
    bool Stalled() const { return stalled.load(); }

    void Apply(std::uint32_t message) override
    {
        if ((message & 0xF0) != 0x90 || ((message >> 16) & 0x7F) == 0) return;
        const int note = static_cast<int>((message >> 8) & 0x7F);
        hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        phaseFrame = 0;
        ++notes;
    }
    void Render(float* stereo, int frames) override
    {
        if (!stalled.load() && notes - 1 == stallNote && phaseFrame >= stallAfterFrames) {
            stalled.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        }
        const std::int64_t toneFrames = static_cast<std::int64_t>(kToneMs) * rate / 1000;
        for (int i = 0; i < frames; ++i, ++phaseFrame) {
            float v = 0;
            if (notes > 0 && phaseFrame < toneFrames)
                v = kLevel * static_cast<float>(std::cos(2 * M_PI * hz * static_cast<double>(phaseFrame) / rate));
            stereo[2 * i] = stereo[2 * i + 1] = v;
        }
    }
    bool Sounding() const override { return false; }

private:
    int rate;
    double hz = 440;
    int notes = 0;
    std::int64_t phaseFrame = 0;
    int stallNote = -1;
    std::int64_t stallAfterFrames = 0;
    int stallMs = 0;
    std::atomic<bool> stalled{false};
};

// A tone found in a recording: its first and its last sample above a tenth
// of the tone's level.
struct ToneSpan {
    std::size_t first;
    std::size_t last;
    // Whether it lasts its whole length: a tone whose start fell into a
    // dropout (the server had run dry and played on) begins late and ends
    // short. Its last loud sample comes up to half a period (1.1 ms at 440 Hz)
    // before its end.
    bool Whole(int rate) const
    {
        constexpr double kSlackMs = 1.5;
        return static_cast<double>(last + 1 - first) * 1000 / rate >= ToneSynth::kToneMs - kSlackMs;
    }
};

// The tones of `mono`: runs of loud samples at most `gapMs` of quiet apart.
inline std::vector<ToneSpan> FindTones(const std::vector<float>& mono, int rate, int gapMs = 40)
{
    std::vector<ToneSpan> tones;
    const std::size_t gap = static_cast<std::size_t>(gapMs) * rate / 1000;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (std::abs(mono[i]) <= ToneSynth::kLevel / 10) continue;
        if (tones.empty() || i - tones.back().last > gap)
            tones.push_back({i, i});
        else
            tones.back().last = i;
    }
    return tones;
}

}  // namespace sonnavet::test
