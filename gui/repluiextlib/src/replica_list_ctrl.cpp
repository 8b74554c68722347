// The replica list control.
#include "repluiextlib/replica_list_ctrl.h"

#include "cmdlib/cmdlib.h"
#include "kssvclib/hvthread.h"
#include "kssvclib/stg.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_replica.h"

namespace {

// Index of a well-known object read through vob_ob_get_wk_obj; the dbid it yields is the local
// replica, compared with each listed replica's dbid.
constexpr int kWkLocalReplica = 21;
constexpr int kNameWidth = 200;
// Byte size asked of stg_create_area for the area that holds the replica listing's results.
constexpr size_t kAreaSize = 4096;

// Same order as m_images, so each value is both an index into that array and an image index in the
// lists built from it.
enum { kImageSibling = 0, kImageLocal = 1, kImageSiblingDeleted = 2, kImageLocalDeleted = 3 };

// Deletes the storage area when it goes out of scope, on every road out of the fill.
class ScopedArea {
public:
    // A failed creation throws instead of returning, so get() never hands out a null area.
    ScopedArea() : area_(stg_create_area(kAreaSize)) {
        if (area_ == nullptr) AfxThrowMemoryException();
    }
    ~ScopedArea() { stg_delete_area(area_); }
    ScopedArea(const ScopedArea &) = delete;
    ScopedArea &operator=(const ScopedArea &) = delete;
    stg_area_t get() const { return area_; }

private:
    stg_area_t area_;
};

// Loaded once, on the first call, through the resource chain current at that moment; later calls
// reuse that text.
const CString &column_title() {
    static const CString title = [] {
        CString text;
        AfxLoadString(IDS_RL_COLUMN_NAME, text);
        return text;
    }();
    return title;
}

}  // namespace

namespace fkfx {

// The order must match the kImage enum, since PreSubclassWindow adds the icons in this order.
const UINT CReplicaListCtrl::m_images[4] = {IDI_RL_SIBLING, IDI_RL_LOCAL, IDI_RL_SIBLING_DELETED,
                                            IDI_RL_LOCAL_DELETED};

BEGIN_MESSAGE_MAP(CReplicaListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblclk)
ON_NOTIFY_REFLECT(LVN_KEYDOWN, OnKeydown)
END_MESSAGE_MAP()

CReplicaListCtrl::CReplicaListCtrl() = default;

// The control owns both image lists and frees them only here, with itself.
CReplicaListCtrl::~CReplicaListCtrl() {
    delete m_smallImages;
    delete m_largeImages;
}

void CReplicaListCtrl::PreSubclassWindow() {
    InsertColumn(0, column_title(), LVCFMT_LEFT, kNameWidth);
    // Deleting first lets a later subclassing replace earlier lists without leaking them.
    delete m_smallImages;
    delete m_largeImages;
    m_smallImages = new CImageList;
    m_largeImages = new CImageList;
    m_smallImages->Create(16, 16, ILC_COLOR | ILC_MASK, 4, 0);
    m_largeImages->Create(32, 32, ILC_COLOR | ILC_MASK, 4, 0);
    // Each icon goes into both lists, so index i shows the same icon at either size.
    for (const UINT id : m_images) {
        const HICON icon = AfxLoadIcon(id);
        m_smallImages->Add(icon);
        m_largeImages->Add(icon);
    }
    SetImageList(m_smallImages, LVSIL_SMALL);
    SetImageList(m_largeImages, LVSIL_NORMAL);
    CListCtrl::PreSubclassWindow();
}

int CReplicaListCtrl::FillListBox(vob_vob_h_t_struct *vobh, RL_FLAGS flags) {
    if (vobh == nullptr) return TBS_ST_FAILED;
    // Rows are cleared only after the null check, so a null handle leaves the previous rows in
    // place.
    DeleteAllItems();
    // The section lives until the function returns, on every return path.
    HvCriticalSection section;
    int replicated = 0;
    tbs_status_t status = vob_ob_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return status;
    // With siblings-only and an unreplicated VOB, nothing can be shown, so the list stays empty
    // and the result is success.
    if ((flags & RL_SIBLINGS_ONLY) != 0 && replicated == 0) return TBS_ST_OK;
    tbs_dbid_t local = 0;
    status = vob_ob_get_wk_obj(vobh, kWkLocalReplica, &local);
    if (status != TBS_ST_OK) return status;

    // The area owns the dbids and names filled in below and must outlive the loop; it is freed on
    // every return and if InsertItem throws.
    const ScopedArea area;
    tbs_dbid_t *dbids = nullptr;
    char **names = nullptr;
    int count = 0;
    status = cmd_utl_get_replicas(area.get(), vobh, &dbids, &names, &count);
    if (status != TBS_ST_OK) return status;
    for (int i = 0; i < count; ++i) {
        int deleted = 0;
        status = vob_replica_is_deleted(vobh, dbids[i], &deleted);
        // A failed deleted-check stops the fill: the rows inserted so far stay, and that failure
        // is returned.
        if (status != TBS_ST_OK) break;
        const bool is_local = dbids[i] == local;
        if (deleted != 0 && (flags & RL_INCLUDE_DELETED) == 0) continue;
        if (is_local && (flags & RL_SIBLINGS_ONLY) != 0) continue;
        // For example, the local replica marked deleted gets image 3.
        const int image = is_local ? (deleted != 0 ? kImageLocalDeleted : kImageLocal)
                                   : (deleted != 0 ? kImageSiblingDeleted : kImageSibling);
        // Inserting at row 0 reverses the listing: replicas listed A, B, C show as C, B, A.
        InsertItem(0, names[i], image);
    }
    return status;
}

CString CReplicaListCtrl::GetSelectedReplicaName() {
    POSITION position = GetFirstSelectedItemPosition();
    if (position == nullptr) return CString();
    // Only the first selected row is read.
    return GetItemText(GetNextSelectedItem(position), 0);
}

void CReplicaListCtrl::NotifyParent(UINT message, WPARAM wParam) {
    // SendMessage waits for the parent's handler; with no parent, nothing is sent.
    if (CWnd *parent = GetParent()) parent->SendMessage(message, wParam, 0);
}

void CReplicaListCtrl::OnClick(NMHDR *, LRESULT *) {
    // Reports the selection as it stands after the click, so a click on empty space reports 0.
    NotifyParent(WM_RL_SELECTION, GetFirstSelectedItemPosition() != nullptr ? 1 : 0);
}

// A double click with no selected row sends nothing.
void CReplicaListCtrl::OnDblclk(NMHDR *, LRESULT *result) {
    if (GetFirstSelectedItemPosition() != nullptr) NotifyParent(WM_RL_ACTIVATE, 0);
    *result = 0;
}

void CReplicaListCtrl::OnKeydown(NMHDR *, LRESULT *result) {
    NotifyParent(WM_RL_SELECTION, GetFirstSelectedItemPosition() != nullptr ? 1 : 0);
    *result = 0;
}

}  // namespace fkfx
