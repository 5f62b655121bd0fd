#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace sonnavet {

// Connects to the first of `drivers` (SdlAudioOutput::DriverCandidates) that
// opens a stream: "pulseaudio" through libpulse (PulseAudioOutput), any other
// name through SDL's driver of that name with buffers of `sdlFramesPerBuffer`.
// Null, with every reason on stderr, when none does.
std::unique_ptr<AudioOutput> ConnectAudioOutput(const std::vector<std::string>& drivers, int sampleRate,
                                                int sdlFramesPerBuffer);

}  // namespace sonnavet
