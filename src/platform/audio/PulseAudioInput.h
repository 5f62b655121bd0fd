#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SoundInput.h"
#include "platform/audio/FrameClock.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/StreamTiming.h"

namespace sonnavet {

// A capture stream through libpulse (PulseAudio, or PipeWire through its
// PulseAudio service): mono 32-bit float at 44.1 kHz from a named source or
// the default one, the server converting. Small fragments keep the sound
// fresh. Each block is stamped with when its first frame reached the
// microphone: the frames are laid continuously from the server's timing
// readings (FrameClock), so the stamps neither jitter with the delivery nor
// drift with the sound card. After the server went away the stream is Lost;
// the next Start connects afresh.
class PulseAudioInput : public AudioInput {
public:
    static constexpr int kSampleRate = 44100;
    // How much sound the server hands over at a time.
    static constexpr std::int64_t kFragmentNs = 10'000'000;

    // Opens `source` (empty: the default source) and proves that a stream
    // starts; null with the reason in `whyNot` when it does not.
    static std::unique_ptr<PulseAudioInput> Open(const std::string& source, std::string* whyNot);
    ~PulseAudioInput() override;

    std::string Name() const override;
    int SampleRate() const override { return kSampleRate; }
    bool Start(CaptureSink& sink) override;
    void Stop() override;
    bool Lost() const override;
    // Why the last Start failed.
    const std::string& StartError() const { return startError; }

private:
    explicit PulseAudioInput(std::string source);
    static void StateChanged(pa_stream* s, void* self);
    static void DataArrived(pa_stream* s, std::size_t bytes, void* self);
    void Read();
    void Deliver(const float* mono, int frames, std::int64_t readNs);
    void DropStream();

    std::string source;
    pa_sample_spec sampleFormat{};
    PulseContext server;
    pa_stream* stream = nullptr;        // under the loop's lock
    CaptureSink* sink = nullptr;        // under the loop's lock
    // On the loop's thread:
    FrameClock clock{kSampleRate};
    std::int64_t framesRead = 0;
    StreamTiming timing{PA_STREAM_RECORD};
    std::vector<float> silence;
    std::atomic<bool> streamFailed{false};
    std::string startError;
};

}  // namespace sonnavet
