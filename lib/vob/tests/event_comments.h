// The history comments of an object, read straight from the database.
#ifndef VOBSTORLIB_TESTS_EVENT_COMMENTS_H
#define VOBSTORLIB_TESTS_EVENT_COMMENTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"

namespace vobtest {

// The comments of the object's events, oldest first (at most 16).
inline std::vector<std::string> event_comments(vob_vob_h_t vobh, tbs_dbid_t object) {
    // A failed start only records a non-fatal expectation failure, so the function still runs the
    // reads and the end call with whatever handle came back.
    db_db_h_t dbh = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
    db_rcursor_h_t cursor = 0;
    // One call reads one batch of at most 16 event ids, starting from cursor 0, so events past the
    // sixteenth are never returned.
    db_dbid_t events[16] = {};
    int count = 0;
    std::vector<std::string> comments;
    if (db_obj_next_events(dbh, object, 0, &cursor, 16, events, &count) == DB_OK) {
        for (int i = 0; i < count; ++i) {
            vob_event_info_t info{};
            if (db_event_get_info(dbh, events[i], &info) == DB_OK) {
                // A null comment is stored as an empty string, so an event whose info could be
                // read always adds one entry; the info's strings are freed right after the copy.
                comments.emplace_back(info.comment != nullptr ? info.comment : "");
                tbs_free_vob_event_info(&info);
            }
        }
    }
    // A zero cursor means none was opened, so it is closed only when nonzero, and before the
    // transaction ends.
    if (cursor != 0) db_cursor_close(dbh, &cursor);
    map_db_end_trans(vobh, &dbh);
    return comments;
}

}  // namespace vobtest

#endif
