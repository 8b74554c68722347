// The library's two message catalogs: "adm" (shared with the administration server, whose
// own rows are kept so that every index stays where the server has it) and "stgloc".
#include "admproplib/adm.h"
#include "hv_catalogs.h"

namespace {

// A gap in the numbering (number 0) holds a neutral text naming its index.
constexpr const char *kAdmTexts[] = {
    "admin_server: [-d]\n",
    "locd_get_handle failed: %s\n",
    "Socket creation failed: %s\n",
    "Socket bind failed: %s\n",
    "Getsockname failed: %s\n",
    "Listen failed: %s\n",
    "rt_handle_fd failed\n",
    "rt_handle_fdset failed\n",
    "rt_sched of client_connect_timeout failed \n",
    "socket: %s",
    "can't create a socket\n",
    "can't register admin_server service\n",
    "running\n",
    "exiting, status = %d\n",
    "Unable to retrieve log.\n",
    "Unable to allocate needed memory. FILE=%s LINE=%d\n",
    "Unable to find locd\n",
    "Problem starting admin_server for host %s\n",
    "See locd_log or admin_log on host %s\n",
    "Entering: %s\n",
    "Log requested: %s\n",
    "end of log reached (GetLastError=%d)\n",
    "Unable to open file \"%s\". Error was: %s\n",
    "File \"%s\" unknown format.  Found %s but expected %s.\n",
    "Bad class name found in file \"%s\" on line %d. Line skipped.\n",
    "Bad log form type found in file \"%s\" on line %d. Line skipped.\n",
    "Bad class source found in file \"%s\" on line %d. Line skipped.\n",
    "Restored class \"%s\"\n",
    "Read %d lines from \"%s\"\n",
    "Invalid wildcard syntax in log class \"%s\".\n",
    "Error while opening file \"%s\": %s.\n",
    "Error while reading file \"%s\": %s.\n",
    "Error opening NT event log. Error=%d\n",
    "Error reading NT event log. Error=%d\n",
    "Error trying to copy file \"%s\".",
    "Unable to create file \"%s\".",
    "Unable to write file \"%s\".",
    "Error reading VVFS log location from NT registry, Error=%d\n",
    "cannot create fd service.\n",
    "from_addr too big to copy into xprt.\n",
    "unable to register admin service\n",
    "rt_handle_fd failed\n",
    "backup server is already registry server.\n",
    "Unable to get admin service handle to host \"%s\".\n",
    "Unable to verify hostname \"%s\" on local host: %s.\n",
    "Unable to verify hostname \"%s\" on host \"%s\": %s.\n",
    "Cannot encode record, buffer is too large (%d), must be less than %d\n",
    "Remote info system called with unknown data type \"%s\", assuming compatibility problem (need to upgrade this server host?).\n",
    "Remote info package called with bad data handle, index of bad handle is \"%d\".\n",
    "Remote info package called with bad data handle, when value mismatch \"%s\"(yours) vs. \"%s\".\n",
    "Cannot encode record, buffer has newline at position %d of string, string is \"%s\".\n",
    "Cannot obtain credentials for caller.\n",
    "%s set registry region to \"%s\" and peer to \"%s\".\n",
    "%s set registry server to \"%s\" and backup to \"%s\".\n",
    "%s set VVFS scaling factor to %d.\n",
    "%s set VVFS parameters (%d %d %d %d %d %d).\n",
    "Administration message 56.\n",
    "Cannot bind an admin_server handle on \"%s\".",
    "Cannot resolve an address for host named \"%s\".",
    "Timed out trying to contact \"%s\".",
    "Host named \"%s\" is not running a compatible version of Helvane.",
    "An operation on \"%s\" failed: %s.\n",
    "%s cannot change VVFS settings: %s.\n",
    "Cannot bind an admin_server handle on \"%s\": %s.\n",
    "Cannot create a view storage directory in \"%s:%s\": %s.\n",
    "Unable to get view object registry information for view uuid %s: %s.\n",
    "Cannot remove a view storage directory for view uuid %s: %s.\n",
    "Failed to initialize the view storage directory \"%s\": %s.\n",
    "Unable to establish connection to view \"%s\": %s.\n",
    "Cannot remove the non-local view \"%s\" in \"%s\": %s.\n",
    "Cannot create a view storage directory for a privileged user.\n",
    "Invalid Server Storage Location \"%s\": %s.\n",
    "Cannot create a view storage directory on \"%s\" because the server's registry is different.\n",
    "Invalid view storage directory name \"%s\".\n",
    "Failed to record hostname \"%s\" in storage directory \"%s\". Check that root or the Helvane administrators group has permission to write to this directory.\n",
    "%s set VVFS parameters (%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d).\n",
    "Line will be truncated since its length exceeds %d bytes.\n",
};
// Each text in kAdmTexts is paired with the number at the same position here, and the ADM_MSG_*
// indexes name those positions. For example, index 46 ("Cannot encode record…") pairs with 55,
// index 72 (the registry-differs text) with 111, and index 74 (the hostname-recording text) with
// 115. The single 0, at position 56, pairs with the neutral "Administration message 56." text.
// Inserting or removing a row in one array without the other shifts every later pairing, and
// breaks the indexes the server shares.
constexpr unsigned short kAdmNumbers[] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38,
    39, 40, 42, 43, 44, 45, 46, 52, 53, 54, 55, 56,
    57, 58, 59, 90, 91, 92, 93, 94, 0, 96, 97, 98,
    99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 114, 115, 214, 221,
};

// These are the texts of the "stgloc" catalog, in the order of the STGLOC_MSG_* indexes. For
// example, STGLOC_MSG_CANT_CREATE (5) selects "Unable to create server storage location.", which
// stgloc_create prints on any failure.
constexpr const char *kStglocTexts[] = {
    "Server Storage Location specification conflicts with an existing entry.\n",
    "Not a Server Storage Location: %s\n",
    "Corrupt Server Storage Location config file: %s\n",
    "Premature EOF in Server Storage Location config file: %s\n",
    "You do not have the necessary permissions to create a Server Storage Location.\n",
    "Unable to create server storage location.\n",
    "You do not have the necessary permissions to remove a Server Storage Location.\n",
    "Must be run on server storage location's host.\n",
    "Server Storage Location message 8.\n",
    "Existing Storage Location (\"%s\" kind %s) doesn't match the requested kind %s.\n",
    "Directory \"%s\" exists but isn't a Server Storage Location.\n",
    "Unable to remove server storage location \"%s\" from registry: %s.\n",
    "Unable to remove server storage location \"%s\" from registry.\n",
    "The storage location has only been removed from the Helvane registry.  You must manually remove the physical storage location directory.\n",
    "Server Storage Location creation is disallowed between client and heterogeneous server \"%s\".\n",
    "Unexpectedly found more than one old stgloc entry for gpath \"%s\" in region \"%s\".\n",
};
// Stgloc texts pair with these numbers by position, so index 5 pairs with 6. The 0 at position 8
// is the gap filled by the neutral "Server Storage Location message 8." text.
constexpr unsigned short kStglocNumbers[] = {
    1, 2, 3, 4, 5, 6, 7, 8, 0, 10, 11, 12, 13, 14, 15, 16,
};

// These asserts keep every array exactly the length of its catalog's count. A text added without
// its number, or the reverse, fails the build instead of shifting the pairings.
static_assert(sizeof kAdmTexts / sizeof kAdmTexts[0] == ADM_MSG_COUNT);
static_assert(sizeof kAdmNumbers / sizeof kAdmNumbers[0] == ADM_MSG_COUNT);
static_assert(sizeof kStglocTexts / sizeof kStglocTexts[0] == STGLOC_MSG_COUNT);
static_assert(sizeof kStglocNumbers / sizeof kStglocNumbers[0] == STGLOC_MSG_COUNT);

// The catalog record bundles the library name, catalog name, facility, row count and both parallel
// arrays. Keeping them together means a printer given this record and an index finds the text and
// its number at the same position.
constexpr imsg_msg_table_t kAdmCatalog = {"adm_lib", "adm", HV_FACILITY_ADM, ADM_MSG_COUNT, kAdmTexts, kAdmNumbers};
// This is the same layout for "stgloc", under its own facility and count.
constexpr imsg_msg_table_t kStglocCatalog = {"adm_lib", "stgloc", HV_FACILITY_STGLOC, STGLOC_MSG_COUNT, kStglocTexts, kStglocNumbers};

}  // namespace

// The table has static storage, so the returned address stays valid for the whole program. Callers
// such as imsg_print in adm_handle.cpp may use it without copying.
extern "C" const imsg_msg_table_t *_adm_adm_msg_table_adr(void) { return &kAdmCatalog; }

// This is the accessor the stgloc calls use to reach their own catalog, distinct from the "adm"
// one.
extern "C" const imsg_msg_table_t *_stgloc_adm_msg_table_adr(void) { return &kStglocCatalog; }
