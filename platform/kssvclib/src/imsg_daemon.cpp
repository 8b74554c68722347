// Message output of background programs: every message into a log file.
#include <cerrno>
#include <cstdio>
#include <string>

#include "imsg_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"

namespace {

void write_to_log(void *ctx, const char *text) {
    auto *log = static_cast<FILE *>(ctx);
    std::fputs(text, log);
    std::fflush(log);
}

}  // namespace

extern "C" int imsg_init_daemon(const char *log_path) {
    char host[FILEUTL_MAX_PNAME];
    int error = EINVAL;
    FILE *log = nullptr;
    if (log_path != nullptr && *log_path != '\0') {
        const tbs_status_t status = fileutl_absobjpn(log_path, sizeof host, host);
        error = status == TBS_ST_OK ? 0 : status == TBS_ST_NAME_TOO_LONG ? ENAMETOOLONG : errno;
        if (status == TBS_ST_OK) {
            log = std::fopen(host, "ae");
            error = log == nullptr ? errno : 0;
        }
    }
    if (log == nullptr) {
        imsg_print(IMSG_WARNING, ks_runtime_msg_table(), KS_RT_MSG_CANT_OPEN_LOG,
                   log_path != nullptr ? log_path : "", imsg_strerror(error != 0 ? error : EINVAL));
        return error != 0 ? error : EINVAL;
    }
    // The file stays open for the life of the process: later messages may come from anywhere.
    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
        if (kind != IMSG_TRACE && kind != IMSG_TRACE_CONTINUATION) {
            procs[kind] = write_to_log;
        }
    }
    imsg_flush_all();
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, log);
    return 0;
}

extern "C" int imsg_prompt_proceed(int kind, const char *text, int, int default_answer) {
    if (text != nullptr) {
        // The collected messages carry their own prefixes.
        imsg_emit_unprefixed(kind, text);
    }
    return default_answer;
}
