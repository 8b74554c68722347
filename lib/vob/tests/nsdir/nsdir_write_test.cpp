// Directory catalog writes: the name rules fresh and replayed, the version's status, the
// evil-twin rule, and the replacement of a version's whole catalog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_task_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg_prompt.h"
#include "ver/object_write_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class NsdirWrite : public vobtest::ObjectWriteTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }

    // The checkout event starts with an empty comment, so the tests can see exactly what catalog
    // and move operations append to it. The fstat of 100 bytes and 2 links is the baseline that
    // the growth checks compare against.
    void SetUp() override {
        ObjectWriteTest::SetUp();
        event_.comment = const_cast<char *>("moving things");
        // dir0_ is \main\0 of a new directory element; the evil-twin test catalogues a name there
        // that the checked-out version then tries to reuse.
        dir0_ = directory(&dir_elem_);
        ASSERT_EQ(elem_get_main_branch(vobh_, dir_elem_, &dir_main_), TBS_ST_OK);
        checked_out_ = add_version(dir_main_, VER_NUM_CHECKEDOUT, VOB_MTYPE_DIR_VERSION);
        check_out(checked_out_, dir_main_, view_);
        vob_event_info_t checkout = event_;
        checkout.comment = const_cast<char *>("");
        ASSERT_EQ(obj_add_event(vobh_, checked_out_, VOB_EVKIND_CHECKOUT, 10, 0, &checkout, &ckout_event_), TBS_ST_OK);
        tbs_fstat_db_t fstat{};
        fstat.type = TBS_FTYPE_DIR;
        fstat.size = 100;
        fstat.nlink = 2;
        set_fstat(checked_out_, fstat);
        // Version 0 of lost+found, where an object that loses its last name is expected to appear.
        lost_found0_ = directory_main_zero(wk(17));
        control().reset_calls();
    }
    void TearDown() override {
        // Tests install a prompt hook whose context is a local on their stack and may leave replay
        // on, so both are undone before the base teardown.
        imsg_set_prompt_hook(nullptr, nullptr);
        map_set_replay(vobh_, 0, nullptr);
        ObjectWriteTest::TearDown();
    }

    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    // The status is ignored on purpose: a missing name leaves object at 0, which the tests compare
    // against.
    tbs_dbid_t lookup(tbs_dbid_t dir_version, const char *name) {
        tbs_dbid_t object = 0;
        (void)nsdir_lookup_obj(vobh_, dir_version, name, &object);
        return object;
    }
    // Counts the entries of dir_version that name object, in one batch of at most 8; no test here
    // needs more.
    int names_of(tbs_dbid_t dir_version, tbs_dbid_t object) {
        char names[1024];
        tbs_dirent_t entries[8];
        int count = 0;
        int end = 0;
        EXPECT_EQ(nsdir_obj_next_entries(vobh_, dir_version, object, 0, names, sizeof names, entries, 8, &count, &end),
                  TBS_ST_OK);
        return count;
    }
    std::string ckout_comment() {
        vob_event_info_t info{};
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        EXPECT_EQ(db_event_get_info(token, ckout_event_, &info), DB_OK);
        // The comment is copied into a std::string before db_event_free is called on info.
        std::string comment = info.comment != nullptr ? info.comment : "";
        db_event_free(token, &info);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return comment;
    }
    tbs_fstat_db_t fstat_of(tbs_dbid_t object) {
        tbs_fstat_db_t fstat{};
        write([&](db_db_h_t dbh) { return db_obj_get_fstat_db(dbh, object, &fstat); });
        return fstat;
    }
    void set_evil_twin(int enforcement) {
        // The first field is the enforcement setting the tests vary (1 or 2); the second is always
        // 1.
        const vob_evil_twin_info_t info{static_cast<vob_evil_twin_enforcement_t>(enforcement), 1};
        write([&](db_db_h_t dbh) { return db_vob_evil_twin_set_info(dbh, &info); });
    }

    // A received "lnname" entry of the local replica with log id 0 (no sequence test).
    struct Lnname {
        vob_oplog_entry_t entry{};
        XDR *stream = nullptr;
        ~Lnname() { oplog_encode_free(&stream); }
    };
    void lnname(tbs_dbid_t dir_version, tbs_dbid_t object, const char *name, Lnname *out) {
        vob_oplog_data_t body{};
        body.op = VOB_OPLOG_OP_LNNAME;
        ASSERT_EQ(map_obj_get_oid(vobh_, dir_version, &body.body.lnname.nsdir_ver_oid), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, object, &body.body.lnname.obj_oid), TBS_ST_OK);
        body.body.lnname.name_p = const_cast<char *>(name);
        // The received mtime, which a successful replay writes onto the directory version.
        body.body.lnname.nsdir_ver_fstat_mtime = {5000, 5};
        char *bytes = nullptr;
        u_int length = 0;
        ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &out->stream), TBS_ST_OK);
        out->entry.op = VOB_OPLOG_OP_LNNAME;
        out->entry.replica_oid = replica().replica_oid;
        out->entry.data = bytes;
        out->entry.data_size = length;
        // Puts the VOB in replay for the local replica; the caller or TearDown must turn replay
        // off again.
        ASSERT_EQ(map_set_replay(vobh_, 1, &replica().replica_oid), TBS_ST_OK);
    }

    tbs_dbid_t dir_elem_ = 0;
    tbs_dbid_t dir_main_ = 0;
    tbs_dbid_t dir0_ = 0;
    tbs_dbid_t checked_out_ = 0;
    tbs_dbid_t ckout_event_ = 0;
    tbs_dbid_t lost_found0_ = 0;
};

TEST_F(NsdirWrite, NamesThatCanNeverBeEntriesAreRefusedAndNothingChanges) {
    const tbs_dbid_t taken = create(VOB_MTYPE_FILE_ELEM, "taken");
    // Catalogues "x" first so that the "x" case below collides with an existing entry.
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, checked_out_, "x", taken); });
    struct Case {
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {"x.", "Invalid Windows name \"x.\" -- ends in a dot, please remove or specify an extension."},
        {"x", "Entry named \"x\" already exists."},
        {"", "Invalid name: \"\"."},
        {"..", "Invalid name: \"..\"."},
        {"a/b", "Invalid name: \"a/b\"."},
        {"a\\b", "Invalid name: \"a\\b\"."},
        {"tab\there", "Invalid name: \"tab\there\"."},
    };
    const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM, "f");
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // Each refused name leaves no entry for element, prints its own message, and ends the
        // transaction.
        EXPECT_EQ(nsdir_catalog_obj(vobh_, checked_out_, c.name, element, 1, 0, 0, &event_, nullptr, 1, 1),
                  TBS_ST_FAILED)
            << c.name;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.name;
        EXPECT_EQ(names_of(checked_out_, element), 0) << c.name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // The version size is still the 100 set in SetUp, so no refused write touched the version's
    // fstat.
    EXPECT_EQ(fstat_of(checked_out_).size, 100u);

    hvtest::Messages messages;
    // A name ending in "@@" is accepted, with a warning only.
    ASSERT_EQ(nsdir_catalog_obj(vobh_, checked_out_, "odd@@", element, 1, 0, 0, &event_, nullptr, 1, 1), TBS_ST_OK);
    EXPECT_THAT(messages.err + messages.out,
                HasSubstr("Using name that ends with extended naming characters is not recommended: \"odd@@\"."));
    EXPECT_EQ(lookup(checked_out_, "odd@@"), element);
}

TEST_F(NsdirWrite, AReplayedEntryMayEndInADotButNeverHoldASeparator) {
    const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM, "f");
    {
        Lnname received;
        ASSERT_NO_FATAL_FAILURE(lnname(checked_out_, element, "x.", &received));
        // A fresh catalog refuses "x." (case above), but a replayed entry may end in a dot.
        EXPECT_EQ(nsdir_catalog_obj(vobh_, 0, nullptr, 0, 0, 0, 0, nullptr, &received.entry, 1, 1), TBS_ST_OK);
        // Replay is switched off before the lookups so that they run as ordinary reads.
        map_set_replay(vobh_, 0, nullptr);
    }
    EXPECT_EQ(lookup(checked_out_, "x."), element);
    EXPECT_EQ(fstat_of(checked_out_).mtime.tv_sec, 5000) << "the origin's time";

    hvtest::Messages messages;
    Lnname received;
    ASSERT_NO_FATAL_FAILURE(lnname(checked_out_, element, "../up", &received));
    EXPECT_EQ(nsdir_catalog_obj(vobh_, 0, nullptr, 0, 0, 0, 0, nullptr, &received.entry, 1, 1), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Invalid name: \"../up\"."));
    // Only the earlier "x." entry names element; the refused "../up" added nothing.
    EXPECT_EQ(names_of(checked_out_, element), 1);
}

TEST_F(NsdirWrite, ADirectoryElementGrowsTheVersionAndItsCheckoutComment) {
    const tbs_dbid_t sub = create(VOB_MTYPE_DIR_ELEM, "sub");
    ASSERT_EQ(nsdir_catalog_obj(vobh_, checked_out_, "sub", sub, 1, 0, 0, &event_, nullptr, 1, 1), TBS_ST_OK);
    const tbs_fstat_db_t fstat = fstat_of(checked_out_);
    // Adding a directory element grows the version from the 100 set in SetUp to 123 and its link
    // count from 2 to 3.
    EXPECT_EQ(fstat.size, 100u + 3 + 20);
    EXPECT_EQ(fstat.nlink, 3u);
    EXPECT_THAT(ckout_comment(), HasSubstr("Added directory element \"sub\"."));
}

TEST_F(NsdirWrite, EvilTwinsAreRefusedAskedAboutOrWarnedOnReplay) {
    const tbs_dbid_t first = create(VOB_MTYPE_FILE_ELEM, "first");
    const tbs_dbid_t second = create(VOB_MTYPE_FILE_ELEM, "second");
    // "foo" names first in \main\0, so giving the same name to a different element in the
    // checked-out version makes an evil twin.
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dir0_, "foo", first); });

    struct Script {
        int answer;
        std::string questions;
    } script{IMSG_ANSWER_NO, ""};
    imsg_set_prompt_hook(
        [](void *context, const char *question) {
            auto *asked = static_cast<Script *>(context);
            asked->questions += question;
            return asked->answer;
        },
        &script);

    set_evil_twin(2);
    // Setting 2 asks first; answering no fails the catalog and leaves the version and its size
    // unchanged.
    EXPECT_EQ(nsdir_catalog_obj(vobh_, checked_out_, "foo", second, 1, 0, 0, &event_, nullptr, 1, 1), TBS_ST_FAILED);
    EXPECT_THAT(script.questions, HasSubstr("An evil twin of \"foo\" was detected in version"));
    EXPECT_THAT(script.questions, HasSubstr("Create evil twin anyway?"));
    EXPECT_EQ(lookup(checked_out_, "foo"), 0u) << "nothing changed";
    EXPECT_EQ(fstat_of(checked_out_).size, 100u);

    set_evil_twin(1);
    script.questions.clear();
    {
        hvtest::Messages messages;
        EXPECT_EQ(nsdir_catalog_obj(vobh_, checked_out_, "foo", second, 1, 0, 0, &event_, nullptr, 1, 1),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err + messages.out, HasSubstr("An evil twin of \"foo\" was detected in version"));
        EXPECT_TRUE(script.questions.empty()) << "setting 1 asks nothing";
    }

    hvtest::Messages messages;
    Lnname received;
    ASSERT_NO_FATAL_FAILURE(lnname(checked_out_, second, "foo", &received));
    // A replayed entry is not refused under setting 1: it creates the twin and prints a warning.
    EXPECT_EQ(nsdir_catalog_obj(vobh_, 0, nullptr, 0, 0, 0, 0, nullptr, &received.entry, 1, 1), TBS_ST_OK);
    EXPECT_THAT(messages.err + messages.out, HasSubstr("Replayed an oplog which created an evil twin of name \"foo\""));
    EXPECT_EQ(lookup(checked_out_, "foo"), second);

    set_evil_twin(2);
    script.answer = IMSG_ANSWER_YES;
    // A name with no twin in another version never prompts.
    EXPECT_EQ(nsdir_catalog_obj(vobh_, checked_out_, "bar", first, 1, 0, 0, &event_, nullptr, 1, 1), TBS_ST_OK)
        << "no twin: nothing asked";
}

TEST_F(NsdirWrite, AMoveAppendsItsCommentToTheCheckedOutDirectory) {
    const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM, "f");
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, checked_out_, "b", element); });
    hvtest::Messages messages;
    // A rename within the checked-out version appends event_'s comment to the checkout event's
    // comment.
    EXPECT_EQ(nsdir_recat_obj(vobh_, checked_out_, "b", checked_out_, "c", element, 1, &event_), TBS_ST_OK);
    EXPECT_THAT(messages.err + messages.out, Not(HasSubstr("event_change_comment")));
    EXPECT_EQ(lookup(checked_out_, "c"), element);
    EXPECT_THAT(ckout_comment(), HasSubstr("moving things"));
}

TEST_F(NsdirWrite, AMoveStandsWhenItsCheckoutCommentCannotBeAdded) {
    // Database procedure on which a failure is injected once, so the comment update fails.
    constexpr u_int kEventSetComment = 72;
    const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM, "f");
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, checked_out_, "b", element); });
    control().inject(standin::Fault::status(DB_PROGRAM, kEventSetComment, DB_ERROR, 1));
    hvtest::Messages messages;
    // The move still returns OK: the failed comment update is reported, by naming
    // event_change_comment, but does not undo the move.
    EXPECT_EQ(nsdir_recat_obj(vobh_, checked_out_, "b", checked_out_, "c", element, 1, &event_), TBS_ST_OK);
    EXPECT_THAT(messages.err + messages.out, HasSubstr("event_change_comment"));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(lookup(checked_out_, "b"), 0u);
    EXPECT_EQ(lookup(checked_out_, "c"), element) << "the move is kept";
}

TEST_F(NsdirWrite, SettingEntriesAddsNewNamesBeforeItRemovesOrRebinds) {
    const tbs_dbid_t x = create(VOB_MTYPE_FILE_ELEM, "X");
    const tbs_dbid_t y = create(VOB_MTYPE_FILE_ELEM, "Y");
    const tbs_dbid_t z = create(VOB_MTYPE_FILE_ELEM, "Z");
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, checked_out_, "a", x); });
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, checked_out_, "b", y); });
    const tbs_dirent_t wanted[] = {{const_cast<char *>("c"), x, 0, 0}, {const_cast<char *>("b"), z, 0, 0}};
    hvtest::Messages messages;
    // Wanted: c names x and b names z. The call adds "c" before it removes "a" and rebinds "b", so
    // x always keeps a name.
    ASSERT_EQ(nsdir_set_entries(vobh_, STG_AREA_HEAP, checked_out_, wanted, 2), TBS_ST_OK);
    EXPECT_EQ(lookup(checked_out_, "a"), 0u);
    EXPECT_EQ(lookup(checked_out_, "b"), z);
    EXPECT_EQ(lookup(checked_out_, "c"), x);
    EXPECT_EQ(names_of(lost_found0_, x), 0) << "a renamed object never becomes an orphan";
    // y loses its only name, "b", and so appears once in lost+found.
    EXPECT_EQ(names_of(lost_found0_, y), 1);
}

TEST_F(NsdirWrite, SettingEntriesCommitsSixteenWritesAtATime) {
    const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM, "W");
    std::vector<std::string> names;
    // Zero-padding makes the names sort in numeric order: n01 to n19.
    for (int i = 1; i <= 19; ++i) names.push_back((i < 10 ? "n0" : "n") + std::to_string(i));
    names.push_back("z/bad");  // sorts last: the twentieth write fails
    std::vector<tbs_dirent_t> wanted;
    for (std::string &name : names) wanted.push_back({name.data(), element, 0, 0});
    hvtest::Messages messages;
    // Writes are committed in groups of sixteen. n01 to n16 are committed; n17 to n19 and "z/bad"
    // form the open group, which is aborted when "z/bad" fails.
    EXPECT_EQ(nsdir_set_entries(vobh_, STG_AREA_HEAP, checked_out_, wanted.data(), static_cast<int>(wanted.size())),
              TBS_ST_FAILED);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(lookup(checked_out_, "n01"), element) << "the first group of sixteen stays";
    EXPECT_EQ(lookup(checked_out_, "n16"), element);
    EXPECT_EQ(lookup(checked_out_, "n17"), 0u) << "the open group is aborted";
}

}  // namespace
