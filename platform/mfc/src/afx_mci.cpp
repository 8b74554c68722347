// The no-op media device.
#include <cstdio>
#include <mutex>
#include <set>

#include "mfc/mmsystem.h"

namespace {

// Shared state of every fake device, guarded by mutex: the ids currently open, the next id to hand
// out, and a text log of each command for tests to read.
struct Devices {
    std::mutex mutex;
    std::set<MCIDEVICEID> open;
    MCIDEVICEID next = 1;
    std::vector<std::string> commands;
};

Devices &devices() {
    // Created on first use and never freed, so it stays valid even for calls made during static
    // destruction.
    static auto *instance = new Devices;
    return *instance;
}

}  // namespace

MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    Devices &all = devices();
    // The lock is held for the whole call, so ids, the open set and the log change together.
    std::lock_guard lock(all.mutex);
    const std::string id = std::to_string(device);
    // Open is the only message taken without an open id, because it is the one that hands out ids.
    if (message == MCI_OPEN) {
        auto *open = reinterpret_cast<MCI_DGV_OPEN_PARMS *>(parameters);
        if (open == nullptr) return MCIERR_INVALID_DEVICE_NAME;
        // A type-only open must name "avivideo"; every other flag combination logs the element
        // name instead, for example "open intro.avi", or "open " when the name is null.
        if ((flags & MCI_OPEN_TYPE) != 0 && (flags & MCI_OPEN_ELEMENT) == 0) {
            const std::string type = open->lpstrDeviceType != nullptr ? open->lpstrDeviceType : "";
            if (type != "avivideo") return MCIERR_INVALID_DEVICE_NAME;
            all.commands.push_back("open avivideo");
        } else {
            all.commands.push_back(std::string("open ") + (open->lpstrElementName ? open->lpstrElementName : ""));
        }
        // Ids count up from 1 and are never reused: the first open gets 1 and the second gets 2,
        // even if 1 was closed in between.
        open->wDeviceID = all.next++;
        all.open.insert(open->wDeviceID);
        return 0;
    }
    // Each message below needs an id that was opened and not yet closed.
    if (all.open.count(device) == 0) return MCIERR_INVALID_DEVICE_ID;
    switch (message) {
    case MCI_WINDOW: {
        const auto *window = reinterpret_cast<const MCI_DGV_WINDOW_PARMS *>(parameters);
        // Logged as, for example, "window 1 5"; null parameters log a show value of 0.
        all.commands.push_back("window " + id + " " + std::to_string(window != nullptr ? window->nCmdShow : 0));
        return 0;
    }
    case MCI_STATUS: {
        auto *status = reinterpret_cast<MCI_DGV_STATUS_PARMS *>(parameters);
        // The status answer is always 0, whatever item was asked for.
        if (status != nullptr) status->dwReturn = 0;
        all.commands.push_back("status " + id);
        return 0;
    }
    case MCI_WHERE: {
        auto *where = reinterpret_cast<MCI_DGV_RECT_PARMS *>(parameters);
        if (where != nullptr) where->rc = RECT{0, 0, 0, 0};
        all.commands.push_back("where " + id);
        return 0;
    }
    case MCI_PLAY:
        all.commands.push_back("play " + id + ((flags & MCI_DGV_PLAY_REPEAT) != 0 ? " repeat" : ""));
        return 0;
    case MCI_CLOSE:
        all.open.erase(device);
        all.commands.push_back("close " + id);
        return 0;
    // Unknown messages succeed but leave no trace in the log.
    default: return 0;
    }
}

// Only the two error codes above have text; any other code returns FALSE. snprintf cuts a long
// message to size-1 characters and still ends it with a NUL.
BOOL mciGetErrorString(MCIERROR error, LPSTR text, UINT size) {
    const char *message = nullptr;
    if (error == MCIERR_INVALID_DEVICE_ID) message = "The specified device is not open or is not recognized.";
    if (error == MCIERR_INVALID_DEVICE_NAME) message = "The specified device is not open or is not recognized by MCI.";
    if (message == nullptr || text == nullptr || size == 0) return FALSE;
    std::snprintf(text, size, "%s", message);
    return TRUE;
}

namespace afxtest {

// Returns a copy taken under the lock, so the caller can read it while other threads keep sending.
std::vector<std::string> mci_commands() {
    std::lock_guard lock(devices().mutex);
    return devices().commands;
}

// Clears only the log; open ids and the id counter carry on.
void mci_reset() {
    std::lock_guard lock(devices().mutex);
    devices().commands.clear();
}

}  // namespace afxtest
