// A fresh $HELVANE_HOME per test, and a helper to run code in child processes.
#ifndef HVTEST_FRESH_HOME_H
#define HVTEST_FRESH_HOME_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

class FreshHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_home_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        setenv("HELVANE_HOME", home_.c_str(), 1);
    }

    void TearDown() override {
        unsetenv("HELVANE_HOME");
        std::filesystem::remove_all(home_);
    }

    std::string path(const std::string &relative) const { return home_ + "/" + relative; }

    std::string read_file(const std::string &relative) const {
        std::ifstream in(path(relative));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void write_file(const std::string &relative, const std::string &text) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative)) << text;
    }

    // Runs body in `count` child processes at once (index passed in); each child's exit status
    // is body's result. Returns the exit statuses in order.
    static std::vector<int> run_children(int count, const std::function<int(int index)> &body) {
        std::vector<pid_t> children;
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) _exit(body(i));
            children.push_back(pid);
        }
        std::vector<int> statuses;
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
        }
        return statuses;
    }

    std::string home_;
};

#endif
