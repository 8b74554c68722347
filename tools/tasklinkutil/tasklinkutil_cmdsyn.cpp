// The commands of tasklinkutil: their table, option parsers and catalog.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "clientmeterslib/client_meters.h"
#include "kssvclib/clp.h"
#include "kssvclib/credutl.h"
#include "kssvclib/strutl.h"
#include "tasklinkutil.h"
#include "tasklinkutil_msg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

using namespace tasklinkutil;

// Texts are indexed by the Msg values of tasklinkutil_msg.h, so their order must match that enum
// (entry 27 is the remove usage); adding one also means changing kNumbers, the static_assert and
// the count in kCatalog.
const char *const kTexts[] = {
    "Usage: replace [-verbose | -silent] [-preview] -old_string string -new_string string vob_tag ...\n",
    "Usage: list [-verbose] [-all | -string string] vob_tag ...\n",
    "Usage: help [command-name]\n",
    "Usage: quit\n",
    "Usage: exit\n",
    "Old string must be specified.\n",
    "New string must be specified.\n",
    "String must be specified.\n",
    "One or more VOB tags required.\n",
    "Cannot get object list for TLX task \"%s\".\n",
    "Cannot remove object from TLX task \"%s\".\n",
    "Cannot add object to TLX task \"%s\".\n",
    "TLX task was only partially processed: \"%s\"\n",
    "Cannot resolve VOB tag \"%s\"\n",
    "Cannot get TLX tasks in VOB \"%s\"\n",
    "Failed to process TLX task \"%s\".\n",
    "Old TLX task name: \"%s\"\n",
    "New TLX task name: \"%s\"\n",
    "TLX task name \"%s\"\n",
    "Version dbid: %d",
    ", pathname unavailable. Need a view.\n",
    ", pathname \"%s\"\n",
    "Total of %d objects attached\n",
    "Matching TLX tasks in VOB \"%s\":\n",
    "Processed %d TLX tasks in VOB \"%s\".\n",
    "DBID %d is neither a Helvane version nor a PFL activity!\n",
    ", access denied.\n",
    "Usage: remove [-verbose | -silent] [-preview] {-dbid dbid | -all} -string string vob_tag\n",
    "A dbid (database id) is required.\n",
    "Usage: cmi_repair [-verbose] [-preview] [-migrate] [-repair_file pathname]\n",
    "Repair file pathname must be specified.\n",
};
// Each message number equals its index in kTexts.
constexpr unsigned short kNumbers[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
// Keeps both arrays at the 31 entries that kCatalog declares.
static_assert(sizeof kTexts / sizeof kTexts[0] == 31 && sizeof kNumbers / sizeof kNumbers[0] == 31);
const imsg_msg_table_t kCatalog = {"tasklinkutil_lib", "tasklinkutil_cmdsyn", 1, 31, kTexts, kNumbers};

// Option codes.
enum Option {
    // Codes start at 1 because switch_flags reports 0 in *missing when no value option lacks its
    // value.
    OPT_VERBOSE = 1,
    OPT_SILENT,
    OPT_PREVIEW,
    OPT_ALL,
    OPT_STRING,
    OPT_OLD_STRING,
    OPT_NEW_STRING,
    OPT_DBID,
    OPT_MIGRATE,
    OPT_REPAIR_FILE,
};

// The third field is 1 for options that take a value; the entry with a null name ends each table.
constexpr clp_option_t kListOptions[] = {
    {"-v[erbose]", OPT_VERBOSE, 0}, {"-a[ll]", OPT_ALL, 0}, {"-str[ing]", OPT_STRING, 1}, {nullptr, 0, 0}};
constexpr clp_option_t kReplaceOptions[] = {
    {"-v[erbose]", OPT_VERBOSE, 0},        {"-si[lent]", OPT_SILENT, 0},          {"-pre[view]", OPT_PREVIEW, 0},
    {"-old[_string]", OPT_OLD_STRING, 1}, {"-new[_string]", OPT_NEW_STRING, 1}, {nullptr, 0, 0}};
constexpr clp_option_t kRemoveOptions[] = {
    {"-v[erbose]", OPT_VERBOSE, 0}, {"-si[lent]", OPT_SILENT, 0}, {"-pre[view]", OPT_PREVIEW, 0},
    {"-dbid", OPT_DBID, 1},         {"-a[ll]", OPT_ALL, 0},       {"-str[ing]", OPT_STRING, 1},
    {nullptr, 0, 0}};
constexpr clp_option_t kRepairOptions[] = {{"-v[erbose]", OPT_VERBOSE, 0},
                                           {"-pre[view]", OPT_PREVIEW, 0},
                                           {"-m[igrate]", OPT_MIGRATE, 0},
                                           {"-rep[air_file]", OPT_REPAIR_FILE, 1},
                                           {nullptr, 0, 0}};
// help and quit accept no options at all.
constexpr clp_option_t kNoOptions[] = {{nullptr, 0, 0}};

// The tag array grows 32, 288, 544, ... slots: a first block of 32, then 256 more each time it
// fills.
constexpr int kFirstTagRoom = 32;
constexpr int kTagRoomStep = 256;

// Either help flag means the procedure prints only its usage and returns 0.
constexpr bool asks_usage(unsigned flags) { return (flags & (CMDSYN_CALL_HELP_ONE | CMDSYN_CALL_HELP_ALL)) != 0; }

void usage(int index) { imsg_print(IMSG_FOLLOW_ON, &kCatalog, index); }

// Prints message (when one is named) and the usage: the status of a syntax error.
tbs_status_t refuse(int usage_index, int message = -1) {
    // A negative message index prints the usage alone; every caller treats the returned status as
    // a syntax error.
    if (message >= 0) {
        imsg_print(IMSG_ERROR, &kCatalog, message);
    }
    usage(usage_index);
    return TBS_ST_FAILED;
}

// The option parser of one command: the clp handle over its words.
class Parser {
public:
    // A failed creation leaves a null handle, which switch_flags reports as TBS_ST_NO_MEMORY, so
    // the command then shows its usage.
    Parser(int argc, char **argv, const clp_option_t *options)
        : handle_(clp_create_hdl_using_argv(argc, argv, options)) {}
    // Copying is deleted so that each handle is freed exactly once.
    ~Parser() { clp_delete_hdl(&handle_); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // 0, or 1001 with *missing the code of a value option given last without its value.
    tbs_status_t switch_flags(int *missing) {
        *missing = 0;
        return handle_ != nullptr ? clp_switch_flags_quiet_value(handle_, missing) : TBS_ST_NO_MEMORY;
    }
    // Any result other than CLP_OK ends a caller's loop, whether the words ran out or the read
    // failed.
    bool next_flag(int *code, const char **value) { return clp_get_next_flag_value(handle_, code, value) == CLP_OK; }
    bool next_arg(const char **argument) { return clp_get_next_arg(handle_, argument) == CLP_OK; }

    // An option of the table that the command does not handle.
    tbs_status_t unknown_option() {
        char name[256];
        if (clp_get_last_flag_name(handle_, name, sizeof name) != 0) {
            name[0] = '\0';
        }
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL);
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "internal error: Unrecognized option \"%s\"\n", name);
        return TBS_ST_FAILED;
    }

    // The remaining arguments as the request's VOB tags, in area (at most limit of them).
    tbs_status_t collect_tags(tasklink_request_t *request, int limit = INT_MAX) {
        int room = 0;
        const char *tag = nullptr;
        // The limit is tested first, so with a limit of 1 the second word is never read.
        while (request->vob_tag_count < limit && next_arg(&tag)) {
            if (request->vob_tag_count == room) {
                const int bigger = room == 0 ? kFirstTagRoom : room + kTagRoomStep;
                auto *tags = static_cast<char **>(stg_alloc(request->area, sizeof(char *) * bigger));
                if (tags == nullptr) {
                    return TBS_ST_NO_MEMORY;
                }
                if (room != 0) {
                    // The smaller array is not freed here; both arrays are allocated in the
                    // request's area.
                    std::memcpy(tags, request->vob_tags, sizeof(char *) * room);
                }
                request->vob_tags = tags;
                room = bigger;
            }
            request->vob_tags[request->vob_tag_count++] = const_cast<char *>(tag);
        }
        return TBS_ST_OK;
    }

private:
    clp_handle_t handle_;
};

// Zero-filled, so every flag is off, search and replacement are null, object is 0 and there are no
// tags.
tasklink_request_t new_request(stg_area_t area) {
    tasklink_request_t request{};
    request.kind = 1;
    request.area = area;
    return request;
}

// The permission a change asks for: a privileged caller.
bool permitted(const char *operation) {
    // Any nonzero result counts as privileged; otherwise the refusal names the operation.
    if (credutl_is_privileged(nullptr) != 0) {
        return true;
    }
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "No permission to perform operation \"%s\".\n", operation);
    return false;
}

// A null string and an empty one are treated the same.
bool is_empty(const char *text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

extern "C" {

// The per-task processing finds this catalog through this function.
const imsg_msg_table_t *_tasklinkutil_cmdsyn_tasklinkutil_msg_table_adr(void) { return &kCatalog; }

int tasklinkutil_cmdsyn_list(int argc, char **argv, stg_area_t area, unsigned flags) {
    if (asks_usage(flags)) {
        usage(MSG_LIST_USAGE);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kListOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        // A -string given last without its value adds "String must be specified."; any other parse
        // failure prints the usage alone.
        return refuse(MSG_LIST_USAGE, missing == OPT_STRING ? MSG_NO_STRING : -1);
    }
    tasklink_request_t request = new_request(area);
    bool all = false;
    int code = 0;
    const char *value = nullptr;
    while (parser.next_flag(&code, &value)) {
        switch (code) {
            case OPT_VERBOSE: request.verbose = 1; break;
            case OPT_ALL: all = true; break;
            case OPT_STRING: request.search = value; break;
            default: return parser.unknown_option();
        }
    }
    // Exactly one of -all and a non-empty -string is required. "-all -string x" and "-string ''"
    // are both refused, since all equals !is_empty(search) in each case.
    if (all == !is_empty(request.search)) {
        return refuse(MSG_LIST_USAGE);
    }
    if (all) {
        // A null search string makes the listing cover every task.
        request.search = nullptr;
    }
    // Listing always runs as a preview, so change_object never alters anything for it.
    request.preview = 1;
    if (const tbs_status_t status = parser.collect_tags(&request); status != TBS_ST_OK) {
        return status;
    }
    if (request.vob_tag_count == 0) {
        // At least one VOB tag must follow the options.
        return refuse(MSG_LIST_USAGE, MSG_NO_VOB_TAGS);
    }
    return tasklinkutil_list(&request);
}

int tasklinkutil_cmdsyn_replace(int argc, char **argv, stg_area_t area, unsigned flags) {
    if (asks_usage(flags)) {
        usage(MSG_REPLACE_USAGE);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kReplaceOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        return refuse(MSG_REPLACE_USAGE, missing == OPT_OLD_STRING   ? MSG_NO_OLD_STRING
                                         : missing == OPT_NEW_STRING ? MSG_NO_NEW_STRING
                                                                     : -1);
    }
    tasklink_request_t request = new_request(area);
    int code = 0;
    const char *value = nullptr;
    while (parser.next_flag(&code, &value)) {
        switch (code) {
            case OPT_VERBOSE: request.verbose = 1; break;
            case OPT_SILENT: request.silent = 1; break;
            case OPT_PREVIEW: request.preview = 1; break;
            case OPT_OLD_STRING: request.search = value; break;
            case OPT_NEW_STRING: request.replacement = value; break;
            default: return parser.unknown_option();
        }
    }
    // The old string must be non-empty; the new string only has to be given, so an empty one is
    // accepted. -silent excludes both -verbose and -preview.
    if (is_empty(request.search) || request.replacement == nullptr ||
        (request.silent != 0 && (request.verbose != 0 || request.preview != 0))) {
        return refuse(MSG_REPLACE_USAGE);
    }
    // Permission is checked only when the command will change something; a refusal prints the
    // usage after its message.
    if (request.preview == 0 && !permitted("replace")) {
        return refuse(MSG_REPLACE_USAGE);
    }
    if (const tbs_status_t status = parser.collect_tags(&request); status != TBS_ST_OK) {
        return status;
    }
    if (request.vob_tag_count == 0) {
        return refuse(MSG_REPLACE_USAGE, MSG_NO_VOB_TAGS);
    }
    return tasklinkutil_replace(&request);
}

int tasklinkutil_cmdsyn_remove(int argc, char **argv, stg_area_t area, unsigned flags) {
    if (asks_usage(flags)) {
        usage(MSG_REMOVE_USAGE);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kRemoveOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        // A missing -dbid value takes precedence over a missing -string value when naming what is
        // absent.
        return refuse(MSG_REMOVE_USAGE, missing == OPT_DBID ? MSG_NO_DBID : missing == OPT_STRING ? MSG_NO_STRING : -1);
    }
    tasklink_request_t request = new_request(area);
    bool all = false;
    bool dbid = false;
    int code = 0;
    const char *value = nullptr;
    while (parser.next_flag(&code, &value)) {
        switch (code) {
            case OPT_VERBOSE: request.verbose = 1; break;
            case OPT_SILENT: request.silent = 1; break;
            case OPT_PREVIEW: request.preview = 1; break;
            case OPT_STRING: request.search = value; break;
            case OPT_ALL:
                // -all and -dbid exclude each other in either order.
                if (dbid) {
                    return refuse(MSG_REMOVE_USAGE);
                }
                all = true;
                break;
            case OPT_DBID: {
                unsigned long number = 0;
                if (all) {
                    return refuse(MSG_REMOVE_USAGE);
                }
                // Base 10; a conversion error or a value above UINT32_MAX prints the number error
                // and the usage.
                if (strutl_strtoul(value, 10, &number) != 0 || number > UINT32_MAX) {
                    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER, value);
                    return refuse(MSG_REMOVE_USAGE);
                }
                // A dbid of 0 leaves object at 0, which the processing treats as every object.
                request.object = static_cast<tbs_dbid_t>(number);
                dbid = true;
                break;
            }
            default: return parser.unknown_option();
        }
    }
    // Unlike list, remove needs -string even with -all.
    if (is_empty(request.search) || (request.silent != 0 && (request.verbose != 0 || request.preview != 0))) {
        return refuse(MSG_REMOVE_USAGE);
    }
    if (request.preview == 0 && !permitted("remove")) {
        return refuse(MSG_REMOVE_USAGE);
    }
    // Only the first tag is taken; any further words are not read.
    if (const tbs_status_t status = parser.collect_tags(&request, 1); status != TBS_ST_OK) {
        return status;
    }
    if (request.vob_tag_count == 0) {
        return refuse(MSG_REMOVE_USAGE, MSG_NO_VOB_TAGS);
    }
    return tasklinkutil_remove(&request);
}

int tasklinkutil_cmdsyn_cmi_repair(int argc, char **argv, stg_area_t area, unsigned flags) {
    if (asks_usage(flags)) {
        usage(MSG_CMI_REPAIR_USAGE);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kRepairOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        return refuse(MSG_CMI_REPAIR_USAGE, missing == OPT_REPAIR_FILE ? MSG_NO_REPAIR_FILE : -1);
    }
    tasklink_request_t request = new_request(area);
    int code = 0;
    const char *value = nullptr;
    while (parser.next_flag(&code, &value)) {
        switch (code) {
            case OPT_VERBOSE: request.verbose = 1; break;
            case OPT_PREVIEW: request.preview = 1; break;
            case OPT_MIGRATE: request.migrate = 1; break;
            case OPT_REPAIR_FILE:
                request.repair_file_given = 1;
                request.repair_file = value;
                break;
            default: return parser.unknown_option();
        }
    }
    // -migrate needs -repair_file, and a given -repair_file must be non-empty; both cases print
    // the repair-file message.
    if ((request.migrate != 0 && request.repair_file_given == 0) ||
        (request.repair_file_given != 0 && is_empty(request.repair_file))) {
        return refuse(MSG_CMI_REPAIR_USAGE, MSG_NO_REPAIR_FILE);
    }
    if (request.preview == 0 && !permitted("cmi_repair")) {
        return refuse(MSG_CMI_REPAIR_USAGE);
    }
    // No VOB tags are collected for the repair.
    return tasklinkutil_cmi_repair(&request);
}

int tasklinkutil_cmdsyn_help(int argc, char **argv, stg_area_t, unsigned flags) {
    if (asks_usage(flags)) {
        usage(MSG_HELP_USAGE);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kNoOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        return refuse(MSG_HELP_USAGE);
    }
    const char *command = nullptr;
    // command stays null when no name follows.
    parser.next_arg(&command);
    return cmdsyn_help_dispatch(tasklinkutil_cmdsyn_proc_table, command, tasklinkutil_cmdsyn_get_cmdflags());
}

int tasklinkutil_cmdsyn_quit(int argc, char **argv, stg_area_t, unsigned flags) {
    // quit and exit share this procedure; the word the command was called by picks the usage text.
    const int usage_index = argc > 0 && std::string_view(argv[0]) == "exit" ? MSG_EXIT_USAGE : MSG_QUIT_USAGE;
    if (asks_usage(flags)) {
        usage(usage_index);
        return TBS_ST_OK;
    }
    Parser parser(argc, argv, kNoOptions);
    int missing = 0;
    if (parser.switch_flags(&missing) != TBS_ST_OK) {
        return refuse(usage_index);
    }
    if (const char *extra = nullptr; parser.next_arg(&extra)) {
        // Any word after the command is refused.
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_UNEXPECTED_ARG, extra);
        return refuse(usage_index);
    }
    // std::exit does not return to main, so the meters are finished here rather than by main's
    // closing calls.
    client_meters_finish_program();
    std::exit(0);
}

// quit and exit map to the same procedure; the null entry ends the table.
const cmdsyn_cmd_t tasklinkutil_cmdsyn_proc_table[] = {
    {"replace", 3, tasklinkutil_cmdsyn_replace},
    {"list", 1, tasklinkutil_cmdsyn_list},
    {"remove", 3, tasklinkutil_cmdsyn_remove},
    {"cmi_repair", 7, tasklinkutil_cmdsyn_cmi_repair},
    {"help", 1, tasklinkutil_cmdsyn_help},
    {"quit", 1, tasklinkutil_cmdsyn_quit},
    {"exit", 0, tasklinkutil_cmdsyn_quit},
    {nullptr, 0, nullptr},
};

// No dispatcher flags are set for this program.
unsigned tasklinkutil_cmdsyn_get_cmdflags(void) { return 0; }

tbs_status_t tasklinkutil_cmdsyn_exec(const char *line, stg_area_t area) {
    return cmdsyn_exec_dispatch(line, area, tasklinkutil_cmdsyn_get_cmdflags(), tasklinkutil_cmdsyn_proc_table);
}

tbs_status_t tasklinkutil_cmdsyn_execv(int argc, char **argv, stg_area_t area) {
    return cmdsyn_execv_dispatch(argc, argv, area, tasklinkutil_cmdsyn_get_cmdflags(), tasklinkutil_cmdsyn_proc_table);
}

}  // extern "C"
