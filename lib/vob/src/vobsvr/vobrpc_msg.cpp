// The "vobrpc" catalog, printed by the VOB companion server.
#include "vobstorlib/vobrpc.h"

namespace {

// Holds the message texts of the vobrpc catalog and hands them out as one constant
// imsg_msg_table_t through a C-linkage accessor. The texts are printf-style formats, so the
// printer must pass one string per %s, in order. Entry 23 is one text joined from two literals and
// spans two lines, and entries 12 and 27 are identical.
constexpr const char *kTexts[] = {
    /*  0 */ "Accept failed: %s\n",
    /*  1 */ "cannot create fd service.\n",
    /*  2 */ "unable to register vobrpc interface.\n",
    /*  3 */ "vobrpc_server: [-d] <vob_pathname>\n",
    /*  4 */ "locd_get_handle failed: %s\n",
    /*  5 */ "Socket creation failed: %s\n",
    /*  6 */ "Socket bind failed: %s\n",
    /*  7 */ "Getsockname failed: %s\n",
    /*  8 */ "Listen failed: %s\n",
    /*  9 */ "rt_handle_fd failed\n",
    /* 10 */ "rt_handle_fdset failed\n",
    /* 11 */ "rt_sched of client_connect_timeout failed \n",
    /* 12 */ "rt_sched of update_sched_params failed \n",
    /* 13 */ "Unable to get VOB object registry information for VOB \"%s\".\n",
    /* 14 */ "Unable to get VOB tag registry information for VOB \"%s:%s\".\n",
    /* 15 */ "start_op_group: group already in progress\n",
    /* 16 */ "stop_op_group_next: no group in progress\n",
    /* 17 */ "do_oid_update_ref: transaction group in progress\n",
    /* 18 */ "construct_cltxt_prep: transaction group in progress\n",
    /* 19 */ "construct_cltxt_prep_suf: transaction group in progress\n",
    /* 20 */ "ver_construct_cltxt_cleanup: transaction group in progress\n",
    /* 21 */ "cannot contact locd\n",
    /* 22 */ "Unable to get vobrpc_server address\n",
    /* 23 */ "vobrpc server operation \"%s\" failed for VOB \"%s:%s\": %s.\n"
             "           Additional information may be available in the vobrpc_server_log on host \"%s\".\n",
    /* 24 */ "Cannot fetch database statistics.\n",
    /* 25 */ "Unexpected input on socket when testing queue times?\n",
    /* 26 */ "Deadman TCP connection timeout. Client not heard from for along time.\n",
    /* 27 */ "rt_sched of update_sched_params failed \n",
    /* 28 */ "(%s) Unable to create temporary file: %s.\n",
    /* 29 */ "Unable to contact HVFS server for VOB \"%s:%s\".\n",
    /* 30 */ "Unable to get local host's platform information.\n",
    /* 31 */ "construct_cltxt_pname: transaction group in progress\n",
    /* 32 */ "Unable to map the local credentials to the remote credentials: %s\n",
    /* 33 */ "Unmappable identities ignored in rolemap %s vob %s (%s:%s)\n",
};

// The numbers run 1 to 32 and then jump to 34 and 35, so no position holds 33 and the last two
// positions hold 34 and 35.
constexpr unsigned short kNumbers[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 35,
};

// Both asserts fail the build when one array gains or loses an entry without the other, keeping
// each at the count given to kCatalog.
static_assert(sizeof kTexts / sizeof kTexts[0] == 34);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 34);
// At namespace scope it has static storage, so the pointer returned below stays valid for the
// whole program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vobrpc", 51, 34, kTexts, kNumbers};

}  // namespace

// C linkage lets C code reach the catalog; every call returns the same address.
extern "C" const imsg_msg_table_t *_vobrpc_vob_msg_table_adr(void) { return &kCatalog; }
