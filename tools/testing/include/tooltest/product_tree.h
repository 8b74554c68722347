// A fresh home and product tree per test, recording stand-ins of outside programs in it, and
// runs of the tool under test as a child process.
#ifndef TOOLTEST_PRODUCT_TREE_H
#define TOOLTEST_PRODUCT_TREE_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"

extern char **environ;

namespace tooltest {

// What a child run left behind.
struct Outcome {
    int wait_status = -1;
    int exit_code = -1; // as a POSIX parent sees it (WEXITSTATUS), -1 when it did not exit
    std::string out;
    std::string err;
};

// What a recording stand-in was started with.
struct Recording {
    bool ran = false;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string input;

    std::optional<std::string> variable(const std::string &name) const {
        for (const std::string &entry : env) {
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        }
        return std::nullopt;
    }
};

// Variables the tools read; a run sees only those the test gives.
inline const char *const kControlled[] = {
    "MDLKIT2_TYPE_MGR_CMD", "MDLKIT2_TYPE_MGR_CFG", "XDG_CONFIG_HOME",   "HELVANE_NOTIFY_CMD",
    "HVANE_USEPERL5",       "HVANE_USEPERL5_DEBUG", "HVANE_TRACE",       "HVANE_TRACE_FILE",
    "IMSG_DUP_OUTPUT",      "HELVANE_NOTIFY_SUBJECT", "HELVANE_NOTIFY_CHARSET",
};

// The whole content of file ("" when it cannot be read).
inline std::string slurp_file(const std::string &file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Runs program with argv (argv[0] included) and the test process's environment without the
// controlled variables, plus env; standard input holds input. The run's files are kept in
// directory scratch.
inline Outcome run_program(const std::string &program, const std::vector<std::string> &argv,
                           const std::string &scratch, const std::string &input = "",
                           const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool controlled = env.count(name) != 0;
        for (const char *variable : kControlled) controlled = controlled || name == variable;
        if (!controlled) environment.push_back(text);
    }
    for (const auto &[name, value] : env) environment.push_back(name + "=" + value);

    const std::string in = scratch + "/run.in", out = scratch + "/run.out", err = scratch + "/run.err";
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = argv;
    std::vector<char *> args, envp;
    for (std::string &word : words) args.push_back(word.data());
    args.push_back(nullptr);
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    Outcome result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) == 0) {
        waitpid(pid, &result.wait_status, 0);
        if (WIFEXITED(result.wait_status)) result.exit_code = WEXITSTATUS(result.wait_status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = slurp_file(out);
    result.err = slurp_file(err);
    return result;
}

class ProductTree : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        set_product(path("product"));
    }

    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }

    // Makes product (with log/ and mgrs/) the product directory of later runs.
    void set_product(const std::string &product) {
        product_ = product;
        std::filesystem::create_directories(product_ + "/log");
        std::filesystem::create_directories(product_ + "/mgrs");
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
    }

    // Installs the recording stand-in at path (absolute, or relative to the home), ending with
    // status; returns its absolute path.
    std::string install_recorder(const std::string &where, int status = 0) const {
        const std::string target = where.front() == '/' ? where : path(where);
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(TOOL_RECORDER, target, std::filesystem::copy_options::overwrite_existing);
        chmod(target.c_str(), 0755);
        std::ofstream(target + ".status") << status;
        return target;
    }

    static Recording recording(const std::string &recorder) {
        Recording result;
        result.ran = std::filesystem::exists(recorder + ".argv");
        result.argv = split(slurp(recorder + ".argv"));
        result.env = split(slurp(recorder + ".env"));
        result.input = slurp(recorder + ".stdin");
        return result;
    }

    // Runs program with argv (argv[0] included) and the test process's environment without
    // the controlled variables, plus env; standard input holds input.
    Outcome run(const std::string &program, const std::vector<std::string> &argv, const std::string &input = "",
            const std::map<std::string, std::string> &env = {}) const {
        return run_program(program, argv, home_, input, env);
    }

    // Runs the tool under test with argv[0] = the given name.
    Outcome run_tool(const std::vector<std::string> &argv, const std::string &input = "",
                 const std::map<std::string, std::string> &env = {}) const {
        return run(TOOL_PROGRAM, argv, input, env);
    }

    static std::string slurp(const std::string &file) { return slurp_file(file); }

    static std::vector<std::string> split(const std::string &texts) {
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = texts.find('\0', start)) != std::string::npos; start = end + 1) {
            result.push_back(texts.substr(start, end - start));
        }
        return result;
    }

    std::string product_;
};

}  // namespace tooltest

#endif
