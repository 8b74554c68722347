// Indexes of the tasklinkutil catalog, and the report's indent step.
#ifndef TASKLINKUTIL_TASKLINKUTIL_MSG_H
#define TASKLINKUTIL_TASKLINKUTIL_MSG_H

namespace tasklinkutil {

enum Msg {
    MSG_REPLACE_USAGE = 0,
    MSG_LIST_USAGE = 1,
    MSG_HELP_USAGE = 2,
    MSG_QUIT_USAGE = 3,
    MSG_EXIT_USAGE = 4,
    MSG_NO_OLD_STRING = 5,
    MSG_NO_NEW_STRING = 6,
    MSG_NO_STRING = 7,
    MSG_NO_VOB_TAGS = 8,
    MSG_CANT_LIST_OBJECTS = 9,
    MSG_CANT_REMOVE = 10,
    MSG_CANT_ADD = 11,
    MSG_PARTIAL = 12,
    MSG_CANT_RESOLVE = 13,
    MSG_CANT_LIST_TASKS = 14,
    MSG_TASK_FAILED = 15,
    MSG_OLD_NAME = 16,
    MSG_NEW_NAME = 17,
    MSG_TASK_NAME = 18,
    MSG_VERSION_DBID = 19,
    MSG_NO_PATHNAME = 20,
    MSG_PATHNAME = 21,
    MSG_OBJECT_TOTAL = 22,
    MSG_MATCHING = 23,
    MSG_PROCESSED = 24,
    MSG_NEITHER = 25,
    MSG_ACCESS_DENIED = 26,
    MSG_REMOVE_USAGE = 27,
    MSG_NO_DBID = 28,
    MSG_CMI_REPAIR_USAGE = 29,
    MSG_NO_REPAIR_FILE = 30,
};

// Prints one indent step of the reports.
void indent();

}  // namespace tasklinkutil

#endif
