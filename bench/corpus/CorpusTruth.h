#pragma once

#include <string>
#include <vector>

namespace sonnavet::corpus {

// What the player did for one note of the melody, as planted in the take.
enum class Planted { Right, Early, Late, Wrong, Octave, Missed };

const char* PlantedName(Planted planted);

struct TruthNote {
    int step = 0;              // sixteenth step of the sequence, 32 to 47
    int expectedMidi = 0;
    double expectedMs = 0;     // step × sixteenth, from the file's start
    Planted planted = Planted::Right;
    int playedMidi = 0;        // nearest note of what sounded; 0 when missed
    double playedMs = 0;       // when its sound began
};

// A note the player added that belongs to no note of the melody.
struct TruthExtra {
    int midi = 0;
    double ms = 0;
};

struct TakeTruth {
    std::string name;
    std::string file;          // WAV file name within the corpus folder
    std::string condition;     // "clean", "noisy" (room noise and reverb) or "sung"
    bool sung = false;         // judged as Sing Alone: pitch class only
    bool room = false;         // recorded in a room: reverb and noise 20 dB under the player
    int program = 0;           // General MIDI program that played it
    int tempo = 120;
    int sixteenthMs = 125;     // 15000 / tempo, truncated as the sequencer does
    unsigned seed = 0;         // of the melody generator
    std::vector<TruthNote> notes;
    std::vector<TruthExtra> extras;
};

// One line per take, note and extra, "key=value" fields.
bool WriteTruth(const std::string& path, const std::vector<TakeTruth>& takes);
// False with a reason when the file is missing or malformed.
bool ReadTruth(const std::string& path, std::vector<TakeTruth>* takes, std::string* error);

}  // namespace sonnavet::corpus
