/*
 * Turns the SONNAVET_AUDIO_INPUT choice into an open capture stream. A "file:" prefix plays a WAV
 * recording, other non-empty text names one PulseAudio source, and empty text tries libpulse's
 * default source and then SDL's pipewire and alsa drivers, in that order. The reasons for each
 * failure are gathered so that the one message in whyNot names every backend tried.
 */
#include "platform/audio/AudioInputs.h"

#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/SdlAudioInput.h"
#include "platform/audio/WavFileInput.h"

namespace sonnavet {

namespace {

constexpr char kFilePrefix[] = "file:";
constexpr char kPulseAudio[] = "pulseaudio";
const char* const kSdlFallbacks[] = {"pipewire", "alsa"};

}  // namespace

std::unique_ptr<AudioInput> OpenAudioInput(const std::string& choice, std::string* whyNot)
{
    std::string why;
    // rfind at position 0 matches only a prefix, so "file:take.wav" takes this branch but
    // "myfile:x" does not.
    if (choice.rfind(kFilePrefix, 0) == 0) {
        // sizeof counts the terminating NUL, so minus one skips exactly the five prefix
        // characters.
        const std::string path = choice.substr(sizeof kFilePrefix - 1);
        if (path.empty()) {
            *whyNot = "SONNAVET_AUDIO_INPUT=file: names no file; give file:PATH of a WAV recording";
            return nullptr;
        }
        auto input = WavFileInput::Open(path, &why);
        if (!input) *whyNot = "cannot play the recording as the microphone: " + why;
        return input;
    }
    if (!choice.empty()) {
        auto input = PulseAudioInput::Open(choice, &why);
        if (!input)
            *whyNot = "cannot listen to the sound source " + choice + " (" + why +
                      "); `pactl list short sources` names the sources there are";
        return input;
    }
    if (auto input = PulseAudioInput::Open("", &why)) return input;
    std::string failures = std::string(kPulseAudio) + ": " + why;
    // Each reason is appended, giving text such as "pulseaudio: A; pipewire: B; alsa: C".
    for (const char* driver : kSdlFallbacks) {
        if (auto input = SdlAudioInput::Open(driver, &why)) return input;
        failures += std::string("; ") + driver + ": " + why;
    }
    *whyNot = "no microphone could be opened (" + failures + "); connect one or set SONNAVET_AUDIO_INPUT";
    return nullptr;
}

}  // namespace sonnavet
