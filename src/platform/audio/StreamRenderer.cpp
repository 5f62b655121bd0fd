/*
 * Drives a SynthSource from an EventQueue of timed messages, and uses a FrameClock to place each
 * stream frame on the monotonic clock. Render first keeps that placement current: it follows the
 * output's reported delay, guesses from the call time, or guesses again after a stall. It then
 * walks the buffer in synthesizer-sized blocks and applies, at each block start, the messages due
 * before that block ends. Drain applies due messages while no stream runs. The Timing counters are
 * relaxed atomics, so other threads can read them without a lock.
 */
#include "platform/audio/StreamRenderer.h"

#include <algorithm>

namespace sonnavet {

namespace {

constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kControlChange = 0xB0;
constexpr std::uint32_t kAllSoundOff = 120;
constexpr int kChannels = 16;

// The velocity sits in bits 16 to 22, and a note-on with velocity 0 is not counted here, so it is
// never dropped as a stale or silent note-on.
bool IsNoteOn(std::uint32_t message) { return (message & 0xF0) == kNoteOn && ((message >> 16) & 0x7F) != 0; }

}  // namespace

StreamRenderer::StreamRenderer(SynthSource& s, EventQueue& q, int rate)
    : synth(s), queue(q), sampleRate(rate), clock(rate)
{
}

void StreamRenderer::Restart()
{
    clock.Restart();
    frame = 0;
    lastSoundFrame = 0;
}

std::int64_t StreamRenderer::FrameTimeNs(std::int64_t f) const
{
    return clock.TimeOf(f);
}

std::int64_t StreamRenderer::SilentNs() const
{
    // Example: 48000 frames since the last sound at 48000 Hz gives 1'000'000'000 ns.
    return (frame - lastSoundFrame) * 1'000'000'000 / sampleRate;
}

void StreamRenderer::Apply(const TimedMessage& m, std::int64_t blockStartNs, bool silently)
{
    timing.messages.fetch_add(1, std::memory_order_relaxed);
    // Late means due more than one block before the block it lands in. At 48000 Hz a block is
    // 1333333 ns, so a message due 2 ms before the block start is 666667 ns late.
    const std::int64_t lateNs = blockStartNs - m.dueNs - std::int64_t{kBlockFrames} * 1'000'000'000 / sampleRate;
    if (lateNs > 0) {
        timing.late.fetch_add(1, std::memory_order_relaxed);
        if (lateNs > timing.worstLateNs.load(std::memory_order_relaxed))
            timing.worstLateNs.store(lateNs, std::memory_order_relaxed);
    }
    if (!(IsNoteOn(m.message) && (silently || m.dueNs < blockStartNs - kStaleNs))) synth.Apply(m.message);
}

bool StreamRenderer::ApplyDue(std::int64_t untilNs, std::int64_t blockStartNs, bool silently)
{
    bool applied = false;
    while (const TimedMessage* m = queue.Front()) {
        if (m->dueNs >= untilNs) break;
        Apply(*m, blockStartNs, silently);
        queue.Pop();
        applied = true;
    }
    // Messages were lost on a full queue: whatever they would have ended
    // must not hang.
    if (queue.Empty() && queue.TakeOverflow()) {
        // Each message is All Sound Off: the status plus channel sits in the low byte, controller
        // 120 in the second byte, and the value is 0.
        for (std::uint32_t channel = 0; channel < kChannels; ++channel)
            synth.Apply(kControlChange + channel + (kAllSoundOff << 8));
    }
    return applied;
}

void StreamRenderer::Drain(std::int64_t nowNs)
{
    // Messages stop at dueNs >= untilNs, so nowNs + 1 also takes the messages stamped exactly at
    // nowNs.
    ApplyDue(nowNs + 1, nowNs, true);
}

void StreamRenderer::Render(float* stereo, int frames, std::int64_t nowNs, std::optional<std::int64_t> delayNs)
{
    if (delayNs) {
        const std::int64_t stepsBefore = clock.Steps();
        // A relay and a small step are counted apart, and one call can add to both.
        if (clock.Follow(frame, nowNs + *delayNs)) timing.relaid.fetch_add(1, std::memory_order_relaxed);
        if (clock.Steps() != stepsBefore) timing.clockSteps.fetch_add(1, std::memory_order_relaxed);
    } else if (!clock.Anchored()) {
        clock.Guess(frame, nowNs);
    } else if (clock.Guessed() && FrameTimeNs(frame) < nowNs - kMaxLagNs) {
        // Frames that only the callbacks lay: one that comes this late means
        // the stream stalled, and its frames come later from now on.
        clock.Guess(frame, nowNs);
        timing.relaid.fetch_add(1, std::memory_order_relaxed);
    }

    int done = 0;
    while (done < frames) {
        // The synthesizer takes messages only at the start of its blocks, so
        // they are applied there: those due before the block's end.
        const int count = std::min(kBlockFrames - blockPhase, frames - done);
        // A block that received messages counts as sound for SilentNs, even if nothing is audible
        // yet.
        if (blockPhase == 0 && ApplyDue(FrameTimeNs(frame + kBlockFrames), FrameTimeNs(frame))) lastSoundFrame = frame;
        synth.Render(stereo + 2 * done, count);
        done += count;
        frame += count;
        // Restart leaves blockPhase alone, so the next stream keeps in step with the synthesizer's
        // own block boundaries.
        blockPhase = (blockPhase + count) % kBlockFrames;
    }
    // This is checked once per call, after rendering, so a voice still fading out keeps the stream
    // from counting as silent.
    if (synth.Sounding()) lastSoundFrame = frame;
    const std::int64_t ahead = FrameTimeNs(frame) - nowNs;
    if (ahead > timing.mostAheadNs.load(std::memory_order_relaxed))
        timing.mostAheadNs.store(ahead, std::memory_order_relaxed);
}

}  // namespace sonnavet
