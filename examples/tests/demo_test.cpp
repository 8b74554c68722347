// The demo on a home where a stand-in host already runs: the demo uses its own servers and
// leaves the other host's registrations as they were.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/control.h"
#include "standin/protocol.h"
#include "xdrlib/locd.h"

namespace {

std::vector<int> sample_ports() {
    locd_handle_t handle = nullptr;
    if (locd_get_handle("hvhost1", &handle) != TBS_ST_OK) {
        return {};
    }
    const locd_server_spec_t spec = {standin::SAMPLE_PROGRAM, standin::SAMPLE_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t addrs{};
    std::vector<int> ports;
    if (locd_find_server(handle, &spec, nullptr, "", &addrs) == TBS_ST_OK) {
        for (u_int i = 0; i < addrs.count; ++i) {
            ports.push_back(ks_sockaddr_port(&addrs.addrs[i]));
        }
    }
    locd_free_handle(handle);
    return ports;
}

TEST(Demo, RunsBesideAnotherStandinHostAndLeavesItRegistered) {
    standin::StandinOptions options;
    options.programs = {"sample", "db"};
    standin::StandinProcess first(options);
    first.start();  // sets HELVANE_HOME, which the demo takes

    FILE *demo = popen(HV_DEMO_PATH " 2>&1", "r");
    ASSERT_NE(demo, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, demo) != nullptr) {
        output += buffer;
    }
    const int status = pclose(demo);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("registration(s) of other servers on this home stay"), std::string::npos) << output;
    EXPECT_EQ(output.find('\\'), std::string::npos) << "pathnames in one form\n" << output;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    }
    // VOB creation records the storage's host through the administration server.
    std::stringstream hostname;
    hostname << std::ifstream(first.home() + "/vobs/demo.vbs/.hostname").rdbuf();
    EXPECT_EQ(hostname.str(), "hvhost1\n");
    // The VOB's host recorded; the element's road: made under the root, checked out in a view,
    // checked in, its versions listed and the new version's data read back.
    for (const char *said : {"recorded the storage host name \"hvhost1\"", "elem_create_cat made \"greeting.txt\"",
                             "vob_nsdir_lookup_obj of \"greeting.txt\"",
                             "branch_checkout: the checked-out version",
                             "is number 1 of the main branch (the view server was asked its text mode 1 time(s))",
                             "vob_branch_next_vers: 2 versions on the main branch: number 0",
                             "holds the line \"Hello from the demo's view.\""}) {
        EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;
    }

    EXPECT_EQ(sample_ports(), std::vector<int>{first.port()});
    EXPECT_EQ(first.control().calls(standin::SAMPLE_PROGRAM, standin::SAMPLE_ECHO), 0u)
        << "the demo called its own servers";
}

}  // namespace
