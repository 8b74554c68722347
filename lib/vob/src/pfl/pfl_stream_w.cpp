// Stream writes: the logged creation (with the three internal folders), the config-spec update
// and the deletion (with the stream's timelines and internal folders).
#include <array>
#include <vector>

#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/pfl_stream.h"
#include "vobstorlib/pfl_timeline.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Carries out logged stream changes: creation, config-spec update and deletion. Each change is a
// step object (Create, SetCspec, Delete) that vob_process::run drives under a Write descriptor. In
// each step object, given reports whether the caller supplied arguments, arguments otherwise reads
// them from a log entry's body, objects and access check the target, apply changes the database,
// and fill writes the log record. Replay rows call the same entry points with only the entry, so
// given is false and the body supplies the arguments. The three internal folders of a stream are
// created and deleted unlogged, inside the logged creation and deletion.
constexpr vob_read::Module kModule{"vob/stream", "lib/vob/pfl_stream_w"};

// These fixed numbers go unchanged into the Write descriptors, event records and object calls
// below. kTimelineBatch sizes both the walk buffer and the max passed to
// pfl_stream_next_timelines.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkstream = 474;
constexpr int kWordRmstream = 478;
constexpr int kWordModstreamCspec = 607;
constexpr vob_op_t kOpChstream = 97;
constexpr vob_op_t kOpRmstream = 98;
constexpr int kWkStreamType = 57;
constexpr int kWkInternalType = 63;
constexpr vob_mtype_t kMtypeInternalFolder = 42;
constexpr int kPropertyConfigSpec = 11;
constexpr int kTimelineBatch = 16;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKSTREAM}};
constexpr vob_process::Layout kSetCspecLayouts[] = {{VOB_OPLOG_OP_MODSTREAM_CSPEC}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMSTREAM}};
// The routine text of kCreate also labels the invalid_arg report in pfl_stream_create_internal.
const vob_process::Write kCreate{kModule, "pfl_stream_create_internal", kCreateLayouts, kFeatureLevel, kWordMkstream};
const vob_process::Write kSetCspec{kModule, "pfl_stream_set_cspec", kSetCspecLayouts, kFeatureLevel,
                                   kWordModstreamCspec};
const vob_process::Write kDelete{kModule, "pfl_stream_delete", kDeleteLayouts, kFeatureLevel, kWordRmstream};

// The messages come from the read file's table, so both files print from one catalog.
const imsg_msg_table_t *catalog() { return _pfl_stream_vob_msg_table_adr(); }

using InfoRecord = pfl_internal::HeapRecord<vob_pfl_stream_info_t, pfl_stream_get_info, pfl_stream_free_info>;

// The internal folders in the order of creation and of the legacy info record, with the
// value of their folder-type variable.
constexpr const char *kFolderVariable = "SUM_Stream_special_folder_type";
// Index i pairs folder i with its type value, in activity, stream, timeline order. This matches
// the creation loop and the legacy info slots.
constexpr std::array<const char *, 3> kFolderTypes = {"Activity Folder", "Stream Folder", "Timeline Folder"};

// The stream's name must be readable before it is changed or removed.
tbs_status_t read_name(Frame &frame, tbs_dbid_t stream) {
    // The name is read and then dropped; only the status decides whether the step continues.
    char name[pfl_internal::kNameSize] = "";
    return frame.at(__LINE__, map_obj_get_name(frame.vobh(), stream, sizeof name, name));
}

// The info record stored through the procedure its template flag selects.
db_status_t store_info(db_db_h_t dbh, tbs_dbid_t stream, const vob_pfl_stream_info_t &info) {
    // Template streams are stored through their own procedure, chosen by is_template in the
    // record.
    return info.is_template != 0 ? db_pfl_stream_template_set_info(dbh, stream, &info)
                                 : db_pfl_stream_set_info(dbh, stream, &info);
}

struct Create {
    const char *name;
    tbs_dbid_t parent;
    int is_template;
    // object gets its oid and fstat from the entry on replay. It is filled with the created dbid
    // (made) and master by create_typed_object.
    pfl_internal::NewObject object{};
    std::array<tbs_oid_t, 3> folders{};  // activity, stream, timeline folder

    // A zero parent marks a replayed call. The replay row passes 0, so the arguments then come
    // from the entry.
    bool given() const { return parent != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkstream_t &body = frame.body().body.mkstream;
        object.oid = body.stream_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        is_template = body.is_template != 0 ? 1 : 0;
        folders = {body.activity_folder_oid, body.stream_folder_oid, body.timeline_folder_oid};
        // The parent arrives as an oid in the entry and is turned into the local dbid here.
        return frame.at(__LINE__, frame.dbid_of(body.parent_oid, &parent));
    }
    tbs_status_t objects(Frame &frame) {
        // The parent must be a project or another stream.
        return frame.check(__LINE__, parent, {VOB_MTYPE_PROJECT, VOB_MTYPE_STREAM}, false);
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_STREAM));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        if (const tbs_status_t status =
                pfl_internal::create_typed_object(frame, VOB_MTYPE_STREAM, name, kWkStreamType, &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // Fresh oids are generated only on a local call. A replay keeps the oids read from the
        // entry, so every replica creates the folders under the same oids.
        if (!frame.replaying()) {
            for (tbs_oid_t &folder : folders) {
                if (const tbs_status_t status = ob_gen_oid(vobh, &folder); status != TBS_ST_OK) {
                    return frame.at(__LINE__, status);
                }
            }
        }
        // A new stream starts with a null config spec. Only the parent and the template flag are
        // set.
        const vob_pfl_stream_info_t info{nullptr, parent, 0, static_cast<uint32_t>(is_template)};
        if (const db_status_t db_status = store_info(frame.dbh(), object.made, info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The folders share the stream's master, fstat and current event.
        return frame.at(__LINE__, pfl_stream_create_internal_folders(vobh, object.made, object.master, &object.fstat,
                                                                     frame.event(), &folders[0], &folders[1],
                                                                     &folders[2]));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkstream_t &record = body.body.mkstream;
        record.stream_oid = object.oid;
        // name_p takes object.name rather than the caller's name.
        record.name_p = object.name;
        record.stream_folder_oid = folders[1];
        record.activity_folder_oid = folders[0];
        record.timeline_folder_oid = folders[2];
        record.is_template = is_template;
        // The parent oid and the fstat of the record are filled by log_placed_object.
        return pfl_internal::log_placed_object(frame, object, parent, &record.parent_oid, &record.obj_fstat);
    }
};

struct SetCspec {
    tbs_dbid_t stream;
    const char *cspec;
    int full;

    bool given() const { return stream != 0 && cspec != nullptr; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modstream_cspec_t &body = frame.body().body.modstream_cspec;
        // A missing config spec in the entry becomes an empty string, so store_info never receives
        // null from a replay.
        cspec = body.cspec_p != nullptr ? body.cspec_p : "";
        return frame.at(__LINE__, frame.dbid_of(body.stream_oid, &stream));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, stream, {VOB_MTYPE_STREAM}); }
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = read_name(frame, stream); status != TBS_ST_OK) return status;
        // The name is read first. The check then depends on full: a full update uses
        // acc_check_chstream, any other uses acc_check_chstream_int.
        return frame.at(__LINE__, full != 0 ? acc_check_chstream(frame.vobh(), stream)
                                            : acc_check_chstream_int(frame.vobh(), stream, 0));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // The present record is read so that every other field is kept; only config_spec is
        // replaced before storing. Both read and store failures also print the no-update message.
        InfoRecord present(vobh);
        if (const tbs_status_t status = present.read(stream); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), PFL_STREAM_MSG_NO_CSPEC_UPDATE);
            return frame.at(__LINE__, status);
        }
        vob_pfl_stream_info_t changed = present.info();
        // The cast is needed because the record's field is non-const. store_info receives the
        // record by const reference.
        changed.config_spec = const_cast<char *>(cspec);
        if (const db_status_t db_status = store_info(frame.dbh(), stream, changed); db_status != DB_OK) {
            imsg_print(IMSG_ERROR, catalog(), PFL_STREAM_MSG_NO_CSPEC_UPDATE);
            return frame.fail_db(db_status, __LINE__);
        }
        char comment[pfl_internal::kNameSize] = "";
        // On replay the comment stays empty, and the event is recorded with it.
        if (!frame.replaying()) {
            imsg_snprintf(comment, sizeof comment, catalog(), PFL_STREAM_MSG_UPDATED,
                          utl_property_to_str(kPropertyConfigSpec));
        }
        if (const tbs_status_t status =
                vob_write::record_event(vobh, stream, VOB_EVKIND_MODIFY, kOpChstream, frame.event(), comment, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Only the full update travels to the other replicas.
        if (full == 0) frame.no_entry();
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modstream_cspec_t &record = body.body.modstream_cspec;
        // The log carries the same text that was stored, including the empty string used for a
        // missing config spec.
        record.cspec_p = const_cast<char *>(cspec);
        return frame.at(__LINE__, frame.oid_of(stream, &record.stream_oid));
    }
};

struct Delete {
    tbs_dbid_t stream;

    bool given() const { return stream != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmstream.stream_oid, &stream));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, stream, {VOB_MTYPE_STREAM}); }
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = read_name(frame, stream); status != TBS_ST_OK) return status;
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), stream, VOB_MTYPE_STREAM));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A replayed deletion finds the timelines gone: their own entries came before it.
        if (!frame.replaying()) {
            // Timelines go first, then the internal folders, and the stream itself is removed last
            // by remove_and_flush.
            if (const tbs_status_t status = delete_timelines(frame); status != TBS_ST_OK) return status;
        }
        if (const tbs_status_t status = pfl_stream_delete_internal_folders(vobh, stream, frame.event());
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The texts are built once, on the first deletion.
        static const vob_process::RemovalTexts texts{catalog(), PFL_STREAM_MSG_DESTROYED, PFL_STREAM_MSG_NOT_AVAILABLE,
                                                     true};
        return pfl_internal::remove_and_flush(frame, stream, kOpRmstream, texts, event);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // The oid comes from the frame after the removal, not from the stream dbid.
        body.body.rmstream.stream_oid = frame.removed_oid();
        return TBS_ST_OK;
    }

    // Each timeline of the stream, deleted with its own log entry. The whole list is read
    // (in batches) before the first deletion, which would move a server's cursor position.
    tbs_status_t delete_timelines(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        std::vector<tbs_dbid_t> timelines;
        // ob_cursor_walk fetches batches of kTimelineBatch and hands each id to the collector,
        // which only appends to the vector.
        const tbs_status_t listed = ob_cursor_walk<tbs_dbid_t, kTimelineBatch>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                return pfl_stream_next_timelines(vobh, stream, cursor, kTimelineBatch, items, count);
            },
            [&](tbs_dbid_t timeline) {
                timelines.push_back(timeline);
                return TBS_ST_OK;
            });
        if (listed != TBS_ST_OK) return frame.at(__LINE__, listed);
        for (const tbs_dbid_t timeline : timelines) {
            // Each timeline is deleted under the stream's event. The first failure stops the loop
            // and leaves later timelines in place.
            if (const tbs_status_t status = pfl_timeline_delete(vobh, timeline, frame.event(), nullptr);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
};

}  // namespace

extern "C" tbs_status_t pfl_stream_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, int is_template,
                                          const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                          tbs_dbid_t *stream) {
    // The public entry point adds nothing and passes every argument to pfl_stream_create_internal.
    return pfl_stream_create_internal(vobh, name, parent, is_template, event, entry, stream);
}

extern "C" tbs_status_t pfl_stream_create_internal(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                                   int is_template, const vob_event_info_t *event,
                                                   const vob_oplog_entry_t *entry, tbs_dbid_t *stream) {
    // The output is cleared first, so a failure never leaves an old id in *stream.
    if (stream != nullptr) *stream = 0;
    // A local call must ask for the new id. A replay supplies an entry and may pass a null output.
    if (entry == nullptr && stream == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    // Any nonzero is_template is stored and logged as 1.
    Create steps{name, parent, is_template != 0 ? 1 : 0};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // The created dbid is handed out only when run succeeds.
    if (stream != nullptr && status == TBS_ST_OK) *stream = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_stream_set_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, const char *cspec,
                                             const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                             int full) {
    // Replay passes stream 0 and a null cspec, which makes given false.
    SetCspec steps{stream, cspec, full};
    return vob_process::run(vobh, kSetCspec, event, entry, steps);
}

extern "C" tbs_status_t pfl_stream_delete(vob_vob_h_t vobh, tbs_dbid_t stream, const vob_event_info_t *event,
                                          const vob_oplog_entry_t *entry) {
    Delete steps{stream};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

extern "C" tbs_status_t pfl_stream_create_internal_folders(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t master,
                                                           const tbs_fstat_db_t *fstat, const vob_event_info_t *event,
                                                           const tbs_oid_t *activity_folder,
                                                           const tbs_oid_t *stream_folder,
                                                           const tbs_oid_t *timeline_folder) {
    constexpr const char *routine = "pfl_stream_create_internal_folders";
    // All three oids are required, since each folder is created with the oid it is given.
    if (vobh == nullptr || stream == 0 || fstat == nullptr || activity_folder == nullptr || stream_folder == nullptr ||
        timeline_folder == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    const std::array<const tbs_oid_t *, 3> oids = {activity_folder, stream_folder, timeline_folder};
    // The work runs through vob_process::unlogged, so these creations get no log entries of their
    // own. On replay they are rebuilt by the stream's creation.
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        tbs_dbid_t type = 0;
        // All three folders share the type object looked up once by kWkInternalType.
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkInternalType, &type); status != TBS_ST_OK) {
            return status;
        }
        std::array<tbs_dbid_t, 3> made{};
        for (size_t i = 0; i < made.size(); ++i) {
            char candidate[pfl_internal::kNameSize] = "";
            // A generated name is passed through utl_check_obj_name, and its output, not the
            // candidate, names the folder.
            if (const tbs_status_t status =
                    type_pfl_gen_name(vobh, kMtypeInternalFolder, nullptr, sizeof candidate, candidate);
                status != TBS_ST_OK) {
                return status;
            }
            char name[pfl_internal::kNameSize] = "";
            if (const tbs_status_t status = utl_check_obj_name(vobh, kMtypeInternalFolder, candidate, 0, 1,
                                                               UTL_NAME_CHECK_CHARS, sizeof name, name);
                status != TBS_ST_OK) {
                return status;
            }
            tbs_dbid_t created_event = 0;
            if (const tbs_status_t status = obj_create_with_oid(vobh, oids[i], name, kMtypeInternalFolder, type,
                                                                master, event, fstat, &made[i], &created_event);
                status != TBS_ST_OK) {
                return status;
            }
            // Each folder gets its type text in kFolderVariable, which marks which of the three it
            // is.
            if (const tbs_status_t status =
                    obj_set_process_var(vobh, made[i], kFolderVariable, kFolderTypes[i], event, nullptr, 0);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // The three dbids are stored as the legacy info only after all three folders exist, in the
        // order the read file hands them out.
        if (const db_status_t db_status = db_pfl_stream_set_legacy_info(level.dbh(), stream, made[0], made[1], made[2]);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t pfl_stream_delete_internal_folders(vob_vob_h_t vobh, tbs_dbid_t stream,
                                                           const vob_event_info_t *event) {
    constexpr const char *routine = "pfl_stream_delete_internal_folders";
    if (vobh == nullptr || stream == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        std::array<db_dbid_t, 3> folders{};
        // The folder ids come from the legacy info written at creation.
        if (const db_status_t db_status =
                db_pfl_stream_get_legacy_info(level.dbh(), stream, &folders[0], &folders[1], &folders[2]);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        tbs_dbid_t vob_object = 0;
        // The destroy events are recorded on the vob object, not on the stream.
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return status;
        }
        for (const db_dbid_t folder : folders) {
            int exists = 0;
            // A zero slot or a folder that no longer exists is skipped, so a repeated deletion
            // ends without error.
            if (folder == 0) continue;
            if (const tbs_status_t status = obj_exists(vobh, folder, &exists); status != TBS_ST_OK) return status;
            if (exists == 0) continue;
            char selector[pfl_internal::kNameSize] = "";
            // If the selector cannot be read, the not-available text takes its place in the
            // comment.
            if (obj_get_selector(vobh, folder, sizeof selector, selector) != TBS_ST_OK) {
                imsg_snprintf(selector, sizeof selector, catalog(), PFL_STREAM_MSG_NOT_AVAILABLE);
            }
            // The extra 64 bytes leave room for the message text around a full-length selector.
            char comment[pfl_internal::kNameSize + 64] = "";
            imsg_snprintf(comment, sizeof comment, catalog(), PFL_STREAM_MSG_DESTROYED_FOLDER, selector);
            tbs_dbid_t removed_event = 0;
            // The event is recorded while the folder still exists, and the folder is deleted
            // afterwards.
            if (const tbs_status_t status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ,
                                                                    kOpRmstream, event, comment, &removed_event);
                status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = obj_delete(vobh, folder, event); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    });
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({177}, {.write = [](const vob_replay::Call &call) {
                   // Zero and null arguments make given false, so the stream and the config spec
                   // come from the entry. full is 0, so a replayed update adds no new entry.
                   return pfl_stream_set_cspec(call.vobh, 0, nullptr, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({204}, {.write = [](const vob_replay::Call &call) {
                   // made receives the new dbid; it is not used further.
                   tbs_dbid_t made = 0;
                   return pfl_stream_create(call.vobh, nullptr, 0, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({205}, {.write = [](const vob_replay::Call &call) {
                   // A zero stream makes given false, so the stream's oid is taken from the entry.
                   return pfl_stream_delete(call.vobh, 0, nullptr, call.entry);
               }});
