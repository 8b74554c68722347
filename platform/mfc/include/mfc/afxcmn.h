/* Headless controls: their items, checks, texts and selection are kept in the window's record
 * (afxwin.h); the test reads and drives them through afxtest.h. */
#ifndef MFC_AFXCMN_H
#define MFC_AFXCMN_H

#include "mfc/afxwin.h"

/* ---- list control ---- */
#define LVS_EX_CHECKBOXES 0x00000004u
#define LVS_EX_FULLROWSELECT 0x00000020u

#define LVCFMT_LEFT 0

#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u

#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_STATEIMAGEMASK 0xF000u

#define LVNI_ALL 0x0000u
#define LVNI_SELECTED 0x0002u

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

#define LPSTR_TEXTCALLBACK ((LPSTR)(intptr_t)-1)

#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u

typedef struct tagLVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} LVITEM;

typedef struct tagNMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
} NMLVDISPINFO;

typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    LPARAM lParam;
} NMLISTVIEW;

typedef struct tagNMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMLVKEYDOWN;

typedef void *POSITION;

/* Images kept by count; each added icon gets the next index. */
class CImageList {
public:
    /* false when the list already exists or a size is not positive. */
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    /* The new image's index, -1 for a null icon or a full list that may not grow. */
    int Add(HICON icon);
    int GetImageCount() const { return static_cast<int>(icons_.size()); }
    HICON GetIcon(int index) const;
    BOOL DeleteImageList();
    int cx = 0;
    int cy = 0;

private:
    bool created_ = false;
    int grow_ = 0;
    int initial_ = 0;
    std::vector<HICON> icons_;
};

class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    /* The new column's index. */
    int InsertColumn(int column, const char *heading, int format = LVCFMT_LEFT, int width = -1, int sub_item = -1);
    int GetColumnWidth(int column) const;
    /* Inserts a row at item.iItem (clamped to the row count) with its text (LPSTR_TEXTCALLBACK:
     * asked of the parent with LVN_GETDISPINFO), image, data and state; the new row's index,
     * -1 on failure. */
    int InsertItem(const LVITEM *item);
    int InsertItem(int index, const char *text, int image = -1);
    BOOL SetItemText(int row, int column, const char *text);
    /* The cell's text; callback cells are asked of the parent. */
    CString GetItemText(int row, int column) const;
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    DWORD_PTR GetItemData(int row) const;
    BOOL SetItemData(int row, DWORD_PTR data);
    int GetItemImage(int row) const;
    UINT GetItemState(int row, UINT mask) const;
    BOOL SetItemState(int row, UINT state, UINT mask);
    /* The next row after start (-1: from the first) with the flags (LVNI_SELECTED), -1 when
     * none. */
    int GetNextItem(int start, UINT flags) const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION &position) const;
    UINT GetSelectedCount() const;
    BOOL GetCheck(int row) const;
    BOOL SetCheck(int row, BOOL check = TRUE);
    CImageList *SetImageList(CImageList *list, int kind);
    CImageList *GetImageList(int kind) const;
    /* Counts the redraw (afxtest.h reads it). */
    BOOL RedrawItems(int first, int last);
    BOOL Update(int row);
    BOOL EnsureVisible(int row, BOOL partial);
};

class CComboBox : public CWnd {
public:
    int AddString(const char *text);
    int InsertString(int index, const char *text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    /* -1 when nothing is selected. */
    int GetCurSel() const;
    /* -1 clears the selection; an index out of range clears it and returns -1 (CB_ERR). */
    int SetCurSel(int index);
    void GetLBText(int index, CString &text) const;
    int FindStringExact(int start, const char *text) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
};

class CEdit : public CWnd {
public:
    BOOL SetReadOnly(BOOL read_only = TRUE);
    void SetSel(int start, int end);
};

#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    HBITMAP SetBitmap(HBITMAP bitmap);
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int &lower, int &upper) const;
    int SetPos(int position);
    int GetPos() const;
    int SetStep(int step);
    /* Advances by the step, wrapping to the lower bound past the upper one. */
    int StepIt();
};

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
};

class CBitmap {
public:
    /* Loads the bitmap resource through the chain; false when it is absent. */
    BOOL LoadBitmap(UINT id);
    operator HBITMAP() const { return m_hObject; }
    HBITMAP m_hObject = nullptr;
};

#endif
