// The library's version line and notice lines.
#include <cstdio>

#include "lib_internal.h"
#include "vobstorlib/lib.h"

namespace {

// Width of the name field in kFormat's %-*s, which left-justifies the name and pads it with
// spaces.
constexpr int kNameWidth = 33;
// Padded name, a space, the version, then the build date in parentheses. Example: "vobstorlib" is
// 10 characters, so 23 padding spaces plus the separator come before the version.
constexpr const char *kFormat = "%-*s %s (%s)\n";

// The trailing nullptr ends the list, so callers of lib_notice_lines stop at the first null entry.
constexpr const char *kNotices[] = {
    "+--------------------------------------------------------------------+",
    "|  vobstorlib: the VOB library of the Helvane client.                |",
    "|                                                                    |",
    "|  Copyright the Helvane authors. All rights reserved.               |",
    "|                                                                    |",
    "|  Use, copying and distribution are governed by the licence that    |",
    "|  comes with this software; no other right is granted.              |",
    "|                                                                    |",
    "+--------------------------------------------------------------------+",
    nullptr,
};

}  // namespace

extern "C" void vobstorlib_print_verid(void) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, kFormat, kNameWidth, "vobstorlib", VOBSTORLIB_VERSION, __DATE__);
}

int lib_sprint_verid(char *buffer, size_t size) {
    // Returns what std::snprintf returns: the length of the whole line, even when size cut it
    // short.
    return std::snprintf(buffer, size, kFormat, kNameWidth, "vobstorlib", VOBSTORLIB_VERSION, __DATE__);
}

const char *const *lib_notice_lines(void) { return kNotices; }
