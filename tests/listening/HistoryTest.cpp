// The practice history on real SQLite files: what is written, the schema's
// versions, and every way the file can be unusable.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TempFolder.h"
#include "listening/History.h"
#include "tests/support/PollUntil.h"

namespace sonnavet {
namespace {

using test::GiveToUnprivilegedUser;
using test::ListFolder;
using test::PermissionBits;
using test::ReadFile;
using test::RunAsUnprivilegedUser;
using test::TempFolder;
using test::WriteFile;

using Rows = std::vector<std::vector<std::string>>;

constexpr double kPatienceSeconds = 20;   // only against a hang, never reached when all is well

// Collects the failures the writer thread reports.
class Failures {
public:
    // The callback captures this, so Failures must outlive the History it is given to; each test
    // declares it before the History.
    History::FailureCallback Callback()
    {
        return [this](const HistoryFailure& failure) {
            // The writer thread appends here while the test thread reads List, hence the mutex.
            const std::lock_guard lock(mutex_);
            list_.push_back(failure);
        };
    }
    std::vector<HistoryFailure> List()
    {
        // Returns a copy, so callers iterate without holding the lock.
        const std::lock_guard lock(mutex_);
        return list_;
    }
    std::size_t Count() { return List().size(); }

private:
    std::mutex mutex_;
    std::vector<HistoryFailure> list_;
};

const char* ProblemName(HistoryProblem problem)
{
    // Other, and any value outside the enum, falls through to "other" after the switch.
    switch (problem) {
    case HistoryProblem::Locked: return "locked";
    case HistoryProblem::Corrupt: return "corrupt";
    case HistoryProblem::Unwritable: return "unwritable";
    case HistoryProblem::NewerVersion: return "newer";
    case HistoryProblem::Other: break;
    }
    return "other";
}

// "" when nothing failed, else the problems, e.g. "locked".
std::string Problems(Failures& failures)
{
    std::string text;
    // Joined in the order reported, so two locked failures give "locked locked". A test expecting
    // one word therefore also proves the failure was reported only once.
    for (const HistoryFailure& failure : failures.List()) {
        if (!text.empty()) text += " ";
        text += ProblemName(failure.problem);
    }
    return text;
}

HistoryOptions OptionsFor(const std::string& path,
                          std::chrono::milliseconds busyTimeout = std::chrono::milliseconds {200})
{
    HistoryOptions options;
    options.path = path;
    // 200 ms by default, so tests that meet a lock give up quickly.
    options.busyTimeout = busyTimeout;
    return options;
}

JudgedNote Note(int expected, Verdict verdict, std::optional<HeardNote> played = std::nullopt, double errorMs = 0,
                bool octave = false)
{
    JudgedNote note;
    note.expected = {expected, 0};
    note.verdict = verdict;
    note.played = played;
    note.onsetErrorMs = errorMs;
    note.octave = octave;
    return note;
}

// 2025-03-01 18:04:05.123 UTC
const auto kTakenAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'740'852'245'123));

Take PlayTake()
{
    // Covers each verdict a Play take can hold: right, late, a wrong note an octave off (57 heard
    // as 69), and a missed note with no heard note. Fractional cents and onset errors check that
    // these are stored as reals.
    Take take;
    take.takenAt = kTakenAt;
    take.step = JudgeMode::Play;
    take.tempo = 96;
    take.melody = {{52, 0, 4}, {55, 4, 2}, {57, 6, 2}, {59, 8, 8}};
    take.judgement.notes = {Note(52, Verdict::Right, HeardNote {0, 52, -3.5, 0}, 12.25),
                            Note(55, Verdict::Late, HeardNote {0, 55, 7, 0}, 130),
                            Note(57, Verdict::Wrong, HeardNote {0, 69, 1, 0}, -4, true),
                            Note(59, Verdict::Missed)};
    take.judgement.extra = 2;
    return take;
}

Take SingTake()
{
    Take take;
    // 30 seconds later, so ordering by taken_at puts it after the Play take.
    take.takenAt = kTakenAt + std::chrono::seconds(30);
    take.step = JudgeMode::SingAlone;
    take.tempo = 60;
    take.melody = {{45, 0, 8}, {47, 8, 8}};
    take.judgement.notes = {Note(45, Verdict::Early, HeardNote {0, 57, 20, 0}, -190.5),
                            Note(47, Verdict::Wrong, HeardNote {0, 49, -40, 0}, 0)};
    return take;
}

struct Connection {
    explicit Connection(const std::string& path, int flags = SQLITE_OPEN_READWRITE)
    {
        // On failure the handle is still kept for the error message, and the destructor closes it.
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
    }
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Returns the SQLite result code, which callers check themselves.
    int Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    // Every row as text, NULL as "NULL".
    Rows Query(const std::string& sql)
    {
        Rows rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            return rows;
        }
        // Stepping stops at the end or at any error; the rows read up to then are returned.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = sqlite3_column_text(statement, column);
                // sqlite3_column_text gives null for an SQL NULL, which is shown here as "NULL".
                row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    sqlite3* db = nullptr;
};

Rows Query(const std::string& path, const std::string& sql)
{
    // Opened read-only, so a check cannot change the file it inspects.
    Connection connection(path, SQLITE_OPEN_READONLY);
    return connection.Query(sql);
}

std::string Scalar(const std::string& path, const std::string& sql)
{
    const Rows rows = Query(path, sql);
    // A result that is not exactly one row of one column is shown as "(no single value)" in the
    // failure.
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "(no single value)";
}

// Whether the file holds exactly these bytes (without printing them).
testing::AssertionResult HasBytes(const std::string& path, const std::optional<std::string>& bytes)
{
    const auto now = ReadFile(path);
    // Compares the optional contents, so a file that did not exist before must still not exist.
    if (now == bytes) return testing::AssertionSuccess();
    // Only the sizes are printed, not the bytes.
    return testing::AssertionFailure() << path << " changed: " << (bytes ? bytes->size() : 0) << " bytes before, "
                                       << (now ? now->size() : 0) << " now";
}

// Writes the takes into a history at `path` and closes it; the failures seen.
std::string WriteTakes(const std::string& path, const std::vector<Take>& takes,
                       std::vector<HistoryMigration> migrations = HistoryMigrations())
{
    Failures failures;
    HistoryOptions options = OptionsFor(path);
    options.migrations = std::move(migrations);
    History history(options, failures.Callback());
    for (const Take& take : takes) history.Add(take);
    // Close is called before the failures are read, so everything the writer reported is in by
    // then.
    history.Close();
    return Problems(failures);
}

TEST(HistoryPath, FollowsTheDataFolderConvention)
{
    const auto passwd = [] { return std::string("/home/from-passwd"); };
    const auto none = [] { return std::string(); };
    // An absolute data folder wins, with trailing slashes dropped.
    EXPECT_EQ(ChooseHistoryPath("/data", "/home/me", passwd), "/data/sonnavet/history.sqlite");
    EXPECT_EQ(ChooseHistoryPath("/data//", "/home/me", passwd), "/data/sonnavet/history.sqlite");
    // A relative or empty data folder falls back to the home folder plus .local/share.
    EXPECT_EQ(ChooseHistoryPath("relative", "/home/me", passwd), "/home/me/.local/share/sonnavet/history.sqlite");
    EXPECT_EQ(ChooseHistoryPath("", "/home/me/", passwd), "/home/me/.local/share/sonnavet/history.sqlite");
    // With neither variable set, the passwd lookup supplies the home folder.
    EXPECT_EQ(ChooseHistoryPath(nullptr, nullptr, passwd), "/home/from-passwd/.local/share/sonnavet/history.sqlite");
    // A relative home folder with an empty lookup gives no path.
    EXPECT_EQ(ChooseHistoryPath(nullptr, "relative", none), "");
}

TEST(History, NothingIsMadeUntilTheFirstTake)
{
    const TempFolder temp;
    Failures failures;
    // The path lies in folders that do not exist yet.
    History history(OptionsFor(temp / "data/sonnavet/history.sqlite"), failures.Callback());
    history.Close();
    // Not even the folders are created when no take is added.
    EXPECT_TRUE(ListFolder(temp.Path()).empty());
    EXPECT_EQ(Problems(failures), "");
}

TEST(History, WritesEveryJudgedNoteReadableAsDocumented)
{
    const TempFolder temp;
    const std::string path = temp / "data/sonnavet/history.sqlite";
    // A permissive umask is set, so the 0700 and 0600 modes checked below must come from History
    // itself.
    const mode_t oldMask = ::umask(022);
    const std::string problems = WriteTakes(path, {PlayTake(), SingTake()});
    ::umask(oldMask);
    ASSERT_EQ(problems, "");

    EXPECT_EQ(PermissionBits(temp / "data"), 0700u);
    EXPECT_EQ(PermissionBits(temp / "data/sonnavet"), 0700u);
    EXPECT_EQ(PermissionBits(path), 0600u);
    EXPECT_EQ(ListFolder(temp / "data/sonnavet"), std::vector<std::string>{"history.sqlite"});
    // The file's user_version equals the last migration's version.
    EXPECT_EQ(Scalar(path, "PRAGMA user_version"), "1");
    EXPECT_EQ(HistoryMigrations().back().version, 1);

    // The query the README gives for every judged note.
    const Rows notes = Query(path,
                             "SELECT t.taken_at, t.step, t.tempo, n.position, n.expected_note, n.played_note, "
                             "n.cents, n.onset_error_ms, n.verdict, n.octave "
                             "FROM takes AS t JOIN notes AS n ON n.take_id = t.id "
                             "ORDER BY t.taken_at, n.position");
    // Steps are stored by name and verdicts in lower case. Reals keep a decimal even when whole (7
    // becomes 7.0). The missed note has NULL for its played note, cents and error, and octave is
    // stored as 0 or 1.
    const Rows expected = {
        {"2025-03-01T18:04:05.123Z", "Play", "96", "0", "52", "52", "-3.5", "12.25", "right", "0"},
        {"2025-03-01T18:04:05.123Z", "Play", "96", "1", "55", "55", "7.0", "130.0", "late", "0"},
        {"2025-03-01T18:04:05.123Z", "Play", "96", "2", "57", "69", "1.0", "-4.0", "wrong", "1"},
        {"2025-03-01T18:04:05.123Z", "Play", "96", "3", "59", "NULL", "NULL", "NULL", "missed", "0"},
        {"2025-03-01T18:04:35.123Z", "Sing Alone", "60", "0", "45", "57", "20.0", "-190.5", "early", "0"},
        {"2025-03-01T18:04:35.123Z", "Sing Alone", "60", "1", "47", "49", "-40.0", "0.0", "wrong", "0"},
    };
    EXPECT_EQ(notes, expected);

    // The melody and the extras, per take; the melody is JSON.
    EXPECT_EQ(Query(path, "SELECT melody, extra FROM takes ORDER BY id"),
              (Rows {{R"([{"midi":52,"start":0,"length":4},{"midi":55,"start":4,"length":2},)"
                      R"({"midi":57,"start":6,"length":2},{"midi":59,"start":8,"length":8}])",
                      "2"},
                     {R"([{"midi":45,"start":0,"length":8},{"midi":47,"start":8,"length":8}])", "0"}}));
    // SQLite's json_each and ->> read the stored melody as JSON.
    EXPECT_EQ(Scalar(path, "SELECT group_concat(value ->> 'midi', ' ') FROM takes, json_each(takes.melody) "
                           "WHERE takes.step = 'Play'"),
              "52 55 57 59");

    // A later run adds to the same file.
    ASSERT_EQ(WriteTakes(path, {SingTake()}), "");
    // Three takes: two from the first run and one added now.
    EXPECT_EQ(Scalar(path, "SELECT count(*) FROM takes"), "3");
    // Notes 4 + 2 + 2 = 8.
    EXPECT_EQ(Scalar(path, "SELECT count(*) FROM notes"), "8");
}

// A later version adds a column, and the one after fills it: run in order, in one go.
std::vector<HistoryMigration> WithLaterVersions(std::vector<HistoryMigration> tail)
{
    // The later migrations are appended after the real ones, so a file at version 1 runs only the
    // new ones.
    std::vector<HistoryMigration> migrations = HistoryMigrations();
    migrations.insert(migrations.end(), tail.begin(), tail.end());
    return migrations;
}

TEST(History, UpdatesAnOlderFileInOrderAndKeepsItsRows)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    ASSERT_EQ(WriteTakes(path, {PlayTake()}), "");

    // Version 3 runs two statements from one string.
    const auto migrations = WithLaterVersions({{2, "ALTER TABLE takes ADD COLUMN instrument TEXT"},
                                               {3, "UPDATE takes SET instrument = 'guitar';"
                                                   "CREATE TABLE goals (id INTEGER PRIMARY KEY, tempo INTEGER)"}});
    // Starting from version 1, the second run applies 2 and then 3 before adding its take. The
    // UPDATE fills only the row that existed, so the new Sing Alone take has a NULL instrument.
    ASSERT_EQ(WriteTakes(path, {SingTake()}, migrations), "");
    EXPECT_EQ(Scalar(path, "PRAGMA user_version"), "3");
    EXPECT_EQ(Query(path, "SELECT step, instrument FROM takes ORDER BY id"),
              (Rows {{"Play", "guitar"}, {"Sing Alone", "NULL"}}));
    EXPECT_EQ(Scalar(path, "SELECT count(*) FROM goals"), "0");
    // Notes 4 + 2 = 6.
    EXPECT_EQ(Scalar(path, "SELECT count(*) FROM notes"), "6");
}

TEST(History, FailedUpdateLeavesTheFileAsItWas)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    ASSERT_EQ(WriteTakes(path, {PlayTake()}), "");
    const auto before = ReadFile(path);

    const auto migrations =
        WithLaterVersions({{2, "ALTER TABLE takes ADD COLUMN instrument TEXT"}, {3, "CREATE TABLE takes (x)"}});
    // Both versions and both takes are dropped together, with a single "other" failure.
    EXPECT_EQ(WriteTakes(path, {SingTake(), SingTake()}, migrations), "other");
    EXPECT_TRUE(HasBytes(path, before));
    // The version stays at 1, so version 2's change was undone too.
    EXPECT_EQ(Scalar(path, "PRAGMA user_version"), "1");
    // No journal or other file is left beside it.
    EXPECT_EQ(ListFolder(temp.Path()), std::vector<std::string>{"history.sqlite"});
}

TEST(History, FileOfANewerVersionIsLeftAlone)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    // Written at version 2, so the standard list, which ends at 1, meets a newer file.
    ASSERT_EQ(WriteTakes(path, {PlayTake()}, WithLaterVersions({{2, "CREATE TABLE goals (id INTEGER)"}})), "");
    const auto before = ReadFile(path);

    Failures failures;
    History history(OptionsFor(path), failures.Callback());
    history.Add(SingTake());
    // Waiting for the first failure puts the second Add after the history has given up.
    ASSERT_TRUE(test::PollUntil([&] { return failures.Count() > 0; }, kPatienceSeconds));
    history.Add(SingTake());
    history.Close();
    EXPECT_EQ(Problems(failures), "newer");
    // The message names the file's path.
    EXPECT_NE(failures.List()[0].sentence.find(path), std::string::npos) << failures.List()[0].sentence;
    EXPECT_TRUE(HasBytes(path, before));
    EXPECT_EQ(ListFolder(temp.Path()), std::vector<std::string>{"history.sqlite"});
}

struct DamageCase {
    const char* name;
    // Makes the damaged file from a good one (text: its bytes).
    std::string (*damage)(const std::string& good);
};

const DamageCase kDamageCases[] = {
    {"Garbage", [](const std::string&) { return std::string(5000, '\x5a') + "not a database"; }},
    // The header and schema survive; the tables' pages do not.
    {"GarbledPages",
     [](const std::string& good) {
         std::string bad = good;
         // Every byte from offset 4096 on is overwritten with a pattern that depends on its
         // position.
         for (std::size_t i = 4096; i < bad.size(); ++i) bad[i] = static_cast<char>(0xA5 ^ (i * 7));
         return bad;
     }},
};

// Lets gtest print the case name rather than the function pointer.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedHistory : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedHistory, IsReportedOnceAndLeftAlone)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    ASSERT_EQ(WriteTakes(path, {PlayTake(), SingTake()}), "");
    // The damage is applied to a good file holding two takes.
    const std::string damaged = GetParam().damage(*ReadFile(path));
    WriteFile(path, damaged);

    Failures failures;
    History history(OptionsFor(path), failures.Callback());
    history.Add(PlayTake());
    ASSERT_TRUE(test::PollUntil([&] { return failures.Count() > 0; }, kPatienceSeconds));
    history.Add(PlayTake());
    history.Close();
    EXPECT_EQ(Problems(failures), "corrupt");
    // The damaged bytes are left exactly as they were.
    EXPECT_TRUE(HasBytes(path, damaged));
    EXPECT_EQ(ListFolder(temp.Path()), std::vector<std::string>{"history.sqlite"});
}

INSTANTIATE_TEST_SUITE_P(History, DamagedHistory, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

struct UnwritableCase {
    const char* name;
    bool fileExists;
    mode_t fileMode;
    bool folderExists;
    mode_t folderMode;
    mode_t parentMode;
};

// The parent is read-only so the folder cannot be made; or the folder is read-only; or the file is
// read-only; or the file is writable but its folder is read-only.
const UnwritableCase kUnwritableCases[] = {
    {"FolderCannotBeMade", false, 0, false, 0, 0500},
    {"FolderIsReadOnly", false, 0, true, 0500, 0700},
    {"FileIsReadOnly", true, 0400, true, 0700, 0700},
    {"FileInAReadOnlyFolder", true, 0600, true, 0500, 0700},
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class UnwritableHistory : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableHistory, IsReportedOnceAndTouchesNothing)
{
    const UnwritableCase& c = GetParam();
    const TempFolder temp;
    const std::string parent = temp / "data";
    const std::string folder = parent + "/sonnavet";
    const std::string path = folder + "/history.sqlite";
    // The folders are made writable at first, so WriteTakes can create the file before the modes
    // are tightened.
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    if (c.folderExists) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    if (c.fileExists) {
        ASSERT_EQ(WriteTakes(path, {PlayTake()}), "");
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    }
    const auto before = ReadFile(path);
    const auto listing = c.folderExists ? ListFolder(folder) : std::vector<std::string>();

    for (const std::string& owned : {temp.Path(), parent, folder, path}) {
        struct stat st {};
        // Each path that exists is given to the unprivileged user, so only the permission bits
        // forbid writing.
        if (::stat(owned.c_str(), &st) == 0) GiveToUnprivilegedUser(owned);
    }
    if (c.folderExists) {
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    }
    // The modes are tightened last, after all the setup writes.
    ASSERT_EQ(::chmod(parent.c_str(), c.parentMode), 0);

    // Runs as an unprivileged user, since a privileged process would bypass the permission bits.
    const auto result = RunAsUnprivilegedUser([&] {
        Failures failures;
        History history(OptionsFor(path), failures.Callback());
        history.Add(PlayTake());
        // The poll's result is not asserted here; the list returned from the lambda is checked
        // instead.
        test::PollUntil([&] { return failures.Count() > 0; }, kPatienceSeconds);
        history.Add(SingTake());
        history.Close();
        return Problems(failures);
    });
    EXPECT_EQ(result, "unwritable");
    EXPECT_TRUE(HasBytes(path, before));
    if (c.folderExists) {
        EXPECT_EQ(ListFolder(folder), listing);
    }
    // A folder that did not exist must still be absent from the parent.
    EXPECT_EQ(ListFolder(parent), c.folderExists ? std::vector<std::string>{"sonnavet"} : std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(History, UnwritableHistory, testing::ValuesIn(kUnwritableCases),
                         [](const testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

TEST(History, WithoutAPlaceNothingIsWritten)
{
    Failures failures;
    // An empty path, as ChooseHistoryPath returns when no folder can be found, is reported as
    // unwritable at the first Add.
    History history(OptionsFor(""), failures.Callback());
    history.Add(PlayTake());
    history.Close();
    EXPECT_EQ(Problems(failures), "unwritable");
}

// Another program's lock: a write lock (RESERVED) lets us read the version but
// not write; an exclusive one blocks even the reading.
class LockedHistory : public testing::TestWithParam<const char*> {};

TEST_P(LockedHistory, IsReportedOnceWithoutHanging)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    ASSERT_EQ(WriteTakes(path, {PlayTake()}), "");
    Connection other(path);
    // The other connection opens a transaction with the lock under test.
    ASSERT_EQ(other.Exec(GetParam()), SQLITE_OK);
    // The insert holds an uncommitted change that the rollback must discard.
    ASSERT_EQ(other.Exec("INSERT INTO takes (taken_at, step, tempo, melody, extra) "
                         "VALUES ('2025-01-01T00:00:00.000Z', 'Play', 120, '[]', 0)"),
              SQLITE_OK);

    Failures failures;
    History history(OptionsFor(path), failures.Callback());
    history.Add(SingTake());
    ASSERT_TRUE(test::PollUntil([&] { return failures.Count() > 0; }, kPatienceSeconds));
    history.Add(SingTake());   // dropped: the history is off
    history.Close();
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);

    EXPECT_EQ(Problems(failures), "locked");
    // Only the first run's Play take remains: neither the other connection's insert nor History's
    // takes were written.
    EXPECT_EQ(Scalar(path, "SELECT group_concat(step) FROM takes"), "Play");
}

INSTANTIATE_TEST_SUITE_P(History, LockedHistory, testing::Values("BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Drops "BEGIN ", leaving IMMEDIATE or EXCLUSIVE as the test name.
                             return std::string(info.param).substr(6);
                         });

TEST(History, AddReturnsWhileTheWriterWaitsForALock)
{
    const TempFolder temp;
    const std::string path = temp / "history.sqlite";
    ASSERT_EQ(WriteTakes(path, {PlayTake()}), "");
    Connection other(path);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);

    // The writer, waiting for the lock, is held in the busy handler until the
    // takes below have been added.
    std::promise<void> writerWaiting, release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag first;
    Failures failures;
    // A ten-minute busy timeout keeps the writer waiting for the lock rather than giving up.
    HistoryOptions options = OptionsFor(path, std::chrono::minutes(10));
    // call_once blocks only the first busy callback, until release is set; later retries pass
    // straight through.
    options.busyObserver = [&] {
        std::call_once(first, [&] {
            writerWaiting.set_value();
            released.wait();
        });
    };
    History history(options, failures.Callback());
    history.Add(SingTake());
    auto waiting = writerWaiting.get_future();
    ASSERT_EQ(waiting.wait_for(std::chrono::duration<double>(kPatienceSeconds)), std::future_status::ready);

    // The adds run on another thread, so if Add blocked, this thread could still release the
    // writer.
    auto adds = std::async(std::launch::async, [&] {
        history.Add(PlayTake());
        history.Add(SingTake());
    });
    const bool addedWhileBlocked =
        adds.wait_for(std::chrono::duration<double>(kPatienceSeconds)) == std::future_status::ready;
    // The writer is let go and the lock dropped, so the queued takes can be written.
    release.set_value();
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    adds.wait();
    EXPECT_TRUE(addedWhileBlocked);

    history.Close();
    EXPECT_EQ(Problems(failures), "");
    // All four takes are written in the order they were added.
    EXPECT_EQ(Scalar(path, "SELECT group_concat(step, ',') FROM (SELECT step FROM takes ORDER BY id)"),
              "Play,Sing Alone,Play,Sing Alone");
}

}  // namespace
}  // namespace sonnavet
