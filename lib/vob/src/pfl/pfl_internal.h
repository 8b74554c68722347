// Shared by the modules of the process layer: holders of records and lists read with area 1,
// the step of the batch readers, the checks of the inner list writes, and the creation of a
// named process-layer object in the logged-write frame; the names and replayed parents of
// the folder tree.
#ifndef VOBSTORLIB_SRC_PFL_PFL_INTERNAL_H
#define VOBSTORLIB_SRC_PFL_PFL_INTERNAL_H

#include <cstring>
#include <string>
#include <vector>

#include "../proc/process_write.h"
#include "../ob/ob_cursor_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_folder.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

// Routines of the process layer that are not exported.
extern "C" {
// The project's stream templates, over the cursor protocol.
tbs_status_t pfl_project_next_child_stream_templates(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor,
                                                     int max, tbs_dbid_t *templates, int *count);
}

namespace pfl_internal {

// A record read with area 1 by Get, released by Free when the object goes.
template <class Info, tbs_status_t (*Get)(vob_vob_h_t, tbs_dbid_t, stg_area_t, Info *),
          tbs_status_t (*Free)(vob_vob_h_t, Info *)>
class HeapRecord {
public:
    explicit HeapRecord(vob_vob_h_t vobh) : vobh_(vobh) {}
    HeapRecord(const HeapRecord &) = delete;
    HeapRecord &operator=(const HeapRecord &) = delete;
    ~HeapRecord() {
        if (read_) Free(vobh_, &info_);
    }
    tbs_status_t read(tbs_dbid_t object) {
        const tbs_status_t status = Get(vobh_, object, STG_AREA_HEAP, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    const Info &info() const { return info_; }

private:
    vob_vob_h_t vobh_;
    Info info_{};
    bool read_ = false;
};

// A list read with area 1 by Get, released by Free when the object goes (or by release).
template <class Entry, tbs_status_t (*Get)(vob_vob_h_t, tbs_dbid_t, stg_area_t, Entry **, u_int *),
          tbs_status_t (*Free)(vob_vob_h_t, Entry *, u_int)>
class HeapList {
public:
    explicit HeapList(vob_vob_h_t vobh) : vobh_(vobh) {}
    HeapList(const HeapList &) = delete;
    HeapList &operator=(const HeapList &) = delete;
    ~HeapList() { release(); }
    tbs_status_t read(tbs_dbid_t owner) { return Get(vobh_, owner, STG_AREA_HEAP, &entries_, &count_); }
    // Releases the list now; the release's status.
    tbs_status_t release() {
        Entry *entries = entries_;
        entries_ = nullptr;
        return entries != nullptr ? Free(vobh_, entries, count_) : TBS_ST_OK;
    }
    const Entry *begin() const { return entries_; }
    const Entry *end() const { return entries_ + (entries_ != nullptr ? count_ : 0); }
    u_int count() const { return entries_ != nullptr ? count_ : 0; }

private:
    vob_vob_h_t vobh_;
    Entry *entries_ = nullptr;
    u_int count_ = 0;
};

// What a batch reader does with the database's not-found answer.
enum class NotFound {
    kept,          // the cursor kept, 1002 without a message
    missing_data,  // the same after the "vob" catalog's missing-data error
    failure,       // a failure like any other
};

// A batch reader of a module over the lists of owners of owner_mtype (0: a list of the whole
// VOB, without an owner).
struct BatchReader {
    const vob_read::Module &module;
    const char *routine;
    vob_mtype_t owner_mtype;
    NotFound not_found = NotFound::kept;
    bool count_kept_on_failure = false;  // a failure leaves the caller's count as it was
};

// One call of a batch reader under the cursor rule: the handle, cursor slot, items and count
// are required, and the owner too unless the list is the whole VOB's (1072); the owner's
// meta type is checked while failure tracing is on. call(dbh, &server_cursor, &served) runs
// the procedure. A failure other than a kept not-found answer sets the count to 0 (unless
// the reader keeps it) and leaves the cursor for ob_cursor_close.
template <class Item, class Call>
tbs_status_t next_batch(vob_vob_h_t vobh, const BatchReader &reader, int line, tbs_dbid_t owner, ob_cursor_t **cursor,
                        const Item *items, int *count, Call call) {
    const vob_read::Module &module = reader.module;
    vob_read::trace_called(module, reader.routine);
    const bool owned = reader.owner_mtype != 0;
    if (count != nullptr && !reader.count_kept_on_failure) *count = 0;
    if (count == nullptr || vobh == nullptr || cursor == nullptr || items == nullptr || (owned && owner == 0)) {
        return vob_read::invalid_arg(module, reader.routine, line);
    }
    const int kept = *count;
    const auto failed = [&](tbs_status_t status) {
        *count = reader.count_kept_on_failure ? kept : 0;
        return status;
    };
    if (owned) {
        if (const tbs_status_t status =
                vob_read::check_object(vobh, module, reader.routine, line, owner, {reader.owner_mtype});
            status != TBS_ST_OK) {
            return failed(status);
        }
    }
    tbs_status_t status = TBS_ST_OK;
    if (!ob_cursor_enter(vobh, cursor, count, &status)) return status;
    vob_read::Level level(vobh, module, reader.routine);
    if (status = level.start(); status != TBS_ST_OK) return failed(status);
    int served = 0;
    const db_status_t db_status = call(level.dbh(), &(*cursor)->db_cursor, &served);
    if (db_status == DB_NOT_FOUND && reader.not_found != NotFound::failure) {
        if (reader.not_found == NotFound::missing_data) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_MISSING_DATA);
        }
        return level.not_found();
    }
    if (db_status != DB_OK) return failed(level.fail_db(db_status, line));
    *count = served;
    ob_cursor_settle(vobh, cursor, served);
    return level.end();
}

// The checks of an inner write on owner's list, inside its write level: the owner's meta type
// while failure tracing is on, then the modify check.
inline tbs_status_t check_list_write(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                                     tbs_dbid_t owner, vob_mtype_t mtype) {
    if (const tbs_status_t status = vob_process::check_traced(vobh, module, routine, line, owner, {mtype});
        status != TBS_ST_OK) {
        return status;
    }
    return acc_check_mod_pfl_vob_obj(vobh, owner, mtype);
}

constexpr size_t kNameSize = 256;

// A new named object of the process layer.
struct NewObject {
    tbs_oid_t oid{};         // replay: the body's, before creation
    tbs_fstat_db_t fstat{};  // replay: the body's, before creation; then the object's
    tbs_dbid_t master = 0;
    bool preserve = false;   // the master's identities are preserved
    char name[kNameSize] = "";  // the checked name, stored and logged
    tbs_dbid_t made = 0;
};

// Creates the object of mtype, named candidate after the name check (a generated candidate
// is made unique; a replayed one is checked against the origin's naming), with the
// identifier, master, owner and group of the frame's creation variant and the activity type
// of well-known index type_index (0: none). When that type cannot be had, no_type (when
// given) reports it. Each failure is returned reported.
inline tbs_status_t create_object(vob_process::Frame &frame, vob_mtype_t mtype, const char *candidate, bool generated,
                                  int type_index, NewObject *object, tbs_dbid_t *event,
                                  void (*no_type)(vob_vob_h_t) = nullptr) {
    vob_vob_h_t vobh = frame.vobh();
    if (const tbs_status_t status =
            utl_check_obj_name(vobh, mtype, candidate, frame.replaying() ? frame.origin() : 0, generated ? 1 : 0,
                               UTL_NAME_CHECK_CHARS, sizeof object->name, object->name);
        status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    if (const tbs_status_t status = frame.new_object(object->oid, &object->oid, &object->master);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = frame.new_object_owner(object->master, &object->fstat, &object->preserve);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t type = 0;
    if (type_index != 0) {
        if (const tbs_status_t status = map_get_wk_obj(vobh, type_index, &type); status != TBS_ST_OK) {
            if (no_type != nullptr) no_type(vobh);
            return frame.at(__LINE__, status);
        }
    }
    return frame.at(__LINE__, obj_create_with_oid(vobh, &object->oid, object->name, mtype, type, object->master,
                                                  frame.event(), &object->fstat, &object->made, event));
}

// create_object with the name type_pfl_gen_name gives for name (a null or empty one is
// generated from the template of the kind's predefined activity type).
inline tbs_status_t create_typed_object(vob_process::Frame &frame, vob_mtype_t mtype, const char *name,
                                        int type_index, NewObject *object, tbs_dbid_t *event,
                                        void (*no_type)(vob_vob_h_t) = nullptr) {
    char candidate[kNameSize] = "";
    if (const tbs_status_t status = type_pfl_gen_name(frame.vobh(), mtype, name, sizeof candidate, candidate);
        status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    const bool generated = name == nullptr || name[0] == '\0';
    return create_object(frame, mtype, candidate, generated, type_index, object, event, no_type);
}

// The logged form of a new object placed under owner: the owner's identifier and the object's
// file status. A failure is returned reported.
inline tbs_status_t log_placed_object(vob_process::Frame &frame, const NewObject &object, tbs_dbid_t owner,
                                      tbs_oid_t *owner_oid, tbs_fstat_db_t *fstat) {
    tbs_status_t status = frame.oid_of(owner, owner_oid);
    if (status == TBS_ST_OK) status = oplog_set_fstat_db(frame.vobh(), &object.fstat, object.preserve, fstat);
    return frame.at(__LINE__, status);
}

// The frame's removal of object (see vob_process::Frame::remove), then the name cache flushed.
inline tbs_status_t remove_and_flush(vob_process::Frame &frame, tbs_dbid_t object, vob_op_t op,
                                     const vob_process::RemovalTexts &texts, tbs_dbid_t *event, tbs_dbid_t related = 0) {
    if (const tbs_status_t status = frame.remove(object, op, texts, event, related); status != TBS_ST_OK) return status;
    return frame.at(__LINE__, map_name_cache_action(frame.vobh(), MAP_CACHE_FLUSH));
}

// The object's name (or its selector), or the text not_available of catalog when it cannot
// be had.
inline std::string name_or(vob_vob_h_t vobh, tbs_dbid_t object, bool selector, const imsg_msg_table_t *catalog,
                           int not_available) {
    char text[1024] = "";
    const tbs_status_t status = selector ? obj_get_selector(vobh, object, sizeof text, text)
                                         : map_obj_get_name(vobh, object, kNameSize, text);
    if (status != TBS_ST_OK) imsg_snprintf(text, sizeof text, catalog, not_available);
    return text;
}

// The parent folder a replayed entry names: 0 for the null identifier. One this VOB does not
// know becomes the "RootFolder", after the folder catalog's warnings naming the identifier
// and then moved (the object that goes there).
inline tbs_status_t replayed_parent(vob_vob_h_t vobh, const tbs_oid_t &oid, const std::string &moved,
                                    tbs_dbid_t *parent) {
    *parent = 0;
    if (tbs_oid_eq(&oid, &TBS_OID_NULL)) return TBS_ST_OK;
    const tbs_status_t status = map_obj_oid_to_dbid(vobh, &oid, parent);
    if (status != TBS_ST_NOT_FOUND) return status;
    char text[TBS_ID_STR_SIZE] = "";
    imsg_print(IMSG_WARNING, _pfl_folder_vob_msg_table_adr(), PFL_FOLDER_MSG_NO_PARENT, tbs_oid_to_str(&oid, text));
    imsg_print(IMSG_WARNING, _pfl_folder_vob_msg_table_adr(), PFL_FOLDER_MSG_TO_ROOT, moved.c_str());
    return map_get_wk_obj(vobh, PFL_FOLDER_WK_ROOT, parent);
}

// create_object with name as given (1084 when it does not fit the buffer given), or, when it is
// null or empty, the name generate(buffer, size) makes; given holds that name.
template <class Generate>
tbs_status_t create_given_or_generated(vob_process::Frame &frame, vob_mtype_t mtype, const char *name,
                                       Generate &&generate, char (&given)[kNameSize], NewObject *object,
                                       tbs_dbid_t *event) {
    const bool generated = name == nullptr || name[0] == '\0';
    if (!generated) {
        if (std::strlen(name) >= sizeof given) {
            return frame.at(__LINE__, vob_read::too_long(frame.write().module, __LINE__));
        }
        std::strcpy(given, name);
    } else if (const tbs_status_t status = generate(given, sizeof given); status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    return create_object(frame, mtype, given, generated, 0, object, event);
}

// The identifiers (the null one for 0) and counts of a change-set list, as a live body carries
// them; the first failure of the mapping.
template <class Count>
tbs_status_t cset_body(vob_process::Frame &frame, const std::vector<vob_checkpoint_cset_list_t> &csets,
                       std::vector<tbs_oid_t> *activities, std::vector<Count> *counts) {
    for (const vob_checkpoint_cset_list_t &cset : csets) {
        tbs_oid_t activity{};
        if (const tbs_status_t status = frame.oid_of(cset.activity, &activity); status != TBS_ST_OK) return status;
        activities->push_back(activity);
        counts->push_back(static_cast<Count>(cset.modcnt));
    }
    return TBS_ST_OK;
}

}  // namespace pfl_internal

#endif
