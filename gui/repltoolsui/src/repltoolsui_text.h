// Text limits of the dialogs' fields and the critical section, shared by the library's modules.
#ifndef REPLTOOLSUI_SRC_REPLTOOLSUI_TEXT_H
#define REPLTOOLSUI_SRC_REPLTOOLSUI_TEXT_H

#include <memory>

#include "cmdlib/cmdlib.h"
#include "kssvclib/hvthread.h"
#include "mfc/afxwin.h"
#include "repltoolsui/repltoolsui.h"

namespace repltoolsui {

// Characters of a replica name in the dialogs' fields.
constexpr int kReplicaTextMax = 80;

// The text cut to at most max characters.
inline CString bounded(const CString &text, int max) { return text.GetLength() > max ? text.Left(max) : text; }

// Starts a thread that captures messages, fetches the controls of object at replica
// (cmd_rfm_get_blocking, which calls callback with context.get()) and shows the captured
// messages; the thread keeps context alive. Its handle, valid while it runs.
HANDLE start_controls_retrieval(const CString &replica, const CString &object, cmd_rfm_controls_callback_t callback,
                                std::shared_ptr<void> context);

// Shows a controls answer: message 536 (the master replica does not master the object; the
// current replica given, or looked up when null) with -4, else the controls dialog for the
// object with its result.
int show_controls_answer(const rfm_status_view &view, const CString &object, const CString &master,
                         const CString *current, CWnd *parent);

// Holds the kernel-services critical section for its life.
using CriticalSection = HvCriticalSection;

}  // namespace repltoolsui

#endif
