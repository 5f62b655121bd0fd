#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/audio/StreamRenderer.h"

namespace sonnavet {
namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 1'000'000 * kMs;   // the stream's first frame

std::int64_t FrameNs(std::int64_t frame) { return kT0 + frame * 1'000'000'000 / kRate; }

// Records at which frame each message reached the synthesizer.
struct RecordingSynth : SynthSource {
    struct Applied {
        std::int64_t frame;
        std::uint32_t message;
        bool operator==(const Applied&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Applied& a)
        {
            return os << "{frame " << a.frame << ", 0x" << std::hex << a.message << std::dec << "}";
        }
    };
    void Apply(std::uint32_t message) override { applied.push_back({frame, message}); }
    void Render(float* stereo, int frames) override
    {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        frame += frames;
    }
    bool Sounding() const override { return sounding; }
    std::int64_t frame = 0;
    bool sounding = false;
    std::vector<Applied> applied;
};

struct StreamRendererTest : ::testing::Test {
    RecordingSynth synth;
    EventQueue queue;
    StreamRenderer renderer{synth, queue, kRate};
    std::vector<float> buffer = std::vector<float>(2 * 4096);

    // Renders `frames` frames, the callback coming `lateNs` after the time of
    // its first frame.
    void Render(int frames, std::int64_t lateNs = 0)
    {
        renderer.Render(buffer.data(), frames, FrameNs(renderer.FramesRendered()) + lateNs);
    }
};

constexpr std::uint32_t kNoteOn = 0x643C90;
constexpr std::uint32_t kNoteOff = 0x643C80;
constexpr std::uint32_t kProgram = 0x18C1;

TEST_F(StreamRendererTest, EachMessageStartsAtTheBlockThatHoldsItsSample)
{
    struct Case {
        std::int64_t dueFrame;
        std::int64_t appliedFrame;
    };
    // Blocks of 64 frames: a message applies at the start of its sample's block.
    const Case cases[] = {{0, 0}, {63, 0}, {64, 64}, {100, 64}, {1000, 960}, {2047, 1984}, {3000, 2944}};
    for (const Case& c : cases) queue.Push({FrameNs(c.dueFrame) + 1, kNoteOn});
    Render(2048);
    Render(2048);
    ASSERT_EQ(synth.applied.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(synth.applied[i].frame, cases[i].appliedFrame) << "due at frame " << cases[i].dueFrame;
}

TEST_F(StreamRendererTest, OrderIsKeptAndWhatIsDueAlreadyPlaysAtOnce)
{
    Render(1024);   // the stream runs from kT0
    // A message stamped later queued before one stamped earlier holds it back;
    // one whose time has passed plays at the next block.
    queue.Push({FrameNs(1500), kProgram});
    queue.Push({FrameNs(1100), kNoteOn});
    queue.Push({FrameNs(10), kNoteOff});
    Render(1024);
    const std::vector<RecordingSynth::Applied> expected{{1472, kProgram}, {1472, kNoteOn}, {1472, kNoteOff}};
    EXPECT_EQ(synth.applied, expected);
}

TEST_F(StreamRendererTest, LongHeldNoteOnsAreDroppedButEverythingElsePlays)
{
    Render(64);
    const std::int64_t now = FrameNs(64);
    queue.Push({now - StreamRenderer::kStaleNs - kMs, kNoteOn});   // held up too long: dropped
    queue.Push({now - StreamRenderer::kStaleNs - kMs, kProgram});
    queue.Push({now - StreamRenderer::kStaleNs - kMs, kNoteOff});
    queue.Push({now - 100 * kMs, kNoteOn});                          // late, but plays
    queue.Push({now - StreamRenderer::kStaleNs - kMs, 0x003C90}); // a note-on of velocity 0 is a note-off
    Render(64);
    const std::vector<RecordingSynth::Applied> expected{
        {64, kProgram}, {64, kNoteOff}, {64, kNoteOn}, {64, 0x003C90}};
    EXPECT_EQ(synth.applied, expected);
}

TEST_F(StreamRendererTest, AFullQueueEndsEverySoundOnceItIsEmpty)
{
    for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) ASSERT_TRUE(queue.Push({kT0, kNoteOn}));
    EXPECT_FALSE(queue.Push({kT0, kNoteOff})) << "the note-off is lost";
    Render(64);
    ASSERT_EQ(synth.applied.size(), EventQueue::kCapacity + 16);
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        EXPECT_EQ(synth.applied[EventQueue::kCapacity + channel].message, 0x78B0u + channel) << "All Sound Off";
    Render(64);
    EXPECT_EQ(synth.applied.size(), EventQueue::kCapacity + 16) << "once only";
}

TEST_F(StreamRendererTest, AStreamThatFellBehindIsLaidOnTheClockAfresh)
{
    Render(1024);
    // The server stalled: the next callback comes 200 ms after its frame's time.
    const std::int64_t callbackNs = FrameNs(1024) + 200 * kMs;
    queue.Push({callbackNs + 10 * kMs, kNoteOn});
    renderer.Render(buffer.data(), 2048, callbackNs);
    ASSERT_EQ(synth.applied.size(), 1u);
    // Frame 1024 is now at the callback's time: the note 10 ms (441 frames) later.
    EXPECT_EQ(synth.applied[0].frame, 1024 + 441 / 64 * 64);
    EXPECT_EQ(renderer.Stats().relaid.load(), 1);
    // A callback a little late (within the buffer's slack) changes nothing.
    renderer.Render(buffer.data(), 2048, renderer.FrameTimeNs(renderer.FramesRendered()) + 20 * kMs);
    EXPECT_EQ(renderer.Stats().relaid.load(), 1);
}

// Outputs that say when their frames are heard (libpulse's).
TEST_F(StreamRendererTest, FramesFollowTheHeardTimeTheOutputReports)
{
    // The first buffer comes before any reading: laid at the call; the first
    // reading lays the frames where it says, without counting as a jump.
    renderer.Render(buffer.data(), 441, kT0);
    renderer.Render(buffer.data(), 441, kT0 + 5 * kMs, 40 * kMs);
    EXPECT_EQ(renderer.FrameTimeNs(441), kT0 + 45 * kMs);
    EXPECT_EQ(renderer.Stats().relaid.load(), 0);

    // The program stalled for 200 ms and the server played on: the next
    // frames lie in the past, and stay where they are.
    const std::int64_t late = renderer.FrameTimeNs(882) + 200 * kMs;
    renderer.Render(buffer.data(), 441, late, renderer.FrameTimeNs(882) - late);
    EXPECT_EQ(renderer.FrameTimeNs(441), kT0 + 45 * kMs);
    // So does a callback without a reading, however late.
    renderer.Render(buffer.data(), 441, late + 300 * kMs);
    EXPECT_EQ(renderer.FrameTimeNs(441), kT0 + 45 * kMs);
    EXPECT_EQ(renderer.Stats().relaid.load(), 0);

    // One reading far off (taken while the machine stalled) is passed over;
    // readings that stay far off mean the server's timeline jumped (the
    // stream moved to another device): the frames follow once it holds.
    const auto renderReadingOff = [&](std::int64_t offNs) {
        const std::int64_t frame = renderer.FramesRendered();
        const std::int64_t now = renderer.FrameTimeNs(frame) - 40 * kMs;
        renderer.Render(buffer.data(), 441, now, 40 * kMs + offNs);
        return frame;
    };
    const std::int64_t before = renderer.FrameTimeNs(441);
    renderReadingOff(100 * kMs);
    renderReadingOff(0);
    EXPECT_EQ(renderer.FrameTimeNs(441), before);
    for (int i = 0; i < 40; ++i) renderReadingOff(100 * kMs);
    EXPECT_EQ(renderer.FrameTimeNs(441), before + 100 * kMs);
    EXPECT_EQ(renderer.Stats().relaid.load(), 1);
}

TEST_F(StreamRendererTest, FramesFollowADriftingSoundCardButNotTheNoiseOfItsReadings)
{
    // A card 200 parts per million fast, read with +-3 ms of noise, for ten
    // minutes in 10 ms buffers: its frames are heard ever earlier. The first
    // reading's noise takes a few seconds to even out.
    constexpr int kFrames = 441;
    constexpr double kCardRate = kRate * (1 + 200e-6);
    std::int64_t worstNs = 0;
    for (int i = 0; i < 60'000; ++i) {
        const std::int64_t frame = renderer.FramesRendered();
        const auto heard = kT0 + static_cast<std::int64_t>(frame * 1e9 / kCardRate);
        const std::int64_t noise = (i % 2 ? 3 : -3) * kMs;
        renderer.Render(buffer.data(), kFrames, heard - 40 * kMs, 40 * kMs + noise);
        if (i > 3000) worstNs = std::max(worstNs, std::abs(renderer.FrameTimeNs(frame) - heard));
    }
    EXPECT_LT(worstNs, 2 * kMs) << "the frames lay this far from where they were heard";
    EXPECT_EQ(renderer.Stats().relaid.load(), 0);
}

TEST_F(StreamRendererTest, SilenceCountsFromTheLastSoundOrMessage)
{
    synth.sounding = true;
    Render(4096);
    EXPECT_EQ(renderer.SilentNs(), 0);
    synth.sounding = false;
    Render(4096);
    Render(4096);
    EXPECT_EQ(renderer.SilentNs(), std::int64_t{8192} * 1'000'000'000 / kRate);
    queue.Push({FrameNs(renderer.FramesRendered()), kProgram});
    Render(64);
    EXPECT_LT(renderer.SilentNs(), 2 * kMs);
}

TEST_F(StreamRendererTest, DrainingWithoutAStreamAppliesWhatIsDueButItsNoteOns)
{
    queue.Push({kT0, kProgram});
    queue.Push({kT0, kNoteOn});
    queue.Push({kT0 + 10 * kMs, kNoteOff});
    queue.Push({kT0 + 30 * kMs, kNoteOn});   // not due yet: stays queued
    renderer.Drain(kT0 + 20 * kMs);
    const std::vector<RecordingSynth::Applied> expected{{0, kProgram}, {0, kNoteOff}};
    EXPECT_EQ(synth.applied, expected);
    EXPECT_FALSE(queue.Empty());
}

}  // namespace
}  // namespace sonnavet
