// "Listen to Me" in the main window, on the test face: the player is a fake
// note source that delivers heard notes on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/ResourceIds.h"
#include "tests/support/FakeNoteSource.h"
#include "tests/support/ScriptedRandom.h"
#include "tests/support/TestPlatform.h"

namespace sonnavet {
namespace {

using test::DrawOp;
using test::FakeDialogWindow;

constexpr std::int64_t kMs = 1'000'000;
// Only the Play step after Listen, tempo 120 (a sixteenth is 125 ms), one
// second's pause before it.
constexpr char kPlayOnly[] =
    "[zelk]\ngetReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=1\nplayWithComputer=0\n"
    "pauseDuration=1\ntimeBetweenMelodies=1\nmelodyRange=7\ntempo=120\n";

// The worked example's melody: 58 at step 32, 63 at 38, 53 at 46.
struct WrittenNote {
    int midi;
    int step;
};
constexpr WrittenNote kMelody[] = {{58, 32}, {63, 38}, {53, 46}};

HeardNote Played(int midi, std::int64_t atNs) { return {atNs, midi, 0.0, 440.0 * std::pow(2.0, (midi - 69) / 12.0)}; }

struct ListeningTest : ::testing::Test {
    test::TestPlatform t;
    test::FakeListening listening{t.windows.clock};
    test::ScriptedRandom random;
    std::unique_ptr<CZELKWinDlg> dlg = std::make_unique<CZELKWinDlg>(t.platform);

    void SetUp() override
    {
        dlg->SetRandomSource(random);
        dlg->SetListeningServices(&listening.services);
        for (int melody = 0; melody < 4; ++melody) test::PushWorkedExample(random);
        t.profile.SetText(kSettingsFile, kPlayOnly);
    }

    // Starts training at 0.5 s and lets time pass until the Play step has begun.
    // Returns when its first count-in click is heard.
    std::int64_t StartUntilPlay(FakeDialogWindow& w, std::size_t takes = 1)
    {
        t.windows.AdvanceTo(500);
        w.Click(IDC_STARTSTOP);
        while (dlg->trainingPhase != Play || !dlg->tickTimerRunning) t.windows.Advance(5);
        EXPECT_EQ(listening.source.takeStarts.size(), takes);
        return listening.source.takeStarts.empty() ? 0 : listening.source.takeStarts.back();
    }

    // When melody step `step` is heard, the first click being heard at `start`.
    static std::int64_t StepTime(std::int64_t start, double step) { return start + static_cast<std::int64_t>(step * 125 * kMs); }

    // Lets the step's sequence end, then delivers what the player did and the
    // sound up to `until` after the end.
    void PlayTake(std::vector<HeardNote> notes)
    {
        while (dlg->trainingPhase == Play) t.windows.Advance(5);
        listening.source.Deliver({std::move(notes), t.windows.nowMs * kMs + FakeListeningLatency(), 0});
    }
    static std::int64_t FakeListeningLatency() { return test::FakeListening::kLatencyNs; }

    std::vector<DrawOp> VerdictDiscs(FakeDialogWindow& w)
    {
        std::vector<DrawOp> discs;
        for (const DrawOp& op : w.Paint().Of(DrawOp::Disc))
            if (op.color.r != 0) discs.push_back(op);   // markers are pure green
        return discs;
    }
};

TEST_F(ListeningTest, APerfectTakeIsJudgedAllRightAndShownUntilTheNextStep)
{
    std::string textAfterJudging;
    std::vector<DrawOp> discs;
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        ASSERT_TRUE(w.checkedMenuItems[ID_ZELK_LISTEN]);
        const std::int64_t start = StartUntilPlay(w);
        // The first click of Play is heard one sixteenth after the step began
        // (at the stamp of 9 s: Listen ended at 7.125 s, then the pause) plus the latency.
        EXPECT_EQ(start, 9000 * kMs + 125 * kMs + test::FakeListening::kLatencyNs);
        EXPECT_FALSE(listening.source.singing);
        // The detector is told when the ten count-in clicks are heard.
        std::vector<std::int64_t> clicks;
        for (int step : {0, 8, 16, 20, 24, 28, 32, 36, 40, 44}) clicks.push_back(StepTime(start, step));
        EXPECT_EQ(listening.source.clicks, clicks);

        std::vector<HeardNote> notes;
        for (const WrittenNote& n : kMelody) notes.push_back(Played(n.midi, StepTime(start, n.step) + 12 * kMs));
        PlayTake(notes);
        textAfterJudging = dlg->statusText;
        discs = VerdictDiscs(w);
        // The verdict stays through the pause, and the next step replaces it.
        t.windows.Advance(900);
        EXPECT_EQ(dlg->statusText, textAfterJudging);
        w.Click(IDC_STARTSTOP);
        EXPECT_TRUE(VerdictDiscs(w).empty());
    });
    EXPECT_EQ(textAfterJudging, "3 of 3 notes right");
    // One green disc where the hand takes each note: 58 on the G string at
    // fret 3, 63 on the B string at fret 4, 53 on the D string at fret 3.
    ASSERT_EQ(discs.size(), 3u);
    const int x0 = 14, y0 = 10;
    const std::pair<int, int> places[] = {{kFretX[3], kStringY[3]}, {kFretX[4], kStringY[4]}, {kFretX[3], kStringY[2]}};
    for (std::size_t i = 0; i < discs.size(); ++i) {
        EXPECT_EQ(discs[i].x, x0 + places[i].first);
        EXPECT_EQ(discs[i].y, y0 + places[i].second);
        EXPECT_GT(discs[i].color.g, 150);
        EXPECT_LT(discs[i].color.r, 100);
    }
    ASSERT_EQ(listening.history.size(), 1u);
    const Take& take = listening.history[0];
    EXPECT_EQ(take.step, JudgeMode::Play);
    EXPECT_EQ(take.tempo, 120);
    ASSERT_EQ(take.melody.size(), 3u);
    const int written[][3] = {{58, 0, 6}, {63, 6, 8}, {53, 14, 2}};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ((std::vector<int>{take.melody[i].midi, take.melody[i].start, take.melody[i].length}),
                  (std::vector<int>(std::begin(written[i]), std::end(written[i]))));
    ASSERT_EQ(take.judgement.notes.size(), 3u);
    EXPECT_NEAR(take.judgement.notes[0].onsetErrorMs, 12.0, 0.01);
}

TEST_F(ListeningTest, PlantedErrorsAreJudgedAndDrawnAsPlanted)
{
    std::string text;
    std::vector<DrawOp> discs, rings;
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        const std::int64_t start = StartUntilPlay(w);
        // 58 right, 63 played as 64 (wrong), 53 not played; one stray note.
        PlayTake({Played(58, StepTime(start, 32)), Played(64, StepTime(start, 38)), Played(50, StepTime(start, 43))});
        text = dlg->statusText;
        const auto painter = w.Paint();
        discs = painter.Of(DrawOp::Disc);
        rings = painter.Of(DrawOp::Ring);
    });
    EXPECT_EQ(text, "1 of 3 notes right — 1 wrong, 1 missed, 1 extra");
    ASSERT_EQ(discs.size(), 3u);
    // The wrong note is drawn where 64 lies (B string, fret 5), with a ring where 63 was due.
    EXPECT_EQ(discs[1].x, 14 + kFretX[5]);
    EXPECT_EQ(discs[1].y, 10 + kStringY[4]);
    EXPECT_GT(discs[1].color.r, 200);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].x, 14 + kFretX[4]);
    EXPECT_EQ(rings[0].y, 10 + kStringY[4]);
    // The missed note is grey.
    EXPECT_EQ(discs[2].color.r, discs[2].color.g);
    ASSERT_EQ(listening.history.size(), 1u);
    EXPECT_EQ(listening.history[0].judgement.notes[2].verdict, Verdict::Missed);
}

TEST_F(ListeningTest, SingAloneIsJudgedAsSinging)
{
    t.profile.SetText(kSettingsFile,
                      "[zelk]\ngetReady=0\nsingAlong=0\nsingAlone=1\nplayFirstNote=0\nplay=0\nplayWithComputer=0\n"
                      "pauseDuration=1\ntimeBetweenMelodies=1\nmelodyRange=7\ntempo=120\n");
    std::string text;
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        t.windows.AdvanceTo(500);
        w.Click(IDC_STARTSTOP);
        while (dlg->trainingPhase != SingAlone || !dlg->tickTimerRunning) t.windows.Advance(5);
        ASSERT_EQ(listening.source.takeStarts.size(), 1u);
        EXPECT_TRUE(listening.source.singing);
        const std::int64_t start = listening.source.takeStarts[0];
        // Sung an octave lower, a little flat.
        std::vector<HeardNote> notes;
        for (const WrittenNote& n : kMelody) {
            HeardNote h = Played(n.midi - 12, StepTime(start, n.step));
            h.cents = -20;
            notes.push_back(h);
        }
        while (dlg->trainingPhase == SingAlone) t.windows.Advance(5);
        listening.source.Deliver({notes, t.windows.nowMs * kMs + test::FakeListening::kLatencyNs, 0});
        text = dlg->statusText;
    });
    EXPECT_EQ(text, "3 of 3 notes right");
    ASSERT_EQ(listening.history.size(), 1u);
    EXPECT_EQ(listening.history[0].step, JudgeMode::SingAlone);
}

TEST_F(ListeningTest, NothingIsJudgedBeforeTheStepsEndIsHeardOrAfterStop)
{
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        const std::int64_t start = StartUntilPlay(w);
        while (dlg->trainingPhase == Play) t.windows.Advance(5);
        // The end is heard a latency after the last tick: sound up to just before it is not enough.
        listening.source.Deliver({{Played(58, StepTime(start, 32))}, t.windows.nowMs * kMs + 50 * kMs, 0});
        EXPECT_EQ(dlg->statusText, "");
        EXPECT_TRUE(listening.history.empty());
        // Stop drops the take.
        w.Click(IDC_STARTSTOP);
        listening.source.Deliver({{}, t.windows.nowMs * kMs + 500 * kMs, 0});
        EXPECT_EQ(dlg->statusText, kStartText);
    });
    EXPECT_TRUE(listening.history.empty());
}

TEST_F(ListeningTest, ATakeWhoseSoundNeverComesIsJudgedWithWhatThereIs)
{
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        StartUntilPlay(w);
        while (dlg->trainingPhase == Play) t.windows.Advance(5);
        t.windows.Advance(2500);
    });
    ASSERT_EQ(listening.history.size(), 1u);
    EXPECT_EQ(SummaryText(listening.history[0].judgement), "0 of 3 notes right — 3 missed");
}

TEST_F(ListeningTest, NoMicrophoneSaysSoOnceAndTrainingGoesOn)
{
    listening.source.failure = "the default source does not exist";
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        EXPECT_FALSE(w.checkedMenuItems[ID_ZELK_LISTEN]);
        StartUntilPlay(w, 0);
        EXPECT_EQ(dlg->statusText, kPlayText);
    });
    ASSERT_EQ(t.windows.messageBoxes.size(), 1u);
    EXPECT_NE(t.windows.messageBoxes[0].text.find("the default source does not exist"), std::string::npos);
    EXPECT_TRUE(listening.history.empty());

    // A face with no sound input at all says so too.
    test::TestPlatform bare;
    CZELKWinDlg plain(bare.platform);
    bare.RunDialog(plain, [](FakeDialogWindow& w) { w.Click(ID_ZELK_LISTEN); w.Click(IDC_QUIT); });
    EXPECT_EQ(bare.windows.messageBoxes.size(), 1u);
}

TEST_F(ListeningTest, AHistoryThatCannotBeKeptSaysSoOnceAndListeningGoesOn)
{
    listening.problem = "The practice history history.sqlite is damaged.";
    std::string text;
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        const std::int64_t start = StartUntilPlay(w);
        PlayTake({Played(58, StepTime(start, 32)), Played(63, StepTime(start, 38)), Played(53, StepTime(start, 46))});
        text = dlg->statusText;
        t.windows.Advance(3000);
    });
    EXPECT_EQ(text, "3 of 3 notes right");
    ASSERT_EQ(t.windows.messageBoxes.size(), 1u);
    EXPECT_NE(t.windows.messageBoxes[0].text.find("history.sqlite is damaged"), std::string::npos);
}

TEST_F(ListeningTest, TheSwitchIsKeptInItsOwnSectionAndZelkStaysTheSame)
{
    // One run with listening switched on and one without, from the same file.
    const auto runAndSave = [&](bool switchOn) {
        test::TestPlatform p;
        test::FakeListening l{p.windows.clock};
        p.profile.SetText(kSettingsFile, kPlayOnly);
        CZELKWinDlg d(p.platform);
        d.SetListeningServices(&l.services);
        p.RunDialog(d, [&](FakeDialogWindow& w) {
            if (switchOn) w.Click(ID_ZELK_LISTEN);
            w.Click(IDC_QUIT);
        });
        return p.profile.Text(kSettingsFile).value_or("");
    };
    const std::string on = runAndSave(true);
    const std::string off = runAndSave(false);
    const auto zelkOf = [](const std::string& text) { return text.substr(0, text.find("[listen]")); };
    EXPECT_EQ(zelkOf(on), off) << "[zelk] is byte for byte the same, and a player who never listened gets no [listen]";
    EXPECT_NE(on.find("[listen]\nenabled=1\n"), std::string::npos) << on;

    // Saved on, it comes back on; switched off, it is saved off.
    t.profile.SetText(kSettingsFile, on);
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        EXPECT_TRUE(w.checkedMenuItems[ID_ZELK_LISTEN]);
        EXPECT_TRUE(listening.source.Listening());
        w.Click(ID_ZELK_LISTEN);
        EXPECT_FALSE(listening.source.Listening());
        w.Click(IDC_QUIT);
    });
    EXPECT_NE(t.profile.Text(kSettingsFile).value_or("").find("[listen]\nenabled=0\n"), std::string::npos);
}

TEST_F(ListeningTest, TunerShowsTheNearestStringWhileOneSoundsAndNoTrainingRuns)
{
    std::vector<std::string> shown;
    const auto text = [](FakeDialogWindow& w) {
        for (const DrawOp& op : w.Paint().Of(DrawOp::Text)) return op.text;
        return std::string();
    };
    t.RunDialog(*dlg, [&](FakeDialogWindow& w) {
        w.Click(ID_ZELK_LISTEN);
        listening.source.Deliver({{}, 1000 * kMs, 110.5});
        shown.push_back(text(w));
        listening.source.Deliver({{}, 2500 * kMs, 0});
        shown.push_back(text(w));
        listening.source.Deliver({{}, 3100 * kMs, 0});
        shown.push_back(text(w));
        // While training runs the status area is the training's.
        w.Click(IDC_STARTSTOP);
        listening.source.Deliver({{}, 3200 * kMs, 82.0});
        shown.push_back(text(w));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"A string: 110.5 Hz, +8 cents", "A string: 110.5 Hz, +8 cents",
                                               kStartText, kStartText}));
}

TEST(TunerText, NearestOpenStringAndCents)
{
    struct Case {
        double hz;
        const char* text;
    };
    const Case cases[] = {{82.41, "Low E string: 82.4 Hz, 0 cents"},  {80.0, "Low E string: 80.0 Hz, -51 cents"},
                          {146.0, "D string: 146.0 Hz, -10 cents"},   {196.0, "G string: 196.0 Hz, 0 cents"},
                          {250.0, "B string: 250.0 Hz, +21 cents"},   {330.0, "High E string: 330.0 Hz, +2 cents"},
                          {440.0, "High E string: 440.0 Hz, +500 cents"}};
    for (const Case& c : cases) EXPECT_EQ(TunerText(c.hz), c.text) << c.hz;
}

TEST(Seed, TheSameSeedComposesTheSameMelodies)
{
    const auto melodyFor = [](std::uint32_t seed) {
        test::TestPlatform p;
        p.platform.seed = seed;
        CZELKWinDlg d(p.platform);
        std::vector<int> notes;
        p.RunDialog(d, [&](FakeDialogWindow& w) {
            w.Click(IDC_STARTSTOP);
            for (const SequencerEvent& e : d.sequencer->tracks[1])
                if (e.tick >= 0 && (e.status & 0xF0) == kNoteOn) notes.push_back(e.data1 * 100 + e.tick);
            w.Click(IDC_QUIT);
        });
        return notes;
    };
    EXPECT_EQ(melodyFor(7), melodyFor(7));
    EXPECT_NE(melodyFor(7), melodyFor(8));
}

}  // namespace
}  // namespace sonnavet
