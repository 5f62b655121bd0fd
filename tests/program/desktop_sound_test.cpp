// The real program against a real sound server: a private PulseAudio daemon
// with a null sink, recorded from the sink's monitor. No audio driver is
// named, so the program finds the server as it would on a desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <optional>
#include <string>

#include "dialog/CZELKWinDlg.h"
#include "platform/fluidsynth/FluidSynthMidiOut.h"
#include "platform/profile/MemoryProfile.h"
#include "platform/qt/QtWindowSystem.h"
#include "resources/ResourceIds.h"
#include "tests/fluidsynth/AudioAnalysis.h"
#include "tests/program/QtProgram.h"
#include "tests/support/CleanOnceWithin.h"
#include "tests/support/FakeShell.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ScriptedRandom.h"

namespace sonnavet {
namespace {

using test::Button;
constexpr int kRate = test::MonitorRecording::kRate;
// Listen only, one second between melodies, tempo 120.
constexpr char kListenOnly[] =
    "[zelk]\ngetReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=0\nplayWithComputer=0\n"
    "timeBetweenMelodies=1\nmelodyRange=7\ntempo=120\n";

// The longest run of samples that are exactly zero in [fromMs, toMs): a
// dropout, where the server had nothing from the program to play.
std::size_t LongestZeroRun(const std::vector<float>& mono, double fromMs, double toMs)
{
    std::size_t longest = 0, run = 0;
    const auto end = std::min(mono.size(), static_cast<std::size_t>(toMs * kRate / 1000));
    for (auto i = static_cast<std::size_t>(fromMs * kRate / 1000); i < end; ++i) {
        run = mono[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

using test::CleanOnceWithin;

struct DesktopSoundTest : ::testing::Test {
    test::PulseServer server;
    QtWindowSystem windows;
    FluidSynthMidiOut midi{windows.Clock(), &QtWindowSystem::Post};
    MemoryProfile profile;
    test::FakeShell shell;
    Platform platform{windows, midi, profile, shell, [] { return std::int64_t{1000}; }, "sonnavet"};
    test::ScriptedRandom random;

    void SetUp() override
    {
        unsetenv("SONNAVET_AUDIO_DRIVER");
        setenv("SONNAVET_SOUNDFONT", "/usr/share/sounds/sf2/FluidR3_GM.sf2", 1);
        ASSERT_TRUE(server.Running()) << "the private PulseAudio server did not start (Debian package pulseaudio)";
        for (int melody = 0; melody < 4; ++melody) test::PushWorkedExample(random);
        for (int i = 0; i < 200; ++i) random.Push(0);
    }

    // Runs the main dialog; `at` lists what the player does, in ms after the
    // window's loop starts (precise timers: a coarse one may be 5 % off).
    void RunDialog(CZELKWinDlg& dialog, std::vector<std::pair<int, std::function<void()>>> at)
    {
        dialog.SetRandomSource(random);
        for (auto& [ms, action] : at) QTimer::singleShot(ms, Qt::PreciseTimer, action);
        EXPECT_EQ(dialog.DoModal(), 0);
    }

    // Records the sink's monitor while the main dialog runs as `at` says;
    // nothing when the recording did not start.
    std::optional<std::vector<float>> Record(const char* name,
                                             std::vector<std::pair<int, std::function<void()>>> at)
    {
        test::MonitorRecording recording(server, name);
        if (!recording.WaitUntilRecording()) return std::nullopt;
        CZELKWinDlg dialog(platform);
        RunDialog(dialog, std::move(at));
        return recording.Stop();
    }
};

TEST_F(DesktopSoundTest, TuningNotesSoundAtTheStringsPitchWithoutDropouts)
{
    CleanOnceWithin(3, [&] {
        std::ostringstream problems;
        // The second note comes after the stream has gone quiet and stopped.
        const auto recorded = Record("tuning", {{800, [] { Button(IDC_TUNE_LOE)->click(); }},
                                                {4500, [] { Button(IDC_TUNE_HIE)->click(); }},
                                                {5500, [] { Button(IDC_QUIT)->click(); }}});
        if (!recorded) return std::string(" the recording did not start");
        const auto& mono = *recorded;

        const auto onsets = test::Onsets(mono, kRate, 0, mono.size() * 1000.0 / kRate);
        if (onsets.size() != 2u) {
            problems << " " << onsets.size() << " onsets instead of the two tuning notes at";
            for (double o : onsets) problems << " " << o;
            return problems.str();
        }
        struct Note {
            double onset, hz;
        };
        for (const Note& n : {Note{onsets[0], 82.41}, Note{onsets[1], 329.63}}) {
            // Two sixteenths at tempo 120: 250 ms from note-on to note-off.
            const std::vector<float> tone(mono.begin() + static_cast<long>((n.onset + 20) * kRate / 1000),
                                          mono.begin() + static_cast<long>((n.onset + 240) * kRate / 1000));
            const double pitch = test::EstimatePitch(tone, kRate);
            if (std::abs(pitch - n.hz) > n.hz * 0.03) problems << " pitch " << pitch << " Hz instead of " << n.hz;
            const auto zeros = LongestZeroRun(mono, n.onset + 10, n.onset + 245);
            if (zeros >= 16u) problems << " a dropout of " << zeros << " samples in the note at " << n.onset << " ms";
        }
        // The stream that stopped in between starts again in time: the second
        // note keeps its distance from the first (measured here: 0 to 25 ms
        // more, in 5 ms steps, with the window's own timers as they come).
        if (std::abs(onsets[1] - onsets[0] - 3700) > 50)
            problems << " the second note " << onsets[1] - onsets[0] << " ms after the first instead of 3700";
        return problems.str();
    });
}

TEST_F(DesktopSoundTest, CountInClicksLieOnTheGridAtTempo120)
{
    profile.SetText("zelk.ini", kListenOnly);
    CleanOnceWithin(3, [&] {
        std::ostringstream problems;
        const auto recorded = Record("count-in", {{300, [] { Button(IDC_STARTSTOP)->click(); }},
                                                  {8000, [] { Button(IDC_STARTSTOP)->click(); }},
                                                  {8300, [] { Button(IDC_QUIT)->click(); }}});
        if (!recorded) return std::string(" the recording did not start");
        const auto& mono = *recorded;
        // Two half notes, then quarter notes: 0, 1000, 2000, 2500, 3000, 3500 ms.
        const auto onsets = test::Onsets(mono, kRate, 0, mono.size() * 1000.0 / kRate);
        if (onsets.size() < 6u) {
            problems << " only " << onsets.size() << " clicks";
            return problems.str();
        }
        const double first = test::PreciseOnsetMs(mono, kRate, onsets[0]);
        const std::vector<double> grid{0, 1000, 2000, 2500, 3000, 3500};
        for (std::size_t i = 1; i < grid.size(); ++i) {
            const double deviation = test::PreciseOnsetMs(mono, kRate, onsets[i]) - first - grid[i];
            if (std::abs(deviation) > 2.0) problems << " click " << i << " " << deviation << " ms off the grid";
        }
        return problems.str();
    });
}

TEST_F(DesktopSoundTest, SoundComesBackAfterTheServerRestarts)
{
    profile.SetText("zelk.ini", kListenOnly);
    CZELKWinDlg dialog(platform);
    std::unique_ptr<test::MonitorRecording> after;
    int phaseAtRestart = -1;
    // After the restart: the melody that was playing ends, the next one plays
    // in full; then Stop and Quit.
    int listensSinceRestart = 0;
    int lastPhase = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!after) return;
        if (dialog.trainingPhase != lastPhase && dialog.trainingPhase == Listen) ++listensSinceRestart;
        const bool secondMelodyPlayed = listensSinceRestart >= 1 && dialog.trainingPhase == BetweenMelodies;
        lastPhase = dialog.trainingPhase;
        if (!secondMelodyPlayed) return;
        watch.stop();
        Button(IDC_STARTSTOP)->click();
        QTimer::singleShot(800, [] { Button(IDC_QUIT)->click(); });
    });
    RunDialog(dialog, {{300, [] { Button(IDC_STARTSTOP)->click(); }},
                       // In the middle of the count-in the server dies...
                       {3000, [&] { server.Kill(); }},
                       // ...and comes back on the same socket while the melody would go on.
                       {4500,
                        [&] {
                            phaseAtRestart = dialog.trainingPhase;
                            lastPhase = dialog.trainingPhase;
                            ASSERT_TRUE(server.Start());
                            after = std::make_unique<test::MonitorRecording>(server, "after");
                            ASSERT_TRUE(after->WaitUntilRecording());
                            watch.start(20);
                        }},
                       // A limit for a machine that is very slow.
                       {60000, [] { Button(IDC_QUIT)->click(); }}});
    ASSERT_NE(after, nullptr);
    const auto mono = after->Stop();

    EXPECT_EQ(phaseAtRestart, Listen) << "the window went on while the server was away";
    EXPECT_EQ(listensSinceRestart, 1) << "the next melody was played";
    const double end = mono.size() * 1000.0 / kRate;
    // The next melody's count-in is heard in full.
    EXPECT_GE(test::Onsets(mono, kRate, 0, end).size(), 6u);
    // Stop silenced everything: no note hangs.
    EXPECT_LT(test::Rms(mono, static_cast<std::size_t>((end - 300) * kRate / 1000)), 1e-4);
}

}  // namespace
}  // namespace sonnavet
