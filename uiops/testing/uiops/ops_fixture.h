// A product tree holding opsvcd, a fresh $HELVANE_HOME and TMPDIR per test, and helpers to
// talk to the service and read what the operations stand-in saw.
#ifndef UIOPS_OPS_FIXTURE_H
#define UIOPS_OPS_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dmxop/dmx_op.h"
#include "kssvclib/clock.h"
#include "ntcompatlib/nt_pipe.h"

class OpsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/uiops_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char *dir : {"home", "tmp", "product/bin", "work/sub"}) {
            std::filesystem::create_directories(root_ / dir);
        }
        setenv("HELVANE_HOME", (root_ / "home").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        setenv("HELVANE_PRODUCT_HOME", (root_ / "product").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("HVANE_DMXBRIDGE_TRACE_DIR");
        install_service(OPSVCD_PROGRAM);
        // Services started by the bridge are grandchildren: adopt them so they can be reaped.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void TearDown() override {
        if (const pid_t pid = service_pid(); pid > 0 && pid != getpid() && kill(pid, 0) == 0) {
            stop_service(pid);
        }
        ks_clock_use_real();
        std::filesystem::remove_all(root_);
    }

    // Makes product/bin/opsvcd a link to program.
    void install_service(const std::string &program) {
        const auto link = root_ / "product/bin/opsvcd";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(program, link);
    }

    // The pid the identifier file names, or 0.
    pid_t service_pid() const {
        std::ifstream file(root_ / "tmp/opsvcd.pid");
        long pid = 0;
        return file >> pid ? static_cast<pid_t>(pid) : 0;
    }

    void write_pid_file(pid_t pid) const { std::ofstream(root_ / "tmp/opsvcd.pid") << pid; }

    // Terminates the service and answers its wait status.
    static int stop_service(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // Waits for a service started by the bridge to end (it was told to fail); its wait status.
    static int reap(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    void configure(const std::string &text) const {
        std::filesystem::create_directories(root_ / "home/uiopapi");
        std::ofstream(root_ / "home/uiopapi/config") << text;
    }

    // Calls the stand-in recorded, each split at tabs.
    std::vector<std::vector<std::string>> calls(const std::string &name = {}) const {
        std::vector<std::vector<std::string>> found;
        std::ifstream file(root_ / "home/uiopapi/calls");
        std::string line;
        while (std::getline(file, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t')) {
                fields.push_back(field);
            }
            if (name.empty() || fields.at(0) == name) {
                found.push_back(fields);
            }
        }
        return found;
    }

    static std::string channel() {
        std::string path;
        EXPECT_EQ(dmxop::request_channel_path(path), 0);
        return path;
    }

    // Sends one raw request to the running service; its raw reply ("" when none came).
    static std::string exchange(const std::string &request) {
        int fd = -1;
        if (nt_pipe_connect(channel().c_str(), &fd) != 0) {
            return "";
        }
        std::string reply;
        char buffer[4096];
        size_t length = 0;
        if (nt_pipe_send(fd, request.data(), request.size()) == 0 &&
            nt_pipe_receive(fd, buffer, sizeof buffer, &length) == 0) {
            reply.assign(buffer, length);
        }
        close(fd);
        return reply;
    }

    std::filesystem::path root_;
};

#endif
