// The build-record writer's own helpers. Its messages and traces are formatted with the prefix
// of their kind and written to standard error, flushed after each.
#ifndef CM_BLDR_VOB_INTERNAL_H
#define CM_BLDR_VOB_INTERNAL_H

#include <cstdio>

#include "cm/bldr_vob.h"
#include "kssvclib/imsg_type.h"
#include "tbs_ids.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"
#include "tbs_status.h"

namespace bldr_vob {

inline constexpr char kTag[] = "bldr_vob";
inline constexpr size_t kMessageSize = 5115;

inline bool traced(int level) { return imsg_should_trace(kTag, level) != 0; }

template <typename... Args>
void say_in(const imsg_msg_table_t *catalog, int kind, int index, Args... args) {
    static char buffer[kMessageSize];  // the writer is not reentrant
    if (imsg_snprintf_type(kind, buffer, sizeof buffer, catalog, index, args...) < 0) return;
    std::fputs(buffer, stderr);
    std::fflush(stderr);
}

template <typename... Args>
void say(int kind, int index, Args... args) {
    say_in(_bldr_vob_cm_msg_table_adr(), kind, index, args...);
}

// After a call answered status for vobh: when that is 1020 (locked against writes) and
// "HVANE_BLD_NOWAIT" is not set, waits for the unlock ("HVANE_BLD_WAIT_NUSERS": only for a
// lock that excludes the caller) and returns true: the call is to be made once more.
bool waited_for_unlock(tbs_status_t status, vob_vob_h_t vobh);

// What a new record in a VOB is made of: the derived objects it is for, its sub-records, and
// the hashes that tell whether an existing record for the same objects is the same record.
struct NewRecord {
    const char *host;
    const char *stg_path;
    const tbs_uuid_t *view;
    const tbs_oid_t *dos;
    int do_count;
    const char *first_name;  // the first derived object's pathname, or null
    const tbs_dbid_t *subs;
    int sub_count;
    uint32_t pdep_hash;
    uint32_t script_hash;
    const tbs_cr_dep_hash_t *deps;
    int dep_count;
};

// Creates the record in the VOB (a locked VOB waited for once). When the VOB has a record for
// these objects already, it is used if it matches (or cannot be read to compare: warning) and
// *used_existing is set; one that differs is reported and gives 1001. Other failures are
// returned as the VOB answers them.
tbs_status_t create_record(vob_vob_h_t vobh, const NewRecord &record, tbs_dbid_t *crh, bool *used_existing);

// A trace (kind 8) whose format is given directly, when "bldr_vob" is traced at level.
template <typename... Args>
void detail(int level, const char *format, Args... args) {
    if (traced(level)) imsg_print(IMSG_TRACE, _bldr_vob_cm_msg_table_adr(), IMSG_LITERAL, format, args...);
}

// The text form of an identifier, for messages.
struct OidText {
    explicit OidText(const tbs_oid_t &oid) { tbs_oid_to_str(&oid, text); }
    char text[TBS_ID_STR_SIZE];
};

// Owners of what a call makes and releases on every road.
struct AreaDeleter {
    void operator()(stg_area_s *area) const { stg_delete_area(area); }
};
struct GroupsDeleter {
    void operator()(list_t *groups) const { bldr_vob_free_do_group_list(groups); }
};

// Gives the view objects of the descriptors (count bldr_vob_do_desc_t pointers) that have meta
// type 23 the non-shareable meta type 26; the first failure ends it and is returned.
tbs_status_t make_non_shareable(list_t *descs, int count);

// Traces (kind 8) a text of the catalog when "bldr_vob" is traced at level.
template <typename... Args>
void trace(int level, int index, Args... args) {
    if (traced(level)) say(IMSG_TRACE, index, args...);
}

// Waits for the count derived objects to appear in the VOB: each is looked for up to 5 times,
// a second apart on the one clock; the wait ends at the first that never appears. True when
// all appeared.
bool sleepy_wait(vob_vob_h_t vobh, const tbs_oid_t *dos, int count);

// The tag of the view from the registry (its first tag entry); 1008 for a null view or when
// the registry has no tag entry for it.
tbs_status_t view_tag(const tbs_uuid_t *view, size_t size, char *tag);

}  // namespace bldr_vob

#endif
