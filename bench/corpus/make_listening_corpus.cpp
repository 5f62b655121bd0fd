// Renders the listening corpus into FOLDER (created if missing): WAV files
// (mono, 16 bit, 44.1 kHz, starting at the first count-in click) and
// truth.txt, what each take's player did for every melody note.
//
// Melodies are the program's own (MelodyGenerator, ClassicRandom seeded per
// take), at tempos spread over 50 to 200. Guitar takes are played on the
// eight General MIDI guitars, each take twice: dry and clean, and in a small
// room (reverb, room noise 20 dB under the player). Sung takes are sung by a
// voice an octave or two from the written notes, with vibrato, drift and
// scoops, half of them in the room. The player's timing wanders (within
// 30 ms), velocities spread, and some notes are planted wrong (a semitone or
// two), an octave off, early or late (beyond half a sixteenth, within one),
// missed, or added. The count-in clicks sound through the whole take as a
// microphone hears the speakers.
//
//   make_listening_corpus FOLDER [--per-program N] [--sung N] [--seeds-from S]
//
// 10 takes per guitar and 40 sung by default, seeded from 1000 (guitars) and
// 5000 (voices). Another --seeds-from gives takes the detector was never
// tuned on: other melodies, performances and tempos.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/corpus/CorpusTruth.h"
#include "bench/corpus/TakePlan.h"
#include "bench/corpus/TakeRenderer.h"
#include "bench/corpus/WavWriter.h"

using namespace sonnavet::corpus;

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kFirstGuitar = 24;   // nylon, steel, jazz, clean, muted, overdriven, distortion, harmonics
constexpr int kGuitars = 8;
constexpr int kVoices[] = {53, 54, 85};   // Voice Oohs, Synth Voice, Lead 6 (voice)
constexpr double kGoldenRatio = 0.6180339887498949;

// Tempos spread evenly over 50 to 200 whatever the number of takes.
int Tempo(int index, double start)
{
    const double share = std::fmod(start + index * kGoldenRatio, 1.0);
    return 50 + static_cast<int>(std::lround(150 * share));
}

int Usage()
{
    std::fprintf(stderr, "usage: make_listening_corpus FOLDER [--per-program N] [--sung N] [--seeds-from S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string folder = argv[1];
    int perProgram = 10, sung = 40;
    unsigned firstSeed = 1000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--per-program") == 0) perProgram = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sung") == 0) sung = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seeds-from") == 0) firstSeed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else return Usage();
    }

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    auto renderer = TakeRenderer::Create(kSoundFont);
    if (!renderer) {
        std::fprintf(stderr, "cannot load %s\n", kSoundFont);
        return 1;
    }

    // The default seeds keep the tempos they always had.
    const double tempoStart = std::fmod((firstSeed - 1000) * kGoldenRatio, 1.0);
    std::vector<TakeTruth> truths;
    auto write = [&](const TakePlan& plan, bool room, unsigned renderSeed) {
        const std::vector<float> samples = renderer->Render(plan, room, renderSeed);
        if (!WriteMonoWav(folder + "/" + plan.truth.file, samples, TakeRenderer::kSampleRate)) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), plan.truth.file.c_str());
            std::exit(1);
        }
        truths.push_back(plan.truth);
    };

    for (int p = 0; p < kGuitars; ++p) {
        for (int k = 0; k < perProgram; ++k) {
            const int index = p * perProgram + k;
            char name[64];
            TakeRequest request;
            request.program = kFirstGuitar + p;
            request.tempo = Tempo(index, tempoStart);
            request.seed = firstSeed + static_cast<unsigned>(index);
            for (bool room : {false, true}) {
                std::snprintf(name, sizeof name, "g%03d-p%d-t%d-%s", index, request.program, request.tempo, room ? "room" : "clean");
                request.name = name;
                TakePlan plan = PlanTake(request);
                plan.truth.condition = room ? "noisy" : "clean";
                plan.truth.room = room;
                write(plan, room, request.seed * 2 + room);
            }
        }
    }
    for (int k = 0; k < sung; ++k) {
        TakeRequest request;
        request.program = kVoices[k % 3];
        request.tempo = Tempo(k, tempoStart + 0.3);
        request.seed = firstSeed + 4000 + static_cast<unsigned>(k);
        request.sung = true;
        const bool room = k % 2 == 1;
        char name[64];
        std::snprintf(name, sizeof name, "s%03d-p%d-t%d-%s", k, request.program, request.tempo, room ? "room" : "clean");
        request.name = name;
        TakePlan plan = PlanTake(request);
        plan.truth.condition = "sung";
        plan.truth.room = room;
        write(plan, room, request.seed * 2 + room);
    }

    if (!WriteTruth(folder + "/truth.txt", truths)) {
        std::fprintf(stderr, "cannot write %s/truth.txt\n", folder.c_str());
        return 1;
    }
    std::printf("%zu takes in %s\n", truths.size(), folder.c_str());
    return 0;
}
