/* The replica list control: a list view of the replicas of a VOB with an icon for each kind
 * (sibling or local, live or deleted). Hosts subclass a list-view control of their dialog
 * with it, fill it for an open VOB handle and read the selected replica's name; clicks, key
 * presses and double clicks are told to the parent window. Hosts register the library's
 * resources with fkfx::FkfxInitExtensions. */
#ifndef REPLUIEXTLIB_REPLICA_LIST_CTRL_H
#define REPLUIEXTLIB_REPLICA_LIST_CTRL_H

#include "mfc/afxcmn.h"

struct vob_vob_h_t_struct;

/* Icons of the images, and the column title. */
#define IDI_RL_SIBLING 5100u
#define IDI_RL_LOCAL 5101u
#define IDI_RL_SIBLING_DELETED 5102u
#define IDI_RL_LOCAL_DELETED 1u
#define IDS_RL_COLUMN_NAME 5100u

/* Sent to the parent: after a click and on every key press, wParam 1 when a row is
 * selected, else 0; and a double click on a selected row. lParam 0. */
#define WM_RL_SELECTION (WM_USER + 1)
#define WM_RL_ACTIVATE (WM_USER + 2)

/* Flags of FillListBox. */
typedef unsigned int RL_FLAGS;
#define RL_SIBLINGS_ONLY 1u    /* no local replica; nothing for an unreplicated VOB */
#define RL_INCLUDE_DELETED 2u  /* deleted replicas too */

namespace fkfx {

class CReplicaListCtrl : public CListCtrl {
public:
    CReplicaListCtrl();
    ~CReplicaListCtrl() override;

    /* Image index i shows icon m_images[i]: sibling, local, deleted sibling, deleted local. */
    static const UINT m_images[4];

    /* The column "Name" (200) and the small and large image lists; then the framework's
     * default. */
    void PreSubclassWindow() override;
    /* Lists the VOB's replicas, each inserted at the top. 0; 1001 for a null handle (the
     * rows are left); else the failing call's status. */
    int FillListBox(vob_vob_h_t_struct *vobh, RL_FLAGS flags);
    /* The first selected row's text, "" without a selection. */
    CString GetSelectedReplicaName();

    void OnClick(NMHDR *header, LRESULT *result);
    void OnDblclk(NMHDR *header, LRESULT *result);
    void OnKeydown(NMHDR *header, LRESULT *result);

protected:
    void NotifyParent(UINT message, WPARAM wParam);

    CImageList *m_smallImages = nullptr;
    CImageList *m_largeImages = nullptr;

    DECLARE_MESSAGE_MAP()
};

/* Joins the library to the resource chain of the calling module. */
void FkfxInitExtensions();

}  // namespace fkfx

extern "C" {
/* Prints the version line. */
void repluiextlib_print_verid(void);
}

#endif
