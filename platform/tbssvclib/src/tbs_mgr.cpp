// Running type-manager programs of the product tree.
#include "tbssvclib/tbs_mgr.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"
#include "tbs_mgr_internal.h"

namespace {

using tbs_mgr::is_component;

// Returns a copy of path after strutl_xlate_pname_sep rewrites its separators in place; paths are
// built with backslashes and converted only for access() and the exec call, while messages show
// the unconverted form.
std::string host_form(std::string path) {
    strutl_xlate_pname_sep(path.data());
    return path;
}

}  // namespace

// Runs mgrs\manager\operation, or, if that file is absent, mgrs\manager\run with the operation
// name inserted as its first argument. A negative return from sysutl_invokev_redirect is reported
// as an error; any other value is the program's exit status, stored in *exit_status with TBS_ST_OK
// even when nonzero.
extern "C" tbs_status_t tbs_mgr_invoke_op(const char *manager, const char *operation, char *const argv[],
                                          int *exit_status) {
    const imsg_msg_table_t *catalog = _tbs_cmsg_tbs_msg_table_adr();
    char directory[TBS_PRODUCT_PATH_MAX];
    if (const tbs_status_t status =
            tbs_mgr::managers_dir("tbs_mgr_invoke_op",
                                  is_component(manager) && is_component(operation) && exit_status != nullptr, directory);
        status != TBS_ST_OK) {
        return status;
    }
    std::string program = std::string(directory) + "\\" + manager + "\\" + operation;
    std::string host = host_form(program);
    bool through_run = false;
    if (access(host.c_str(), F_OK) != 0) {
        std::string run = std::string(directory) + "\\" + manager + "\\run";
        std::string run_host = host_form(run);
        if (access(run_host.c_str(), F_OK) != 0) {
            imsg_print(IMSG_ERROR, catalog, TBS_MSG_CANT_RUN, program.c_str(), imsg_strerror(ENOENT));
            return TBS_ST_NO_SUCH_FILE;
        }
        program = std::move(run);
        host = std::move(run_host);
        through_run = true;
    }
    // words points into host and operation_word, so both must stay alive and unchanged until the
    // call returns; operation is copied because exec takes non-const char*. Example: with "get"
    // absent and argv {"x","a",NULL}, words is {run path, "get", "a", NULL}.
    std::vector<char *> words{host.data()};
    std::string operation_word = operation;
    if (through_run) {
        words.push_back(operation_word.data());
    }
    // The caller's argv[0] is skipped; a null or empty argv adds no caller arguments.
    for (size_t index = 1; argv != nullptr && argv[0] != nullptr && argv[index] != nullptr; ++index) {
        words.push_back(argv[index]);
    }
    words.push_back(nullptr);
    int error = 0;
    const int status = sysutl_invokev_redirect(host.c_str(), words.data(), &error);
    if (status < 0) {
        imsg_print(IMSG_ERROR, catalog, TBS_MSG_CANT_RUN, program.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    *exit_status = status;
    return TBS_ST_OK;
}
