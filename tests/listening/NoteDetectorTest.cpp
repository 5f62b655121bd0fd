// Hearing notes with the real aubio, in sound rendered by the program's own
// FluidSynth setup or made here: which sounds are notes, their pitch and when
// they began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus/TakePlan.h"
#include "bench/corpus/TakeRenderer.h"
#include "listening/NoteDetector.h"
#include "midi/CMidiSequencer.h"
#include "midi/MidiConstants.h"
#include "platform/Controls.h"
#include "platform/DialogTemplate.h"
#include "platform/MidiOut.h"
#include "platform/fluidsynth/OfflineSynth.h"
#include "tests/support/ComposedMelody.h"
#include "training/MelodyGenerator.h"
#include "training/RandomSource.h"

namespace sonnavet {
namespace {

const std::string kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = OfflineSynth::kSampleRate;
constexpr int kSynthBlock = 64;   // FluidSynth takes messages between blocks of this size
// The first sample's time: the monotonic clock after 200 days' uptime.
constexpr std::int64_t kStartNs = 17'280'000'000'000'000;
constexpr int kClickSteps[] = {0, 8, 16, 20, 24, 28, 32, 36, 40, 44};

double MsOf(const HeardNote& note) { return static_cast<double>(note.onsetNs - kStartNs) / 1e6; }
std::int64_t NsAt(double ms) { return kStartNs + static_cast<std::int64_t>(std::llround(ms * 1e6)); }

std::unique_ptr<NoteDetector> NewDetector(int rate = kRate)
{
    std::string why;
    auto detector = NoteDetector::Create(rate, &why);
    EXPECT_NE(detector, nullptr) << why;
    return detector;
}

// Feeds the sound as a capture stream would: blocks of 10 to 50 ms, each
// stamped with the time of its first frame. `gapAtMs`: the stream loses
// `gapMs` of sound there (the stamps jump on).
std::vector<HeardNote> Listen(NoteDetector& detector, const std::vector<float>& sound, int rate = kRate,
                              double gapAtMs = -1, double gapMs = 0)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> blockMs(10, 50);
    std::vector<HeardNote> notes;
    for (std::size_t at = 0; at < sound.size();) {
        const auto frames = std::min(sound.size() - at, static_cast<std::size_t>(blockMs(random) * rate / 1000));
        double ms = 1000.0 * static_cast<double>(at) / rate;
        if (gapAtMs >= 0 && ms >= gapAtMs) ms += gapMs;
        detector.Process(sound.data() + at, static_cast<int>(frames), NsAt(ms), notes);
        at += frames;
    }
    return notes;
}

std::vector<std::int64_t> ClicksAt(double sixteenthMs)
{
    std::vector<std::int64_t> clicks;
    for (int step : kClickSteps) clicks.push_back(NsAt(step * sixteenthMs));
    return clicks;
}

// Sounds played on the program's synthesizer, mixed to mono as a microphone
// hears them: notes on one channel, woodblock clicks on another.
class Performance {
public:
    struct Note {
        double ms, lengthMs;
        int program, midi, velocity = 100;
    };

    explicit Performance(double lengthMs) : frames(static_cast<std::size_t>(lengthMs * kRate / 1000)) {}

    void Add(const Note& note) { notes.push_back(note); }

    std::vector<double> audibleMs;
    void Click(double ms) { Add({ms, 200, kWoodblockProgram, kClickNote, 80}); }

    // Each sound rendered on its own and placed at its time, so that times
    // are exact; its note-off lets it die within a few tens of milliseconds.
    // Afterwards audibleMs holds, for each note, where its sound reached a
    // tenth of its peak: what a listener (and the detector) takes for its onset.
    std::vector<float> Render(OfflineSynth& synth, float clickGain = 1)
    {
        audibleMs.clear();
        std::vector<float> mix(frames, 0.0f);
        for (const Note& n : notes) {
            const int channel = n.program == kWoodblockProgram ? 0 : 1;
            auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
            synth.ShortMsg(PackShortMsg(byte(kProgramChange + channel), byte(n.program), 0));
            synth.ShortMsg(PackShortMsg(byte(kNoteOn + channel), byte(n.midi), byte(n.velocity)));
            std::vector<float> stereo = synth.Render(Blocks(n.lengthMs));
            synth.ShortMsg(PackShortMsg(byte(kNoteOff + channel), byte(n.midi), 0));
            const std::vector<float> release = synth.Render(Blocks(300));
            synth.ShortMsg(PackShortMsg(byte(kControlChange + channel), kAllSoundOff, 0));
            synth.Render(2 * kSynthBlock);
            const std::size_t held = stereo.size() / 2;
            stereo.insert(stereo.end(), release.begin(), release.end());
            const float gain = channel == 0 ? clickGain : 1.0f;
            float peak = 0;
            for (float v : stereo) peak = std::max(peak, std::fabs(v));
            std::size_t audible = 0;
            while (2 * audible + 1 < stereo.size() && std::fabs(stereo[2 * audible]) < 0.1f * peak) ++audible;
            audibleMs.push_back(n.ms + 1000.0 * static_cast<double>(audible) / kRate);
            const auto first = static_cast<std::size_t>(n.ms * kRate / 1000);
            for (std::size_t i = 0; 2 * i + 1 < stereo.size() && first + i < mix.size(); ++i) {
                const double damp = i < held ? 1 : std::exp(-static_cast<double>(i - held) / (0.03 * kRate));
                mix[first + i] += static_cast<float>(gain * damp * 0.5 * (stereo[2 * i] + stereo[2 * i + 1]));
            }
        }
        return mix;
    }

private:
    static int Blocks(double ms) { return std::max(1, static_cast<int>(ms * kRate / 1000) / kSynthBlock) * kSynthBlock; }

    std::size_t frames;
    std::vector<Note> notes;
};

double Rms(const std::vector<float>& sound)
{
    double sum = 0;
    for (float s : sound) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, sound.size())));
}

// Pink noise (Paul Kellet's filter) at the given RMS.
std::vector<float> PinkNoise(std::size_t frames, double rms, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<float> noise(frames);
    double b0 = 0, b1 = 0, b2 = 0;
    for (auto& s : noise) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        s = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
    }
    const double scale = rms / Rms(noise);
    for (auto& s : noise) s = static_cast<float>(s * scale);
    return noise;
}

void Mix(std::vector<float>& into, const std::vector<float>& other)
{
    for (std::size_t i = 0; i < into.size() && i < other.size(); ++i) into[i] += other[i];
}

// A plucked string made here: decaying harmonics at exactly `hz`, from `ms` on.
void Pluck(std::vector<float>& into, double ms, double hz, double seconds, int rate = kRate)
{
    const auto first = static_cast<std::size_t>(ms * rate / 1000);
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * rate) && first + i < into.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double s = 0;
        for (int k = 1; k <= 10 && k * hz < rate / 2.0; ++k)
            s += std::sin(2 * std::numbers::pi * k * hz * t) / k * std::exp(-t * (1.5 + 0.6 * k));
        into[first + i] += static_cast<float>(0.2 * s * std::min(1.0, t / 0.002));
    }
}

// A sung vowel made here: harmonics shaped by two formants, a soft start and
// end, and vibrato of `vibratoCents` at 5.5 Hz around `midi`.
void Sing(std::vector<float>& into, double ms, double lengthMs, double midi, double vibratoCents)
{
    const auto first = static_cast<std::size_t>(ms * kRate / 1000);
    const auto length = static_cast<std::size_t>(lengthMs * kRate / 1000);
    double phase = 0;
    for (std::size_t i = 0; i < length && first + i < into.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double cents = vibratoCents * std::sin(2 * std::numbers::pi * 5.5 * t);
        const double hz = 440 * std::pow(2.0, (midi - 69 + cents / 100) / 12);
        phase += 2 * std::numbers::pi * hz / kRate;
        double s = 0;
        for (int k = 1; k <= 12 && k * hz < 8000; ++k) {
            const double f = k * hz;
            const double formants = std::exp(-std::pow((f - 600) / 250, 2)) + 0.5 * std::exp(-std::pow((f - 1100) / 300, 2));
            s += (0.15 + formants) * std::sin(k * phase) / k;
        }
        const double envelope = std::min({1.0, t / 0.06, (lengthMs / 1000 - t) / 0.03});
        into[first + i] += static_cast<float>(0.15 * envelope * s);
    }
}

class NoteDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synth = OfflineSynth::Create(kFluidR3);
        ASSERT_NE(synth, nullptr) << "needs " << kFluidR3 << " (Debian fluid-soundfont-gm)";
        detector = NewDetector();
        ASSERT_NE(detector, nullptr);
    }

    std::unique_ptr<OfflineSynth> synth;
    std::unique_ptr<NoteDetector> detector;
};

TEST_F(NoteDetectorTest, HearsGuitarNotesFromLowEToHighEWithTheirPitchAndOnset)
{
    struct Case {
        int program, midi;
    };
    // Nylon, steel, jazz and clean guitars, E2 to E6.
    const Case cases[] = {{26, 40}, {24, 45}, {27, 52}, {25, 59}, {26, 64}, {24, 69}, {27, 76}, {26, 83}, {25, 88}};
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program) + ", note " + std::to_string(c.midi));
        Performance played(1600);
        played.Add({300, 1000, c.program, c.midi});
        auto fresh = NewDetector();
        const auto notes = Listen(*fresh, played.Render(*synth));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].midi, c.midi);
        EXPECT_LT(std::fabs(notes[0].cents), 25);
        EXPECT_NEAR(notes[0].frequency, 440 * std::pow(2.0, (c.midi + notes[0].cents / 100 - 69) / 12), 0.01);
        EXPECT_NEAR(MsOf(notes[0]), played.audibleMs[0], 10);
    }
}

TEST(NoteDetector, DetunedNotesKeepTheirCentsAtEitherRate)
{
    struct Case {
        int rate, midi;
        double cents;
    };
    const Case cases[] = {{44100, 69, 30}, {44100, 55, -35}, {48000, 47, 15}, {48000, 76, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.midi) + " at " + std::to_string(c.rate) + " Hz");
        std::vector<float> sound(static_cast<std::size_t>(1.5 * c.rate), 0.0f);
        Pluck(sound, 200, 440 * std::pow(2.0, (c.midi + c.cents / 100 - 69) / 12), 1.0, c.rate);
        auto detector = NewDetector(c.rate);
        const auto notes = Listen(*detector, sound, c.rate);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].midi, c.midi);
        EXPECT_NEAR(notes[0].cents, c.cents, 6);
        EXPECT_NEAR(MsOf(notes[0]), 200, 10);
    }
}

TEST_F(NoteDetectorTest, ClicksNoiseAndSilenceAloneAreNoNotes)
{
    // The count-in at 120 BPM, as loud as a guitar: in a dry room the clicks
    // die too fast to be notes; with their times given, their pitch gives
    // them away too.
    Performance count(6000);
    for (int step : kClickSteps) count.Click(step * 125.0);
    const std::vector<float> clicks = count.Render(*synth);
    EXPECT_TRUE(Listen(*detector, clicks).empty());
    auto told = NewDetector();
    told->ExpectClicks(ClicksAt(125));
    std::vector<float> noisyClicks = clicks;
    Mix(noisyClicks, PinkNoise(clicks.size(), Rms(clicks) / 10, 1));
    EXPECT_TRUE(Listen(*told, noisyClicks).empty());

    for (double rms : {0.001, 0.05, 0.3}) {
        auto fresh = NewDetector();
        EXPECT_TRUE(Listen(*fresh, PinkNoise(3 * kRate, rms, 2)).empty()) << "noise at RMS " << rms;
        EXPECT_FALSE(fresh->CurrentPitch());
    }
    auto quiet = NewDetector();
    std::vector<float> silence(2 * kRate, 0.0f);
    silence[kRate] = std::numeric_limits<float>::quiet_NaN();
    silence[kRate + 1] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(Listen(*quiet, silence).empty());
    EXPECT_FALSE(quiet->CurrentPitch());
}

TEST_F(NoteDetectorTest, TheSameNotePlayedAgainIsHeardEachTime)
{
    for (int program : {24, 26, 29}) {
        SCOPED_TRACE("program " + std::to_string(program));
        Performance played(1800);
        for (double ms : {200.0, 500.0, 800.0, 1100.0}) played.Add({ms, 280, program, 57, 100});
        auto fresh = NewDetector();
        const auto notes = Listen(*fresh, played.Render(*synth));
        ASSERT_EQ(notes.size(), 4u);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].midi, 57);
            EXPECT_NEAR(MsOf(notes[i]), played.audibleMs[i], 10);
        }
    }
}

TEST_F(NoteDetectorTest, ANoteHeldAcrossClicksIsOneNote)
{
    // Clicks a quarter apart at 120 BPM, louder than the string once it has
    // rung a while: with and without their times.
    Performance played(3000);
    played.Add({100, 2600, 26, 50, 90});
    for (double ms : {500.0, 1000.0, 1500.0, 2000.0}) played.Click(ms);
    const std::vector<float> sound = played.Render(*synth, 0.5f);
    for (bool told : {false, true}) {
        SCOPED_TRACE(told ? "click times given" : "no click times");
        auto fresh = NewDetector();
        if (told) fresh->ExpectClicks({NsAt(500), NsAt(1000), NsAt(1500), NsAt(2000)});
        const auto notes = Listen(*fresh, sound);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].midi, 50);
        EXPECT_NEAR(MsOf(notes[0]), played.audibleMs[0], 10);
    }
}

TEST(NoteDetector, NotesNearAClickAreHeardAtTheirOwnAttack)
{
    // Whole takes of the listening corpus, rendered dry, each with a note
    // close to a count-in click: the same note plucked again on a click, no
    // louder than it still rang; a distorted note (slow to settle) played a
    // good way before a click; a note played a good way after one. Every
    // sound the player made is heard once, at its own attack, and nothing else.
    const struct {
        const char* name;
        int program, tempo;
        unsigned seed;
    } takes[] = {
        {"plucked again on a click", 25, 126, 1017},
        {"a distorted note early, before a click", 30, 133, 1208},
        {"a note late, after a click", 26, 182, 1071},
    };
    auto renderer = corpus::TakeRenderer::Create(kFluidR3);
    ASSERT_NE(renderer, nullptr);
    for (const auto& t : takes) {
        SCOPED_TRACE(t.name);
        corpus::TakeRequest request;
        request.program = t.program;
        request.tempo = t.tempo;
        request.seed = t.seed;
        const corpus::TakePlan plan = corpus::PlanTake(request);
        const std::vector<float> sound = renderer->Render(plan, false, t.seed * 2);
        auto detector = NewDetector(corpus::TakeRenderer::kSampleRate);
        std::vector<std::int64_t> clicks;
        for (double ms : plan.clickMs) clicks.push_back(NsAt(ms));
        detector->ExpectClicks(clicks);
        const auto notes = Listen(*detector, sound, corpus::TakeRenderer::kSampleRate);
        std::string heard;
        for (const auto& n : notes) heard += " " + std::to_string(n.midi) + " at " + std::to_string(MsOf(n)) + " ms;";
        EXPECT_EQ(notes.size(), plan.sounds.size()) << "heard" << heard;
        for (std::size_t i = 0; i < std::min(notes.size(), plan.sounds.size()); ++i) {
            EXPECT_EQ(notes[i].midi, plan.sounds[i].midi) << "sound " << i << "; heard" << heard;
            // (A distorted attack may be heard a little late; the clicks lie 60 ms and more away.)
            EXPECT_NEAR(MsOf(notes[i]), plan.sounds[i].onsetMs, 30) << "sound " << i << "; heard" << heard;
        }
    }
}

TEST_F(NoteDetectorTest, AMelodyWithItsClicksInNoiseIsHeardAsPlayed)
{
    // A melody of the program's generator at 100 BPM on the jazz guitar, the
    // count-in clicks through it, room noise 20 dB under the guitar.
    const auto sequencer = test::ComposeWithSeed(2024, MelodyOptions{0, 7, 26});

    const double sixteenthMs = 15000 / 100;
    Performance played(52 * sixteenthMs);
    struct Expected {
        int midi;
        double ms;
    };
    std::vector<Expected> melody;
    const auto& track = sequencer->tracks[1];
    for (int i = 0; track[i].tick != -1; ++i) {
        if ((track[i].status & 0xF0) != kNoteOn) continue;
        const int length = track[i + 1].tick - track[i].tick;
        melody.push_back({track[i].data1, track[i].tick * sixteenthMs});
        played.Add({melody.back().ms, length * sixteenthMs - 10, 26, track[i].data1, 100});
    }
    ASSERT_GE(melody.size(), 2u);
    std::vector<float> guitar = played.Render(*synth);
    for (std::size_t i = 0; i < melody.size(); ++i) melody[i].ms = played.audibleMs[i];
    Performance count(52 * sixteenthMs);
    for (int step : kClickSteps) count.Click(step * sixteenthMs);
    std::vector<float> sound = count.Render(*synth, 0.4f);
    Mix(sound, guitar);
    const auto barBegin = static_cast<std::size_t>(32 * sixteenthMs * kRate / 1000);
    const std::vector<float> bar(guitar.begin() + static_cast<long>(barBegin), guitar.end());
    Mix(sound, PinkNoise(sound.size(), Rms(bar) / 10, 5));

    detector->ExpectClicks(ClicksAt(sixteenthMs));
    const auto notes = Listen(*detector, sound);
    ASSERT_EQ(notes.size(), melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
        EXPECT_EQ(notes[i].midi, melody[i].midi) << "note " << i;
        EXPECT_NEAR(MsOf(notes[i]), melody[i].ms, 10) << "note " << i;
    }
}

TEST_F(NoteDetectorTest, OnsetsFollowTheStreamsStamps)
{
    // The stream loses 120 ms of sound before the second note: its onset is
    // where the stamps say, not where the count of samples would put it.
    Performance played(1500);
    played.Add({200, 400, 26, 60});
    played.Add({900, 400, 26, 64});
    const auto notes = Listen(*detector, played.Render(*synth), kRate, 700, 120);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(MsOf(notes[0]), played.audibleMs[0], 10);
    EXPECT_NEAR(MsOf(notes[1]), played.audibleMs[1] + 120, 10);
}

TEST_F(NoteDetectorTest, TheTunerFollowsARingingStringAndNothingElse)
{
    Performance played(2500);
    played.Add({100, 1200, 25, 45, 100});   // the open A string
    const std::vector<float> sound = played.Render(*synth);
    std::vector<HeardNote> notes;
    const auto at = [&](double ms) { return static_cast<int>(ms * kRate / 1000); };
    detector->Process(sound.data(), at(800), kStartNs, notes);
    const auto ringing = detector->CurrentPitch();
    ASSERT_TRUE(ringing);
    EXPECT_NEAR(ringing->frequency, 110, 1);
    EXPECT_GT(ringing->levelDb, -60);
    EXPECT_LT(ringing->levelDb, 0);
    detector->Process(sound.data() + at(800), at(1700), NsAt(800), notes);
    EXPECT_FALSE(detector->CurrentPitch());
}

TEST(NoteDetector, SungNotesWaverAndBreatheButAreHeardOnce)
{
    // Vibrato of 40 cents, the same note twice with a breath between, then
    // a fourth higher.
    std::vector<float> sound(3 * kRate, 0.0f);
    Sing(sound, 300, 600, 57, 40);
    Sing(sound, 980, 600, 57, 40);
    Sing(sound, 1660, 700, 62, 40);
    auto detector = NewDetector();
    detector->SetSound(NoteDetector::Sound::Voice);
    const auto notes = Listen(*detector, sound);
    ASSERT_EQ(notes.size(), 3u);
    const double onsets[] = {300, 980, 1660};
    const int midis[] = {57, 57, 62};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].midi, midis[i]) << "note " << i;
        EXPECT_LT(std::fabs(notes[i].cents), 45) << "note " << i;
        EXPECT_NEAR(MsOf(notes[i]), onsets[i], 25) << "note " << i;
    }
}

TEST(NoteDetector, WithoutAUsableRateThereIsNoDetectorButAReason)
{
    std::string why;
    for (int rate : {0, -44100, 1000}) {
        why.clear();
        EXPECT_EQ(NoteDetector::Create(rate, &why), nullptr) << rate;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(NoteDetector::Create(1000, nullptr), nullptr);
}

}  // namespace
}  // namespace sonnavet
