#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SoundInput.h"
#include "platform/audio/FrameClock.h"

namespace sonnavet {

// A capture stream through SDL's audio, for a machine without a PulseAudio
// or PipeWire server (ALSA): mono 32-bit float at 44.1 kHz, SDL converting.
// SDL says nothing of its latency, so the frames are laid continuously from
// when the blocks arrive: each block's arrival less its length, the earliest
// such time winning (a late delivery says nothing, an early one that the
// frames lay too late). SDL's audio is one subsystem per program: when SDL's
// output already runs on it, the input shares its driver.
class SdlAudioInput : public AudioInput {
public:
    static constexpr int kSampleRate = 44100;
    // Frames per block: 11.6 ms.
    static constexpr int kFramesPerBlock = 512;

    // Opens SDL's default capture device of `driver` and proves that a stream
    // starts; null with the reason in `whyNot` when it does not.
    static std::unique_ptr<SdlAudioInput> Open(const std::string& driver, std::string* whyNot);
    ~SdlAudioInput() override;

    std::string Name() const override { return driver; }
    int SampleRate() const override { return kSampleRate; }
    bool Start(CaptureSink& sink) override;
    void Stop() override;
    bool Lost() const override;

private:
    explicit SdlAudioInput(std::string driver);
    static void Callback(void* userdata, Uint8* stream, int length);

    std::string driver;
    bool ownsDriver = false;   // this input brought SDL's audio up
    SDL_AudioDeviceID device = 0;
    CaptureSink* sink = nullptr;
    // On SDL's stream thread:
    FrameClock clock{kSampleRate};
    std::int64_t framesRead = 0;
};

}  // namespace sonnavet
