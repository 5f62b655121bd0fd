// The private-profile functions as the program sees them, run over both the
// file-backed and the in-memory store: both must behave the same.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "TempFolder.h"
#include "platform/profile/FileProfile.h"
#include "platform/profile/MemoryProfile.h"

namespace sonnavet {
namespace {

// One store under test with access to the raw text of its files.
class Store {
public:
    virtual ~Store() = default;
    // Get gives the profile under test, while Text and SetText reach the stored text without going
    // through it, so tests can seed files and compare exact bytes such as CR LF and a byte-order
    // mark.
    virtual Profile& Get() = 0;
    virtual std::optional<std::string> Text(const std::string& fileName) = 0;
    virtual void SetText(const std::string& fileName, const std::string& text) = 0;
};

class MemoryStore : public Store {
public:
    Profile& Get() override { return profile_; }
    // Both calls go to MemoryProfile's own hooks for raw text.
    std::optional<std::string> Text(const std::string& fileName) override { return profile_.Text(fileName); }
    void SetText(const std::string& fileName, const std::string& text) override { profile_.SetText(fileName, text); }

private:
    MemoryProfile profile_;
};

class FileStore : public Store {
public:
    Profile& Get() override { return profile_; }
    // The file on disk is read and written directly, past the profile and its cache, as another
    // program would.
    std::optional<std::string> Text(const std::string& fileName) override { return test::ReadFile(folder_ / fileName); }
    void SetText(const std::string& fileName, const std::string& text) override
    {
        test::WriteFile(folder_ / fileName, text);
    }

private:
    test::TempFolder folder_;
    // Declared after folder_, so the folder is built first and its Path() is ready when the
    // profile is constructed; swapping the two declarations would break that order.
    FileProfile profile_{folder_.Path()};
};

struct StoreKind {
    const char* name;
    // Builds a fresh store; SetUp calls it once per test, so no test sees another's files.
    std::function<std::unique_ptr<Store>()> make;
};

// Lets gtest print a parameter by its name.
void PrintTo(const StoreKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class ProfileSemantics : public testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { store_ = GetParam().make(); }
    Profile& profile() { return store_->Get(); }
    std::unique_ptr<Store> store_;
};

const std::string kFile = "zelk.ini";

TEST_P(ProfileSemantics, MissingFileOrKeyGivesTheDefaults)
{
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "positions", "0", 1024, kFile), "0");
    // The file now exists, but [zelk] has no tempo or positions, and tempo in [x] does not count,
    // so the defaults still come back.
    store_->SetText(kFile, "[zelk]\nother=1\n[x]\ntempo=5\n");
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "positions", "0", 1024, kFile), "0");
    EXPECT_EQ(store_->Text(kFile), "[zelk]\nother=1\n[x]\ntempo=5\n");  // reading writes nothing
}

TEST_P(ProfileSemantics, IntegersReadFromTheValue)
{
    // Values covering a sign, surrounding spaces, an empty value, no digits, overflow and trailing
    // letters.
    store_->SetText(kFile, "[zelk]\nmidiInstrument=-1\ntempo= 500 \nempty=\ntext=abc\nhuge=99999999999\nmix=12ab\n");
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "midiInstrument", 26, kFile), -1);
    // Section and key match regardless of case, and the spaces around 500 are ignored.
    EXPECT_EQ(profile().GetPrivateProfileInt("ZELK", "TEMPO", 120, kFile), 500);
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "empty", 7, kFile), 7);
    // An empty value falls back to the default 7, but a value with no digits reads as 0.
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "text", 7, kFile), 0);
    // 99999999999 does not fit in an int and is clamped to 2147483647.
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "huge", 7, kFile), 2147483647);
    // Digits are read up to the first non-digit, so "12ab" gives 12.
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "mix", 7, kFile), 12);
}

TEST_P(ProfileSemantics, OneMatchingPairOfQuotesIsDiscardedOnReading)
{
    struct Case {
        const char* stored;
        int asInt;         // read with the default 7
        const char* asText;
    };
    // One pair is removed only when the trimmed value starts and ends with the same quote: "'90\""
    // keeps both, "\"'3'\"" keeps the inner pair, and "\" 12 \"" keeps its inner spaces yet reads
    // as 12.
    const Case cases[] = {
        {"\"90\"", 90, "90"},          {"'5'", 5, "5"},           {" \"90\" ", 90, "90"},
        {"\"\"", 7, ""},               {"''", 7, ""},             {"\"", 0, "\""},
        {"\"90", 0, "\"90"},           {"90\"", 90, "90\""},     {"'90\"", 0, "'90\""},
        {"\" 12 \"", 12, " 12 "},      {"\"'3'\"", 0, "'3'"},     {"'0 2'", 0, "0 2"},
        {"a\"b\"", 0, "a\"b\""},
    };
    // The cut key holds a quoted six-letter value for the buffer check further down.
    std::string text = "[zelk]\ncut=\"abcdef\"\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].stored + "\n";
    store_->SetText(kFile, text);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(profile().GetPrivateProfileInt("zelk", key, 7, kFile), cases[i].asInt) << cases[i].stored;
        EXPECT_EQ(profile().GetPrivateProfileString("zelk", key, "d", 1024, kFile), cases[i].asText) << cases[i].stored;
    }
    // Quotes come off before the value is cut to the buffer, and the file keeps them.
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "cut", "d", 4, kFile), "abc");
    // Reading changes nothing: the stored text, quotes included, is byte for byte as seeded.
    EXPECT_EQ(store_->Text(kFile), text);
}

TEST_P(ProfileSemantics, StringsAreCutToTheBuffer)
{
    const std::string longList(3000, '1');
    store_->SetText(kFile, "[zelk]\npositions=" + longList + "\nbeats=\n");
    // A buffer of 1024 holds 1023 characters plus the terminator, so 3000 ones come back as 1023.
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "positions", "0", 1024, kFile), longList.substr(0, 1023));
    // An empty stored value is returned as empty, not replaced by the default "0".
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "beats", "0", 1024, kFile), "");
    // The default is cut to the buffer too: "abcdef" with size 4 gives "abc".
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "missing", "abcdef", 4, kFile), "abc");
}

TEST_P(ProfileSemantics, FirstSaveCreatesTheFileWithKeysInWritingOrder)
{
    const char* keys[] = {"totalPracticeTime", "positions", "beats", "tempo", "midiInstrument"};
    const char* values[] = {"0", "0 2", "", "120", "-1"};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(profile().WritePrivateProfileString("zelk", keys[i], values[i], kFile));
    // The new file gets one section with keys in call order and LF endings; the empty value is
    // written as "beats=".
    EXPECT_EQ(store_->Text(kFile), "[zelk]\ntotalPracticeTime=0\npositions=0 2\nbeats=\ntempo=120\nmidiInstrument=-1\n");
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "midiInstrument", 26, kFile), -1);
    EXPECT_EQ(profile().GetPrivateProfileString("zelk", "beats", "0", 1024, kFile), "");
}

TEST_P(ProfileSemantics, SaveKeepsOtherSectionsUnknownKeysAndComments)
{
    // A byte-order mark, a comment, CR LF endings, another section, and the section and key
    // spelled "Zelk" and "Tempo".
    const std::string before = "\xEF\xBB\xBF; my notes\r\n[window]\r\nx=5\r\n\r\n[Zelk]\r\nTempo=90\r\nmine=yes\r\n";
    store_->SetText(kFile, before);
    EXPECT_TRUE(profile().WritePrivateProfileString("zelk", "tempo", "120", kFile));
    EXPECT_TRUE(profile().WritePrivateProfileString("zelk", "volume", "100", kFile));
    // Tempo is replaced in place with the file's own spelling, volume is appended at the end of
    // [Zelk] with CR LF, and everything else is unchanged.
    EXPECT_EQ(store_->Text(kFile),
              "\xEF\xBB\xBF; my notes\r\n[window]\r\nx=5\r\n\r\n[Zelk]\r\nTempo=120\r\nmine=yes\r\nvolume=100\r\n");
}

TEST_P(ProfileSemantics, RefusedWritesChangeNothing)
{
    store_->SetText(kFile, "[zelk]\ntempo=120\n");
    // A value with line breaks and a key containing '=' could not be stored as one key=value line,
    // so both writes are refused and the file and reads stay as they were.
    EXPECT_FALSE(profile().WritePrivateProfileString("zelk", "tempo", "1\n[zelk]\ntempo=2", kFile));
    EXPECT_FALSE(profile().WritePrivateProfileString("zelk", "a=b", "1", kFile));
    EXPECT_EQ(store_->Text(kFile), "[zelk]\ntempo=120\n");
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 0, kFile), 120);
}

TEST_P(ProfileSemantics, FileNamesMustBeBare)
{
    // A path separator, a parent or current folder reference, or an empty name is refused for
    // writes, and reads give the default.
    for (const std::string name : {"../zelk.ini", "sub/zelk.ini", "/tmp/zelk.ini", "..", ".", ""}) {
        EXPECT_FALSE(profile().WritePrivateProfileString("zelk", "tempo", "1", name)) << name;
        EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 9, name), 9) << name;
        EXPECT_EQ(profile().GetPrivateProfileString("zelk", "tempo", "d", 10, name), "d") << name;
    }
    // A leading dot alone is allowed.
    EXPECT_TRUE(profile().WritePrivateProfileString("zelk", "tempo", "1", ".zelk.ini"));
}

TEST_P(ProfileSemantics, FilesAreSeparate)
{
    EXPECT_TRUE(profile().WritePrivateProfileString("zelk", "tempo", "1", "a.ini"));
    EXPECT_TRUE(profile().WritePrivateProfileString("zelk", "tempo", "2", "b.ini"));
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 0, "a.ini"), 1);
    EXPECT_EQ(profile().GetPrivateProfileInt("zelk", "tempo", 0, "b.ini"), 2);
}

// Each test runs once per store kind, named after the kind, e.g. Memory or File.
INSTANTIATE_TEST_SUITE_P(Stores, ProfileSemantics,
                         testing::Values(StoreKind{"Memory", [] { return std::make_unique<MemoryStore>(); }},
                                         StoreKind{"File", [] { return std::make_unique<FileStore>(); }}),
                         [](const testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

TEST(MemoryProfile, CountsWritesAndCanFailThem)
{
    MemoryProfile profile;
    EXPECT_EQ(profile.Text(kFile), std::nullopt);
    EXPECT_TRUE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    EXPECT_TRUE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    // An empty key is refused, yet WriteCount includes it: three calls counted for two accepted
    // writes and one refused.
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "", "1", kFile));
    EXPECT_EQ(profile.WriteCount(), 3u);
    EXPECT_EQ(profile.WriteCount(kFile), 3u);
    EXPECT_EQ(profile.WriteCount("other.ini"), 0u);

    // From here every write fails, while the text and reads stay as they were before.
    profile.SetFailWrites(true);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "90", kFile));
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "volume", "90", kFile));
    EXPECT_EQ(profile.Text(kFile), "[zelk]\ntempo=120\n");
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 120);
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "volume", 7, kFile), 7);
    // The two failed writes are counted as well, giving 5.
    EXPECT_EQ(profile.WriteCount(), 5u);
}

TEST(MemoryProfile, UnreadableFileGivesDefaultsAndRefusesWrites)
{
    MemoryProfile profile;
    profile.SetText(kFile, "[zelk]\ntempo=90\n");
    // Marking the file unreadable makes reads give defaults and writes fail, until it is cleared
    // below.
    profile.SetUnreadable(kFile, true);
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "1", kFile));
    profile.SetUnreadable(kFile, false);
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 90);
    // Remove deletes the stored text, so Text gives nullopt and reads give the default.
    profile.Remove(kFile);
    EXPECT_EQ(profile.Text(kFile), std::nullopt);
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
}

}  // namespace
}  // namespace sonnavet
