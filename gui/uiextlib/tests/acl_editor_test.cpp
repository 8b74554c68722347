/*
 * Google Test cases drive the ACL editor and its Add Name dialog through afxtest: each test fills
 * a fresh ACL with tbs_acl_set_entry, builds a CTbsAclEditor, queues with push_modal the scripts
 * that act on each modal dialog as it opens, and reads the ACL back through tbs_acl_next_entry
 * once DoModal returns. Scripts are used in queue order, so the editor's own script is queued
 * before the Add Name scripts of the dialogs it opens. afxtest::answer queues replies for message
 * boxes, and message_boxes records each box shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "mfc/afxtest.h"
#include "uiextlib/tbs_acl_editor.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class AclEditorTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // Gives the Add Name dialog its default domain "corp", which the Add Name tests expect.
        write_file("config/host", "domain=corp\n");
        // Starts each test with nothing queued or recorded, so counts such as the three boxes
        // below begin at zero.
        afxtest::reset();
        acl_ = tbs_acl_create();
        ASSERT_NE(acl_, nullptr);
    }
    void TearDown() override {
        tbs_acl_free(&acl_);
        // Every script queued by push_modal must have run; one left over means a dialog the test
        // expected never opened.
        EXPECT_EQ(afxtest::pending_scripts(), 0u);
        FreshHome::TearDown();
    }

    void set(uint32_t kind, const char *domain, const char *name, uint32_t mask) {
        const tbs_acl_entry_t entry{kind, domain, name, 0};
        ASSERT_EQ(tbs_acl_set_entry(acl_, &entry, mask), 0);
    }

    // The ACL as "kind:domain\name=mask" lines in its order.
    std::vector<std::string> acl_text() const {
        std::vector<std::string> lines;
        // next_entry advances the cursor from 0 and returns null after the last entry.
        uint32_t cursor = 0;
        while (const tbs_acl_entry_t *entry = tbs_acl_next_entry(acl_, &cursor)) {
            char mask[16];
            // %#x gives lower-case hex with a 0x prefix, e.g. 0xFFFF prints as 0xffff; zero would
            // print as plain 0.
            std::snprintf(mask, sizeof mask, "%#x", entry->mask);
            // A null domain or name prints as empty, e.g. the Everyone entry of four_entries reads
            // 4:\=0x4.
            lines.push_back(std::to_string(entry->kind) + ":" + (entry->domain ? entry->domain : "") + "\\" +
                            (entry->name ? entry->name : "") + "=" + mask);
        }
        return lines;
    }

    // The four entries of the acceptance ACL.
    void four_entries() {
        set(1, "dom", "alice", 0xFFFF);
        set(2, "dom", "grp", 0x3);
        set(3, "dom", "", 0x1);
        set(4, "", "", 0x4);
    }

    // Scripts the next Add Name dialog (queue it after the editor's own script): picks the
    // radio, types the texts, selects the access, OK.
    static void add_name(int radio, std::vector<std::pair<int, std::string>> texts, int access) {
        // [=] copies radio, texts and access, since the script runs only when the dialog opens,
        // after add_name has returned.
        afxtest::push_modal([=](CDialog &dialog) {
            EXPECT_TRUE(afxtest::click(dialog, radio));
            for (const auto &[id, text] : texts) EXPECT_TRUE(afxtest::type(dialog, id, text));
            EXPECT_TRUE(afxtest::select(dialog, IDC_NAME_ACCESS_TYPE, access));
            EXPECT_TRUE(afxtest::click(dialog, IDOK));
        });
    }

    tbs_acl_h_t_struct *acl_ = nullptr;
    tbs_acl_generic_map map_ = tbs_acl_default_generic_map;
};

TEST_F(AclEditorTest, RowsShowKindNameAndAccess) {
    four_entries();
    // As the tests use them: the ACL, the map, a flag whose false makes DoModal return 3, a flag
    // whose false makes the editor read-only, a null pointer, an icon, the text shown in
    // IDC_ACL_OBJECT, and the title.
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, AfxLoadIcon(1), "\\vob\\obj", "Request permissions");
    afxtest::push_modal([&](CDialog &dialog) {
        // With the default map the masks 0xFFFF, 0x3, 0x1 and 0x4 read as Full, Change, Read and
        // Non-standard, and the Everyone entry shows its kind text as its name.
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST),
                  (Rows{{"User", "dom\\alice", "Full"},
                        {"Group", "dom\\grp", "Change"},
                        {"Domain", "dom", "Read"},
                        {"Everyone", "Everyone", "Non-standard"}}));
        EXPECT_EQ(afxtest::columns(dialog, IDC_ACL_LIST),
                  (std::vector<std::pair<std::string, int>>{{"Kind", 80}, {"Name", 160}, {"Access Type", 120}}));
        EXPECT_EQ(afxtest::entries(dialog, IDC_ACL_ACCESS_TYPE), (std::vector<std::string>{"Full", "Change", "Read"}));
        EXPECT_EQ(afxtest::text(dialog, IDC_ACL_OBJECT), "\\vob\\obj");
        CString title;
        dialog.GetWindowText(title);
        EXPECT_EQ(title, "Request permissions");
        // Nothing selected yet.
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_ACL_DELETE));
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_ACL_ACCESS_TYPE));
        // The Non-standard row cannot be given an access.
        afxtest::click_row(dialog, IDC_ACL_LIST, 3);
        EXPECT_TRUE(afxtest::enabled(dialog, IDC_ACL_DELETE));
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_ACL_ACCESS_TYPE));
        CComboBox *combo = static_cast<CComboBox *>(afxtest::item(dialog, IDC_ACL_ACCESS_TYPE));
        EXPECT_EQ(combo->GetCurSel(), -1);
        // A standard row enables the combo and selects its access, here Change.
        afxtest::click_row(dialog, IDC_ACL_LIST, 1);
        EXPECT_TRUE(afxtest::enabled(dialog, IDC_ACL_ACCESS_TYPE));
        EXPECT_EQ(combo->GetCurSel(), ACL_ACCESS_CHANGE);
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
}

// OK writes back the map's own mask for each standard row: 0x1FFFF reads Full and becomes 0xffff,
// 0x7 reads Change and becomes 0x3, while 0x4 stays as it was.
TEST_F(AclEditorTest, OkSetsTheMapsMasksAndLeavesNonStandardEntries) {
    set(1, "dom", "alice", 0x1FFFF);  // Full, with a bit the map does not know
    set(2, "dom", "grp", 0x7);        // Change
    set(3, "dom", "", 0x1);           // Read, changed to Full below
    set(4, "", "", 0x4);              // Non-standard
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        afxtest::click_row(dialog, IDC_ACL_LIST, 2);
        // A new access redraws the list exactly once, and the row's third column shows it at once.
        const int before = afxtest::redraws(dialog, IDC_ACL_LIST);
        EXPECT_TRUE(afxtest::select(dialog, IDC_ACL_ACCESS_TYPE, ACL_ACCESS_FULL));
        EXPECT_EQ(afxtest::redraws(dialog, IDC_ACL_LIST), before + 1);
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST)[2][2], "Full");
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_EQ(acl_text(), (std::vector<std::string>{"1:dom\\alice=0xffff", "2:dom\\grp=0x3", "3:dom\\=0xffff", "4:\\=0x4"}));
}

TEST_F(AclEditorTest, TheAcceptanceAclWritesBackItsThreeMasks) {
    four_entries();
    // Under this map alice's 0xFFFF still reads Full, and OK rewrites it to 0xf0, the mask this
    // map gives Full; the Everyone entry keeps 0x4.
    map_ = {0x10, 0x30, 0, 0xF0};  // another map: the first three now read as Non-standard
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST)[0][2], "Full");  // 0xFFFF holds 0xF0
        afxtest::click(dialog, IDOK);
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_EQ(acl_text()[0], "1:dom\\alice=0xf0");
    EXPECT_EQ(acl_text()[3], "4:\\=0x4");
}

TEST_F(AclEditorTest, AReadOnlyEditorOffersOnlyCancel) {
    four_entries();
    cfx::CTbsAclEditor editor(acl_, map_, true, false, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST).size(), 4u);
        // With the fourth argument false, every control that could change the ACL is disabled, and
        // Cancel becomes the default button in place of OK.
        for (int id : {IDC_ACL_ADD, IDC_ACL_DELETE, IDC_ACL_ACCESS_TYPE, IDOK}) {
            EXPECT_FALSE(afxtest::enabled(dialog, id)) << id;
        }
        EXPECT_TRUE(afxtest::is_default(dialog, IDCANCEL));
        EXPECT_FALSE(afxtest::is_default(dialog, IDOK));
        EXPECT_EQ(LOWORD(static_cast<CDialog &>(dialog).GetDefID()), IDCANCEL);
        afxtest::click_row(dialog, IDC_ACL_LIST, 0);
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_ACL_DELETE));
        // A click on the disabled OK does nothing, so only Cancel ends the dialog and the ACL
        // keeps all four entries.
        EXPECT_FALSE(afxtest::click(dialog, IDOK));
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    EXPECT_EQ(editor.DoModal(), IDCANCEL);
    EXPECT_EQ(acl_text().size(), 4u);
}

class FailingWriter : public cfx::CTbsAclEditor {
public:
    using CTbsAclEditor::CTbsAclEditor;
    int writes = 0;
    int helps = 0;
    // Fails with 5 on the first write and succeeds after, so a retry can be tested.
    int AclWrite() override { return ++writes == 1 ? 5 : 0; }
    void OnBtnHelp() override { ++helps; }
};

TEST_F(AclEditorTest, AFailingAclWriteKeepsTheDialogOpen) {
    four_entries();
    FailingWriter editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        // The failed write leaves the dialog open and working: Help still reaches OnBtnHelp, and a
        // second OK writes again and closes it with IDOK.
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
        EXPECT_EQ(editor.writes, 1);
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_HELP));
        EXPECT_EQ(editor.helps, 1);
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
        EXPECT_EQ(editor.writes, 2);
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
}

TEST_F(AclEditorTest, AnEditorWithoutAclRefusesToRun) {
    tbs_acl_h_t_struct *none = nullptr;
    // Neither a null ACL nor a false third argument lets DoModal show the dialog; both return 3.
    cfx::CTbsAclEditor without(none, map_, true, true, nullptr, nullptr, "", "");
    EXPECT_FALSE(without.IsOk());
    EXPECT_EQ(without.DoModal(), 3);
    cfx::CTbsAclEditor not_ok(acl_, map_, false, true, nullptr, nullptr, "", "");
    EXPECT_EQ(not_ok.DoModal(), 3);
    // Shown anyway, it says so and ends with 2.
    EXPECT_EQ(not_ok.CDialog::DoModal(), IDCANCEL);
    // One error box from each refused DoModal and one from the dialog shown directly.
    ASSERT_EQ(afxtest::message_boxes().size(), 3u);
    for (const auto &box : afxtest::message_boxes()) {
        EXPECT_EQ(box.text, "The ACL editor has not been initialized properly");
        EXPECT_EQ(box.icon, MB_ICONERROR);
    }
}

TEST_F(AclEditorTest, AddNameStartsWithTheDomainAndRefusesMissingNames) {
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        // Add opens the Add Name dialog, which the second script drives; the ACL stays empty after
        // OK because Add Name ends with Cancel.
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        EXPECT_TRUE(afxtest::click(dialog, IDOK));
    });
    afxtest::push_modal([&](CDialog &name) {
        for (int id : {IDC_NAME_DOMAIN_NAME, IDC_NAME_GROUP_DOMAIN, IDC_NAME_USER_DOMAIN}) {
            // All three domain edits show the host's domain and start disabled, as Everyone is
            // checked and Read selected.
            EXPECT_EQ(afxtest::text(name, id), "corp");
            EXPECT_FALSE(afxtest::enabled(name, id));
        }
        EXPECT_EQ(afxtest::check(name, IDC_NAME_EVERYONE), BST_CHECKED);
        EXPECT_EQ(static_cast<CComboBox *>(afxtest::item(name, IDC_NAME_ACCESS_TYPE))->GetCurSel(), ACL_ACCESS_READ);
        const struct {
            int radio;
            std::vector<int> enabled;
        } radios[] = {
            {IDC_NAME_GROUP, {IDC_NAME_GROUP_DOMAIN, IDC_NAME_GROUP_NAME}},
            {IDC_NAME_USER, {IDC_NAME_USER_DOMAIN, IDC_NAME_USER_NAME}},
            {IDC_NAME_DOMAIN, {IDC_NAME_DOMAIN_NAME}},
            {IDC_NAME_EVERYONE, {}},
        };
        // Each radio enables exactly its own edits and disables the rest.
        for (const auto &r : radios) {
            afxtest::click(name, r.radio);
            for (int id : {IDC_NAME_DOMAIN_NAME, IDC_NAME_GROUP_DOMAIN, IDC_NAME_GROUP_NAME, IDC_NAME_USER_DOMAIN,
                           IDC_NAME_USER_NAME}) {
                const bool expected = std::find(r.enabled.begin(), r.enabled.end(), id) != r.enabled.end();
                EXPECT_EQ(afxtest::enabled(name, id), expected) << r.radio << " " << id;
            }
        }
        const struct {
            int radio;
            int cleared;
            std::string message;
        } refusals[] = {
            {IDC_NAME_GROUP, IDC_NAME_GROUP_NAME, "Please enter Group name!"},
            {IDC_NAME_USER, IDC_NAME_USER_NAME, "Please enter User name!"},
            {IDC_NAME_USER, IDC_NAME_USER_DOMAIN, "Please enter Domain name!"},
            {IDC_NAME_DOMAIN, IDC_NAME_DOMAIN_NAME, "Please enter Domain name!"},
        };
        // Each case empties one field and clicks OK: the matching warning appears and the dialog
        // stays open, then the field's text is put back so the next case starts as before.
        for (const auto &r : refusals) {
            afxtest::click(name, r.radio);
            // The name fields were never typed, so for them kept is empty; in the third case the
            // user name is still empty, yet the domain warning shows because the domain is checked
            // first.
            const std::string kept = afxtest::text(name, r.cleared);
            afxtest::type(name, r.cleared, "");
            const size_t boxes = afxtest::message_boxes().size();
            EXPECT_TRUE(afxtest::click(name, IDOK));
            ASSERT_EQ(afxtest::message_boxes().size(), boxes + 1);
            EXPECT_EQ(afxtest::message_boxes().back().text, r.message);
            EXPECT_EQ(afxtest::message_boxes().back().icon, MB_ICONWARNING);
            afxtest::type(name, r.cleared, kept);
        }
        // Still open: Cancel ends it.
        EXPECT_TRUE(afxtest::click(name, IDCANCEL));
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_TRUE(acl_text().empty());
}

TEST_F(AclEditorTest, AddedNamesShowAndReachTheAcl) {
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        // Three Adds open three Add Name dialogs, driven in order by the add_name scripts queued
        // below.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST),
                  (Rows{{"Group", "dom\\grp", "Change"}, {"Everyone", "Everyone", "Read"}, {"Domain", "corp", "Full"}}));
        afxtest::click(dialog, IDOK);
    });
    add_name(IDC_NAME_GROUP, {{IDC_NAME_GROUP_DOMAIN, "dom"}, {IDC_NAME_GROUP_NAME, "grp"}}, ACL_ACCESS_CHANGE);
    add_name(IDC_NAME_EVERYONE, {}, ACL_ACCESS_READ);
    add_name(IDC_NAME_DOMAIN, {}, ACL_ACCESS_FULL);
    EXPECT_EQ(editor.DoModal(), IDOK);
    // Entries reach the ACL in the order added: Change writes 0x3, Read 0x1 and Full 0xffff, and
    // the Domain entry keeps the prefilled domain "corp".
    EXPECT_EQ(acl_text(), (std::vector<std::string>{"2:dom\\grp=0x3", "4:\\=0x1", "3:corp\\=0xffff"}));
}

TEST_F(AclEditorTest, ReplacingANameAsksAndNoKeepsEverything) {
    set(1, "dom", "alice", 0x1);
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::answer(IDNO);
    afxtest::push_modal([&](CDialog &dialog) {
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        // With the answer No the list is unchanged: no second row, and alice is still Read.
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST), (Rows{{"User", "dom\\alice", "Read"}}));
        afxtest::click(dialog, IDOK);
    });
    add_name(IDC_NAME_USER, {{IDC_NAME_USER_DOMAIN, "DOM"}, {IDC_NAME_USER_NAME, "Alice"}}, ACL_ACCESS_FULL);
    EXPECT_EQ(editor.DoModal(), IDOK);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    const auto &box = afxtest::message_boxes()[0];
    // DOM\Alice matches dom\alice regardless of case, and the question quotes the existing entry's
    // name and access.
    EXPECT_EQ(box.text,
              "The permission list already has an entry with Name 'dom\\alice' and Access Type of 'Read'.\n\n"
              "Would you like to replace the existing entry?");
    EXPECT_EQ(box.buttons, MB_YESNO);
    EXPECT_EQ(box.icon, MB_ICONQUESTION);
    EXPECT_EQ(acl_text(), std::vector<std::string>{"1:dom\\alice=0x1"});
}

TEST_F(AclEditorTest, ReplacingANameLeavesOnlyTheReplacement) {
    set(1, "dom", "alice", 0x1);
    set(4, "", "", 0x3);
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::answer(IDYES);
    afxtest::answer(IDYES);
    afxtest::push_modal([&](CDialog &dialog) {
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        // Each replacement, one Yes apiece, keeps its place in the list with the new spelling and
        // access, leaving one row per name.
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST),
                  (Rows{{"User", "DOM\\Alice", "Full"}, {"Everyone", "Everyone", "Read"}}));
        afxtest::click(dialog, IDOK);
    });
    add_name(IDC_NAME_USER, {{IDC_NAME_USER_DOMAIN, "DOM"}, {IDC_NAME_USER_NAME, "Alice"}}, ACL_ACCESS_FULL);
    add_name(IDC_NAME_EVERYONE, {}, ACL_ACCESS_READ);
    EXPECT_EQ(editor.DoModal(), IDOK);
    // The ACL keeps its order with the replaced masks: Full as 0xffff, and Read as 0x1 over the
    // earlier 0x3.
    EXPECT_EQ(acl_text(), (std::vector<std::string>{"1:DOM\\Alice=0xffff", "4:\\=0x1"}));
}

TEST_F(AclEditorTest, ARowAddedAndDeletedStillIssuesARemove) {
    set(1, "dom", "alice", 0x1);
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([&](CDialog &dialog) {
        // Adds dom\bob, then deletes it as row 1; with no row selected after the delete, Delete
        // turns off.
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_ADD));
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_ACL_LIST, 1));
        EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_DELETE));
        EXPECT_EQ(afxtest::rows(dialog, IDC_ACL_LIST), (Rows{{"User", "dom\\alice", "Read"}}));
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_ACL_DELETE));
        // Someone else puts bob into the ACL while the dialog is open: OK removes him.
        set(1, "dom", "bob", 0x1);
        afxtest::click(dialog, IDOK);
    });
    add_name(IDC_NAME_USER, {{IDC_NAME_USER_DOMAIN, "dom"}, {IDC_NAME_USER_NAME, "bob"}}, ACL_ACCESS_FULL);
    EXPECT_EQ(editor.DoModal(), IDOK);
    // The deleted row's name is removed on OK even though it was not in the ACL when the dialog
    // opened, so the bob set meanwhile is gone and only alice remains.
    EXPECT_EQ(acl_text(), std::vector<std::string>{"1:dom\\alice=0x1"});
}

TEST_F(AclEditorTest, DeletedRowsLeaveTheAclOnOkOnly) {
    four_entries();
    // Cancel runs first, so the ACL still holds all four entries when the OK pass runs and removes
    // one.
    for (int ending : {IDCANCEL, IDOK}) {
        cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
        afxtest::push_modal([&](CDialog &dialog) {
            afxtest::click_row(dialog, IDC_ACL_LIST, 0);
            EXPECT_TRUE(afxtest::click(dialog, IDC_ACL_DELETE));
            afxtest::click(dialog, ending);
        });
        EXPECT_EQ(editor.DoModal(), ending);
        EXPECT_EQ(acl_text().size(), ending == IDOK ? 3u : 4u);
    }
}

TEST_F(AclEditorTest, DisplayTextsAreCutToTheListsBuffer) {
    set(1, "dom", "Zo\xc3\xab", 0x1);  // "Zoë": the last letter takes two bytes
    cfx::CTbsAclEditor editor(acl_, map_, true, true, nullptr, nullptr, "", "");
    CAclEntry entry(1, "dom", "Zo\xc3\xab", ACL_ACCESS_READ);
    // Room counts the terminator: with 9, the 8 bytes of dom\Zoë fit; with 8, seven bytes would
    // split the two-byte ë, so the text stops at dom\Zo; with 7, dom\Zo exactly fits; with 1, only
    // the terminator fits.
    const struct {
        int room;
        std::string expected;
    } cases[] = {{9, "dom\\Zo\xc3\xab"}, {8, "dom\\Zo"}, {7, "dom\\Zo"}, {1, ""}};
    for (const auto &c : cases) {
        char buffer[16];
        // Filling with x shows any text that comes back without its terminator.
        std::memset(buffer, 'x', sizeof buffer);
        NMLVDISPINFO info{};
        info.hdr.code = LVN_GETDISPINFO;
        info.item.mask = LVIF_TEXT;
        info.item.iSubItem = 1;
        info.item.pszText = buffer;
        info.item.cchTextMax = c.room;
        info.item.lParam = reinterpret_cast<LPARAM>(&entry);
        LRESULT result = 1;
        editor.OnGetdispinfoNameList(&info.hdr, &result);
        EXPECT_EQ(std::string(buffer), c.expected) << c.room;
        EXPECT_EQ(result, 0);
    }
}

TEST_F(AclEditorTest, ALibraryThatJoinedTheChainFindsTheResources) {
    // In a regular module whose chain lacks this library the string is not found, and the editor's
    // DoModal fails with -1.
    AFX_MODULE_STATE regular(AfxDefineResourceModule("regular", {}, {}));
    AFX_MANAGE_STATE(&regular);
    CString text;
    EXPECT_FALSE(text.LoadString(IDS_ACL_EVERYONE));
    cfx::CTbsAclEditor before(acl_, map_, true, true, nullptr, nullptr, "", "");
    EXPECT_EQ(before.DoModal(), -1);  // no template reachable
    // Once CfxInitExtensions joins this module's chain, both the string and the dialog template
    // are found.
    cfx::CfxInitExtensions();
    EXPECT_TRUE(text.LoadString(IDS_ACL_EVERYONE));
    EXPECT_EQ(text, "Everyone");
    cfx::CTbsAclEditor after(acl_, map_, true, true, nullptr, nullptr, "", "");
    afxtest::push_modal([](CDialog &dialog) { afxtest::click(dialog, IDCANCEL); });
    EXPECT_EQ(after.DoModal(), IDCANCEL);
}

TEST(UiextlibVerid, PrintsTheVersionLine) {
    testing::internal::CaptureStdout();
    uiextlib_print_verid();
    const std::string line = testing::internal::GetCapturedStdout();
    // 33 columns of padded name and one space make the 34 characters before the version.
    EXPECT_EQ(line.substr(0, 34), "uiextlib                          ");
}

}  // namespace
