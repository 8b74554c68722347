// A stand-in process handed from one test to the next: what comes back is what a new process
// gives, and a process that was stopped, ended or asked for other options is not handed on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sample_client.h"
#include "standin/control.h"
#include "standin/protocol.h"
#include "tbssvclib/tbs_ids.h"

namespace standin {
namespace {

// The options every test here passes to take_standins: one personality switch set at start. A
// parked process is reused only for equal options, so the tests keep them the same except where
// they change them on purpose.
StandinOptions prefixed_sample() {
    StandinOptions options;
    options.personality["sample.echo_prefix"] = "start:";
    return options;
}

// nullopt stands for an unset variable, so comparing before and after a test also catches a
// variable that was set or unset where it should not have been.
std::optional<std::string> helvane_home() {
    const char *value = std::getenv("HELVANE_HOME");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Any failure of stat, not only a missing path, reads as "does not exist".
bool exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

/* HV_STANDIN_REUSE=0 turns the reuse off for the whole run. */
bool reuse_turned_off() {
    const char *reuse = std::getenv("HV_STANDIN_REUSE");
    // Only the exact value "0" turns reuse off. Unset, or any other value, leaves it on.
    return reuse != nullptr && std::string(reuse) == "0";
}

/* The sample program on hvhost1, through the broker of the current home. */
ks_sockaddr_storage_t sample_on_hvhost1() {
    ks_sockaddr_storage_t address{};
    // On a failed lookup the failure is recorded and the zeroed address is returned, so the test
    // goes on.
    EXPECT_EQ(find_sample("hvhost1", &address), TBS_ST_OK);
    return address;
}

TEST(StandinReuse, AParkedProcessComesBackAsANewOneWould) {
    if (reuse_turned_off()) {
        GTEST_SKIP() << "HV_STANDIN_REUSE=0";
    }
    const std::optional<std::string> outer_home = helvane_home();
    std::unique_ptr<StandinProcess> first = take_standins(prefixed_sample());
    const pid_t pid = first->pid();
    const std::string first_home = first->home();
    const std::string journal = first_home + "/journal";
    // A directory left in the first home. The check at the end shows it did not follow into the
    // next home.
    ASSERT_EQ(mkdir(journal.c_str(), 0700), 0);

    // Everything a test can change at run time.
    SampleClient held(sample_on_hvhost1());
    ASSERT_EQ(held.echo("x").text, "start:x");
    first->control().set_personality("sample.echo_prefix", "later:");
    first->control().set_personality("sample.extra", "1");
    // Status 9 on the add procedure. The add at the end returning TBS_ST_OK shows this fault did
    // not survive.
    first->control().inject(Fault::status(SAMPLE_PROGRAM, SAMPLE_ADD, 9));
    // Drops the fifth echo call. The first process makes two echoes here, and the second process
    // makes six on a counter that starts at zero. Call 5 of those six would fail if the fault were
    // carried over.
    first->control().inject(Fault::drop(SAMPLE_PROGRAM, SAMPLE_ECHO, 5));
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    first->control().register_server(SAMPLE_PROGRAM, uuid, "/stg/left", "sample");
    ASSERT_EQ(count_registrations("hvhost1", uuid, "/stg/left"), 1u);
    ASSERT_EQ(held.echo("y").text, "later:y");

    // Parks the process. Afterwards HELVANE_HOME is back to its value before the take, and the
    // first home is removed.
    leave_standins(std::move(first));
    EXPECT_EQ(helvane_home(), outer_home);
    EXPECT_FALSE(exists(first_home));
    EXPECT_NE(held.echo("z").rpc, KS_RPC_SUCCESS) << "the parked host closed every connection";

    // Same options and environment as the first take, so the parked process is handed back.
    std::unique_ptr<StandinProcess> second = take_standins(prefixed_sample());
    EXPECT_EQ(second->pid(), pid);
    // A new home per take, exported in HELVANE_HOME and made with mode 0700.
    EXPECT_NE(second->home(), first_home);
    EXPECT_EQ(helvane_home(), second->home());
    struct stat info {};
    ASSERT_EQ(stat(second->home().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(exists(second->home() + "/journal"));

    ks_sockaddr_storage_t address{};
    ASSERT_EQ(find_sample("hvhost1", &address), TBS_ST_OK);
    // The broker now lists the sample program at the second take's port.
    EXPECT_EQ(ks_sockaddr_port(&address), second->port());
    // The registration made before parking is gone.
    EXPECT_EQ(count_registrations("hvhost1", uuid, "/stg/left"), 0u);
    // The control client's own connection is not counted here, so 0 means no connection survived.
    EXPECT_EQ(second->control().accepted_connections(), 0u);
    EXPECT_EQ(second->control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 0u);
    // Unlike accepted_connections, the connections gauge includes the control client, which is why
    // 1 is expected.
    EXPECT_EQ(second->control().gauge(CONTROL_PROGRAM, "connections"), 1u) << "the control client's alone";

    SampleClient client(address);
    // Six calls cover the fifth, the one the dropped fault named.
    for (int call = 1; call <= 6; ++call) {
        const EchoReply reply = client.echo("x");
        ASSERT_EQ(reply.rpc, KS_RPC_SUCCESS) << "call " << call;
        EXPECT_EQ(reply.text, "start:x") << "the switch of the start, not the one set later";
    }
    sample_add_res_t sum{};
    ASSERT_EQ(client.add(40, 2, &sum), KS_RPC_SUCCESS);
    EXPECT_EQ(sum.status, TBS_ST_OK);
    EXPECT_EQ(sum.sum, 42);
    EXPECT_EQ(second->control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 6u);

    leave_standins(std::move(second));
    EXPECT_EQ(helvane_home(), outer_home);
}

// For each way of ending (control stop, stop, SIGKILL), a process ended before leave_standins must
// not be handed to the next take. The next take starts a new pid with zero counts and the
// start-time switch.
TEST(StandinReuse, AProcessThatWasStoppedOrEndedIsNotHandedOn) {
    if (reuse_turned_off()) {
        GTEST_SKIP() << "HV_STANDIN_REUSE=0";
    }
    struct Way {
        const char *name;
        void (*end)(StandinProcess &);
    };
    const Way ways[] = {
        {"control stop", [](StandinProcess &p) { p.control().stop(); }},
        {"stop", [](StandinProcess &p) { p.stop(); }},
        {"SIGKILL", [](StandinProcess &p) { kill(p.pid(), SIGKILL); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        std::unique_ptr<StandinProcess> process = take_standins(prefixed_sample());
        const pid_t pid = process->pid();
        // Ended before it is left, so leave_standins receives a process that no longer serves.
        way.end(*process);
        leave_standins(std::move(process));
        process = take_standins(prefixed_sample());
        EXPECT_NE(process->pid(), pid);
        EXPECT_EQ(process->control().calls(SAMPLE_PROGRAM, SAMPLE_ECHO), 0u);
        SampleClient client(sample_on_hvhost1());
        EXPECT_EQ(client.echo("x").text, "start:x");
        leave_standins(std::move(process));
    }
}

// A parked process is handed on only when options and environment both match. A changed switch, an
// extra environment variable and a home of the test's own each get a new process.
TEST(StandinReuse, OnlyEqualOptionsAndEnvironmentTakeTheParkedProcess) {
    if (reuse_turned_off()) {
        GTEST_SKIP() << "HV_STANDIN_REUSE=0";
    }
    std::unique_ptr<StandinProcess> process = take_standins(prefixed_sample());
    const pid_t pid = process->pid();
    leave_standins(std::move(process));

    StandinOptions other_switch = prefixed_sample();
    other_switch.personality["sample.echo_prefix"] = "other:";
    process = take_standins(other_switch);
    EXPECT_NE(process->pid(), pid) << "other switches";
    SampleClient client(sample_on_hvhost1());
    // The new process started with the changed switch.
    EXPECT_EQ(client.echo("x").text, "other:x");
    const pid_t other_pid = process->pid();
    leave_standins(std::move(process));

    // Set only around the take, so just that take sees an environment different from the one the
    // process was parked with.
    setenv("HV_STANDIN_REUSE_TEST", "1", 1);
    process = take_standins(other_switch);
    unsetenv("HV_STANDIN_REUSE_TEST");
    EXPECT_NE(process->pid(), other_pid) << "another environment";
    leave_standins(std::move(process));

    StandinOptions own_home = other_switch;
    char pattern[] = "/tmp/hvreuse.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    own_home.home = pattern;
    // The same own-home options are taken twice. Even with equal options the second take gets a
    // new pid.
    process = take_standins(own_home);
    const pid_t home_pid = process->pid();
    leave_standins(std::move(process));
    process = take_standins(own_home);
    EXPECT_NE(process->pid(), home_pid) << "a home of the test's own";
    // Destroyed here rather than left, before the test's own home directory is removed.
    process.reset();
    std::filesystem::remove_all(pattern);
}

// Not skipped when reuse is off, since it sets HV_STANDIN_REUSE=0 itself. The variable is in force
// across both the leave and the following take, and removed after.
TEST(StandinReuse, TurnedOffEveryTestGetsANewProcess) {
    std::unique_ptr<StandinProcess> process = take_standins(prefixed_sample());
    const pid_t pid = process->pid();
    setenv("HV_STANDIN_REUSE", "0", 1);
    leave_standins(std::move(process));
    process = take_standins(prefixed_sample());
    unsetenv("HV_STANDIN_REUSE");
    EXPECT_NE(process->pid(), pid);
}

}  // namespace
}  // namespace standin
