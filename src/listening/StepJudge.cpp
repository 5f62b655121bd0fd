#include "listening/StepJudge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <limits>

// The assignment is a minimum-cost matching over melody notes x heard notes;
// the order of preference is described in StepJudge.h.

namespace sonnavet {
namespace {

// Heard "notes" outside this range are detector noise, not something played or
// sung: below it the fundamental is under 21 Hz, above it over 4.2 kHz (C8).
constexpr int kLowestNote = 16;
constexpr int kHighestNote = 108;
constexpr int kOctave = 12;
constexpr double kNsPerMs = 1e6;
constexpr double kCentsPerSemitone = 100;

bool IsNote(const HeardNote& note)
{
    return note.midi >= kLowestNote && note.midi <= kHighestNote && std::isfinite(note.cents);
}

// Cents from the nearest octave of `expected` (Sing Alone), -600 to 600.
double PitchClassCents(const HeardNote& heard, int expected)
{
    const double semitones = heard.midi + heard.cents / kCentsPerSemitone - expected;
    return (semitones - kOctave * std::round(semitones / kOctave)) * kCentsPerSemitone;
}

bool IsOctaveOf(int played, int expected)
{
    const int distance = std::abs(played - expected);
    return distance == kOctave || distance == 2 * kOctave;
}

// An assignment's cost, compared in order: melody notes not Right, not Right
// nor Early/Late, Missed, total onset error. An ordered group, so the Hungarian
// method below works on it as on plain numbers.
struct Cost {
    std::array<std::int64_t, 4> parts {};

    friend Cost operator+(Cost a, const Cost& b)
    {
        for (std::size_t i = 0; i < a.parts.size(); ++i) a.parts[i] += b.parts[i];
        return a;
    }
    friend Cost operator-(Cost a, const Cost& b)
    {
        for (std::size_t i = 0; i < a.parts.size(); ++i) a.parts[i] -= b.parts[i];
        return a;
    }
    friend auto operator<=>(const Cost&, const Cost&) = default;
};

const Cost kRightCost {};
const Cost kMissedCost {{1, 1, 1, 0}};
// Worse than Missed, so a pairing that is no candidate is never chosen.
const Cost kNoCandidate {{2, 0, 0, 0}};
// Greater than any sum of costs; only ever compared.
const Cost kInfinity {{std::numeric_limits<std::int64_t>::max() / 4, 0, 0, 0}};

struct Candidate {
    Verdict verdict = Verdict::Missed;
    bool octave = false;
    Cost cost = kNoCandidate;
};

Candidate Classify(const ExpectedNote& expected, const HeardNote& heard, const JudgeOptions& options)
{
    const std::int64_t offset = heard.onsetNs - expected.timeNs;
    const double distance = std::abs(static_cast<double>(offset));
    const double window = options.windowSixteenths * static_cast<double>(options.sixteenthNs);
    const double range = std::max(options.earlyLateSixteenths, options.windowSixteenths) *
                         static_cast<double>(options.sixteenthNs);
    if (distance > range) return {};

    const bool matches = options.mode == JudgeMode::Play
                             ? heard.midi == expected.midi
                             : std::abs(PitchClassCents(heard, expected.midi)) <= options.centsTolerance;
    const std::int64_t time = offset < 0 ? -offset : offset;
    if (matches && distance <= window) return {Verdict::Right, false, Cost {{0, 0, 0, time}}};
    if (matches) return {offset < 0 ? Verdict::Early : Verdict::Late, false, Cost {{1, 0, 0, time}}};
    if (distance <= window) {
        const bool octave = options.mode == JudgeMode::Play && IsOctaveOf(heard.midi, expected.midi);
        return {Verdict::Wrong, octave, Cost {{1, 1, 0, time}}};
    }
    return {};
}

// Minimum-cost assignment of every row to a distinct column (rows <= columns),
// by the Hungarian method with potentials. Returns the column of each row.
std::vector<std::size_t> AssignRows(const std::vector<std::vector<Cost>>& cost)
{
    const std::size_t rows = cost.size();
    const std::size_t columns = rows == 0 ? 0 : cost[0].size();
    // 1-based with a virtual column 0, as the method is usually written.
    std::vector<Cost> rowPotential(rows + 1), columnPotential(columns + 1);
    std::vector<std::size_t> rowOfColumn(columns + 1, 0), previous(columns + 1, 0);
    for (std::size_t row = 1; row <= rows; ++row) {
        rowOfColumn[0] = row;
        std::size_t column = 0;
        std::vector<Cost> slack(columns + 1, kInfinity);
        std::vector<bool> used(columns + 1, false);
        do {
            used[column] = true;
            const std::size_t current = rowOfColumn[column];
            Cost delta = kInfinity;
            std::size_t next = 0;
            for (std::size_t j = 1; j <= columns; ++j) {
                if (used[j]) continue;
                const Cost reduced = cost[current - 1][j - 1] - rowPotential[current] - columnPotential[j];
                if (reduced < slack[j]) {
                    slack[j] = reduced;
                    previous[j] = column;
                }
                if (slack[j] < delta) {
                    delta = slack[j];
                    next = j;
                }
            }
            for (std::size_t j = 0; j <= columns; ++j) {
                if (used[j]) {
                    rowPotential[rowOfColumn[j]] = rowPotential[rowOfColumn[j]] + delta;
                    columnPotential[j] = columnPotential[j] - delta;
                } else {
                    slack[j] = slack[j] - delta;
                }
            }
            column = next;
        } while (rowOfColumn[column] != 0);
        do {
            const std::size_t back = previous[column];
            rowOfColumn[column] = rowOfColumn[back];
            column = back;
        } while (column != 0);
    }
    std::vector<std::size_t> columnOfRow(rows, 0);
    for (std::size_t j = 1; j <= columns; ++j) {
        if (rowOfColumn[j] != 0) columnOfRow[rowOfColumn[j] - 1] = j - 1;
    }
    return columnOfRow;
}

}  // namespace

StepJudgement JudgeStep(const std::vector<ExpectedNote>& expected, const std::vector<HeardNote>& heard,
                        const JudgeOptions& options)
{
    StepJudgement judgement;
    judgement.notes.reserve(expected.size());
    for (const ExpectedNote& note : expected) {
        JudgedNote judged;
        judged.expected = note;
        judgement.notes.push_back(judged);
    }
    if (expected.empty()) return judgement;

    // Only notes that are a candidate for some melody note take part in the assignment.
    std::vector<std::size_t> pool;
    for (std::size_t j = 0; j < heard.size(); ++j) {
        if (!IsNote(heard[j])) continue;
        const bool candidate = std::any_of(expected.begin(), expected.end(), [&](const ExpectedNote& note) {
            return Classify(note, heard[j], options).verdict != Verdict::Missed;
        });
        if (candidate) pool.push_back(j);
    }

    // Columns: the pooled heard notes, then one "missed" column per melody note.
    std::vector<std::vector<Cost>> cost(expected.size(), std::vector<Cost>(pool.size() + expected.size(), kMissedCost));
    std::vector<std::vector<Candidate>> candidates(expected.size(), std::vector<Candidate>(pool.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t k = 0; k < pool.size(); ++k) {
            candidates[i][k] = Classify(expected[i], heard[pool[k]], options);
            cost[i][k] = candidates[i][k].cost;
        }
    }

    std::vector<bool> taken(heard.size(), false);
    const std::vector<std::size_t> columnOfRow = AssignRows(cost);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t k = columnOfRow[i];
        if (k >= pool.size() || candidates[i][k].verdict == Verdict::Missed) continue;
        const HeardNote& played = heard[pool[k]];
        JudgedNote& note = judgement.notes[i];
        note.verdict = candidates[i][k].verdict;
        note.octave = candidates[i][k].octave;
        note.played = played;
        note.onsetErrorMs = static_cast<double>(played.onsetNs - expected[i].timeNs) / kNsPerMs;
        taken[pool[k]] = true;
    }

    const auto [first, last] = std::minmax_element(
        expected.begin(), expected.end(),
        [](const ExpectedNote& a, const ExpectedNote& b) { return a.timeNs < b.timeNs; });
    // Offsets in integers first: clock readings in nanoseconds exceed a double's exact range.
    const double sixteenth = static_cast<double>(options.sixteenthNs);
    const double before = options.windowSixteenths * sixteenth;
    const double after = std::max(options.earlyLateSixteenths, options.windowSixteenths) * sixteenth;
    for (std::size_t j = 0; j < heard.size(); ++j) {
        if (taken[j] || !IsNote(heard[j])) continue;
        const double fromFirst = static_cast<double>(heard[j].onsetNs - first->timeNs);
        const double fromLast = static_cast<double>(heard[j].onsetNs - last->timeNs);
        if (fromFirst >= -before && fromLast <= after) ++judgement.extra;
    }
    return judgement;
}

std::string SummaryText(const StepJudgement& judgement)
{
    int right = 0, early = 0, late = 0, wrong = 0, octave = 0, missed = 0;
    for (const JudgedNote& note : judgement.notes) {
        switch (note.verdict) {
        case Verdict::Right: ++right; break;
        case Verdict::Early: ++early; break;
        case Verdict::Late: ++late; break;
        case Verdict::Wrong: ++(note.octave ? octave : wrong); break;
        case Verdict::Missed: ++missed; break;
        }
    }
    std::string text = std::to_string(right) + " of " + std::to_string(judgement.notes.size()) + " notes right";
    const std::pair<int, const char*> others[] = {
        {early, "early"}, {late, "late"}, {wrong, "wrong"}, {octave, "an octave off"}, {missed, "missed"},
        {judgement.extra, "extra"}};
    const char* separator = " \u2014 ";
    for (const auto& [count, word] : others) {
        if (count == 0) continue;
        text += separator + std::to_string(count) + " " + word;
        separator = ", ";
    }
    return text;
}

}  // namespace sonnavet
