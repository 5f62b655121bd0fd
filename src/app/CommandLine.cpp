/*
 * Checks the program's arguments before Qt starts and the SONNAVET_SEED value. ParseCommandLine
 * walks the arguments once: it notes --help and --version, steps over Qt's own options listed in
 * kQtOptions (and their values), and fails at the first other argument. It returns a
 * CommandLineResult. HandleCommandLine builds the argument span after the program name, writes the
 * result's text to stdout or stderr and hands back the exit status, which is empty when the
 * program should start. The build must define the version and application id macros, or the #error
 * lines stop compilation.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdio>

#include "settings/Settings.h"

#ifndef SONNAVET_VERSION
#error "the build defines SONNAVET_VERSION"
#endif
#ifndef SONNAVET_APP_ID
#error "the build defines SONNAVET_APP_ID"
#endif

namespace sonnavet {

namespace {

// The name used in every message, in the usage line and in the version line, whatever the program
// file is called.
constexpr char kProgram[] = "sonnavet";

// Qt's own options that QApplication takes from the command line on Linux. Qt
// accepts them with one dash or two; some also as -name=value.
enum class QtValue { None, Next, NextOrEquals };
// Pairs an option name, without its dashes, with how Qt takes its value: None takes no value, Next
// takes the following argument, and NextOrEquals also accepts name=value.
struct QtOption {
    std::string_view name;
    QtValue value;
};
// ParseCommandLine matches names here exactly; an option that is not listed fails as unknown.
constexpr QtOption kQtOptions[] = {
    {"platform", QtValue::Next},        {"platformpluginpath", QtValue::Next}, {"platformtheme", QtValue::Next},
    {"plugin", QtValue::Next},          {"qwindowgeometry", QtValue::Next},    {"qwindowicon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},    {"display", QtValue::Next},            {"geometry", QtValue::Next},
    {"style", QtValue::NextOrEquals},   {"stylesheet", QtValue::NextOrEquals}, {"session", QtValue::NextOrEquals},
    {"reverse", QtValue::None},         {"widgetcount", QtValue::None},
};

// The argument made safe for a one-line message: control characters become '?'.
std::string Printable(std::string_view arg)
{
    std::string text(arg);
    // Bytes from 0x80 up are kept, so UTF-8 text passes unchanged; only ASCII control bytes and
    // DEL are replaced.
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
                    '?');
    return text;
}

// Status 2, the message on stderr and nothing on stdout, for example "sonnavet: unknown option
// '-x' (try 'sonnavet --help')".
CommandLineResult Failure(const std::string& what)
{
    return {2, {}, std::string(kProgram) + ": " + what + " (try '" + std::string(kProgram) + " --help')\n"};
}

std::string HelpText(std::string_view settingsFolder)
{
    // The width is the longest variable name. With the current table that is SONNAVET_AUDIO_DRIVER
    // at 21 characters, so SONNAVET_SEED (13) gets 21 - 13 + 2 = 10 spaces and every meaning
    // starts in the same column.
    std::size_t width = 0;
    for (const auto& variable : kEnvironmentVariables) width = std::max(width, variable.name.size());

    std::string text = "Usage: " + std::string(kProgram) + " [OPTION]...\n";
    text += "Ear training for guitarists: hear a short random melody, sing it, then play\n"
            "it on the guitar.\n"
            "\n"
            "Options:\n"
            "  -h, --help     show this help and exit\n"
            "  -v, --version  show the version and exit\n"
            "Qt's own options, such as -platform NAME or -style NAME, are passed on to Qt.\n"
            "\n"
            "Environment:\n";
    for (const auto& variable : kEnvironmentVariables) {
        text += "  " + std::string(variable.name) + std::string(width - variable.name.size() + 2, ' ');
        text += std::string(variable.meaning) + "\n";
    }
    text += "\nSettings file:\n  $XDG_CONFIG_HOME/sonnavet/" + std::string(kSettingsFile) +
            " (default ~/.config/sonnavet/" + std::string(kSettingsFile) + ")\n";
    // The path under the heading is the general rule; this line shows the actual file, or says
    // that none is kept.
    if (settingsFolder.empty())
        text += "  here none: no home folder is known, so settings are not kept\n";
    else
        text += "  here " + std::string(settingsFolder) + "/" + std::string(kSettingsFile) + "\n";
    text += "\nMore in the manual page sonnavet(1) and in the program's Help menu.\n";
    return text;
}

}  // namespace

std::optional<std::uint32_t> ParseSeed(const char* value, std::string* problem)
{
    // An unset variable is not a problem: nothing is written to *problem.
    if (!value) return std::nullopt;
    std::string_view text(value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::uint64_t seed = 0;
    // At most ten digits keep the value below 10^10, so the 64-bit sum cannot overflow. The range
    // check after the loop rejects ten-digit values above 4294967295, such as 4294967296.
    bool valid = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        // Any non-digit, including a sign or a blank inside the number, invalidates the whole
        // value.
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        seed = seed * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (valid && seed <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(seed);
    // The message quotes the raw value with its blanks, and control characters show as '?'.
    if (problem)
        *problem = std::string(kProgram) + ": SONNAVET_SEED='" + Printable(value) +
                   "' is not a whole number from 0 to 4294967295; the clock seeds the melodies\n";
    return std::nullopt;
}

std::string_view ProgramVersion() { return SONNAVET_VERSION; }

std::string_view ApplicationId() { return SONNAVET_APP_ID; }

CommandLineResult ParseCommandLine(std::span<const char* const> args, std::string_view settingsFolder)
{
    bool help = false;
    bool version = false;
    // A null entry reads as an empty string, so it fails as the unexpected argument ''.
    const auto at = [&](std::size_t i) { return std::string_view(args[i] ? args[i] : ""); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = at(i);
        // A trailing -- is accepted; anything after it fails, because the program takes no
        // operands.
        if (arg == "--") {  // ends the options; the program takes no other arguments
            if (i + 1 == args.size()) break;
            return Failure("unexpected argument '" + Printable(at(i + 1)) + "'");
        }
        // Help and version are only noted here, so a bad argument later on still fails with 2,
        // even after --help.
        if (arg == "-h" || arg == "--help") {
            help = true;
            continue;
        }
        if (arg == "-v" || arg == "--version") {
            version = true;
            continue;
        }
        // A lone "-" or any word without a leading dash is an operand, which the program never
        // takes.
        if (arg.size() < 2 || arg[0] != '-') return Failure("unexpected argument '" + Printable(arg) + "'");

        // Strips one or two dashes and any =value: "--style=fusion" gives the name "style" with
        // hasEquals set.
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        const bool hasEquals = equals != std::string_view::npos;
        if (hasEquals) name = name.substr(0, equals);
        const auto* option = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                          [&](const QtOption& o) { return o.name == name; });
        // An =value is allowed only for NextOrEquals options: "-style=fusion" passes, but
        // "-platform=xcb" fails as unknown.
        if (option == std::end(kQtOptions) || (hasEquals && option->value != QtValue::NextOrEquals))
            return Failure("unknown option '" + Printable(arg) + "'");
        // Without '=', an option that takes a value consumes the next argument: "-platform xcb"
        // skips "xcb", while "-platform" as the last argument fails.
        if (option->value != QtValue::None && !hasEquals) {
            if (i + 1 == args.size()) return Failure("option '" + Printable(arg) + "' needs a value");
            ++i;  // Qt takes the next argument as the value, whatever it looks like
        }
    }
    // Help wins over version when both are given; either one ends with 0 and its text on stdout.
    if (help) return {0, HelpText(settingsFolder), {}};
    if (version) return {0, std::string(kProgram) + " " + std::string(ProgramVersion()) + "\n", {}};
    // An empty exitStatus tells the caller to start the program.
    return {};
}

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::string_view settingsFolder)
{
    // Skips argv[0]; with no further arguments or a null argv the span is empty, and the program
    // starts.
    const std::span<const char* const> args =
        argc > 1 && argv ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
                         : std::span<const char* const>();
    const CommandLineResult result = ParseCommandLine(args, settingsFolder);
    // The fflush result is checked as well, because fputs alone may only buffer the text.
    if (!result.out.empty() && (std::fputs(result.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0)) {
        // A help text that did not arrive (a full disk, a closed pipe) is not a success.
        std::fprintf(stderr, "%s: could not write to standard output\n", kProgram);
        return 1;
    }
    if (!result.err.empty()) std::fputs(result.err.c_str(), stderr);
    return result.exitStatus;
}

}  // namespace sonnavet
