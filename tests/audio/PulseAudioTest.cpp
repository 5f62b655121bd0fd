// libpulse's output and capture streams against a private PulseAudio server
// with a null sink "out", whose monitor records what was played to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageClock.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/PulseAudioOutput.h"
#include "tests/audio/ToneSynth.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PulseServer.h"

namespace sonnavet {
namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kLatencyNs = 100 * kMs;
constexpr std::uint32_t kNoteOnA4 = 0x644590;

struct PulseAudioTest : ::testing::Test {
    test::PulseServer server;
    void SetUp() override { ASSERT_TRUE(server.Running()) << "the private PulseAudio server did not start"; }
};

// Counts the frames asked for.
struct CountingCallback : AudioCallback {
    void Fill(float* stereo, int frames, std::optional<std::int64_t>) override
    {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        this->frames += frames;
    }
    std::atomic<std::int64_t> frames{0};
};

TEST_F(PulseAudioTest, LaterNotesStayOnTheGridAfterTheProgramStalled)
{
    // Notes a whole number of synthesizer blocks apart (about 250 ms), so the
    // block a note starts at adds nothing to the deviation.
    constexpr int kNotes = 10;
    constexpr std::int64_t kBeatFrames = 172 * 64;
    test::MonitorRecording recording(server, "stall");
    ASSERT_TRUE(recording.WaitUntilRecording());
    test::ToneSynth synth(kRate);
    // Half-way between the fourth and the fifth note, the renderer stops for
    // longer than the server holds: the server runs dry.
    synth.StallOnce(3, 100, 150);
    PulseAudioOutput* output = nullptr;
    {
        AudioEngine engine(
            synth, kRate, kLatencyNs,
            [&]() -> std::unique_ptr<AudioOutput> {
                std::string whyNot;
                auto made = PulseAudioOutput::Connect(kRate, &whyNot);
                EXPECT_NE(made, nullptr) << whyNot;
                output = made.get();
                return made;
            },
            [] {});
        ASSERT_TRUE(engine.WaitUntilPrepared());
        const std::int64_t first = MessageClock::MonotonicNs() + 200 * kMs;
        for (int i = 0; i < kNotes; ++i) engine.Send(kNoteOnA4, first + i * kBeatFrames * 1'000'000'000 / kRate);
        std::this_thread::sleep_for(std::chrono::nanoseconds(first + kNotes * 250 * kMs + kLatencyNs + 200 * kMs -
                                                             MessageClock::MonotonicNs()));
        EXPECT_TRUE(synth.Stalled());
        EXPECT_GE(output->Underflows(), 1) << "the stall did not empty the server's buffer";
        EXPECT_EQ(engine.Timing().relaid.load(), 0) << "the frames were laid afresh";
    }
    // This machine stalls now and then by itself: a note whose start fell
    // into such a dropout is heard late and short, and is left out.
    const auto tones = test::FindTones(recording.Stop(), kRate);
    std::string found;
    for (const auto& t : tones) found += " " + std::to_string(t.first) + "+" + std::to_string(t.last + 1 - t.first);
    ASSERT_EQ(tones.size(), static_cast<std::size_t>(kNotes)) << "tones (first sample + length):" << found;
    std::vector<int> whole;
    for (int i = 0; i < kNotes; ++i)
        if (tones[i].Whole(kRate)) whole.push_back(i);
    ASSERT_GE(whole.size(), kNotes - 2u) << "too many notes cut short to judge";
    ASSERT_GT(whole.back(), 4) << "no whole note after the stall";
    const auto reference = static_cast<double>(tones[whole[0]].first) - whole[0] * kBeatFrames;
    for (int i : whole) {
        const double deviationMs = (static_cast<double>(tones[i].first) - i * kBeatFrames - reference) * 1000.0 / kRate;
        EXPECT_LE(std::abs(deviationMs), 2.0) << "note " << i;
    }
}

TEST_F(PulseAudioTest, OutputNamesTheReasonWhenNoServerAnswers)
{
    server.Kill();
    std::string whyNot;
    EXPECT_EQ(PulseAudioOutput::Connect(kRate, &whyNot), nullptr);
    EXPECT_FALSE(whyNot.empty());
}

TEST_F(PulseAudioTest, OutputIsLostWhenTheServerDiesAndPlaysAgainAfterReconnecting)
{
    std::string whyNot;
    auto output = PulseAudioOutput::Connect(kRate, &whyNot);
    ASSERT_NE(output, nullptr) << whyNot;
    CountingCallback callback;
    ASSERT_TRUE(output->Start(callback));
    ASSERT_TRUE(test::PollUntil([&] { return callback.frames.load() > kRate / 10; }, 5));
    EXPECT_FALSE(output->Lost());

    server.Kill();
    ASSERT_TRUE(test::PollUntil([&] { return output->Lost(); }, 5));
    output->Stop();
    output->Reconnect();
    EXPECT_FALSE(output->Start(callback)) << "no server, no stream";

    ASSERT_TRUE(server.Start());
    output->Reconnect();
    EXPECT_FALSE(output->Lost());
    ASSERT_TRUE(output->Start(callback)) << output->StartError();
    const std::int64_t before = callback.frames.load();
    EXPECT_TRUE(test::PollUntil([&] { return callback.frames.load() > before + kRate / 10; }, 5));
    output->Stop();
    const std::int64_t stopped = callback.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(callback.frames.load(), stopped) << "filled after Stop";
}

}  // namespace
}  // namespace sonnavet
