/*
 * Drives the settings dialog end to end through a fake platform. Each test puts a profile file in
 * place (or none), constructs CZELKWinDlg, runs it while a callback clicks or reads controls, and
 * compares the file text left behind. StartAndQuit wraps that start, inspect and quit sequence,
 * and Value pulls one key's value out of the written text, so most tests only state their input
 * and expected output. Together the tests pin down key order, the clamping and parsing of stored
 * values, the keeping of foreign sections, practice time summed across runs, and what happens when
 * writes fail or a run ends without Quit.
 */
#include <gtest/gtest.h>

#include "resources/ResourceIds.h"
#include "tests/support/TestPlatform.h"

namespace sonnavet {
namespace {

using test::FakeDialogWindow;

// The exact text written when no file existed: the [zelk] section, then every key in this order
// with its default. Tests compare whole strings, so changing a key's order or default breaks them.
constexpr char kDefaultFile[] =
    "[zelk]\n"
    "totalPracticeTime=0\n"
    "positions=0\n"
    "beats=0\n"
    "timeBetweenMelodies=2\n"
    "pauseDuration=2\n"
    "tempo=120\n"
    "randomization=0\n"
    "melodyRange=4\n"
    "stretchDown=0\n"
    "midiInstrument=26\n"
    "volume=100\n"
    "getReady=1\n"
    "singAlong=1\n"
    "singAlone=1\n"
    "playFirstNote=1\n"
    "play=1\n"
    "playWithComputer=1\n";

// Starts the program on a settings file, lets `inspect` look at the window,
// quits, and returns the file as written.
std::string StartAndQuit(const std::optional<std::string>& file,
                         const std::function<void(FakeDialogWindow&, CZELKWinDlg&)>& inspect = {})
{
    test::TestPlatform t;
    // With nullopt no file is created, so the dialog starts from its defaults.
    if (file) t.profile.SetText("zelk.ini", *file);
    CZELKWinDlg dialog(t.platform);
    // The callback runs while the dialog is live. Clicking IDC_QUIT inside it is what ends
    // RunDialog and gets the settings written.
    t.RunDialog(dialog, [&](FakeDialogWindow& w) {
        if (inspect) inspect(w, dialog);
        w.Click(IDC_QUIT);
    });
    // A missing file shows up as "<no file>" in a failure message rather than as an empty
    // comparison.
    return t.profile.Text("zelk.ini").value_or("<no file>");
}

std::string Value(const std::string& file, const std::string& key)
{
    // Searching for newline, key and '=' matches only a whole key at the start of a line, so
    // "play" does not match "playWithComputer". The first key is found because the section header
    // ends with a newline.
    const auto at = file.find("\n" + key + "=");
    if (at == std::string::npos) return "<missing>";
    // Skips the newline, the key and '='. For "tempo" at position p the value starts at p + 5 + 2.
    const auto start = at + key.size() + 2;
    // If the value sits on a last line with no newline, find returns npos and substr takes the
    // rest of the text.
    return file.substr(start, file.find('\n', start) - start);
}

TEST(Settings, FirstQuitWithoutAFileWritesEveryKeyInOrder)
{
    EXPECT_EQ(StartAndQuit(std::nullopt), kDefaultFile);
}

TEST(Settings, EveryKeyRoundTrips)
{
    // Every key is set away from its default and kept in the written order, so a byte-for-byte
    // equal save proves each key is read and written back unchanged.
    const std::string file =
        "[zelk]\ntotalPracticeTime=360000\npositions=0\nbeats=0\ntimeBetweenMelodies=7\npauseDuration=9\n"
        "tempo=187\nrandomization=35\nmelodyRange=13\nstretchDown=1\nmidiInstrument=24\nvolume=64\ngetReady=0\n"
        "singAlong=1\nsingAlone=0\nplayFirstNote=1\nplay=0\nplayWithComputer=1\n";
    const std::string saved = StartAndQuit(file, [](FakeDialogWindow& w, CZELKWinDlg& d) {
        // 360000 seconds is 100 hours, shown as 4 days and 4 hours.
        EXPECT_EQ(w.Control(IDC_TOTALTIME)->text, "4 Days, 4 Hours, 0 Minutes");
        EXPECT_EQ(w.Control(IDC_TIMEBETWEENMELODIES_LABEL)->text, "(7s)");
        EXPECT_EQ(w.Control(IDC_PAUSEDURATION_LABEL)->text, "(9s)");
        EXPECT_EQ(w.Control(IDC_TEMPO_LABEL)->text, "(187)");
        EXPECT_EQ(w.Control(IDC_RANDOMIZATION_LABEL)->text, "(35%)");
        EXPECT_EQ(w.Control(IDC_MELODYRANGE_LABEL)->text, "Octave");
        EXPECT_EQ(w.Control(IDC_STRETCHDOWN)->check, 1);
        EXPECT_EQ(w.Control(IDC_INSTRUMENT)->curSel, 24);
        EXPECT_EQ(w.Control(IDC_VOLUME)->pos, 64);
        // Volume also reaches the sequencer: the stored 64 shows up as velocity 44 in its first
        // slot.
        EXPECT_EQ(d.sequencer->velocity[0], 44);
        EXPECT_EQ(w.Control(IDC_GETREADY)->check, 0);
        EXPECT_EQ(w.Control(IDC_SINGALONG)->check, 1);
    });
    EXPECT_EQ(saved, file);
}

TEST(Settings, OutOfRangeAndHandEditedValues)
{
    struct Case {
        const char* key;
        const char* stored;
        const char* saved;
    };
    // Each case stores one key alone in [zelk] and checks the value written back for it. Tempo is
    // held to 50..200, and text that is not a number becomes 50. timeBetweenMelodies is at least
    // 1, melodyRange at most 13 and volume at most 127. Flags other than 0 and 1 become 0, an
    // instrument out of range becomes -1, and a negative practice time is kept.
    const Case cases[] = {
        {"tempo", "500", "200"},        {"tempo", "-3", "50"},          {"timeBetweenMelodies", "0", "1"},
        {"melodyRange", "99", "13"},    {"volume", "1000", "127"},      {"stretchDown", "2", "0"},
        {"getReady", "7", "0"},         {"midiInstrument", "200", "-1"}, {"midiInstrument", "-1", "-1"},
        {"positions", "5", ""},         {"positions", "-1", "0"},       {"positions", "0 0", "0"},
        {"positions", "0 ", "0"},       {"positions", "", ""},          {"tempo", "abc", "50"},
        {"totalPracticeTime", "-5", "-5"},
        // One pair of quotes around a value is discarded on reading; an unmatched one stays.
        {"tempo", "\"90\"", "90"},      {"timeBetweenMelodies", "'5'", "5"}, {"positions", "'5'", ""},
        {"tempo", "\"90", "50"},        {"tempo", "'90\"", "50"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("[zelk]\n") + c.key + "=" + c.stored + "\n";
        // Labels a failing case with its key and stored value.
        EXPECT_EQ(Value(StartAndQuit(file), c.key), c.saved) << c.key << "=" << c.stored;
    }
}

TEST(Settings, TempoOutOfRangeShowsTheClampedLabel)
{
    // The slider itself is clamped to 200, not only the saved value. An out-of-range instrument
    // leaves no list entry selected (-1).
    StartAndQuit("[zelk]\ntempo=500\nmidiInstrument=200\n", [](FakeDialogWindow& w, CZELKWinDlg&) {
        EXPECT_EQ(w.Control(IDC_TEMPO)->pos, 200);
        EXPECT_EQ(w.Control(IDC_TEMPO_LABEL)->text, "(200)");
        EXPECT_EQ(w.Control(IDC_INSTRUMENT)->curSel, -1);
    });
}

TEST(Settings, ForeignSectionsAndKeysSurvive)
{
    // A comment line, one section before [zelk] and one after it, and an unknown key inside it.
    const std::string file =
        "; my notes\n[other]\nkey=value\n\n[zelk]\ncustom=42\ntempo=90\n[last]\nx=1\n";
    const std::string saved = StartAndQuit(file);
    // rfind with position 0 is a prefix test: everything up to the existing tempo line stays as it
    // was, including the unknown key.
    EXPECT_EQ(saved.rfind("; my notes\n[other]\nkey=value\n\n[zelk]\ncustom=42\ntempo=90\n", 0), 0u) << saved;
    // Keys missing from the file are appended at the end of [zelk], just before the next section,
    // so the last key written sits directly above [last].
    EXPECT_NE(saved.find("playWithComputer=1\n[last]\nx=1\n"), std::string::npos) << saved;
}

TEST(Settings, TotalPracticeTimeIsKeptAcrossRuns)
{
    test::TestPlatform t;
    // Both runs share one profile, so the second run reads the time the first one saved.
    for (int run = 0; run < 2; ++run) {
        CZELKWinDlg dialog(t.platform);
        // Resetting the fake clock makes each run time exactly one 61-second practice between the
        // two clicks.
        t.windows.nowMs = 0;
        t.RunDialog(dialog, [&](FakeDialogWindow& w) {
            w.Click(IDC_STARTSTOP);
            t.windows.Advance(61000);
            w.Click(IDC_STARTSTOP);
            w.Click(IDC_QUIT);
        });
    }
    // 61 seconds per run over two runs gives 122.
    EXPECT_EQ(Value(*t.profile.Text("zelk.ini"), "totalPracticeTime"), "122");
}

TEST(Settings, WritesThatFailAreNotReportedAndQuitStillEnds)
{
    test::TestPlatform t;
    t.profile.SetText("zelk.ini", "[zelk]\ntempo=90\n");
    t.profile.SetFailWrites(true);   // a read-only file
    CZELKWinDlg dialog(t.platform);
    EXPECT_EQ(t.RunDialog(dialog, [](FakeDialogWindow& w) { w.Click(IDC_QUIT); }), 0);
    // Seventeen writes are attempted, one for each key in kDefaultFile, even though every one of
    // them fails.
    EXPECT_EQ(t.profile.WriteCount(), 17u);
    // A failed write shows no message box, and the file keeps its old text.
    EXPECT_TRUE(t.windows.messageBoxes.empty());
    EXPECT_EQ(t.profile.Text("zelk.ini"), "[zelk]\ntempo=90\n");
}

TEST(Settings, EndingWithoutSavingLosesOnlyThatRun)
{
    test::TestPlatform t;
    t.profile.SetText("zelk.ini", kDefaultFile);
    // The MIDI device fails to open and nothing clicks Quit, so the run ends without saving and
    // not one write reaches the profile.
    t.midi.openResult = kMmSysErrBadDeviceId;
    CZELKWinDlg dialog(t.platform);
    t.RunDialog(dialog, [](FakeDialogWindow&) {});
    EXPECT_EQ(t.profile.Text("zelk.ini"), kDefaultFile);
    EXPECT_EQ(t.profile.WriteCount(), 0);
}

}  // namespace
}  // namespace sonnavet
