// The setups of hyperlink writes: each end consults its own trigger types in its own VOB, the
// two sessions of a list share one area and put back their own end's variables, and removal
// reads the ends from the hyperlink's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "standin/control.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/val.h"

namespace {

using trigtest::Recording;

constexpr uint32_t kPre = 1;
constexpr uint32_t kElementClass = 2;

constexpr vob_op_t kMkhlink = 21;
constexpr vob_op_t kRmhlink = 25;

constexpr int kWkToText = 12;
constexpr int kWkMerge = 13;
constexpr u_int kCandidatesProcedure = 456;

// Besides hello.c of the test VOB far.c of the VOB "/vobs/other" (of type text_file, with
// \main\1, mounted too), the Merge hyperlink type of each VOB, and probes of both ends.
class TrigHlink : public trigtest::TrigTyped {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = TrigTyped::vob_options();
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        TrigTyped::SetUp();
        other_ = open_other_vob();
        ASSERT_NO_FATAL_FAILURE(make_far());
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkMerge, &merge_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(other_, kWkMerge, &far_merge_), TBS_ST_OK);
        v1_xpn_ = hello_pn_ + "@@\\main\\1";
        serve(v1_, "\\hello.c", "\\main\\1");
        ASSERT_NO_FATAL_FAILURE(mount_other());
        const char *mount = nullptr;
        ASSERT_EQ(map_get_mount_dir_pname(other_, 1, 1, &mount), TBS_ST_OK);
        far_mount_ = mount;
        far_xpn_ = far_mount_ + "\\far.c@@\\main\\1";
    }

    // The other VOB mounted at $HELVANE_HOME/mnt/other, where the view shows far.c.
    void mount_other() {
        const std::string home = std::getenv("HELVANE_HOME");
        const std::string root = home + "/mnt/other";
        std::filesystem::create_directories(root);
        char oid[TBS_ID_STR_SIZE];
        char replica[TBS_ID_STR_SIZE];
        std::ofstream(home + "/vvfs/mounts", std::ios::app)
            << root << "\t" << other_->local_stg_pname << "\t" << other_->global_stg_pname << "\t"
            << other_->host << "\t" << tbs_oid_to_str(&other_->vob_oid, oid) << "\t"
            << tbs_uuid_to_str(&other_->replica_oid, replica) << "\t\n";
        vvfs_standin_reset();
        const std::pair<tbs_dbid_t, std::string> shown[] = {{far_, ""}, {far_v1_, "\\main\\1"}};
        for (const auto &[object, ext] : shown) {
            const tbs_oid_t far_oid = oid_in(other_, object);
            vobtest::resolve_view.gpaths[tbs_oid_to_str(&far_oid, oid)] = vobtest::ViewGpath{"\\far.c", ext};
        }
    }

    // far.c with its main branch and \main\1 in the other VOB.
    void make_far() {
        tbs_dbid_t text_file = 0;
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_get_wk_obj(other_, kWkTextFileType, &text_file), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(other_, kWkMainBranchType, &main_type), TBS_ST_OK);
        write_at(other_, [&](db_db_h_t dbh) {
            tbs_dbid_t main = 0;
            db_status_t status =
                db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "far.c", text_file, 0, nullptr, &far_);
            if (status == DB_OK) {
                status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &main);
            }
            if (status == DB_OK) status = db_elem_sprout_main_branch(dbh, far_, main);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &far_v1_);
            if (status == DB_OK) status = db_branch_add_ver(dbh, main, far_v1_, nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, far_v1_, 1);
            return status;
        });
    }
    // A pre-operation element trigger type for ops in vobh, attached to element and restricted
    // to hltype.
    void probe(const char *name, vob_vob_h_t vobh, tbs_dbid_t element, std::vector<vob_op_t> ops, tbs_dbid_t hltype) {
        trigtest::TriggerType type{name, kPre, kElementClass, std::move(ops), {{VOB_MTYPE_HLINK_TYPE, hltype}}, {}};
        type.program = recorders_.recorder(name);
        trigtest::make_trigger_type([&](auto call) { write_at(vobh, call); }, type, element);
    }
    tbs_oid_t oid_in(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &oid), TBS_ST_OK);
        return oid;
    }
    // An arrow in vobh of the hyperlink (oid hlink, homed in the VOB home) from one end to the
    // other.
    void arrow(vob_vob_h_t vobh, tbs_dbid_t hltype, const tbs_oid_t &home, const tbs_oid_t &hlink,
               const tbs_oid_t &from_vob, const tbs_oid_t &from, const tbs_oid_t &to_vob, const tbs_oid_t &to) {
        write_at(vobh, [&](db_db_h_t dbh) {
            db_dbid_t made = 0;
            return db_arrow_create(dbh, hltype, &home, &hlink, &from_vob, &from, &to_vob, &to, &made);
        });
    }

    vob_vob_h_t other_ = nullptr;
    tbs_dbid_t far_ = 0;
    tbs_dbid_t far_v1_ = 0;
    tbs_dbid_t merge_ = 0;
    tbs_dbid_t far_merge_ = 0;
    std::string far_mount_;
    std::string v1_xpn_;   // \main\1 of hello.c
    std::string far_xpn_;  // \main\1 of far.c
};

// A hyperlink from hello.c's \main\1 to far.c's \main\1 with probes at both ends: the far end's
// session fires first (a veto of the near end's comes too late to stop it), each probe sees
// its own end, both the hyperlink's; made one-way only the near end is consulted.
TEST_F(TrigHlink, BothEndsFireEachWithItsOwnValues) {
    probe("near", vobh_, element_, {kMkhlink}, merge_);
    probe("far", other_, far_, {kMkhlink}, far_merge_);
    recorders_.recorder("near", 1);
    ASSERT_EQ(trig_mkhlink(vobh_, v1_, merge_, "near text", other_, far_v1_, far_merge_, "far text", 0, 0, "mine",
                           "mine", nullptr, nullptr, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    EXPECT_EQ(list_->next->next, nullptr);
    EXPECT_EQ(list_->area, list_->next->area) << "one area for both sessions";
    EXPECT_EQ(list_->op_kind, kMkhlink);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"far"});
    EXPECT_EQ(trigtest::enabled(list_->next), std::vector<std::string>{"near"});
    const std::vector<std::pair<std::string, std::string>> hyperlink = {
        {"OP_KIND", "mkhlink"}, {"HLTYPE", "Merge"},           {"FVOB_PN", mount_},     {"TVOB_PN", far_mount_},
        {"FTEXT", "near text"}, {"TTEXT", "far text"},         {"FXPN", v1_xpn_},       {"TXPN", far_xpn_},
        {"FTYPE", ""},          {"MTYPE", "hyperlink type"}, {"MOD_TYPE", ""}};
    std::map<std::string, Recording> seen;
    {
        hvtest::Messages messages;
        seen = fire({"near", "far"}, TBS_ST_FAILED);
    }
    ASSERT_TRUE(seen["far"].ran) << "the second end fires first";
    expect_seen(seen["far"], hyperlink);
    expect_seen(seen["far"], {{"VOB_PN", far_mount_},
                              {"ELTYPE", "text_file"},
                              {"BRTYPE", "main"},
                              {"ID_STR", "\\main\\1"},
                              {"PN", far_mount_ + "\\far.c"},
                              {"XPN", far_xpn_},
                              {"IS_FROM", "0"}});
    expect_seen(seen["near"], hyperlink);
    expect_seen(seen["near"], {{"VOB_PN", mount_},
                               {"ELTYPE", "text_file"},
                               {"ID_STR", "\\main\\1"},
                               {"PN", hello_pn_},
                               {"XPN", v1_xpn_},
                               {"IS_FROM", "1"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // The same hyperlink one-way: the near end alone, the far end's VOB and path still exported.
    recorders_.recorder("near", 0);
    ASSERT_EQ(trig_mkhlink(vobh_, v1_, merge_, nullptr, other_, far_v1_, far_merge_, "far text", 0, 1, "mine", "mine",
                           nullptr, nullptr, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->next, nullptr);
    EXPECT_EQ(list_->saved_evs, nullptr);
    seen = fire({"near", "far"}, TBS_ST_OK);
    EXPECT_FALSE(seen["far"].ran);
    expect_seen(seen["near"], {{"VOB_PN", mount_},
                               {"FVOB_PN", mount_},
                               {"TVOB_PN", far_mount_},
                               {"FXPN", v1_xpn_},
                               {"TXPN", far_xpn_},
                               {"FTEXT", ""},
                               {"TTEXT", "far text"},
                               {"IS_FROM", "1"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
}

// Neither end has a trigger type for the hyperlink type: no list. A failure while the second
// end's session is prepared: its status, no list, nothing of the first end's session left
// (the sanitizer sees the area freed once).
TEST_F(TrigHlink, NoListWhenNothingAppliesOrTheSecondEndFails) {
    const tbs_dbid_t near_other = create(VOB_MTYPE_HLINK_TYPE, "Other");
    tbs_dbid_t far_other = 0;
    write_at(other_, [&](db_db_h_t dbh) {
        return db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK_TYPE, "Other", 0, 0, nullptr, &far_other);
    });
    probe("near", vobh_, element_, {kMkhlink}, near_other);
    probe("far", other_, far_, {kMkhlink}, far_other);
    ASSERT_EQ(trig_mkhlink(vobh_, v1_, merge_, nullptr, other_, far_v1_, far_merge_, nullptr, 0, 0, "mine", nullptr,
                           nullptr, nullptr, &list_),
              TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);

    probe("near_any", vobh_, element_, {kMkhlink}, 0);
    control().inject(standin::Fault::status(DB_PROGRAM, kCandidatesProcedure, DB_ERROR, 2));
    {
        hvtest::Messages messages;
        EXPECT_NE(trig_mkhlink(vobh_, v1_, merge_, nullptr, other_, far_v1_, far_merge_, nullptr, 0, 0, "mine",
                               nullptr, nullptr, nullptr, &list_),
                  TBS_ST_OK);
    }
    EXPECT_EQ(list_, nullptr);
}

// A merge arrow: the new version is the to-end, the merged-from version the from-end, both in
// the one VOB; each session has its own IS_FROM and both the same paths.
TEST_F(TrigHlink, AMergeArrowHasBothEndsInOneVob) {
    probe("merge", vobh_, element_, {kMkhlink}, merge_);
    const tbs_dbid_t v2 = add_version(main_, 2);
    serve(v2, "\\hello.c", "\\main\\2");
    serve(dev0_, "\\hello.c", "\\main\\dev\\0");
    ASSERT_EQ(trig_mkhlink(vobh_, v2, merge_, nullptr, nullptr, dev0_, merge_, nullptr, 1, 0, "mine", "mine", "mine",
                           nullptr, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    const auto variable = [](const trig_session_t *session, const std::string &name) {
        for (char **text = session->saved_evs; text != nullptr && *text != nullptr; ++text) {
            if (std::string(*text).rfind("HELVANE_" + name + "=", 0) == 0) return std::string(*text);
        }
        return std::string("(none)");
    };
    EXPECT_EQ(variable(list_, "IS_FROM"), "HELVANE_IS_FROM=1");
    EXPECT_EQ(variable(list_, "ID_STR"), "HELVANE_ID_STR=\\main\\dev\\0");
    EXPECT_EQ(variable(list_->next, "IS_FROM"), "HELVANE_IS_FROM=0");
    EXPECT_EQ(variable(list_->next, "ID_STR"), "HELVANE_ID_STR=\\main\\2");
    EXPECT_EQ(variable(list_->next, "FXPN"), "HELVANE_FXPN=" + hello_pn_ + "@@\\main\\dev\\0");
    EXPECT_EQ(variable(list_->next, "TXPN"), "HELVANE_TXPN=" + hello_pn_ + "@@\\main\\2");
    // Firing puts each session's values back: the last to fire is the new version's.
    auto seen = fire({"merge"}, TBS_ST_OK);
    expect_seen(seen["merge"], {{"IS_FROM", "0"}, {"ID_STR", "\\main\\2"}, {"FXPN", hello_pn_ + "@@\\main\\dev\\0"}});
}

// Removal through the to-end's VOB: the to-end's session comes first (IS_FROM "0", TTEXT its
// text) and the from-end's candidates are matched against the type its own VOB records. An
// end in a VOB no registry knows: one session, that end's VOB path empty.
TEST_F(TrigHlink, RemovalReadsTheEndsFromTheRecord) {
    vobtest::resolve_view.current_tag = "";
    const tbs_dbid_t other_type = create(VOB_MTYPE_HLINK_TYPE, "Other");
    probe("near", vobh_, element_, {kRmhlink}, merge_);
    probe("near_other", vobh_, element_, {kRmhlink}, other_type);
    probe("far", other_, far_, {kRmhlink}, far_merge_);
    tbs_oid_t here{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &here), TBS_ST_OK);
    tbs_dbid_t hlink = 0;
    tbs_oid_t hlink_oid{};
    write_at(other_, [&](db_db_h_t dbh) {
        db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, far_merge_, 0, nullptr, &hlink);
        if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
        return status;
    });
    const tbs_oid_t near_v1 = oid_in(vobh_, v1_);
    const tbs_oid_t far_v1 = oid_in(other_, far_v1_);
    arrow(other_, far_merge_, other_vob_oid_, hlink_oid, here, near_v1, other_vob_oid_, far_v1);
    arrow(vobh_, merge_, other_vob_oid_, hlink_oid, here, near_v1, other_vob_oid_, far_v1);
    tbs_dbid_t to_text = 0;
    ASSERT_EQ(map_get_wk_obj(other_, kWkToText, &to_text), TBS_ST_OK);
    write_at(other_, [&](db_db_h_t dbh) {
        vob_value_t value{};
        value.vtype = VOB_VTYPE_STRING;
        value.value.string = const_cast<char *>("far text");
        db_attr_value_t dbvalue{};
        db_status_t status = db_attr_type_set_info(dbh, to_text, VOB_VTYPE_STRING, 0);
        if (status == DB_OK && val_value_to_dbvalue(other_, &value, &dbvalue) != TBS_ST_OK) status = DB_ERROR;
        if (status == DB_OK) status = db_obj_set_attr(dbh, hlink, to_text, &dbvalue);
        return status;
    });

    ASSERT_EQ(trig_rmhlink(other_, hlink, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    EXPECT_EQ(list_->op_kind, kRmhlink);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"near"});
    EXPECT_EQ(trigtest::enabled(list_->next), std::vector<std::string>{"far"});
    auto seen = fire({"near", "far"}, TBS_ST_OK);
    expect_seen(seen["far"], {{"OP_KIND", "rmhlink"},
                              {"VOB_PN", far_mount_},
                              {"IS_FROM", "0"},
                              {"TTEXT", "far text"},
                              {"FVOB_PN", mount_},
                              {"TVOB_PN", far_mount_}});
    expect_seen(seen["near"], {{"VOB_PN", mount_}, {"IS_FROM", "1"}, {"TTEXT", "far text"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // The other end in a VOB no registry knows: the near end alone, the far VOB's path empty.
    tbs_oid_t elsewhere{};
    elsewhere.bytes[0] = 0x5a;
    elsewhere.bytes[15] = 0x01;
    const tbs_dbid_t away = hyperlink_oids(merge_, here, near_v1, elsewhere, elsewhere);
    {
        hvtest::Messages messages;
        ASSERT_EQ(trig_rmhlink(vobh_, away, nullptr, nullptr, &list_), TBS_ST_OK);
    }
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->next, nullptr);
    seen = fire({"near", "far"}, TBS_ST_OK);
    EXPECT_FALSE(seen["far"].ran);
    expect_seen(seen["near"], {{"FVOB_PN", mount_}, {"TVOB_PN", ""}, {"IS_FROM", "1"}, {"VOB_PN", mount_}});
}

}  // namespace
