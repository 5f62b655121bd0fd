// A WAV recording played as the microphone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageClock.h"
#include "platform/audio/WavFileInput.h"
#include "tests/audio/CaptureRecorder.h"
#include "tests/audio/WavBytes.h"
#include "tests/support/PollUntil.h"

namespace sonnavet {
namespace {

// Nanoseconds in a millisecond; MonotonicNs stamps are in nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

// The process id in the name keeps test processes that share the temp folder apart.
std::string TempFile(const std::string& name)
{
    return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

struct WavFileInputTest : ::testing::Test {
    std::vector<std::string> files;
    std::string Write(const std::string& name, const std::string& bytes)
    {
        files.push_back(TempFile(name));
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before Open reads it.
        std::ofstream(files.back(), std::ios::binary) << bytes;
        return files.back();
    }
    void TearDown() override
    {
        // Every path handed out by Write, including refused files, is deleted after each test.
        for (const auto& f : files) std::remove(f.c_str());
    }
};

TEST_F(WavFileInputTest, ReadsPcmAndFloatInMonoAndStereoMixedToMono)
{
    struct Case {
        const char* name;
        std::string bytes;
        int rate;
        std::vector<float> mono;
    };
    // Stereo frames are averaged: (0.5 + 0.25) / 2 = 0.375 and (-0.5 + 0) / 2 = -0.25, and the
    // float pair 1.0, 0.0 gives 0.5.
    const Case cases[] = {
        {"pcm16-mono", test::WavBytes(1, 1, 8000, 16, {test::Pcm16(0.5f), test::Pcm16(-0.25f)}), 8000, {0.5f, -0.25f}},
        {"pcm16-stereo", test::WavBytes(1, 2, 22050, 16, {test::Pcm16(0.5f), test::Pcm16(0.25f), test::Pcm16(-0.5f), 0}), 22050, {0.375f, -0.25f}},
        {"float-mono", test::WavBytes(3, 1, 48000, 32, {test::FloatBits(0.125f), test::FloatBits(-1.0f)}), 48000, {0.125f, -1.0f}},
        {"float-stereo", test::WavBytes(3, 2, 44100, 32, {test::FloatBits(1.0f), test::FloatBits(0.0f)}), 44100, {0.5f}},
    };
    for (const Case& c : cases) {
        std::string whyNot;
        const auto input = WavFileInput::Open(Write(c.name, c.bytes), &whyNot);
        ASSERT_NE(input, nullptr) << c.name << ": " << whyNot;
        EXPECT_EQ(input->SampleRate(), c.rate) << c.name;
        EXPECT_EQ(input->Samples(), c.mono) << c.name;
    }
}

TEST_F(WavFileInputTest, FilesItCannotPlayAreRefusedWithAReason)
{
    // A header whose data chunk is empty, used as the silent.wav case.
    std::string noData = test::WavBytes(1, 1, 8000, 16, {});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.wav", ""},
        {"text.wav", "just some text, not a recording"},
        {"no-fmt.wav", std::string("RIFF\x04\0\0\0WAVE", 12)},
        {"silent.wav", noData},
        {"pcm24.wav", test::WavBytes(1, 1, 8000, 24, {1, 2})},
        {"three-channels.wav", test::WavBytes(1, 3, 8000, 16, {1, 2, 3})},
        {"no-rate.wav", test::WavBytes(1, 1, 0, 16, {1, 2})},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        std::string whyNot;
        EXPECT_EQ(WavFileInput::Open(path, &whyNot), nullptr) << c.name;
        // Every refusal must quote the path it was given, whatever the cause.
        EXPECT_NE(whyNot.find(path), std::string::npos) << c.name << ": the reason names no file: " << whyNot;
    }
    std::string whyNot;
    EXPECT_EQ(WavFileInput::Open(TempFile("missing.wav"), &whyNot), nullptr);
    // A missing file is reported with the system's error text.
    EXPECT_NE(whyNot.find("No such file"), std::string::npos) << whyNot;
}

TEST_F(WavFileInputTest, ATakePlaysTheRecordingFromItsStampInRealTimeWithSilenceAround)
{
    // 0.2 s at 8 kHz whose frame i holds (i + 1) / 1600, so each frame tells
    // its place.
    constexpr int kRate = 8000;
    constexpr int kFrames = 1600;
    std::vector<std::uint32_t> samples;
    // Frame 0 holds 1/1600 and frame 1599 holds 1.0, so no sample is silent.
    for (int i = 0; i < kFrames; ++i) samples.push_back(test::FloatBits((i + 1) / static_cast<float>(kFrames)));
    std::string whyNot;
    auto input = WavFileInput::Open(Write("ramp.wav", test::WavBytes(3, 1, kRate, 32, samples)), &whyNot);
    ASSERT_NE(input, nullptr) << whyNot;

    test::CaptureRecorder recorder;
    const std::int64_t started = MessageClock::MonotonicNs();
    // The recorder stamps each block it receives; the frames are read back after Stop.
    ASSERT_TRUE(input->Start(recorder));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The take is stamped 50 ms ahead of the present, so the input must wait for it rather than
    // play at once.
    const std::int64_t take1 = MessageClock::MonotonicNs() + 50 * kMs;
    input->BeginTakeAt(take1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A second take starts the recording again.
    const std::int64_t take2 = MessageClock::MonotonicNs() + 20 * kMs;
    input->BeginTakeAt(take2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input->Stop();
    const std::int64_t stopped = MessageClock::MonotonicNs();

    // Splits the recorded blocks into single frames, each with its own time stamp at kRate.
    const auto frames = test::StampedFrames(recorder.Blocks(), kRate);
    ASSERT_FALSE(frames.empty());
    // Real time: it began at Start, and it delivered what came due, no more
    // (loosely: this machine stalls now and then).
    EXPECT_NEAR(static_cast<double>(frames.front().ns - started), 0, 50.0 * kMs);
    EXPECT_LE(frames.back().ns, stopped);
    // The last frame must come within 200 ms before Stop.
    EXPECT_GE(frames.back().ns, stopped - 200 * kMs);

    int takeFrames = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const test::StampedFrame& f = frames[i];
        if (i > 0) {
            ASSERT_GT(f.ns, frames[i - 1].ns) << "the timeline runs backwards at frame " << i;
        }
        // Frames from take2 on are measured against the second take, and all earlier ones against
        // the first.
        const std::int64_t take = f.ns >= take2 ? take2 : take1;
        // For example, a frame stamped 1 ms after its take gives 1'000'000 * 8000 / 1e9 = index 8.
        const std::int64_t index = (f.ns - take) * kRate / 1'000'000'000;
        // Before the first take, and past frame 1599 of either take (200 ms of sound), only
        // silence may come; take2 starts over 400 ms after take1, so the first take has ended by
        // then.
        if (f.ns < take1 || index >= kFrames) {
            ASSERT_EQ(f.value, 0.0f) << "sound outside a take, " << (f.ns - take1) / kMs << " ms after the first";
        } else {
            // Frame n of a take is stamped take + n / rate.
            const int n = static_cast<int>(std::lround(f.value * kFrames)) - 1;
            // The value names the frame's place: value 9/1600 gives n = 8, which must be stamped 1
            // ms after the take, within 1 ns.
            ASSERT_NEAR(static_cast<double>(f.ns - take), n * 1e9 / kRate, 1.0) << "frame " << n;
            ++takeFrames;
        }
    }
    // 1600 frames for each of the two takes.
    EXPECT_EQ(takeFrames, 2 * kFrames) << "both takes played in full";
}

}  // namespace
}  // namespace sonnavet
