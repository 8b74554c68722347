// The request-for-mastership permissions editor over a replicated VOB on the stand-ins, with
// the set-up scripted in the command library and the ACL kept by the replication
// administration library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fkadmlib/fkadmlib.h"
#include "guiutillib/gu.h"
#include "mfc/afxtest.h"
#include "repltoolsui/repltoolsui.h"
#include "vob_standin_test.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char *kObject = "brtype:main@/vobs/test";

class RfmAclEditor : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }

    void SetUp() override {
        VobStandinTest::SetUp();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &keep()), TBS_ST_OK);
        afxtest::reset();
        repltoolsui_app();
        // The counters are taken last, so calls made during set-up are not charged to the test;
        // counts() reports everything relative to this snapshot.
        fkadm_get_counts(&before_);
    }
    void TearDown() override {
        // Each modal queued with push_modal must have been consumed by a dialog, so a leftover
        // means the editor never opened.
        EXPECT_EQ(afxtest::pending_scripts(), 0u);
        // Every handle made on any road was freed.
        const fkadm_counts_t now = counts();
        EXPECT_EQ(now.handles_made, now.handles_freed);
        EXPECT_EQ(now.rfm_handles_made, now.rfm_handles_freed);
        gu_set_help_root(nullptr);
        VobStandinTest::TearDown();
    }

    // Missing parent directories are created so nested paths, such as the help topic script, can
    // be written, and an existing file is replaced.
    void write(const std::string &relative, const std::string &text) {
        const std::filesystem::path file = standins().home() + "/" + relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Gives an empty string when the file cannot be opened, because nothing is copied from an
    // unopened stream.
    std::string read(const std::string &relative) {
        std::ifstream in(standins().home() + "/" + relative);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The counts of the administration library since the test began.
    fkadm_counts_t counts() const {
        fkadm_counts_t now{};
        fkadm_get_counts(&now);
        // The braces follow the field order of fkadm_counts_t, so each difference lands in the
        // field of the same name only while that order holds.
        return {now.handles_made - before_.handles_made,    now.handles_freed - before_.handles_freed,
                now.rfm_handles_made - before_.rfm_handles_made, now.rfm_handles_freed - before_.rfm_handles_freed,
                now.app_perms_reads - before_.app_perms_reads, now.acl_writes - before_.acl_writes};
    }

    tbs_oid_t local_replica_oid() {
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t local = 0;
        tbs_oid_t oid = TBS_OID_NULL;
        EXPECT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        // EXPECT rather than ASSERT lets a failed lookup still return, in which case the caller
        // gets TBS_OID_NULL.
        EXPECT_EQ(vob_ob_get_wk_obj(vobh, 21, &local), TBS_ST_OK);
        EXPECT_EQ(vob_obj_get_oid(vobh, local, &oid), TBS_ST_OK);
        return oid;
    }

    // Stores the ACL of the local replica through the administration library.
    void store_acl(const std::vector<tbs_acl_entry_t> &entries) {
        const tbs_oid_t oid = local_replica_oid();
        fkadm_handle_t admin = nullptr;
        ASSERT_EQ(fkadm_get_handle("original", &oid, &admin), TBS_ST_OK);
        tbs_acl_h_t_struct *acl = tbs_acl_create();
        // Each entry carries its own mask, which is passed as the permissions to set.
        for (const tbs_acl_entry_t &entry : entries) EXPECT_EQ(tbs_acl_set_entry(acl, &entry, entry.mask), TBS_ST_OK);
        EXPECT_EQ(fkadm_vob_rfm_set_acl(admin, nullptr, oid, 1, acl), TBS_ST_OK);
        tbs_acl_free(&acl);
        fkadm_free_handle(&admin);
        // Re-baselines the counters so the handle and the ACL write made here are not counted
        // against the test.
        fkadm_get_counts(&before_);
    }
    // The tests compare the first line of this file separately from the entry lines after it,
    // which must change when an edit is saved.
    std::string stored_acl() { return read("fkadm/original.acl"); }

    static std::vector<std::string> box_texts() {
        std::vector<std::string> texts;
        for (const auto &box : afxtest::message_boxes()) texts.push_back(box.text);
        return texts;
    }

    fkadm_counts_t before_{};
};

// The seeded masks 0xFFFF and 0x1 are shown as Full and Read. On OK, the Everyone entry is raised
// to Change and the user entry is deleted, so the saved file keeps its first line and holds the
// single entry line of type 4 with mask 0x3. OK returns 1 and Cancel returns 2.
TEST_F(RfmAclEditor, OkWritesTheEditedAclAndCancelLeavesItAsItWas) {
    store_acl({{1, "dom", "alice", 0xFFFF}, {4, "", "", 0x1}});
    const std::string stored = stored_acl();
    afxtest::push_modal([](CDialog &dialog) {
        CString title;
        dialog.GetWindowText(title);
        EXPECT_EQ(title.str(), "Request For Mastership Permissions");
        EXPECT_EQ(afxtest::text(dialog, IDC_ACL_OBJECT), std::string("replica:original@") + kObject);
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST),
                  (Rows{{"User", "dom\\alice", "Full"}, {"Everyone", "Everyone", "Read"}}));
        EXPECT_TRUE(afxtest::enabled(dialog, IDOK));
        EXPECT_TRUE(afxtest::enabled(dialog, IDC_ACL_ADD));
        // The access is changed before any row is deleted, because deleting row 0 first would move
        // the Everyone row up to index 0.
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_ACL_LIST, 1));
        EXPECT_TRUE(afxtest::select(dialog, IDC_ACL_ACCESS_TYPE, ACL_ACCESS_CHANGE));
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_ACL_LIST, 0));
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_DELETE));
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
    });
    EXPECT_EQ(fkReqMstAclEdit(kObject, nullptr), 1);
    const std::string written = stored_acl();
    EXPECT_EQ(written.substr(written.find('\n') + 1), "4\t0x3\t\t\n");
    EXPECT_EQ(written.substr(0, written.find('\n')), stored.substr(0, stored.find('\n')));
    EXPECT_EQ(counts().app_perms_reads, 1u);
    EXPECT_EQ(counts().acl_writes, 1u);
    EXPECT_TRUE(afxtest::message_boxes().empty());

    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST), (Rows{{"Everyone", "Everyone", "Change"}})) << "read back";
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_ACL_LIST, 0));
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_DELETE));
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    // The reopened dialog reads the saved ACL back; the deletion is then cancelled, so the file
    // and the write count must stay as they were.
    EXPECT_EQ(fkReqMstAclEdit(kObject, nullptr), 2);
    EXPECT_EQ(stored_acl(), written);
    EXPECT_EQ(counts().acl_writes, 1u);
}

// Each case scripts how the command library answers rfm_acl_setup. Every case must return -1
// without opening a dialog. A message box with a hand icon appears only for the case with a
// nonzero status and a message, and permissions are read only when both the administration handle
// and the permissions are available.
TEST_F(RfmAclEditor, WithoutAnAclOrAfterAFailedSetupNothingIsShown) {
    const struct {
        const char *script;
        uint32_t perm_reads;
        std::vector<std::string> boxes;
    } cases[] = {
        {"rfm_acl_setup 1001 none 1 No administration server answers.\n", 0,
         {"No administration server answers.\n"}},
        {"rfm_acl_setup 0 admin 1\n", 0, {}},             // neither permissions nor ACL
        {"rfm_acl_setup 0 perms,acl 1\n", 0, {}},         // no administration handle
        {"rfm_acl_setup 0 admin,perms 1\n", 1, {}},       // permissions read, but no ACL
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        afxtest::reset();
        // Message boxes and counters are reset for each case so that the results of one case do
        // not leak into the next.
        fkadm_get_counts(&before_);
        write(CMD_UTL_SCRIPT, c.script);
        // No modal is queued, so a dialog opening here would be left unscripted.
        EXPECT_EQ(fkReqMstAclEdit(kObject, nullptr), -1);
        EXPECT_EQ(box_texts(), c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONHAND);
        }
        const fkadm_counts_t now = counts();
        EXPECT_EQ(now.app_perms_reads, c.perm_reads);
        EXPECT_EQ(now.handles_made, now.handles_freed);
        EXPECT_EQ(now.rfm_handles_made, now.rfm_handles_freed);
    }
}

// With a group entry stored but the setup reporting no change right, every editing control must be
// disabled and Cancel must be the default button. Help runs the topic script found under the help
// root, and Cancel returns 2 with no ACL written.
TEST_F(RfmAclEditor, WithoutTheRightToChangeTheEditorIsReadOnlyAndOffersHelp) {
    store_acl({{2, "dom", "admins", 0xFFFF}});
    write(CMD_UTL_SCRIPT, "rfm_acl_setup 0 admin,acl 0\n");  // no permissions handle: masks still read
    const std::string product = standins().home() + "/product";
    const std::string runs = standins().home() + "/runs";
    const std::string script = "product/doc/com.ostrel.helvane.help.desktop.win.doc/topics/help_start.topic.sh";
    write(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + runs + "\"\n");
    // Marked executable so the editor's help launcher can run it.
    chmod((standins().home() + "/" + script).c_str(), 0700);
    gu_set_help_root(product.c_str());
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST), (Rows{{"Group", "dom\\admins", "Full"}}));
        for (const int id : {IDOK, IDC_ACL_ADD, IDC_ACL_DELETE, IDC_ACL_ACCESS_TYPE}) {
            EXPECT_FALSE(afxtest::enabled(dialog, id)) << id;
        }
        EXPECT_TRUE(afxtest::is_default(dialog, IDCANCEL));
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_HELP));
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    EXPECT_EQ(fkReqMstAclEdit(kObject, nullptr), 2);
    // The expected argument joins the documentation folder with the editor's topic page.
    EXPECT_EQ(read("runs"), "\\com.ostrel.helvane.help.desktop.win.doc\\topics\\fk_gui/rfmacleditor.htm\n");
    EXPECT_EQ(counts().app_perms_reads, 1u);
    EXPECT_EQ(counts().acl_writes, 0u);
}

// The administration script makes the next ACL write fail with status 1063 and its message. That
// message must appear while the dialog stays open and the file stays unchanged. Emptying the
// script lets the second OK save Full as 0xffff, and the write count of 2 includes the failed
// attempt.
TEST_F(RfmAclEditor, AFailedWriteShowsItsMessageAndKeepsTheEditorOpen) {
    store_acl({{4, "", "", 0x1}});
    const std::string stored = stored_acl();
    write("fkadm/script", "set_acl 1063 You may not change these permissions.\n");
    afxtest::push_modal([&](CDialog &dialog) {
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_ACL_LIST, 0));
        EXPECT_TRUE(afxtest::select(dialog, IDC_ACL_ACCESS_TYPE, ACL_ACCESS_FULL));
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
        EXPECT_EQ(box_texts(), std::vector<std::string>{"You may not change these permissions.\n"});
        EXPECT_TRUE(afxtest::visible(dialog, IDOK)) << "still open";
        EXPECT_EQ(stored_acl(), stored);
        // Cleared inside the dialog so that only the first OK meets the scripted failure.
        write("fkadm/script", "");
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
    });
    EXPECT_EQ(fkReqMstAclEdit(kObject, nullptr), 1);
    const std::string written = stored_acl();
    EXPECT_EQ(written.substr(written.find('\n') + 1), "4\t0xffff\t\t\n");
    EXPECT_EQ(counts().acl_writes, 2u);
}

}  // namespace
