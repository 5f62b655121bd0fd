/*
 * Renders MIDI short messages to samples without an audio device: Create sets up a synthesizer
 * with a checked soundfont, ShortMsg feeds it through `input`, and Render pulls interleaved stereo
 * frames on demand.
 */
#include "platform/fluidsynth/OfflineSynth.h"

namespace sonnavet {

std::unique_ptr<OfflineSynth> OfflineSynth::Create(const std::string& soundFontPath)
{
    QuietFluidSynthLog();
    FluidSettingsPtr settings = NewSynthSettings();
    if (!settings) return nullptr;
    FluidSynthPtr synth = NewSynth(settings.get());
    if (!synth || !SoundFontProblem(soundFontPath).empty() || !LoadSoundFont(synth.get(), soundFontPath)) return nullptr;
    return std::unique_ptr<OfflineSynth>(new OfflineSynth(std::move(settings), std::move(synth)));
}

// `input` must be built from this->synth, because the parameter of the same name is empty after
// the move.
OfflineSynth::OfflineSynth(FluidSettingsPtr settings, FluidSynthPtr synth)
    : settings(std::move(settings)), synth(std::move(synth)), input(this->synth.get())
{
}

void OfflineSynth::ShortMsg(std::uint32_t message)
{
    input.Send(message);
}

std::vector<float> OfflineSynth::Render(int frames)
{
    // Two floats per frame, left at even and right at odd indices; zero or negative frames give an
    // empty vector.
    std::vector<float> samples(2 * static_cast<std::size_t>(frames > 0 ? frames : 0));
    if (frames > 0) fluid_synth_write_float(synth.get(), frames, samples.data(), 0, 2, samples.data(), 1, 2);
    return samples;
}

}  // namespace sonnavet
