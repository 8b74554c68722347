// Sessions of the database stand-in belong to the connection that opened them: other
// connections cannot use them, and they end when their connection closes, whatever way the
// client went. Also the client library used from two threads at once.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db_test_support.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/self_exec.h"

extern char **environ;

namespace {

using dbtest::DbStandinTest;
using dbtest::kHost;

// The descriptor on which a client child reports that it holds its session.
constexpr int kReportFd = 3;

// Waits until the condition holds; false when it still does not after the limit.
bool within(std::chrono::milliseconds limit, const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The deadline is checked only after the condition fails, so a condition that already
        // holds returns true even with a zero limit; otherwise it is polled every 2 ms.
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Descriptors the process holds.
int descriptors_of(pid_t pid) {
    // Counts the entries of /proc/<pid>/fd, and answers -1 when that directory cannot be opened.
    DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent *entry = readdir(dir)) {
        // Skips "." and ".." along with any other name that starts with a dot, leaving only the
        // numbered descriptor entries.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return count;
}

// Run as a child by the tests below (skipped otherwise): opens a session of the database
// HV_DB_CHILD_PATH, in a write transaction that creates an object when HV_SESSION_CHILD is
// "write", reports "<dbid>\n" on descriptor 3 and waits to be killed.
TEST(SessionHolderChild, HoldsASessionUntilKilled) {
    const char *db_path = std::getenv("HV_DB_CHILD_PATH");
    const char *mode = std::getenv("HV_SESSION_CHILD");
    // When either variable is missing, the test is running as a normal test rather than as a
    // child, so it skips instead of blocking forever in pause.
    if (db_path == nullptr || mode == nullptr) {
        GTEST_SKIP() << "runs only as the child of the session tests";
    }
    // Any mode other than "write" opens a read session, starts no transaction and reports the id
    // 0.
    const bool write_mode = std::string(mode) == "write";
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path, write_mode ? DB_INTENT_WRITE : DB_INTENT_READ, 9, &dbh), DB_OK);
    db_dbid_t created = 0;
    if (write_mode) {
        ASSERT_EQ(db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
                  DB_OK);
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "doomed.c", 0, 0, nullptr, &created), DB_OK);
    }
    const std::string line = std::to_string(created) + "\n";
    // The whole line has to be written at once, because the parent keeps reading until it sees a
    // newline.
    ASSERT_EQ(write(kReportFd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // pause returns after any handled signal, so it loops; the child holds its session until the
    // parent's SIGKILL ends it.
    for (;;) {
        pause();
    }
}

class SessionBinding : public DbStandinTest {
protected:
    // Starts a client child holding a session; its report line in *report.
    pid_t spawn_holder(const char *mode, std::string *report) {
        int pipe_fds[2];
        // With O_CLOEXEC, both pipe ends close in the child, except the copy that dup2 places on
        // descriptor 3, which does not inherit the flag. If the child dies before reporting, the
        // parent therefore reads end of file.
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], kReportFd);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=SessionHolderChild.HoldsASessionUntilKilled";
        char *argv[] = {self.data(), filter.data(), nullptr};
        // These are set only around the spawn and unset right after it, so later spawns and tests
        // do not inherit them.
        setenv("HV_DB_CHILD_PATH", db_path_.c_str(), 1);
        setenv("HV_SESSION_CHILD", mode, 1);
        pid_t child = -1;
        hvtest::forget_test_shard();
        const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
        unsetenv("HV_SESSION_CHILD");
        unsetenv("HV_DB_CHILD_PATH");
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end has to be closed here; otherwise read would never see end of
        // file, and a dead child would only be noticed after the 30-second poll timeout.
        close(pipe_fds[1]);
        EXPECT_EQ(spawned, 0);
        report->clear();
        // Reads until a full line has arrived. A poll timeout, an error or end of file ends the
        // loop and leaves no newline, so the check below fails.
        while (spawned == 0 && report->find('\n') == std::string::npos) {
            struct pollfd readable = {pipe_fds[0], POLLIN, 0};
            if (poll(&readable, 1, 30000) <= 0) {
                break;
            }
            char bytes[64];
            const ssize_t got = read(pipe_fds[0], bytes, sizeof bytes);
            if (got <= 0) {
                break;
            }
            report->append(bytes, static_cast<std::size_t>(got));
        }
        close(pipe_fds[0]);
        EXPECT_NE(report->find('\n'), std::string::npos) << "the child did not report";
        // Answers -1 when the spawn failed; kill_and_reap ignores that value.
        return spawned == 0 ? child : -1;
    }

    // SIGKILL gives the child no chance to close its session, so any cleanup has to come from the
    // server noticing the dropped connection. waitpid reaps the child, and pids that are not
    // positive are never passed to kill.
    static void kill_and_reap(pid_t child) {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    std::uint32_t sessions() { return control().gauge(DB_PROGRAM, "sessions"); }
    std::uint32_t connections() { return control().gauge(standin::CONTROL_PROGRAM, "connections"); }
};

TEST_F(SessionBinding, AKilledWritersTransactionIsRolledBackAndItsLockFreed) {
    std::string report;
    const pid_t writer = spawn_holder("write", &report);
    ASSERT_GT(writer, 0);
    // stoul stops at the newline. A zero id would mean the child created no object.
    const auto doomed = static_cast<db_dbid_t>(std::stoul(report));
    ASSERT_NE(doomed, 0u);

    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
    const auto start_write = [&] {
        return db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    };
    // While the child's write transaction is open, a second write start from another session must
    // time out; at this point exactly two sessions exist.
    EXPECT_EQ(start_write(), DB_TIMED_OUT) << "the writer holds the write lock";
    EXPECT_EQ(sessions(), 2u);

    kill_and_reap(writer);
    // The writer's session must be gone within a second. That also frees the write lock, so the
    // next start succeeds.
    EXPECT_TRUE(within(std::chrono::seconds(1), [&] { return sessions() == 1; }));
    ASSERT_EQ(start_write(), DB_OK);
    db_dbid_t survivor = 0;
    ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "survivor.c", 0, 0, nullptr, &survivor), DB_OK);
    ASSERT_EQ(db_end_trans(dbh), DB_OK);

    char name[64] = "";
    // If the survivor received the same id as the rolled-back object, the absence check would mean
    // nothing, so it is skipped in that case.
    if (doomed != survivor) {
        EXPECT_NE(db_obj_get_name(dbh, doomed, sizeof name, name), DB_OK) << name;
    }
    ASSERT_EQ(db_obj_get_name(dbh, survivor, sizeof name, name), DB_OK);
    EXPECT_STREQ(name, "survivor.c");
    EXPECT_EQ(db_close_db(dbh), DB_OK);
}

TEST_F(SessionBinding, KilledClientsLeaveNoSessionAndNoDescriptor) {
    const pid_t server = standins().pid();
    // The set-up's own connection may still be closing.
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return connections() == 1; }));
    // The baseline is taken while only one connection is open, so the comparison after the kills
    // can demand an exact match.
    const int descriptors_before = descriptors_of(server);
    ASSERT_GT(descriptors_before, 0);
    std::vector<pid_t> clients;
    // Each of the 20 children holds a read session on its own connection, which raises the
    // server's descriptor count.
    for (int i = 0; i < 20; ++i) {
        std::string report;
        clients.push_back(spawn_holder("read", &report));
    }
    EXPECT_EQ(sessions(), 20u);
    EXPECT_GT(descriptors_of(server), descriptors_before);
    for (pid_t client : clients) {
        kill_and_reap(client);
    }
    // All three values must return to baseline: no sessions, only this fixture's connection, and
    // no leaked descriptor. On failure, the values are printed.
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] {
        return sessions() == 0 && connections() == 1 && descriptors_of(server) == descriptors_before;
    })) << sessions() << " sessions, " << connections() << " connections, " << descriptors_of(server)
        << " descriptors (" << descriptors_before << " before)";
}

class ForeignHandle : public SessionBinding {
protected:
    // Every session on a connection of its own.
    std::map<std::string, std::string> switches() const override { return {{"db.max_open_dbs", "0"}}; }
};

TEST_F(ForeignHandle, AnotherConnectionsSessionAnswersAsAnUnknownHandle) {
    db_db_h_t owner = nullptr;
    db_db_h_t other = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &owner), DB_OK);
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &other), DB_OK);
    // The test only means something if the two sessions use separate connections, which the
    // max_open_dbs switch is expected to give.
    ASSERT_NE(owner->connection, other->connection);
    ASSERT_EQ(db_start_trans_get_info(owner, DB_INTENT_READ, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);

    // The foreign handle pairs the other connection with the owner's session index. The unknown
    // handle uses an index that neither session has: for indexes 1 and 2 that gives 103.
    db_db_h_rec_t foreign{other->connection, owner->index};
    db_db_h_rec_t unknown{other->connection, owner->index + other->index + 100};
    struct Call {
        const char *name;
        std::function<db_status_t(db_db_h_t)> run;
    };
    const Call calls[] = {
        {"84 generation number",
         [](db_db_h_t dbh) {
             vob_gen_num_t gen_num = 0;
             return db_get_db_gen_num(dbh, &gen_num);
         }},
        {"81 abort", [](db_db_h_t dbh) { return db_abort_trans(dbh); }},
        {"4 close", [](db_db_h_t dbh) { return db_close_db_before_disconnect(dbh); }},
    };
    // Each call runs first on the unknown handle and then on the foreign one. The foreign session
    // must answer exactly like a missing one, so the other connection can neither read, abort nor
    // close it.
    for (const Call &call : calls) {
        SCOPED_TRACE(call.name);
        const db_status_t unknown_answer = call.run(&unknown);
        EXPECT_EQ(unknown_answer, DB_ERROR);
        EXPECT_EQ(call.run(&foreign), unknown_answer);
    }

    // Both sessions survive the foreign abort and close, and the owner still reads and commits its
    // open transaction.
    EXPECT_EQ(sessions(), 2u) << "nothing was closed";
    vob_gen_num_t gen_num = 0;
    EXPECT_EQ(db_get_db_gen_num(owner, &gen_num), DB_OK);
    EXPECT_EQ(db_end_trans(owner), DB_OK) << "the owner's transaction is still open";
    EXPECT_EQ(db_close_db(other), DB_OK);
    EXPECT_EQ(db_close_db(owner), DB_OK);
    EXPECT_EQ(sessions(), 0u);
}

TEST_F(SessionBinding, TwoThreadsOpenAndCloseThroughOneHostAtOnce) {
    // Each thread runs 200 opens, each followed by a close. A fully successful run therefore
    // leaves 400 statuses per vector, all DB_OK.
    constexpr int kEach = 200;
    std::vector<db_status_t> statuses[2];
    const auto work = [&](std::vector<db_status_t> &out) {
        for (int i = 0; i < kEach; ++i) {
            db_db_h_t dbh = nullptr;
            const db_status_t opened = db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh);
            out.push_back(opened);
            if (opened == DB_OK) {
                out.push_back(db_close_db(dbh));
            }
        }
    };
    std::thread first(work, std::ref(statuses[0]));
    std::thread second(work, std::ref(statuses[1]));
    first.join();
    second.join();
    for (const auto &each : statuses) {
        EXPECT_EQ(each, std::vector<db_status_t>(2 * kEach, DB_OK));
    }
    // Once every close is done, the client library's connection list must be empty, and the server
    // must hold no session.
    EXPECT_EQ(dbx::connection_list(), nullptr);
    EXPECT_EQ(sessions(), 0u);
}

}  // namespace
