// Container helpers shared by every checker session.
//
// The VOB server's container check reports only "missing" and "misprotected"; the corrupt
// states of ck_cont_state_t are kept for the sessions that test them, but no check of ours
// gives them.
#include "vobstorlib/ck.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ck_msg.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/strutl.h"
#include "../read_frame.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"

namespace {

constexpr vob_read::Module kModule{"vob/ck_utl", "lib/vob/ck_utl"};
constexpr std::size_t kPathSize = 1024;
constexpr std::size_t kStateTextSize = 1024;
constexpr std::size_t kProtBuckets = 512;
// A container name accepted as correctly placed whatever directory is expected.
constexpr const char *kBogusRelocation = "..bogus-temporary-relocate-container..";
// The object whose lock ck_utl_is_vob_locked reads as the VOB's own lock.
constexpr tbs_dbid_t kVobObject = 1;
// Bits of the server's container state that ck_utl_pstate2cstate translates.
constexpr uint32_t kServerMissing = 0x1;
constexpr uint32_t kServerMisprotected = 0x2;

// Appends word to the shared state buffer, putting the catalog's gap text before it when the
// buffer is not empty. snprintf truncates at kStateTextSize instead of overrunning the buffer.
void append_word(char *text, const char *word) {
    const std::size_t used = std::strlen(text);
    if (used != 0) imsg_snprintf(text + used, kStateTextSize - used, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_GAP);
    const std::size_t now = std::strlen(text);
    std::snprintf(text + now, kStateTextSize - now, "%s", word);
}

void append_catalog_word(char *text, int index) {
    char word[128];
    imsg_snprintf(word, sizeof word, _ck_pool_vob_msg_table_adr(), index);
    append_word(text, word);
}

}  // namespace

// Only the missing and misprotected server bits are carried over and any other server bit is
// dropped, so state is 0 when neither is set.
extern "C" tbs_status_t ck_utl_pstate2cstate(uint32_t server_state, ck_cont_state_t *state) {
    *state = 0;
    if ((server_state & kServerMisprotected) != 0) *state |= CK_CONT_MISPROTECTED;
    if ((server_state & kServerMissing) != 0) *state |= CK_CONT_MISSING;
    return TBS_ST_OK;
}

// The result lives in a static buffer that each call overwrites, so it must be used or copied
// before the next call. The words always come in the same order: state MISSING plus an unknown bit
// gives "missing", the gap, then "unrecognized".
extern "C" const char *ck_utl_cont_state_to_str(ck_cont_state_t state) {
    static char text[kStateTextSize];
    text[0] = '\0';
    if ((state & CK_CONT_MISPROTECTED) != 0) append_catalog_word(text, CK_POOL_WORD_MISPROTECTED);
    if ((state & CK_CONT_MISSING) != 0) append_catalog_word(text, CK_POOL_WORD_MISSING);
    if ((state & ~(CK_CONT_MISPROTECTED | CK_CONT_MISSING)) != 0) append_catalog_word(text, CK_POOL_WORD_UNRECOGNIZED);
    return text;
}

// Interns protection descriptions: it returns the stored copy and sets *known when the text was
// seen before. Once the stored bytes pass CK_PROT_INFO_MAX_BYTES, new text is no longer stored and
// the shared table-full text comes back with *full set. A null or empty description returns null
// and leaves *known and *full untouched.
extern "C" const char *ck_utl_add_fs_cont_prot_info(hash_table_t **table, size_t *size, const char *description,
                                                    int *known, int *full) {
    if (description == nullptr || description[0] == '\0') return nullptr;
    *known = 0;
    *full = 0;
    // The table-full text is stored first: its slot is found again by its text.
    char full_text[256];
    imsg_snprintf(full_text, sizeof full_text, _ck_pool_vob_msg_table_adr(), CK_POOL_PROT_TABLE_FULL);
    void *slot = nullptr;
    if (*table == nullptr) {
        *table = hash_str_create(kProtBuckets, sizeof(char *), 0);
        // If making the table fails, null is returned and *table stays null, so a later call tries
        // again.
        if (*table == nullptr) return nullptr;
        *size = 0;
        if (hash_str_enter(*table, full_text, &slot) < 0) return nullptr;
        *static_cast<char **>(slot) = stg_strdup(full_text);
    }
    // The limit is checked before adding, so the last text stored can push the total past it; the
    // table-full text itself is not counted in *size.
    if (*size > CK_PROT_INFO_MAX_BYTES) {
        *full = 1;
        return *static_cast<char **>(hash_str_lookup(*table, full_text));
    }
    const int entered = hash_str_enter(*table, description, &slot);
    if (entered < 0) return nullptr;
    auto *stored = static_cast<char **>(slot);
    // A duplicate adds nothing to *size.
    if (entered == 1) {
        *known = 1;
        return *stored;
    }
    *stored = stg_strdup(description);
    *size += std::strlen(description) + 1;
    return *stored;
}

// Frees every stored copy, the table-full text included, then the table itself; with a null table
// only the outputs are reset.
extern "C" void ck_utl_free_fs_cont_prot_info(hash_table_t **table, size_t *size) {
    if (*table != nullptr) {
        hash_cursor_t cursor = HASH_CURSOR_INIT;
        while (const hash_str_entry_t *entry = hash_str_next(*table, &cursor)) {
            stg_free(*static_cast<char **>(entry->value));
        }
        hash_delete_ht(*table);
    }
    *table = nullptr;
    *size = 0;
}

extern "C" void ck_utl_report_ref_cont_problems(uint32_t check_flags, int no_frame, const char *object_name,
                                                const char *pool_pname, const char *cont_pname,
                                                ck_cont_state_t state, const char *prot_description) {
    // Nothing is printed for a container with no problems, or when neither of the two low bits of
    // check_flags is set; the protection description also needs bit 0x2.
    if (state == 0 || (check_flags & 0x3u) == 0) return;
    // With no_frame set, both the header and the closing dashed line are left out.
    if (no_frame == 0) imsg_print(IMSG_PLAIN, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_PROBLEM_REPORT);
    if (object_name != nullptr && object_name[0] != '\0') {
        imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, object_name);
    }
    std::string path;
    // Pool and container names are joined with a backslash: pool "p" and container "c" print
    // "p\c", and with no pool only the container name is printed.
    if (pool_pname != nullptr && pool_pname[0] != '\0') path = std::string(pool_pname) + "\\";
    path += cont_pname != nullptr ? cont_pname : "";
    imsg_print(IMSG_PLAIN, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_CONT_LINE, path.c_str(), ck_utl_cont_state_to_str(state));
    if (prot_description != nullptr && prot_description[0] != '\0' && (check_flags & 0x2u) != 0) {
        imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, prot_description);
    }
    if (no_frame == 0) imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "----------\n");
}

extern "C" tbs_status_t ck_utl_cont_is_referenced(vob_vob_h_t vobh, const char *cont_pname, int *referenced) {
    static constexpr const char *kRoutine = "ck_utl_cont_is_referenced";
    *referenced = 0;
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    const db_status_t db_status = db_container_lookup(level.dbh(), cont_pname, &found);
    // DB_NOT_FOUND is a normal answer meaning the container is unreferenced; any other database
    // error ends the level with a failure.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *referenced = db_status == DB_OK ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t ck_utl_is_correct_cont_dir(const char *expected_dir, const char *cont_pname, int *correct) {
    *correct = 0;
    char path[kPathSize];
    // Names of kPathSize bytes or more are rejected before anything is copied.
    if (std::strlen(cont_pname) >= sizeof path) return vob_read::too_long(kModule, __LINE__);
    std::strcpy(path, cont_pname);
    // Slashes are turned into backslashes in the copy, so a forward-slash name still matches a
    // backslash expected_dir by prefix. The bogus relocation name is compared against the name as
    // given.
    for (char *c = path; *c != '\0'; ++c) {
        if (*c == '/') *c = '\\';
    }
    if (std::strncmp(path, expected_dir, std::strlen(expected_dir)) == 0 ||
        std::strcmp(cont_pname, kBogusRelocation) == 0) {
        *correct = 1;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t ck_utl_is_vob_locked(vob_vob_h_t vobh, int quiet, int *locked) {
    *locked = 0;
    vob_lock_info_t lock{};
    // Any lock on the VOB object counts as locked; the lock details are freed without being looked
    // at.
    const tbs_status_t status = obj_get_lock(vobh, kVobObject, STG_AREA_HEAP, &lock);
    // Having no lock is not an error: the result is OK with *locked 0, plus a message unless quiet
    // is set.
    if (status == TBS_ST_NOT_FOUND) {
        if (quiet == 0) {
            imsg_print(IMSG_ERROR, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_VOB_NOT_LOCKED, map_get_any_vob_name(vobh));
        }
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    ob_free_lock_info(vobh, &lock);
    *locked = 1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t ck_utl_obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t object, const char *view, size_t size,
                                           char *buffer) {
    // The buffer is emptied first, so it is empty on every path that does not produce a name.
    if (size > 0) buffer[0] = '\0';
    // With no handle or no view, nothing is looked up and the result is OK with an empty buffer.
    if (vobh == nullptr || view == nullptr || view[0] == '\0') return TBS_ST_OK;
    // A lookup is refused while a database transaction is open.
    if (map_db_trans_in_progress(vobh)) return vob_read::internal_error(kModule, __LINE__);
    // A failed lookup is not reported: the caller gets OK and an empty name.
    if (obj_to_pname(vobh, object, view, 1, 0, 0, 0, size, buffer) != TBS_ST_OK && size > 0) buffer[0] = '\0';
    return TBS_ST_OK;
}
