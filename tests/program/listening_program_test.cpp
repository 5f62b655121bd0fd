// The real program listening to a take: the program as main() starts it,
// with SONNAVET_SEED and SONNAVET_AUDIO_INPUT=file:…, plays into a WAV file
// and hears a rendered take as its microphone. What it judged is read back
// from its practice history and from its window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DesktopProgram.h"
#include "bench/corpus/TakeRenderer.h"
#include "bench/corpus/WavWriter.h"
#include "resources/ResourceIds.h"
#include "tests/program/QtProgram.h"
#include "tests/support/TestPlatform.h"

namespace sonnavet {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeed = 40;   // 49 47 51 52 45
constexpr int kSixteenthMs = 125;   // tempo 120
// Listen, then Play; listening on.
constexpr char kSettings[] =
    "[zelk]\ngetReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=1\nplayWithComputer=0\n"
    "pauseDuration=1\ntimeBetweenMelodies=1\nmelodyRange=7\ntempo=120\n"
    "[listen]\nenabled=1\n";

// The melody the program composes first with this seed and these settings,
// as the program's own generator makes it.
std::vector<MelodyNote> FirstMelody(unsigned seed)
{
    test::TestPlatform p;
    p.platform.seed = seed;
    p.profile.SetText(kSettingsFile, kSettings);
    CZELKWinDlg dialog(p.platform);
    std::vector<MelodyNote> melody;
    p.RunDialog(dialog, [&](test::FakeDialogWindow& w) {
        w.Click(IDC_STARTSTOP);
        for (const SequencerEvent& e : dialog.sequencer->tracks[1]) {
            if (e.tick < 0) break;
            if ((e.status & 0xF0) == kNoteOn) melody.push_back({e.data1, e.tick, 0});
            else if ((e.status & 0xF0) == kNoteOff)
                for (MelodyNote& n : melody)
                    if (n.midi == e.data1 && n.length == 0) n.length = e.tick - n.start;
        }
        w.Click(IDC_QUIT);
    });
    return melody;
}

struct JudgedRow {
    int expected = 0;
    int played = 0;   // 0 when missed
    std::string verdict;
    double onsetErrorMs = 0;
};

struct HistoryRead {
    std::string step;
    std::vector<JudgedRow> notes;
    int extra = 0;
};

// The first take in the history, if it is there yet.
std::optional<HistoryRead> ReadFirstTake(const fs::path& database)
{
    if (!fs::exists(database)) return std::nullopt;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 1000);
    std::optional<HistoryRead> take;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, step, extra FROM takes ORDER BY id LIMIT 1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        take = HistoryRead{reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), {}, sqlite3_column_int(s, 2)};
        const auto id = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT expected_note, played_note, verdict, onset_error_ms FROM notes WHERE take_id = ? "
                           "ORDER BY position",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        while (sqlite3_step(s) == SQLITE_ROW)
            take->notes.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 1),
                                   reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                                   sqlite3_column_double(s, 3)});
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return take;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ListeningProgramTest : ::testing::Test {
    fs::path folder;
    std::vector<MelodyNote> melody = FirstMelody(kSeed);

    void SetUp() override
    {
        char pattern[] = "/tmp/sonnavet-listen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "config/sonnavet");
        std::ofstream(folder / "config/sonnavet/zelk.ini") << kSettings;
        // The planted take below needs at least four notes, the first four in places of their own.
        ASSERT_GE(melody.size(), 4u) << "choose another seed";
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = i + 1; j < melody.size(); ++j)
                ASSERT_NE(melody[i].midi, melody[j].midi) << "choose another seed: notes " << i << " and " << j;
        for (const MelodyNote& n : melody) ASSERT_NE(n.midi, melody[1].midi + 1) << "choose another seed";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Renders the player's take: time 0 is the first count-in click.
    void WriteTake(const std::vector<corpus::PlayedSound>& sounds)
    {
        auto renderer = corpus::TakeRenderer::Create("/usr/share/sounds/sf2/FluidR3_GM.sf2");
        ASSERT_NE(renderer, nullptr);
        corpus::TakePlan plan;
        plan.sounds = sounds;
        for (int step : {0, 8, 16, 20, 24, 28, 32, 36, 40, 44}) plan.clickMs.push_back(step * kSixteenthMs);
        plan.barEndMs = 48 * kSixteenthMs;
        ASSERT_TRUE(corpus::WriteMonoWav((folder / "take.wav").string(), renderer->Render(plan, false, kSeed),
                                         corpus::TakeRenderer::kSampleRate));
    }

    // Runs the program as a player would: Start, then, once the take is in
    // the history, a look at the window and Quit.
    std::optional<HistoryRead> RunProgram()
    {
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("SONNAVET_AUDIO_DRIVER", "file", 1);
        setenv("SONNAVET_AUDIO_FILE", (folder / "out.wav").c_str(), 1);
        setenv("SONNAVET_AUDIO_INPUT", ("file:" + (folder / "take.wav").string()).c_str(), 1);
        setenv("SONNAVET_SEED", std::to_string(kSeed).c_str(), 1);
        setenv("SONNAVET_SOUNDFONT", "/usr/share/sounds/sf2/FluidR3_GM.sf2", 1);

        std::optional<HistoryRead> take;
        DesktopProgram program("sonnavet");
        QTimer::singleShot(300, [] { test::Button(IDC_STARTSTOP)->click(); });
        QTimer poll;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            take = ReadFirstTake(folder / "data/sonnavet/history.sqlite");
            const bool judged = take && !take->notes.empty();
            if (!judged && std::chrono::steady_clock::now() < end) return;
            poll.stop();
            window = test::Button(IDC_STARTSTOP)->parentWidget()->grab().toImage();
            test::Button(IDC_QUIT)->click();
        });
        poll.start(100);
        EXPECT_EQ(program.Run(), 0);
        return take;
    }

    // The colour at the centre of the disc where the hand in position 2 takes `midi`.
    QColor DiscAt(int midi) const
    {
        const auto place = PlaceNote(2, midi, false);
        if (!place) return {};
        return window.pixelColor(PictureLeft(window.width()) + kFretX[place->fret],
                                 kPictureTop + kStringY[place->string]);
    }

    QImage window;

    static double StepMs(double step) { return step * kSixteenthMs; }
};

TEST_F(ListeningProgramTest, APerfectTakeIsJudgedAllRightAndTheSwitchIsKept)
{
    std::vector<corpus::PlayedSound> sounds;
    for (const MelodyNote& n : melody)
        sounds.push_back({n.midi, StepMs(n.start) + 8, StepMs(n.length) - 20, 100});
    WriteTake(sounds);

    const auto take = RunProgram();
    ASSERT_TRUE(take) << "no judged take in the history";
    EXPECT_EQ(take->step, "Play");
    ASSERT_EQ(take->notes.size(), melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
        EXPECT_EQ(take->notes[i].expected, melody[i].midi);
        EXPECT_EQ(take->notes[i].verdict, "right") << "note " << i;
        EXPECT_EQ(take->notes[i].played, melody[i].midi) << "note " << i;
        EXPECT_NEAR(take->notes[i].onsetErrorMs, 8, 15) << "note " << i;
    }
    EXPECT_EQ(take->extra, 0);

    // A green disc in every note's place.
    for (const MelodyNote& n : melody) {
        const QColor c = DiscAt(n.midi);
        EXPECT_TRUE(c.green() > 150 && c.red() < 100 && c.red() > 0) << n.midi << ": " << c.name().toStdString();
    }

    const std::string settings = ReadText(folder / "config/sonnavet/zelk.ini");
    EXPECT_NE(settings.find("[listen]\nenabled=1\n"), std::string::npos) << settings;
    const std::string zelk = settings.substr(0, settings.find("[listen]"));
    EXPECT_EQ(std::count(zelk.begin(), zelk.end(), '='), 17) << zelk;
}

TEST_F(ListeningProgramTest, PlantedErrorsAreJudgedAsPlanted)
{
    // Note 1 a semitone sharp, note 2 not played, note 3 three quarters of a
    // sixteenth late, the rest right.
    std::vector<corpus::PlayedSound> sounds;
    std::vector<std::string> planted;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const MelodyNote& n = melody[i];
        if (i == 2) {
            planted.push_back("missed");
            continue;
        }
        const int midi = i == 1 ? n.midi + 1 : n.midi;
        const double late = i == 3 ? 0.75 : 0.0;
        sounds.push_back({midi, StepMs(n.start + late), StepMs(n.length - late) - 20, 100});
        planted.push_back(i == 1 ? "wrong" : i == 3 ? "late" : "right");
    }
    WriteTake(sounds);

    const auto take = RunProgram();
    ASSERT_TRUE(take) << "no judged take in the history";
    ASSERT_EQ(take->notes.size(), melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) EXPECT_EQ(take->notes[i].verdict, planted[i]) << "note " << i;
    EXPECT_EQ(take->notes[1].played, melody[1].midi + 1);
    EXPECT_EQ(take->notes[2].played, 0);
    EXPECT_NEAR(take->notes[3].onsetErrorMs, 0.75 * kSixteenthMs, 15);
    EXPECT_EQ(take->extra, 0);
    // Red where the wrong note was played, grey for the missed one, amber for the late one.
    EXPECT_GT(DiscAt(melody[1].midi + 1).red(), 200);
    const QColor missed = DiscAt(melody[2].midi);
    EXPECT_TRUE(missed.red() == missed.green() && missed.red() > 100) << missed.name().toStdString();
    const QColor late = DiscAt(melody[3].midi);
    EXPECT_TRUE(late.red() > 200 && late.green() > 100 && late.blue() < 50) << late.name().toStdString();
}

}  // namespace
}  // namespace sonnavet
