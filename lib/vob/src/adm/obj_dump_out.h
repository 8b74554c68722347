// The line shapes of the object dump ("vob/obj" catalog) and the common texts between them,
// and what the dump's sections share.
#ifndef VOBSTORLIB_SRC_ADM_OBJ_DUMP_OUT_H
#define VOBSTORLIB_SRC_ADM_OBJ_DUMP_OUT_H

#include <cstdint>
#include <string>

#include "../read_frame.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_msg.h"

namespace objdump {

inline constexpr vob_read::Module kObj{"vob/obj", "lib/vob/obj_dump"};
// Internal errors of the dump are logged under "vob".
inline constexpr vob_read::Module kVob{"vob", kObj.source};

inline void shape(int index, auto... args) { imsg_print(IMSG_PLAIN, _obj_vob_msg_table_adr(), index, args...); }
inline void common(int index, auto... args) { imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), index, args...); }

inline void end() { common(TBS_MSG_LINE_END); }
inline void spacer() { common(TBS_MSG_SPACER); }
inline void gap() { common(TBS_MSG_GAP); }
inline void separator() { common(TBS_MSG_SEPARATOR); }
inline void text(const char *value) { common(TBS_MSG_TEXT, value); }
inline void block(const char *value) { common(TBS_MSG_TEXT_LINE, value); }

inline const char *nz(const char *value) { return value != nullptr ? value : ""; }

inline void heading(const char *key) { shape(OBJ_MSG_DUMP_HEADING, key); }
inline void pair(const char *key, const char *value) { shape(OBJ_MSG_DUMP_PAIR, key, nz(value)); }
inline void quoted(const char *key, const char *value) { shape(OBJ_MSG_DUMP_QUOTED, key, nz(value)); }
inline void long_pair(const char *key, unsigned long value) { shape(OBJ_MSG_DUMP_LONG, key, value); }
inline void listed(unsigned dbid, const char *name) { shape(OBJ_MSG_DUMP_LISTED, dbid, nz(name)); }
inline void signed_pair(const char *key, int value) { shape(OBJ_MSG_DUMP_SIGNED, key, value); }
inline void hex_pair(const char *key, unsigned value) { shape(OBJ_MSG_DUMP_HEX, key, value); }
inline void u64_pair(const char *key, std::uint64_t value) { shape(OBJ_MSG_DUMP_U64, key, value); }
inline void upair(const char *key, unsigned value) { shape(OBJ_MSG_DUMP_UNSIGNED, key, value); }
inline void wide_pair(const char *key, unsigned value) { shape(OBJ_MSG_DUMP_WIDE, key, value); }
inline void number(unsigned value) { shape(OBJ_MSG_DUMP_NUMBER, value); }
inline void view_triple(const char *key, const char *host, const char *path, const char *uuid) {
    shape(OBJ_MSG_DUMP_VIEW, key, nz(host), nz(path), nz(uuid));
}

std::string oid_text(const tbs_oid_t &oid);
std::string uuid_text(const tbs_uuid_t &uuid);
std::string short_date(std::int64_t time);
// The object's name (256 bytes), or "???" when it cannot be read.
std::string name_or_unknown(vob_vob_h_t vobh, tbs_dbid_t dbid);

// Walks a batch iterator: next(cursor, batch, count) fills up to N items; each(item) prints
// one. A failure closes the cursor and returns the status.
template <class T, int N, class Next, class Each>
tbs_status_t walk(vob_vob_h_t vobh, Next &&next, Each &&each) {
    ob_cursor_t *cursor = nullptr;
    do {
        T batch[N]{};
        int count = 0;
        if (const tbs_status_t status = next(&cursor, batch, &count); status != TBS_ST_OK) {
            (void)ob_cursor_close(vobh, &cursor);
            return status;
        }
        for (int i = 0; i < count; ++i) {
            if (const tbs_status_t status = each(batch[i]); status != TBS_ST_OK) {
                (void)ob_cursor_close(vobh, &cursor);
                return status;
            }
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// A list of listed objects from a dbid iterator in batches of 8: heading and line end before
// the first item; each as spacer, listed object, line end.
template <class Next>
tbs_status_t listed_objects(vob_vob_h_t vobh, const char *title, Next &&next) {
    bool first = true;
    return walk<tbs_dbid_t, 8>(vobh, next, [&](tbs_dbid_t dbid) {
        if (first) {
            heading(title);
            end();
            first = false;
        }
        spacer();
        listed(dbid, name_or_unknown(vobh, dbid).c_str());
        end();
        return TBS_ST_OK;
    });
}

// The sections of the dump that are not version-tree objects.
tbs_status_t type_section(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int contents);
tbs_status_t replica_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t pool_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t domain_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t user_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t activity_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t checkpoint_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t cset_activity_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t stream_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t project_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t baseline_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t component_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t folder_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t timeline_section(vob_vob_h_t vobh, tbs_dbid_t dbid);
// The object's tasks, with the heading "tasks" before every batch of 8.
tbs_status_t tasks(vob_vob_h_t vobh, tbs_dbid_t dbid);

}  // namespace objdump

#endif
