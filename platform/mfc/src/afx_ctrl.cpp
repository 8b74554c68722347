// Controls over the window records.
#include <algorithm>
#include <cstring>
#include <utility>

#include "afx_internal.h"

namespace {

// Each control's state lives in the window record found by its handle; with no record, the members
// below return their empty values.
afx::WindowData *window_of(const CWnd *control) { return afx::data(control->m_hWnd); }

// Null when there is no window or the index is negative or past the last row; with 3 rows, index 3
// gives null.
afx::ListRow *row_of(const CWnd *control, int row) {
    afx::WindowData *window = window_of(control);
    if (window == nullptr || row < 0 || static_cast<size_t>(row) >= window->rows.size()) return nullptr;
    return &window->rows[static_cast<size_t>(row)];
}

// Replaces a field of the control's record; the previous value (T{} without a window).
template <class T>
T swap_field(const CWnd *control, T afx::WindowData::*field, T value) {
    afx::WindowData *window = window_of(control);
    // std::exchange stores the new value and returns the old one, so setters such as SetBitmap
    // answer with what they replaced.
    return window != nullptr ? std::exchange(window->*field, value) : T{};
}

// A field of the control's record; T{} without a window.
template <class T>
T read_field(const CWnd *control, T afx::WindowData::*field) {
    afx::WindowData *window = window_of(control);
    return window != nullptr ? window->*field : T{};
}

// Pads the row to one text and one callback flag per column, with at least one slot even before
// any column exists, so index 0 is valid afterward; a longer row is left as it is.
void fit_columns(afx::WindowData &window, afx::ListRow &row) {
    const size_t columns = std::max<size_t>(window.columns.size(), 1);
    if (row.texts.size() < columns) {
        row.texts.resize(columns);
        row.callbacks.resize(columns, false);
    }
}

}  // namespace

// ---- image list ----

BOOL CImageList::Create(int width, int height, UINT, int initial, int grow) {
    // Fails when the list is already created (DeleteImageList resets that), when width or height
    // is not positive, or when a count is negative; the flags are ignored.
    if (created_ || width <= 0 || height <= 0 || initial < 0 || grow < 0) return FALSE;
    cx = width;
    cy = height;
    initial_ = initial;
    grow_ = grow;
    created_ = true;
    return TRUE;
}

int CImageList::Add(HICON icon) {
    if (!created_ || icon == nullptr) return -1;
    // With grow 0 the list holds at most initial icons: after Create(16,16,0,2,0), two Adds return
    // 0 and 1 and a third returns -1. A positive grow sets no limit.
    if (grow_ == 0 && static_cast<int>(icons_.size()) >= initial_) return -1;
    icons_.push_back(icon);
    return static_cast<int>(icons_.size()) - 1;
}

HICON CImageList::GetIcon(int index) const {
    // Out-of-range indexes, including the -1 of a failed Add, give null.
    return index >= 0 && static_cast<size_t>(index) < icons_.size() ? icons_[static_cast<size_t>(index)] : nullptr;
}

BOOL CImageList::DeleteImageList() {
    // Returns whether the list had been created; the handles are only forgotten, and Create may be
    // called again.
    const BOOL was = created_;
    created_ = false;
    icons_.clear();
    return was;
}

// ---- list ----

DWORD CListCtrl::SetExtendedStyle(DWORD style) { return swap_field(this, &afx::WindowData::ex_style, style); }

DWORD CListCtrl::GetExtendedStyle() const { return read_field(this, &afx::WindowData::ex_style); }

int CListCtrl::InsertColumn(int column, const char *heading, int, int width, int) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr || column < 0) return -1;
    // The index is clamped to the column count, so any larger index appends, and the index used is
    // returned.
    const size_t at = std::min(static_cast<size_t>(column), window->columns.size());
    window->columns.insert(window->columns.begin() + static_cast<long>(at), {heading != nullptr ? heading : "", width});
    for (afx::ListRow &row : window->rows) {
        // Rows that reach the insertion point get an empty cell there so later cells keep their
        // columns; the first column is not inserted into rows, since fit_columns already gave each
        // row one slot.
        if (row.texts.size() >= at && window->columns.size() > 1) {
            row.texts.insert(row.texts.begin() + static_cast<long>(at), std::string());
            row.callbacks.insert(row.callbacks.begin() + static_cast<long>(at), false);
        }
    }
    return static_cast<int>(at);
}

int CListCtrl::GetColumnWidth(int column) const {
    afx::WindowData *window = window_of(this);
    if (window == nullptr || column < 0 || static_cast<size_t>(column) >= window->columns.size()) return 0;
    // The width given to InsertColumn; 0 when there is no window or the column is out of range.
    return window->columns[static_cast<size_t>(column)].second;
}

int CListCtrl::InsertItem(const LVITEM *item) {
    afx::WindowData *window = window_of(this);
    // Only whole items (iSubItem 0) are inserted; other columns are filled through SetItemText.
    if (window == nullptr || item == nullptr || item->iSubItem != 0) return -1;
    afx::ListRow row;
    fit_columns(*window, row);
    if (item->mask & LVIF_TEXT) {
        // LPSTR_TEXTCALLBACK stores no text and marks column 0 to be asked of the parent in
        // GetItemText.
        if (item->pszText == LPSTR_TEXTCALLBACK) {
            row.callbacks[0] = true;
        } else {
            row.texts[0] = item->pszText != nullptr ? item->pszText : "";
        }
    }
    if (item->mask & LVIF_IMAGE) row.image = item->iImage;
    if (item->mask & LVIF_PARAM) row.data = item->lParam;
    // Only the bits named in stateMask are kept.
    if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
    // A negative iItem inserts at 0 and one past the end appends: iItem 9 with 3 rows lands at 3,
    // which is returned.
    const size_t at = std::min(static_cast<size_t>(std::max(item->iItem, 0)), window->rows.size());
    // A row inserted as selected unselects every other row, as SetItemState does.
    if (row.state & LVIS_SELECTED) {
        for (afx::ListRow &other : window->rows) other.state &= ~LVIS_SELECTED;
    }
    window->rows.insert(window->rows.begin() + static_cast<long>(at), std::move(row));
    return static_cast<int>(at);
}

int CListCtrl::InsertItem(int index, const char *text, int image) {
    LVITEM item{};
    // An image below 0 leaves LVIF_IMAGE out, so the row keeps image -1.
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0u);
    item.iItem = index;
    item.pszText = const_cast<LPSTR>(text);
    item.iImage = image;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int row, int column, const char *text) {
    afx::WindowData *window = window_of(this);
    afx::ListRow *found = row_of(this, row);
    if (found == nullptr || column < 0) return FALSE;
    // Padding first lets a column added after the row was inserted be written; a column at or past
    // the row's slot count still fails.
    fit_columns(*window, *found);
    if (static_cast<size_t>(column) >= found->texts.size()) return FALSE;
    // LPSTR_TEXTCALLBACK clears the stored text and makes GetItemText ask the parent; any other
    // text, null counting as empty, turns the callback off.
    const bool callback = text == LPSTR_TEXTCALLBACK;
    found->callbacks[static_cast<size_t>(column)] = callback;
    found->texts[static_cast<size_t>(column)] = callback || text == nullptr ? "" : text;
    return TRUE;
}

CString CListCtrl::GetItemText(int row, int column) const {
    afx::ListRow *found = row_of(this, row);
    if (found == nullptr || column < 0 || static_cast<size_t>(column) >= found->texts.size()) return CString();
    // Stored text is returned directly; a callback cell is asked of the parent through an
    // LVN_GETDISPINFO WM_NOTIFY carrying the row's data.
    if (!found->callbacks[static_cast<size_t>(column)]) return CString(found->texts[static_cast<size_t>(column)]);
    // Zeroed so that a parent writing nothing yields an empty string; the parent may also point
    // pszText at its own text instead.
    char buffer[1024] = {};
    NMLVDISPINFO info{};
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    info.hdr.code = LVN_GETDISPINFO;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(sizeof buffer);
    info.item.lParam = found->data;
    afx::WindowData *window = window_of(this);
    ::SendMessage(window->parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    // Forces a terminator in the last byte, so text written into buffer reads as at most 1023
    // characters.
    buffer[sizeof buffer - 1] = '\0';
    return CString(info.item.pszText != nullptr ? info.item.pszText : "");
}

BOOL CListCtrl::DeleteItem(int row) {
    afx::WindowData *window = window_of(this);
    if (row_of(this, row) == nullptr) return FALSE;
    // Later rows move up by one, so their indexes shift.
    window->rows.erase(window->rows.begin() + row);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return FALSE;
    window->rows.clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    afx::WindowData *window = window_of(this);
    return window != nullptr ? static_cast<int>(window->rows.size()) : 0;
}

DWORD_PTR CListCtrl::GetItemData(int row) const {
    afx::ListRow *found = row_of(this, row);
    return found != nullptr ? static_cast<DWORD_PTR>(found->data) : 0;
}

BOOL CListCtrl::SetItemData(int row, DWORD_PTR data) {
    afx::ListRow *found = row_of(this, row);
    if (found == nullptr) return FALSE;
    found->data = static_cast<LPARAM>(data);
    return TRUE;
}

int CListCtrl::GetItemImage(int row) const {
    afx::ListRow *found = row_of(this, row);
    return found != nullptr ? found->image : -1;
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
    afx::ListRow *found = row_of(this, row);
    return found != nullptr ? found->state & mask : 0;
}

BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    afx::WindowData *window = window_of(this);
    afx::ListRow *found = row_of(this, row);
    if (found == nullptr) return FALSE;
    // Single selection: selecting a row clears the others.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) {
        for (afx::ListRow &other : window->rows) other.state &= ~LVIS_SELECTED;
    }
    // Only bits in mask change: state 0 with mask LVIS_SELECTED unselects this row and leaves the
    // others as they are.
    found->state = (found->state & ~mask) | (state & mask);
    return TRUE;
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return -1;
    // Searches only rows after start, so -1 begins at row 0; without LVNI_SELECTED the next row of
    // any state is returned, with it the next selected row, and -1 when none is left.
    for (size_t row = static_cast<size_t>(start + 1); row < window->rows.size(); ++row) {
        if ((flags & LVNI_SELECTED) == 0 || (window->rows[row].state & LVIS_SELECTED)) return static_cast<int>(row);
    }
    return -1;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    const int row = GetNextItem(-1, LVNI_SELECTED);
    // A POSITION holds the row index plus one, so row 0 is not the null position that ends
    // iteration.
    return row < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(row + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION &position) const {
    // Returns the row the position names and moves the position to the next selected row after it,
    // or to null after the last.
    const int row = static_cast<int>(reinterpret_cast<intptr_t>(position)) - 1;
    const int next = GetNextItem(row, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(next + 1));
    return row;
}

UINT CListCtrl::GetSelectedCount() const {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return 0;
    // Counts the rows whose state has LVIS_SELECTED.
    return static_cast<UINT>(std::count_if(window->rows.begin(), window->rows.end(),
                                           [](const afx::ListRow &row) { return (row.state & LVIS_SELECTED) != 0; }));
}

BOOL CListCtrl::GetCheck(int row) const {
    afx::ListRow *found = row_of(this, row);
    return found != nullptr && found->checked;
}

BOOL CListCtrl::SetCheck(int row, BOOL check) {
    afx::ListRow *found = row_of(this, row);
    if (found == nullptr) return FALSE;
    found->checked = check != FALSE;
    return TRUE;
}

CImageList *CListCtrl::SetImageList(CImageList *list, int kind) {
    afx::WindowData *window = window_of(this);
    // Kinds 0 and 1 are the only slots; the list is kept by pointer only, and the one it replaces
    // is returned to the caller.
    if (window == nullptr || kind < 0 || kind > 1) return nullptr;
    CImageList *previous = window->images[kind];
    window->images[kind] = list;
    return previous;
}

CImageList *CListCtrl::GetImageList(int kind) const {
    afx::WindowData *window = window_of(this);
    return window != nullptr && kind >= 0 && kind <= 1 ? window->images[kind] : nullptr;
}

BOOL CListCtrl::RedrawItems(int first, int last) {
    afx::WindowData *window = window_of(this);
    // The redraw is only counted in redraws; first must not exceed last, and neither index is
    // checked against the rows.
    if (window == nullptr || first > last) return FALSE;
    ++window->redraws;
    return TRUE;
}

BOOL CListCtrl::Update(int row) { return RedrawItems(row, row); }

// Nothing scrolls; the answer only says whether the row exists.
BOOL CListCtrl::EnsureVisible(int row, BOOL) { return row_of(this, row) != nullptr; }

// ---- combo box ----

int CComboBox::AddString(const char *text) { return InsertString(-1, text); }

int CComboBox::InsertString(int index, const char *text) {
    afx::WindowData *window = window_of(this);
    // A negative index or one equal to the count appends; a larger one fails with -1. The index
    // used is returned.
    if (window == nullptr || index > static_cast<int>(window->items.size())) return -1;
    const size_t at = index < 0 ? window->items.size() : static_cast<size_t>(index);
    window->items.insert(window->items.begin() + static_cast<long>(at), {text != nullptr ? text : "", 0});
    return static_cast<int>(at);
}

int CComboBox::DeleteString(UINT index) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr || index >= window->items.size()) return -1;
    window->items.erase(window->items.begin() + index);
    // Keeps the selection on the same item: deleting the selected item clears it, and deleting one
    // before it moves it down, so selection 3 after deleting 1 is 2. The new count is returned.
    if (window->cur_sel == static_cast<int>(index)) window->cur_sel = -1;
    else if (window->cur_sel > static_cast<int>(index)) --window->cur_sel;
    return static_cast<int>(window->items.size());
}

void CComboBox::ResetContent() {
    if (afx::WindowData *window = window_of(this)) {
        window->items.clear();
        window->cur_sel = -1;
    }
}

int CComboBox::GetCount() const {
    afx::WindowData *window = window_of(this);
    return window != nullptr ? static_cast<int>(window->items.size()) : 0;
}

int CComboBox::GetCurSel() const {
    afx::WindowData *window = window_of(this);
    return window != nullptr ? window->cur_sel : -1;
}

int CComboBox::SetCurSel(int index) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return -1;
    // An out-of-range index, -1 included, clears the selection and returns -1.
    if (index < 0 || static_cast<size_t>(index) >= window->items.size()) {
        window->cur_sel = -1;
        return -1;
    }
    window->cur_sel = index;
    return index;
}

void CComboBox::GetLBText(int index, CString &text) const {
    afx::WindowData *window = window_of(this);
    text = window != nullptr && index >= 0 && static_cast<size_t>(index) < window->items.size()
               ? window->items[static_cast<size_t>(index)].text.c_str()
               : "";
}

int CComboBox::FindStringExact(int start, const char *text) const {
    afx::WindowData *window = window_of(this);
    if (window == nullptr || text == nullptr) return -1;
    // Searches after start, ignoring case; a start of -1 or below begins at item 0, and the search
    // does not wrap round to earlier items.
    for (size_t i = static_cast<size_t>(std::max(start + 1, 0)); i < window->items.size(); ++i) {
        if (CString(window->items[i].text).CompareNoCase(text) == 0) return static_cast<int>(i);
    }
    return -1;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
    afx::WindowData *window = window_of(this);
    return window != nullptr && index >= 0 && static_cast<size_t>(index) < window->items.size()
               ? window->items[static_cast<size_t>(index)].data
               : 0;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr || index < 0 || static_cast<size_t>(index) >= window->items.size()) return -1;
    window->items[static_cast<size_t>(index)].data = data;
    return 0;
}

// ---- edit, button, progress, static ----

BOOL CEdit::SetReadOnly(BOOL read_only) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return FALSE;
    // Only ES_READONLY changes; the other style bits keep their values.
    window->style = read_only ? (window->style | ES_READONLY) : (window->style & ~ES_READONLY);
    return TRUE;
}

void CEdit::SetSel(int, int) {}

int CButton::GetCheck() const { return read_field(this, &afx::WindowData::check); }

void CButton::SetCheck(int check) {
    if (afx::WindowData *window = window_of(this)) window->check = check;
}

UINT CButton::GetButtonStyle() const {
    afx::WindowData *window = window_of(this);
    // The style reads back only as default or plain push button, from the one flag SetButtonStyle
    // stores.
    return window != nullptr && window->default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void CButton::SetButtonStyle(UINT style, BOOL) {
    if (afx::WindowData *window = window_of(this)) window->default_button = (style & BS_DEFPUSHBUTTON) != 0;
}

HBITMAP CButton::SetBitmap(HBITMAP bitmap) { return swap_field(this, &afx::WindowData::bitmap, bitmap); }

void CProgressCtrl::SetRange(short lower, short upper) { SetRange32(lower, upper); }

void CProgressCtrl::SetRange32(int lower, int upper) {
    if (afx::WindowData *window = window_of(this)) {
        window->lower = lower;
        window->upper = upper;
        // The position is pulled into the new range whichever bound is larger: position 150 with
        // range 0..100 becomes 100.
        window->position = std::clamp(window->position, std::min(lower, upper), std::max(lower, upper));
    }
}

void CProgressCtrl::GetRange(int &lower, int &upper) const {
    afx::WindowData *window = window_of(this);
    lower = window != nullptr ? window->lower : 0;
    upper = window != nullptr ? window->upper : 0;
}

int CProgressCtrl::SetPos(int position) {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return 0;
    const int previous = window->position;
    // Clamped in either order of bounds, and the old position is returned: SetPos(-5) with 0..100
    // stores 0.
    window->position = std::clamp(position, std::min(window->lower, window->upper), std::max(window->lower, window->upper));
    return previous;
}

int CProgressCtrl::GetPos() const { return read_field(this, &afx::WindowData::position); }

int CProgressCtrl::SetStep(int step) { return swap_field(this, &afx::WindowData::step, step); }

int CProgressCtrl::StepIt() {
    afx::WindowData *window = window_of(this);
    if (window == nullptr) return 0;
    const int previous = window->position;
    window->position += window->step;
    // Once past upper the position wraps to lower instead of clamping: with 0..100, step 10 and
    // position 95 it would reach 105, so it becomes 0.
    if (window->position > window->upper) window->position = window->lower;
    return previous;
}

HICON CStatic::SetIcon(HICON icon) { return swap_field(this, &afx::WindowData::icon, icon); }

HICON CStatic::GetIcon() const { return read_field(this, &afx::WindowData::icon); }

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) { return swap_field(this, &afx::WindowData::bitmap, bitmap); }

HBITMAP CStatic::GetBitmap() const { return read_field(this, &afx::WindowData::bitmap); }

BOOL CBitmap::LoadBitmap(UINT id) {
    // m_hObject takes AfxLoadBitmap's result; TRUE only when it is non-null.
    m_hObject = AfxLoadBitmap(id);
    return m_hObject != nullptr;
}
