/*
 * Tries the named output drivers in the given order and returns the first that connects.
 * "pulseaudio" goes to libpulse and every other name goes to SDL with the given buffer size.
 */
#include "platform/audio/AudioOutputs.h"

#include <cstdio>

#include "platform/audio/PulseAudioOutput.h"
#include "platform/audio/SdlAudioOutput.h"

namespace sonnavet {

namespace {

constexpr char kPulseAudio[] = "pulseaudio";

}  // namespace

std::unique_ptr<AudioOutput> ConnectAudioOutput(const std::vector<std::string>& drivers, int sampleRate,
                                                int sdlFramesPerBuffer)
{
    std::string failures;
    for (const std::string& name : drivers) {
        std::string whyNot;
        std::unique_ptr<AudioOutput> output;
        if (name == kPulseAudio)
            output = PulseAudioOutput::Connect(sampleRate, &whyNot);
        else
            output = SdlAudioOutput::Connect(name, sampleRate, sdlFramesPerBuffer, &whyNot);
        if (output) return output;
        // The reasons are joined with "; " so that stderr gets one line, such as "pulseaudio: A;
        // alsa: B". An empty driver list prints empty parentheses.
        failures += (failures.empty() ? "" : "; ") + name + ": " + whyNot;
    }
    std::fprintf(stderr, "sonnavet: no audio output could be started (%s)\n", failures.c_str());
    return nullptr;
}

}  // namespace sonnavet
