#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/audio/EventQueue.h"
#include "platform/audio/FrameClock.h"
#include "platform/audio/SynthSource.h"

namespace sonnavet {

// Turns queued timed messages into sound, block by block. The stream's frames
// are laid on the monotonic clock at the time they are heard, where the output
// tells it, else from the moment the stream starts; each message is applied at the start of the synthesizer block that holds the
// sample of its time, so its timing is exact to one block whatever the size of
// the stream's buffers. Messages keep their order: one that is due later
// holds back those queued after it, and one whose time has passed plays at once.
class StreamRenderer {
public:
    // The synthesizer applies messages at the start of these blocks.
    static constexpr int kBlockFrames = 64;
    // A message this far in the past when it is reached was held up (no sound
    // server, a stalled stream): its note-on is dropped instead of sounding
    // late in a burst; everything else is still applied, so no note hangs.
    static constexpr std::int64_t kStaleNs = 250'000'000;
    // A stream whose output cannot tell when its frames are heard and that
    // fell this far behind the clock (the server stalled it) is laid on the
    // clock afresh, so the delay does not stay in every later note.
    static constexpr std::int64_t kMaxLagNs = 40'000'000;

    StreamRenderer(SynthSource& synth, EventQueue& queue, int sampleRate);

    // A new stream: its first frame is laid on the clock at its first callback.
    void Restart();
    // Renders the next `frames` frames; `nowNs` is the time of the call and
    // `delayNs`, where the output tells it, how long after it the first of the
    // frames is heard. With it the frames follow the output's timeline
    // (FrameClock); until it first comes the first frame is laid at the first
    // call; an output that never tells has its frames laid afresh when a call
    // comes late (kMaxLagNs).
    void Render(float* stereo, int frames, std::int64_t nowNs, std::optional<std::int64_t> delayNs = std::nullopt);
    // Without a stream: applies the messages whose time has come by `nowNs`
    // but their note-ons, which have nothing to sound into, so state such as
    // programs stays right and nothing sounds late when a stream returns.
    void Drain(std::int64_t nowNs);

    // Stream time since the last sound or message: the stream may stop once it
    // is long enough.
    std::int64_t SilentNs() const;
    // The time the given frame of the current stream is laid on.
    std::int64_t FrameTimeNs(std::int64_t frame) const;
    std::int64_t FramesRendered() const { return frame; }

    // How well the stream kept time, for benchmarks: messages played, those
    // played more than one block after their time (they came too late for
    // the latency), the worst such delay, how far ahead of the clock the
    // stream rendered at most (the latency must cover it), and how often the
    // stream was laid on the clock afresh after falling behind or after its
    // output's timeline jumped, and how often it moved by a small step to
    // follow the output's clock. Readable from any thread.
    struct Timing {
        std::atomic<std::int64_t> messages{0};
        std::atomic<std::int64_t> late{0};
        std::atomic<std::int64_t> worstLateNs{0};
        std::atomic<std::int64_t> mostAheadNs{0};
        std::atomic<std::int64_t> relaid{0};
        std::atomic<std::int64_t> clockSteps{0};
    };
    const Timing& Stats() const { return timing; }

private:
    // Applies the queued messages due before `untilNs`, at a block that starts
    // at `blockStartNs`; `silently` drops every note-on.
    bool ApplyDue(std::int64_t untilNs, std::int64_t blockStartNs, bool silently = false);
    void Apply(const TimedMessage& m, std::int64_t blockStartNs, bool silently);

    SynthSource& synth;
    EventQueue& queue;
    const int sampleRate;
    FrameClock clock;
    std::int64_t frame = 0;        // frames rendered by this stream
    std::int64_t lastSoundFrame = 0;
    int blockPhase = 0;
    Timing timing;            // frames into the synthesizer's current block, across streams
};

}  // namespace sonnavet
