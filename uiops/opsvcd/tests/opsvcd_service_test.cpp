// The real opsvcd in a product tree: requests, operations, concurrency and who may connect.
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "uibridgelib/uibridge.h"
#include "uiops/ops_fixture.h"

namespace {

using dmxop::construct_request;

// cwd_ is root_/work, the directory each request built by the fixture carries.
class ServiceTest : public OpsFixture {
protected:
    void SetUp() override {
        OpsFixture::SetUp();
        cwd_ = (root_ / "work").string();
    }

    // Starts the service through the bridge with the empty operation.
    void start() {
        // Operation 0 does nothing beyond making the bridge start the service and get an answer of
        // 0, after which the identifier file names a pid.
        ASSERT_EQ(invoke_dmx_ui(1, 0, ""), 0);
        ASSERT_GT(service_pid(), 0);
    }

    // Answers the number between the response tags, or -100 when the tags are missing or the text
    // is not decimal, so a missing reply never passes as 0 or 1.
    int request(int operation, const std::string &arguments) {
        const std::string reply = exchange(construct_request(operation, arguments, cwd_.c_str()));
        const auto value = dmxop::tag_value(reply, "<response_start>", "<response_end>");
        return value ? dmxop::parse_decimal(*value).value_or(-100) : -100;
    }

    std::string cwd_;
};

// The expected responses are compared in full. Each malformed request is answered with 1:
// operations 7 and -1, no directory, a non-numeric operation, 2147483648 (one past INT_MAX), no
// argument section, no request tags, and 70 KiB of arguments.
TEST_F(ServiceTest, RequestsAnswerAsTheirOperationsDo) {
    start();
    struct Case {
        std::string request;
        int result;
    } cases[] = {
        {construct_request(0, "", cwd_.c_str()), 0},
        {construct_request(7, "", cwd_.c_str()), 1},
        {construct_request(-1, "", cwd_.c_str()), 1},
        {construct_request(0, "", nullptr), 1},
        {"<request_start><op_id_start>x<op_id_end><args_start><args_end><cwd_start>/<cwd_end><request_end>", 1},
        {"<request_start><op_id_start>2147483648<op_id_end><args_start><args_end><cwd_start>/<cwd_end><request_end>", 1},
        {"<request_start><op_id_start>0<op_id_end><cwd_start>/<cwd_end><request_end>", 1},
        {"<op_id_start>0<op_id_end><args_start><args_end><cwd_start>/<cwd_end>", 1},
        {construct_request(0, std::string(70 * 1024, 'x'), cwd_.c_str()), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(exchange(c.request), dmxop::construct_response(c.result)) << c.request.substr(0, 120);
    }
    // None of these requests may reach the update call.
    EXPECT_TRUE(calls("dmx_api_update").empty());
}

TEST_F(ServiceTest, OperationsCallTheLibraryWithParsedOptions) {
    start();
    // Numbers follow uibridge.h: 1 deliver, 4 rebase, 6 vtree, 5 update, 3 history. Unset target
    // and to are recorded as "(null)", and -qal is recorded as "2".
    EXPECT_EQ(request(1, "-qal -str s1"), 0);
    EXPECT_EQ(calls("dmx_api_deliver"),
              (std::vector<std::vector<std::string>>{{"dmx_api_deliver", cwd_, "s1", "(null)", "(null)", "2"}}));

    EXPECT_EQ(request(4, "-vie v1 -q"), 0);
    EXPECT_EQ(calls("dmx_api_rebase"),
              (std::vector<std::vector<std::string>>{{"dmx_api_rebase", cwd_, "(null)", "v1", "1"}}));

    EXPECT_EQ(request(6, "-a -nme f"), 0);
    EXPECT_EQ(calls("dmx_api_vtree"),
              (std::vector<std::vector<std::string>>{{"dmx_api_vtree", cwd_ + "/f", "0x5"}}));
    // vtree without a pathname answers 1 before the library is called, so the count stays at 1.
    EXPECT_EQ(request(6, "-nco"), 1) << "vtree without a pathname";
    EXPECT_EQ(calls("dmx_api_vtree").size(), 1u);

    // "sub" resolves under cwd_, "../x" climbs out of work to root_/x, and "/abs/./y" is only
    // normalised. The "3" recorded before them matches the number of pathnames.
    EXPECT_EQ(request(5, "sub ../x /abs/./y"), 0);
    EXPECT_EQ(calls("dmx_api_update").back(),
              (std::vector<std::string>{"dmx_api_update", "0", "3", cwd_ + "/sub", root_.string() + "/x", "/abs/y", "0",
                                        "0", "0", "0"}));

    EXPECT_EQ(request(3, ""), 0) << "history without pathnames takes the directory";
    EXPECT_EQ(calls("dmx_api_history").back().at(1), cwd_);

    // Parse failures answer 1 without reaching the library, so the single deliver call from above
    // is the only one.
    EXPECT_EQ(request(1, "-q -qal"), 1) << "exclusive options";
    EXPECT_EQ(request(1, "-str"), 1) << "value missing";
    EXPECT_EQ(request(1, "-bogus"), 1);
    EXPECT_EQ(calls("dmx_api_deliver").size(), 1u);
}

// Twelve ".." climb above / from root_/work, so resolution fails there. "a" was already sent to
// the library and "c" never is.
TEST_F(ServiceTest, HistoryStopsAtThePathnameThatCannotBeMadeAbsolute) {
    start();
    const std::string climbing = "../../../../../../../../../../../../x";
    EXPECT_EQ(request(3, "a " + climbing + " c"), 1);
    EXPECT_EQ(calls("dmx_api_history"), (std::vector<std::vector<std::string>>{{"dmx_api_history", cwd_ + "/a"}}));

    EXPECT_EQ(request(3, "-avobs x"), 1);
    EXPECT_EQ(calls("dmx_api_history").size(), 1u);
}

// Each element-type selector becomes its own history call in order: e1 takes @v from -vob, while
// e2 keeps its own @w.
TEST_F(ServiceTest, HistoryOfObjectsPassesTheirSelectors) {
    start();
    EXPECT_EQ(request(3, "-vob v -elt e1 e2@w"), 0);
    EXPECT_EQ(request(3, "-vob v"), 0);
    EXPECT_EQ(calls("dmx_api_history"),
              (std::vector<std::vector<std::string>>{{"dmx_api_history", "eltype:e1@v"},
                                                     {"dmx_api_history", "eltype:e2@w"},
                                                     {"dmx_api_history", "vob:v"}}));
}

TEST_F(ServiceTest, LibraryFailuresAnswerOne) {
    configure("result dmx_api_find_merge 3\nresult dmx_api_update 1\n");
    start();
    EXPECT_EQ(request(2, "whatever -x"), 1);
    EXPECT_EQ(calls("dmx_api_find_merge").size(), 1u);
    EXPECT_EQ(request(5, ""), 1);
    EXPECT_EQ(calls("dmx_api_update").back().at(3), cwd_);
}

TEST_F(ServiceTest, ConcurrentRequestsResolveAgainstTheirOwnDirectories) {
    // Each history call waits until both requests have reached the library.
    configure("hold dmx_api_history 2\n");
    start();
    const std::string first = (root_ / "work").string();
    const std::string second = (root_ / "work/sub").string();
    auto send = [](const std::string &cwd, const std::string &arguments) {
        return exchange(construct_request(3, arguments, cwd.c_str()));
    };
    // launch::async puts each request on its own thread, so both are in flight together.
    auto one = std::async(std::launch::async, send, first, "a1 a2");
    auto two = std::async(std::launch::async, send, second, "b1 b2");
    EXPECT_EQ(one.get(), dmxop::construct_response(0));
    EXPECT_EQ(two.get(), dmxop::construct_response(0));

    std::vector<std::string> seen;
    for (const auto &call : calls("dmx_api_history")) {
        seen.push_back(call.at(1));
    }
    // Sorted because the order of calls between the two requests is not fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{first + "/a1", first + "/a2", second + "/b1", second + "/b2"}));

    // The service never moved its own working directory.
    const auto service_cwd = std::filesystem::read_symlink("/proc/" + std::to_string(service_pid()) + "/cwd");
    EXPECT_EQ(service_cwd, std::filesystem::current_path());
}

// Two forked processes start the bridge at the same moment, and each exits with the bridge's
// result. Afterwards a further call keeps the same pid and the library is initialised once, so
// only one service came up.
TEST_F(ServiceTest, TwoCallersStartingTheServiceAtOnceShareOne) {
    std::vector<pid_t> callers;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(invoke_dmx_ui(1, 0, ""));
        }
        callers.push_back(pid);
    }
    for (const pid_t pid : callers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The file names the service that holds the channel, so a later call starts nothing.
    EXPECT_EQ(request(0, ""), 0);
    const pid_t pid = service_pid();
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 0);
    EXPECT_EQ(service_pid(), pid);
    EXPECT_EQ(calls("dmx_api_initialize").size(), 1u);
}

// SIGTERM ends the service with an exit status equal to the signal number, not by the signal
// itself, after the library is released once.
TEST_F(ServiceTest, TerminationReleasesTheLibraryAndEndsWithTheSignalNumber) {
    start();
    const int status = stop_service(service_pid());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGTERM);
    EXPECT_EQ(calls("dmx_api_initialize").size(), 1u);
    EXPECT_EQ(calls("dmx_api_uninitialize").size(), 1u);
}

// A runtime directory with mode 0755 is refused: the bridge answers 1, the service exits with 255
// and creates nothing in the directory. reap(-1) takes any child, which works because the fixture
// made this process a subreaper.
TEST_F(ServiceTest, ChannelDirectoryOpenToOthersIsRefused) {
    const auto runtime = root_ / "run";
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 1);
    const int status = reap(-1); // the service the bridge started, whenever it has ended
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

TEST_F(ServiceTest, FailedSetUpEndsTheServiceWithMinusOne) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
    } cases[] = {
        {"pid file cannot be made", [&] { setenv("TMPDIR", (root_ / "missing").c_str(), 1); }},
        {"library does not initialise", [&] { configure("result dmx_api_initialize 1\n"); }},
    };
    // Each case arranges one failure. TMPDIR and the configuration are then restored, so the next
    // case fails only for its own reason.
    for (const Case &c : cases) {
        c.arrange();
        // The clock is switched before each call, and TearDown switches back to the real one.
        ks_clock_use_fake(1000);
        EXPECT_EQ(invoke_dmx_ui(1, 0, ""), 1) << c.name;
        const int status = reap(-1);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 255) << c.name;
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        configure("");
    }
    // The first case fails before the library is initialised, so only the second case records an
    // initialise call.
    EXPECT_EQ(calls("dmx_api_initialize").size(), 1u) << "only the second service got that far";
}

// The child takes effective uid 65534 for the peer check, but file-system uid 0 so it can still
// open the socket file. Exit codes 2 and 3 mark set-up failures, 1 means the service answered, and
// 0 means it did not.
TEST_F(ServiceTest, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    start();
    const std::string path = channel();
    const pid_t child = fork();
    if (child == 0) {
        // Another user as far as the peer check goes, still able to reach the socket file.
        if (seteuid(65534) != 0) _exit(2);
        setfsuid(0);
        // Connects directly with a seqpacket socket instead of the pipe helpers, so the request
        // comes from this other-user process.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) _exit(3);
        const std::string request = construct_request(5, "", "/");
        (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char reply[256];
        _exit(recv(fd, reply, sizeof reply, 0) > 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the service answered another user";
    // The refused request never reaches the library, and the service still answers its own user
    // afterwards.
    EXPECT_TRUE(calls("dmx_api_update").empty());
    EXPECT_EQ(request(0, ""), 0) << "the service goes on serving";
}

}  // namespace
