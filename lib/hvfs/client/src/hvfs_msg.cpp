// The "hvfs" catalog of the file-server client.
#include "fsrvclilib/hvfs.h"

namespace {

// Texts in catalog order. imsg_print selects one by index, so MSG_CANT_CONNECT (16) picks "Cannot
// establish socket connection: %s", and error_message fills its %s with the errno text. Entries
// without a name in the hvfs_internal enum still hold their positions, so removing any entry
// shifts every later index.
constexpr const char *kTexts[] = {
    /*  0 */ "Unable to initialize the file-server client\n",
    /*  1 */ "Bad file-server request\n",
    /*  2 */ "Unable to allocate memory for file-server handle\n",
    /*  3 */ "File-server handle is not open\n",
    /*  4 */ "Unable to read file-server settings\n",
    /*  5 */ "File server %s refused the request: %s\n",
    /*  6 */ "File server %s is busy\n",
    /*  7 */ "File server %s speaks protocol version %u (%u expected)\n",
    /*  8 */ "Unable to find hvfs_server on host %s\n",
    /*  9 */ "Unable to find locd\n",
    /* 10 */ "Problem starting hvfs_server:%s\n",
    /* 11 */ "Unable to contact hvfs svr:%s\n",
    /* 12 */ "See locd or hvfs error logs on host %s\n",
    /* 13 */ "Timed out trying to start hvfs_server:%s\n",
    /* 14 */ "Unable to find the address of host %s\n",
    /* 15 */ "Cannot create socket: %s\n",
    /* 16 */ "Cannot establish socket connection: %s\n",
    /* 17 */ "Cannot make socket non-blocking: %s\n",
    /* 18 */ "Cannot make socket blocking: %s\n",
    /* 19 */ "Cannot send over open TCP connection: %s\n",
    /* 20 */ "Unexpected ACK %u (%u expected)\n",
    /* 21 */ "Cannot set socket buffer size: %s\n",
    /* 22 */ "Cannot read socket address: %s\n",
    /* 23 */ "Cannot wait for socket: %s\n",
    /* 24 */ "Socket wait timed out\n",
    /* 25 */ "Cannot hard-close socket: %s\n",
    /* 26 */ "Cannot get socket buffer size: %s\n",
    /* 27 */ "Cannot adjust socket buffer size: %s\n",
    /* 28 */ "Cannot close socket: %s\n",
    /* 29 */ "Cannot bind socket: %s\n",
    /* 30 */ "No local port free for socket\n",
    /* 31 */ "Cannot listen socket: %s\n",
    /* 32 */ "Cannot accept socket: %s\n",
    /* 33 */ "Cannot make socket keep-alive: %s\n",
    /* 34 */ "Cannot shutdown sending socket: %s\n",
    /* 35 */ "Cannot shutdown receiving socket: %s\n",
    /* 36 */ "Cannot receive from socket: %s\n",
    /* 37 */ "Cannot make socket nodelay: %s\n",
    /* 38 */ "Connection closed by peer\n",
    /* 39 */ "Did not receive ACK\n",
    /* 40 */ "Unexpected file size %llu for %s (%llu expected)\n",
    /* 41 */ "Did not send ACK\n",
    /* 42 */ "Did not receive the synchronization marker\n",
    /* 43 */ "Received a bad synchronization marker\n",
    /* 44 */ "Transfer state %d is not valid\n",
    /* 45 */ "Transfer of %s timed out after %d seconds\n",
};

// Message numbers run parallel to kTexts, with entry i holding i + 2: index 0 carries 2 and index
// 45 carries 47. A new text needs a new number at the same position.
constexpr unsigned short kNumbers[] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
};

// Both arrays must hold exactly the 46 entries the catalog declares, so a length mismatch stops
// the build.
static_assert(sizeof kTexts / sizeof kTexts[0] == 46);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 46);
// Bundles the names, the 46-entry count and both arrays. It has static storage, so the pointer
// handed out below stays valid for the whole program.
constexpr imsg_msg_table_t kCatalog = {"hvfs_lib", "hvfs", 23, 46, kTexts, kNumbers};

}  // namespace

// C linkage lets C callers, and error_message in the socket code, pass this table to imsg_print.
extern "C" const imsg_msg_table_t *_hvfs_hvfs_msg_table_adr(void) { return &kCatalog; }
