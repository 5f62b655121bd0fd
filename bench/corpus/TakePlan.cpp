#include "bench/corpus/TakePlan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "controls/TrainingControls.h"
#include "midi/CMidiSequencer.h"
#include "platform/Controls.h"
#include "platform/DialogTemplate.h"
#include "tests/support/ComposedMelody.h"
#include "training/MelodyGenerator.h"
#include "training/RandomSource.h"

namespace sonnavet::corpus {

namespace {

constexpr int kLowestGuitarNote = 40;    // E2
constexpr int kBarEndStep = kMelodyStart + kBarSteps;

// On-time notes stay within this share of a sixteenth (and 30 ms); early and
// late ones land between the two bounds, clear of the judge's edges.
constexpr double kOnTimeShare = 0.35;
constexpr double kOffTimeLow = 0.62;
constexpr double kOffTimeHigh = 0.85;
constexpr double kMaxJitterMs = 30;

struct WrittenNote {
    int midi, step, duration;
};

std::vector<WrittenNote> MelodyNotes(const CMidiSequencer& sequencer)
{
    std::vector<WrittenNote> notes;
    const auto& track = sequencer.tracks[1];
    for (int i = 0; track[i].tick != -1 && i + 1 < CMidiSequencer::kSlots; ++i)
        if ((track[i].status & 0xF0) == kNoteOn) notes.push_back({track[i].data1, track[i].tick, track[i + 1].tick - track[i].tick});
    return notes;
}

std::vector<double> ClickSteps(const CMidiSequencer& sequencer)
{
    std::vector<double> steps;
    const auto& track = sequencer.tracks[0];
    for (int i = 0; track[i].tick != -1; ++i)
        if ((track[i].status & 0xF0) == kNoteOn) steps.push_back(track[i].tick);
    return steps;
}

// The singer's octave: one or two octaves from the written notes (or the
// written octave for a low voice), whichever keeps the melody in the voice.
int SingerShift(const std::vector<WrittenNote>& notes, std::mt19937& random)
{
    int low = 127, high = 0;
    for (const auto& n : notes) {
        low = std::min(low, n.midi);
        high = std::max(high, n.midi);
    }
    std::vector<int> fitting;
    for (int shift : {-12, 0, 12, 24})
        if (low + shift >= 40 && high + shift <= 81) fitting.push_back(shift);
    if (fitting.size() > 1 && std::find(fitting.begin(), fitting.end(), 0) != fitting.end())
        fitting.erase(std::find(fitting.begin(), fitting.end(), 0));   // mostly away from the written octave
    if (fitting.empty()) return 0;
    return fitting[std::uniform_int_distribution<std::size_t>(0, fitting.size() - 1)(random)];
}

}  // namespace

TakePlan PlanTake(const TakeRequest& request)
{
    std::mt19937 random(request.seed * 2654435761u + 17);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };

    // The melody, as the program composes it.
    const int randomizations[] = {0, 0, 20, 50};
    MelodyOptions options;
    options.randomization = randomizations[std::uniform_int_distribution<int>(0, 3)(random)];
    options.melodyRange = std::uniform_int_distribution<int>(3, 13)(random);
    options.instrument = request.sung ? kDefaultInstrument : request.program;
    const auto sequencer = test::ComposeWithSeed(request.seed, options, request.tempo);
    const std::vector<WrittenNote> written = MelodyNotes(*sequencer);

    TakePlan plan;
    const int sixteenth = 15000 / request.tempo;
    TakeTruth& truth = plan.truth;
    truth.name = request.name;
    truth.file = request.name + ".wav";
    truth.sung = request.sung;
    truth.program = request.program;
    truth.tempo = request.tempo;
    truth.sixteenthMs = sixteenth;
    truth.seed = request.seed;
    for (double step : ClickSteps(*sequencer)) plan.clickMs.push_back(step * sixteenth);
    plan.barEndMs = kBarEndStep * sixteenth;
    plan.singerShift = request.sung ? SingerShift(written, random) : 0;

    // A player who rushes or drags a little over the whole take.
    const double bias = uniform(-6, 6);
    const double onTimeLimit = std::min(kMaxJitterMs, kOnTimeShare * sixteenth);
    std::normal_distribution<double> jitter(bias, 10);
    auto onTime = [&] { return std::clamp(jitter(random), -onTimeLimit, onTimeLimit); };
    auto offTime = [&] { return uniform(kOffTimeLow, kOffTimeHigh) * sixteenth; };
    const int baseVelocity = std::uniform_int_distribution<int>(80, 105)(random);

    struct Onset {
        int midi;
        double ms;
    };
    std::vector<Onset> onsets;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const WrittenNote& w = written[i];
        TruthNote n;
        n.step = w.step;
        n.expectedMidi = w.midi;
        n.expectedMs = w.step * sixteenth;
        n.playedMidi = w.midi;
        n.playedMs = n.expectedMs + onTime();

        // Early only with room before it (a rest of three sixteenths from
        // the previous note), late only with room after it, so that no
        // neighbour could take the note for its own.
        const bool roomBefore = i == 0 || written[i - 1].duration >= 3;
        const bool roomAfter = i + 1 == written.size() || w.duration >= 3;
        const double r = uniform(0, 1);
        const double wrongShare = request.sung ? 0.14 : 0.12;
        const double octaveShare = request.sung ? 0 : 0.07;
        if (r < 0.09) {
            n.planted = Planted::Missed;
            n.playedMidi = 0;
            n.playedMs = 0;
        } else if (r < 0.09 + wrongShare) {
            n.planted = Planted::Wrong;
            int offset = (chance(0.55) ? 1 : 2) * (chance(0.5) ? 1 : -1);
            if (w.midi + offset < kLowestGuitarNote) offset = -offset;
            n.playedMidi = w.midi + offset;
        } else if (r < 0.09 + wrongShare + octaveShare) {
            n.planted = Planted::Octave;
            n.playedMidi = w.midi + ((w.midi < 52 || chance(0.5)) ? 12 : -12);
        } else if (r < 0.09 + wrongShare + octaveShare + 0.08 && roomBefore) {
            n.planted = Planted::Early;
            n.playedMs = n.expectedMs - offTime();
        } else if (r < 0.09 + wrongShare + octaveShare + 0.16 && roomAfter) {
            n.planted = Planted::Late;
            n.playedMs = n.expectedMs + offTime();
        }
        if (n.planted != Planted::Missed) onsets.push_back({n.playedMidi, n.playedMs});
        truth.notes.push_back(n);
    }

    // Extra notes sit in the middle of a long note, two sixteenths or more
    // from every note of the melody, and before the last note: the judge
    // counts extras up to a sixteenth after it.
    const int extras = chance(0.6) ? 0 : chance(0.75) ? 1 : 2;
    std::vector<const WrittenNote*> hosts;
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        if (written[i].duration >= 4) hosts.push_back(&written[i]);
    std::shuffle(hosts.begin(), hosts.end(), random);
    for (int k = 0; k < extras && k < static_cast<int>(hosts.size()); ++k) {
        const WrittenNote& host = *hosts[k];
        const double ms = (host.step + host.duration / 2.0) * sixteenth + onTime();
        int midi;
        do midi = std::uniform_int_distribution<int>(45, 72)(random);
        while (midi == host.midi);
        truth.extras.push_back({midi, ms});
        onsets.push_back({midi, ms});
    }
    std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.ms < b.ms; });

    // Each sound lasts until the next one begins, less a short gap as the
    // finger or the breath lets go; the last one to the end of the bar.
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        PlayedSound s;
        s.midi = onsets[i].midi + plan.singerShift;
        s.onsetMs = onsets[i].ms;
        const double end = i + 1 < onsets.size() ? onsets[i + 1].ms : plan.barEndMs + uniform(-0.3, 0.3) * sixteenth;
        const double gap = request.sung ? uniform(20, 70) : uniform(0, 20);
        s.durationMs = std::max(60.0, end - s.onsetMs - gap);
        s.velocity = std::clamp(baseVelocity + std::uniform_int_distribution<int>(-20, 20)(random), 45, 127);
        plan.sounds.push_back(s);
    }
    if (request.sung)
        for (auto& n : truth.notes)
            if (n.planted != Planted::Missed) n.playedMidi += plan.singerShift;
    for (auto& e : truth.extras) e.midi += plan.singerShift;
    return plan;
}

}  // namespace sonnavet::corpus
