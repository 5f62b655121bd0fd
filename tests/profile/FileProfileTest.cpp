// What only the file-backed store does: folders, permissions, atomic
// replacement, failures, the cache and the choice of the settings folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"
#include "platform/profile/FileProfile.h"

namespace sonnavet {
namespace {

using test::GiveToUnprivilegedUser;
using test::ListFolder;
using test::PermissionBits;
using test::ReadFile;
using test::RunAsUnprivilegedUser;
using test::TempFolder;
using test::WriteFile;

// Bare settings-file name for the profile calls; the tests resolve it inside the folder given to
// the FileProfile constructor, as the check of folder + "/" + kFile shows.
const std::string kFile = "zelk.ini";
// Existing file with tempo 90 and a comment line; comparing the file to it byte for byte shows a
// refused or failed write left it untouched, and the comment line shows an accepted write keeps
// lines it does not change.
const std::string kOld = "[zelk]\ntempo=90\n; keep me\n";

// Turns a write result into a word so results from inside the unprivileged lambda can be joined
// into one string and checked at once, e.g. "refused 90".
std::string Outcome(bool written) { return written ? "written" : "refused"; }

TEST(FileProfile, CreatesMissingFoldersPrivatelyAndTheFileAs0600)
{
    const TempFolder temp;
    const std::string folder = temp / "config/sonnavet";
    FileProfile profile(folder);
    // No folder exists yet: the read returns the default 120 and, as the stat check requires, must
    // not create the folder.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    struct stat st {};
    EXPECT_NE(::stat(folder.c_str(), &st), 0) << "reading must not create the folder";

    // Under umask 022 a plain create would give folders 0755 and files 0644, so the 0700 and 0600
    // checked below must come from the profile itself; the old mask is restored right after the
    // write so later tests are unaffected.
    const mode_t oldMask = ::umask(022);
    const bool written = profile.WritePrivateProfileString("zelk", "tempo", "120", kFile);
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadFile(folder + "/" + kFile), "[zelk]\ntempo=120\n");
    // Both the missing parent "config" and the settings folder beneath it are created with
    // owner-only access.
    EXPECT_EQ(PermissionBits(temp / "config"), 0700u);
    EXPECT_EQ(PermissionBits(folder), 0700u);
    EXPECT_EQ(PermissionBits(folder + "/" + kFile), 0600u);
    // Only the settings file is left; no temporary file remains beside it.
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{kFile});
}

TEST(FileProfile, ReplacementKeepsThePermissionBitsAndLeavesNoTemporaryFile)
{
    const TempFolder temp;
    WriteFile(temp / kFile, kOld);
    // 0640 differs from the 0600 a fresh file gets, so the check below shows the replacement
    // carries over the old file's mode.
    ASSERT_EQ(::chmod((temp / kFile).c_str(), 0640), 0);
    FileProfile profile(temp.Path());
    ASSERT_TRUE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    // Only the tempo line changes; the comment line from kOld survives.
    EXPECT_EQ(ReadFile(temp / kFile), "[zelk]\ntempo=120\n; keep me\n");
    EXPECT_EQ(PermissionBits(temp / kFile), 0640u);
    EXPECT_EQ(ListFolder(temp.Path()), std::vector<std::string>{kFile});
}

// A writer that puts part of the text into the temporary file and then reports
// failure, as a full disk would.
bool HalfWriter(int fd, std::string_view data)
{
    // Writes the first half through the real helper, e.g. 10 of 20 bytes, so the temporary file
    // really holds partial text when failure is reported.
    FileProfile::WriteAll(fd, data.substr(0, data.size() / 2));
    return false;
}

TEST(FileProfile, FailedWriteLeavesTheOldFileIntact)
{
    const TempFolder temp;
    WriteFile(temp / kFile, kOld);
    // The second argument replaces the writer of file contents, so every write by this profile
    // fails after half its text.
    FileProfile profile(temp.Path(), HalfWriter);
    // This read loads the file before the failing writes, so the reads afterwards show whether the
    // failed edits stayed in memory.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 90);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "volume", "100", kFile));
    // Neither the changed key nor the new key reached the file, and no partial temporary file is
    // left.
    EXPECT_EQ(ReadFile(temp / kFile), kOld);
    EXPECT_EQ(ListFolder(temp.Path()), std::vector<std::string>{kFile});
    // The failed edit is forgotten: reads show what is on disk.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 90);
    // volume existed only in the failed edit, so the default 7 comes back.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "volume", 7, kFile), 7);
}

TEST(FileProfile, FailedFirstWriteCreatesNoFile)
{
    const TempFolder temp;
    FileProfile profile(temp.Path(), HalfWriter);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    // With no old file to keep, a failed write leaves no settings file and no temporary file at
    // all.
    EXPECT_TRUE(ListFolder(temp.Path()).empty());
}

TEST(FileProfile, FolderThatIsARegularFileFailsCleanly)
{
    const TempFolder temp;
    WriteFile(temp / "notafolder", "data");
    // The folder path names a regular file: reads fall back to the default, writes fail, and the
    // nested profile below fails because no folder can be made under a file.
    FileProfile profile(temp / "notafolder");
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "1", kFile));
    FileProfile nested(temp / "notafolder/deeper");
    EXPECT_FALSE(nested.WritePrivateProfileString("zelk", "tempo", "1", kFile));
    EXPECT_EQ(ReadFile(temp / "notafolder"), "data");
}

TEST(FileProfile, SettingsFileThatIsNotARegularFileIsNeverReplaced)
{
    const TempFolder temp;
    // A directory and a FIFO stand where settings files would be; neither is a regular file.
    ASSERT_EQ(::mkdir((temp / kFile).c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((temp / "fifo.ini").c_str(), 0600), 0);
    FileProfile profile(temp.Path());
    for (const std::string& name : {kFile, std::string("fifo.ini")}) {
        // A FIFO must not block the read.
        EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, name), 120) << name;
        EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "1", name)) << name;
    }
    // Both entries remain as they were; nothing was created or swapped in beside them.
    EXPECT_EQ(ListFolder(temp.Path()), (std::vector<std::string>{"fifo.ini", kFile}));
}

TEST(FileProfile, UnwritableFolderLeavesTheOldFileIntact)
{
    const TempFolder temp;
    WriteFile(temp / kFile, kOld);
    // Folder and file go to the unprivileged user, who may still read the file once the folder is
    // 0500 but can neither create nor rename entries in it.
    GiveToUnprivilegedUser(temp.Path());
    GiveToUnprivilegedUser(temp / kFile);
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0500), 0);
    const auto result = RunAsUnprivilegedUser([&] {
        FileProfile profile(temp.Path());
        return Outcome(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile)) + " " +
               std::to_string(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile));
    });
    // The write is refused, and the later read still gives 90: the failed edit is not kept in
    // memory.
    EXPECT_EQ(result, "refused 90");
    EXPECT_EQ(ReadFile(temp / kFile), kOld);
}

TEST(FileProfile, UnreadableFileGivesDefaultsAndIsNotOverwritten)
{
    const TempFolder temp;
    WriteFile(temp / kFile, kOld);
    // 0200 allows writing but not reading, so the user owns a file it cannot read inside a folder
    // it can write.
    ASSERT_EQ(::chmod((temp / kFile).c_str(), 0200), 0);
    GiveToUnprivilegedUser(temp.Path());
    GiveToUnprivilegedUser(temp / kFile);
    const auto result = RunAsUnprivilegedUser([&] {
        FileProfile profile(temp.Path());
        return std::to_string(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile)) + " " +
               Outcome(profile.WritePrivateProfileString("zelk", "tempo", "1", kFile));
    });
    // The unreadable file gives the default 120, and the write is refused since the keys it holds
    // could not be carried over into a new file.
    EXPECT_EQ(result, "120 refused");
    EXPECT_EQ(ReadFile(temp / kFile), kOld);
}

TEST(FileProfile, ReadOnlyFileIsNeverReplaced)
{
    // Settings frozen with chmod 0444 in a folder the user may still write.
    const TempFolder temp;
    const std::string path = temp / kFile;
    WriteFile(path, kOld);
    // 0444 makes the file read-only while its folder stays writable, so replacing the file through
    // the folder would still be possible; the checks below require that it is refused.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    GiveToUnprivilegedUser(temp.Path());
    GiveToUnprivilegedUser(path);
    struct stat before {};
    // The inode recorded here must match afterwards, showing the file was neither replaced nor
    // recreated.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    const auto result = RunAsUnprivilegedUser([&] {
        FileProfile profile(temp.Path());
        std::string r = Outcome(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
        r += " " + Outcome(profile.WritePrivateProfileString("zelk", "volume", "100", kFile));
        r += " " + std::to_string(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile));
        // The folder is writable: another file is written as usual.
        r += " " + Outcome(profile.WritePrivateProfileString("zelk", "tempo", "120", "other.ini"));
        return r;
    });
    // Both writes are refused and tempo still reads 90, yet other.ini is written: the refusal
    // applies to the read-only file only.
    EXPECT_EQ(result, "refused refused 90 written");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_EQ(PermissionBits(path), 0444u);
    EXPECT_EQ(ListFolder(temp.Path()), (std::vector<std::string>{"other.ini", kFile}));
}

TEST(FileProfile, ParsedFileIsCachedUntilTheFileChanges)
{
    const TempFolder temp;
    std::string big;
    // 100000 sections come before [zelk], so finding tempo needs a full parse of a large file.
    for (int i = 0; i < 100000; ++i) big += "[s" + std::to_string(i) + "]\nk=v\n";
    WriteFile(temp / kFile, big + "[zelk]\ntempo=90\n");
    FileProfile profile(temp.Path());
    for (int i = 0; i < 17; ++i) EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 90);
    // Seventeen reads loaded the file once: ReadCount counts loads from disk, and later reads use
    // the cached parse.
    EXPECT_EQ(profile.ReadCount(), 1u);

    // Our own writes keep the cache valid.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(profile.WritePrivateProfileString("zelk", "tempo", std::to_string(100 + i), kFile));
    }
    // 104 is the last of the five written values 100 to 104, returned with ReadCount still 1, so
    // each write updated the cache along with the file.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 104);
    EXPECT_EQ(profile.ReadCount(), 1u);

    // Another program's change is seen.
    WriteFile(temp / kFile, "[zelk]\ntempo=7\n");
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 7);
    EXPECT_EQ(profile.ReadCount(), 2u);
    ::unlink((temp / kFile).c_str());
    // After the file is deleted the read gives the default 0, not the cached 7.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 0);
}

TEST(FileProfile, SymlinkIsReadThroughAndReplacedByAFile)
{
    const TempFolder temp;
    WriteFile(temp / "target.ini", kOld);
    // kFile becomes a relative symbolic link to target.ini.
    ASSERT_EQ(::symlink("target.ini", (temp / kFile).c_str()), 0);
    FileProfile profile(temp.Path());
    // The read follows the link and finds tempo 90 in target.ini.
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 0, kFile), 90);
    ASSERT_TRUE(profile.WritePrivateProfileString("zelk", "tempo", "120", kFile));
    struct stat st {};
    // lstat does not follow links, so S_ISREG shows the link itself was replaced by a regular
    // file, while target.ini still holds kOld.
    ASSERT_EQ(::lstat((temp / kFile).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(temp / kFile), "[zelk]\ntempo=120\n; keep me\n");
    EXPECT_EQ(ReadFile(temp / "target.ini"), kOld);
}

TEST(FileProfile, EmptyFolderReadsDefaultsAndRefusesWrites)
{
    // An empty folder path gives defaults on reads and refuses writes.
    FileProfile profile("");
    EXPECT_EQ(profile.GetPrivateProfileInt("zelk", "tempo", 120, kFile), 120);
    EXPECT_FALSE(profile.WritePrivateProfileString("zelk", "tempo", "1", kFile));
}

TEST(SettingsFolder, ChoiceFromTheEnvironment)
{
    // XDG_CONFIG_HOME is used only when absolute, with a trailing slash dropped; otherwise an
    // absolute HOME gets "/.config/sonnavet"; otherwise the password-database home is used, and if
    // that is empty or relative the result is empty. HOME "/" gives "/.config/sonnavet" with no
    // doubled slash.
    const struct {
        const char* xdg;
        const char* home;
        const char* passwd;
        const char* expected;
    } cases[] = {
        {"/x/conf", "/home/u", "/pw", "/x/conf/sonnavet"},
        {"/x/conf/", "/home/u", "/pw", "/x/conf/sonnavet"},
        {"", "/home/u", "/pw", "/home/u/.config/sonnavet"},
        {"relative/conf", "/home/u", "/pw", "/home/u/.config/sonnavet"},
        {nullptr, "/home/u/", "/pw", "/home/u/.config/sonnavet"},
        {nullptr, nullptr, "/pw", "/pw/.config/sonnavet"},
        {nullptr, "", "/pw", "/pw/.config/sonnavet"},
        {nullptr, "relative", "/pw", "/pw/.config/sonnavet"},
        {nullptr, "/", "/pw", "/.config/sonnavet"},
        {nullptr, nullptr, "", ""},
        {"", nullptr, "relative", ""},
    };
    for (const auto& c : cases) {
        int passwdAsked = 0;
        // The third argument supplies the password-database home; counting its calls shows it is
        // asked only when neither variable gives an absolute path.
        const std::string folder = ChooseSettingsFolder(c.xdg, c.home, [&] {
            ++passwdAsked;
            return std::string(c.passwd);
        });
        const std::string label = std::string(c.xdg ? c.xdg : "(unset)") + " | " + (c.home ? c.home : "(unset)");
        EXPECT_EQ(folder, c.expected) << label;
        // Mirrors the rule: the password database is needed only when neither xdg nor home starts
        // with '/'.
        const bool homeUsable = (c.xdg && c.xdg[0] == '/') || (c.home && c.home[0] == '/');
        EXPECT_EQ(passwdAsked, homeUsable ? 0 : 1) << label;
    }
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string because the pointer from getenv may not stay valid
        // after setenv or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or unsets the variable if it had none, so each scoped block's
    // change ends at its closing brace.
    ~ScopedEnv()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Keeps the caller's pointer, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> old_;
};

TEST(SettingsFolder, DefaultFolderReadsTheRealEnvironment)
{
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/conf");
        EXPECT_EQ(DefaultSettingsFolder(), "/somewhere/conf/sonnavet");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        const ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultSettingsFolder(), "/home/someone/.config/sonnavet");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        const ScopedEnv home("HOME", nullptr);
        // With both variables unset the result depends on the machine's password database, so only
        // its shape is checked.
        const std::string folder = DefaultSettingsFolder();  // from the password database
        EXPECT_TRUE(folder.empty() || (folder.front() == '/' && folder.ends_with("/.config/sonnavet"))) << folder;
    }
}

}  // namespace
}  // namespace sonnavet
