// msglogtool: writes one line, success or failure of a named operation, into a log of the
// product's log directory.
//
//   msglogtool application-name log-name [error-log-path]
//
// Exit status 0 after logging, 1 after the usage or when the log name is not a plain file
// name of the log directory (no separator, no "..") or the log cannot be opened.
#include <clocale>

#include "hvtool/tool_common.h"
#include "kssvclib/imsg.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"

namespace {

const char *const kTexts[] = {
    "Usage: %s log-file [error-status-file]\n",
    "%s operation completed successfully\n",
    "%s operation failed, see log in %s\n",
    "Log name \"%s\" must be a file name in the product's log directory.\n",
};
const unsigned short kNumbers[] = {1, 2, 3, 4};
const imsg_msg_table_t kCatalog = {"tbs_lib", "event_logger", 20, 4, kTexts, kNumbers};

enum { MSG_USAGE = 0, MSG_SUCCEEDED = 1, MSG_FAILED = 2, MSG_BAD_LOG_NAME = 3 };

}  // namespace

/* The program's catalog. */
extern "C" const imsg_msg_table_t *_msglogtool_tbs_msg_table_adr(void) { return &kCatalog; }

int main(int argc, char *argv[]) {
    ks_system_init();
    const char *program = argv[0] != nullptr ? argv[0] : "msglogtool";
    const char *application = argc > 1 ? argv[1] : program;
    imsg_set_app_name(application);
    std::setlocale(LC_ALL, "");
    if (argc > 2) {
        const char *log_name = argv[2];
        if (!tool_log_name_ok(log_name)) {
            imsg_print(IMSG_ERROR, &kCatalog, MSG_BAD_LOG_NAME, log_name);
            return 1;
        }
        char path[TBS_PRODUCT_PATH_MAX];
        if (const tbs_status_t status = tbs_product_log_dir(path, log_name); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "tbs_product_log_dir",
                       tbs_strerror(status));
            return 1;
        }
        if (imsg_init_daemon(path) != 0) {
            return 1;
        }
    }
    if (argc == 3) {
        imsg_print(IMSG_PLAIN, &kCatalog, MSG_SUCCEEDED, application);
        return 0;
    }
    if (argc == 4) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_FAILED, application, argv[3]);
        return 0;
    }
    imsg_print(IMSG_ERROR, &kCatalog, MSG_USAGE, program);
    return 1;
}
