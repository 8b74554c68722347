// invoke_dmx_ui against the real opsvcd, against a scripted service, and without one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "kssvclib/imsg.h"
#include "hvtest/self_exec.h"
#include "uibridgelib/uibridge.h"
#include "uiops/ops_fixture.h"

namespace {

namespace fs = std::filesystem;

// A service played by this test process: the pid file names it and product/bin/opsvcd is
// this program, so the bridge counts it as running; a thread answers each connection.
class ScriptedService {
public:
    // Each reply answers one accepted connection, in order. The text received on that connection,
    // if any, is kept in requests_. The thread ends after the last reply or at the first failed
    // accept.
    ScriptedService(std::vector<std::string> replies) : replies_(std::move(replies)) {
        std::string path;
        EXPECT_EQ(dmxop::request_channel_path(path), 0);
        EXPECT_EQ(nt_pipe_listen(path.c_str(), &listener_), 0);
        thread_ = std::thread([this] {
            for (const std::string &reply : replies_) {
                int fd = -1;
                if (nt_pipe_accept(listener_, &fd) != 0) {
                    return;
                }
                char buffer[dmxop::kMaxRequest];
                size_t length = 0;
                if (nt_pipe_receive(fd, buffer, sizeof buffer, &length) == 0) {
                    requests_.emplace_back(buffer, length);
                }
                nt_pipe_send(fd, reply.data(), reply.size());
                close(fd);
            }
        });
    }
    // The join waits until every reply has been served or an accept fails. A test must therefore
    // make one call per scripted reply.
    ~ScriptedService() {
        thread_.join();
        close(listener_);
    }
    // Joining first means requests_ is complete and is no longer touched by the thread when read.
    // The empty thread left in place keeps the destructor's join valid.
    const std::vector<std::string> &requests() {
        thread_.join();
        thread_ = std::thread([] {});
        return requests_;
    }

private:
    std::vector<std::string> replies_;
    std::vector<std::string> requests_;
    int listener_ = -1;
    std::thread thread_;
};

class BridgeTest : public OpsFixture {
protected:
    // Each test runs from root_/work, the directory the request and dmx_api_update arguments are
    // expected to carry. All imsg output is collected into out_.
    void SetUp() override {
        OpsFixture::SetUp();
        previous_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");
        cwd_ = fs::current_path().string();
        imsg_redirect_output(collect, &out_, collect, &out_);
    }
    void TearDown() override {
        imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
        fs::current_path(previous_cwd_);
        OpsFixture::TearDown();
    }
    static void collect(void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }

    // The pid file names this process and the installed service program is this test binary, so
    // proc_exists treats the test process as the running service.
    void play_service_with_this_program() {
        install_service(fs::read_symlink("/proc/self/exe"));
        write_pid_file(getpid());
    }

    fs::path previous_cwd_;
    std::string cwd_;
    std::string out_;
};

constexpr const char *kStarting = "Initializing Dunmore Explorer...\n";

// The first call finds no service, starts one and prints the start text once. The second call
// finds the same pid, prints nothing and starts no second service.
TEST_F(BridgeTest, FirstCallStartsTheServiceAndLaterCallsFindIt) {
    EXPECT_EQ(invoke_dmx_ui(0, 5, ""), 0);
    EXPECT_EQ(out_, kStarting);
    const pid_t pid = service_pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(calls("dmx_api_update"),
              (std::vector<std::vector<std::string>>{{"dmx_api_update", "0", "1", cwd_, "0", "0", "0", "0"}}));

    out_.clear();
    EXPECT_EQ(invoke_dmx_ui(0, 5, ""), 0);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(service_pid(), pid);
    EXPECT_EQ(calls("dmx_api_initialize").size(), 1u) << "one service";
    EXPECT_EQ(calls("dmx_api_update").size(), 2u);
}

TEST_F(BridgeTest, PidFileNotNamingTheServiceStartsIt) {
    // None of these pid files names a running service: this process's pid (whose program is not
    // the installed service), non-numeric text, and an empty file. Each must lead to a new
    // service, which is stopped before the next case.
    for (const std::string &content : {std::to_string(getpid()), std::string("opsvcd"), std::string()}) {
        std::ofstream(root_ / "tmp/opsvcd.pid") << content;
        out_.clear();
        EXPECT_EQ(invoke_dmx_ui(0, 0, ""), 0) << content;
        EXPECT_EQ(out_, kStarting) << content;
        const pid_t pid = service_pid();
        ASSERT_GT(pid, 0);
        EXPECT_NE(pid, getpid());
        stop_service(pid);
    }
}

TEST_F(BridgeTest, QuietCallAnnouncesNothing) {
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 0);
    EXPECT_EQ(out_, "");
    EXPECT_GT(service_pid(), 0);
}

TEST_F(BridgeTest, ServiceThatNeverComesUpFailsAfterTheWaits) {
    // /bin/true execs successfully, so create_lsp returns 0, but it never answers. The call must
    // return 1 only after the fake clock has moved by at least 25 * 15 = 375 seconds.
    install_service("/bin/true");
    constexpr time_t kStart = 1000000;
    ks_clock_use_fake(kStart);
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 1);
    struct timeval now {};
    ks_clock_now(&now);
    EXPECT_GE(now.tv_sec - kStart, 25 * (10 + 5));
    reap(-1);
}

TEST_F(BridgeTest, ServiceProgramThatCannotStartFailsAtOnce) {
    // The program does not exist, so execv fails and create_lsp returns 1. invoke_dmx_ui then
    // fails without advancing the fake clock.
    install_service((root_ / "missing").string());
    constexpr time_t kStart = 1000000;
    ks_clock_use_fake(kStart);
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 1);
    struct timeval now {};
    ks_clock_now(&now);
    EXPECT_EQ(now.tv_sec, kStart) << "no wait for a service that was never started";
}

TEST_F(BridgeTest, RepliesGiveTheServiceAnswerOrOne) {
    play_service_with_this_program();
    struct Case {
        std::string reply;
        int result;
    } cases[] = {
        {"<response_start>0<response_end>", 0},
        {"<response_start>7<response_end>", 7},
        {"<response_start>0", 1},
        {"0<response_end>", 1},
        {"<response_start><response_end>", 1},
        {"<response_start>x1<response_end>", 1},
        {"<response_start>0<response_end>" + std::string(5000, ' '), 1},
    };
    // Each case gets a fresh service with one reply. Only digits between both markers, with
    // nothing after the end marker, yield a number. A missing marker, empty or non-digit content,
    // or a 5000-space tail gives 1. The request must equal construct_request of the same code,
    // arguments and cwd.
    for (const Case &c : cases) {
        ScriptedService service({c.reply});
        EXPECT_EQ(invoke_dmx_ui(1, 3, "-r \"a b\""), c.result) << c.reply.substr(0, 60);
        EXPECT_EQ(service.requests(),
                  std::vector<std::string>{dmxop::construct_request(3, "-r \"a b\"", cwd_.c_str())});
    }
}

TEST_F(BridgeTest, ServerOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    play_service_with_this_program();
    const std::string path = channel();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Bound as this user, listening as another: the peer credentials are the listener's.
        mkdir(fs::path(path).parent_path().c_str(), 0700);
        // The socket is bound while still root but listens after seteuid(65534), so its peer
        // credentials name that other uid.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || seteuid(65534) != 0 ||
            listen(fd, 4) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    // Waiting for the child's byte ensures the socket is already listening before invoke_dmx_ui
    // connects.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 1);
    // pause keeps the child listening until it is killed here and reaped.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// The catalog holds one message, number 1, whose text is the one init_dmx_service prints when it
// starts the service.
TEST(BridgeCatalog, OneTextUnderTheBridgeNames) {
    const imsg_msg_table_t *catalog = _dmxbridge_bridge_msg_table_adr();
    EXPECT_STREQ(catalog->library, "bridge_dmxapis");
    EXPECT_STREQ(catalog->module, "dmxbridge");
    EXPECT_EQ(catalog->facility, 1);
    ASSERT_EQ(catalog->count, 1);
    EXPECT_EQ(catalog->numbers[0], 1);
    EXPECT_STREQ(catalog->texts[0], kStarting);
}

// Trace log cases run in a fresh process each, since only a process's first call traces.
constexpr const char *kTraceChild = "UIBRIDGE_TRACE_CHILD";
// 13:04:05 UTC.
constexpr time_t kTraceTime = 13 * 3600 + 4 * 60 + 5;

class BridgeTraceTest : public BridgeTest {
protected:
    // Runs BridgeTraceChild.TwoCalls in a new process with mode "set" or "unset".
    int run_child(const char *mode) {
        // The service is installed before the fork so the child inherits this program as the
        // service. The child writes its own pid file.
        install_service(fs::read_symlink("/proc/self/exe"));
        const pid_t child = fork();
        if (child == 0) {
            setenv(kTraceChild, mode, 1);
            hvtest::forget_test_shard();
            setenv("UIBRIDGE_TRACE_DIR", (root_ / "trace").c_str(), 1);
            execl("/proc/self/exe", "uibridgelib_tests", "--gtest_filter=BridgeTraceChild.TwoCalls", nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which fails the ASSERT_EQ against 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> trace_files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(root_ / "trace")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// With the fake time 13:04:05 the single trace file is named with d130405.
TEST_F(BridgeTraceTest, OnlyTheFirstCallOfAProcessIsTraced) {
    fs::create_directory(root_ / "trace");
    ASSERT_EQ(run_child("set"), 0);
    ASSERT_EQ(trace_files(), std::vector<std::string>{"dmxbridge_log_d130405.txt"});
    std::ifstream log(root_ / "trace/dmxbridge_log_d130405.txt");
    std::stringstream text;
    text << log.rdbuf();
    const std::string lines = text.str();
    EXPECT_EQ(lines.find("dmxbridge::dmxbridge::invoke_dmx_ui::Entering\n"), 0u) << lines;
    // The match starts after the 22-character "dmxbridge::dmxbridge::" prefix, at offset 22. A
    // search from offset 1 equals the last match only if the entry line appears exactly once.
    EXPECT_EQ(lines.find("invoke_dmx_ui::Entering", 1), lines.rfind("invoke_dmx_ui::Entering"))
        << "the second call wrote nothing:\n" << lines;
    // The traced first call must also have recorded its send step.
    EXPECT_NE(lines.find("dmxbridge::com_utils::send_data_win32::Entering\n"), std::string::npos) << lines;
}

// Here the first call runs with no trace directory set, so the directory set before the second
// call must not start tracing.
TEST_F(BridgeTraceTest, NothingIsWrittenWhenTheFirstCallHadNoTraceDirectory) {
    fs::create_directory(root_ / "trace");
    ASSERT_EQ(run_child("unset"), 0);
    EXPECT_TRUE(trace_files().empty());
}

// The body of the trace cases; skipped unless started by BridgeTraceTest.
TEST(BridgeTraceChild, TwoCalls) {
    const char *mode = std::getenv(kTraceChild);
    if (mode == nullptr) {
        GTEST_SKIP() << "runs as a child of BridgeTraceTest";
    }
    const std::string directory = std::getenv("UIBRIDGE_TRACE_DIR");
    if (std::string(mode) == "set") {
        setenv("HVANE_DMXBRIDGE_TRACE_DIR", directory.c_str(), 1);
    }
    ks_clock_use_fake(kTraceTime);
    // The pid file in TMPDIR names this process, whose program run_child installed as the service,
    // so both calls reach the scripted service.
    std::ofstream(std::string(std::getenv("TMPDIR")) + "/opsvcd.pid") << getpid();
    ScriptedService service({"<response_start>0<response_end>", "<response_start>0<response_end>"});
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 0);
    // Setting the directory now changes nothing, since only a process's first call decides whether
    // tracing happens.
    setenv("HVANE_DMXBRIDGE_TRACE_DIR", directory.c_str(), 1);
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 0);
    // Two requests confirm that both calls reached the service, whatever was traced.
    EXPECT_EQ(service.requests().size(), 2u);
}

}  // namespace
