// Compare, merge and annotate through the stand-in manager: the vectors they build, the
// exit statuses, and the merges settled without a manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "tsop/tsop_fixture.h"
#include "vobstorlib/map_db.h"

namespace {

using vobtest::TsopRemoteTest;
using vobtest::TsopTest;
using TsopFiles = TsopTest;
using TsopFilesRemote = TsopRemoteTest;

TEST_F(TsopFiles, CompareExitStatusesAndVectors) {
    const std::string a = file("a", "same\n");
    const std::string b = file("b", "same\n");
    const char *files[] = {a.c_str(), b.c_str()};
    const char *names[] = {"a@@/main/1", "b@@/main/2"};
    struct Case {
        const char *control;
        tbs_status_t status;
        int identical;
        const char *message;
    };
    // Exit 0 means identical and exit 1 means different, and both return TBS_ST_OK; exit 3 fails
    // and reports the manager and operation.
    const Case cases[] = {
        {"", TBS_ST_OK, 1, ""},
        {"compare exit 1\n", TBS_ST_OK, 0, ""},
        {"compare exit 3\n", TBS_ST_FAILED, 0, "Type manager \"text_file_delta\" failed compare operation."},
    };
    for (const Case &c : cases) {
        control_of("text_file_delta", c.control);
        hvtest::Messages messages;
        int identical = -1;
        EXPECT_EQ(tsop_compare(vobh_, 0, 0, "-blank_ignore\t -x", TSOP_DISPLAY_TINY, TSOP_DISPLAY_DIFF, 80, 2, files, 2,
                               names, &identical),
                  c.status)
            << c.control;
        EXPECT_EQ(identical, c.identical) << c.control;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
    }
    // The vector keeps this order: operation, display type flag, display kind flag, columns, the
    // options split on spaces and tabs, one -fname per name, then the files.
    const Argv expected{"compare", "-tiny", "-diff", "-columns", "80", "-blank_ignore", "-x", "-fname", names[0],
                        "-fname", names[1], a, b};
    EXPECT_EQ(argvs().back(), expected);

    // Graphical: no "-window", no columns; "-tiny" in both modes.
    control_of("text_file_delta", "");
    int identical = -1;
    // The flag after the element type selects the graphical xcompare; here WINDOW and DEFAULT add
    // no flags and the columns are dropped.
    EXPECT_EQ(tsop_compare(vobh_, 0, 1, nullptr, TSOP_DISPLAY_WINDOW, TSOP_DISPLAY_DEFAULT, 80, 2, files, 0, nullptr,
                           &identical),
              TBS_ST_OK);
    EXPECT_EQ(argvs().back(), (Argv{"xcompare", a, b}));
    EXPECT_EQ(tsop_compare(vobh_, 0, 1, "", TSOP_DISPLAY_TINY, TSOP_DISPLAY_VSTACK, 0, 2, files, 0, nullptr,
                           &identical),
              TBS_ST_OK);
    EXPECT_EQ(argvs().back(), (Argv{"xcompare", "-tiny", "-vstack", a, b}));
    // In the non-graphical form WINDOW does give -window, and columns of 0 add no -columns.
    EXPECT_EQ(tsop_compare(vobh_, 0, 0, "", TSOP_DISPLAY_WINDOW, TSOP_DISPLAY_SERIAL, 0, 2, files, 0, nullptr,
                           &identical),
              TBS_ST_OK);
    EXPECT_EQ(argvs().back(), (Argv{"compare", "-window", "-serial", a, b}));
}

TEST_F(TsopFiles, OutOfRangeOptionsAndLongVectorsAreRefusedBeforeAnythingRuns) {
    const std::string a = file("a", "x");
    // 197 files plus the operation name, one option and the terminating null make 200 vector
    // entries, which is accepted; a second option makes 201 and is refused.
    std::vector<const char *> files(197, a.c_str());
    // longest is exactly TSOP_OPTIONS_MAX characters and passes; too_long is one more and is
    // refused.
    const std::string longest = "-" + std::string(TSOP_OPTIONS_MAX - 1, 'o');
    const std::string too_long = longest + "o";
    struct Case {
        const char *what;
        int display_type;
        int display_kind;
        const char *options;
        int file_count;
        tbs_status_t status;
    };
    // Display types 0 and 4 and display kinds 3 and 9 are refused; type 1 with kind 4 passes.
    const Case cases[] = {
        {"type 0", 0, 4, nullptr, 2, TBS_ST_INVALID_ARG},
        {"type 4", 4, 4, nullptr, 2, TBS_ST_INVALID_ARG},
        {"kind 3", 1, 3, nullptr, 2, TBS_ST_INVALID_ARG},
        {"kind 9", 1, 9, nullptr, 2, TBS_ST_INVALID_ARG},
        {"options of 512 characters", 1, 4, too_long.c_str(), 2, TBS_ST_INVALID_ARG},
        {"options of 511 characters", 1, 4, longest.c_str(), 2, TBS_ST_OK},
        {"200 entries with the null", 1, 4, "-one", 197, TBS_ST_OK},
        {"201 entries", 1, 4, "-one -two", 197, TBS_ST_INVALID_ARG},
    };
    for (const Case &c : cases) {
        const size_t runs = argvs().size();
        hvtest::Messages messages;
        int identical = -1;
        EXPECT_EQ(tsop_compare(vobh_, 0, 0, c.options, c.display_type, c.display_kind, 0, c.file_count, files.data(), 0,
                               nullptr, &identical),
                  c.status)
            << c.what;
        // A refused call runs no manager; an accepted one runs exactly one.
        EXPECT_EQ(argvs().size(), runs + (c.status == TBS_ST_OK ? 1 : 0)) << c.what;
        // Merge adds "-out" and its pathname: two contributors fewer make the same count.
        int result = -1;
        const std::string out = standins().home() + "/out";
        // max keeps at least one contributor for the two-file cases, since merge refuses zero
        // contributors; with no base, no -base is added.
        EXPECT_EQ(tsop_merge(vobh_, 0, 0, nullptr, out.c_str(), TSOP_MERGE_PLAIN, c.options, c.display_type,
                             c.display_kind, 0, std::max(c.file_count - 2, 1), files.data(), 0, nullptr, &result),
                  c.status)
            << c.what << messages.err;
        // The compare and the merge each added one run.
        EXPECT_EQ(argvs().size(), runs + (c.status == TBS_ST_OK ? 2 : 0)) << c.what;
        std::filesystem::remove(out);
    }
    hvtest::Messages messages;
    int result = -1;
    const char *one[] = {a.c_str()};
    // Merge kinds 8 and 14 are refused, and so are an empty output pathname and a contributor
    // count of 0.
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, a.c_str(), "x", 8, nullptr, 1, 4, 0, 1, one, 0, nullptr, &result),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, a.c_str(), "x", 14, nullptr, 1, 4, 0, 1, one, 0, nullptr, &result),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, a.c_str(), "", TSOP_MERGE_PLAIN, nullptr, 1, 4, 0, 1, one, 0, nullptr, &result),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, a.c_str(), "x", TSOP_MERGE_PLAIN, nullptr, 1, 4, 0, 0, one, 0, nullptr, &result),
              TBS_ST_INVALID_ARG);
}

TEST_F(TsopFiles, TrivialMergesCopyTheOneContributorThatDiffers) {
    const std::string base = file("base", "base\n");
    const std::string same = file("same", "base\n");
    const std::string changed = file("changed", "changed\n");
    const std::string other = file("other", "other\n");
    const std::string out = standins().home() + "/merged";
    struct Case {
        const char *what;
        std::vector<std::string> contributors;
        const char *options;
        int merge_kind;
        std::string output;  // empty: the manager ran
        std::string messages;
    };
    // Contributor i is named by names[i + 1], so the third contributor, with no name, is shown by
    // its path. When exactly one contributor differs from the base, it is copied without a
    // manager; when none differs, the base is copied; -copy copies the first. -qall, extra
    // options, -directory, or two differing contributors make the manager run.
    const std::vector<Case> cases = {
        {"only the second differs", {same, changed}, nullptr, TSOP_MERGE_PLAIN, "changed\n",
         "Trivial merge: \"mine\" is same as base \"ancestor\".\nCopying \"theirs\" to output file.\n"},
        {"only the first differs", {changed, same}, nullptr, TSOP_MERGE_QUERY, "changed\n",
         "Trivial merge: \"theirs\" is same as base \"ancestor\".\nCopying \"mine\" to output file.\n"},
        {"one of three differs", {same, same, changed}, nullptr, TSOP_MERGE_PLAIN, "changed\n",
         "Trivial merge: only \"" + changed + "\" differs from base \"ancestor\".\nCopying \"" + changed +
             "\" to output file.\n"},
        {"none differs", {same, same}, nullptr, TSOP_MERGE_PLAIN, "base\n", "Files are identical\n"},
        {"copy asked for", {other, changed}, "-copy", TSOP_MERGE_QUERY_ALL, "other\n",
         "Copying \"mine\" to output file.\n"},
        {"two differ", {changed, other}, nullptr, TSOP_MERGE_PLAIN, "", ""},
        {"-qall", {same, changed}, nullptr, TSOP_MERGE_QUERY_ALL, "", ""},
        {"copy of a directory", {same, changed}, "-copy -directory", TSOP_MERGE_PLAIN, "", ""},
        {"options", {same, changed}, "-blank", TSOP_MERGE_PLAIN, "", ""},
    };
    const char *names[] = {"ancestor", "mine", "theirs"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char *> contributors;
        for (const std::string &path : c.contributors) contributors.push_back(path.c_str());
        const size_t runs = argvs().size();
        hvtest::Messages messages;
        int result = -1;
        EXPECT_EQ(tsop_merge(vobh_, 0, 0, base.c_str(), out.c_str(), c.merge_kind, c.options, TSOP_DISPLAY_PLAIN,
                             TSOP_DISPLAY_DEFAULT, 0, static_cast<int>(contributors.size()), contributors.data(), 3,
                             names, &result),
                  TBS_ST_OK)
            << messages.err;
        // Every case, whether trivial or not, reports result 0.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(messages.out, c.messages);
        if (!c.output.empty()) {
            EXPECT_EQ(read(out), c.output);
            EXPECT_EQ(argvs().size(), runs) << "no manager ran";
        } else {
            EXPECT_EQ(argvs().size(), runs + 1);
        }
        std::filesystem::remove(out);
    }

    // In the trivial case an existing output is never written over.
    file("merged", "mine already");
    const char *contributors[] = {same.c_str(), changed.c_str()};
    hvtest::Messages messages;
    int result = -1;
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, base.c_str(), out.c_str(), TSOP_MERGE_PLAIN, nullptr, 1, 4, 0, 2, contributors, 0,
                         nullptr, &result),
              TBS_ST_FAILED);
    // The trivial copy fails rather than overwrite the existing output, which keeps its content.
    EXPECT_NE(messages.err.find("Unable to create file \"" + out + "\""), std::string::npos) << messages.err;
    EXPECT_EQ(read(out), "mine already");

    // An unreadable contributor.
    std::filesystem::remove(out);
    const std::string missing = standins().home() + "/missing";
    const char *with_missing[] = {same.c_str(), missing.c_str()};
    // A contributor that cannot be read fails the merge before any output file is made.
    EXPECT_EQ(tsop_merge(vobh_, 0, 0, base.c_str(), out.c_str(), TSOP_MERGE_PLAIN, nullptr, 1, 4, 0, 2, with_missing,
                         0, nullptr, &result),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to read \"" + missing + "\""), std::string::npos) << messages.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TsopFiles, MergeRunsTheManagerWithItsVector) {
    const std::string base = file("base", "base\n");
    const std::string mine = file("mine", "mine\n");
    const std::string theirs = file("theirs", "theirs\n");
    const std::string out = standins().home() + "/merged";
    const char *contributors[] = {mine.c_str(), theirs.c_str()};
    // A null name makes the vector use that contributor's path after -fname instead.
    const char *names[] = {"b", nullptr, "t"};
    struct Case {
        const char *control;
        tbs_status_t status;
        int result;
    };
    // Exit 5 still succeeds with result 1, while exit 1 fails with result 0.
    const Case cases[] = {
        {"", TBS_ST_OK, 0},
        {"merge exit 5\n", TBS_ST_OK, 1},
        {"merge exit 1\n", TBS_ST_FAILED, 0},
    };
    for (const Case &c : cases) {
        control_of("text_file_delta", c.control);
        hvtest::Messages messages;
        int result = -1;
        EXPECT_EQ(tsop_merge(vobh_, 0, 0, base.c_str(), out.c_str(), TSOP_MERGE_QUERY_NTRIVIAL, "-x",
                             TSOP_DISPLAY_WINDOW, TSOP_DISPLAY_HSTACK, 72, 2, contributors, 3, names, &result),
                  c.status)
            << c.control;
        EXPECT_EQ(result, c.result) << c.control;
        EXPECT_EQ(messages.err, "") << "exit 1 prints nothing of its own";
        std::filesystem::remove(out);
    }
    // Order: operation, merge kind flag, -base, -out, display flags, columns, options, one -fname
    // per name starting with the base, then the contributors.
    const Argv expected{"merge",  "-qntrivial", "-base",  base,     "-out",   out, "-window", "-hstack",
                        "-columns", "72",     "-x",     "-fname", "b",      "-fname", mine, "-fname", "t", mine,
                        theirs};
    EXPECT_EQ(argvs().back(), expected);

    control_of("text_file_delta", "");
    int result = -1;
    // An empty base adds no -base, and in the graphical form WINDOW and the columns add nothing.
    EXPECT_EQ(tsop_merge(vobh_, 0, 1, "", out.c_str(), TSOP_MERGE_ABORT, nullptr, TSOP_DISPLAY_WINDOW,
                         TSOP_DISPLAY_DEFAULT, 72, 2, contributors, 0, nullptr, &result),
              TBS_ST_OK);
    EXPECT_EQ(argvs().back(), (Argv{"xmerge", "-abort", "-out", out, mine, theirs})) << "no base, graphical";
    EXPECT_EQ(read(out), "theirs\n");
}

TEST_F(TsopFiles, OperationsOfAnElementTypeRefuseAnOpenTransaction) {
    const std::string a = file("a", "x");
    const char *files[] = {a.c_str(), a.c_str()};
    db_db_h_t token = nullptr;
    // With a read transaction open, each call below that takes an element type or a container
    // fails; a compare without an element type still runs.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    int identical = -1;
    EXPECT_EQ(tsop_compare(vobh_, wk(kWkTextFileType), 0, nullptr, 1, 4, 0, 2, files, 0, nullptr, &identical),
              TBS_ST_FAILED);
    int result = -1;
    EXPECT_EQ(tsop_merge(vobh_, wk(kWkTextFileType), 0, a.c_str(), "out", TSOP_MERGE_PLAIN, nullptr, 1, 4, 0, 2, files,
                         0, nullptr, &result),
              TBS_ST_FAILED);
    EXPECT_EQ(tsop_annotate(vobh_, wk(kWkTextFileType), &TBS_OID_NULL, source_pool_, "c", 0, "dest"), TBS_ST_FAILED);
    tsop_cont_info_t *info = nullptr;
    EXPECT_EQ(tsop_get_cont_info(vobh_, "text_file_delta", source_pool_, "c", &info), TBS_ST_FAILED);
    int use_source = -1;
    EXPECT_EQ(tsop_get_use_src_cont(vobh_, wk(kWkTextFileType), cltxt_pool_, &TBS_OID_NULL, &use_source),
              TBS_ST_FAILED);
    EXPECT_EQ(tsop_compare(vobh_, 0, 0, nullptr, 1, 4, 0, 2, files, 0, nullptr, &identical), TBS_ST_OK)
        << "without an element type";
    map_db_abort_trans(vobh_, &token);
    // Only the compare without an element type reached a manager.
    EXPECT_TRUE(argvs().size() == 1u);
}

TEST_F(TsopFiles, AnnotateRunsTheManagerOnTheContainer) {
    const Versioned e = versioned(kWkTextFileType, "annotated.c");
    const std::string dest = standins().home() + "/annotation";
    // The vector is the operation, -all when the flag is 1, the container path in the source pool,
    // the destination, and the version oid.
    EXPECT_EQ(tsop_annotate(vobh_, e.element.eltype, &e.v0_oid, source_pool_, e.container.c_str(), 1, dest.c_str()),
              TBS_ST_OK);
    const Argv argv = argvs().back();
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], "annotate");
    EXPECT_EQ(argv[1], "-all");
    EXPECT_EQ(slashes(argv[2]), pool_dir(source_pool_) + "/" + slashes(e.container));
    EXPECT_EQ(argv[3], dest);
    EXPECT_EQ(argv[4], text(e.v0_oid));

    // Exit 4 fails with a message naming the manager and the operation.
    control_of("text_file_delta", "annotate exit 4\n");
    hvtest::Messages messages;
    EXPECT_EQ(tsop_annotate(vobh_, e.element.eltype, &e.v0_oid, source_pool_, e.container.c_str(), 0, dest.c_str()),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Type manager \"text_file_delta\" failed annotate operation."), std::string::npos);
    EXPECT_EQ(argvs().back().size(), 4u) << "no -all";
}

TEST_F(TsopFilesRemote, AnnotateReadsACopyOfARemoteContainer) {
    const Versioned e = versioned(kWkTextFileType, "annotated.c");
    const std::string dest = standins().home() + "/annotation";
    // Counts restart so the retrieve count covers only this annotate.
    control().reset_calls();
    EXPECT_EQ(tsop_annotate(vobh_, e.element.eltype, &e.v0_oid, source_pool_, e.container.c_str(), 0, dest.c_str()),
              TBS_ST_OK);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u);
    // The manager reads a fetched copy under tmpdir_, which is removed once the call returns.
    EXPECT_EQ(argvs().back()[1].rfind(tmpdir_ + "/tsop", 0), 0u);
    EXPECT_EQ(tmp_files(), 0u);
}

}  // namespace
