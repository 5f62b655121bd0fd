// libpulse's output and capture streams against a private PulseAudio server
// with a null sink "out", whose monitor records what was played to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageClock.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioInputs.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/PulseAudioOutput.h"
#include "platform/audio/SdlAudioInput.h"
#include "platform/audio/SdlAudioOutput.h"
#include "tests/audio/CaptureRecorder.h"
#include "tests/audio/ToneSynth.h"
#include "tests/audio/WavBytes.h"
#include "tests/fluidsynth/AudioAnalysis.h"
#include "tests/support/CleanOnceWithin.h"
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

// The engine's output on the private server; `made`, if given, keeps a look at it.
std::unique_ptr<AudioOutput> ConnectPulse(PulseAudioOutput** made = nullptr)
{
    std::string whyNot;
    auto output = PulseAudioOutput::Connect(kRate, &whyNot);
    EXPECT_NE(output, nullptr) << whyNot;
    if (made) *made = output.get();
    return output;
}

TEST_F(PulseAudioTest, LaterNotesStayOnTheGridAfterTheProgramStalled)
{
    // Notes a whole number of synthesizer blocks apart (about 250 ms), so the
    // block a note starts at adds nothing to the deviation.
    constexpr int kNotes = 10;
    constexpr std::int64_t kBeatFrames = 172 * 64;
    test::CleanOnceWithin(3, [&]() -> std::string {
        test::MonitorRecording recording(server, "stall");
        if (!recording.WaitUntilRecording()) return " the recording did not start";
        test::ToneSynth synth(kRate);
        // Half-way between the fourth and the fifth note, the renderer stops
        // for longer than the server holds: the server runs dry.
        synth.StallOnce(3, 100, 150);
        PulseAudioOutput* output = nullptr;
        {
            AudioEngine engine(synth, kRate, kLatencyNs, [&] { return ConnectPulse(&output); }, [] {});
            if (!engine.WaitUntilPrepared()) return " no output";
            const std::int64_t first = MessageClock::MonotonicNs() + 200 * kMs;
            for (int i = 0; i < kNotes; ++i) engine.Send(kNoteOnA4, first + i * kBeatFrames * 1'000'000'000 / kRate);
            std::this_thread::sleep_for(std::chrono::nanoseconds(first + kNotes * 250 * kMs + kLatencyNs + 200 * kMs -
                                                                 MessageClock::MonotonicNs()));
            // What the program does wrong fails at once; the machine's own
            // stalls below cost an attempt.
            EXPECT_TRUE(synth.Stalled());
            EXPECT_GE(output->Underflows(), 1) << "the stall did not empty the server's buffer";
            EXPECT_EQ(engine.Timing().relaid.load(), 0) << "the frames were laid afresh";
        }
        // This machine stalls now and then by itself: a note whose start fell
        // into such a dropout is heard late and short, and is left out; one
        // that fell into it whole is not heard at all.
        const auto tones = test::FindTones(recording.Stop(), kRate);
        std::string found;
        for (const auto& t : tones) found += " " + std::to_string(t.first) + "+" + std::to_string(t.last + 1 - t.first);
        if (tones.size() != static_cast<std::size_t>(kNotes)) return " tones (first sample + length):" + found;
        std::vector<int> whole;
        for (int i = 0; i < kNotes; ++i)
            if (tones[i].Whole(kRate)) whole.push_back(i);
        if (whole.size() < kNotes - 2u) return " too many notes cut short to judge:" + found;
        if (whole.back() <= 4) return " no whole note after the stall:" + found;
        std::string problems;
        const auto reference = static_cast<double>(tones[whole[0]].first) - whole[0] * kBeatFrames;
        for (int i : whole) {
            const double deviationMs = (static_cast<double>(tones[i].first) - i * kBeatFrames - reference) * 1000.0 / kRate;
            if (std::abs(deviationMs) > 2.0) problems += " note " + std::to_string(i) + " " + std::to_string(deviationMs) + " ms off;";
        }
        return problems;
    });
}

TEST_F(PulseAudioTest, TheDesktopsServerIsReachedThroughLibpulseFirst)
{
    // What FluidSynthMidiOut asks for when SONNAVET_AUDIO_DRIVER is unset.
    for (const char* requested : {"", "sdl2", "pulseaudio"}) {
        const auto output = ConnectAudioOutput(SdlAudioOutput::DriverCandidates(requested), kRate, 2048);
        EXPECT_NE(dynamic_cast<PulseAudioOutput*>(output.get()), nullptr) << "\"" << requested << "\"";
    }
    EXPECT_EQ(ConnectAudioOutput(SdlAudioOutput::DriverCandidates("no-such-driver"), kRate, 2048), nullptr);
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

// Plays `notes` tones of A4, `apartNs` apart, through the engine on a libpulse
// output; returns the stamp of the first, which is heard kLatencyNs later.
std::int64_t PlayTones(int notes, std::int64_t apartNs)
{
    test::ToneSynth synth(kRate);
    AudioEngine engine(synth, kRate, kLatencyNs, [] { return ConnectPulse(); }, [] {});
    EXPECT_TRUE(engine.WaitUntilPrepared());
    // A while for the capture to settle on the server's timing.
    const std::int64_t first = MessageClock::MonotonicNs() + 500 * kMs;
    for (int i = 0; i < notes; ++i) engine.Send(kNoteOnA4, first + i * apartNs);
    std::this_thread::sleep_for(std::chrono::nanoseconds(first + notes * apartNs + kLatencyNs - MessageClock::MonotonicNs()));
    return first;
}

// What is wrong with the captured tones: each must be stamped when it was
// heard, within `toleranceMs`, and sound at 440 Hz. A tone cut short (by a
// stall of the machine) is left out; all but one must be whole.
std::string TonesHeardAtProblems(const std::vector<test::StampedFrame>& frames, int notes, std::int64_t firstHeardNs,
                                 std::int64_t apartNs, double toleranceMs)
{
    std::vector<float> mono;
    for (const auto& f : frames) mono.push_back(f.value);
    const auto tones = test::FindTones(mono, kRate);
    if (tones.size() != static_cast<std::size_t>(notes)) return " " + std::to_string(tones.size()) + " tones";
    std::string problems;
    int judged = 0;
    for (int i = 0; i < notes; ++i) {
        if (!tones[i].Whole(kRate)) continue;
        ++judged;
        const double errorMs = static_cast<double>(frames[tones[i].first].ns - (firstHeardNs + i * apartNs)) / kMs;
        if (std::abs(errorMs) > toleranceMs)
            problems += " tone " + std::to_string(i) + " stamped " + std::to_string(errorMs) + " ms off;";
        const std::vector<float> tone(mono.begin() + static_cast<long>(tones[i].first) + kRate / 100,
                                      mono.begin() + static_cast<long>(tones[i].first) + kRate / 100 * 7);
        const double hz = test::EstimatePitch(tone, kRate);
        if (std::abs(hz - 440.0) > 440.0 * 0.01) problems += " tone " + std::to_string(i) + " at " + std::to_string(hz) + " Hz;";
    }
    if (judged < notes - 1) problems += " only " + std::to_string(judged) + " whole tones;";
    return problems;
}

// Four tones played through the sink while `input` captures its monitor.
void ExpectTonesCapturedWhenHeard(AudioInput& input, double toleranceMs)
{
    test::CleanOnceWithin(3, [&] {
        test::CaptureRecorder recorder;
        if (!input.Start(recorder)) return " the capture from " + input.Name() + " did not start";
        constexpr int kNotes = 4;
        constexpr std::int64_t kApartNs = 300 * kMs;
        const std::int64_t first = PlayTones(kNotes, kApartNs);
        input.Stop();
        return TonesHeardAtProblems(test::StampedFrames(recorder.Blocks(), input.SampleRate()), kNotes,
                                    first + kLatencyNs, kApartNs, toleranceMs);
    });
}

// The engine plays tones through the sink while the capture stream listens to
// its monitor: each tone is captured with the stamp of when it was heard, its
// message's stamp plus the latency, to the synthesizer's block (1.45 ms).
TEST_F(PulseAudioTest, CapturedSoundIsStampedWhenItWasHeard)
{
    // The null sink renders in small blocks only once a reader asks for them.
    test::MonitorRecording keepsTheSinkQuick(server, "capture");
    ASSERT_TRUE(keepsTheSinkQuick.WaitUntilRecording());
    std::string whyNot;
    auto input = PulseAudioInput::Open("out.monitor", &whyNot);
    ASSERT_NE(input, nullptr) << whyNot;
    ExpectTonesCapturedWhenHeard(*input, 3.0);
}

// SDL's capture, the fallback without a sound server, here through SDL's
// PulseAudio driver: SDL tells nothing of its latency, so its stamps are as
// good as the arrival of its blocks.
TEST_F(PulseAudioTest, SdlCaptureIsStampedAboutWhenItWasHeard)
{
    test::MonitorRecording keepsTheSinkQuick(server, "sdl-capture");
    ASSERT_TRUE(keepsTheSinkQuick.WaitUntilRecording());
    std::string whyNot;
    auto input = SdlAudioInput::Open("pulseaudio", &whyNot);
    ASSERT_NE(input, nullptr) << whyNot;
    ExpectTonesCapturedWhenHeard(*input, 20.0);
}

TEST_F(PulseAudioTest, InputIsLostWhenTheServerDiesAndStartsAgainOnceItIsBack)
{
    std::string whyNot;
    auto input = PulseAudioInput::Open("", &whyNot);
    ASSERT_NE(input, nullptr) << whyNot;
    test::CaptureRecorder recorder;
    ASSERT_TRUE(input->Start(recorder));
    ASSERT_TRUE(test::PollUntil([&] { return recorder.Frames() > kRate / 10; }, 5));
    EXPECT_FALSE(input->Lost());

    server.Kill();
    ASSERT_TRUE(test::PollUntil([&] { return input->Lost(); }, 5));
    input->Stop();
    EXPECT_FALSE(input->Start(recorder)) << "no server, no stream";

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(input->Start(recorder)) << input->StartError();
    EXPECT_FALSE(input->Lost());
    const std::size_t before = recorder.Frames();
    EXPECT_TRUE(test::PollUntil([&] { return recorder.Frames() > before + kRate / 10; }, 5));
    input->Stop();
    const std::size_t stopped = recorder.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.Frames(), stopped) << "delivered after Stop";
}

TEST_F(PulseAudioTest, TheInputSettingOpensASourceOrARecordingOrSaysWhyNot)
{
    const std::string recording = ::testing::TempDir() + std::to_string(getpid()) + "-take.wav";
    // One second of silence, 16-bit mono at 22.05 kHz.
    std::ofstream(recording, std::ios::binary) << test::WavBytes(1, 1, 22050, 16, std::vector<std::uint32_t>(22050));
    struct Case {
        std::string choice;
        std::string name;   // of the input opened; empty: none opens
        int rate;
        std::string reasonHas;
    };
    const Case cases[] = {
        {"", "the default sound source", 44100, ""},
        {"out.monitor", "out.monitor", 44100, ""},
        {"file:" + recording, recording, 22050, ""},
        {"no-such-source", "", 0, "pactl list short sources"},
        {"file:", "", 0, "names no file"},
        {"file:/nonexistent/take.wav", "", 0, "/nonexistent/take.wav"},
    };
    for (const Case& c : cases) {
        std::string whyNot;
        const auto input = OpenAudioInput(c.choice, &whyNot);
        if (c.name.empty()) {
            EXPECT_EQ(input, nullptr) << c.choice;
            EXPECT_NE(whyNot.find(c.reasonHas), std::string::npos) << c.choice << ": " << whyNot;
            EXPECT_EQ(whyNot.find('\n'), std::string::npos) << "one line";
        } else {
            ASSERT_NE(input, nullptr) << c.choice << ": " << whyNot;
            EXPECT_EQ(input->Name(), c.name);
            EXPECT_EQ(input->SampleRate(), c.rate);
        }
    }
    std::remove(recording.c_str());
}

}  // namespace
}  // namespace sonnavet
