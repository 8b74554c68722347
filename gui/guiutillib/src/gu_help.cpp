// The help root and directories, and opening help topics through the help-start script.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "guiutillib/gu.h"
#include "kssvclib/sysutl.h"
#include "kssvclib/verid.h"
#include "ntcompatlib/winreg.h"

namespace {

// The help plug-in's topic folder, between backslashes.
constexpr std::string_view kTopicFolder = "\\com.ostrel.helvane.help.desktop.win.doc\\topics\\";
// 48 characters, both backslashes included; changing the folder name means changing the assert.
static_assert(kTopicFolder.size() == 48);
constexpr const char *kScript = "help_start.topic.sh";
constexpr const char *kProductKey = "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion";
constexpr const char *kBoxTitle = "Online Help";

// While it is empty, each gu_get_help_root call reads the registry again, including after a read
// that failed.
std::string g_help_root;  // empty: not read yet
int g_browse_mode = 0;
std::string g_last_error;
// g_dir and g_applet_dir back the pointers returned to callers; that is why each result lasts only
// until the next call.
std::string g_dir;
std::string g_applet_dir;

// The root with its backslash; false when it does not fit.
bool make_root(std::string_view value, std::string *root) {
    std::string made(value);
    // "C:\x" becomes "C:\x\"; an empty value becomes "\". At most 1039 characters fit with the
    // terminator in GU_PATH_MAX. A longer value leaves *root as it was.
    if (made.empty() || made.back() != '\\') made += '\\';
    if (made.size() >= GU_PATH_MAX) return false;
    *root = std::move(made);
    return true;
}

void read_help_root() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    char value[GU_PATH_MAX] = {};
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExA(key, "ProductHome", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    // An empty value, or one too long for make_root, leaves the root unset.
    if (read == ERROR_SUCCESS && value[0] != '\0') make_root(value, &g_help_root);
}

// Error output of the message library during help: the last text is kept for the box.
void keep_error(void *, const char *text) {
    g_last_error.assign(text != nullptr ? text : "");
    // Kept to 1039 bytes, so the text plus terminator fits GU_PATH_MAX; a null text is kept as "".
    if (g_last_error.size() > GU_PATH_MAX - 1) g_last_error.resize(GU_PATH_MAX - 1);
}

// The catalog message at index is printed through imsg with the extra arguments, for example kind
// for an unsupported command. keep_error, installed by gu_help_window, captures the text, and the
// box shows it. Returns 0 so that callers can return fail(...) directly.
int fail(HWND parent, int index, ...) {
    va_list args;
    va_start(args, index);
    imsg_vprint(IMSG_ERROR, _gu_gu_msg_table_adr(), index, args);
    va_end(args);
    MessageBoxA(parent, g_last_error.c_str(), kBoxTitle, MB_OK | MB_ICONERROR);
    return 0;
}

// A topic is a relative path of plain names: nothing a script could read as syntax, nothing
// that climbs out of the topic folder.
bool acceptable_topic(std::string_view topic) {
    // Every character must be a letter, digit, "_", ".", "-", "/" or "\"; an empty topic passes.
    for (const char c : topic) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("_.-/\\", c) != nullptr;
        if (!plain || c == '\0') return false;
    }
    size_t start = 0;
    // Splits on either separator; "<=" makes the last component be examined. "a/../b" is refused
    // because one whole component is "..", while "a..b" passes. For "a/" the components are "a"
    // and "".
    while (start <= topic.size()) {
        const size_t end = std::min(topic.find_first_of("/\\", start), topic.size());
        if (topic.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string host_path(std::string path) {
    // Only the script path is converted to forward slashes, not the parameter. For example
    // "D:\doc\x.sh" becomes "D:/doc/x.sh".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

extern "C" void gu_set_help_root(const char *directory) {
    if (directory == nullptr || *directory == '\0') {
        g_help_root.clear();
        return;
    }
    make_root(directory, &g_help_root);
}

extern "C" const char *gu_get_help_root(void) {
    if (g_help_root.empty()) read_help_root();
    return g_help_root.c_str();
}

extern "C" const char *gu_get_help_root_stdcall(void) { return gu_get_help_root(); }

extern "C" const char *gu_get_dir(const char *subdirectory) {
    if (const char *override_dir = std::getenv("OSTRELHELPOVERRIDE"); override_dir != nullptr) {
        // The override replaces the whole result, cut to 1039 bytes, and subdirectory is not
        // appended.
        g_dir.assign(override_dir, strnlen(override_dir, GU_PATH_MAX - 1));
        return g_dir.c_str();
    }
    g_dir = gu_get_help_root();
    g_dir += subdirectory != nullptr ? subdirectory : "";
    return g_dir.c_str();
}

extern "C" const char *gu_get_applet_help_dir(const char *name) {
    g_applet_dir = gu_get_dir("doc\\help\\");
    g_applet_dir += name != nullptr ? name : "";
    return g_applet_dir.c_str();
}

extern "C" int gu_set_browse_mode(int mode) {
    g_browse_mode = mode;
    return g_browse_mode;
}

extern "C" const char *gu_last_error_text(void) { return g_last_error.c_str(); }

extern "C" int gu_help_window(HWND parent, const char *topic, int kind, int) {
    if (parent == nullptr) parent = GetDesktopWindow();
    // Installed before any fail call, so every error text the message library prints lands in
    // g_last_error.
    imsg_redirect_output(nullptr, nullptr, keep_error, nullptr);
    ks_set_force_gui(1);
    // Copied, because the next gu_get_dir call overwrites the buffer behind the returned pointer.
    const std::string doc_dir = gu_get_dir("doc\\");
    std::string parameter(kTopicFolder);
    const std::string_view topic_text = topic != nullptr ? topic : "";
    switch (kind) {
    case GU_HELP_TOPIC:
    case GU_HELP_TOPIC_DIR:
        if (!acceptable_topic(topic_text)) return fail(parent, GU_MSG_TOPIC_REFUSED);
        parameter += topic_text;
        // Example: topic "guide" with GU_HELP_TOPIC_DIR gives the topic folder followed by
        // "guide\default_topic.htm".
        if (kind == GU_HELP_TOPIC_DIR) parameter += "\\default_topic.htm";
        break;
    case GU_HELP_CONTENTS:
        // For the contents the script receives an empty argument.
        parameter.clear();
        break;
    default:
        return fail(parent, GU_MSG_UNSUPPORTED_COMMAND, kind);
    }
    // A nonzero browse mode turns every "/" in the parameter into "\"; mode 0 passes the topic's
    // separators unchanged.
    if (g_browse_mode != 0) std::replace(parameter.begin(), parameter.end(), '/', '\\');
    // The script gets the parameter as one argument in both modes: it never passes a shell.
    std::string script = host_path(doc_dir + std::string(kTopicFolder) + kScript);
    char *argv[] = {script.data(), parameter.data(), nullptr};
    int error = 0;
    const int status = sysutl_invokev_redirect(script.c_str(), argv, &error);
    // A negative status with an errno means the script could not be started, and the system error
    // text goes into the message.
    if (status < 0 && error != 0) return fail(parent, GU_MSG_HELP_SYSTEM, std::strerror(error));
    // Any other nonzero status means the script ran and failed; its status is shown.
    if (status != 0) return fail(parent, GU_MSG_BROWSER_STATUS, status);
    return 1;
}

extern "C" int gu_help(HWND parent, const char *topic, int kind, int unused) {
    return gu_help_window(parent, topic, kind, unused);
}

extern "C" int gu_help_stdcall(HWND parent, const char *topic, int kind, int unused) {
    return gu_help_window(parent, topic, kind, unused);
}
