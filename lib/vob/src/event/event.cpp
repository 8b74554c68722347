// Events: the info record of one event, read by feature level, and its copies; the object and
// identifier text of an event; comments combined; the process-wide default event info.
#include <cstdio>
#include <cstring>

#include "../read_frame.h"
#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "kssvclib/clock.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"

namespace {

// Tag and source used by every trace and error report in this file.
constexpr vob_read::Module kModule{"vob/event", "lib/vob/event"};
// A decimal unsigned long needs at most 20 characters plus the terminator, so this buffer always
// holds the formatted dbid.
constexpr size_t kIdstrSize = 256;
constexpr size_t kNameSize = 256;

// Never freed: copies of an empty string point here.
char shared_empty[1] = "";

// Maps index 0 to 4 onto login, group, full name, host and comment, in that order. Callers that
// copy process names walk only indexes 0 to 3, so they never touch the comment.
char **strings_of(vob_event_info_t *info, int index) {
    char **fields[] = {&info->login_name, &info->group_name, &info->full_name, &info->host_name, &info->comment};
    return fields[index];
}
// Every loop over the strings uses this count, so a new string field must be added both here and
// to strings_of.
constexpr int kStrings = 5;

// Logs an out-of-memory error tagged with the caller's line and returns the status the callers
// pass on.
tbs_status_t no_memory(int line) {
    tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, kModule.source, line, 0);
    return TBS_ST_NO_MEMORY;
}

// Frees an info's strings according to its area. Database-owned strings (area STG_AREA_NULL) go
// back through db_event_free, and heap strings through stg_free. For any other area nothing is
// freed and the pointers stay set. Only the database branch uses vobh, so heap records may be
// released with a null handle.
tbs_status_t release(vob_vob_h_t vobh, vob_event_info_t *info) {
    if (info->area == STG_AREA_NULL) {
        db_db_h_t dbh = nullptr;
        if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_event_free(dbh, info); db_status != DB_OK) {
            return map_db_report_error(vobh, db_status);
        }
        // The pointers are nulled after the database free so the record keeps nothing that points
        // into freed database memory.
        for (int i = 0; i < kStrings; ++i) *strings_of(info, i) = nullptr;
        return TBS_ST_OK;
    }
    if (info->area == STG_AREA_HEAP) {
        for (int i = 0; i < kStrings; ++i) {
            char **field = strings_of(info, i);
            // Copies of empty strings share shared_empty, which must not be freed.
            if (*field != shared_empty) stg_free(*field);
            *field = nullptr;
        }
    }
    return TBS_ST_OK;
}

// The info of event by the VOB's feature level, its strings the database layer's (area word
// 0). Below level 7 the legacy record is read and its millionths are 0.
db_status_t read_info(db_db_h_t dbh, int level, tbs_dbid_t event, vob_event_info_t *info) {
    *info = vob_event_info_t{};
    if (level >= 7) return db_event_get_info(dbh, event, info);
    vob_event_legacy_info_t legacy{};
    const db_status_t db_status = db_event_legacy_get_info(dbh, event, &legacy);
    if (db_status != DB_OK) return db_status;
    tbs_vob_event_info_from_legacy(&legacy, info);
    return DB_OK;
}

// A name of the process, else the name of its SID (mode 1), else null.
const char *process_name(const char *known, int (*sid_to_name)(const credutl_sid_t *, int, size_t, char *),
                         const credutl_sid_t *sid, char (&buffer)[kNameSize]) {
    // A name the process already knows wins; the SID lookup runs only without one.
    if (known != nullptr) return known;
    // A failed lookup and an empty name both give null, so the field is left unset rather than
    // holding an empty string.
    if (sid_to_name(sid, 1, sizeof buffer, buffer) != 0 || buffer[0] == '\0') return nullptr;
    return buffer;
}

// The process-wide default identity; set tells whether info holds heap copies owned here.
struct DefaultEventInfo {
    bool set = false;
    vob_event_info_t info{};
};
DefaultEventInfo default_info;

}  // namespace

// A null record is a no-op; the record itself is never freed, only its strings.
extern "C" tbs_status_t event_info_free(vob_vob_h_t vobh, vob_event_info_t *info) {
    vob_read::trace_called(kModule, "event_info_free");
    if (info == nullptr) return TBS_ST_OK;
    return release(vobh, info);
}

// Copies every set string of info into area, then points info at the copies, so info is unchanged
// on any failure. An empty string is not copied but pointed at shared_empty. With free_old, the
// old strings are released first through their old area. Without it, the caller keeps owning them,
// as event_info_get_default does with the default's strings.
extern "C" tbs_status_t event_realloc(vob_vob_h_t vobh, vob_event_info_t *info, stg_area_t area, int free_old) {
    vob_read::trace_called(kModule, "event_realloc");
    if (area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kModule, "event_realloc", __LINE__, TBS_ST_FAILED);
    }
    char *copies[kStrings] = {};
    // Undoes the copies made so far; only heap copies are freed.
    const auto drop_copies = [&] {
        if (area != STG_AREA_HEAP) return;
        for (char *copy : copies) {
            if (copy != shared_empty) stg_free(copy);
        }
    };
    for (int i = 0; i < kStrings; ++i) {
        const char *old = *strings_of(info, i);
        if (old == nullptr) continue;
        // Example: with login "ann", group null and comment "", copies[0] is a new "ann",
        // copies[1] stays null and copies[4] is shared_empty.
        copies[i] = old[0] == '\0' ? shared_empty : stg_area_strdup(area, old);
        if (copies[i] == nullptr) {
            drop_copies();
            return no_memory(__LINE__);
        }
    }
    // Releasing before any pointer is replaced lets a failed release leave info intact while the
    // new copies are dropped.
    if (free_old) {
        if (const tbs_status_t status = release(vobh, info); status != TBS_ST_OK) {
            drop_copies();
            return status;
        }
    }
    // area changes together with the pointers so that a later release frees these copies the right
    // way.
    info->area = area;
    for (int i = 0; i < kStrings; ++i) *strings_of(info, i) = copies[i];
    return TBS_ST_OK;
}

// Clears info, then reads the event at the VOB's feature level under a read level. For any area
// but STG_AREA_HEAP, the strings are then copied into area and the database originals released. On
// any failure info is left empty.
extern "C" tbs_status_t event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area, vob_event_info_t *info) {
    constexpr const char *routine = "event_get_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *info = vob_event_info_t{};
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const db_status_t db_status = read_info(frame.dbh(), level, event, info); db_status != DB_OK) {
        *info = vob_event_info_t{};
        return frame.fail_db(db_status, __LINE__);
    }
    if (area != STG_AREA_HEAP) {
        if (const tbs_status_t status = event_realloc(vobh, info, area, 1); status != TBS_ST_OK) {
            // event_realloc leaves info unchanged when it fails, so the database strings still
            // need releasing here.
            release(vobh, info);
            *info = vob_event_info_t{};
            return frame.fail(status, __LINE__);
        }
    }
    return frame.end();
}

// Builds the calling process's info. Login and group fall back to SID lookups, full name and host
// are taken as reported, and a null name leaves its field null. The time comes from the VOB when
// vobh is given, else from the local clock.
extern "C" tbs_status_t event_info_get_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info) {
    constexpr const char *routine = "event_info_get_curr";
    vob_read::trace_called(kModule, routine);
    if (area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    *info = vob_event_info_t{};
    // Set before any copy so that the release after a failed copy frees with the right area.
    info->area = area;
    char login_buffer[kNameSize] = "";
    char group_buffer[kNameSize] = "";
    const char *names[] = {
        process_name(sysutl_myloginname(), sysutl_usid_to_user, sysutl_myusid(), login_buffer),
        process_name(sysutl_mygroupname(), sysutl_gsid_to_group, sysutl_mygsid(), group_buffer),
        sysutl_myfullname(),
        sysutl_myhostname(),
    };
    // Indexes 0 to 3 of names line up with strings_of's login, group, full name and host.
    for (int i = 0; i < 4; ++i) {
        if (names[i] == nullptr) continue;
        char *copy = stg_area_strdup(area, names[i]);
        if (copy == nullptr) {
            release(vobh, info);
            return no_memory(__LINE__);
        }
        *strings_of(info, i) = copy;
    }
    if (vobh != nullptr) return ob_get_time(vobh, &info->time);
    ks_clock_now(&info->time);
    return TBS_ST_OK;
}

extern "C" tbs_status_t event_get_obj(vob_vob_h_t vobh, tbs_dbid_t event, tbs_dbid_t *object, tbs_dbid_t *second) {
    constexpr const char *routine = "event_get_obj";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    db_dbid_t found_second = 0;
    if (const db_status_t db_status = db_event_get_obj(frame.dbh(), event, &found, &found_second);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    *object = found;
    *second = found_second;
    return frame.end();
}

// Formats the dbid as decimal, e.g. 42 as "42"; vobh is unused. A buffer too small for the text
// gives the too-long status.
extern "C" tbs_status_t event_get_idstr(vob_vob_h_t, tbs_dbid_t event, size_t size, char *buffer) {
    vob_read::trace_called(kModule, "event_get_idstr");
    char text[kIdstrSize];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(event));
    if (strutl_cpy_buf(size, buffer, text) != 0) return vob_read::too_long(kModule, __LINE__);
    return TBS_ST_OK;
}

// Parses text as a decimal dbid and proves the event exists by reading its info. event is written
// only when the event is found and is 0 on every other exit. quiet turns a malformed text into
// not-found without a message.
extern "C" tbs_status_t event_lookup_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *event) {
    constexpr const char *routine = "event_lookup_idstr";
    vob_read::trace_called(kModule, routine);
    *event = 0;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    unsigned long number = 0;
    // A dbid is 32 bits: a larger number names no event rather than another one.
    if (text == nullptr || strutl_strtoul(text, 10, &number) != 0 || number > 0xffffffffUL) {
        if (quiet) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, _event_vob_msg_table_adr(), EVENT_MSG_INVALID_ID, text != nullptr ? text : "");
        return TBS_ST_FAILED;
    }
    // Dbid 0 names no event, so it is not found without a database read.
    if (number == 0) return TBS_ST_NOT_FOUND;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_event_info_t info{};
    const db_status_t db_status = read_info(frame.dbh(), level, static_cast<tbs_dbid_t>(number), &info);
    if (db_status == DB_DBID_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    // The info was read only to prove the event exists; its strings are freed at once.
    db_event_free(frame.dbh(), &info);
    *event = static_cast<tbs_dbid_t>(number);
    return frame.end();
}

// APPEND puts old before new, INSERT puts new before old, and REPLACE keeps only new; a null input
// counts as empty. Example: old "fix" and new "more" give "fix\nmore", "more\nfix" and "more"
// respectively. An empty result comes back as a null out.
extern "C" tbs_status_t event_combine_comments(const char *old_comment, const char *new_comment, int mode,
                                               stg_area_t area, char **out) {
    constexpr const char *routine = "event_combine_comments";
    vob_read::trace_called(kModule, routine);
    if ((mode != EVENT_COMMENT_APPEND && mode != EVENT_COMMENT_INSERT && mode != EVENT_COMMENT_REPLACE) ||
        area == STG_AREA_NULL || out == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    const char *old_part = old_comment != nullptr ? old_comment : "";
    const char *new_part = new_comment != nullptr ? new_comment : "";
    const char *first = new_part;
    const char *second = "";
    if (mode == EVENT_COMMENT_APPEND) {
        first = old_part;
        second = new_part;
    } else if (mode == EVENT_COMMENT_INSERT) {
        second = old_part;
    }
    const size_t first_length = std::strlen(first);
    // The newline goes in only when both parts are non-empty and the first lacks a final newline.
    // Because both parts are non-empty, first_length is at least 1 and the index stays in range.
    const bool separate = mode != EVENT_COMMENT_REPLACE && *old_part != '\0' && *new_part != '\0' &&
                          first[first_length - 1] != '\n';
    char *joined = strutl_concat_area(area, first, separate ? "\n" : "", second, static_cast<const char *>(nullptr));
    if (joined == nullptr) return no_memory(__LINE__);
    const size_t length = std::strlen(joined);
    // Only one trailing newline is dropped: "note\n\n" becomes "note\n".
    if (length > 0 && joined[length - 1] == '\n') joined[length - 1] = '\0';
    // An empty result is freed when on the heap and returned as null, so callers see no comment
    // rather than an empty one.
    if (joined[0] == '\0') {
        if (area == STG_AREA_HEAP) stg_free(joined);
        joined = nullptr;
    }
    *out = joined;
    return TBS_ST_OK;
}

// Replaces the default with heap copies of the names and the seconds of time, whose microsecond
// part stays 0. login_name is required and the others may be null. The old default is cleared
// first, so a failed copy leaves no default at all.
extern "C" tbs_status_t event_info_set_default(const char *login_name, const char *group_name, const char *full_name,
                                               const char *host_name, struct timeval time) {
    constexpr const char *routine = "event_info_set_default";
    vob_read::trace_called(kModule, routine);
    if (login_name == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    event_info_clear_default();
    vob_event_info_t made{};
    made.area = STG_AREA_HEAP;
    made.time.tv_sec = time.tv_sec;
    const char *names[] = {login_name, group_name, full_name, host_name};
    for (int i = 0; i < 4; ++i) {
        if (names[i] == nullptr) continue;
        char *copy = stg_strdup(names[i]);
        if (copy == nullptr) {
            release(nullptr, &made);
            return no_memory(__LINE__);
        }
        *strings_of(&made, i) = copy;
    }
    // Only a fully built record becomes the default.
    default_info.info = made;
    default_info.set = true;
    return TBS_ST_OK;
}

// NOT_FOUND when no default is set, checked before the arguments. With a vobh, acc_check_setevent
// must pass first; a null vobh skips that check.
extern "C" tbs_status_t event_info_get_default(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info) {
    constexpr const char *routine = "event_info_get_default";
    vob_read::trace_called(kModule, routine);
    if (!default_info.set) return TBS_ST_NOT_FOUND;
    if (info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    // Recording events under another identity needs the VOB owner or a privileged user.
    if (vobh != nullptr) {
        if (const tbs_status_t status = acc_check_setevent(vobh); status != TBS_ST_OK) return status;
    }
    *info = default_info.info;
    // free_old is 0 because info's strings are still the default's own. The default keeps them and
    // info gets copies in area; an area of STG_AREA_NULL is refused here.
    if (const tbs_status_t status = event_realloc(nullptr, info, area, 0); status != TBS_ST_OK) {
        // The record must not be left pointing at the default's own strings.
        *info = vob_event_info_t{};
        return status;
    }
    return TBS_ST_OK;
}

// Frees the default's heap strings and marks it unset; with no default set it does nothing.
extern "C" tbs_status_t event_info_clear_default(void) {
    vob_read::trace_called(kModule, "event_info_clear_default");
    if (default_info.set) {
        release(nullptr, &default_info.info);
        default_info = DefaultEventInfo{};
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t event_info_get_def_or_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info) {
    vob_read::trace_called(kModule, "event_info_get_def_or_curr");
    // When set, the default replaces the process identity, including the access check
    // event_info_get_default makes.
    if (default_info.set) return event_info_get_default(vobh, area, info);
    return event_info_get_curr(vobh, area, info);
}
