/*
 * Maps status codes to fixed English texts, and errno values to status codes, through two constant
 * tables scanned in order. A file-scope object hands the text lookup to the message layer during
 * static initialization. Each lookup returns its first matching row, and values not listed get a
 * fallback: a generic text for statuses, TBS_ST_FAILED for errno values.
 */
#include <cerrno>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// text points to a string literal, so a pointer returned by tbs_strerror stays valid for the life
// of the program.
struct StatusText {
    tbs_status_t status;
    const char *text;
};

// Row order does not matter while each status appears once. A second row for the same status would
// never be reached.
constexpr StatusText kStatusTexts[] = {
    {TBS_ST_OK, "Success"},
    {TBS_ST_FAILED, "Operation failed"},
    {TBS_ST_NOT_FOUND, "Not found"},
    {TBS_ST_NOT_APPLICABLE, "Not applicable"},
    {TBS_ST_COMM_FAILURE, "Communication failure"},
    {TBS_ST_DBID_NOT_FOUND, "Database identifier not found"},
    {TBS_ST_VERSION_MISMATCH, "Version mismatch"},
    {TBS_ST_NOT_IN_VIEW, "Not in a view"},
    {TBS_ST_DB_NEEDS_RECOVERY, "Database needs recovery"},
    {TBS_ST_DB_WRITE_LOCKED, "Database is locked against writes"},
    {TBS_ST_1023, "Operation could not be completed"},
    {TBS_ST_CSPEC_PARSE, "Config spec parse error"},
    {TBS_ST_RGY_CONFLICT, "Registry entry conflict"},
    {TBS_ST_OPLOG_APPLIED, "Operation log entry already applied"},
    {TBS_ST_OPLOG_NO_REPLICA, "Origin replica of operation log entry not found"},
    {TBS_ST_DB_TIMEOUT, "Database timed out"},
    {TBS_ST_SERVER_BUSY, "Server busy"},
    {TBS_ST_RETRY, "Modified concurrently; try again"},
    {TBS_ST_RETRY_2, "Changed concurrently; try again"},
    {TBS_ST_VIEW_UNAVAILABLE, "View unavailable"},
    {TBS_ST_1038, "A checkout blocks the change of mastership"},
    {TBS_ST_1039, "Requests for mastership of the object are denied"},
    {TBS_ST_OBJ_LOCKED, "Object is locked"},
    {TBS_ST_NOT_MASTER, "Not mastered by this replica"},
    {TBS_ST_FEATURE_LEVEL_LOW, "VOB feature level too low"},
    {TBS_ST_REPLICA_NOT_CONNECTED, "Replica is not connected"},
    {TBS_ST_ALREADY_MASTER, "The requesting replica already masters the object"},
    {TBS_ST_NOT_LATEST, "Version is not the latest on its branch"},
    {TBS_ST_1050, "Change committed but reprotection of containers failed"},
    {TBS_ST_NOT_PRIVILEGED, "Not the VOB owner or a privileged user"},
    {TBS_ST_NO_SUCH_FILE, "No such file or directory"},
    {TBS_ST_IO_ERROR, "I/O error"},
    {TBS_ST_NO_MEMORY, "Not enough memory"},
    {TBS_ST_NO_PERMISSION, "Permission denied"},
    {TBS_ST_EXISTS, "Already exists"},
    {TBS_ST_1068, "Derived object cannot be winked in"},
    {TBS_ST_IS_DIR, "Is a directory"},
    {TBS_ST_INVALID_ARG, "Invalid argument"},
    {TBS_ST_TOO_LARGE, "File too large for the VOB or its type manager"},
    {TBS_ST_NAME_TOO_LONG, "Name too long"},
    {TBS_ST_1087, "Value does not match the expected value"},
    {TBS_ST_VOBSVR_LOCK_BUSY, "VOB server lock busy"},
    {TBS_ST_NOT_SUPPORTED_ON_TRANSPORT, "Not supported on this transport"},
    {TBS_ST_1112, "Server could not apply the ACL"},
    {TBS_ST_1113, "ACL too large"},
};

// One errno-to-status row. Several rows may share a status.
struct ErrnoStatus {
    int error_number;
    tbs_status_t status;
};

// Several errno values fall onto one status, so the mapping cannot be reversed: ENOENT and ENOTDIR
// both become TBS_ST_NO_SUCH_FILE, and EBUSY and EAGAIN both become TBS_ST_SERVER_BUSY.
constexpr ErrnoStatus kErrnoStatuses[] = {
    {ENOENT, TBS_ST_NO_SUCH_FILE},
    {ENOTDIR, TBS_ST_NO_SUCH_FILE},
    {EACCES, TBS_ST_NO_PERMISSION},
    {EPERM, TBS_ST_NO_PERMISSION},
    {EROFS, TBS_ST_NO_PERMISSION},
    {EEXIST, TBS_ST_EXISTS},
    {ENOTEMPTY, TBS_ST_EXISTS},
    {EISDIR, TBS_ST_IS_DIR},
    {EINVAL, TBS_ST_INVALID_ARG},
    {ENAMETOOLONG, TBS_ST_NAME_TOO_LONG},
    {ENOMEM, TBS_ST_NO_MEMORY},
    {EBUSY, TBS_ST_SERVER_BUSY},
    {EAGAIN, TBS_ST_SERVER_BUSY},
    {ETIMEDOUT, TBS_ST_DB_TIMEOUT},
    {ECONNREFUSED, TBS_ST_COMM_FAILURE},
    {ECONNRESET, TBS_ST_COMM_FAILURE},
    {EPIPE, TBS_ST_COMM_FAILURE},
    {EHOSTUNREACH, TBS_ST_COMM_FAILURE},
};

// Installs the status texts into the message layer when the library is loaded.
struct InstallStatusText {
    // kStatusTexts is constexpr and so is built before this constructor runs. tbs_strerror can
    // therefore be called as soon as it is installed.
    InstallStatusText() { imsg_set_status_text_proc(tbs_strerror); }
} install_status_text;

}  // namespace

// Linear scan. A status with no row yields "Unrecognized error" rather than null, so callers can
// print the result directly.
extern "C" const char *tbs_strerror(tbs_status_t status) {
    for (const StatusText &entry : kStatusTexts) {
        if (entry.status == status) return entry.text;
    }
    return "Unrecognized error";
}

// An errno with no row maps to TBS_ST_FAILED. That includes 0, which is not treated as success.
extern "C" tbs_status_t tbs_errno2status(int error_number) {
    for (const ErrnoStatus &entry : kErrnoStatuses) {
        if (entry.error_number == error_number) return entry.status;
    }
    return TBS_ST_FAILED;
}
