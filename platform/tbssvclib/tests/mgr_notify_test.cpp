/*
 * Runs type-manager operation programs and notification deliveries against shell scripts written
 * into a fresh product tree, then checks what the scripts received. Each recorder script saves its
 * own path, its arguments, the subject variable and its standard input into a file beside itself.
 * Tests compare that record with what the library should have passed. Operation tests cover
 * argument passing, exit-status pass-through, the run fallback and the refusal of escaping names.
 * Notification tests cover delivery masks, request checks, command and spool delivery, failures
 * and concurrent spool writers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_mgr.h"
#include "tbssvclib/tbs_notify.h"

namespace {

// A product tree under the home, and shell scripts in it that record what they were given.
class ProductPrograms : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        // Cleared for every test, though only notification tests set it, so a command set by one
        // test cannot reach the next.
        unsetenv("HELVANE_NOTIFY_CMD");
        FreshHome::TearDown();
    }
    // A script at relative that writes "$0", its arguments (one per line), the variable
    // HELVANE_NOTIFY_SUBJECT and its standard input to <relative>.rec, and exits with status.
    std::string recorder(const std::string &relative, int status) {
        // ${VAR-unset} prints unset only when the variable is not set at all, which tells an empty
        // subject apart from none. The record goes to $0.rec, next to the script.
        write_file(relative, "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\" \"subject=${HELVANE_NOTIFY_SUBJECT-unset}\"; cat; } > \"$0.rec\"\nexit " +
                                 std::to_string(status) + "\n");
        // 0700 makes the script executable for its owner, so the library can start it.
        chmod(path(relative).c_str(), 0700);
        return path(relative);
    }
};

using TypeManagers = ProductPrograms;

TEST_F(TypeManagers, OperationProgramRunsWithTheArgumentsAndItsStatusPassesThrough) {
    const std::string program = recorder("product/mgrs/text_file_delta/create_version", 102);
    std::string words[] = {"caller", "one", "two words"};
    // argv[0] is the caller's own name and is not passed on. The script sees its own path as $0,
    // then one, then "two words" kept as a single argument.
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    int exit_status = -1;
    ASSERT_EQ(tbs_mgr_invoke_op("text_file_delta", "create_version", argv, &exit_status), TBS_ST_OK);
    EXPECT_EQ(exit_status, 102);
    EXPECT_EQ(read_file("product/mgrs/text_file_delta/create_version.rec"),
              program + "\none\ntwo words\nsubject=unset\n");
    // A null argv runs the program with no arguments, and that run overwrites the record.
    ASSERT_EQ(tbs_mgr_invoke_op("text_file_delta", "create_version", nullptr, &exit_status), TBS_ST_OK);
    EXPECT_EQ(read_file("product/mgrs/text_file_delta/create_version.rec"), program + "\nsubject=unset\n");
}

TEST_F(TypeManagers, RunProgramServesOperationsWithoutAProgramOfTheirOwn) {
    const std::string program = recorder("product/mgrs/test_mgr/run", 1);
    std::string words[] = {"caller", "-fname", "x"};
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    int exit_status = -1;
    ASSERT_EQ(tbs_mgr_invoke_op("test_mgr", "compare", argv, &exit_status), TBS_ST_OK);
    EXPECT_EQ(exit_status, 1);
    // When going through run, the operation name is passed first, ahead of the caller's arguments
    // after argv[0].
    EXPECT_EQ(read_file("product/mgrs/test_mgr/run.rec"), program + "\ncompare\n-fname\nx\nsubject=unset\n");
}

TEST_F(TypeManagers, NamesThatLeaveTheManagerDirectoryAndMissingProgramsRunNothing) {
    recorder("product/mgrs/good/run", 0);
    recorder("product/outside", 0);
    struct Case {
        const char *manager;
        const char *operation;
        tbs_status_t expected;
    };
    // Dot names, either separator kind, and empty or null names are refused as invalid. A manager
    // with neither an operation program nor run gives no-such-file.
    const Case cases[] = {
        {"..", "outside", TBS_ST_INVALID_ARG},       {"good", "../../outside", TBS_ST_INVALID_ARG},
        {"good", "..\\..\\outside", TBS_ST_INVALID_ARG}, {"", "create_version", TBS_ST_INVALID_ARG},
        {"good", ".", TBS_ST_INVALID_ARG},           {nullptr, "compare", TBS_ST_INVALID_ARG},
        {"good", nullptr, TBS_ST_INVALID_ARG},       {"missing", "compare", TBS_ST_NO_SUCH_FILE},
    };
    for (const Case &c : cases) {
        int exit_status = -1;
        EXPECT_EQ(tbs_mgr_invoke_op(c.manager, c.operation, nullptr, &exit_status), c.expected)
            << (c.manager ? c.manager : "null") << " " << (c.operation ? c.operation : "null");
        // The exit status stays -1 when nothing ran.
        EXPECT_EQ(exit_status, -1);
    }
    // No record was left by the outside script or by good's run, so none of the cases started a
    // program.
    EXPECT_FALSE(std::filesystem::exists(path("product/outside.rec")));
    EXPECT_FALSE(std::filesystem::exists(path("product/mgrs/good/run.rec")));
}

TEST_F(TypeManagers, ProgramThatCannotStartIsReportedWithItsReason) {
    write_file("product/mgrs/broken/compare", "not a program\n");
    // 0600 leaves the file without execute permission, so the call returns a permission status and
    // writes no exit status.
    chmod(path("product/mgrs/broken/compare").c_str(), 0600);
    int exit_status = -1;
    EXPECT_EQ(tbs_mgr_invoke_op("broken", "compare", nullptr, &exit_status), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(exit_status, -1);
}

using Notifications = ProductPrograms;

TEST_F(Notifications, DeliveryKindMasks) {
    // Kinds are comma-separated and case-insensitive, with mail as 1 and spool as 2, and a
    // repeated kind merges. An empty item, a trailing comma, an unknown kind or a leading space
    // turns the whole text into 0.
    const std::pair<const char *, unsigned int> cases[] = {
        {"mail", 1}, {"spool", 2}, {"Mail,SPOOL", 3}, {"spool,spool", 2}, {"mail,,spool", 0},
        {"mail,", 0}, {"", 0},     {"fax", 0},        {" mail", 0},
    };
    for (const auto &[text, mask] : cases) EXPECT_EQ(tbs_notify_utl_delivery_mask_from_str(text), mask) << text;
    EXPECT_EQ(tbs_notify_utl_delivery_mask_from_str(nullptr), 0u);
}

TEST_F(Notifications, BadRequestsDeliverNothing) {
    std::vector<std::string> names(101, "user");
    std::vector<const char *> recipients;
    for (const std::string &name : names) recipients.push_back(name.c_str());
    const char *with_null[] = {"ann", nullptr};
    // The first argument is the delivery mask. Recipient counts of 0 and 101, a null recipient and
    // mask 4 are all refused, while a missing body file gives no-such-file.
    EXPECT_EQ(tbs_notify_pname(2, 0, recipients.data(), "s", "/dev/null", nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_notify_pname(2, 101, recipients.data(), "s", "/dev/null", nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_notify_pname(2, 2, with_null, "s", "/dev/null", nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_notify_pname(4, 1, recipients.data(), "s", "/dev/null", nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_notify_pname(2, 1, recipients.data(), "s", path("missing").c_str(), nullptr), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(tbs_notify_fp(2, 1, recipients.data(), "s", nullptr, nullptr), TBS_ST_INVALID_ARG);
    // No spool file appears, so each refusal happened before any delivery.
    EXPECT_FALSE(std::filesystem::exists(path("notify/spool")));
}

TEST_F(Notifications, BothKindsReachTheCommandAndTheSpool) {
    const std::string command = recorder("bin/sendmail", 0);
    setenv("HELVANE_NOTIFY_CMD", command.c_str(), 1);
    const char *recipients[] = {"ann", "bob"};
    char body[] = "body text\n";
    // sizeof body - 1 leaves out the terminating zero, so the stream holds exactly the ten body
    // bytes.
    FILE *input = fmemopen(body, sizeof body - 1, "r");
    // Mask 3 delivers both ways. The command gets the recipients as arguments, the subject through
    // the environment and the body on standard input. The spool record turns the subject's newline
    // into a space, adds the charset from the last argument, and gives the body length as 10 for
    // "body text\n".
    ASSERT_EQ(tbs_notify_fp(3, 2, recipients, "multi\nline", input, "932"), TBS_ST_OK);
    std::fclose(input);
    EXPECT_EQ(read_file("bin/sendmail.rec"), command + "\nann\nbob\nsubject=multi\nline\nbody text\n");
    const std::string spool = read_file("notify/spool");
    EXPECT_NE(spool.find("To: ann\nTo: bob\nSubject: multi line\nCharset: 932\nLength: 10\n\nbody text\n\n"),
              std::string::npos)
        << spool;
}

TEST_F(Notifications, FailingCommandIsAFailedDelivery) {
    setenv("HELVANE_NOTIFY_CMD", recorder("bin/sendmail", 75).c_str(), 1);
    const char *recipients[] = {"ann"};
    write_file("body", "b");
    // A non-zero exit, a command that does not exist and a command text with an unterminated quote
    // all count as a failed delivery.
    EXPECT_EQ(tbs_notify_pname(1, 1, recipients, "s", path("body").c_str(), nullptr), TBS_ST_FAILED);
    setenv("HELVANE_NOTIFY_CMD", path("bin/missing").c_str(), 1);
    EXPECT_EQ(tbs_notify_pname(1, 1, recipients, "s", path("body").c_str(), nullptr), TBS_ST_FAILED);
    setenv("HELVANE_NOTIFY_CMD", "\"unterminated", 1);
    EXPECT_EQ(tbs_notify_pname(1, 1, recipients, "s", path("body").c_str(), nullptr), TBS_ST_FAILED);
    // Mask 1 is mail only, so none of these calls may write the spool.
    EXPECT_FALSE(std::filesystem::exists(path("notify/spool")));
}

TEST_F(Notifications, ConcurrentSendersWriteWholeRecords) {
    const std::string body(64 * 1024, 'b');
    write_file("body", body);
    // Four senders each spool the same 65536-byte body to their own recipient. The lambda turns
    // each sender's result into 0 or 1, and run_children returns those values in order.
    const std::vector<int> statuses = run_children(4, [this](int index) {
        const std::string name = "user" + std::to_string(index);
        const char *recipients[] = {name.c_str()};
        return tbs_notify_pname(2, 1, recipients, "s", path("body").c_str(), nullptr) == TBS_ST_OK ? 0 : 1;
    });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 0}));
    const std::string spool = read_file("notify/spool");
    size_t records = 0;
    // Each match needs the full length header, the whole body and the trailing newline. A record
    // torn by another sender's write would not match, so exactly four matches means four whole
    // records.
    for (size_t at = 0; (at = spool.find("Length: 65536\n\n" + body + "\n", at)) != std::string::npos; ++at) {
        ++records;
    }
    EXPECT_EQ(records, 4u);
}

}  // namespace
