/*
 * Implements MIDI output device 0 by feeding an AudioEngine that renders a FluidSynth synthesizer.
 * ShortMsg only stamps each message and passes it to the engine. On its own thread, the engine
 * calls Prepare to build the synthesizer, soundfont and output, then uses this object as its
 * SynthSource through Apply, Render and Sounding.
 */
#include "platform/fluidsynth/FluidSynthDevice.h"

#include <cstdio>

namespace sonnavet {

FluidSynthDevice::FluidSynthDevice(const MessageClock& c, std::string soundFontPath, std::int64_t latencyNs,
                                   OutputFactory output, std::function<void()> onFailure)
    : clock(c),
      engine(*this, static_cast<int>(kSynthSampleRate), latencyNs,
             [this, path = std::move(soundFontPath), output = std::move(output)] { return Prepare(path, output); },
             std::move(onFailure))
{
}

std::unique_ptr<AudioOutput> FluidSynthDevice::Prepare(const std::string& soundFontPath, const OutputFactory& output)
{
    settings = NewSynthSettings();
    if (settings) synth = NewSynth(settings.get());
    if (!synth) {
        std::fprintf(stderr, "sonnavet: cannot make the synthesizer\n");
        return nullptr;
    }
    // If Prepare fails after this point, the members made so far stay in place; only the null
    // result reports the failure.
    input = std::make_unique<SynthInput>(synth.get());
    if (!LoadSoundFont(synth.get(), soundFontPath)) {
        std::fprintf(stderr, "sonnavet: cannot load the soundfont %s\n", soundFontPath.c_str());
        return nullptr;
    }
    return output();
}

void FluidSynthDevice::ShortMsg(std::uint32_t message)
{
    engine.Send(message, clock.Stamp());
}

void FluidSynthDevice::Render(float* stereo, int frames)
{
    // The left channel goes to even floats and the right to odd ones (offsets 0 and 1, step 2),
    // giving interleaved stereo in a single buffer.
    fluid_synth_write_float(synth.get(), frames, stereo, 0, 2, stereo, 1, 2);
}

bool FluidSynthDevice::Sounding() const
{
    // A voice in its release phase still counts as active, so this stays true while a note fades
    // out.
    return fluid_synth_get_active_voice_count(synth.get()) > 0;
}

}  // namespace sonnavet
