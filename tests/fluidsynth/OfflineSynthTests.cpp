/*
 * Checks the offline renderer OfflineSynth and the soundfont helpers from SynthSetup without any
 * audio device. Each fixture test creates a synth on the soundfont at kFluidR3, sends MIDI short
 * messages with ShortMsg, and renders stretches of frames with Listen. What the synth did is then
 * read from the RMS level and estimated pitch of the render that follows, so messages and renders
 * must alternate in the order each test writes them. The parameterised suites cover how a sounding
 * note ends and the frequency a note plays at. The other tests cover the quick soundfont check,
 * Create refusing bad files, and the order in which soundfont files are searched for.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/fluidsynth/AudioAnalysis.h"
#include "tests/fluidsynth/SoundFontFixture.h"
#include "platform/MidiOut.h"
#include "platform/fluidsynth/OfflineSynth.h"
#include "platform/fluidsynth/SynthSetup.h"

namespace sonnavet {
namespace {

using test::EstimatePitch;
using test::Mono;
using test::Rms;

const std::string kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = OfflineSynth::kSampleRate;
constexpr int kNylonGuitar = 24;
constexpr int kBlock = 64;  // FluidSynth applies messages between blocks of this size

// Frames in `seconds`, rounded to whole blocks so that a message sent between
// two renders takes effect at the start of the next one.
int Frames(double seconds)
{
    // Integer division drops the partial block: for example, 1000 frames become 15 blocks, which
    // is 960 frames.
    return static_cast<int>(seconds * kRate) / kBlock * kBlock;
}

std::uint32_t ProgramChange(int channel, int program)
{
    // Status byte 0xC0 plus the channel. A program change has only one data byte, so the second is
    // 0.
    return PackShortMsg(static_cast<std::uint8_t>(0xC0 + channel), static_cast<std::uint8_t>(program), 0);
}
std::uint32_t NoteOn(int channel, int note, int velocity)
{
    return PackShortMsg(static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note),
                        static_cast<std::uint8_t>(velocity));
}
std::uint32_t NoteOff(int channel, int note)
{
    // A note-off with release velocity 0.
    return PackShortMsg(static_cast<std::uint8_t>(0x80 + channel), static_cast<std::uint8_t>(note), 0);
}

class OfflineSynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synth = OfflineSynth::Create(kFluidR3);
        // Every fixture test needs the soundfont at kFluidR3; ASSERT stops the test when Create
        // returns null.
        ASSERT_NE(synth, nullptr) << "needs " << kFluidR3 << " (Debian fluid-soundfont-gm)";
    }

    // Each call moves the synth on by the block-rounded number of frames and returns the samples
    // mixed down to mono.
    std::vector<float> Listen(double seconds) { return Mono(synth->Render(Frames(seconds))); }

    std::unique_ptr<OfflineSynth> synth;
};

TEST_F(OfflineSynthTest, SilentUntilTheNoteOnThenSoundsUntilTheNoteOff)
{
    synth->ShortMsg(ProgramChange(1, kNylonGuitar));
    // Rendered after the program change and before the note-on, so it must be silent.
    const auto before = Listen(0.3);
    synth->ShortMsg(NoteOn(1, 40, 100));
    const auto during = Listen(0.6);
    synth->ShortMsg(NoteOff(1, 40));
    // One second is rendered and thrown away so the release can die out before later is measured.
    Listen(1.0);
    const auto later = Listen(0.3);

    EXPECT_LT(Rms(before), 1e-6);
    // Sound starts with the first block after the note-on.
    EXPECT_GT(Rms(during, 0, kBlock * 4), 1e-4);
    EXPECT_GT(Rms(during), 0.01);
    // A second after the note-off the level must be below 1% of the sounding level.
    EXPECT_LT(Rms(later), Rms(during) * 0.01);
}

// How the note that is sounding ends, told by the level right after the
// message and one second later, relative to the level while it sounded.
struct EndingCase {
    const char* name;
    std::uint32_t message;
    bool cutAtOnce;       // silent within 10 ms
    bool quietAfterASecond;  // below 1/100 of the level while sounding
};

class NoteEndingTest : public OfflineSynthTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(NoteEndingTest, EndsTheNoteAsMidiSays)
{
    const EndingCase& c = GetParam();
    synth->ShortMsg(ProgramChange(1, kNylonGuitar));
    synth->ShortMsg(NoteOn(1, 40, 100));
    // The level while the note sounds, before the ending message, is the reference for both
    // checks.
    const double sounding = Rms(Listen(0.6));
    synth->ShortMsg(c.message);
    // The 10 ms right after the ending message tell a cut from a release.
    const auto next = Listen(0.01);
    Listen(1.0);
    const double aSecondLater = Rms(Listen(0.2));

    ASSERT_GT(sounding, 0.01);
    if (c.cutAtOnce)
        EXPECT_LT(Rms(next), 1e-5);
    else
        EXPECT_GT(Rms(next), sounding * 0.1) << "a release, not a cut";
    if (c.quietAfterASecond)
        EXPECT_LT(aSecondLater, sounding * 0.01);
    else
        EXPECT_GT(aSecondLater, sounding * 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, NoteEndingTest,
    ::testing::Values(EndingCase{"NoteOff", NoteOff(1, 40), false, true},
                      EndingCase{"NoteOnVelocityZero", NoteOn(1, 40, 0), false, true},
                      EndingCase{"AllSoundOff", PackShortMsg(0xB1, 120, 0), true, true},
                      EndingCase{"AllSoundOffOtherChannel", PackShortMsg(0xB2, 120, 0), false, false},
                      EndingCase{"NoteOffOtherNote", NoteOff(1, 41), false, false},
                      EndingCase{"PolyPressureIgnored", PackShortMsg(0xA1, 40, 0), false, false}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

struct PitchCase {
    const char* name;
    int channel;
    int program;  // -1: no program change before the note
    int note;
    double hertz;
};

class PitchTest : public OfflineSynthTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(PitchTest, SoundsAtTheNotesFrequency)
{
    const PitchCase& c = GetParam();
    if (c.program >= 0) synth->ShortMsg(ProgramChange(c.channel, c.program));
    synth->ShortMsg(NoteOn(c.channel, c.note, 100));
    Listen(0.1);  // past the attack
    const auto steady = Listen(0.3);

    ASSERT_GT(Rms(steady), 0.002);
    // The estimated pitch must be within 3% of the expected frequency.
    EXPECT_NEAR(EstimatePitch(steady, kRate), c.hertz, c.hertz * 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, PitchTest,
    ::testing::Values(PitchCase{"LowEGuitar", 1, kNylonGuitar, 40, 82.41},
                      PitchCase{"HighEGuitar", 1, kNylonGuitar, 64, 329.63},
                      PitchCase{"AGuitarChannel2", 2, kNylonGuitar, 45, 110.0},
                      // Channel 9 is melodic here, not the General MIDI drum kit.
                      PitchCase{"Channel9IsMelodic", 9, kNylonGuitar, 40, 82.41},
                      // Without a program change a channel plays the piano.
                      PitchCase{"PianoWithoutProgramChange", 3, -1, 64, 329.63}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineSynthTest, IgnoresPitchBend)
{
    synth->ShortMsg(ProgramChange(1, kNylonGuitar));
    synth->ShortMsg(PackShortMsg(0xE1, 0x7F, 0x7F));  // full bend up, if it were obeyed
    synth->ShortMsg(NoteOn(1, 64, 100));
    Listen(0.1);
    // The pitch must stay at note 64's 329.63 Hz despite the bend.
    EXPECT_NEAR(EstimatePitch(Listen(0.3), kRate), 329.63, 329.63 * 0.03);
}

TEST_F(OfflineSynthTest, ProgramChangeSwitchesTheInstrument)
{
    // The same note on two programs must differ in sound: the woodblock click
    // dies away within half a second, the guitar does not.
    synth->ShortMsg(ProgramChange(0, 115));
    synth->ShortMsg(NoteOn(0, 76, 100));
    const double woodblockStart = Rms(Listen(0.1));
    const double woodblockLater = Rms(Listen(0.5));
    synth->ShortMsg(ProgramChange(1, kNylonGuitar));
    synth->ShortMsg(NoteOn(1, 76, 100));
    const double guitarStart = Rms(Listen(0.1));
    const double guitarLater = Rms(Listen(0.5));

    ASSERT_GT(woodblockStart, 0.005);
    ASSERT_GT(guitarStart, 0.005);
    // The woodblock falls below 5% of its starting level within half a second, while the guitar
    // stays above it.
    EXPECT_LT(woodblockLater, woodblockStart * 0.05);
    EXPECT_GT(guitarLater, guitarStart * 0.05);
}

class TempFile {
public:
    // The process id keeps test processes that ctest runs side by side apart.
    TempFile(const std::string& name, const std::string& content)
        : path(::testing::TempDir() + std::to_string(getpid()) + "-" + name)
    {
        // Writes the content in binary so the bytes are stored exactly as given.
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path.c_str()); }
    const std::string path;
};

TEST(SoundFontFiles, QuickLookFindsWrongCutShortAndGarbledFiles)
{
    struct Case {
        const char* name;
        std::string content;
        bool usable;
    };
    // Only chunks-in-place passes the quick look. Padding the preset table by 5 bytes breaks its
    // records and fails it, even though every chunk is there.
    const Case cases[] = {
        {"garbage", "this is not a soundfont at all", false},
        {"wave", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), false},
        {"riff-only", "RIFF", false},
        {"header-only", std::string("RIFF\x04\0\0\0sfbk", 12), false},
        {"first-mib-of-fluidr3", test::FirstBytesOf(kFluidR3, 1 << 20), false},
        {"torn-preset-table", test::UnloadableSoundFont(5), false},
        {"chunks-in-place", test::UnloadableSoundFont(), true},
    };
    for (const Case& c : cases) {
        TempFile file(std::string(c.name) + ".sf2", c.content);
        // SoundFontProblem returns empty text for a usable file and a description otherwise; the
        // description is printed when a case fails.
        EXPECT_EQ(SoundFontProblem(file.path).empty(), c.usable) << c.name << ": " << SoundFontProblem(file.path);
    }
    EXPECT_EQ(SoundFontProblem(kFluidR3), "");
    // A missing path and a directory are both reported as problems.
    EXPECT_NE(SoundFontProblem(::testing::TempDir() + "missing.sf2"), "");
    EXPECT_NE(SoundFontProblem(::testing::TempDir()), "");
}

TEST(SoundFontFiles, OfflineSynthRefusesWhatDoesNotLoad)
{
    TempFile garbage("garbage.sf2", "this is not a soundfont at all");
    TempFile unloadable("unloadable.sf2", test::UnloadableSoundFont());

    EXPECT_EQ(OfflineSynth::Create(garbage.path), nullptr);
    EXPECT_EQ(OfflineSynth::Create(unloadable.path), nullptr);
    // Create returns null for a file that fails to load, even one that passes the quick look, and
    // for a missing file.
    EXPECT_EQ(OfflineSynth::Create(::testing::TempDir() + "missing.sf2"), nullptr);
}

TEST(SoundFontCandidates, UserChoiceFirstThenTheSystemsGeneralMidiFonts)
{
    const std::vector<std::string> defaults = {"/usr/share/sounds/sf2/default-GM.sf2",
                                               "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                               "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    EXPECT_EQ(SoundFontCandidates(""), defaults);
    auto withUser = defaults;
    withUser.insert(withUser.begin(), "/home/me/my.sf2");
    // A path chosen by the user is put before the system defaults, which keep their order.
    EXPECT_EQ(SoundFontCandidates("/home/me/my.sf2"), withUser);
}

TEST(SoundFontCandidates, PicksTheFirstRegularFileThatExists)
{
    TempFile first("first.sf2", "x");
    TempFile second("second.sf2", "y");
    const std::string missing = ::testing::TempDir() + "missing.sf2";
    const std::string directory = ::testing::TempDir();

    // The missing path and the directory are skipped, and the first regular file wins over the
    // second.
    EXPECT_EQ(FirstExistingFile({missing, directory, first.path, second.path}), first.path);
    EXPECT_EQ(FirstExistingFile({second.path, first.path}), second.path);
    EXPECT_EQ(FirstExistingFile({missing, directory}), std::nullopt);
    // Paths that are not regular files, or an empty list, give nullopt.
    EXPECT_EQ(FirstExistingFile({}), std::nullopt);
}

}  // namespace
}  // namespace sonnavet
