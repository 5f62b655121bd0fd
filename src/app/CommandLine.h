#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sonnavet {

// An environment variable the program reads, as --help and the manual page list it.
struct EnvironmentVariable {
    std::string_view name;
    std::string_view meaning;  // one short line
};

// Every environment variable the program reads. A new one is one line here.
inline constexpr EnvironmentVariable kEnvironmentVariables[] = {
    {"SONNAVET_SOUNDFONT", "General MIDI soundfont (.sf2) to play with"},
    {"SONNAVET_AUDIO_DRIVER", "audio output: pulseaudio, pipewire, alsa or file"},
    {"SONNAVET_AUDIO_FILE", "WAV file that the \"file\" output writes"},
    {"SONNAVET_AUDIO_INPUT", "what \"Listen to Me\" hears: a source name or file:PATH"},
    {"SONNAVET_SEED", "a number that seeds the melodies instead of the clock"},
};

// The program's version and its desktop application id, as the build sets them.
std::string_view ProgramVersion();
std::string_view ApplicationId();

// What the command line asks for: end at once with a status and a text for
// stdout or stderr, or start the program (exitStatus empty).
struct CommandLineResult {
    std::optional<int> exitStatus;
    std::string out;
    std::string err;
};

// Reads the arguments after the program name: --help and --version answer and
// end with 0; Qt's own options (-platform NAME, -style NAME, ...) are left for
// Qt; anything else ends with 2 and a one-line error. settingsFolder is where
// zelk.ini lives here (empty when no home folder is known).
CommandLineResult ParseCommandLine(std::span<const char* const> args, std::string_view settingsFolder);

// The value of SONNAVET_SEED: a whole number from 0 to 4294967295, blanks
// around it allowed. Anything else (or nothing) leaves the clock to seed, with
// a line on stderr when a value was given.
std::optional<std::uint32_t> ParseSeed(const char* value, std::string* problem);

// ParseCommandLine over main's arguments, writing its text. Returns the exit
// status when the program should end without starting.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::string_view settingsFolder);

}  // namespace sonnavet
