#pragma once

#include <memory>
#include <string>

#include "platform/SoundInput.h"

namespace sonnavet {

// The capture stream named by SONNAVET_AUDIO_INPUT:
//   empty        the default source of the desktop's sound server (libpulse),
//                else the default capture device of SDL's pipewire, then alsa
//   file:PATH    a WAV recording played as the microphone (WavFileInput)
//   other        that PulseAudio or PipeWire source, e.g.
//                alsa_input.usb-Focusrite_Scarlett_Solo-00.analog-stereo
// Null with a one-line reason in `whyNot` when it cannot be opened.
std::unique_ptr<AudioInput> OpenAudioInput(const std::string& choice, std::string* whyNot);

}  // namespace sonnavet
