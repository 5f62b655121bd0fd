/*
 * Runs the dialog on a fake window system whose clock the test moves by hand, with a ClockedSynth
 * on that clock turning the MIDI output into a mono sample buffer, and then measures the sound.
 * Each test sets a modalScript that DoModal runs: it advances the clock, clicks or sets controls,
 * calls RenderTo so samples exist up to the end time, and quits. After DoModal returns, the
 * fixture's Rms and Onsets helpers turn milliseconds into frames through synth.Frame and measure
 * level or find sudden rises, and EstimatePitch checks the frequency of a slice. SetUp fails each
 * test whose soundfont did not load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dialog/CZELKWinDlg.h"
#include "platform/profile/MemoryProfile.h"
#include "resources/ResourceIds.h"
#include "tests/fluidsynth/AudioAnalysis.h"
#include "tests/program/ClockedSynth.h"
#include "tests/support/FakeShell.h"
#include "tests/support/FakeWindowSystem.h"
#include "tests/support/ScriptedRandom.h"

namespace sonnavet {
namespace {

using test::FakeDialogWindow;

const std::string kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The whole program on the test face, with the real synthesizer as device 0.
struct RealSoundTest : ::testing::Test {
    test::FakeWindowSystem windows;
    // Members are built in declaration order, so windows must stay above synth, which takes
    // windows.clock, and platform must stay below every member it refers to.
    test::ClockedSynth synth{windows.clock, kFluidR3};
    MemoryProfile profile;
    test::FakeShell shell;
    Platform platform{windows, synth, profile, shell, [] { return std::int64_t{1000}; }, "sonnavet"};

    // A fatal failure in SetUp keeps gtest from running the test body, so no test measures silence
    // from a synth with no instruments.
    void SetUp() override { ASSERT_TRUE(synth.Loaded()) << "needs " << kFluidR3 << " (fluid-soundfont-gm)"; }

    double Rms(double fromMs, double toMs) const
    {
        // Both bounds go through synth.Frame, so callers work in milliseconds and never in sample
        // indices.
        return test::Rms(synth.mono, synth.Frame(fromMs), synth.Frame(toMs));
    }

    // Times (ms) where the level jumps: 5 ms windows whose RMS rises above
    // `factor` times the window before and above an absolute floor.
    std::vector<double> Onsets(double fromMs, double toMs, double factor = 4.0) const
    {
        std::vector<double> onsets;
        const double window = 5;
        // The first window is compared with the 5 ms just before fromMs, so a sound already going
        // at fromMs is not counted as a new onset.
        double previous = Rms(fromMs - window, fromMs);
        for (double t = fromMs; t + window <= toMs; t += window) {
            const double level = Rms(t, t + window);
            // The 0.003 floor drops jumps within near silence (0.0001 to 0.0005 is five times as
            // loud but still below it); the 60 ms gap keeps one attack spread over several windows
            // to a single onset. Example: 0.004 then 0.02 is five times the level, so it counts,
            // and a louder window 5 ms later does not.
            if (level > 0.003 && level > factor * previous && (onsets.empty() || t - onsets.back() > 60))
                onsets.push_back(t);
            // Updated for every window, counted or not, so each window is only compared with the
            // one right before it.
            previous = level;
        }
        return onsets;
    }
};

TEST_F(RealSoundTest, TuningNoteSoundsForTwoSixteenthsAtThePitchOfTheString)
{
    CZELKWinDlg dialog(platform);
    windows.modalScript = [&](FakeDialogWindow& w) {
        windows.AdvanceTo(500);
        w.Click(IDC_TUNE_LOE);   // note-on at 625 ms, note-off at 875 ms
        windows.AdvanceTo(3000);
        // Without rendering up to 3000 ms the buffer would end before the note-off and the last
        // check would have no samples to measure.
        synth.RenderTo(3000);
        w.Click(IDC_QUIT);
    };
    dialog.DoModal();

    // 620 stops 5 ms before the note-on at 625, so not even the attack falls inside.
    EXPECT_LT(Rms(0, 620), 1e-5) << "silent before the note-on";
    const double during = Rms(630, 870);
    EXPECT_GT(during, 0.01);
    // 650 to 860 ms lies inside the 625 to 875 ms note with margins at both ends, leaving out
    // attack and release so the pitch comes from the steady tone.
    const std::vector<float> tone(synth.mono.begin() + synth.Frame(650), synth.mono.begin() + synth.Frame(860));
    EXPECT_NEAR(test::EstimatePitch(tone, OfflineSynth::kSampleRate), 82.41, 82.41 * 0.03) << "low E, E2";
    EXPECT_LT(Rms(2500, 3000), during * 0.02) << "the note stops after its note-off";
}

TEST_F(RealSoundTest, ListenStepHasTheCountInOnTheBeatAndTheMelody)
{
    test::ScriptedRandom random;   // 58, 63, 53 after the count-in
    test::PushWorkedExample(random);

    CZELKWinDlg dialog(platform);
    dialog.SetRandomSource(random);
    windows.modalScript = [&](FakeDialogWindow& w) {
        w.ReleaseSlider(IDC_MELODYRANGE, 7);
        w.Control(IDC_GETREADY)->check = 0;
        windows.AdvanceTo(500);
        w.Click(IDC_STARTSTOP);   // Listen begins at 1000 ms, step n sounds at 1125 + 125 n
        windows.AdvanceTo(8000);
        synth.RenderTo(8000);
        w.Click(IDC_STARTSTOP);
        w.Click(IDC_QUIT);
    };
    dialog.DoModal();

    // Step n sounds at 1125 + 125 n ms; at tempo 120 a quarter note is 500 ms, i.e. four steps.
    // Example: step(8) = 2125, 1000 ms after step(0), and step(20) = 3625.
    auto step = [](int n) { return 1125.0 + 125.0 * n; };
    // The clicks of the count-in: half notes, then quarter notes (500 ms at 120).
    const auto onsets = Onsets(1000, step(32) - 20);
    const std::vector<double> clicks{step(0), step(8), step(16), step(20), step(24), step(28)};
    ASSERT_EQ(onsets.size(), clicks.size());
    // The 6 ms tolerance is a little more than the 5 ms windows Onsets can resolve.
    for (std::size_t i = 0; i < clicks.size(); ++i) EXPECT_NEAR(onsets[i], clicks[i], 6) << i;

    // The melody's notes, each at its pitch while it sounds.
    struct Sounding {
        int from, to;
        double hz;
    };
    // Steps 32 to 38 last 750 ms. 233.08 Hz is MIDI note 58 and 311.13 Hz is note 63, from 440 *
    // 2^((n - 69) / 12).
    for (const Sounding& n : {Sounding{32, 38, 233.08}, Sounding{38, 46, 311.13}}) {
        // Starting 40 ms after the step skips the attack; ending 10 ms early keeps out the next
        // note's onset.
        const std::vector<float> tone(synth.mono.begin() + synth.Frame(step(n.from) + 40),
                                      synth.mono.begin() + synth.Frame(step(n.to) - 10));
        const double pitch = test::EstimatePitch(tone, OfflineSynth::kSampleRate);
        // The clicks sound along; the pitch is that of the melody's note.
        EXPECT_NEAR(pitch, n.hz, n.hz * 0.03) << "steps " << n.from << "-" << n.to;
    }
}

TEST_F(RealSoundTest, AllNotesOffSilencesAtOnceAndTheMelodyGoesOn)
{
    test::ScriptedRandom random;
    test::PushWorkedExample(random);
    CZELKWinDlg dialog(platform);
    dialog.SetRandomSource(random);
    auto step = [](int n) { return 1125.0 + 125.0 * n; };
    windows.modalScript = [&](FakeDialogWindow& w) {
        w.ReleaseSlider(IDC_MELODYRANGE, 7);
        w.Control(IDC_GETREADY)->check = 0;
        windows.AdvanceTo(500);
        w.Click(IDC_STARTSTOP);
        // step(34) = 5375 ms, in the middle of note 58's steps 32 to 38.
        windows.AdvanceTo(static_cast<std::int64_t>(step(34)));   // 58 sounds (steps 32 to 38)
        w.Click(IDC_ALLNOTESOFF);
        windows.AdvanceTo(8000);
        synth.RenderTo(8000);
        w.Click(IDC_QUIT);
    };
    dialog.DoModal();

    // The reference level is taken over the step before the click, 5250 to 5375 ms, while note 58
    // still sounds.
    const double before = Rms(step(33), step(34));
    EXPECT_GT(before, 0.01);
    // The 10 ms margin after the click leaves time for the message to take effect before silence
    // is expected.
    EXPECT_LT(Rms(step(34) + 10, step(36)), before * 0.01) << "silent right after All Notes Off";
    // step(38) = 5875 ms is where note 63 begins, so sound there shows the melody kept going after
    // the silencing.
    EXPECT_GT(Rms(step(38), step(40)), before * 0.2) << "the next note (63) still plays";
}

}  // namespace
}  // namespace sonnavet
