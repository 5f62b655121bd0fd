/*
 * Tests FluidSynthMidiOut and its FluidSynthDevice on real FluidSynth, steered only through
 * environment variables. SONNAVET_SOUNDFONT picks the soundfont, SONNAVET_AUDIO_DRIVER the output,
 * and SONNAVET_AUDIO_FILE the file that the file driver writes. ScopedEnv and TempPath set these
 * up for each case and undo them afterwards, while TaskInbox stands in for the user-interface
 * thread that late failures are posted to. The tests separate failures that Open reports at once
 * from those that surface later through the failure handler. They also check that messages never
 * wait for the soundfont to load, that a closed device opens again, and that the file output
 * records a note for exactly the time between its MessageClock stamps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/fluidsynth/AudioAnalysis.h"
#include "tests/fluidsynth/SoundFontFixture.h"
#include "platform/MessageClock.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/MidiOut.h"
#include "platform/fluidsynth/FluidSynthDevice.h"
#include "platform/fluidsynth/FluidSynthMidiOut.h"

namespace sonnavet {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for one test and
// puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name(name)
    {
        // The old value is copied into a string before setenv or unsetenv can change the storage
        // that getenv pointed to.
        if (const char* old = std::getenv(name)) previous = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Puts back the value seen at construction, or removes the variable if it was unset then.
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }
    // A copy would restore the variable twice, the second time over whatever the first had set.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as the pointer given, so it must outlive the object; every use here passes a string
    // literal.
    const char* name;
    std::optional<std::string> previous;
};

class TempPath {
public:
    // The process id keeps test processes that ctest runs side by side apart.
    explicit TempPath(const std::string& name) : path(::testing::TempDir() + std::to_string(getpid()) + "-" + name)
    {
        // Removing the file first means a leftover from an earlier run cannot pass for this test's
        // output.
        std::remove(path.c_str());
    }
    ~TempPath() { std::remove(path.c_str()); }
    const std::string path;
};

const std::string kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// Something that is surely not the handle Open would store.
const HMIDIOUT kUntouched = reinterpret_cast<HMIDIOUT>(static_cast<std::uintptr_t>(0x5A5A));

// Tasks the device posts to "the user-interface thread": here, the test's.
class TaskInbox {
public:
    FluidSynthMidiOut::PostToUi Poster()
    {
        // The poster captures this, so the inbox must outlive any device given the poster.
        return [this](std::function<void()> task) {
            {
                // The lock is released before notifying, so the woken waiter can take it at once.
                std::lock_guard lock(mutex);
                tasks.push_back(std::move(task));
            }
            arrived.notify_all();
        };
    }
    // Runs the tasks that arrive within `seconds`; false if none did.
    bool RunWithin(double seconds)
    {
        std::unique_lock lock(mutex);
        // Waits until at least one task is queued or the time runs out. With 0 seconds it only
        // looks at the queue.
        if (!arrived.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !tasks.empty(); }))
            return false;
        // Tasks are moved out and run after unlocking, so a task that posts again does not block
        // on the mutex.
        auto ready = std::move(tasks);
        tasks.clear();
        lock.unlock();
        for (auto& task : ready) task();
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::function<void()>> tasks;
};

struct DeviceTest : ::testing::Test {
    MessageClock clock{MessageClock::MonotonicNs};
    TaskInbox inbox;
    // Declared after clock and inbox, which it uses, so it is built after them and destroyed
    // before them.
    FluidSynthMidiOut midi{clock, inbox.Poster()};
};

struct OpenFailureCase {
    const char* name;
    std::optional<std::string> soundFont;  // content of a temporary soundfont file; nullopt: FluidR3
    int deviceId;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, FailsAtOnceAndLeavesTheHandleAsItWas)
{
    const OpenFailureCase& c = GetParam();
    TempPath font("open-failure.sf2");
    // Only cases with content write a soundfont file; the others point SONNAVET_SOUNDFONT at
    // kFluidR3.
    if (c.soundFont) std::ofstream(font.path, std::ios::binary) << *c.soundFont;
    TempPath out("open-failure.wav");
    ScopedEnv soundFont("SONNAVET_SOUNDFONT", c.soundFont ? font.path : kFluidR3);
    ScopedEnv driver("SONNAVET_AUDIO_DRIVER", std::string("file"));
    ScopedEnv file("SONNAVET_AUDIO_FILE", out.path);

    MessageClock clock(MessageClock::MonotonicNs);
    // The poster fails the test if anything is posted, because these failures must come back from
    // Open itself.
    FluidSynthMidiOut midi(clock, [](std::function<void()>) { ADD_FAILURE() << "no late failure expected"; });
    HMIDIOUT handle = kUntouched;
    EXPECT_NE(midi.Open(&handle, c.deviceId), kMmSysErrNoError);
    // On failure Open must leave the caller's handle untouched.
    EXPECT_EQ(handle, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"NegativeDevice", std::nullopt, -1}, OpenFailureCase{"DeviceOne", std::nullopt, 1},
                      OpenFailureCase{"GarbageSoundFont", std::string("not a soundfont, just text"), 0},
                      OpenFailureCase{"EmptySoundFont", std::string(), 0},
                      OpenFailureCase{"TruncatedFluidR3", test::FirstBytesOf(kFluidR3, 1 << 20), 0}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.name); });

// What cannot be known at once: the soundfont's full load, the output's start.
TEST_F(DeviceTest, LateFailuresCallTheHandlerOnTheUserInterfaceThread)
{
    struct Case {
        const char* name;
        std::string soundFont;  // content of a temporary soundfont; empty: FluidR3
        const char* driver;
        const char* file;       // the file output's file; empty: a temporary one
    };
    // Each of these passes Open and fails only afterwards: a soundfont that loads badly, a driver
    // that does not exist, and an output file in a folder that does not exist.
    const Case cases[] = {
        {"unloadable soundfont", test::UnloadableSoundFont(), "file", ""},
        {"unknown driver", "", "no-such-driver", ""},
        {"unwritable audio file", "", "file", "/nonexistent-folder/out.wav"},
    };
    for (const Case& c : cases) {
        TempPath font("late.sf2");
        if (!c.soundFont.empty()) std::ofstream(font.path, std::ios::binary) << c.soundFont;
        TempPath out("late.wav");
        ScopedEnv soundFont("SONNAVET_SOUNDFONT", c.soundFont.empty() ? kFluidR3 : font.path);
        ScopedEnv driver("SONNAVET_AUDIO_DRIVER", std::string(c.driver));
        // A file named in the case is used as is; otherwise the temporary path is used.
        ScopedEnv file("SONNAVET_AUDIO_FILE", std::string(*c.file ? c.file : out.path.c_str()));

        int failures = 0;
        // The handler is replaced each round, so each case counts only its own failures.
        midi.SetFailureHandler([&] { ++failures; });
        HMIDIOUT handle = nullptr;
        // Open succeeds here, because these failures are found only after it returns.
        ASSERT_EQ(midi.Open(&handle, 0), kMmSysErrNoError) << c.name;
        handle->ShortMsg(PackShortMsg(0x91, 40, 100));   // must neither hang nor crash
        // Running the posted tasks on this thread is what calls the handler; the wait lasts up to
        // 30 seconds.
        EXPECT_TRUE(inbox.RunWithin(30)) << c.name << ": no failure reported";
        // The handler must run exactly once for the case.
        EXPECT_EQ(failures, 1) << c.name;
        // The note-off and Close are still sent to the failed device.
        handle->ShortMsg(PackShortMsg(0x81, 40, 100));
        midi.Close(handle);
    }
}

TEST_F(DeviceTest, MessagesSentWhileTheSoundFontLoadsDoNotWait)
{
    TempPath out("early.wav");
    ScopedEnv soundFont("SONNAVET_SOUNDFONT", kFluidR3);
    ScopedEnv driver("SONNAVET_AUDIO_DRIVER", std::string("file"));
    ScopedEnv file("SONNAVET_AUDIO_FILE", out.path);

    HMIDIOUT handle = nullptr;
    ASSERT_EQ(midi.Open(&handle, 0), kMmSysErrNoError);
    // The handle this MidiOut returns is a FluidSynthDevice, which gives access to its engine.
    auto* device = static_cast<FluidSynthDevice*>(handle);
    // Controller 120 on status 0xB0 + i is All Sound Off, sent to each of the 16 channels.
    for (int i = 0; i < 16; ++i) handle->ShortMsg(PackShortMsg(0xB0 + i, 120, 0));
    // Had any of these calls waited for the soundfont, Prepared would already be true here.
    EXPECT_FALSE(device->Engine().Prepared()) << "the messages waited for the soundfont";
    EXPECT_TRUE(device->Engine().WaitUntilPrepared());
    midi.Close(handle);
    // A zero wait only checks that no failure was posted.
    EXPECT_FALSE(inbox.RunWithin(0)) << "no failure";
}

TEST(SdlAudioOutput, DriversTheRequestedOneOnlyElseTheDesktopOnesThenAlsa)
{
    const std::vector<std::string> desktop{"pulseaudio", "pipewire", "alsa"};
    // An empty request, or one for "sdl2", gives the desktop list; naming a driver such as "alsa"
    // gives that driver alone.
    EXPECT_EQ(SdlAudioOutput::DriverCandidates(""), desktop);
    EXPECT_EQ(SdlAudioOutput::DriverCandidates("sdl2"), desktop);
    EXPECT_EQ(SdlAudioOutput::DriverCandidates("alsa"), std::vector<std::string>{"alsa"});
}

// Plays a guitar note through the file output, which runs in real time, with
// the note-on stamped `gapMs` before the note-off although both are sent at
// once, and returns what was written.
test::WavFile PlayIntoFile(const std::string& fileName, int gapMs)
{
    TempPath out(fileName);
    ScopedEnv font("SONNAVET_SOUNDFONT", kFluidR3);
    ScopedEnv driver("SONNAVET_AUDIO_DRIVER", std::string("file"));
    ScopedEnv file("SONNAVET_AUDIO_FILE", out.path);

    MessageClock clock(MessageClock::MonotonicNs);
    FluidSynthMidiOut midi(clock, [](std::function<void()>) { ADD_FAILURE() << "the device failed"; });
    HMIDIOUT handle = nullptr;
    test::WavFile wav;
    EXPECT_EQ(midi.Open(&handle, 0), kMmSysErrNoError);
    if (!handle) return wav;
    auto* device = static_cast<FluidSynthDevice*>(handle);
    EXPECT_TRUE(device->Engine().WaitUntilPrepared());
    // The stamps lie 100 ms in the future, so both messages are sent before the first one falls
    // due.
    const std::int64_t start = MessageClock::MonotonicNs() + 100'000'000;
    {
        // Messages sent while this Delivery lives carry the stamp start.
        const MessageClock::Delivery at(clock, start);
        // Program 24 on channel index 1, then note 40 at velocity 100 on the same channel.
        handle->ShortMsg(PackShortMsg(0xC1, 24, 0));
        handle->ShortMsg(PackShortMsg(0x91, 40, 100));
    }
    {
        // The LL makes the product 64-bit; in int, gaps above about 2147 ms would overflow.
        const MessageClock::Delivery at(clock, start + gapMs * 1'000'000LL);
        handle->ShortMsg(PackShortMsg(0x81, 40, 100));
    }
    // Waits out the gap plus 300 ms, so the release is rendered before Close.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + gapMs));
    midi.Close(handle);
    EXPECT_TRUE(test::ReadWav(out.path, &wav)) << out.path << " is not a 16-bit PCM WAV file";
    return wav;
}

TEST(FileOutput, RecordsTheNoteForTheTimeBetweenItsStamps)
{
    const test::WavFile wav = PlayIntoFile("note.wav", 500);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 44100);
    const auto mono = test::Mono(wav.samples);
    // 44100 / 2 frames is half a second at the checked rate.
    ASSERT_GT(mono.size(), 44100u / 2) << "less than 0.5 s written";

    // Where the note starts and where its release begins: 500 ms apart, to
    // within one synthesizer block, though both messages left at once.
    const auto frameWhere = [&](auto test) {
        // Returns the first frame that passes the test, or -1 when none does.
        for (std::size_t i = 0; i < mono.size(); ++i)
            if (test(i)) return static_cast<double>(i);
        return -1.0;
    };
    // The first frame louder than 1e-4 is taken as the note's start.
    const double onset = frameWhere([&](std::size_t i) { return std::abs(mono[i]) > 1e-4; });
    ASSERT_GE(onset, 0);
    // Frames 4410 to 8820 after the onset are 0.1 to 0.2 seconds in, which gives the reference
    // level.
    const double level = test::Rms(mono, static_cast<std::size_t>(onset) + 4410, static_cast<std::size_t>(onset) + 8820);
    EXPECT_GT(level, 0.005);
    // 0.45 to 0.49 seconds in lies just before the note-off stamped at 0.5 seconds.
    EXPECT_GT(test::Rms(mono, static_cast<std::size_t>(onset + 0.45 * 44100), static_cast<std::size_t>(onset + 0.49 * 44100)),
              level * 0.2) << "still sounding before the note-off";
    // 0.75 to 0.8 seconds in lies well after the note-off, by which point the release must have
    // fallen below a fifth of the level.
    EXPECT_LT(test::Rms(mono, static_cast<std::size_t>(onset + 0.75 * 44100), static_cast<std::size_t>(onset + 0.8 * 44100)),
              level * 0.2) << "released after the note-off";
}

TEST_F(DeviceTest, OpensAgainAfterClose)
{
    TempPath out("reopen.wav");
    ScopedEnv soundFont("SONNAVET_SOUNDFONT", kFluidR3);
    ScopedEnv driver("SONNAVET_AUDIO_DRIVER", std::string("file"));
    ScopedEnv file("SONNAVET_AUDIO_FILE", out.path);

    // Two rounds on the same MidiOut prove that Close leaves it able to open again.
    for (int round = 0; round < 2; ++round) {
        HMIDIOUT handle = nullptr;
        ASSERT_EQ(midi.Open(&handle, 0), kMmSysErrNoError);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(static_cast<FluidSynthDevice*>(handle)->Engine().WaitUntilPrepared());
        midi.Close(handle);
    }
}

}  // namespace
}  // namespace sonnavet
