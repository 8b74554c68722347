// The checkout selection in a dynamic view through the real view client: the stand-in driver
// gives the directory's handle and the view-server stand-in answers each name with what its
// rule selects (rule state, rule number, branch and -mkbranch type, from the view's name-space
// table).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "do/cr_view_fixture.h"
#include "elem/co_selection.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"
#include "ver/version_tree.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_utl_ckout.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

namespace fs = std::filesystem;
using hvtest::text;

constexpr const char *kTag = "built";  // the tag of crtest::register_view_entry
constexpr const char *kGlobalPath = "/net/hvhost1/views/built.vws";
constexpr const char *kHostPath = "/views/built.vws";
constexpr int kWkTextFile = 8;
constexpr u_int kLookupExt = 121;
constexpr u_int kSavePath = 45;

struct Chosen {
    int answer = 0;
    int calls = 0;
    std::vector<std::string> labels;
    std::vector<std::string> branches;
    std::vector<int> mkbranch_fails;

    static int choose(const char *, void *context, int count, vob_utl_co_candidate_t *candidates, int, int, int *) {
        auto *self = static_cast<Chosen *>(context);
        ++self->calls;
        for (int i = 0; i < count; ++i) {
            self->labels.emplace_back(candidates[i].label);
            self->branches.emplace_back(candidates[i].branch_pname != nullptr ? candidates[i].branch_pname : "");
            self->mkbranch_fails.push_back(candidates[i].mkbranch_fails);
        }
        return self->answer;
    }
};

using Selection = vobtest::CoSelection;

// The view "built" (VersionTree's view_uuid_) served by the view-server stand-in, the test VOB
// mounted at /vobs/src in it.
class CheckoutSelectInView : public vobtest::VersionTree {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VersionTree::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void SetUp() override {
        VersionTree::SetUp();
        tbs_dbid_t text_file = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, text_file); });
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);

        control().register_server(VIEW_PROGRAM, view_uuid_, kHostPath, "view_server");
        for (const int rgy_class : {RGY_CLASS_VIEW_TAG, RGY_CLASS_VIEW_OBJECT}) {
            ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(rgy_class, view_uuid_, kGlobalPath, kHostPath));
        }

        const std::string home = std::getenv("HELVANE_HOME");
        fs::create_directories(home + "/config");
        std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
        fs::create_directories(home + "/vvfs");
        std::ofstream(home + "/vvfs/mounts")
            << "/vobs/src\t" << vobh_->local_stg_pname << "\t" << vobh_->global_stg_pname << "\t" << vobh_->host
            << "\t" << text(vobh_->vob_oid) << "\t" << text(vobh_->replica_oid) << "\n";
        std::ofstream(home + "/vvfs/tags") << kTag << "\t" << kHostPath << "\thvhost1\t" << kHostPath << "\t"
                                           << text(view_uuid_) << "\n";
        root_ = home + "/vvfs/view/" + kTag + "/vobs/src";
        fs::create_directories(root_);
        vvfs_standin_reset();

        // The view's rules select, by leaf: state, rule number, version, branch, -mkbranch type.
        const std::string r = text(vobh_->replica_oid);
        std::string table = "vob " + text(vobh_->vob_oid) + " " + r + "\n";
        const struct {
            const char *leaf;
            const char *state;
            int rule;
            tbs_dbid_t version;
            tbs_dbid_t branch;
            const char *mkbranch;
        } names[] = {
            {"plain.c", "0", 1, v1_, main_, ""},
            {"nockout.c", "0x40", 1, v1_, main_, ""},
            {"unknown.c", "0x40", -2, v1_, main_, ""},
            {"hijack.c", "0x40040", 1, v1_, main_, ""},
            {"mkbranch.c", "0x80", 2, v1_, main_, "dev"},
        };
        for (const auto &name : names) {
            std::ofstream(root_ + "/" + name.leaf) << "text";
            table += "file " + r + " " + name.leaf + " 4\n";
            // plain.c, first in the table, is the object the view finds by \main\1's oid; its
            // directory entry is that of a view object (the checkout's file).
            if (std::string(name.leaf) == "plain.c") {
                table += "cltxt " + r + " plain.c c/plain.c.1\nentry " + r + " plain.c 0x1\n";
            }
            table += "rule " + r + " " + name.leaf + " " + name.state + " " + std::to_string(name.rule) + " " +
                     oid(name.version) + " " + oid(name.branch) + " " + name.mkbranch + "\n";
        }
        char directory[4096] = "";
        ASSERT_EQ(ks_home_path(directory, sizeof directory, ("view_server/" + text(view_uuid_)).c_str()), 0);
        fs::create_directories(directory);
        std::ofstream(fs::path(directory) / "namespace") << table;

        ASSERT_EQ(view_get_handle_by_tag(kTag, 1, &view_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        if (view_ != nullptr) view_free_handle(view_);
        view_free_cached_handles();
        vvfs_standin_reset();
        VersionTree::TearDown();
    }

    std::string oid(tbs_dbid_t object) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &found), TBS_ST_OK);
        return text(found);
    }
    Selection select(const std::string &leaf, tbs_dbid_t branch, tbs_dbid_t version, Chosen *chosen = nullptr) {
        return vobtest::co_select(view_, kTag, vobh_, (root_ + "/" + leaf).c_str(), element_, branch, version, 0,
                                  chosen != nullptr ? &Chosen::choose : nullptr, chosen);
    }

    struct Checkout {
        tbs_status_t status = TBS_ST_OK;
        tbs_dbid_t ckout = 0;
        std::string out;
        std::string err;
        int inhibit_level = -1;
    };
    // The engine's checkout of leaf's element on branch in this view, the output on the name.
    Checkout checkout(const std::string &leaf, tbs_dbid_t branch, tbs_dbid_t version, uint32_t options) {
        Checkout result;
        hvtest::Messages messages;
        vob_event_info_t event{};
        event.area = STG_AREA_HEAP;
        event.time.tv_sec = 5000;  // later than the tree's versions
        const std::string pname = root_ + "/" + leaf;
        result.status = vob_utl_checkout_pvt(vobh_, pname.c_str(), pname.c_str(), element_, branch, version, 0, view_,
                                             kTag, "hvhost1", kHostPath, &view_uuid_, options, nullptr, 0, &event,
                                             nullptr, nullptr, nullptr, 0, nullptr, &result.ckout);
        result.out = messages.out;
        result.err = messages.err;
        result.inhibit_level = pfm_inhibit_level();
        return result;
    }
    static std::string read_file(const std::string &pname) {
        std::ifstream in(pname);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string root_;
    view_clnt_h_t *view_ = nullptr;
};

TEST_F(CheckoutSelectInView, TheViewsRuleDecidesTheBranchAndVersion) {
    const Selection out = select("plain.c", main_, v1_);
    ASSERT_EQ(out.status, TBS_ST_OK);
    EXPECT_EQ(out.snapshot, 0);
    EXPECT_EQ(out.selected, v1_);
    EXPECT_EQ(out.ckout_version, 0u);
    EXPECT_EQ(out.ckout_branch, main_);
    EXPECT_EQ(out.by_rule, 1);
    EXPECT_EQ(out.options, 0u);
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kLookupExt), 1u);
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kSavePath), 1u);

    // Another branch than the rule's: the latest on it, not selected by the rule.
    const Selection other = select("plain.c", dev_, 0);
    ASSERT_EQ(other.status, TBS_ST_OK);
    EXPECT_EQ(other.options & 0x20u, 0x20u);
    EXPECT_EQ(other.ckout_branch, dev_);
    EXPECT_EQ(other.by_rule, 0);
}

TEST_F(CheckoutSelectInView, RuleStatesThatForbidTheCheckoutAndANameTheViewDoesNotKnow) {
    std::ofstream(root_ + "/private.c") << "text";
    const struct {
        const char *leaf;
        tbs_status_t status;
        std::string text;
    } cases[] = {
        {"nockout.c", TBS_ST_FAILED,
         "Config spec indicates that checkouts are not allowed for element \"" + root_ + "/nockout.c\""},
        {"unknown.c", TBS_ST_FAILED, "Its config spec rule information is currently unavailable"},
        {"hijack.c", TBS_ST_FAILED, "The selected version for a hijacked element has changed."},
        {"private.c", TBS_ST_NOT_FOUND, root_ + "/private.c: " + imsg_strerror(TBS_ST_NOT_FOUND)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(select(c.leaf, main_, v1_).status, c.status);
        EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
        EXPECT_EQ(control().calls(VIEW_PROGRAM, kLookupExt), 1u);
    }
}

TEST_F(CheckoutSelectInView, AMkbranchRuleNamesItsTypeAndOffersTheExistingBranch) {
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    for (const tbs_dbid_t object : {element_, dev_type_}) {
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);

    // Without a choice the rule's state and type come back as the view answered them.
    const Selection plain = select("mkbranch.c", main_, v1_);
    ASSERT_EQ(plain.status, TBS_ST_OK);
    EXPECT_EQ(plain.state & 0x80u, 0x80u);
    EXPECT_STREQ(plain.mkbranch, "dev");
    EXPECT_EQ(plain.by_rule, 1);
    EXPECT_EQ(plain.ckout_branch, main_);

    // dev exists at v1 already: its latest version is offered and chosen.
    tbs_dbid_t dev_latest = 0;
    ASSERT_EQ(branch_get_latest_ver(vobh_, dev_, &dev_latest), TBS_ST_OK);
    Chosen chosen;
    chosen.answer = 1;
    const Selection out = select("mkbranch.c", main_, v1_, &chosen);
    ASSERT_EQ(out.status, TBS_ST_OK);
    ASSERT_EQ(chosen.calls, 1);
    ASSERT_EQ(chosen.labels.size(), 2u);
    EXPECT_EQ(chosen.mkbranch_fails[0], 1);
    EXPECT_EQ(chosen.branches[0], "dev");
    EXPECT_EQ(chosen.labels[1], "Auto-branch version");
    EXPECT_EQ(out.ckout_version, dev_latest);
    EXPECT_EQ(out.ckout_branch, dev_);
    EXPECT_STREQ(out.mkbranch, "");
}

// The engine's checkout through the view client: the view's own checkout of the element refuses
// it before any name lookup; once that checkout is gone the private file is kept, the version
// the view finds by oid is copied from its cleartext in VOB storage, writable, with its time.
// Uncheckouts then keep or remove the view's file.
TEST_F(CheckoutSelectInView, ADynamicCheckoutCopiesTheCleartextAndUncheckoutKeepsOrRemovesIt) {
    const Checkout again = checkout("plain.c", main_, v1_, 0x800 | 0x4);
    EXPECT_EQ(again.status, TBS_ST_FAILED);
    EXPECT_NE(again.err.find("Element \"" + root_ + "/plain.c\" is already checked out to view \"" + kTag + "\"."),
              std::string::npos)
        << again.err;
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kLookupExt), 0u);
    EXPECT_EQ(again.inhibit_level, 0);
    EXPECT_EQ(read_file(root_ + "/plain.c"), "text");

    write([&](db_db_h_t dbh) {
        db_dbid_t held = 0;
        const db_status_t status = db_ckout_find(dbh, dev_, VersionTree::view_, &held);
        return status != DB_OK ? status : db_ckout_delete(dbh, held);
    });
    // The driver shows the directory as a directory version of the VOB.
    tbs_dbid_t directory_element = 0;
    const tbs_dbid_t directory_version = directory(&directory_element);
    const std::string objects = std::string(std::getenv("HELVANE_HOME")) + "/vvfs/objects";
    std::ofstream(objects) << root_ << "\t3\t" << oid(directory_element) << "\t" << oid(directory_version) << "\n";
    vvfs_standin_reset();
    const char *storage = nullptr;
    ASSERT_EQ(map_get_stg_pname(vobh_, &storage), TBS_ST_OK);
    fs::create_directories(fs::path(storage) / "c");
    std::ofstream(fs::path(storage) / "c" / "plain.c.1") << "version one\n";

    const Checkout done = checkout("plain.c", main_, v1_, 0x800 | 0x4);
    ASSERT_EQ(done.status, TBS_ST_OK) << done.err << done.out;
    EXPECT_EQ(done.inhibit_level, 0);
    const std::string pname = root_ + "/plain.c";
    EXPECT_NE(done.out.find("Private version of \"" + pname + "\" saved in \"" + pname + ".keep\"."),
              std::string::npos)
        << done.out;
    EXPECT_EQ(read_file(pname + ".keep"), "text");
    EXPECT_EQ(read_file(pname), "version one\n");
    struct stat status {};
    ASSERT_EQ(stat(pname.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(status.st_mtime, 2000);
    tbs_dbid_t recorded = 0;
    ASSERT_EQ(branch_get_ckout_ver(vobh_, main_, &view_uuid_, &recorded), TBS_ST_OK);
    EXPECT_EQ(done.ckout, recorded);

    // Uncheckout with keep: the view's file goes to the first free ".keep" name; checked out
    // again and uncheckout without keep, it is removed and nothing is left beside it.
    const auto uncheckout = [&](int keep) {
        hvtest::Messages messages;
        vob_event_info_t event{};
        event.area = STG_AREA_HEAP;
        event.time.tv_sec = 6000;
        EXPECT_EQ(vob_utl_uncheckout(vobh_, pname.c_str(), element_, main_, kTag, "hvhost1", kHostPath, &view_uuid_,
                                     keep, &event),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(branch_get_ckout_ver(vobh_, main_, &view_uuid_, &recorded), TBS_ST_NOT_FOUND);
        EXPECT_EQ(pfm_inhibit_level(), 0);
        return messages.out;
    };
    const std::string kept = uncheckout(1);
    EXPECT_NE(kept.find("saved in \"" + pname + ".keep.1\"."), std::string::npos) << kept;
    EXPECT_EQ(read_file(pname + ".keep.1"), "version one\n");
    EXPECT_FALSE(fs::exists(pname));

    // With the view-private file gone the name shows \main\1 again.
    std::ofstream(objects, std::ios::app) << pname << "\t8\t" << oid(element_) << "\t" << oid(v1_) << "\n";
    vvfs_standin_reset();
    const Checkout again_out = checkout("plain.c", main_, v1_, 0x4);
    ASSERT_EQ(again_out.status, TBS_ST_OK) << again_out.err;
    EXPECT_EQ(read_file(pname), "version one\n");
    EXPECT_EQ(again_out.out.find(".keep.2"), std::string::npos) << again_out.out;
    uncheckout(0);
    EXPECT_FALSE(fs::exists(pname));
    EXPECT_FALSE(fs::exists(pname + ".keep.2"));
    size_t left = 0;
    for (const auto &entry : fs::directory_iterator(root_)) {
        left += entry.path().filename().string().rfind("plain.c", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 2u);  // plain.c.keep and plain.c.keep.1
}

}  // namespace
