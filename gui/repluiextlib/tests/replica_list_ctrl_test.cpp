// The replica list control in a host dialog, filled from VOBs on the stand-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cmdlib/cmdlib.h"
#include "mfc/afxtest.h"
#include "repluiextlib/replica_list_ctrl.h"
#include "vob_standin_test.h"

namespace {

// Template id of the host dialog; kList is the id of the list control inside it.
constexpr UINT kHostDialog = 900;
constexpr int kList = 100;

// Holds only the host's dialog template; the control's column title and icons come from the
// library's resources once FkfxInitExtensions has joined them to the chain.
HINSTANCE host_resources() {
    static HINSTANCE module =
        AfxDefineResourceModule("rlhost", {}, {{kHostDialog, "Host", {{kList, AFX_CTL_LIST, "", 0}}}});
    return module;
}

// A host dialog that subclasses its list with the control and records what the control
// sends it.
class HostDialog : public CDialog {
public:
    HostDialog() : CDialog(kHostDialog, nullptr) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Subclassing runs the control's PreSubclassWindow, which adds the column and both image
        // lists.
        m_list.SubclassDlgItem(kList, this);
        return TRUE;
    }
    // Notifies the list's parent as the list view does.
    void notify(int code) {
        // A WM_NOTIFY sent to the dialog is reflected by MFC to the control's ON_NOTIFY_REFLECT
        // handlers, just as a real notification from the list view would be.
        NMHDR header{m_list.m_hWnd, kList, code};
        SendMessage(WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&header));
    }

    fkfx::CReplicaListCtrl m_list;
    // Every message the control sends, with its wParam, in arrival order.
    std::vector<std::pair<UINT, WPARAM>> m_received;

protected:
    LRESULT OnSelection(WPARAM wParam, LPARAM) {
        m_received.emplace_back(WM_RL_SELECTION, wParam);
        return 0;
    }
    LRESULT OnActivate(WPARAM wParam, LPARAM) {
        m_received.emplace_back(WM_RL_ACTIVATE, wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostDialog, CDialog)
ON_MESSAGE(WM_RL_SELECTION, OnSelection)
ON_MESSAGE(WM_RL_ACTIVATE, OnActivate)
END_MESSAGE_MAP()

using Rows = std::vector<std::pair<std::string, int>>;  // name, image

// Row 0 first, each row as its column-0 text and image index.
Rows rows_of(fkfx::CReplicaListCtrl &list) {
    Rows rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        rows.emplace_back(list.GetItemText(row, 0).str(), list.GetItemImage(row));
    }
    return rows;
}

class ReplicaList : public vobtest::VobStandinTest {
protected:
    void SetUp() override {
        VobStandinTest::SetUp();
        // The handle is stored in a slot that the fixture closes after the test.
        vob_vob_h_t &vobh = keep();  // closed by the fixture
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        afxtest::reset();
    }
    void TearDown() override {
        // Each body queued with push_modal must have been consumed by a dialog.
        EXPECT_EQ(afxtest::pending_scripts(), 0u);
        VobStandinTest::TearDown();
    }

    // Writes the script that cmdlib reads from the home directory; a line such as "get_replicas
    // 1001" makes the listing fail with that status, and "get_replicas_add" lists an extra
    // replica.
    void script(const std::string &text) {
        std::filesystem::create_directories(standins().home() + "/cmdlib");
        std::ofstream(standins().home() + "/" + CMD_UTL_SCRIPT) << text;
    }

    // Runs the host dialog with the script, in the host's module state.
    void run(std::function<void(HostDialog &)> body) {
        // The host's module state stays current for the whole run, so DoModal finds the host's
        // template, and FkfxInitExtensions joins the library to this state's resource chain.
        AFX_MANAGE_STATE(&state_);
        fkfx::FkfxInitExtensions();
        HostDialog host;
        // The body runs inside DoModal's loop and ends the dialog with IDOK, so DoModal returns.
        afxtest::push_modal([&](CDialog &) {
            body(host);
            host.EndDialog(IDOK);
        });
        host.DoModal();
    }

    AFX_MODULE_STATE state_{host_resources()};
    vob_vob_h_t vobh_ = nullptr;
};

class ReplicaListFamily : public ReplicaList {
protected:
    // Three replicas, the third deleted: "original" is local, "replica2" a live sibling and
    // "replica3" a deleted sibling, listed in that order.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.third_replica = true;
        options.third_replica_deleted = true;
        return options;
    }
};

TEST_F(ReplicaListFamily, RowsFollowTheFlagsInReverseListingOrder) {
    run([&](HostDialog &host) {
        EXPECT_EQ(afxtest::columns(host, kList), (std::vector<std::pair<std::string, int>>{{"Name", 200}}));
        for (const int kind : {LVSIL_SMALL, LVSIL_NORMAL}) {
            CImageList *images = host.m_list.GetImageList(kind);
            ASSERT_NE(images, nullptr);
            ASSERT_EQ(images->GetImageCount(), 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(images->GetIcon(i), AfxLoadIcon(fkfx::CReplicaListCtrl::m_images[i])) << i;
                EXPECT_NE(images->GetIcon(i), nullptr) << i;
            }
        }
        // Each case is the listing original, replica2, replica3, filtered by the flags and then
        // reversed by insertion at the top; images are 0 sibling, 1 local and 2 deleted sibling.
        const struct {
            RL_FLAGS flags;
            Rows rows;
        } cases[] = {
            {0, {{"replica2", 0}, {"original", 1}}},
            {RL_SIBLINGS_ONLY, {{"replica2", 0}}},
            {RL_INCLUDE_DELETED, {{"replica3", 2}, {"replica2", 0}, {"original", 1}}},
            {RL_SIBLINGS_ONLY | RL_INCLUDE_DELETED, {{"replica3", 2}, {"replica2", 0}}},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(host.m_list.FillListBox(vobh_, c.flags), TBS_ST_OK) << c.flags;
            EXPECT_EQ(rows_of(host.m_list), c.rows) << c.flags;
        }
        // This comes after the last case, whose two rows are the ones that must remain.
        EXPECT_EQ(host.m_list.FillListBox(nullptr, 0), TBS_ST_FAILED);
        EXPECT_EQ(rows_of(host.m_list).size(), 2u) << "a null handle leaves the rows";
    });
}

TEST_F(ReplicaListFamily, FailedListingsAndReplicaReadsEndTheFill) {
    run([&](HostDialog &host) {
        ASSERT_EQ(host.m_list.FillListBox(vobh_, 0), TBS_ST_OK);
        script("get_replicas 1001\n");
        // The listing fails after DeleteAllItems, so no rows are left.
        EXPECT_EQ(host.m_list.FillListBox(vobh_, 0), TBS_ST_FAILED);
        EXPECT_TRUE(rows_of(host.m_list).empty());
        // A listed replica the VOB does not hold: the rows before it stay.
        script("get_replicas_add 999999 ghost\n");
        EXPECT_NE(host.m_list.FillListBox(vobh_, RL_INCLUDE_DELETED), TBS_ST_OK);
        EXPECT_EQ(rows_of(host.m_list), (Rows{{"replica3", 2}, {"replica2", 0}, {"original", 1}}));
    });
}

TEST_F(ReplicaListFamily, SelectionAndActivationAreToldToTheParent) {
    run([&](HostDialog &host) {
        ASSERT_EQ(host.m_list.FillListBox(vobh_, 0), TBS_ST_OK);
        // Nothing is selected yet, so the name is "" and the double click below sends nothing.
        EXPECT_EQ(host.m_list.GetSelectedReplicaName().str(), "");
        host.notify(NM_DBLCLK);
        EXPECT_TRUE(host.m_received.empty()) << "no activation without a selection";
        // The rows are replica2 then original, so row 1 is "original"; the click sends a selection
        // with 1.
        EXPECT_TRUE(afxtest::click_row(host, kList, 1));
        EXPECT_EQ(host.m_list.GetSelectedReplicaName().str(), "original");
        host.notify(LVN_KEYDOWN);
        host.notify(NM_DBLCLK);
        // Row -1 clears the selection, so this click and the next key press each send a selection
        // with 0.
        EXPECT_TRUE(afxtest::click_row(host, kList, -1));
        host.notify(LVN_KEYDOWN);
        // Click 1, key press 1, double click with a selected row, then click 0 and key press 0.
        EXPECT_EQ(host.m_received, (std::vector<std::pair<UINT, WPARAM>>{{WM_RL_SELECTION, 1},
                                                                          {WM_RL_SELECTION, 1},
                                                                          {WM_RL_ACTIVATE, 0},
                                                                          {WM_RL_SELECTION, 0},
                                                                          {WM_RL_SELECTION, 0}}));
    });
}

// A VOB that is not replicated.
TEST_F(ReplicaList, AnUnreplicatedVobListsOnlyItsLocalReplica) {
    // An unreplicated VOB lists only its local replica, shown with the local image.
    run([&](HostDialog &host) {
        EXPECT_EQ(host.m_list.FillListBox(vobh_, 0), TBS_ST_OK);
        EXPECT_EQ(rows_of(host.m_list), (Rows{{"original", 1}}));
        // Siblings-only with an unreplicated VOB returns success after the rows are cleared.
        EXPECT_EQ(host.m_list.FillListBox(vobh_, RL_SIBLINGS_ONLY), TBS_ST_OK);
        EXPECT_TRUE(rows_of(host.m_list).empty());
    });
}

}  // namespace
