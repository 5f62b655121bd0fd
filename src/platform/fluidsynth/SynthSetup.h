#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fluidsynth.h>

namespace sonnavet {

constexpr double kSynthSampleRate = 44100.0;

// The soundfonts to try, in order: `preferred` (the user's choice, skipped when
// empty), then the General MIDI soundfonts that Debian installs.
std::vector<std::string> SoundFontCandidates(const std::string& preferred);

// The first candidate that exists as a regular file.
std::optional<std::string> FirstExistingFile(const std::vector<std::string>& candidates);

// A quick look at the file's chunks, without reading the samples: a RIFF form
// "sfbk" that fits in the file, with its INFO, sdta and pdta lists and the nine
// preset, instrument and sample tables of whole records. So a wrong, cut-short
// or garbled file fails at once instead of later on the loading thread. Empty
// when the file looks right, else what is wrong with it.
std::string SoundFontProblem(const std::string& path);

// Keeps FluidSynth's informational and warning messages quiet; errors go to
// stderr. Affects the whole process; safe to call more than once.
void QuietFluidSynthLog();

struct FluidSettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct FluidSynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
using FluidSettingsPtr = std::unique_ptr<fluid_settings_t, FluidSettingsDeleter>;
using FluidSynthPtr = std::unique_ptr<fluid_synth_t, FluidSynthDeleter>;

// Settings for a small, cheap synthesizer: samples are read only for the
// instruments in use, no chorus or reverb (they cost CPU even in silence),
// modest polyphony.
FluidSettingsPtr NewSynthSettings();

// A synthesizer on `settings` with every channel melodic (the program plays
// melodic instruments only, channel 9 included). Null on failure.
FluidSynthPtr NewSynth(fluid_settings_t* settings);

// Loads the soundfont without selecting any preset. Returns false on failure.
bool LoadSoundFont(fluid_synth_t* synth, const std::string& path);

}  // namespace sonnavet
