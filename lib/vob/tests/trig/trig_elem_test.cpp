// The setups of element writes: checkout, checkin and uncheckout, element, symbolic-link and
// branch creation and removal, reserve, version removal, directory names and moves, and type
// changes; the variables their trigger programs see and the session lists of joined operations.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "trig/trig_internal.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/trig.h"

namespace {

using trigtest::env;
using trigtest::Recording;

constexpr uint32_t kPre = 1;
constexpr uint32_t kElementClass = 2;

constexpr vob_op_t kCheckout = 10;
constexpr vob_op_t kMkelem = 11;
constexpr vob_op_t kMkbranch = 12;
constexpr vob_op_t kCheckin = 13;
constexpr vob_op_t kRmelem = 14;
constexpr vob_op_t kRmbranch = 15;
constexpr vob_op_t kRmversion = 16;
constexpr vob_op_t kRmname = 17;
constexpr vob_op_t kChtype = 18;
constexpr vob_op_t kUncheckout = 27;
constexpr vob_op_t kLnname = 32;
constexpr vob_op_t kMkslink = 33;
constexpr vob_op_t kReserve = 37;

// Pre-operation probes of the element setups. Creations in a directory ask for the trigger types
// of its version, which are those attached to the directory element.
class TrigElem : public trigtest::TrigTyped {
protected:
    // An element trigger type run before ops, attached to attach_to, with restrictions.
    void probe(const char *name, std::vector<vob_op_t> ops, tbs_dbid_t attach_to,
               std::vector<vob_trtype_restriction_t> restrictions = {}, int exit_status = 0) {
        trigger({name, kPre, kElementClass, std::move(ops), std::move(restrictions), {}}, attach_to, exit_status);
    }
    tbs_dbid_t slink(const char *text) {
        const tbs_dbid_t link = create(VOB_MTYPE_SYMLINK, "lnk");
        if (text != nullptr) write([&](db_db_h_t dbh) { return db_slink_set_text(dbh, link, text); });
        return link;
    }

};

// Checkout of the VOB's root directory and of a file: the path made absolute ("\." joined for
// the root), the version's id, the reservation, the activity and the output path.
TEST_F(TrigElem, CheckoutVariables) {
    tbs_dbid_t root = 0;
    tbs_dbid_t root_main = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    directory_main_zero(root);
    write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, root, directory_type_); });
    ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    ASSERT_EQ(elem_get_main_branch(vobh_, root, &root_main), TBS_ST_OK);
    probe("co_root", {kCheckout}, root);
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    probe("co_file", {kCheckout}, element_, {{VOB_MTYPE_ELEM_TYPE, text_file_}, {VOB_MTYPE_BRANCH_TYPE, main_type}});
    const tbs_dbid_t activity = create(VOB_MTYPE_ACTIVITY, "fix_bug");

    ASSERT_EQ(trig_checkout(vobh_, root_.c_str(), nullptr, 1, root, root_main, 0, nullptr, activity, "mine", nullptr, 0,
                            &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->op_kind, kCheckout);
    const std::string root_pn = root_ + "\\.";
    expect_seen(fire({"co_root"})["co_root"], {{"OP_KIND", "checkout"},
                                               {"PN", root_pn},
                                               {"MTYPE", "directory version"},
                                               {"ID_STR", "\\main\\0"},
                                               {"XPN", root_pn + "@@\\main\\0"},
                                               {"RESERVED", "1"},
                                               {"ELTYPE", "directory"},
                                               {"BRTYPE", "main"},
                                               {"ACTIVITY", ""},
                                               {"OUT_PN", ""},
                                               {"POP_KIND", ""}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // Version 0 is the branch's latest; a parent operation is exported but nothing is saved.
    ASSERT_EQ(trig_checkout(vobh_, hello_pn_.c_str(), "/tmp/out.c", 0, element_, main_, 0, vobh_, activity, "mine",
                            nullptr, kMkelem, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->saved_evs, nullptr);
    expect_seen(fire({"co_file"})["co_file"], {{"PN", hello_pn_},
                                               {"MTYPE", "version"},
                                               {"ID_STR", "\\main\\1"},
                                               {"XPN", hello_pn_ + "@@\\main\\1"},
                                               {"RESERVED", "0"},
                                               {"ELTYPE", "text_file"},
                                               {"ACTIVITY", "fix_bug@" + mount_},
                                               {"OUT_PN", "/tmp/out.c"},
                                               {"POP_KIND", "mkelem"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_POP_KIND"), "mkelem") << "a session without saved assignments leaves them";

    // A trigger type restricted to another branch type is disabled; it was the only one.
    setenv("HELVANE_OP_KIND", "before", 1);
    ASSERT_EQ(
        trig_checkout(vobh_, hello_pn_.c_str(), nullptr, 1, element_, dev_, 0, nullptr, 0, "mine", nullptr, 0, &list_),
        TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(env("HELVANE_OP_KIND"), "before");
}

// Checkin names the version it will make (the branch's next number) and, after an atomic
// checkin, the one it made; RESERVED comes from the view's checkout of the element.
TEST_F(TrigElem, CheckinNamesTheNewVersion) {
    probe("ci", {kCheckin}, element_);
    add_version(main_, 2);
    add_version(main_, 3);
    tbs_uuid_t no_checkout{};
    tbs_uuid_gen(&no_checkout);
    // An unreserved checkout of the element in a view of its own.
    tbs_uuid_t unreserving{};
    tbs_uuid_gen(&unreserving);
    tbs_dbid_t view = 0;
    tbs_boolean_t created = 0;
    write(
        [&](db_db_h_t dbh) { return db_view_create(dbh, &unreserving, "viewhost", "/views/u.vws", &view, &created); });
    tbs_dbid_t checkout = 0;
    write([&](db_db_h_t dbh) { return db_ckout_create(dbh, fix_checkedout_, fix_, 0, view, 0, 0, &checkout); });
    ver_ckout_info_t found{};
    ASSERT_EQ(elem_get_ckout(vobh_, element_, &unreserving, &found), TBS_ST_OK);
    struct Case {
        const char *what;
        const tbs_uuid_t *view;
        bool post;
        const char *reserved;
    };
    const Case cases[] = {
        {"next number 4", &no_checkout, false, "0"},
        {"the element's reserved checkout (of dev) in the view", &view_uuid_, false, "1"},
        {"the element's unreserved checkout in the view", &unreserving, false, "0"},
        {"no view", nullptr, false, "0"},
        {"after an atomic checkin made 4", &no_checkout, true, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.post) add_version(main_, 4);
        const auto setup = c.post ? trig_checkin_atomic_post : trig_checkin;
        ASSERT_EQ(setup(vobh_, hello_pn_.c_str(), "/tmp/new.c", element_, main_, nullptr, 0, "mine", c.view, nullptr, 0,
                        &list_),
                  TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        EXPECT_EQ(list_->op_kind, kCheckin);
        const std::string id = "\\main\\4";
        expect_seen(fire({"ci"})["ci"], {{"OP_KIND", "checkin"},
                                         {"ID_STR", id},
                                         {"XPN", hello_pn_ + "@@" + id},
                                         {"RESERVED", c.reserved},
                                         {"CI_FPN", "/tmp/new.c"},
                                         {"OUT_PN", ""}});
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
}

// A pending series goes to the first checkout, checkin or uncheckout that gets as far as
// exporting it; an operation without trigger types leaves it pending.
TEST_F(TrigElem, ASeriesIsConsumedOnce) {
    ASSERT_EQ(trig_set_series_next_op(1, 0), TBS_ST_OK);
    setenv("HELVANE_OP_KIND", "before", 1);
    ASSERT_EQ(trig_uncheckout(vobh_, hello_pn_.c_str(), element_, main_, nullptr, 0, "mine", nullptr, 0, &list_),
              TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(env("HELVANE_OP_KIND"), "before");

    probe("any", {kCheckout, kCheckin, kUncheckout}, element_);
    ASSERT_EQ(trig_checkout(vobh_, hello_pn_.c_str(), nullptr, 1, element_, main_, v0_, nullptr, 0, "mine", nullptr, 0,
                            &list_),
              TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_BEGIN_SERIES"), "1");
    EXPECT_EQ(env("HELVANE_END_SERIES"), "0");
    tbs_uuid_t series{};
    EXPECT_EQ(tbs_str_to_uuid(env("HELVANE_SERIES_ID").c_str(), &series), TBS_ST_OK) << env("HELVANE_SERIES_ID");
    EXPECT_EQ(env("HELVANE_ID_STR"), "\\main\\0");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    ASSERT_EQ(trig_uncheckout(vobh_, hello_pn_.c_str(), element_, main_, nullptr, 0, "mine", nullptr, 0, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    for (const char *variable :
         {"HELVANE_BEGIN_SERIES", "HELVANE_END_SERIES", "HELVANE_SERIES_ID", "HELVANE_RESERVED"}) {
        EXPECT_EQ(env(variable), "") << variable;
    }
    EXPECT_EQ(env("HELVANE_OP_KIND"), "uncheckout");
    EXPECT_EQ(env("HELVANE_ID_STR"), "\\main\\1");
}

// Element creation: the add-name session of the directory goes first, with the creation's
// session as its next; each puts its own variables back before its triggers run.
TEST_F(TrigElem, ElementCreationJoinsTheNewEntry) {
    probe("mk", {kMkelem}, sub_, {{VOB_MTYPE_ELEM_TYPE, text_file_}});
    probe("ln", {kLnname}, sub_);
    ASSERT_EQ(trig_mkelem(vobh_, sub_version_, "new.c", text_file_, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    EXPECT_EQ(list_->op_kind, kLnname);
    EXPECT_EQ(list_->next->op_kind, kMkelem);
    const std::string pn = sub_pn_ + "\\new.c";
    EXPECT_EQ(saved(list_->next),
              (std::vector<std::string>{"HELVANE_POP_KIND=mkelem", "HELVANE_OP_KIND=mkelem", "HELVANE_ELTYPE=text_file",
                                        "HELVANE_PN=" + pn, "HELVANE_XPN=" + pn}));
    auto seen = fire({"mk", "ln"});
    expect_seen(seen["mk"], {{"OP_KIND", "mkelem"},
                             {"POP_KIND", "mkelem"},
                             {"ELTYPE", "text_file"},
                             {"PN", pn},
                             {"XPN", pn},
                             {"MTYPE", "file element"}});
    // The creation's MTYPE is still exported for the add-name triggers, which set none.
    expect_seen(seen["ln"], {{"OP_KIND", "lnname"},
                             {"POP_KIND", "mkelem"},
                             {"ELTYPE", "directory"},
                             {"PN", pn},
                             {"XPN", pn},
                             {"PN2", pn},
                             {"MTYPE", "file element"},
                             {"BRTYPE", "main"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_ELTYPE"), "") << "ending a list with saved assignments clears the variables";

    // An element type the creation's trigger type does not name: the add-name session alone.
    ASSERT_EQ(trig_mkelem(vobh_, sub_version_, "d", directory_type_, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->op_kind, kLnname);
    EXPECT_EQ(list_->next, nullptr);
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // No view: no path variables; the types are still exported.
    vobtest::resolve_view.current_tag = "";
    ASSERT_EQ(trig_mkelem_only(vobh_, sub_version_, "new.c", text_file_, nullptr, nullptr, 0, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->saved_evs, nullptr);
    for (const char *variable : {"HELVANE_VIEW_TAG", "HELVANE_PN", "HELVANE_XPN", "HELVANE_POP_KIND"}) {
        EXPECT_EQ(env(variable), "") << variable;
    }
    EXPECT_EQ(env("HELVANE_ELTYPE"), "text_file");
    EXPECT_EQ(env("HELVANE_MTYPE"), "file element");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // A failing add-name setup ends the creation's session: no list.
    trig_env::set_installer_for_test([](char *assignment) {
        return std::string(assignment).rfind("HELVANE_PN2=", 0) == 0 ? -1 : putenv(assignment);
    });
    {
        hvtest::Messages messages;
        EXPECT_NE(trig_mkelem(vobh_, sub_version_, "new.c", text_file_, "mine", nullptr, &list_), TBS_ST_OK);
    }
    trig_env::set_installer_for_test(nullptr);
    EXPECT_EQ(list_, nullptr);
}

// A symbolic link: its creation fires every trigger type of the directory; its removal only
// those without restrictions, with the link's text when it can be read.
TEST_F(TrigElem, SymbolicLinks) {
    probe("mkslink", {kMkslink}, sub_, {{VOB_MTYPE_ELEM_TYPE, text_file_}});
    ASSERT_EQ(trig_mkslink(vobh_, sub_version_, "lnk", "../target", "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->op_kind, kMkslink) << "no add-name trigger type: the creation alone";
    EXPECT_EQ(list_->next, nullptr);
    const std::string pn = sub_pn_ + "\\lnk";
    EXPECT_EQ(saved(list_), (std::vector<std::string>{"HELVANE_POP_KIND=mkslink", "HELVANE_OP_KIND=mkslink",
                                                      "HELVANE_ELTYPE=", "HELVANE_PN=" + pn, "HELVANE_XPN=" + pn}));
    expect_seen(fire({"mkslink"})["mkslink"], {{"MTYPE", "symbolic link"}, {"SLNKTXT", "../target"}, {"PN", pn}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    const tbs_dbid_t link = slink("../target");
    serve(link, "\\sub\\lnk");
    probe("rm_plain", {kRmelem}, link);
    probe("rm_restricted", {kRmelem}, link, {{VOB_MTYPE_ELEM_TYPE, 0}});
    ASSERT_EQ(trig_rmelem(vobh_, link, 1, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"rm_plain"});
    EXPECT_EQ(env("HELVANE_MTYPE"), "symbolic link");
    EXPECT_EQ(env("HELVANE_SLNKTXT"), "../target");
    EXPECT_EQ(env("HELVANE_XPN"), pn);
    EXPECT_EQ(env("HELVANE_PN"), pn);
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    // The text cannot be read: left out, no failure.
    constexpr u_int kSlinkGetText = 24;
    control().inject(standin::Fault::status(DB_PROGRAM, kSlinkGetText, DB_NOT_FOUND, 1));
    hvtest::Messages messages;
    ASSERT_EQ(trig_rmelem(vobh_, link, 1, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"rm_plain"});
    EXPECT_EQ(env("HELVANE_SLNKTXT"), "");
}

// Removing an element: its type's trigger types, XPN the path as the view shows it, PN the
// same stripped.
TEST_F(TrigElem, RemovingAnElement) {
    probe("rm", {kRmelem}, element_, {{VOB_MTYPE_ELEM_TYPE, text_file_}});
    probe("rm_dir", {kRmelem}, element_, {{VOB_MTYPE_ELEM_TYPE, directory_type_}});
    ASSERT_EQ(trig_rmelem(vobh_, element_, 0, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"rm"});
    expect_seen(fire({"rm"})["rm"], {{"OP_KIND", "rmelem"},
                                     {"ELTYPE", "text_file"},
                                     {"MTYPE", "file element"},
                                     {"XPN", hello_pn_ + "@@"},
                                     {"PN", hello_pn_},
                                     {"SLNKTXT", ""}});
}

// The setups on branches: creation with and without a starting version, removal, type change,
// and the element's type change, which checks no branch type.
TEST_F(TrigElem, BranchSetups) {
    const tbs_dbid_t other_type = branch_type("other");
    probe("on_dev", {kMkbranch, kRmbranch, kChtype}, element_, {{VOB_MTYPE_BRANCH_TYPE, dev_type_}});
    struct Case {
        const char *what;
        std::function<tbs_status_t(trig_session_t **)> setup;
        std::vector<std::pair<std::string, std::string>> seen;
    };
    const Case cases[] = {
        {"mkbranch from \\main\\1",
         [&](trig_session_t **list) { return trig_mkbranch(vobh_, element_, v1_, dev_type_, "mine", nullptr, list); },
         {{"OP_KIND", "mkbranch"},
          {"BRTYPE", "dev"},
          {"MTYPE", "branch"},
          {"ID_STR", "\\main\\1"},
          {"XPN", hello_pn_ + "@@\\main\\1"},
          {"PN", hello_pn_}}},
        {"mkbranch without a version",
         [&](trig_session_t **list) { return trig_mkbranch(vobh_, element_, 0, dev_type_, "mine", nullptr, list); },
         {{"ID_STR", ""}, {"XPN", hello_pn_ + "@@"}, {"PN", hello_pn_}}},
        {"rmbranch",
         [&](trig_session_t **list) { return trig_rmbranch(vobh_, dev_, "mine", nullptr, list); },
         {{"OP_KIND", "rmbranch"},
          {"ELTYPE", "text_file"},
          {"BRTYPE", "dev"},
          {"MTYPE", "branch"},
          {"ID_STR", "\\main\\dev"},
          {"XPN", hello_pn_ + "@@\\main\\dev"},
          {"PN", hello_pn_}}},
        {"branch type change",
         [&](trig_session_t **list) { return trig_branch_chtype(vobh_, dev_, other_type, "mine", nullptr, list); },
         {{"OP_KIND", "chtype"},
          {"BRTYPE", "dev"},
          {"MTYPE", "branch type"},
          {"NEW_TYPE", "other"},
          {"ID_STR", "\\main\\dev"},
          {"XPN", hello_pn_ + "@@\\main\\dev"}}},
        {"element type change",
         [&](trig_session_t **list) {
             return trig_elem_chtype(vobh_, element_, directory_type_, "mine", nullptr, list);
         },
         {{"ELTYPE", "text_file"},
          {"MTYPE", "element type"},
          {"NEW_TYPE", "directory"},
          {"BRTYPE", ""},
          {"ID_STR", ""},
          {"XPN", hello_pn_ + "@@"},
          {"PN", hello_pn_}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.setup(&list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        expect_seen(fire({"on_dev"})["on_dev"], c.seen);
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
    // Branches of another type: disabled.
    ASSERT_EQ(trig_mkbranch(vobh_, element_, 0, other_type, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    ASSERT_EQ(trig_rmbranch(vobh_, main_, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
}

// Reserve names the version the view's checkout was made from; a branch the view has not
// checked out fails the setup with the element layer's message.
TEST_F(TrigElem, ReserveNeedsTheViewsCheckout) {
    probe("res", {kReserve}, element_);
    ASSERT_EQ(trig_reserve(vobh_, dev_, "mine", "viewhost", "/views/mine.vws", &view_uuid_, nullptr, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    expect_seen(fire({"res"})["res"], {{"OP_KIND", "reserve"},
                                       {"BRTYPE", "dev"},
                                       {"ID_STR", "\\main\\dev\\0"},
                                       {"XPN", hello_pn_ + "@@\\main\\dev\\0"},
                                       {"PN", hello_pn_},
                                       {"MTYPE", ""}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    hvtest::Messages messages;
    EXPECT_EQ(trig_reserve(vobh_, main_, "mine", "viewhost", "/views/mine.vws", &view_uuid_, nullptr, &list_),
              TBS_ST_FAILED);
    EXPECT_EQ(list_, nullptr);
    EXPECT_NE(messages.err.find("Branch \"\\main\" of element is not checked out to view \"mine\"."), std::string::npos)
        << messages.err;
}

// Removing versions: one gets XPN; several are joined by blanks without XPN, the first one's
// branch deciding BRTYPE; a directory's versions are directory versions.
TEST_F(TrigElem, RemovingVersions) {
    probe("rmver", {kRmversion}, element_, {{VOB_MTYPE_BRANCH_TYPE, dev_type_}});
    probe("rmver_dir", {kRmversion}, sub_);
    const std::string v1_id = "\\main\\1";
    struct Case {
        const char *what;
        tbs_dbid_t element;
        std::vector<tbs_dbid_t> versions;
        const char *probe;  // null: no trigger type applies
        std::vector<std::pair<std::string, std::string>> seen;
    };
    const Case cases[] = {
        {"three versions",
         element_,
         {dev0_, v0_, v1_},
         "rmver",
         {{"ID_STR", "\\main\\dev\\0 \\main\\0 \\main\\1"},
          {"XPN", ""},
          {"BRTYPE", "dev"},
          {"MTYPE", "version"},
          {"PN", hello_pn_}}},
        {"one version",
         element_,
         {dev0_},
         "rmver",
         {{"ID_STR", "\\main\\dev\\0"}, {"XPN", hello_pn_ + "@@\\main\\dev\\0"}}},
        {"the first on another branch", element_, {v1_, dev0_}, nullptr, {}},
        {"a directory's",
         sub_,
         {sub_version_},
         "rmver_dir",
         {{"MTYPE", "directory version"}, {"ELTYPE", "directory"}, {"ID_STR", "\\main\\0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(trig_rmversion(vobh_, c.element, c.versions.data(), static_cast<int>(c.versions.size()), "mine",
                                 nullptr, &list_),
                  TBS_ST_OK);
        if (c.probe == nullptr) {
            EXPECT_EQ(list_, nullptr);
            continue;
        }
        ASSERT_NE(list_, nullptr);
        expect_seen(fire({c.probe})[c.probe], c.seen);
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
    EXPECT_EQ(trig_rmversion(vobh_, element_, nullptr, 0, "mine", nullptr, &list_), TBS_ST_INVALID_ARG);
}

// A move: the add-name triggers fire first, each side with its own saved variables; a failing
// add-name setup returns its status and leaves no list.
TEST_F(TrigElem, AMoveFiresTheAddedNameFirst) {
    tbs_dbid_t other = 0;
    const tbs_dbid_t other_version = directory(&other);
    serve(other_version, "\\other");
    const std::string other_pn = mount_ + "\\other";
    probe("from", {kRmname}, sub_);
    probe("to", {kLnname}, other, {}, 1);
    ASSERT_EQ(trig_move(vobh_, sub_version_, "a.c", other_version, "b.c", element_, nullptr, nullptr, "mine", "mine",
                        nullptr, &list_),
              TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    EXPECT_EQ(list_->op_kind, kLnname);
    EXPECT_EQ(list_->next->op_kind, kRmname);
    // The add-name probe vetoes: the removal's never ran.
    {
        hvtest::Messages messages;
        auto seen = fire({"from", "to"}, TBS_ST_FAILED);
        EXPECT_FALSE(seen["from"].ran);
        expect_seen(seen["to"], {{"OP_KIND", "lnname"},
                                 {"POP_KIND", "rmname"},
                                 {"PN", other_pn + "\\b.c"},
                                 {"PN2", hello_pn_},
                                 {"MTYPE", "file element"},
                                 {"ELTYPE", ""}});
    }
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // Both run when the add-name probe agrees; the removal sees its own side.
    recorders_.recorder("to", 0);
    ASSERT_EQ(trig_move(vobh_, sub_version_, "a.c", other_version, "b.c", element_, nullptr, nullptr, "mine", "mine",
                        nullptr, &list_),
              TBS_ST_OK);
    auto seen = fire({"from", "to"});
    expect_seen(seen["from"], {{"OP_KIND", "rmname"},
                               {"POP_KIND", "lnname"},
                               {"PN", sub_pn_ + "\\a.c"},
                               {"XPN", sub_pn_ + "\\a.c"},
                               {"ELTYPE", "directory"},
                               {"PN2", hello_pn_}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // The add-name setup fails when its PN2 cannot be exported.
    trig_env::set_installer_for_test([](char *assignment) {
        return std::string(assignment).rfind("HELVANE_PN2=", 0) == 0 ? -1 : putenv(assignment);
    });
    {
        hvtest::Messages messages;
        EXPECT_NE(trig_move(vobh_, sub_version_, "a.c", other_version, "b.c", element_, nullptr, nullptr, "mine",
                            "mine", nullptr, &list_),
                  TBS_ST_OK);
    }
    trig_env::set_installer_for_test(nullptr);
    EXPECT_EQ(list_, nullptr);
}

// An added name alone starts afresh: nothing of the previous operation stays exported.
TEST_F(TrigElem, AnAddedNameAloneDropsThePreviousOperationsVariables) {
    probe("co", {kCheckout}, element_);
    probe("ln", {kLnname}, sub_);
    const tbs_dbid_t activity = create(VOB_MTYPE_ACTIVITY, "act");
    ASSERT_EQ(trig_checkout(vobh_, hello_pn_.c_str(), "/tmp/out", 1, element_, main_, 0, vobh_, activity, "mine",
                            nullptr, 0, &list_),
              TBS_ST_OK);
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_RESERVED"), "1");
    ASSERT_EQ(trig_lnname(vobh_, sub_version_, "x", 0, nullptr, nullptr, nullptr, 0, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->saved_evs, nullptr);
    for (const char *variable : {"HELVANE_RESERVED", "HELVANE_ACTIVITY", "HELVANE_OUT_PN", "HELVANE_MTYPE"}) {
        EXPECT_EQ(env(variable), "") << variable;
    }
    EXPECT_EQ(env("HELVANE_OP_KIND"), "lnname");
    EXPECT_EQ(env("HELVANE_PN2"), sub_pn_ + "\\x");
}

// A 1,000-character path with a 1,000-character version id: XPN is exported whole.
TEST_F(TrigElem, ALongExtendedPathIsExportedWhole) {
    probe("co", {kCheckout}, element_);
    tbs_dbid_t version = v1_;
    std::string id = "\\main";
    for (const char letter : {'a', 'b', 'c', 'd'}) {
        const std::string name(240, letter);
        const tbs_dbid_t branch = sprout(version, branch_type(name.c_str()));
        version = add_version(branch, 0);
        id += "\\" + name;
    }
    id += "\\0";
    ASSERT_GE(id.size(), 960u);
    const std::string pn = "/" + std::string(999, 'p');
    ASSERT_EQ(
        trig_checkout(vobh_, pn.c_str(), nullptr, 1, element_, main_, version, nullptr, 0, "mine", nullptr, 0, &list_),
        TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_ID_STR"), id);
    EXPECT_EQ(env("HELVANE_XPN"), pn + "@@" + id);
}

// The text of a symbolic link, and what the read refuses.
TEST_F(TrigElem, SymbolicLinkText) {
    const tbs_dbid_t link = slink("../lib/libhv.so");
    char text[32] = "x";
    EXPECT_EQ(slink_get_text(vobh_, link, sizeof text, text), TBS_ST_OK);
    EXPECT_STREQ(text, "../lib/libhv.so");
    char small[8] = "x";
    {
        hvtest::Messages messages;
        EXPECT_NE(slink_get_text(vobh_, link, sizeof small, small), TBS_ST_OK);
    }
    EXPECT_STREQ(small, "");
    hvtest::Messages messages;
    EXPECT_EQ(slink_get_text(vobh_, link, 0, text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(slink_get_text(vobh_, 0, sizeof text, text), TBS_ST_INVALID_ARG);
    imsg_set_trace("vob/slink", 1);
    EXPECT_EQ(slink_get_text(vobh_, element_, sizeof text, text), TBS_ST_FAILED);
    imsg_set_trace("vob/slink", 0);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

}  // namespace
