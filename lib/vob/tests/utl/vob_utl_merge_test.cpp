// DDIFF files written from and applied to directory versions, and the compare and merge
// drivers running the stand-in type manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "utl/utl_move_merge_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/vob_utl_merge.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class Ddiff : public vobtest::UtlMoveMerge {
protected:
    void SetUp() override {
        UtlMoveMerge::SetUp();
        // Source and target are checked-out directories, each at its own path under root_. Only
        // source_ is filled, with a file element, a subdirectory element and a symbolic link: one
        // entry of each kind.
        source_ = checked_out_directory(&source_elem_, root_ + "/source");
        target_ = checked_out_directory(&target_elem_, root_ + "/target");
        file_elem_ = create(VOB_MTYPE_FILE_ELEM, "f");
        catalog(source_, "f", file_elem_);
        checked_out_directory(&sub_elem_);
        catalog(source_, "s", sub_elem_);
        link_ = symlink("x");
        catalog(source_, "l", link_);
    }

    // The DDIFF file of the source directory, its name in *name (heap area: not freed).
    std::string ddiff_of_source(std::string *name = nullptr) {
        const char *pnames[] = {"\\src\\source"};
        const tbs_dbid_t dbids[] = {source_};
        char **files = nullptr;
        // File names are allocated in area_, which TearDown deletes. On failure files stays null
        // and an empty string is returned, after the expectation has already recorded the failure.
        EXPECT_EQ(vob_utl_construct_ddiff_files(vobh_, area_, 1, pnames, dbids, &files), TBS_ST_OK);
        if (files == nullptr) return "";
        if (name != nullptr) *name = files[0];
        return slurp(files[0]);
    }
    std::string oid_text(tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }
    void TearDown() override {
        stg_delete_area(area_);
        UtlMoveMerge::TearDown();
    }

    // The area is created per fixture and deleted only in TearDown, so names returned by
    // vob_utl_construct_ddiff_files stay valid for the whole test.
    stg_area_t area_ = stg_create_area(1024);
    tbs_dbid_t source_elem_ = 0;
    tbs_dbid_t source_ = 0;
    tbs_dbid_t target_elem_ = 0;
    tbs_dbid_t target_ = 0;
    tbs_dbid_t file_elem_ = 0;
    tbs_dbid_t sub_elem_ = 0;
    tbs_dbid_t link_ = 0;
};

TEST_F(Ddiff, WritesOneCodedLinePerEntryAndReadsThemBack) {
    // The create event gives the file entry a time of 1234 and a user name, which appear as its
    // last two coded fields.
    add_event(file_elem_, VOB_EVKIND_CREATE, 1234, 0);
    std::string name;
    const std::string text = ddiff_of_source(&name);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // There are five lines: the format header, the directory line and one line for each of the
    // three entries.
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "DDIFF_Format: 1");
    // Every string is coded as length, colon, text, space. The pathname \src\source has 11
    // characters, hence 11:.
    EXPECT_EQ(lines[1], "11:\\src\\source ");
    std::map<std::string, std::string> by_name;
    // Entry order is not fixed, so lines are keyed by their coded name.
    for (std::size_t i = 2; i < lines.size(); ++i) by_name[lines[i].substr(0, lines[i].find(' '))] = lines[i];
    // The oid field uses the same coding, with its length taken from the printed oid text.
    const std::string f = "1:f " + std::to_string(oid_text(file_elem_).size()) + ":" + oid_text(file_elem_);
    EXPECT_EQ(by_name["1:f"], f + " 1:0 0: 4:1234 5:alice ");
    // The kind field is 1:0 for a file, 1:1 for a directory and 1:2 for a link, whose target
    // follows as 1:x. The directory and link entries carry empty time and user fields.
    EXPECT_THAT(by_name["1:s"], HasSubstr(" 1:1 0: 0: 0: "));
    EXPECT_THAT(by_name["1:l"], StartsWith("1:l "));
    EXPECT_THAT(by_name["1:l"], HasSubstr(" 1:2 1:x 0: 0: "));

    // Applying the file to the empty target must reproduce the source's three entries with the
    // same element dbids.
    ASSERT_EQ(vob_utl_rectify_dir(area_, name.c_str(), (root_ + "/target").c_str(), nullptr), TBS_ST_OK);
    const std::map<std::string, tbs_dbid_t> expected{{"f", file_elem_}, {"s", sub_elem_}, {"l", link_}};
    EXPECT_EQ(entries_of(target_), expected);
    std::remove(name.c_str());
}

TEST_F(Ddiff, RefusesFilesItCannotApplyAndLeavesTheDirectoryAsItWas) {
    catalog(target_, "keep", file_elem_);
    const std::string f_oid = oid_text(file_elem_);
    const std::string oid = std::to_string(f_oid.size()) + ":" + f_oid + " ";
    tbs_oid_t unknown{};
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, &unknown);
    char unknown_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(&unknown, unknown_text);
    const std::string unknown_oid = std::to_string(std::strlen(unknown_text)) + ":" + unknown_text + " ";
    const std::string head = "DDIFF_Format: 1\n3:dir \n";
    const std::string long_name(256, 'n');
    struct Case {
        const char *what;
        std::string text;
        tbs_status_t status;
        std::string message;
    };
    // Each malformed or unappliable file must fail without touching the target, which after every
    // case still holds only keep.
    const std::vector<Case> cases = {
        {"newer format", "DDIFF_Format: 2\n3:dir \n", TBS_ST_FAILED,
         "Unable to read the new directory diff format of this file."},
        {"no header", "3:dir \n1:a " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "File is not in ddiff coded format: \""},
        {"no directory line", "DDIFF_Format: 1\n", TBS_ST_FAILED, "File is not in ddiff coded format: \""},
        {"unknown oid", head + "1:a " + oid + "1:0 0: 0: 0: \n1:b " + unknown_oid + "1:0 0: 0: 0: \n",
         TBS_ST_NOT_FOUND, ""},
        {"dot name", head + "1:. " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "not in ddiff coded format"},
        {"dot-dot name", head + "2:.. " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "not in ddiff coded format"},
        {"separator", head + "3:a/b " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "not in ddiff coded format"},
        {"backslash", head + "3:a\\b " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "not in ddiff coded format"},
        {"long name", head + "256:" + long_name + " " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED,
         "not in ddiff coded format"},
        {"empty name", head + "0: " + oid + "1:0 0: 0: 0: \n", TBS_ST_FAILED, "Trouble reading coded string"},
        {"length past 1023", head + "2000:" + std::string(2000, 'a') + " " + oid + "1:0 0: 0: 0: \n",
         TBS_ST_FAILED, "Trouble reading coded string for directory diff."},
        {"long rest of line", head + "1:a " + oid + "1:0 0: 0: 0: " + std::string(300, 'z') + "\n", TBS_ST_FAILED,
         "Trouble reading coded string"},
        {"bad kind", head + "1:a " + oid + "1:7 0: 0: 0: \n", TBS_ST_FAILED, "Trouble reading coded string"},
        {"truncated entry", head + "1:a " + oid, TBS_ST_FAILED, "Trouble reading coded string"},
    };
    for (const Case &c : cases) {
        const std::string path = file("case.ddiff", c.text);
        hvtest::Messages messages;
        EXPECT_EQ(vob_utl_rectify_dir(area_, path.c_str(), (root_ + "/target").c_str(), nullptr), c.status) << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        // In the unknown-oid case the first entry is valid, yet it is not applied either, so one
        // bad entry stops the whole file before the directory changes.
        EXPECT_EQ(entries_of(target_), (std::map<std::string, tbs_dbid_t>{{"keep", file_elem_}})) << c.what;
    }
}

TEST_F(Ddiff, AFileEndingAfterItsDirectoryLineEmptiesTheDirectory) {
    catalog(target_, "gone", file_elem_);
    // A file holding only the header and the directory line means the directory should have no
    // entries, so the existing entry is removed.
    const std::string path = file("empty.ddiff", "DDIFF_Format: 1\n3:dir \n");
    ASSERT_EQ(vob_utl_rectify_dir(area_, path.c_str(), (root_ + "/target").c_str(), nullptr), TBS_ST_OK);
    EXPECT_THAT(entries_of(target_), IsEmpty());
}

TEST_F(Ddiff, AFailedBatchLeavesNoFile) {
    const std::string nowhere = root_ + "/nowhere";
    // The second pathname does not exist, so the batch fails part way through.
    const char *pnames[] = {"\\src\\source", nowhere.c_str()};
    const tbs_dbid_t dbids[] = {source_, 0};
    char *sentinel = nullptr;
    char **files = &sentinel;
    hvtest::Messages messages;
    EXPECT_NE(vob_utl_construct_ddiff_files(vobh_, area_, 2, pnames, dbids, &files), TBS_ST_OK);
    // The failed batch sets files to nullptr over the sentinel. It also removes the DDIFF file
    // already written for the first directory, leaving the temporary directory empty.
    EXPECT_EQ(files, nullptr);
    EXPECT_EQ(tmp_entries(), 0u);
}

class UtlCompareMerge : public Ddiff {
protected:
    void SetUp() override {
        Ddiff::SetUp();
        // Type managers are installed for directories and text files. control_of scripts each run
        // and argvs reads back the arguments each run received.
        install("directory");
        install("text_file_delta");
        other_ = checked_out_directory(&other_elem_, root_ + "/other");
        catalog(other_, "f", file_elem_);
    }
    tbs_status_t compare_dirs(int *same) {
        const char *pnames[] = {"\\src\\source", "\\src\\other"};
        const tbs_dbid_t dbids[] = {source_, other_};
        // Directories are compared through DDIFF files, as the argv check below shows: two
        // temporary ddiff files take the place of the pathnames.
        return vob_utl_compare(vobh_, wk(kWkDirectoryType), 0, nullptr, TSOP_DISPLAY_PLAIN, TSOP_DISPLAY_DEFAULT, 0,
                               2, pnames, dbids, same);
    }

    tbs_dbid_t other_elem_ = 0;
    tbs_dbid_t other_ = 0;
};

TEST_F(UtlCompareMerge, ComparesDirectoriesAsDdiffFilesByTheManagersExitStatus) {
    struct Case {
        int exit_status;
        tbs_status_t status;
        int same;
    };
    // The manager's exit status decides the result: 0 means same, 1 means different, and anything
    // else, such as 2, is a failure, in which case same is not checked.
    for (const Case &c : {Case{0, TBS_ST_OK, 1}, Case{1, TBS_ST_OK, 0}, Case{2, TBS_ST_FAILED, 0}}) {
        control_of("directory", "compare exit " + std::to_string(c.exit_status) + "\n");
        int same = -1;
        hvtest::Messages messages;
        EXPECT_EQ(compare_dirs(&same), c.status) << c.exit_status;
        if (c.status == TBS_ST_OK) EXPECT_EQ(same, c.same) << c.exit_status;
        // The temporary DDIFF files are removed after each run, whatever the outcome.
        EXPECT_EQ(tmp_entries(), 0u) << c.exit_status;
    }
    const auto runs = argvs("directory");
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_EQ(runs[0].size(), 4u);
    EXPECT_EQ(runs[0][0], "compare");
    EXPECT_EQ(runs[0][1], "-directory");
    EXPECT_THAT(runs[0][2], StartsWith(tmpdir_ + "/ddiff"));
    EXPECT_THAT(runs[0][3], StartsWith(tmpdir_ + "/ddiff"));
}

TEST_F(UtlCompareMerge, ComparesFilesInPlaceOrThroughCopiesWithTheirNames) {
    const std::string a = file("a.c", "one\n");
    const std::string b = file("b.c", "one\n");
    const char *pnames[] = {a.c_str(), b.c_str()};
    int same = -1;
    // An option string is passed to the manager right after the operation name.
    ASSERT_EQ(vob_utl_compare(vobh_, wk(kWkTextFileType), 0, "-blank_ignore", TSOP_DISPLAY_PLAIN,
                              TSOP_DISPLAY_DEFAULT, 0, 2, pnames, nullptr, &same),
              TBS_ST_OK);
    EXPECT_EQ(same, 1);
    const std::string copy = file("copy-of-b", "two\n");
    // Once b resolves to a cleartext copy, the manager is given the copy, with both original names
    // placed first as -fname display names.
    vobtest::resolve_view.cleartexts[b] = copy;
    ASSERT_EQ(vob_utl_compare(vobh_, wk(kWkTextFileType), 0, nullptr, TSOP_DISPLAY_PLAIN, TSOP_DISPLAY_DEFAULT, 0, 2,
                              pnames, nullptr, &same),
              TBS_ST_OK);
    EXPECT_EQ(same, 0);
    const auto runs = argvs("text_file_delta");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_THAT(runs[0], ElementsAre("compare", "-blank_ignore", a, b)) << "no display names";
    EXPECT_THAT(runs[1], ElementsAre("compare", "-fname", a, "-fname", b, a, copy));
    // The cleartext handle is closed after the compare, and the copy is deleted with it.
    EXPECT_EQ(vobtest::resolve_view.open_cleartexts, 0);
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the temporary copy goes with its handle";
}

TEST_F(UtlCompareMerge, AFinishedDirectoryMergeRectifiesTheOutputAndAnUnfinishedOneChangesNothing) {
    catalog(target_, "keep", file_elem_);
    const char *contributors[] = {"\\src\\source"};
    const tbs_dbid_t dbids[] = {source_};
    const std::string output = root_ + "/target";
    int incomplete = -1;
    // Exit 3 marks the merge as unfinished. The call still returns OK, but it sets incomplete and
    // leaves the output directory as it was.
    control_of("directory", "merge exit 3\n");
    hvtest::Messages messages;
    ASSERT_EQ(vob_utl_merge(vobh_, wk(kWkDirectoryType), 0, "\\src\\other", other_, output.c_str(),
                            TSOP_MERGE_PLAIN, nullptr, TSOP_DISPLAY_PLAIN, TSOP_DISPLAY_DEFAULT, 0, 1, contributors,
                            dbids, nullptr, &incomplete),
              TBS_ST_OK);
    EXPECT_EQ(incomplete, 1);
    EXPECT_EQ(entries_of(target_), (std::map<std::string, tbs_dbid_t>{{"keep", file_elem_}}));
    EXPECT_EQ(tmp_entries(), 0u);

    // With no scripted exit the merge finishes, and its output DDIFF is applied to the output
    // directory.
    control_of("directory", "");
    ASSERT_EQ(vob_utl_merge(vobh_, wk(kWkDirectoryType), 0, "\\src\\other", other_, output.c_str(),
                            TSOP_MERGE_PLAIN, nullptr, TSOP_DISPLAY_PLAIN, TSOP_DISPLAY_DEFAULT, 0, 1, contributors,
                            dbids, nullptr, &incomplete),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(incomplete, 0);
    const std::map<std::string, tbs_dbid_t> merged{{"f", file_elem_}, {"s", sub_elem_}, {"l", link_}};
    // The base is other_, which holds only f. The contributor source_ also has s and l, so its
    // entries are taken.
    EXPECT_EQ(entries_of(target_), merged) << "the contributor that differs from the base";
    EXPECT_EQ(tmp_entries(), 0u);
    const auto runs = argvs("directory");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1][0], "merge");
    // The argv order is merge, -base, the base file, -out, a temporary ddiff_merge file, then
    // -directory.
    EXPECT_EQ(runs[1][1], "-base");
    EXPECT_EQ(runs[1][3], "-out");
    EXPECT_THAT(runs[1][4], StartsWith(tmpdir_ + "/ddiff_merge"));
    EXPECT_EQ(runs[1][5], "-directory");
}

}  // namespace
