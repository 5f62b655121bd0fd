#include "platform/fluidsynth/FluidSynthDevice.h"

#include <cstdio>

namespace sonnavet {

FluidSynthDevice::FluidSynthDevice(const MessageClock& c, FluidSettingsPtr s, FluidSynthPtr sy,
                                   std::string soundFontPath, std::int64_t latencyNs, OutputFactory output,
                                   std::function<void()> onFailure)
    : clock(c),
      settings(std::move(s)),
      synth(std::move(sy)),
      input(synth.get()),
      engine(*this, static_cast<int>(kSynthSampleRate), latencyNs,
             [this, path = std::move(soundFontPath), output = std::move(output)]() -> std::unique_ptr<AudioOutput> {
                 if (!LoadSoundFont(synth.get(), path)) {
                     std::fprintf(stderr, "sonnavet: cannot load the soundfont %s\n", path.c_str());
                     return nullptr;
                 }
                 return output();
             },
             std::move(onFailure))
{
}

void FluidSynthDevice::ShortMsg(std::uint32_t message)
{
    engine.Send(message, clock.Stamp());
}

void FluidSynthDevice::Render(float* stereo, int frames)
{
    fluid_synth_write_float(synth.get(), frames, stereo, 0, 2, stereo, 1, 2);
}

bool FluidSynthDevice::Sounding() const
{
    return fluid_synth_get_active_voice_count(synth.get()) > 0;
}

}  // namespace sonnavet
