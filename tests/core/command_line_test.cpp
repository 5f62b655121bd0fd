/*
 * Tests the command-line parser, which returns an optional exit status plus the text for stdout
 * and stderr. An empty exit status means the program goes on to start, and Qt's own options must
 * pass through untouched. Help and version end with 0 on stdout; every other argument ends with 2
 * and one line on stderr. The help text is built from the settings folder and the
 * environment-variable table. A separate parser reads the seed value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace sonnavet {
namespace {

// The settings folder given to the parser appears in the help text; an empty folder stands for no
// known home.
CommandLineResult Parse(const std::vector<const char*>& args, std::string_view folder = "/home/ann/.config/sonnavet")
{
    return ParseCommandLine(std::span<const char* const>(args.data(), args.size()), folder);
}

std::string Show(const std::vector<const char*>& args)
{
    std::string text;
    // Brackets each argument so that empty ones and spaces show up in failure messages.
    for (const char* arg : args) text += std::string(text.empty() ? "" : " ") + "[" + arg + "]";
    return text;
}

TEST(CommandLine, QtOptionsAndNoArgumentsStartTheProgram)
{
    // Every case must leave exitStatus empty and both outputs empty.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"-platform", "offscreen"},
        {"--platform", "offscreen"},
        {"-style", "Fusion", "-reverse"},
        {"-style=Fusion"},
        {"--stylesheet=my.qss", "-widgetcount"},
        {"-display", ":1", "-geometry", "800x600"},
        {"-qwindowtitle", "--help"},  // Qt takes the word after it as the title
        {"--"},
    };
    for (const auto& args : cases) {
        const CommandLineResult result = Parse(args);
        EXPECT_FALSE(result.exitStatus.has_value()) << Show(args);
        EXPECT_EQ(result.out, "") << Show(args);
        EXPECT_EQ(result.err, "") << Show(args);
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStdoutAndEndWithZero)
{
    struct Case {
        std::vector<const char*> args;
        const char* firstLine;
    };
    // Help wins over version whichever comes first, and a Qt option before it does not stop it.
    const std::vector<Case> cases = {
        {{"--help"}, "Usage: sonnavet [OPTION]..."},
        {{"-h"}, "Usage: sonnavet [OPTION]..."},
        {{"--version", "--help"}, "Usage: sonnavet [OPTION]..."},
        {{"-platform", "offscreen", "--help"}, "Usage: sonnavet [OPTION]..."},
        {{"--version"}, "sonnavet "},
        {{"-v", "-reverse"}, "sonnavet "},
    };
    for (const auto& c : cases) {
        const CommandLineResult result = Parse(c.args);
        EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << Show(c.args);
        EXPECT_TRUE(result.out.starts_with(c.firstLine)) << Show(c.args) << "\n" << result.out;
        EXPECT_EQ(result.err, "") << Show(c.args);
    }
}

TEST(CommandLine, AnythingElseEndsWithTwoAndOneLineOnStderr)
{
    struct Case {
        std::vector<const char*> args;
        const char* named;  // the argument the message quotes
    };
    // Each message must quote the offending argument; a newline in it is shown as '?', which keeps
    // the message to one line.
    const std::vector<Case> cases = {
        {{"--bogus"}, "'--bogus'"},
        {{"-x"}, "'-x'"},
        {{"song.mid"}, "'song.mid'"},
        {{""}, "''"},
        {{"-"}, "'-'"},
        {{"-platform"}, "'-platform' needs a value"},
        {{"-platform=offscreen"}, "'-platform=offscreen'"},  // Qt reads no = form of -platform
        {{"-reverse=yes"}, "'-reverse=yes'"},
        {{"--help", "--bogus"}, "'--bogus'"},  // an error wins over help, whatever the order
        {{"--", "--help"}, "'--help'"},
        {{"--bad\noption"}, "'--bad?option'"},
    };
    for (const auto& c : cases) {
        const CommandLineResult result = Parse(c.args);
        EXPECT_EQ(result.exitStatus, std::optional<int>(2)) << Show(c.args);
        EXPECT_EQ(result.out, "") << Show(c.args);
        EXPECT_TRUE(result.err.starts_with("sonnavet: ")) << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        // Exactly one newline, and it comes last.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    }
}

TEST(CommandLine, HelpListsTheEnvironmentAndTheSettingsFileInEightyColumns)
{
    const std::string help = Parse({"--help"}, "/home/ann/.config/sonnavet").out;
    for (const auto& variable : kEnvironmentVariables) {
        const std::string line = "  " + std::string(variable.name) + " ";
        EXPECT_NE(help.find(line), std::string::npos) << variable.name << "\n" << help;
    }
    EXPECT_NE(help.find("$XDG_CONFIG_HOME/sonnavet/zelk.ini (default ~/.config/sonnavet/zelk.ini)"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("here /home/ann/.config/sonnavet/zelk.ini\n"), std::string::npos) << help;
    std::istringstream lines(help);
    // Every line fits 79 characters, so the help stays within an 80-column terminal.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

    // With no folder the help says so and prints no absolute settings path.
    const std::string homeless = Parse({"--help"}, "").out;
    EXPECT_NE(homeless.find("no home folder is known"), std::string::npos) << homeless;
    EXPECT_EQ(homeless.find("here /"), std::string::npos) << homeless;
}

TEST(CommandLine, SeedIsAWholeNumberOrTheClockSeeds)
{
    struct Case {
        const char* value;
        std::optional<std::uint32_t> seed;
        bool complaint;
    };
    // Unset gives no seed and no complaint. Surrounding whitespace is allowed, and 4294967295 is
    // the largest value a uint32 holds. Overflow, signs, trailing junk, empty text and hex all
    // give no seed and a complaint.
    const Case cases[] = {
        {nullptr, std::nullopt, false}, {"7", 7u, false},           {" 42\t", 42u, false},
        {"0", 0u, false},               {"4294967295", 4294967295u, false},
        {"4294967296", std::nullopt, true}, {"99999999999", std::nullopt, true}, {"-1", std::nullopt, true},
        {"12abc", std::nullopt, true},  {"", std::nullopt, true},   {"0x10", std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(ParseSeed(c.value, &problem), c.seed) << (c.value ? c.value : "(unset)");
        // The complaint text is checked only for being present or absent.
        EXPECT_EQ(!problem.empty(), c.complaint) << (c.value ? c.value : "(unset)") << ": " << problem;
    }
}

}  // namespace
}  // namespace sonnavet
