#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/StreamTiming.h"

namespace sonnavet {

// An output stream straight through libpulse: PulseAudio, or PipeWire through
// its PulseAudio service. Its buffer does not wait to refill after running
// dry (no prebuffering): a late callback costs a short gap, and everything
// after it still sounds at its time, which a metronome needs. The server says
// when each buffer will be heard, so the frames are laid on the clock at that
// time (see AudioCallback).
class PulseAudioOutput : public AudioOutput {
public:
    // Sound the server holds ahead of the loudspeaker (its own latency
    // included), and how much it asks for at least each time: measured to ride
    // out a busy machine while staying well inside the engine's latency.
    static constexpr std::int64_t kTargetNs = 60'000'000;
    static constexpr std::int64_t kRequestNs = 10'000'000;

    // Connects to the server and proves that a stream opens; null with the
    // reason in `whyNot` when it does not.
    static std::unique_ptr<PulseAudioOutput> Connect(int sampleRate, std::string* whyNot);
    ~PulseAudioOutput() override;

    std::string Name() const override { return "pulseaudio"; }
    int SampleRate() const override { return sampleRate; }
    bool Start(AudioCallback& callback) override;
    void Stop() override;
    bool Lost() const override;
    void Reconnect() override;

    // The stream's buffering as the server granted it, for benchmarks:
    // how far ahead it holds sound and how much it asks for at least.
    std::int64_t GrantedTargetNs() const;
    std::int64_t GrantedRequestNs() const;
    // How often the server ran out of sound since Start, for tests and benchmarks.
    int Underflows() const { return underflows.load(); }
    // Why the last Start failed.
    const std::string& StartError() const { return startError; }

private:
    explicit PulseAudioOutput(int sampleRate);
    static void StateChanged(pa_stream* s, void* self);
    static void WriteRequested(pa_stream* s, std::size_t bytes, void* self);
    static void Underflowed(pa_stream* s, void* self);
    void Write(std::size_t bytes);
    std::optional<std::int64_t> DelayOfNextFrameNs();
    void DropStream();

    int sampleRate;
    pa_sample_spec sampleFormat{};
    PulseContext server;
    pa_stream* stream = nullptr;          // under the loop's lock
    AudioCallback* callback = nullptr;    // under the loop's lock
    // On the loop's thread:
    std::int64_t framesWritten = 0;
    StreamTiming timing{PA_STREAM_PLAYBACK};
    std::atomic<bool> streamFailed{false};
    std::atomic<int> underflows{0};
    std::string startError;
};

}  // namespace sonnavet
