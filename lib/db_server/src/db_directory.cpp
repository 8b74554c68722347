// Procedure 23: the result encoder, which reads the names into the caller's buffer and the
// entries against them, and the call.
#include <cstring>

#include "db_procs_internal.h"
#include "dbwirelib/db_directory.h"
#include "dbx_frame.h"
#include "kssvclib/stg.h"

namespace {

// The names data: a length, then the bytes. A borrowed buffer is filled in place and never
// freed here; otherwise, or when the names do not fit it, decode allocates.
bool_t names_code(XDR *xdrs, db_nsdir_ver_next_entries_V3_back *r) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_FREE:
        if (!r->names_borrowed) {
            stg_free(r->names);
        }
        r->names = nullptr;
        r->names_len = 0;
        return 1;
    case KS_XDR_ENCODE:
        if (r->names_len > 0 && r->names == nullptr) {
            return 0;
        }
        return xdr_u_int(xdrs, &r->names_len) && (r->names_len == 0 || xdr_opaque(xdrs, r->names, r->names_len));
    default:
        break;
    }
    u_int length = 0;
    if (!xdr_u_int(xdrs, &length) || length > r->capacity || length > KS_XDR_UNBOUNDED_CAP) {
        return 0;
    }
    if (r->names_borrowed && length > r->names_room) {
        // Read past the caller's buffer into one of our own; the call then answers 14.
        r->names_borrowed = 0;
        r->names = nullptr;
    }
    if (!r->names_borrowed) {
        r->names = static_cast<char *>(stg_malloc(length));
        if (r->names == nullptr) {
            return 0;
        }
    }
    r->names_len = length;
    return length == 0 || xdr_opaque(xdrs, r->names, length);
}

// The position of an entry's name in the names data; false when the name does not start
// inside the data or has no terminator there.
bool name_position(const db_nsdir_ver_next_entries_V3_back *r, const char *name, u_int *position) {
    if (name == nullptr || r->names == nullptr || name < r->names || name >= r->names + r->names_len) {
        return false;
    }
    *position = static_cast<u_int>(name - r->names);
    return std::memchr(name, '\0', r->names_len - *position) != nullptr;
}

bool_t entry_fields(XDR *xdrs, tbs_dirent_t *entry) {
    return xdr_db_dbid_t(xdrs, &entry->object) && xdr_vob_nsdir_offset_t(xdrs, &entry->offset) &&
           xdr_u_int(xdrs, &entry->kind);
}

// The entries: a count (at most the bound), then per entry its name's position, object,
// offset and kind.
bool_t entries_code(XDR *xdrs, db_nsdir_ver_next_entries_V3_back *r) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_FREE:
        stg_free(r->entries);
        r->entries = nullptr;
        r->entries_len = 0;
        return 1;
    case KS_XDR_ENCODE:
        if (!xdr_u_int(xdrs, &r->entries_len) || (r->entries_len > 0 && r->entries == nullptr)) {
            return 0;
        }
        for (u_int i = 0; i < r->entries_len; ++i) {
            u_int position = 0;
            if (!name_position(r, r->entries[i].name, &position) || !xdr_u_int(xdrs, &position) ||
                !entry_fields(xdrs, &r->entries[i])) {
                return 0;
            }
        }
        return 1;
    default:
        break;
    }
    u_int count = 0;
    if (!xdr_u_int(xdrs, &count) || r->bound < 0 || count > static_cast<u_int>(r->bound) ||
        count > KS_XDR_UNBOUNDED_CAP / sizeof(tbs_dirent_t)) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    r->entries = static_cast<tbs_dirent_t *>(stg_malloc(sizeof(tbs_dirent_t) * count));
    if (r->entries == nullptr) {
        return 0;
    }
    std::memset(static_cast<void *>(r->entries), 0, sizeof(tbs_dirent_t) * count);
    r->entries_len = count;
    for (u_int i = 0; i < count; ++i) {
        u_int position = 0;
        if (!xdr_u_int(xdrs, &position) || position >= r->names_len ||
            std::memchr(r->names + position, '\0', r->names_len - position) == nullptr ||
            !entry_fields(xdrs, &r->entries[i])) {
            return 0;
        }
        r->entries[i].name = r->names + position;
    }
    return 1;
}

}  // namespace

extern "C" {

bool_t xdr_db_nsdir_ver_next_entries_V3_back(XDR *x, db_nsdir_ver_next_entries_V3_back *r) {
    return dbx::optional(x, &r->names_length, xdr_u_int) && xdr_u_int(x, &r->capacity) &&
           dbx::optional(x, &r->entry_count, xdr_int) && xdr_int(x, &r->bound) && xdr_db_status_t(x, &r->status) &&
           names_code(x, r) && entries_code(x, r) && dbx::optional(x, &r->end, xdr_int);
}

db_status_t db_nsdir_ver_next_entries(db_db_h_t dbh, ks_uint32_t dir_version, ks_uint32_t object,
                                      vob_nsdir_offset_t start, char *names, size_t names_size, u_int *names_length,
                                      tbs_dirent_t *entries, int most_wanted, int *entry_count, int *end) {
    db_nsdir_ver_next_entries_V3_over over{};
    over.dbh = dbh;
    over.dir_version = dir_version;
    over.object = object;
    over.start = start;
    over.names_size = names != nullptr ? names_size : 0;
    over.most_wanted = most_wanted;
    db_nsdir_ver_next_entries_V3_back back{};
    back.names = names;
    back.names_room = names != nullptr ? names_size : 0;
    back.names_borrowed = 1;
    dbx::Frame frame(23, "db_nsdir_ver_next_entries", "db_nsdir_ver_next_entries", dbx::client_of(dbh));
    if (!frame.call(&over, dbx::proc(xdr_db_nsdir_ver_next_entries_V3_over), &back,
                    dbx::proc(xdr_db_nsdir_ver_next_entries_V3_back))) {
        return frame.status();
    }
    if (!back.names_borrowed) {
        frame.fault(DB_NAME_TOO_LONG);
    } else {
        dbx::give_array(frame, entries, most_wanted, back.entries, back.entries_len, dbx::count_of(back.entry_count));
    }
    dbx::give_optional(names_length, back.names_length);
    dbx::give_optional(entry_count, back.entry_count);
    dbx::give_optional(end, back.end);
    return frame.finish(&back.status, &back, dbx::proc(xdr_db_nsdir_ver_next_entries_V3_back));
}

}  // extern "C"
