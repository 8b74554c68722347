// The process-wide table of trigger variables and their assignments in the environment.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/nt_osinfo.h"
#include "trig_internal.h"
#include "vobstorlib/trig.h"

extern char **environ;

namespace {

using trig_env::kModule;

// The prefix is put before each row name to form the environment variable name, so the COMMENT row
// becomes HELVANE_COMMENT.
constexpr const char *kPrefix = "HELVANE_";
// Upper bound on the bytes allocated for one assignment; a longer value is cut short by snprintf
// to fit.
constexpr std::size_t kMaxAssignment = 0x7FFF;
constexpr std::size_t kMaxEnvironment = 0x6FFF;  // whole environment, when the COMMENT cap is on
constexpr unsigned kCapEnvironment = 0x400;      // nt_osinfo bit

// Set by trig_update_evs once the row's variable has been exported with an empty value, so later
// updates skip it.
constexpr unsigned kExportedEmpty = 1;
// Set by trig_reset_evs on a row that was assigned for the previous operation; it makes
// trig_update_evs blank the variable again even though kExportedEmpty may be set.
constexpr unsigned kResetPending = 2;
// Set by assign after a successful install and cleared by trig_reset_evs; trig_update_evs leaves
// such rows alone.
constexpr unsigned kSetForOp = 4;

// One trigger variable. buf is the very string handed to install, so while the environment holds
// it, it must stay allocated, and rewriting it changes the variable. buf_size is its allocated
// size.
struct Row {
    // Must equal the row's position in g_table; row_of and trig_init_ev_table both check this.
    unsigned index;
    const char *name;
    char *buf;
    unsigned buf_size;
    unsigned flags;
};

// Row 0 is never assigned: row_of rejects index 0 and every loop starts at 1.
Row g_table[TRIG_EV_COUNT] = {
    {0, "NULL", nullptr, 0, 0},
    {1, "OP_KIND", nullptr, 0, 0},
    {2, "PN", nullptr, 0, 0},
    {3, "XPN", nullptr, 0, 0},
    {4, "VOB_PN", nullptr, 0, 0},
    {5, "OUT_PN", nullptr, 0, 0},
    {6, "CI_FPN", nullptr, 0, 0},
    {7, "VIEW_TAG", nullptr, 0, 0},
    {8, "XN_SFX", nullptr, 0, 0},
    {9, "ID_STR", nullptr, 0, 0},
    {10, "SLNKTXT", nullptr, 0, 0},
    {11, "MTYPE", nullptr, 0, 0},
    {12, "ELTYPE", nullptr, 0, 0},
    {13, "BRTYPE", nullptr, 0, 0},
    {14, "LBTYPE", nullptr, 0, 0},
    {15, "ATTYPE", nullptr, 0, 0},
    {16, "HLTYPE", nullptr, 0, 0},
    {17, "TRTYPE", nullptr, 0, 0},
    {18, "NEW_TYPE", nullptr, 0, 0},
    {19, "VTYPE", nullptr, 0, 0},
    {20, "VAL", nullptr, 0, 0},
    {21, "FTEXT", nullptr, 0, 0},
    {22, "TTEXT", nullptr, 0, 0},
    {23, "FVOB_PN", nullptr, 0, 0},
    {24, "TVOB_PN", nullptr, 0, 0},
    {25, "FXPN", nullptr, 0, 0},
    {26, "TXPN", nullptr, 0, 0},
    {27, "IS_FROM", nullptr, 0, 0},
    {28, "ATTACH", nullptr, 0, 0},
    {29, "COMMENT", nullptr, 0, 0},
    {30, "USER", nullptr, 0, 0},
    {31, "PPID", nullptr, 0, 0},
    {32, "PN2", nullptr, 0, 0},
    {33, "POP_KIND", nullptr, 0, 0},
    {34, "RPTYPE", nullptr, 0, 0},
    {35, "RESERVED", nullptr, 0, 0},
    {36, "BEGIN_SERIES", nullptr, 0, 0},
    {37, "END_SERIES", nullptr, 0, 0},
    {38, "SERIES_ID", nullptr, 0, 0},
    {39, "FREPLICA", nullptr, 0, 0},
    {40, "TREPLICA", nullptr, 0, 0},
    {41, "VIEW_KIND", nullptr, 0, 0},
    {42, "SNAPSHOT_PN", nullptr, 0, 0},
    {43, "CHOWN", nullptr, 0, 0},
    {44, "CHGRP", nullptr, 0, 0},
    {45, "CHMOD", nullptr, 0, 0},
    {46, "ACTIVITY", nullptr, 0, 0},
    {47, "DLVR_ACTS", nullptr, 0, 0},
    {48, "FOLDER", nullptr, 0, 0},
    {49, "PROJECT", nullptr, 0, 0},
    {50, "STREAM", nullptr, 0, 0},
    {51, "SRC_STREAM", nullptr, 0, 0},
    {52, "COMPONENT", nullptr, 0, 0},
    {53, "BASELINES", nullptr, 0, 0},
    {54, "TRTYPE_KIND", nullptr, 0, 0},
    {55, "MOD_TYPE", nullptr, 0, 0},
    {56, "FTYPE", nullptr, 0, 0},
    {57, "TTYPE", nullptr, 0, 0},
    {58, "TO_FOLDER", nullptr, 0, 0},
    {59, "REPLACE", nullptr, 0, 0},
    {60, "TO_ACTIVITY", nullptr, 0, 0},
    {61, "COMPONENTS", nullptr, 0, 0},
    {62, "PARENT_STREAM", nullptr, 0, 0},
    {63, "PFL_OBJECT", nullptr, 0, 0},
    {64, "PROMOTION_LEVEL", nullptr, 0, 0},
    {65, "POLICY", nullptr, 0, 0},
    {66, "ROLEMAP", nullptr, 0, 0},
    {67, "CMI_OP", nullptr, 0, 0},
};

// Makes trig_reset_evs run the table check only on its first call.
bool g_table_checked = false;
// When set, replaces putenv as the way assignments enter the environment.
trig_env::Installer g_installer = nullptr;

// Returns 0 on success; putenv reports failure as nonzero with errno set.
int install(char *assignment) { return g_installer != nullptr ? g_installer(assignment) : putenv(assignment); }

// The row of a variable index: null after the invalid-variable internal error naming
// routine (a bad index) or silently (a row not holding its own index).
Row *row_of(unsigned index, const char *routine, int line) {
    // Valid indices run from 1 to TRIG_EV_COUNT - 1.
    if (index < 1 || index >= TRIG_EV_COUNT) {
        tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_INVALID_EV, kModule.source, line, 0,
                          static_cast<int>(index), routine);
        return nullptr;
    }
    Row &row = g_table[index];
    // A mismatched row is refused without a log here; trig_init_ev_table is where mismatches are
    // reported.
    return row.index == index ? &row : nullptr;
}

// For these variables trig_set_ev treats a null or empty value as success and leaves the
// environment untouched.
bool is_path_variable(unsigned index) {
    return index == TRIG_EV_PN || index == TRIG_EV_XPN || index == TRIG_EV_FXPN || index == TRIG_EV_TXPN ||
           index == TRIG_EV_PN2;
}

// Bytes of the assignment of value (terminator included), at most kMaxAssignment.
std::size_t assignment_size(const Row &row, const char *value) {
    // The 4 covers '=' and the terminator with two bytes spare: prefix 8, name "PN" 2 and value
    // "abc" 3 give 17 bytes for the 15 bytes of "HELVANE_PN=abc" and its terminator.
    return std::min(std::strlen(kPrefix) + std::strlen(row.name) + std::strlen(value) + 4, kMaxAssignment);
}

// The COMMENT cap: the room that keeps the whole environment within kMaxEnvironment
// characters, when positive and below size.
std::size_t comment_size(std::size_t size) {
    // With the nt_osinfo bit clear there is no cap.
    if ((nt_osinfo() & kCapEnvironment) == 0) return size;
    long long total = 0;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        total += static_cast<long long>(std::strlen(*entry));
    }
    const char *current = std::getenv("HELVANE_COMMENT");
    // Room left if the present HELVANE_COMMENT value were replaced. With entries totalling 0x6000
    // and a current value of 100 characters, the limit is 100 - 0x6000 + 0x6FFF = 4195, so a size
    // of 5000 becomes 4195 and a size of 3000 is kept. A limit of zero or less also keeps size.
    const long long limit =
        (current != nullptr ? static_cast<long long>(std::strlen(current)) : 0) - total + kMaxEnvironment;
    return limit > 0 && static_cast<std::size_t>(limit) <= size ? static_cast<std::size_t>(limit) : size;
}

// Callers pass either the prefix and the row name, or an empty string and the whole assignment.
void report_install_failure(const char *first, const char *second, int error) {
    imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_SET_EV, first, second, std::strerror(error));
}

}  // namespace

void trig_env::set_installer_for_test(Installer installer) { g_installer = installer; }

// Only logs each row whose index differs from its position; nothing is repaired.
extern "C" void trig_init_ev_table(void) {
    for (unsigned i = 0; i < TRIG_EV_COUNT; ++i) {
        if (g_table[i].index != i) {
            tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_EV_TABLE_CORRUPT, kModule.source,
                              __LINE__, 0, static_cast<int>(i));
        }
    }
}

namespace {

// Installs the assignment of value in row's buffer (a larger one replaces it inside
// pfm_inhibit/pfm_enable, the old one freed once the new one is installed). A refusal prints
// the unable-to-set message with first and second and gives the mapped system error; the
// variable keeps its earlier assignment.
tbs_status_t assign(Row *row, const char *value, const char *first, const char *second) {
    std::size_t size = assignment_size(*row, value);
    // A capped size makes the snprintf below truncate the value.
    if (row->index == TRIG_EV_COMMENT) size = comment_size(size);
    char *set_aside = nullptr;
    unsigned set_aside_size = 0;
    bool inhibited = false;
    // A buffer big enough is rewritten in place; otherwise a new one is made.
    if (row->buf == nullptr || row->buf_size < size) {
        pfm_inhibit();
        inhibited = true;
        char *made = static_cast<char *>(stg_malloc(size));
        if (made == nullptr) {
            pfm_enable();
            report_install_failure(first, second, ENOMEM);
            return tbs_errno2status(ENOMEM);
        }
        // The old buffer stays alive because the environment may still point at it until the new
        // string is installed.
        set_aside = row->buf;
        set_aside_size = row->buf_size;
        row->buf = made;
        row->buf_size = static_cast<unsigned>(size);
    }
    // A reused buffer is already the environment's string: keep its assignment to put back.
    const std::string earlier = inhibited || row->buf == nullptr ? std::string() : std::string(row->buf);
    // The min bounds the write by size even in a larger reused buffer, so the COMMENT cap still
    // truncates. In a reused buffer this write already changes the environment's value.
    std::snprintf(row->buf, std::min<std::size_t>(size, row->buf_size), "%s%s=%s", kPrefix, row->name, value);
    if (install(row->buf) != 0) {
        // errno is saved before stg_free or pfm_enable can change it.
        const int error = errno;
        if (inhibited) {
            // The environment still holds the earlier assignment: keep it in the row.
            stg_free(row->buf);
            row->buf = set_aside;
            row->buf_size = set_aside_size;
            pfm_enable();
        } else {
            strutl_cpy_buf(row->buf_size, row->buf, earlier.c_str());
        }
        report_install_failure(first, second, error);
        return tbs_errno2status(error);
    }
    row->flags |= kSetForOp;
    if (inhibited) {
        // The old buffer is freed only now, once the environment no longer refers to it.
        stg_free(set_aside);
        pfm_enable();
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t trig_set_ev(unsigned int index, const char *value) {
    Row *row = row_of(index, "trig_set_ev", __LINE__);
    // row_of has already logged a bad index.
    if (row == nullptr) return TBS_ST_FAILED;
    if (is_path_variable(index) && (value == nullptr || *value == '\0')) return TBS_ST_OK;
    // A null value for any other variable is an invalid argument.
    if (value == nullptr) return vob_read::invalid_arg(kModule, "trig_set_ev", __LINE__);
    return assign(row, value, kPrefix, row->name);
}

// Reassigns a "HELVANE_<name>=<value>" string through the row whose name matches exactly. Strings
// without the prefix or an '=', and unknown names, fail with EINVAL and a message naming the whole
// string.
tbs_status_t trig_env::put_back(const char *assignment) {
    const std::size_t prefix = std::strlen(kPrefix);
    const char *equals = std::strchr(assignment, '=');
    if (std::strncmp(assignment, kPrefix, prefix) == 0 && equals != nullptr) {
        // The name runs from the prefix to the first '=': "HELVANE_USER=a=b" gives USER and the
        // value "a=b".
        const std::string name(assignment + prefix, equals);
        for (unsigned i = 1; i < TRIG_EV_COUNT; ++i) {
            if (name == g_table[i].name) return assign(&g_table[i], equals + 1, "", assignment);
        }
    }
    report_install_failure("", assignment, EINVAL);
    return tbs_errno2status(EINVAL);
}

bool trig_env::is_set(trig_ev_t variable) {
    // True only for rows assigned since the last trig_reset_evs.
    return variable > TRIG_EV_NULL && variable < TRIG_EV_COUNT && (g_table[variable].flags & kSetForOp) != 0;
}

extern "C" void trig_reset_evs(void) {
    if (!g_table_checked) {
        g_table_checked = true;
        trig_init_ev_table();
    }
    for (unsigned i = 1; i < TRIG_EV_COUNT; ++i) {
        Row &row = g_table[i];
        // Rows not assigned for the last operation keep their flags.
        if ((row.flags & kSetForOp) != 0) row.flags = (row.flags & ~kSetForOp) | kResetPending;
    }
}

// Exports an empty assignment for each variable not assigned for this operation, unless it is
// already exported empty and no reset is pending. It stops at the first failure, leaving that
// row's flags and all later rows unchanged.
extern "C" void trig_update_evs(void) {
    for (unsigned i = 1; i < TRIG_EV_COUNT; ++i) {
        Row &row = g_table[i];
        if ((row.flags & kSetForOp) != 0) continue;
        if ((row.flags & kExportedEmpty) != 0 && (row.flags & kResetPending) == 0) continue;
        // An existing buffer is rewritten whatever its size; snprintf bounds the write by
        // buf_size.
        if (row.buf == nullptr) {
            const std::size_t size = assignment_size(row, "");
            pfm_inhibit();
            row.buf = static_cast<char *>(stg_malloc(size));
            row.buf_size = row.buf != nullptr ? static_cast<unsigned>(size) : 0;
            pfm_enable();
            if (row.buf == nullptr) {
                report_install_failure(kPrefix, row.name, ENOMEM);
                return;
            }
        }
        std::snprintf(row.buf, row.buf_size, "%s%s=", kPrefix, row.name);
        if (install(row.buf) != 0) {
            report_install_failure(kPrefix, row.name, errno);
            return;
        }
        // Until a later reset marks it pending again, the row is now skipped.
        row.flags = (row.flags & ~kResetPending) | kExportedEmpty;
    }
}

// Builds the assignment in new storage from area without installing it or touching the table; the
// caller owns the result, and it is null on allocation failure.
extern "C" char *trig_set_dynamic_ev(unsigned int index, const char *value, stg_area_t area) {
    const Row *row = row_of(index, "trig_set_dynamic_ev", __LINE__);
    if (row == nullptr) return nullptr;
    if (value == nullptr) {
        vob_read::invalid_arg(kModule, "trig_set_dynamic_ev", __LINE__);
        return nullptr;
    }
    const std::size_t size = assignment_size(*row, value);
    // The heap area takes stg_malloc; any other area allocates from that area.
    auto *made = static_cast<char *>(area == STG_AREA_HEAP ? stg_malloc(size) : stg_alloc(area, size));
    if (made != nullptr) std::snprintf(made, size, "%s%s=%s", kPrefix, row->name, value);
    return made;
}

extern "C" const char *trig_get_ev_str(unsigned int index) {
    const Row *row = row_of(index, "trig_get_ev_str", __LINE__);
    // This is the whole "HELVANE_<name>=<value>" string last installed, or null if the row was
    // never given a buffer.
    return row != nullptr ? row->buf : nullptr;
}

// Expands variable references in text and returns a copy in area. The intermediate string is freed
// with stg_free, and null means the expansion failed.
extern "C" char *trig_str_expand(const char *text, stg_area_t area) {
    char *expanded = nullptr;
    if (strutl_expand_evs(text, &expanded) != 0) return nullptr;
    char *copy = area == STG_AREA_HEAP ? stg_strdup(expanded) : stg_area_strdup(area, expanded);
    stg_free(expanded);
    return copy;
}
