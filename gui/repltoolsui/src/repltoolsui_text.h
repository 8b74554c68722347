// Text limits of the dialogs' fields, shared by their modules.
#ifndef REPLTOOLSUI_SRC_REPLTOOLSUI_TEXT_H
#define REPLTOOLSUI_SRC_REPLTOOLSUI_TEXT_H

#include "mfc/afx.h"

namespace repltoolsui {

// Characters of a replica name in the dialogs' fields.
constexpr int kReplicaTextMax = 80;

// The text cut to at most max characters.
inline CString bounded(const CString &text, int max) { return text.GetLength() > max ? text.Left(max) : text; }

}  // namespace repltoolsui

#endif
