/*
 * Runs modelmergemgr as a child inside a product tree and checks its exit status, its error text
 * and whether binary_delta was reached. Each test installs a recorder as binary_delta's operation,
 * writes a model data file with the merge marker at a chosen offset, and runs the tool through an
 * argv[0] path whose leaf names the operation. The recorder's record then shows whether delegation
 * happened and with which arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltest/product_tree.h"

namespace {

using tooltest::Recording;
using tooltest::Outcome;

// Must match the tool's marker byte for byte; otherwise the refusal tests pass or fail for the
// wrong reason.
constexpr const char *kMarker = "<QDM_IN_CONTEXT_MERGE id=";
// Chosen to differ from 0, 1 and 233, so a delegated run can be told apart from the tool's own
// outcomes.
constexpr int kBinaryDeltaStatus = 42;

class ModelMergeMgrTest : public tooltest::ProductTree {
protected:
    // The leaf of this path is what the tool treats as the operation.
    std::string operation_path(const std::string &operation) const { return product_ + "/mgrs/qdm2/" + operation; }

    // Returns the recorder's path, which is later passed to `recording`. The recorder exits with
    // status, so the tool's exit code shows it was passed through.
    std::string binary_delta(const std::string &operation, int status = kBinaryDeltaStatus) const {
        return install_recorder(product_ + "/mgrs/binary_delta/" + operation, status);
    }

    // The runner's arguments of create_version: nine words, then the new version's data file.
    std::vector<std::string> create_version_argv(const std::string &data) const {
        std::vector<std::string> argv = {operation_path("create_version")};
        // "arg1" to "arg9" fill argv[1..9], so the data file lands at argv[10], the index the tool
        // scans.
        for (int index = 1; index <= 9; ++index) argv.push_back("arg" + std::to_string(index));
        argv.push_back(data);
        return argv;
    }

    // Builds a file of 'x' bytes with the marker at marker_offset. npos leaves the marker out.
    std::string data_file(size_t marker_offset, size_t size = 2048) {
        std::string bytes(size, 'x');
        // `replace` overwrites exactly the marker's length, so the file stays `size` bytes long
        // and the marker starts at the given offset.
        if (marker_offset != std::string::npos) bytes.replace(marker_offset, std::string(kMarker).size(), kMarker);
        write_file("model.qdm", bytes);
        return path("model.qdm");
    }
};

TEST_F(ModelMergeMgrTest, ModelInAnInContextMergeIsRefusedWithoutRunningAnything) {
    // 0, 10 and 60 all lie inside the accepted window. 60 is the last offset the tool still
    // refuses.
    for (const size_t offset : {size_t{0}, size_t{10}, size_t{60}}) {
        SCOPED_TRACE(offset);
        const std::string delta = binary_delta("create_version");
        const std::string data = data_file(offset);
        const Outcome run = run_tool(create_version_argv(data));
        // 1001, as a POSIX parent sees it.
        EXPECT_EQ(run.exit_code, 1001 % 256);
        // 1001 % 256 = 233, checked literally as well in case the expression above is edited.
        EXPECT_EQ(run.exit_code, 233);
        EXPECT_NE(run.err.find("modelmergemgr: Error: Checkin of QDM model \"" + data +
                               "\" is not allowed because it is in an intermediate merge state. You must complete "
                               "context_merge processing before checking it in.\n"),
                  std::string::npos)
            << run.err;
        // The check must refuse before anything is delegated.
        EXPECT_FALSE(recording(delta).ran);
    }
}

TEST_F(ModelMergeMgrTest, MarkerAfterOffset60OrBeyond512BytesIsDelegatedWithTheSameArguments) {
    // 61 is one past the window. 100 is inside the 512 bytes read but past offset 60. 513 and 1000
    // lie outside the bytes read. npos means no marker at all.
    for (const size_t offset : {size_t{61}, size_t{100}, size_t{513}, size_t{1000}, std::string::npos}) {
        SCOPED_TRACE(offset);
        const std::string delta = binary_delta("create_version");
        std::vector<std::string> argv = create_version_argv(data_file(offset));
        // A twelfth argument shows that arguments beyond the eleven required are passed on too.
        argv.push_back("extra argument");
        const Outcome run = run_tool(argv);
        EXPECT_EQ(run.exit_code, kBinaryDeltaStatus) << run.err;
        const Recording seen = recording(delta);
        ASSERT_TRUE(seen.ran);
        ASSERT_EQ(seen.argv.size(), argv.size());
        // The delegate sees its own path as argv[0]. Only argv[1..] are carried over unchanged.
        EXPECT_EQ(seen.argv[0], delta);
        EXPECT_EQ(std::vector<std::string>(seen.argv.begin() + 1, seen.argv.end()),
                  std::vector<std::string>(argv.begin() + 1, argv.end()));
    }
}

TEST_F(ModelMergeMgrTest, DataFileThatCannotBeOpenedRefusesTheCheckin) {
    const std::string delta = binary_delta("create_version");
    // An unopenable data file takes the same 233 path as a marker hit, not status 1.
    const Outcome run = run_tool(create_version_argv(path("missing.qdm")));
    EXPECT_EQ(run.exit_code, 233);
    EXPECT_NE(run.err.find("Unable to open \"" + path("missing.qdm") + "\""), std::string::npos) << run.err;
    EXPECT_FALSE(recording(delta).ran);
}

TEST_F(ModelMergeMgrTest, CreateVersionWithNineArgumentsIsRefused) {
    const std::string delta = binary_delta("create_version");
    std::vector<std::string> argv = create_version_argv(data_file(std::string::npos));
    // Dropping the data file leaves argc at 10, one short of the 11 the tool requires.
    argv.pop_back();
    const Outcome run = run_tool(argv);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "modelmergemgr: Error: Too few arguments for operation \"create_version\".\n"
              "modelmergemgr: Error: Operation not performed.\n");
    EXPECT_FALSE(recording(delta).ran);
}

TEST_F(ModelMergeMgrTest, OtherStorageOperationsAreDelegated) {
    for (const char *operation :
         {"create_element", "create_branch", "construct_version", "delete_branches_versions", "get_cont_info"}) {
        SCOPED_TRACE(operation);
        const std::string delta = binary_delta(operation, 3);
        // An argument with a space and an empty argument check that delegation keeps each word
        // intact.
        const std::vector<std::string> argv = {operation_path(operation), "-flag", "two words", ""};
        const Outcome run = run_tool(argv);
        EXPECT_EQ(run.exit_code, 3);
        const Recording seen = recording(delta);
        ASSERT_TRUE(seen.ran);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{delta, "-flag", "two words", ""}));
    }
}

// No recorder is installed: these operations must be refused before any other program is sought.
TEST_F(ModelMergeMgrTest, CompareAndMergeAreRefused) {
    for (const char *operation : {"compare", "xcompare", "merge", "xmerge"}) {
        SCOPED_TRACE(operation);
        const Outcome run = run_tool({operation_path(operation), "a", "b"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err,
                  "modelmergemgr: Error: Comparing or merging QDM models requires installation of Quoril QDM.\n");
    }
}

TEST_F(ModelMergeMgrTest, UnknownOperationIsRefused) {
    const Outcome run = run_tool({operation_path("annotate"), "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "modelmergemgr: Error: Unknown operation \"annotate\".\n"
              "modelmergemgr: Error: Operation not performed.\n");
}

// No binary_delta is installed here, so `tool_delegate` fails and returns 1 after its "Unable to
// run" message.
TEST_F(ModelMergeMgrTest, MissingBinaryDeltaGivesOne) {
    const Outcome run = run_tool({operation_path("get_cont_info"), "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Unable to run"), std::string::npos) << run.err;
}

TEST_F(ModelMergeMgrTest, VersionOptions) {
    // Lowercase works because the option match ignores case.
    const Outcome version = run_tool({"modelmergemgr", "-version"});
    EXPECT_EQ(version.exit_code, 0);
    // The name is padded to 33 columns and followed by the separating space, and the line starts
    // the output.
    EXPECT_EQ(version.out.rfind("modelmergemgr                     ", 0), 0u) << version.out;
    const Outcome all = run_tool({"modelmergemgr", "-VerAll"});
    EXPECT_EQ(all.exit_code, 0);
    // The leading newline shows that each library line follows the tool's own line rather than
    // being joined to it.
    EXPECT_NE(all.out.find("\nkssvclib                          "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\ntbssvclib                         "), std::string::npos) << all.out;
}

}  // namespace
