// Derived objects by id string: the name part compared with the names the derived object is
// cataloged under.
#include <cstring>

#include "do_internal.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/do.h"
#include "vobstorlib/obj.h"

namespace {

using vob_do::is_do;
using vob_do::kModule;

constexpr size_t kNameSize = 1024;

// Both names copied and their separators made alike; a name that does not fit never matches.
bool same_name(const char *name_part, const char *cataloged) {
    char theirs[kNameSize];
    if (cataloged == nullptr || strutl_cpy_buf(sizeof theirs, theirs, cataloged) != 0) return false;
    strutl_xlate_pname_sep(theirs);
    return std::strcmp(name_part, theirs) == 0;
}

// The names of a derived object as the database handed them over, released when the object goes.
struct Names {
    db_db_h_t dbh = nullptr;
    db_dbid_t *directories = nullptr;
    ks_char_ptr_t *names = nullptr;
    int count = 0;
    ~Names() {
        if (directories != nullptr || names != nullptr) db_do_free_info(dbh, directories, names, count);
    }
};

}  // namespace

extern "C" tbs_status_t do_lookup_idstr(vob_vob_h_t vobh, tbs_dbid_t, const char *text, tbs_dbid_t *dobj,
                                        int *name_length) {
    constexpr const char *routine = "do_lookup_idstr";
    vob_read::trace_called(kModule, routine);
    *name_length = -1;
    if (dobj != nullptr) *dobj = 0;
    size_t length = 0;
    tbs_dbid_t object = 0;
    if (tbs_decode_do_pname(text, &length, &object) != 0) return TBS_ST_NOT_FOUND;
    *name_length = static_cast<int>(length);
    if (dobj == nullptr || vobh == nullptr) return TBS_ST_OK;

    const auto fail = [&](tbs_status_t status) {
        *name_length = -1;
        return status;
    };
    // A name part the name buffer cannot hold is refused, never compared cut short.
    if (length >= kNameSize) {
        vob_read::trace_failure(kModule, routine, __LINE__, false);
        return fail(TBS_ST_NAME_TOO_LONG);
    }
    const auto not_found = [&](int line) {
        vob_read::trace_failure(kModule, routine, line, true);
        return TBS_ST_NOT_FOUND;
    };
    if (object == 0) return not_found(__LINE__);
    int exists = 0;
    if (const tbs_status_t status = obj_exists(vobh, object, &exists); status != TBS_ST_OK) return fail(status);
    if (!exists) return not_found(__LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return fail(status);
    if (!is_do(mtype)) return not_found(__LINE__);

    char name_part[kNameSize] = {};
    std::memcpy(name_part, text, length);
    strutl_xlate_pname_sep(name_part);

    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return fail(status);
    bool found = false;
    {
        Names names;
        names.dbh = frame.dbh();
        const db_status_t db_status = db_do_get_info(frame.dbh(), object, &names.directories, &names.names,
                                                     &names.count, nullptr, nullptr, nullptr, nullptr);
        if (db_status != DB_OK) return fail(frame.fail_db(db_status, __LINE__));
        for (int i = 0; i < names.count && !found; ++i) found = same_name(name_part, names.names[i]);
    }
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return fail(status);
    if (found) {
        *dobj = object;
        return TBS_ST_OK;
    }
    return not_found(__LINE__);
}
