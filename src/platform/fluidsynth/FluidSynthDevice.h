#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/MessageClock.h"
#include "platform/MidiOut.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/SynthSource.h"
#include "platform/fluidsynth/SynthInput.h"
#include "platform/fluidsynth/SynthSetup.h"

namespace sonnavet {

// MIDI output device 0: a FluidSynth synthesizer played by the audio engine.
// Opening it is quick: the synthesizer is made, the soundfont loaded and the
// output found on the engine's thread, so the window does not wait for them. Messages sent
// meanwhile are queued with their stamps; if the soundfont does not load or
// no output starts, `onFailure` is called on the engine's thread.
class FluidSynthDevice : public MidiOutDevice, private SynthSource {
public:
    // Finds the output, on the engine's thread; null when none starts.
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    FluidSynthDevice(const MessageClock& clock, std::string soundFontPath, std::int64_t latencyNs,
                     OutputFactory output, std::function<void()> onFailure);
    ~FluidSynthDevice() override = default;

    FluidSynthDevice(const FluidSynthDevice&) = delete;
    FluidSynthDevice& operator=(const FluidSynthDevice&) = delete;

    // Stamped with the clock's current stamp: a timer message's ideal time, or now.
    void ShortMsg(std::uint32_t message) override;

    AudioEngine& Engine() { return engine; }

private:
    // Makes the synthesizer, loads the soundfont and finds the output, on the
    // engine's thread; null when one of them fails.
    std::unique_ptr<AudioOutput> Prepare(const std::string& soundFontPath, const OutputFactory& output);
    void Apply(std::uint32_t message) override { input->Send(message); }
    void Render(float* stereo, int frames) override;
    bool Sounding() const override;

    const MessageClock& clock;
    FluidSettingsPtr settings;
    FluidSynthPtr synth;
    std::unique_ptr<SynthInput> input;
    AudioEngine engine;   // last: its thread uses everything above
};

}  // namespace sonnavet
