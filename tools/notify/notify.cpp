// notify: sends a notification with a subject and a body (from a file or standard input) to
// up to 100 recipients through the tbs services library's delivery.
//
//   notify [-t] [-l log-name] [-k delivery-kind[,...]] [-s subject] [-f pname] [-c charset]
//          recipient ...
//
// Exit status 0 when delivered, 1 otherwise. A log name must be a plain file name of the
// product's log directory (no separator, no ".."); any other is refused with the usage.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hvtool/tool_common.h"
#include "kssvclib/clp.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_notify.h"
#include "tbssvclib/tbs_product.h"

namespace {

const char *const kTexts[] = {
    "Missing log file name argument.\n",
    "Missing delivery kind mask argument.\n",
    "Bad delivery kind mask argument \"%s\".\n",
    "Missing subject argument.\n",
    "Missing pathname argument.\n",
    "Too many recipient arguments (max %d).\n",
    "Must specify one or more recipients arguments.\n",
    "usage: %s [-t] [-l log-name] [-k delivery-kind[,...]] [-s subject] [-f pname] recipient ...\n",
    "Problems encountered by \"%s(%d)\".\n",
    "Missing input charset argument.\n",
};
const unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const imsg_msg_table_t kCatalog = {"notify_bin", "notify", 1, 10, kTexts, kNumbers};

enum {
    MSG_NO_LOG = 0,
    MSG_NO_KINDS = 1,
    MSG_BAD_KINDS = 2,
    MSG_NO_SUBJECT = 3,
    MSG_NO_PATHNAME = 4,
    MSG_TOO_MANY = 5,
    MSG_NO_RECIPIENTS = 6,
    MSG_USAGE = 7,
    MSG_PROBLEMS = 8,
    MSG_NO_CHARSET = 9
};

enum { OPT_KINDS = 1, OPT_SUBJECT = 2, OPT_FILE = 3, OPT_TRACE = 4, OPT_LOG = 5, OPT_CHARSET = 6 };

// The value flags with the message of a missing value.
struct ValueOption {
    const char *name;
    int code;
    int missing_message;
};
constexpr ValueOption kValueOptions[] = {
    {"-k", OPT_KINDS, MSG_NO_KINDS},   {"-s", OPT_SUBJECT, MSG_NO_SUBJECT}, {"-f", OPT_FILE, MSG_NO_PATHNAME},
    {"-l", OPT_LOG, MSG_NO_LOG},       {"-c", OPT_CHARSET, MSG_NO_CHARSET},
};

const clp_option_t kOptions[] = {
    {"-k", OPT_KINDS, 1}, {"-s", OPT_SUBJECT, 1}, {"-f", OPT_FILE, 1}, {"-t", OPT_TRACE, 0},
    {"-l", OPT_LOG, 1},   {"-c", OPT_CHARSET, 1}, {nullptr, 0, 0},
};

struct Request {
    unsigned int mask = TBS_NOTIFY_MAIL;
    std::string subject;
    std::string body_path;
    bool trace = false;
    bool logged = false;
    std::string charset;
    bool has_charset = false;
    std::vector<const char *> recipients;
};

// The message of a value flag that ends the flags without its value, or -1. The parser
// would only say that a value is missing; each flag has a message of its own.
int missing_value_message(int argc, char *argv[]) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view word = argv[index];
        if (word == "--" || word.size() < 2 || word[0] != '-') {
            return -1;
        }
        for (const ValueOption &option : kValueOptions) {
            if (word == option.name) {
                if (index + 1 == argc) return option.missing_message;
                ++index;
                break;
            }
        }
    }
    return -1;
}

// The default character set: "932" under a locale whose code set is that code page.
void default_charset(Request &request) {
    const char *codeset = nl_langinfo(CODESET);
    if (codeset != nullptr &&
        (strutl_stricoll(codeset, "CP932") == 0 || strutl_stricoll(codeset, "SHIFT_JIS") == 0)) {
        request.charset = "932";
        request.has_charset = true;
    }
}

// Starts logging into the product log named name. False for a name that is not a plain
// file name of the log directory, or a log that cannot be opened.
bool start_log(const char *name) {
    char path[TBS_PRODUCT_PATH_MAX];
    if (!tool_log_name_ok(name) || tbs_product_log_dir(path, name) != TBS_ST_OK) {
        return false;
    }
    if (imsg_init_daemon(path) != 0) {
        return false;
    }
    imsg_set_app_name(name);
    return true;
}

// Reads the options; false after the message that ends with the usage.
bool parse_options(clp_handle_t handle, Request &request) {
    if (clp_switch_flags(handle) != TBS_ST_OK) {
        return false;
    }
    int code = 0;
    const char *value = nullptr;
    while (clp_get_next_flag_value(handle, &code, &value) == CLP_OK) {
        switch (code) {
        case OPT_KINDS:
            request.mask = tbs_notify_utl_delivery_mask_from_str(value);
            if (request.mask == 0) {
                imsg_print(IMSG_ERROR, &kCatalog, MSG_BAD_KINDS, value);
                return false;
            }
            break;
        case OPT_SUBJECT:
            request.subject = value;
            break;
        case OPT_FILE:
            request.body_path = value;
            break;
        case OPT_TRACE:
            request.trace = true;
            break;
        case OPT_LOG:
            if (!start_log(value)) {
                return false;
            }
            request.logged = true;
            break;
        case OPT_CHARSET:
            request.charset = value;
            request.has_charset = true;
            break;
        default:
            return false;
        }
    }
    const char *recipient = nullptr;
    while (clp_get_next_arg(handle, &recipient) == CLP_OK) {
        request.recipients.push_back(recipient);
    }
    if (request.recipients.empty()) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_RECIPIENTS);
        return false;
    }
    if (request.recipients.size() > TBS_NOTIFY_MAX_RECIPIENTS) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_TOO_MANY, TBS_NOTIFY_MAX_RECIPIENTS);
        return false;
    }
    return true;
}

int usage(const char *program) {
    imsg_print(IMSG_FOLLOW_ON, &kCatalog, MSG_USAGE, program);
    return 1;
}

}  // namespace

/* The program's catalog. */
extern "C" const imsg_msg_table_t *_notify_notify_msg_table_adr(void) { return &kCatalog; }

int main(int argc, char *argv[]) {
    std::setlocale(LC_ALL, "");
    ks_system_init();
    const char *program = argv[0] != nullptr ? argv[0] : "notify";
    imsg_set_app_name(program);
    if (tool_version_option(argc, argv, "notify", {tbssvclib_print_verid, kssvclib_print_verid})) {
        return 0;
    }
    if (const int message = missing_value_message(argc, argv); message >= 0) {
        imsg_print(IMSG_ERROR, &kCatalog, message);
        return usage(program);
    }
    Request request;
    default_charset(request);
    clp_handle_t handle = clp_create_hdl_using_argv(argc, argv, kOptions);
    const bool parsed = handle != nullptr && parse_options(handle, request);
    if (!parsed) {
        clp_delete_hdl(&handle);
        return usage(program);
    }
    if (request.trace) {
        tbs_notify_trace(1);
    }
    const int count = static_cast<int>(request.recipients.size());
    const char *charset = request.has_charset ? request.charset.c_str() : nullptr;
    const tbs_status_t status =
        request.body_path.empty()
            ? tbs_notify_fp(request.mask, count, request.recipients.data(), request.subject.c_str(), stdin, charset)
            : tbs_notify_pname(request.mask, count, request.recipients.data(), request.subject.c_str(),
                               request.body_path.c_str(), charset);
    clp_delete_hdl(&handle);
    if (status == TBS_ST_OK) {
        return 0;
    }
    if (request.logged) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_PROBLEMS, program, static_cast<int>(getpid()));
    }
    return 1;
}
