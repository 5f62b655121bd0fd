// Which heard note the judge takes for each melody note, and the verdicts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "listening/StepJudge.h"

namespace sonnavet {
namespace {

constexpr std::int64_t kSixteenthNs = 125'000'000;   // 120 BPM
// Where the melody's bar begins: the monotonic clock after 200 days' uptime, beyond
// the range where a double holds every nanosecond.
constexpr std::int64_t kBarNs = 17'280'000'000'000'000;

struct Played {
    int midi;
    double at;                   // sixteenths from the bar's start
    double cents = 0;
    std::int64_t nudgeNs = 0;    // added to `at`
};

std::int64_t TimeOf(double sixteenths) { return kBarNs + static_cast<std::int64_t>(sixteenths * kSixteenthNs); }

std::vector<ExpectedNote> Melody(const std::vector<std::pair<int, int>>& notes)
{
    std::vector<ExpectedNote> melody;
    for (const auto& [midi, step] : notes) melody.push_back({midi, TimeOf(step)});
    return melody;
}

std::vector<HeardNote> Heard(const std::vector<Played>& played)
{
    std::vector<HeardNote> heard;
    for (const Played& p : played) heard.push_back({TimeOf(p.at) + p.nudgeNs, p.midi, p.cents, 0});
    return heard;
}

// One letter per melody note (Right, Early, Late, Wrong, Octave off, Missed)
// followed by the index of the heard note taken, then the extras:
// "R0 L2 M | 1 extra".
std::string Describe(const StepJudgement& judgement, const std::vector<HeardNote>& heard)
{
    std::string text;
    for (const JudgedNote& note : judgement.notes) {
        if (!text.empty()) text += " ";
        switch (note.verdict) {
        case Verdict::Right: text += "R"; break;
        case Verdict::Early: text += "E"; break;
        case Verdict::Late: text += "L"; break;
        case Verdict::Wrong: text += note.octave ? "O" : "W"; break;
        case Verdict::Missed: text += "M"; break;
        }
        if (!note.played) continue;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (heard[i].onsetNs == note.played->onsetNs && heard[i].midi == note.played->midi &&
                heard[i].cents == note.played->cents) {
                text += std::to_string(i);
            }
        }
    }
    return text + " | " + std::to_string(judgement.extra) + " extra";
}

struct JudgeCase {
    const char* name;
    JudgeMode mode;
    std::vector<std::pair<int, int>> melody;   // MIDI note, sixteenth
    std::vector<Played> played;
    std::string expected;
    double earlyLateSixteenths = 1.0;
};

const JudgeCase kJudgeCases[] = {
    {"PerfectTake", JudgeMode::Play, {{52, 0}, {55, 4}, {57, 8}, {59, 12}},
     {{52, 0}, {55, 4}, {57, 8}, {59, 12}}, "R0 R1 R2 R3 | 0 extra"},
    {"HeardOutOfOrder", JudgeMode::Play, {{52, 0}, {55, 4}, {57, 8}}, {{57, 8.1}, {52, -0.2}, {55, 4}},
     "R1 R2 R0 | 0 extra"},
    {"EachVerdict", JudgeMode::Play, {{52, 0}, {55, 4}, {57, 8}, {59, 12}, {60, 14}},
     {{52, -0.75}, {55, 4.75}, {58, 8.2}, {71, 12.1}}, "E0 L1 W2 O3 M | 0 extra"},
    {"NothingHeard", JudgeMode::Play, {{52, 0}, {55, 4}}, {}, "M M | 0 extra"},
    {"NoMelody", JudgeMode::Play, {}, {{52, 0}}, " | 0 extra"},

    // Window edges: half a sixteenth is on time, one sixteenth is early or late,
    // anything beyond is no match for the note.
    {"RightAtTheWindowEdges", JudgeMode::Play, {{52, 0}, {55, 4}}, {{52, 0.5}, {55, 3.5}}, "R0 R1 | 0 extra"},
    {"EarlyJustBeyondTheWindow", JudgeMode::Play, {{52, 4}}, {{52, 3.5, 0, -1}}, "E0 | 0 extra"},
    {"LateAtOneSixteenth", JudgeMode::Play, {{52, 0}, {55, 4}}, {{52, 1}, {55, 3}}, "L0 E1 | 0 extra"},
    {"BeyondOneSixteenthIsMissedAndExtra", JudgeMode::Play, {{52, 0}, {55, 4}},
     {{52, 1, 0, 1}, {55, 3, 0, -1}}, "M M | 2 extra"},
    {"WrongAtTheWindowEdge", JudgeMode::Play, {{52, 0}, {55, 4}}, {{53, 0.5}, {56, 3.5, 0, -1}},
     "W0 M | 1 extra"},

    // Octaves: an error in Play, the same pitch class for a voice.
    {"OctavesInPlay", JudgeMode::Play, {{52, 0}, {55, 4}, {57, 8}, {59, 12}},
     {{64, 0}, {31, 4}, {93, 8}, {61, 12}}, "O0 O1 W2 W3 | 0 extra"},
    {"OctavesInSingAlone", JudgeMode::SingAlone, {{52, 0}, {55, 4}, {57, 8}, {59, 12}},
     {{64, 0}, {31, 4}, {93, 8}, {61, 12}}, "R0 R1 R2 W3 | 0 extra"},
    {"SingAloneEarlyAndLateByPitchClass", JudgeMode::SingAlone, {{52, 0}, {55, 4}}, {{40, -0.75}, {67, 4.75}},
     "E0 L1 | 0 extra"},

    // Cents: Sing Alone allows 50 either way, in any octave; Play takes the note.
    {"CentsWithinTolerance", JudgeMode::SingAlone, {{57, 0}, {57, 4}, {57, 8}, {57, 12}},
     {{57, 0, 49}, {57, 4, -49}, {69, 8, 49}, {45, 12, -49}}, "R0 R1 R2 R3 | 0 extra"},
    {"CentsBeyondTolerance", JudgeMode::SingAlone, {{57, 0}, {57, 4}, {57, 8}, {57, 12}},
     {{58, 0, -49}, {56, 4, 49}, {57, 8, 51}, {70, 12, -49}}, "W0 W1 W2 W3 | 0 extra"},
    {"PlayIgnoresCents", JudgeMode::Play, {{57, 0}, {57, 4}}, {{57, 0, 49}, {58, 4, -49}}, "R0 W1 | 0 extra"},

    // Choosing among several heard notes.
    {"NearestOfTwoRightNotes", JudgeMode::Play, {{52, 0}}, {{52, 0.3}, {52, -0.1}}, "R1 | 1 extra"},
    {"RightBeforeANearerWrongNote", JudgeMode::Play, {{52, 0}}, {{53, 0}, {52, 0.4}}, "R1 | 1 extra"},
    {"EarlyBeforeAWrongNoteOnTime", JudgeMode::Play, {{52, 0}}, {{53, 0}, {52, -0.8}}, "E1 | 1 extra"},
    {"RepeatedNoteLateThenOnTime", JudgeMode::Play, {{52, 0}, {52, 2}}, {{52, 1}, {52, 2}},
     "L0 R1 | 0 extra"},
    {"RepeatedNoteOnTimeThenEarly", JudgeMode::Play, {{52, 0}, {52, 2}, {52, 4}}, {{52, 0}, {52, 1}, {52, 4}},
     "R0 E1 R2 | 0 extra"},
    // With a wide early/late range, the note on time for the second melody note
    // is also "late" for the first: taking it there would leave the second only a
    // late note.
    {"OnTimeNoteIsNotStolenAsLate", JudgeMode::Play, {{52, 0}, {52, 2}, {52, 4}}, {{52, 2}, {52, 3}},
     "M R0 E1 | 0 extra", 2.0},
    // A note on time counts for more than two notes late: 52@2 stays right for the
    // second note even though it could make both notes late instead of one missed.
    {"OnTimeBeforeTwoLate", JudgeMode::Play, {{52, 0}, {52, 2}}, {{52, 2}, {52, 3.5}}, "M R0 | 1 extra", 2.0},

    // Extras: counted from half a sixteenth before the first note to one
    // sixteenth after the last, both ends included.
    {"ExtrasBeforeInsideAndAfterTheBar", JudgeMode::Play, {{52, 0}, {55, 4}},
     {{78, -4}, {60, -0.5, 0, -1}, {60, -0.5}, {52, 0}, {64, 2}, {55, 4}, {64, 5}, {64, 5, 0, 1}},
     "R3 R5 | 3 extra"},
    {"NoisesAreNotNotes", JudgeMode::Play, {{52, 0}, {55, 4}}, {{0, 0}, {120, 2}, {-3, 4}, {15, 4}},
     "M M | 0 extra"},
};

void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class JudgeTable : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTable, TakesTheBestExplanation)
{
    const JudgeCase& c = GetParam();
    JudgeOptions options;
    options.mode = c.mode;
    options.sixteenthNs = kSixteenthNs;
    options.earlyLateSixteenths = c.earlyLateSixteenths;
    const std::vector<HeardNote> heard = Heard(c.played);
    const StepJudgement judgement = JudgeStep(Melody(c.melody), heard, options);
    EXPECT_EQ(Describe(judgement, heard), c.expected);
    ASSERT_EQ(judgement.notes.size(), c.melody.size());
    for (std::size_t i = 0; i < c.melody.size(); ++i) {
        EXPECT_EQ(judgement.notes[i].expected.midi, c.melody[i].first);
        EXPECT_EQ(judgement.notes[i].expected.timeNs, TimeOf(c.melody[i].second));
    }
}

INSTANTIATE_TEST_SUITE_P(StepJudge, JudgeTable, testing::ValuesIn(kJudgeCases),
                         [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

TEST(StepJudge, OnsetErrorIsPlayedMinusExpectedInMilliseconds)
{
    JudgeOptions options;
    options.sixteenthNs = 100'000'000;   // 150 BPM
    const std::vector<ExpectedNote> melody = {{52, 1'000'000'000}, {55, 1'400'000'000}, {57, 1'800'000'000}};
    const std::vector<HeardNote> heard = {{925'000'000, 52, 0, 0}, {1'430'500'000, 55, 0, 0}};
    const StepJudgement judgement = JudgeStep(melody, heard, options);
    ASSERT_EQ(judgement.notes.size(), 3u);
    EXPECT_EQ(judgement.notes[0].verdict, Verdict::Early);
    EXPECT_DOUBLE_EQ(judgement.notes[0].onsetErrorMs, -75.0);
    EXPECT_EQ(judgement.notes[1].verdict, Verdict::Right);
    EXPECT_DOUBLE_EQ(judgement.notes[1].onsetErrorMs, 30.5);
    EXPECT_EQ(judgement.notes[2].verdict, Verdict::Missed);
    EXPECT_EQ(judgement.notes[2].onsetErrorMs, 0.0);
    EXPECT_FALSE(judgement.notes[2].played.has_value());
}

TEST(StepJudge, SixteenthFollowsTheOptions)
{
    // At 50 BPM a sixteenth is 300 ms: 140 ms off is on time, 290 ms is late.
    JudgeOptions options;
    options.sixteenthNs = 300'000'000;
    const std::vector<ExpectedNote> melody = {{52, 0}, {55, 1'200'000'000}};
    const std::vector<HeardNote> heard = {{140'000'000, 52, 0, 0}, {1'490'000'000, 55, 0, 0}};
    EXPECT_EQ(Describe(JudgeStep(melody, heard, options), heard), "R0 L1 | 0 extra");
}

StepJudgement Judged(const std::vector<std::pair<Verdict, bool>>& verdicts, int extra)
{
    StepJudgement judgement;
    for (const auto& [verdict, octave] : verdicts) {
        JudgedNote note;
        note.verdict = verdict;
        note.octave = octave;
        judgement.notes.push_back(note);
    }
    judgement.extra = extra;
    return judgement;
}

TEST(StepJudge, SummaryText)
{
    constexpr auto R = Verdict::Right, E = Verdict::Early, L = Verdict::Late, W = Verdict::Wrong,
                   M = Verdict::Missed;
    struct Case {
        StepJudgement judgement;
        std::string text;
    };
    const Case cases[] = {
        {Judged({{R, false}, {R, false}, {R, false}, {R, false}, {R, false}, {R, false}}, 0), "6 of 6 notes right"},
        {Judged({{R, false}, {R, false}, {L, false}, {R, false}, {R, false}, {R, false}}, 0),
         "5 of 6 notes right \u2014 1 late"},
        {Judged({{W, true}, {R, false}, {M, false}, {E, false}, {R, false}, {W, false}}, 2),
         "2 of 6 notes right \u2014 1 early, 1 wrong, 1 an octave off, 1 missed, 2 extra"},
        {Judged({{L, false}, {E, false}, {L, false}, {W, true}, {W, true}}, 0),
         "0 of 5 notes right \u2014 1 early, 2 late, 2 an octave off"},
        {Judged({{R, false}, {R, false}, {R, false}}, 1), "3 of 3 notes right \u2014 1 extra"},
        {Judged({}, 0), "0 of 0 notes right"},
    };
    for (const Case& c : cases) EXPECT_EQ(SummaryText(c.judgement), c.text);
    // The dash is an em dash in UTF-8.
    EXPECT_NE(SummaryText(cases[1].judgement).find("\xE2\x80\x94"), std::string::npos);
}

}  // namespace
}  // namespace sonnavet
