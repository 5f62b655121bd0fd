#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/EventQueue.h"
#include "platform/audio/StreamRenderer.h"
#include "platform/audio/SynthSource.h"

namespace sonnavet {

// Plays a synthesizer through an output stream that the engine owns. Every
// message carries the time it was meant for and sounds at that time plus one
// fixed latency, at the synthesizer block that holds that sample. Silence
// costs nothing: a few seconds after the last voice has died away the stream
// stops, and the next message starts it again. When the output breaks
// (the sound server went away) the engine tries to reconnect once a second
// until it is back. Nothing here ever blocks the thread that sends.
class AudioEngine : private AudioCallback {
public:
    // How long a stream runs on in silence before it stops: a little longer
    // than the longest silence inside a melody (the half-note clicks of the
    // count-in at tempo 50, 2.4 s apart), so a melody plays on one stream.
    static constexpr std::int64_t kIdleNs = 2'500'000'000;

    // Runs first, on the engine's thread: readies the synthesizer and finds the
    // output. Null output means the engine cannot play; `onFailure` is then
    // called, on the engine's thread.
    using Prepare = std::function<std::unique_ptr<AudioOutput>()>;

    AudioEngine(SynthSource& synth, int sampleRate, std::int64_t latencyNs, Prepare prepare,
                std::function<void()> onFailure);
    // Stops the stream; messages still queued are not played.
    ~AudioEngine() override;

    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Queues `message` to sound at `stampNs` + the latency. Called from one
    // thread only (the user interface's).
    void Send(std::uint32_t message, std::int64_t stampNs);

    // Blocks until preparing has ended and the first stream has started; true
    // when an output was found. For tests and benchmarks.
    bool WaitUntilPrepared();
    bool Prepared();
    // Whether a stream runs at the moment. For tests and benchmarks.
    bool StreamRunning() const { return running.load(); }
    std::int64_t LatencyNs() const { return latencyNs; }
    const StreamRenderer::Timing& Timing() const { return renderer.Stats(); }

private:
    static constexpr std::int64_t kLostCheckNs = 250'000'000;
    static constexpr std::int64_t kReconnectNs = 1'000'000'000;

    void Run(const Prepare& prepare, const std::function<void()>& onFailure);
    bool StartStream();
    void StopStream();
    void Wake();
    // AudioCallback, on the stream's thread.
    void Fill(float* stereo, int frames, std::optional<std::int64_t> delayNs) override;

    SynthSource& synth;
    EventQueue queue;
    StreamRenderer renderer;
    const std::int64_t latencyNs;
    std::unique_ptr<AudioOutput> output;

    std::atomic<bool> running{false};   // a stream runs and owns the synthesizer
    std::atomic<bool> silent{false};    // the running stream has been silent long enough
    bool lost = false;                  // engine thread only

    std::mutex mutex;
    std::condition_variable wake;
    bool wakeRequested = false;
    bool quitting = false;
    bool prepared = false;
    bool outputFound = false;
    std::condition_variable preparedChanged;
    std::thread thread;   // last: starts after everything above exists
};

}  // namespace sonnavet
