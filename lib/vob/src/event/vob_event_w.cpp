// Public writes of events; the comment change runs under a trigger session.
#include "vobstorlib/vob_event.h"

#include "../vob_call.h"
#include "../vob_triggers.h"

namespace {

// The comment change: the triggers see the event with its new comment.
tbs_status_t change_comment(vob_vob_h_t vobh, tbs_dbid_t event, const char *comment, const char *view_tag,
                            int mode) {
    vob_event_info_t info{};
    if (const tbs_status_t status = event_get_info(vobh, event, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    // The read comment is set aside so the record can carry the new one for the triggers and still
    // free its own string.
    char *const old_comment = info.comment;
    info.comment = const_cast<char *>(comment);
    // Restores the read comment before freeing, so event_info_free never frees the caller's
    // comment.
    const auto finish = [&](tbs_status_t status) {
        info.comment = old_comment;
        event_info_free(vobh, &info);
        return status;
    };
    tbs_dbid_t object = 0;
    tbs_dbid_t second = 0;
    if (const tbs_status_t status = event_get_obj(vobh, event, &object, &second); status != TBS_ST_OK) {
        return finish(status);
    }
    tbs_status_t status = TBS_ST_OK;
    {
        // The session ends at the close of this block, before finish frees info.
        vob_triggers::Session triggers(vobh);
        // Triggers see the comment as passed, before any APPEND or INSERT joining. The change runs
        // only after the pre-triggers pass, and the post-triggers fire only after it succeeds;
        // their result is not used.
        status = trig_chevent(vobh, object, view_tag, &info, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = event_change_comment(vobh, event, comment, mode, nullptr);
        if (status == TBS_ST_OK) triggers.fire_post(object);
    }
    return finish(status);
}

}  // namespace

extern "C" tbs_status_t vob_event_delete(vob_vob_h_t vobh, tbs_dbid_t event) {
    return vob_barrier("vob_event_delete", vobh, [&] { return event_delete(vobh, event); });
}

// Deletes the list inside vob_barrier; the arguments are checked by events_delete.
extern "C" tbs_status_t vob_events_delete(vob_vob_h_t vobh, int count, const tbs_dbid_t *events) {
    return vob_barrier("vob_events_delete", vobh, [&] { return events_delete(vobh, count, events); });
}

extern "C" tbs_status_t vob_event_change_comment(vob_vob_h_t vobh, tbs_dbid_t event, const char *comment,
                                                 const char *view_tag, int mode) {
    return vob_barrier("vob_event_change_comment", vobh,
                       [&] { return change_comment(vobh, event, comment, view_tag, mode); });
}
