/*
 * Helpers shared by the console tools. `tool_version_option` checks argv and prints through
 * `tool_print_verid` plus each library printer it is given. `tool_operation_name` turns argv[0]
 * into the operation name that a type manager dispatches on, and `tool_delegate` hands the same
 * argv to that operation of another type manager. None of these functions keeps state between
 * calls.
 */
#include "hvtool/tool_common.h"

#include <string_view>

#include "kssvclib/imsg.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_mgr.h"

#ifndef HV_TOOL_VERSION
// Used only when the build does not define the version text.
#define HV_TOOL_VERSION "0.0.0"
#endif

void tool_print_verid(const char *name) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, name, HV_TOOL_VERSION, __DATE__);
}

bool tool_version_option(int argc, char *const argv[], const char *name, std::initializer_list<void (*)()> libraries) {
    // Only a lone argument counts: "tool -Ver extra" or a bare "tool" falls through to the normal
    // run.
    if (argc != 2 || argv[1] == nullptr) {
        return false;
    }
    const char *option = argv[1];
    // The comparison ignores letter case, so "-version" and "-VERSION" match as well.
    if (strutl_stricoll(option, "-Ver") == 0 || strutl_stricoll(option, "-Version") == 0) {
        tool_print_verid(name);
        return true;
    }
    if (strutl_stricoll(option, "-VerAll") == 0) {
        tool_print_verid(name);
        for (void (*print)() : libraries) print();
        return true;
    }
    return false;
}

bool tool_log_name_ok(const char *name) {
    if (name == nullptr) {
        return false;
    }
    const std::string_view text = name;
    // For example, "a..b" is refused because it contains "..", and so is "dir/app.log".
    return !text.empty() && text.find_first_of("/\\") == std::string_view::npos &&
           text.find("..") == std::string_view::npos;
}

std::string tool_operation_name(const char *program_path) {
    if (program_path == nullptr) {
        return {};
    }
    char leaf[FILEUTL_MAX_LEAF];
    // For "/opt/x/mgrs/qdm2/create_version" the leaf is "create_version". A failure yields an
    // empty name, which matches no operation list.
    if (fileutl_strip_leaf(program_path, 0, nullptr, sizeof leaf, leaf) != TBS_ST_OK) {
        return {};
    }
    return leaf;
}

int tool_delegate(const char *manager, const char *operation, char *const argv[]) {
    // Starts at 1 so that a failure path never reports a leftover value.
    int exit_status = 1;
    if (tbs_mgr_invoke_op(manager, operation, argv, &exit_status) != TBS_ST_OK) {
        return 1;
    }
    return exit_status;
}
