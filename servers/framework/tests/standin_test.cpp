#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kssvclib/ks_rpc.h"
#include "standin/control.h"
#include "standin/fixture.h"
#include "standin/fork_server.h"
#include "standin/local_host.h"
#include "standin/protocol.h"
#include "xdrlib/locd.h"
#include "sample_client.h"

namespace standin {
namespace {

class SampleTest : public StandinTest {
protected:
    // A failed lookup is recorded with the host name and a zeroed address is returned.
    ks_sockaddr_storage_t sample_address(const std::string &host = "hvhost1") {
        ks_sockaddr_storage_t address{};
        EXPECT_EQ(find_sample(host, &address), TBS_ST_OK) << host;
        return address;
    }
    /* Waits, without reaping, until the child has ended; its wait status. */
    int wait_for_exit() {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so the fixture can still reap it and clear its
        // entries. The result is -1 unless the child exited normally, for example when a signal
        // ended it.
        EXPECT_EQ(waitid(P_PID, static_cast<id_t>(standins().pid()), &info, WEXITED | WNOWAIT), 0);
        return info.si_code == CLD_EXITED ? info.si_status : -1;
    }
};

TEST_F(SampleTest, FoundThroughTheBrokerUnderEveryHostNameAndCounted) {
    for (const std::string &host : standins().server_hosts()) {
        ks_sockaddr_storage_t address{};
        ASSERT_EQ(find_sample(host, &address), TBS_ST_OK) << host;
        EXPECT_EQ(ks_sockaddr_port(&address), standins().port()) << host;
    }
    SampleClient client(sample_address());
    ASSERT_TRUE(client.connected());
    const EchoReply reply = client.echo("hello");
    EXPECT_EQ(reply.rpc, KS_RPC_SUCCESS);
    EXPECT_EQ(reply.status, TBS_ST_OK);
    EXPECT_EQ(reply.text, "hello");
    sample_add_res_t sum{};
    ASSERT_EQ(client.add(2, 40, &sum), KS_RPC_SUCCESS);
    EXPECT_EQ(sum.status, TBS_ST_OK);
    EXPECT_EQ(sum.sum, 42);
    // 2147483647 + 1 does not fit in 32 bits. The call itself succeeds, and the program answers
    // with TBS_ST_INVALID_ARG.
    ASSERT_EQ(client.add(2147483647, 1, &sum), KS_RPC_SUCCESS);
    EXPECT_EQ(sum.status, TBS_ST_INVALID_ARG);

    // The refused add still counts, making two adds. Broker lookups and the control client's
    // connection are not among the accepted connections.
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 1u);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ADD), 2u);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_NULL), 0u);
    EXPECT_EQ(control().accepted_connections(), 1u);
}

TEST_F(SampleTest, UnknownHostAndUnregisteredProgramAreNotFound) {
    ks_sockaddr_storage_t address{};
    EXPECT_EQ(find_sample("nosuchhost", &address), TBS_ST_NOT_FOUND);
    // In the host table, but nothing registered there.
    EXPECT_EQ(find_sample("hvhost2", &address), TBS_ST_NOT_FOUND);
}

TEST_F(SampleTest, ResetClearsOnlyTheNamedCounter) {
    SampleClient client(sample_address());
    sample_add_res_t sum{};
    ASSERT_EQ(client.echo("a").rpc, KS_RPC_SUCCESS);
    ASSERT_EQ(client.add(1, 1, &sum), KS_RPC_SUCCESS);
    // With a program and procedure only that counter is cleared; without arguments every counter
    // is.
    control().reset_calls(SAMPLE_PROGRAM, SAMPLE_ECHO);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 0u);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ADD), 1u);
    control().reset_calls();
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ADD), 0u);
}

// One fault and what the single faulted echo of "ab" must give.
struct FaultCase {
    const char *name;
    Fault fault;
    int rpc;             /* expected RPC status of the faulted call */
    std::int32_t status; /* expected result status when the call succeeds */
    const char *text;    /* expected echo when the call succeeds */
};

TEST_F(SampleTest, InjectedFaultsShapeTheAnswerAndAreCounted) {
    // withhold answers PROCUNAVAIL; drop sends no reply, so the client sees CANTRECV. status 7
    // replaces the status and leaves the text empty. oversize doubles "ab" into "abab", and a
    // delay of 1 still gives "ab".
    const FaultCase cases[] = {
        {"withhold", Fault::withhold(SAMPLE_PROGRAM, SAMPLE_ECHO), KS_RPC_PROCUNAVAIL, 0, nullptr},
        {"drop", Fault::drop(SAMPLE_PROGRAM, SAMPLE_ECHO), KS_RPC_CANTRECV, 0, nullptr},
        {"status", Fault::status(SAMPLE_PROGRAM, SAMPLE_ECHO, 7), KS_RPC_SUCCESS, 7, ""},
        {"oversize", Fault::oversize(SAMPLE_PROGRAM, SAMPLE_ECHO), KS_RPC_SUCCESS, 0, "abab"},
        {"delay", Fault::delay(SAMPLE_PROGRAM, SAMPLE_ECHO, 1), KS_RPC_SUCCESS, 0, "ab"},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so each case expects exactly one counted call.
        control().reset_calls();
        control().inject(c.fault);
        {
            SampleClient client(sample_address());
            const EchoReply reply = client.echo("ab");
            EXPECT_EQ(reply.rpc, c.rpc);
            if (c.rpc == KS_RPC_SUCCESS) {
                EXPECT_EQ(reply.status, c.status);
                EXPECT_EQ(reply.text, c.text);
            }
        }
        // The faulted call is counted whatever the fault did to its answer.
        EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 1u);
        // Once cleared, an echo on a new connection is answered normally again.
        control().clear_faults(SAMPLE_PROGRAM, SAMPLE_ECHO);
        SampleClient client(sample_address());
        const EchoReply reply = client.echo("ab");
        EXPECT_EQ(reply.rpc, KS_RPC_SUCCESS);
        EXPECT_EQ(reply.text, "ab");
    }
}

// The call number in a fault counts per procedure across connections. Echo "one" is call 1 and
// succeeds, "two" is call 2 and is dropped, and "three" on a second connection is call 3 and
// succeeds. The status fault on add call 1 gives 5, and call 2 gives sum 3.
TEST_F(SampleTest, FaultOnTheNthCallSparesTheOthers) {
    control().inject(Fault::drop(SAMPLE_PROGRAM, SAMPLE_ECHO, 2));
    control().inject(Fault::status(SAMPLE_PROGRAM, SAMPLE_ADD, 5, 1));
    SampleClient first(sample_address());
    EXPECT_EQ(first.echo("one").rpc, KS_RPC_SUCCESS);
    EXPECT_EQ(first.echo("two").rpc, KS_RPC_CANTRECV);
    SampleClient second(sample_address());
    EXPECT_EQ(second.echo("three").text, "three");
    sample_add_res_t sum{};
    ASSERT_EQ(second.add(1, 2, &sum), KS_RPC_SUCCESS);
    EXPECT_EQ(sum.status, 5);
    ASSERT_EQ(second.add(1, 2, &sum), KS_RPC_SUCCESS);
    EXPECT_EQ(sum.status, TBS_ST_OK);
    EXPECT_EQ(sum.sum, 3);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 3u);
    // One accepted connection per SampleClient.
    EXPECT_EQ(control().accepted_connections(), 2u);
}

// Each refusal throws StandinError: program 12345 is not hosted, fault kind 99 is unknown, the
// delay is negative and the personality key is empty. The echo afterwards shows none of them left
// a fault behind.
TEST_F(SampleTest, ControlRefusesWhatItCannotDo) {
    EXPECT_THROW(control().calls(12345, 1), StandinError);
    EXPECT_THROW(control().inject(Fault::drop(12345, 1)), StandinError);
    Fault unknown_kind = Fault::drop(SAMPLE_PROGRAM, SAMPLE_ECHO);
    unknown_kind.kind = static_cast<FaultKind>(99);
    EXPECT_THROW(control().inject(unknown_kind), StandinError);
    EXPECT_THROW(control().inject(Fault::delay(SAMPLE_PROGRAM, SAMPLE_ECHO, -1)), StandinError);
    EXPECT_THROW(control().set_personality("", "x"), StandinError);
    // The refusals injected nothing.
    SampleClient client(sample_address());
    EXPECT_EQ(client.echo("still").text, "still");
}

TEST_F(SampleTest, StopCutsShortACallHeldByADelay) {
    // The echo is held by this delay, so it can only end early because of the stop below.
    control().inject(Fault::delay(SAMPLE_PROGRAM, SAMPLE_ECHO, 600000));
    const ks_sockaddr_storage_t address = sample_address();
    EchoReply reply;
    std::thread caller([&] {
        SampleClient client(address);
        // A client timeout of 900 seconds, so the call fails because of the stop and not because
        // the client gives up.
        reply = client.echo("late", {900, 0});
    });
    // The call is counted before its delay starts.
    for (int polls = 0; polls < 100000 && control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO) == 0; ++polls) {
    }
    // The polling is bounded. If the call was never counted the test stops here instead of
    // stopping a server that holds no call.
    ASSERT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 1u);
    control().stop();
    caller.join();
    EXPECT_NE(reply.rpc, KS_RPC_SUCCESS);
    // A stop that cuts short a held call still ends the process with exit status 0.
    EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(SampleTest, AnotherProcessOnTheSameHomeFindsTheSameServer) {
    // The child uses only the broker of the shared home to find the same server. Exit code 2 means
    // the lookup failed and 3 means a wrong echo. _exit keeps the child from running the parent's
    // exit handlers and test teardown.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ks_sockaddr_storage_t address{};
        if (find_sample("hvhost1", &address) != TBS_ST_OK) {
            _exit(2);
        }
        SampleClient client(address);
        _exit(client.echo("from the child").text == "from the child" ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 1u);
}

// For each way of stopping, the process must exit with status 0 and must have removed its entries
// from the broker under every server host name.
TEST(StandinProcessTest, EveryWayOfStoppingRemovesTheRegistrations) {
    // Checked before the fixture reaps the child, since reaping also clears its entries.
    struct Way {
        const char *name;
        std::function<void(StandinProcess &)> stop;
    };
    const Way ways[] = {
        {"control stop", [](StandinProcess &p) { p.control().stop(); }},
        {"SIGTERM", [](StandinProcess &p) { kill(p.pid(), SIGTERM); }},
        {"SIGINT", [](StandinProcess &p) { kill(p.pid(), SIGINT); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        StandinProcess process;
        process.start();
        ks_sockaddr_storage_t address{};
        ASSERT_EQ(find_sample("hvhost1", &address), TBS_ST_OK);
        // Each way only asks the process to end. waitid below waits for the exit without reaping.
        way.stop(process);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(info.si_code, CLD_EXITED);
        EXPECT_EQ(info.si_status, 0);
        for (const std::string &host : process.server_hosts()) {
            EXPECT_EQ(find_sample(host, &address), TBS_ST_NOT_FOUND) << host;
        }
    }
}

class PersonalityTest : public SampleTest {
protected:
    StandinOptions standin_options() const override {
        StandinOptions options;
        options.personality["sample.echo_prefix"] = "start:";
        return options;
    }
};

TEST_F(PersonalityTest, SwitchesSetAtStartAndThroughControlReachTheProgram) {
    SampleClient client(sample_address());
    EXPECT_EQ(client.echo("x").text, "start:x");
    // Set through control while the client stays connected; the next call on the same connection
    // already sees it.
    control().set_personality("sample.echo_prefix", "later:");
    EXPECT_EQ(client.echo("x").text, "later:x");
}

// The home is exported in HELVANE_HOME while the process lives and has mode 0700. Once the process
// is destroyed the directory is gone and HELVANE_HOME holds its earlier value again.
TEST(StandinProcessTest, HomeIsFreshPrivateAndGoneAfterwards) {
    const char *before = std::getenv("HELVANE_HOME");
    // Unset and empty are treated alike in this comparison.
    const std::string previous = before != nullptr ? before : "";
    std::string home;
    {
        StandinProcess process;
        process.start();
        home = process.home();
        EXPECT_EQ(std::getenv("HELVANE_HOME"), home);
        struct stat info {};
        ASSERT_EQ(stat(home.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    struct stat info {};
    EXPECT_NE(stat(home.c_str(), &info), 0);
    const char *after = std::getenv("HELVANE_HOME");
    EXPECT_EQ(after != nullptr ? after : "", previous);
}

// A missing executable and an unknown program both make start() throw StandinError mentioning
// "ended before they were ready". In both cases pid() stays -1.
TEST(StandinProcessTest, ChildThatNeverGetsReadyIsReported) {
    struct Case {
        const char *name;
        StandinOptions options;
    };
    StandinOptions missing;
    missing.executable = "/nonexistent/hvstandins";
    StandinOptions unknown_program;
    unknown_program.programs = {"nosuchprogram"};
    const Case cases[] = {{"missing executable", missing}, {"unknown program", unknown_program}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinProcess process(c.options);
        try {
            process.start();
            ADD_FAILURE() << "started";
        } catch (const StandinError &error) {
            EXPECT_NE(std::string(error.what()).find("ended before they were ready"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(process.pid(), -1);
    }
}

/* The parent pid from /proc/PID/stat; -1 when unreadable. */
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' ends the name even when the name itself holds spaces or ')'. For "123 (a b) S
    // 45" it is at index 8, and 8 + 4 points at "45".
    const std::size_t end_of_name = line.rfind(')');
    // An unreadable file gives an empty line; a line too short to hold a parent pid also gives -1.
    if (end_of_name == std::string::npos || end_of_name + 4 >= line.size()) {
        return -1;
    }
    return static_cast<pid_t>(std::atol(line.c_str() + end_of_name + 4));  // ") S PPID"
}

/* Sets an environment variable while it lives and puts back what was there. */
class ScopedVariable {
public:
    // Saves the value once at construction. The destructor puts it back, or unsets the variable
    // when none was there. name_ is kept as a pointer, so the name must outlive the object.
    explicit ScopedVariable(const char *name) : name_(name) {
        const char *value = std::getenv(name);
        if (value != nullptr) {
            saved_ = value;
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;
    void set(const char *value) { setenv(name_, value, 1); }

private:
    const char *name_;
    std::optional<std::string> saved_;
};

TEST(StandinProcessTest, ForkedOrExecedTheStandinsAreOurChildrenOnTheHomeOfTheMoment) {
    ScopedVariable exec_variable("HV_STANDIN_EXEC");
    for (const char *exec : {"0", "1"}) {
        SCOPED_TRACE(std::string("HV_STANDIN_EXEC=") + exec);
        exec_variable.set(exec);
        // The first one makes sure the fork server runs before the second home exists.
        StandinProcess first;
        first.start();
        StandinProcess second;
        second.start();
        EXPECT_EQ(parent_of(second.pid()), getpid());
        ks_sockaddr_storage_t address{};
        ASSERT_EQ(find_sample("hvhost1", &address), TBS_ST_OK);
        EXPECT_EQ(ntohs(address.in.sin_port), second.port());
        kill(second.pid(), SIGKILL);
        // stop() returns the wait status of the process, here ended by SIGKILL.
        const int status = second.stop();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(second.stop(), status);
        const int first_status = first.stop();
        EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
    }
}

/* The value of `key` in the environment a process started with, or nullopt. */
std::optional<std::string> started_environment(pid_t pid, const std::string &key) {
    // The environ file holds NUL-separated entries as the process started, so later changes in
    // that process do not show here.
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    std::string entry;
    while (std::getline(file, entry, '\0')) {
        // rfind at position 0 is a prefix test. The "=" keeps a longer name with the same start
        // from matching.
        if (entry.rfind(key + "=", 0) == 0) {
            return entry.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

TEST(StandinProcessTest, StandinsSkipTheLeakCheckAndTheTestKeepsItsOptions) {
    const char *own = std::getenv("ASAN_OPTIONS");
    const std::string own_options = own != nullptr ? own : "";
    ScopedVariable exec_variable("HV_STANDIN_EXEC");
    for (const char *exec : {"0", "1"}) {
        SCOPED_TRACE(std::string("HV_STANDIN_EXEC=") + exec);
        exec_variable.set(exec);
        StandinProcess process;
        process.start();
        const std::optional<std::string> options = started_environment(process.pid(), "ASAN_OPTIONS");
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->rfind(own_options, 0), 0u) << *options;  // the test's own come first
        // The search starts after the test's own options, so a detect_leaks=0 already among them
        // does not count.
        EXPECT_NE(options->find("detect_leaks=0", own_options.size()), std::string::npos) << *options;
        const char *after = std::getenv("ASAN_OPTIONS");
        EXPECT_EQ(after != nullptr ? after : "", own_options);
    }
}

TEST(ForkServerTest, RefusesToForkFromAProcessWithThreads) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    close(ends[0]);  // a server that went on would read end of file and return 0
    std::promise<void> release;
    // The thread blocks on the future until after the call, so the process has two threads while
    // serve_fork_requests runs.
    std::thread other([done = release.get_future()] { done.wait(); });
    // 1 is the refusal: the fork server must not go on to serve in a process with more than one
    // thread.
    EXPECT_EQ(serve_fork_requests(ends[1], 3, [](int, char **) { return 0; }), 1);
    release.set_value();
    other.join();
    close(ends[1]);
}

TEST(ForkRequestTest, RoundTripsAndRefusesWhatIsNotAWholeRequest) {
    ForkRequest request;
    request.descriptor_limit = 64;
    request.umask = 027;
    request.directory = "/tmp";
    // An empty last argument and an environment entry with an empty value check that empty words
    // survive the round trip.
    request.argv = {"hvstandins", "--program", ""};
    request.environment = {"HELVANE_HOME=/tmp/h", "EMPTY="};
    const std::string encoded = encode_fork_request(request);
    const std::optional<ForkRequest> decoded = decode_fork_request(encoded.data(), encoded.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->descriptor_limit, 64u);
    EXPECT_EQ(decoded->umask, 027u);
    EXPECT_EQ(decoded->directory, "/tmp");
    EXPECT_EQ(decoded->argv, request.argv);
    EXPECT_EQ(decoded->environment, request.environment);

    using namespace std::string_literals;
    // Each message is wrong in one way. The ones without a note are an empty message and a first
    // word that is not a number.
    const std::string bad[] = {
        "",
        encoded.substr(0, encoded.size() - 1),        // last word not ended
        "0\0" "18\0" "/\0" "1\0"s,  // argc beyond the words
        "0\0" "18\0" "/\0" "0\0"s,  // no argv
        "x\0" "18\0" "/\0" "1\0a\0"s,
        "0\0" "1000\0" "/\0" "1\0a\0"s,  // not a mode
        "0\0" "18\0" "/\0" "99999999999999999999\0a\0"s,
    };
    for (const std::string &message : bad) {
        // The size is printed rather than the message, which contains NULs.
        EXPECT_FALSE(decode_fork_request(message.data(), message.size()).has_value()) << message.size();
    }
}

}  // namespace
}  // namespace standin
