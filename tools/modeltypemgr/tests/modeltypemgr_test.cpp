/*
 * Checks the mdlkit2 type-manager wrapper by running it as a program named after an operation
 * under the product's mgrs/mdlkit2 directory. Each test sets up recorder programs, configuration
 * files and environment through the ProductTree fixture. It then runs the tool and compares the
 * exit status, the exact standard-error text and what the recorder saw. The tests cover three ways
 * of finding the launch command (environment, explicit configuration file, per-user configuration
 * path), the messages when lookup or launch fails, hand-off of storage operations to binary_delta,
 * x-prefixed GUI operations, and the version listings.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tooltest/product_tree.h"

namespace {

using tooltest::Outcome;
using tooltest::Recording;

// The configuration file's path below XDG_CONFIG_HOME, or below HOME's ".config" directory.
constexpr const char *kConfigLeaf = "Quoril/ToolHubSharedData/TypeManagerLaunchCommand.cfg";

class ModelTypeMgrTest : public tooltest::ProductTree {
protected:
    // The last component of argv[0] is the operation the tool performs, so each test picks an
    // operation by choosing this path.
    std::string operation_path(const std::string &operation) const { return product_ + "/mgrs/mdlkit2/" + operation; }

    std::vector<std::string> compare_argv(const std::string &operation = "compare") const {
        // "base model" holds a space, so comparing the recorded argv shows whether every argument
        // reaches the launched program as one word.
        return {operation_path(operation), "-fname", "base model", "-fname", "other", path("base"), path("other")};
    }
};

TEST_F(ModelTypeMgrTest, CommandFromTheEnvironmentRunsWithTheProgramsArgumentsAndNoConfigFile) {
    const std::string launcher = install_recorder("bin/launcher", 1);
    const std::vector<std::string> argv = compare_argv();
    // MDLKIT2_TYPE_MGR_CFG names a file that does not exist, yet no error is expected, so a
    // command taken from the environment means the configuration is never read.
    const Outcome run = run_tool(argv, "", {{"MDLKIT2_TYPE_MGR_CMD", launcher}, {"MDLKIT2_TYPE_MGR_CFG", path("missing.cfg")}});
    EXPECT_EQ(run.exit_code, 1); // the launched program's "different"
    EXPECT_EQ(run.err, "");
    const Recording seen = recording(launcher);
    ASSERT_TRUE(seen.ran);
    // The launched command gets the tool's whole argv, argv[0] included, rather than its own path.
    EXPECT_EQ(seen.argv, argv);
}

// The roads are tried in precedence order: the explicit configuration file, then XDG_CONFIG_HOME,
// then HOME. Each map sends the higher-precedence lookups to a folder that holds no configuration.
// Only the first line counts ("second line" is ignored), and the HOME copy shows that a missing
// final newline is accepted.
TEST_F(ModelTypeMgrTest, CommandIsTheFirstLineOfTheConfigurationFile) {
    const std::string launcher = install_recorder("bin/launcher", 0);
    write_file("custom.cfg", launcher + "\nsecond line\n");
    write_file("xdg/" + std::string(kConfigLeaf), launcher + "\n");
    write_file("userhome/.config/" + std::string(kConfigLeaf), launcher);
    const std::map<std::string, std::string> roads[] = {
        {{"MDLKIT2_TYPE_MGR_CFG", path("custom.cfg")}, {"XDG_CONFIG_HOME", path("nowhere")}},
        {{"XDG_CONFIG_HOME", path("xdg")}, {"HOME", path("nowhere")}},
        {{"HOME", path("userhome")}},
    };
    for (const auto &env : roads) {
        // std::map orders by key, so begin() is the alphabetically first variable, for example
        // "HOME" rather than "XDG_CONFIG_HOME" on the second road.
        SCOPED_TRACE(env.begin()->second);
        // Deletes the previous road's recording, so a road that launches nothing cannot pass on
        // stale data.
        std::filesystem::remove(launcher + ".argv");
        const Outcome run = run_tool(compare_argv("merge"), "", env);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(recording(launcher).argv, compare_argv("merge"));
    }
}

TEST_F(ModelTypeMgrTest, FailuresToFindOrRunTheCommand) {
    // An empty file yields an empty command, which fails at launch ("Invalid argument"), not at
    // reading.
    write_file("empty.cfg", "");
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        std::string expected_err;
    };
    // Each failure prints a specific cause and then a general line, and a missing home folder adds
    // a third, middle line.
    const Case cases[] = {
        {"empty configuration file",
         {{"MDLKIT2_TYPE_MGR_CFG", path("empty.cfg")}},
         "modeltypemgr: Error: Unable to run \"\": Invalid argument\n"
         "modeltypemgr: Error: Problem running mdlkit2 type manager.\n"},
        {"missing configuration file",
         {{"MDLKIT2_TYPE_MGR_CFG", path("missing.cfg")}},
         "modeltypemgr: Error: Unable to open \"" + path("missing.cfg") + "\": No such file or directory\n"
         "modeltypemgr: Error: Problem reading mdlkit2 type manager configuration file.\n"},
        {"no application-data folder",
         {{"HOME", ""}},
         "modeltypemgr: Error: Unable to find user's home directory.\n"
         "modeltypemgr: Error: Unable to find mdlkit2 type manager configuration file.\n"
         "modeltypemgr: Error: Problem reading mdlkit2 type manager configuration file.\n"},
        {"command that cannot run",
         {{"MDLKIT2_TYPE_MGR_CMD", path("missing-program")}},
         "modeltypemgr: Error: Unable to run \"" + path("missing-program") + "\": No such file or directory\n"
         "modeltypemgr: Error: Problem running mdlkit2 type manager.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = run_tool(compare_argv(), "", c.env);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.expected_err);
    }
}

TEST_F(ModelTypeMgrTest, StorageOperationsAreDelegatedToBinaryDelta) {
    for (const char *operation : {"create_version", "create_element", "create_branch", "construct_version",
                                  "delete_branches_versions", "get_cont_info"}) {
        SCOPED_TRACE(operation);
        // The recorder exits with 102 so the test can tell the pass-through of binary_delta's
        // status from the tool's own codes.
        const std::string delta = install_recorder(product_ + "/mgrs/binary_delta/" + operation, 102);
        const Outcome run = run_tool({operation_path(operation), "a", "b c"});
        EXPECT_EQ(run.exit_code, 102);
        // Unlike the mdlkit2 launch, argv[0] becomes the binary_delta program's path, and "b c"
        // still arrives as one argument.
        EXPECT_EQ(recording(delta).argv, (std::vector<std::string>{delta, "a", "b c"}));
    }
}

TEST_F(ModelTypeMgrTest, UnknownOperationIsRefused) {
    // The tool refuses a name with no known operation before looking for any command.
    const Outcome run = run_tool({operation_path("annotate")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "modeltypemgr: Error: Unknown operation \"annotate\".\n"
              "modeltypemgr: Error: Operation not performed.\n");
}

TEST_F(ModelTypeMgrTest, XOperationsRunAsGuiAndShowTheCollectedMessagesAtTheEnd) {
    const std::string launcher = install_recorder("bin/launcher", 0);
    const Outcome good = run_tool(compare_argv("xcompare"), "", {{"MDLKIT2_TYPE_MGR_CMD", launcher}});
    EXPECT_EQ(good.exit_code, 0);
    // x-operations pass IMSG_DUP_OUTPUT=1 to the launched program's environment.
    EXPECT_EQ(recording(launcher).variable("IMSG_DUP_OUTPUT"), "1");
    EXPECT_EQ(good.err, "");

    // An empty MDLKIT2_TYPE_MGR_CMD is still taken as the command, so the run fails at launch
    // instead of falling back to a configuration file.
    const Outcome bad = run_tool(compare_argv("xmerge"), "", {{"MDLKIT2_TYPE_MGR_CMD", ""}});
    EXPECT_EQ(bad.exit_code, 1);
    // Both messages arrive together, as one prompt of the error kind.
    EXPECT_EQ(bad.err,
              "modeltypemgr: Error: Unable to run \"\": Invalid argument\n"
              "modeltypemgr: Error: Problem running mdlkit2 type manager.\n");
}

TEST_F(ModelTypeMgrTest, VersionLines) {
    const Outcome version = run_tool({"modeltypemgr", "-VER"});
    EXPECT_EQ(version.exit_code, 0);
    // The single newline must be the last character, so "-VER" prints exactly one line.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
    const Outcome all = run_tool({"modeltypemgr", "-VerAll"});
    EXPECT_EQ(all.exit_code, 0);
    std::vector<std::string> lines;
    std::istringstream text(all.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << all.out;
    const char *names[] = {"modeltypemgr", "kssvclib", "tbssvclib"};
    for (size_t index = 0; index < 3; ++index) {
        // Each name is padded to 33 columns plus one space. For example, "kssvclib" (8 characters)
        // gets 26 spaces, so the next field starts at column 34 on every line.
        const std::string padded = names[index] + std::string(33 - std::string(names[index]).size(), ' ') + " ";
        // rfind at position 0 works as a prefix test.
        EXPECT_EQ(lines[index].rfind(padded, 0), 0u) << lines[index];
        EXPECT_NE(lines[index].find(" ("), std::string::npos);
        EXPECT_EQ(lines[index].back(), ')');
    }
}

}  // namespace
