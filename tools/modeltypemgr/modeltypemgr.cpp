// modeltypemgr: the type manager "mdlkit2" of modelling-tool platform models. Installed under
// the name of each operation it serves; the operation is the leaf of argv[0]. Storage
// operations go to the "binary_delta" type manager unchanged; compare and merge run the
// user's launch command with this program's argument vector.
//
// The launch command: MDLKIT2_TYPE_MGR_CMD, else the first line of the file named by
// MDLKIT2_TYPE_MGR_CFG, else of Quoril/ToolHubSharedData/TypeManagerLaunchCommand.cfg under
// the user's application-data folder ($XDG_CONFIG_HOME, else $HOME/.config).
//
// Exit status: the delegated or launched program's, 1 for every failure.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "hvtool/tool_common.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "kssvclib/verid.h"
#include "sumlib/sum_imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Indexed by the MSG_* values below. The catalog numbers each text 1 to 5 through kNumbers.
const char *const kTexts[] = {
    "Unable to find user's home directory.\n",
    "Unable to find mdlkit2 type manager configuration file.\n",
    "Problem reading mdlkit2 type manager configuration file.\n",
    "Problem running mdlkit2 type manager.\n",
    "The mdlkit2 type manager does not support compare and merge on operations this platform.\n",
};
const unsigned short kNumbers[] = {1, 2, 3, 4, 5};
const imsg_msg_table_t kCatalog = {"_mdlkit2_mgrs", "modeltypemgr", 1, 5, kTexts, kNumbers};

// Indices into kTexts, not the catalog numbers: MSG_NO_HOME is text 1.
enum { MSG_NO_HOME = 0, MSG_NO_CONFIG = 1, MSG_BAD_CONFIG = 2, MSG_RUN_FAILED = 3 };

// Steps trace at level 3 and values at level 2, so level 2 shows only the resolved paths and
// command.
constexpr const char *kTag = "modeltypemgr";
// Configuration paths of this length or longer are refused with MSG_NO_CONFIG.
constexpr size_t kPathMax = 1024;
// `fgets` keeps at most 1023 characters of the first line. A longer command is cut there and the
// rest of the line is ignored.
constexpr size_t kCommandMax = 1024;
// Appended to the application-data folder, e.g. "$HOME/.config" plus this leaf.
constexpr const char *kConfigLeaf = "/Quoril/ToolHubSharedData/TypeManagerLaunchCommand.cfg";

constexpr const char *kDelegated[] = {"create_version", "create_element", "create_branch", "construct_version",
                                      "delete_branches_versions", "get_cont_info"};
constexpr const char *kLaunched[] = {"compare", "xcompare", "merge", "xmerge"};

template <size_t N>
bool listed(const char *const (&names)[N], const std::string &name) {
    for (const char *entry : names) {
        if (name == entry) return true;
    }
    return false;
}

// Only the step name is printed, each on its own line.
void trace_step(const char *step) {
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%s\n", step);
    }
}

// format must take exactly one %s, which receives value.
void trace_value(const char *format, const std::string &value) {
    if (imsg_should_trace(kTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, format, value.c_str());
    }
}

// The user's application-data folder, or nothing after message 0.
std::optional<std::string> get_home_dir() {
    trace_step("get_home_dir");
    std::string folder;
    // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
        folder = config;
    } else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::string(home) + "/.config";
    }
    if (folder.empty()) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_HOME);
        return std::nullopt;
    }
    trace_value("home directory: %s\n", folder);
    return folder;
}

// The configuration file's path, or nothing after a message.
std::optional<std::string> get_config_file_pname() {
    trace_step("get_config_file_pname");
    std::string path;
    // A set but empty MDLKIT2_TYPE_MGR_CFG is taken as the path, is then rejected as empty, and
    // does not fall back to the home folder.
    if (const char *configured = std::getenv("MDLKIT2_TYPE_MGR_CFG"); configured != nullptr) {
        path = configured;
    } else if (const std::optional<std::string> folder = get_home_dir(); folder) {
        path = *folder + kConfigLeaf;
    }
    if (path.empty() || path.size() >= kPathMax) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_CONFIG);
        return std::nullopt;
    }
    // Writes through `path.data()`, so the separators are translated in place before the file is
    // opened.
    strutl_xlate_pname_sep(path.data());
    trace_value("config file: %s\n", path);
    return path;
}

// The launch command, or nothing after its messages.
std::optional<std::string> get_command() {
    // Taken as given, even when empty; the configuration file is then not read.
    if (const char *command = std::getenv("MDLKIT2_TYPE_MGR_CMD"); command != nullptr) {
        return std::string(command);
    }
    const std::optional<std::string> path = get_config_file_pname();
    if (!path) {
        return std::nullopt;
    }
    const imsg_msg_table_t *tbs = _tbs_cmsg_tbs_msg_table_adr();
    FILE *config = std::fopen(path->c_str(), "r");
    if (config == nullptr) {
        imsg_print(IMSG_ERROR, tbs, TBS_MSG_CANT_OPEN, path->c_str(), imsg_strerror(errno));
        return std::nullopt;
    }
    char line[kCommandMax] = "";
    // An empty file leaves `got` false without a stream error, so `line` keeps its "" and the
    // command comes back empty rather than failing.
    const bool got = std::fgets(line, sizeof line, config) != nullptr;
    const bool failed = !got && std::ferror(config) != 0;
    // errno is saved before `fclose`, which may change it.
    const int error = errno;
    std::fclose(config);
    if (failed) {
        imsg_print(IMSG_ERROR, tbs, TBS_MSG_CANT_READ, path->c_str(), imsg_strerror(error));
        return std::nullopt;
    }
    std::string command = line;
    // Only a trailing '\n' is stripped; a '\r' from a CRLF file stays part of the command.
    if (!command.empty() && command.back() == '\n') {
        command.pop_back();
    }
    return command;
}

int call_mdlkit_server(char *argv[]) {
    trace_step("call_mdlkit_server");
    const std::optional<std::string> command = get_command();
    if (!command) {
        // Printed after whatever `get_command` already reported, so a failure ends with this
        // general message.
        imsg_print(IMSG_ERROR, &kCatalog, MSG_BAD_CONFIG);
        return 1;
    }
    trace_value("mdlkit command: %s\n", *command);
    int error = 0;
    // The tool's own argv, argv[0] included, is handed to the launched command. A negative status
    // or a nonzero error both count as failure.
    const int status = sysutl_invokev_redirect(command->c_str(), argv, &error);
    if (status >= 0 && error == 0) {
        return status;
    }
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RUN, command->c_str(),
               imsg_strerror(error != 0 ? error : EINVAL));
    imsg_print(IMSG_ERROR, &kCatalog, MSG_RUN_FAILED);
    return 1;
}

// Delegated operations are checked first, then launched ones. Any other name, including the empty
// one from a failed leaf lookup, is refused with status 1.
int dispatch(const std::string &operation, char *argv[]) {
    if (listed(kDelegated, operation)) {
        trace_step("call_binary_delta");
        return tool_delegate("binary_delta", operation.c_str(), argv);
    }
    if (listed(kLaunched, operation)) {
        return call_mdlkit_server(argv);
    }
    const imsg_msg_table_t *tbs = _tbs_cmsg_tbs_msg_table_adr();
    imsg_print(IMSG_ERROR, tbs, TBS_MSG_UNKNOWN_OP, operation.c_str());
    imsg_print(IMSG_ERROR, tbs, TBS_MSG_OP_NOT_DONE);
    return 1;
}

}  // namespace

/* The program's catalog. */
extern "C" const imsg_msg_table_t *_modeltypemgr__mdlkit2_msg_table_adr(void) { return &kCatalog; }

int main(int argc, char *argv[]) {
    ks_system_init();
    std::setlocale(LC_ALL, "");
    imsg_set_app_name("modeltypemgr");
    if (tool_version_option(argc, argv, "modeltypemgr", {kssvclib_print_verid, tbssvclib_print_verid})) {
        return 0;
    }
    trace_step("main");
    const std::string operation = tool_operation_name(argv[0]);
    // The x-operations run under a GUI: their messages are shown together at the end.
    SUM_ImsgRedirector collector;
    // Only the x-operations switch to GUI mode and collect messages; all other operations print as
    // they go.
    if (operation == "xcompare" || operation == "xmerge") {
        ks_set_force_gui(1);
        setenv("IMSG_DUP_OUTPUT", "1", 1);
        collector.install();
    }
    const int result = dispatch(operation, argv);
    // `installed()` is false for non-GUI operations, so this block runs only after `install()`
    // above.
    if (collector.installed()) {
        collector.uninstall();
        if (collector.count() > 0) {
            // The collected messages are shown at error level when the operation failed and as
            // plain text otherwise. The exit status is result either way.
            imsg_prompt_proceed(result != 0 ? IMSG_ERROR : IMSG_PLAIN, collector.text().c_str(), 2, 2);
        }
    }
    return result;
}
