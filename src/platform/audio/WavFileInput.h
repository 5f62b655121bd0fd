#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundInput.h"

namespace sonnavet {

// A WAV recording played as the microphone (SONNAVET_AUDIO_INPUT=file:PATH),
// for trying the listener without a guitar. Its timeline never stops: until
// the first take and after the recording ends it delivers silence in real
// time. BeginTakeAt(ns) plays the recording from its start at `ns`, each
// frame stamped ns + index / rate; a new take starts it again.
class WavFileInput : public AudioInput {
public:
    // How often the frames that came due are delivered.
    static constexpr std::int64_t kPeriodNs = 10'000'000;

    // Reads a 16-bit PCM or 32-bit float WAV file, mono or stereo (mixed to
    // mono); null with the reason in `whyNot` when it cannot.
    static std::unique_ptr<WavFileInput> Open(const std::string& path, std::string* whyNot);
    ~WavFileInput() override;

    std::string Name() const override { return path; }
    int SampleRate() const override { return sampleRate; }
    bool Start(CaptureSink& sink) override;
    void Stop() override;
    bool Lost() const override { return false; }
    void BeginTakeAt(std::int64_t ns) override;

    // The recording, mixed to mono.
    const std::vector<float>& Samples() const { return samples; }

private:
    WavFileInput(std::string path, int sampleRate, std::vector<float> samples);
    void Run(CaptureSink& sink, std::int64_t startNs);
    // Delivers the frames stamped before `untilNs`.
    void DeliverUntil(CaptureSink& sink, std::int64_t untilNs);

    std::string path;
    int sampleRate;
    std::vector<float> samples;

    // The timeline is a run of stretches: from `stretchNs` on, frame n of the
    // stretch is stamped stretchNs + n / rate and is the recording's frame
    // n when `playing`, silence otherwise.
    struct Stretch {
        std::int64_t startNs = 0;
        bool playing = false;
    };

    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    Stretch current;               // pacer thread
    std::int64_t delivered = 0;    // frames of `current` delivered
    std::int64_t pendingTakeNs = -1;   // a take asked for, under `mutex`
    std::thread pacer;
};

}  // namespace sonnavet
