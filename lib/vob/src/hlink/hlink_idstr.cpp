// Hyperlink identity strings: "<hyperlink type>@<dbid>@<VOB mount directory>", and hyperlinks
// by their short form "<hyperlink type>@<dbid>".
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbwirelib/db_object_procs.h"
#include "hlink_internal.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"

using hlink_internal::kModule;

namespace {

constexpr std::size_t kIdstrSize = 1024;

}  // namespace

namespace {

// The short form's parse; *end (may be null) just after the number.
bool parse_short(const char *text, char (&name)[hlink_internal::kTypeNameSize], int *number, const char **end) {
    const char *at = std::strchr(text, '@');
    // The type name is the text before the first '@'. It must be non-empty and shorter than
    // kTypeNameSize so it fits with its terminator.
    if (at == nullptr || at == text || static_cast<std::size_t>(at - text) >= hlink_internal::kTypeNameSize) {
        return false;
    }
    const char *digits = at + 1;
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) ++digits;
    if (*digits == '+' || *digits == '-') ++digits;
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    char *after = nullptr;
    const long value = std::strtol(at + 1, &after, 10);
    // long may be wider than int, so values outside int's range are rejected as well as strtol
    // overflow.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    std::memcpy(name, text, static_cast<std::size_t>(at - text));
    name[at - text] = '\0';
    *number = static_cast<int>(value);
    // For "T@42@/vobs/x", *end points at "@/vobs/x".
    if (end != nullptr) *end = after;
    return true;
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether number names a hyperlink of the type called type_name in vobh: 0, 1002 or a
// failure.
tbs_status_t check_named_hlink(vob_vob_h_t vobh, const char *type_name, tbs_dbid_t candidate) {
    // The level is opened under the "hlink_lookup_idstr" name, whichever lookup called it.
    vob_read::Level level(vobh, kModule, "hlink_lookup_idstr");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const db_status_t db_status = db_obj_get_mtype(level.dbh(), candidate, &mtype); db_status != DB_OK) {
        // A dbid missing from the database counts as not found rather than as a database failure.
        return db_status == DB_DBID_NOT_FOUND ? level.not_found() : level.fail_db(db_status, __LINE__);
    }
    if (mtype != VOB_MTYPE_HLINK) return level.not_found();
    tbs_dbid_t named_type = 0;
    // The candidate must be a hyperlink, and its own type must be the type that type_name resolves
    // to. A type name that resolves to nothing is also not found.
    if (const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_HLINK_TYPE, type_name, &named_type);
        status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? level.not_found() : level.fail(status, __LINE__);
    }
    tbs_dbid_t own_type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, candidate, &own_type); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (own_type != named_type) return level.not_found();
    return level.end();
}

}  // namespace

bool hlink_parse_short_idstr(const char *text, char (&name)[hlink_internal::kTypeNameSize], int *number) {
    return parse_short(text, name, number, nullptr);
}

// Returns 0 if the text is unparsable or the path is too long. Returns 2 for type and number with
// the path defaulted to ".", and 3 when a path follows.
int hlink_parse_idstr(const char *text, char (&name)[hlink_internal::kTypeNameSize], int *number,
                      char (&path)[kIdstrPathSize]) {
    const char *end = nullptr;
    if (!parse_short(text, name, number, &end)) return 0;
    const char *start = end;
    if (*start == '@') {
        ++start;
        while (is_blank(*start)) ++start;
    }
    // "T@5", "T@5x" and "T@5@ " all yield 2 and ".". Text after the number is ignored unless it
    // starts with '@'.
    if (*end != '@' || *start == '\0') {
        std::strcpy(path, ".");
        return 2;
    }
    const char *stop = start;
    while (*stop != '\0' && !is_blank(*stop)) ++stop;
    const auto length = static_cast<std::size_t>(stop - start);
    if (length >= kIdstrPathSize) return 0;
    std::memcpy(path, start, length);
    path[length] = '\0';
    return 3;
}

extern "C" tbs_status_t hlink_get_idstr(vob_vob_h_t vobh, tbs_dbid_t hlink, size_t size, char *buffer) {
    vob_read::trace_called(kModule, "hlink_get_idstr");
    if (vobh == nullptr || buffer == nullptr) return vob_read::invalid_arg(kModule, "hlink_get_idstr", __LINE__);
    vob_read::Level level(vobh, kModule, "hlink_get_idstr");
    // The id is built in order: the hyperlink's type, then that type's name, then the VOB mount
    // directory. Any failure ends the level at the failing line.
    if (const tbs_status_t status = hlink_internal::start_checked(level, vobh, "hlink_get_idstr", __LINE__, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, hlink, &type); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char name[hlink_internal::kTypeNameSize];
    if (const tbs_status_t status = map_obj_get_name(vobh, type, sizeof name, name); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const char *mount_dir = nullptr;
    if (const tbs_status_t status = map_get_mount_dir_pname(vobh, 0, 1, &mount_dir); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char idstr[kIdstrSize];
    // The dbid is printed as an int, matching what the parsers read back.
    const int written = std::snprintf(idstr, sizeof idstr, "%s@%d@%s", name, static_cast<int>(hlink), mount_dir);
    // A too-long result is reported if snprintf truncated the text, or if strutl_cpy_buf returns
    // nonzero for the caller's size.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof idstr || strutl_cpy_buf(size, buffer, idstr) != 0) {
        return level.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t hlink_lookup_short_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *hlink) {
    // Traced under the name the identity-string reads share.
    if (const tbs_status_t status = vob_read::enter(kModule, "hlink_lookup_idstr", __LINE__, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    char type_name[hlink_internal::kTypeNameSize];
    int number = 0;
    // The text is what a user typed: a name too long for the buffer is as unparsable as a
    // text without "@" and a number.
    if (text == nullptr || !hlink_parse_short_idstr(text, type_name, &number)) {
        // With quiet set, unparsable text gives not-found and no message. Otherwise the error is
        // printed and the call fails.
        if (quiet) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_INVALID_ID, text != nullptr ? text : "");
        return TBS_ST_FAILED;
    }
    // Number 0 is not found without touching the database. Other numbers, negative ones included,
    // are checked by check_named_hlink.
    if (number == 0) return TBS_ST_NOT_FOUND;
    const auto candidate = static_cast<tbs_dbid_t>(number);
    if (const tbs_status_t status = check_named_hlink(vobh, type_name, candidate); status != TBS_ST_OK) return status;
    *hlink = candidate;
    return TBS_ST_OK;
}

extern "C" tbs_status_t hlink_lookup_idstr(const char *text, vob_vob_h_t vobh, vob_vob_h_t *found_vobh,
                                           tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_lookup_idstr";
    vob_read::trace_called(kModule, routine);
    if (found_vobh == nullptr || hlink == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *found_vobh = nullptr;
    *hlink = 0;
    char type_name[hlink_internal::kTypeNameSize];
    char path[kIdstrPathSize];
    int number = 0;
    // What a user typed: parts too long for their buffers make the text unparsable.
    if (text == nullptr || hlink_parse_idstr(text, type_name, &number, path) == 0) {
        // Here vobh is used only to decide quietness: a non-null vobh makes unparsable text a
        // silent not-found.
        if (vobh != nullptr) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_INVALID_ID, text != nullptr ? text : "");
        return TBS_ST_FAILED;
    }
    // A zero or negative number can never name a hyperlink here, so no VOB lookup is done.
    if (number <= 0) return TBS_ST_NOT_FOUND;
    vob_vob_h_t named = nullptr;
    // The path is tried first as a mount pathname, then as a VOB tag. The default "." goes through
    // the same lookups.
    if (map_mount_pname_to_vobh(path, 0, 1, &named) != TBS_ST_OK || named == nullptr) {
        // named is reset so that a value left by the failed first lookup cannot reach the tag
        // lookup.
        named = nullptr;
        if (map_vobtag_to_vobh(path, 1, &named) != TBS_ST_OK || named == nullptr) return TBS_ST_NOT_FOUND;
    }
    const auto candidate = static_cast<tbs_dbid_t>(number);
    // The outputs stay zeroed unless the candidate checks out as a hyperlink of the named type.
    if (const tbs_status_t status = check_named_hlink(named, type_name, candidate); status != TBS_ST_OK) {
        return status;
    }
    *found_vobh = named;
    *hlink = candidate;
    return TBS_ST_OK;
}
