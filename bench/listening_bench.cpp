// Hears every take of the listening corpus (make_listening_corpus) through
// NoteDetector, fed in blocks of 10 to 50 ms stamped as the capture stream
// stamps them, and measures how well the notes were heard: notes found with
// the right pitch, onset error, false notes, detection delay, and the CPU
// time of listening as a share of one core.
//
//   listening_bench FOLDER [--verbose]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus/CorpusTruth.h"
#include "listening/NoteDetector.h"
#include "tests/fluidsynth/AudioAnalysis.h"

using namespace sonnavet;
using namespace sonnavet::corpus;

namespace {

// Every block stamp and every expected click is this value plus time from the file's start, and
// heard onsets subtract it again, so all reported times come out as milliseconds from the file's
// first sample.
constexpr std::int64_t kStreamStartNs = 5'000'000'000'000;   // any point of the monotonic clock
constexpr double kMatchMs = 60;                                // a heard note this close is the played one
// Sixteenth steps, counted from the file's start, at which the count-in clicks sound. They are
// turned into stream times for ExpectClicks, and later used to label a false note that lies near a
// click.
constexpr int kClickSteps[] = {0, 8, 16, 20, 24, 28, 32, 36, 40, 44};

// Counts only the calling thread's CPU time, so the Process calls are measured without the other
// threads of the process.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One note as the detector reported it, with two times: its onset and the stream time at which it
// became available. Their use gives both the onset error and the detection delay.
struct Reported {
    HeardNote note;
    double ms = 0;          // onset from the file's start
    double reportMs = 0;    // stream time when Process returned it
};

// Running totals for one group of takes. The onset errors are signed (heard minus played) and the
// delays are report time minus played onset, both in ms.
struct Tally {
    int played = 0, found = 0, rightPitch = 0, falseInBar = 0, falseBefore = 0;
    std::map<std::string, int> failures;   // what went wrong, by kind
    std::vector<double> onsetErrors, delays;
    double audioSeconds = 0, cpuSeconds = 0;
};

// Returns the upper middle value for an even count, so {1,2,3,4} gives 3. An empty list gives NaN,
// which Print shows as nan.
double Median(std::vector<double> v)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nearest rank found by rounding p·(n−1): with 10 values and p = 0.9, lround(8.1) = 8 picks the
// ninth smallest. An empty list gives NaN.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

// A voice sings an octave or two from the written note, so sung takes compare pitch class only.
// The double modulo keeps negative differences right: 48 against 60 gives −12 % 12 = 0, a match.
// Guitar notes must match exactly.
bool SamePitch(int a, int b, bool sung)
{
    return sung ? ((a - b) % 12 + 12) % 12 == 0 : a == b;
}

// Percentages divide by at least 1 played note and the CPU share by at least 1 ns of audio, so an
// empty tally prints zeros instead of dividing by zero.
void Print(const char* label, const Tally& t)
{
    std::vector<double> absErrors;
    for (double e : t.onsetErrors) absErrors.push_back(std::fabs(e));
    std::printf("%-14s played %4d  found %6.2f%%  right pitch %6.2f%%  onset err median %5.1f ms p90 %5.1f ms"
                "  false notes in bar %3d before %3d  delay median %5.1f ms p90 %5.1f ms  cpu %.2f%%\n",
                label, t.played, 100.0 * t.found / std::max(1, t.played), 100.0 * t.rightPitch / std::max(1, t.played),
                Median(absErrors), Percentile(absErrors, 0.9), t.falseInBar, t.falseBefore, Median(t.delays),
                Percentile(t.delays, 0.9), 100 * t.cpuSeconds / std::max(1e-9, t.audioSeconds));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: listening_bench FOLDER [--verbose]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Only an exact --verbose as the second argument turns on verbose output; any other argument
    // is ignored.
    const bool verbose = argc > 2 && std::strcmp(argv[2], "--verbose") == 0;
    std::vector<TakeTruth> takes;
    std::string error;
    if (!ReadTruth(folder + "/truth.txt", &takes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::map<std::string, Tally> tallies;
    // A fixed seed makes the block sizes repeat from run to run. The one generator runs on across
    // all takes, so a take's blocks depend on the takes read before it.
    std::mt19937 blockRandom(7);
    for (const TakeTruth& take : takes) {
        test::WavFile wav;
        if (!test::ReadWav(folder + "/" + take.file, &wav) || wav.channels != 1) {
            std::fprintf(stderr, "cannot read %s\n", take.file.c_str());
            return 1;
        }
        std::string why;
        // A new detector for each take, so no state carries over from the previous file.
        auto detector = NoteDetector::Create(wav.sampleRate, &why);
        if (!detector) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        detector->SetSound(take.sung ? NoteDetector::Sound::Voice : NoteDetector::Sound::Guitar);
        // The program knows when its clicks sound: the count-in's steps, from the file's start.
        std::vector<std::int64_t> clicks;
        // Each click is at step × sixteenthMs after the stream start, in ns. For example, step 8
        // at a 125 ms sixteenth lands 1000 ms in.
        for (int step : kClickSteps) clicks.push_back(kStreamStartNs + static_cast<std::int64_t>(step) * take.sixteenthMs * 1'000'000);
        detector->ExpectClicks(clicks);

        const double nsPerFrame = 1e9 / wav.sampleRate;
        std::vector<Reported> heard;
        std::vector<HeardNote> notes;
        double cpu = 0;
        std::uniform_int_distribution<int> blockMs(10, 50);
        // The blocks are 10 to 50 ms of frames, with the last one cut to what is left; 37 ms at
        // 44100 Hz is 1631 frames after integer division.
        for (std::size_t at = 0; at < wav.samples.size();) {
            const auto frames = std::min<std::size_t>(wav.samples.size() - at,
                                                      static_cast<std::size_t>(blockMs(blockRandom) * wav.sampleRate / 1000));
            // The stamp of the block's first frame comes from the frames fed so far, not from a
            // wall clock, as a capture stream would stamp it.
            const auto stamp = kStreamStartNs + static_cast<std::int64_t>(std::llround(static_cast<double>(at) * nsPerFrame));
            notes.clear();
            const double before = ThreadCpuSeconds();
            detector->Process(wav.samples.data() + at, static_cast<int>(frames), stamp, notes);
            cpu += ThreadCpuSeconds() - before;
            at += frames;
            // The end of the audio fed so far stands for the moment the block's notes were
            // reported.
            const double endMs = static_cast<double>(at) * 1000 / wav.sampleRate;
            for (const auto& n : notes) heard.push_back({n, static_cast<double>(n.onsetNs - kStreamStartNs) / 1e6, endMs});
        }

        // What was played: the melody notes not missed, and the extras.
        struct Played {
            int midi;
            double ms;
            const char* what;
        };
        std::vector<Played> played;
        // Missed notes are not played and must not be found. Wrong or octave-off plants keep their
        // playedMidi, so the pitch is judged against what was played rather than what was written.
        for (const auto& n : take.notes)
            if (n.planted != Planted::Missed) played.push_back({n.playedMidi, n.playedMs, PlantedName(n.planted)});
        for (const auto& e : take.extras) played.push_back({e.midi, e.ms, "extra"});

        // The groups are the condition ("clean" or "noisy" for guitars), with sung takes split
        // into "sung room" and "sung dry".
        const std::string group = take.condition + (take.sung ? (take.room ? " room" : " dry") : "");
        for (Tally* t : {&tallies[group], &tallies["all"]}) {
            t->audioSeconds += static_cast<double>(wav.samples.size()) / wav.sampleRate;
            t->cpuSeconds += cpu;
        }
        // Marks the heard notes already paired, so one heard note cannot count for two played
        // ones.
        std::vector<bool> used(heard.size(), false);
        // Pairing is greedy, in the order of the played list: each played note takes the nearest
        // unused heard note within kMatchMs. An earlier entry can therefore take a heard note that
        // lies closer to a later one.
        for (const auto& p : played) {
            int best = -1;
            for (std::size_t i = 0; i < heard.size(); ++i)
                if (!used[i] && std::fabs(heard[i].ms - p.ms) <= kMatchMs &&
                    (best < 0 || std::fabs(heard[i].ms - p.ms) < std::fabs(heard[static_cast<std::size_t>(best)].ms - p.ms)))
                    best = static_cast<int>(i);
            for (Tally* t : {&tallies[group], &tallies["all"]}) {
                ++t->played;
                // A played note with no match still counts in played, lowering the found share.
                if (best < 0) continue;
                const Reported& r = heard[static_cast<std::size_t>(best)];
                ++t->found;
                if (SamePitch(r.note.midi, p.midi, take.sung)) ++t->rightPitch;
                t->onsetErrors.push_back(r.ms - p.ms);
                t->delays.push_back(r.reportMs - p.ms);
            }
            if (best >= 0) used[static_cast<std::size_t>(best)] = true;
            std::string failure;
            if (best < 0) failure = "not heard";
            else if (!SamePitch(heard[static_cast<std::size_t>(best)].note.midi, p.midi, take.sung))
                failure = "heard " + std::to_string(heard[static_cast<std::size_t>(best)].note.midi - p.midi);
            if (!failure.empty())
                for (Tally* t : {&tallies[group], &tallies["all"], &tallies["p" + std::to_string(take.program)]}) ++t->failures[failure];
            if (verbose && (best < 0 || !SamePitch(heard[static_cast<std::size_t>(best)].note.midi, p.midi, take.sung)))
                std::printf("%s: played %d (%s) at %.0f ms: %s\n", take.name.c_str(), p.midi, p.what, p.ms,
                            best < 0 ? "not heard"
                                     : ("heard " + std::to_string(heard[static_cast<std::size_t>(best)].note.midi)).c_str());
        }
        // Stands 31 sixteenths from the file's start; at a 125 ms sixteenth that is 3875 ms.
        // Unmatched notes before it count as false notes before the bar.
        const double barStartMs = 32.0 * take.sixteenthMs - take.sixteenthMs;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (used[i]) continue;
            for (Tally* t : {&tallies[group], &tallies["all"]}) ++(heard[i].ms < barStartMs ? t->falseBefore : t->falseInBar);
            // What the false note was near: a played note (heard twice), a click, or nothing.
            std::string kind = "false: other";
            // The later checks overwrite the label, so a click wins over a played note. The
            // played-note window runs from 60 ms before a played onset to 250 ms after it.
            for (const auto& p : played)
                if (heard[i].ms - p.ms > -kMatchMs && heard[i].ms - p.ms < 250) kind = "false: after a played note";
            // A click is assumed to be heard about 5 ms after its step; a false note within 40 ms
            // of that is put down to the click.
            for (int step : kClickSteps)
                if (std::fabs(heard[i].ms - step * take.sixteenthMs - 5) < 40) kind = "false: at a click";
            for (Tally* t : {&tallies[group], &tallies["all"], &tallies["p" + std::to_string(take.program)]}) ++t->failures[kind];
            if (verbose)
                std::printf("%s: false note %d at %.0f ms\n", take.name.c_str(), heard[i].note.midi, heard[i].ms);
        }
    }
    // The map prints in label order. Tallies with no played notes (the per-program ones) are
    // skipped.
    for (const auto& [label, t] : tallies)
        if (t.played) Print(label.c_str(), t);
    if (verbose)
        for (const auto& [label, t] : tallies) {
            std::printf("%-14s", label.c_str());
            for (const auto& [kind, n] : t.failures) std::printf("  %s: %d", kind.c_str(), n);
            std::printf("\n");
        }
    return 0;
}
