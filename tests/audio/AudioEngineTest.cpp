// The engine's stream on a stand-in output that runs in real time: it stops
// in silence, starts again for the next message, and comes back after the
// output broke. These take a few seconds: the engine waits two seconds of
// silence before it stops a stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageClock.h"
#include "platform/audio/AudioEngine.h"
#include "tests/support/PollUntil.h"

namespace sonnavet {
namespace {

constexpr int kRate = 44100;

struct CountingSynth : SynthSource {
    void Apply(std::uint32_t message) override
    {
        std::lock_guard lock(mutex);
        applied.push_back(message);
    }
    void Render(float* stereo, int frames) override { std::fill(stereo, stereo + 2 * frames, 0.0f); }
    bool Sounding() const override { return false; }
    std::vector<std::uint32_t> Applied()
    {
        std::lock_guard lock(mutex);
        return applied;
    }
    std::mutex mutex;
    std::vector<std::uint32_t> applied;
};

// Calls back every 256 frames on a thread of its own, like a sound card.
struct StandInOutput : AudioOutput {
    std::string Name() const override { return "stand-in"; }
    int SampleRate() const override { return kRate; }
    bool Start(AudioCallback& callback) override
    {
        if (serverDown) return false;
        ++starts;
        running = true;
        thread = std::thread([this, &callback] {
            std::vector<float> buffer(2 * 256);
            while (running) {
                callback.Fill(buffer.data(), 256, std::nullopt);
                std::this_thread::sleep_for(std::chrono::microseconds(256 * 1'000'000 / kRate));
            }
        });
        return true;
    }
    void Stop() override
    {
        if (!thread.joinable()) return;
        running = false;
        thread.join();
        ++stops;
    }
    bool Lost() const override { return lost; }
    void Reconnect() override
    {
        ++reconnects;
        lost = false;
    }
    ~StandInOutput() override { Stop(); }

    std::atomic<bool> serverDown{false}, lost{false}, running{false};
    std::atomic<int> starts{0}, stops{0}, reconnects{0};
    std::thread thread;
};

struct AudioEngineTest : ::testing::Test {
    CountingSynth synth;
    StandInOutput* output = nullptr;
    std::atomic<int> failures{0};

    std::unique_ptr<AudioEngine> MakeEngine(bool outputFound = true)
    {
        return std::make_unique<AudioEngine>(
            synth, kRate, 10'000'000,
            [this, outputFound]() -> std::unique_ptr<AudioOutput> {
                if (!outputFound) return nullptr;
                auto made = std::make_unique<StandInOutput>();
                output = made.get();
                return made;
            },
            [this] { ++failures; });
    }
    void Send(AudioEngine& engine, std::uint32_t message) { engine.Send(message, MessageClock::MonotonicNs()); }
};

TEST_F(AudioEngineTest, StreamStopsInSilenceAndTheNextMessageStartsItWithoutLoss)
{
    auto engine = MakeEngine();
    ASSERT_TRUE(engine->WaitUntilPrepared());
    EXPECT_TRUE(engine->StreamRunning()) << "the first stream starts at once";
    ASSERT_TRUE(test::PollUntil([&] { return !engine->StreamRunning(); }, 5)) << "still running after 5 s of silence";
    EXPECT_EQ(output->stops.load(), 1);

    Send(*engine, 0x18C1);
    Send(*engine, 0x643C91);
    ASSERT_TRUE(test::PollUntil([&] { return synth.Applied().size() == 2; }, 2));
    EXPECT_EQ(synth.Applied(), (std::vector<std::uint32_t>{0x18C1, 0x643C91})) << "in order, none lost";
    EXPECT_EQ(output->starts.load(), 2);
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(AudioEngineTest, ALostOutputIsReconnectedOnceItIsBack)
{
    auto engine = MakeEngine();
    ASSERT_TRUE(engine->WaitUntilPrepared());
    output->serverDown = true;
    output->lost = true;
    ASSERT_TRUE(test::PollUntil([&] { return !engine->StreamRunning(); }, 2));
    // Meanwhile: a program change keeps its effect, the note has nowhere to
    // sound. Both come due (10 ms) while the output is down, and an attempt
    // after that applies them. (Were the output back within those 10 ms, the
    // note would rightly play on time.)
    Send(*engine, 0x18C1);
    Send(*engine, 0x643C91);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int tried = output->reconnects.load();
    ASSERT_TRUE(test::PollUntil([&] { return output->reconnects.load() > tried; }, 3)) << "tries again, once a second";
    EXPECT_FALSE(engine->StreamRunning());

    output->serverDown = false;
    ASSERT_TRUE(test::PollUntil([&] { return engine->StreamRunning(); }, 3));
    Send(*engine, 0x643C80);
    ASSERT_TRUE(test::PollUntil([&] { return synth.Applied().size() == 2; }, 2));
    EXPECT_EQ(synth.Applied(), (std::vector<std::uint32_t>{0x18C1, 0x643C80}));
}

TEST_F(AudioEngineTest, NoOutputIsReportedOnceAndSendingGoesOnHarmlessly)
{
    auto engine = MakeEngine(false);
    EXPECT_FALSE(engine->WaitUntilPrepared());
    for (int i = 0; i < 100; ++i) Send(*engine, 0x643C91);
    EXPECT_EQ(failures.load(), 1);
    EXPECT_TRUE(synth.Applied().empty());
}

}  // namespace
}  // namespace sonnavet
