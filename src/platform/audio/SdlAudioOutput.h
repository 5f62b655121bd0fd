#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace sonnavet {

// An output stream through SDL's audio: PulseAudio, PipeWire or ALSA, as SDL's
// driver of that name reaches them. SDL runs the stream on its own thread,
// raised in priority, and asks for one buffer at a time.
class SdlAudioOutput : public AudioOutput {
public:
    // The outputs to try, in order, for the value of SONNAVET_AUDIO_DRIVER:
    // the named one alone, or the desktop's sound server, then ALSA. SDL's
    // driver names; "pulseaudio" is served by PulseAudioOutput (see
    // ConnectAudioOutput).
    static std::vector<std::string> DriverCandidates(const std::string& requested);

    // Connects to SDL's driver `driver` and proves that a stream opens; null
    // with the reason in `whyNot` when it does not.
    static std::unique_ptr<SdlAudioOutput> Connect(const std::string& driver, int sampleRate, int framesPerBuffer,
                                                   std::string* whyNot);
    ~SdlAudioOutput() override;

    std::string Name() const override { return driver; }
    int SampleRate() const override { return sampleRate; }
    bool Start(AudioCallback& callback) override;
    void Stop() override;
    bool Lost() const override;
    void Reconnect() override;

private:
    SdlAudioOutput(std::string driver, int sampleRate, int framesPerBuffer);
    static void Callback(void* userdata, Uint8* stream, int length);

    std::string driver;
    int sampleRate;
    int framesPerBuffer;
    bool driverUp = false;
    SDL_AudioDeviceID device = 0;
    AudioCallback* callback = nullptr;
};

}  // namespace sonnavet
