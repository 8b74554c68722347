// The result record every provider entry answers with, the status codes that reach the host,
// and the message loader.
#ifndef JIRALINKPROV_CM_RESULT_H
#define JIRALINKPROV_CM_RESULT_H

#include <deque>
#include <memory>
#include <string>

#include "jiralinkprov/jiralinkprov.h"
#include "jsonlib/cmi_json.h"

// Provider statuses (the "status_code" of an answer).
enum {
    CM_ST_OK = 0,
    CM_ST_FAILURE = 10001,          // a failure without a code of its own
    CM_ST_BAD_INPUT = 10002,        // request text not JSON, or lacking data the operation needs
    CM_ST_NO_PROVIDER = 10003,      // INITIALIZE made no provider object
    CM_ST_NOT_MADE = 10004,         // an object was not made
    CM_ST_NOT_FOUND = 10005,        // something asked for does not exist
    CM_ST_AUTH_REFUSED = 10006,     // the tracker refused the credentials
    CM_ST_STEPS_FAILED = 10007,     // one or more steps of COMMIT, TRANSITION or QUERY failed
    CM_ST_INTERNAL_PENDING = 10008, // internal to the association logic
    CM_ST_TRANSFER_FAILED = 10009,  // the transfer to the tracker failed
    CM_ST_CREDS_NOT_UPDATED = 10010,
};

// Statuses of the REST and XML layers; the provider object maps them before they reach the host.
enum {
    CM_REST_FAILURE = 20001,    // failure, with a text in the object's error text
    CM_REST_NOT_MADE = 20002,
    CM_REST_NOT_FOUND = 20003,  // an optional lookup found nothing
    CM_REST_AUTH = 20004,
    CM_REST_TRANSFER = 20005,
    CM_REST_REDIRECT = 20007,
    CM_REST_SERVER_ERROR = 20008,
};

// Indices of the catalog "cm_tw" used by name.
enum {
    CM_TW_FORMAT_ERROR = 0,
    CM_TW_OUT_OF_MEMORY = 2,
    CM_TW_DOM_EXCEPTION = 13,
    CM_TW_NO_CHILD = 14,
    CM_TW_NO_FIRST_CHILD = 15,
    CM_TW_NO_SIBLING = 16,
    CM_TW_NO_ATTRIBUTE = 17,
    CM_TW_EMPTY_QUERY_RESPONSE = 18,
    CM_TW_XML_EXCEPTION = 19,
    CM_TW_SAX_EXCEPTION = 20,
    CM_TW_UNKNOWN_XML_EXCEPTION = 21,
    CM_TW_COUNT = 46,
};

// Indices of the catalog "cm_oslc" used by name.
enum {
    CM_OSLC_NOT_IN_CODE_PAGE = 26,
    CM_OSLC_COUNT = 39,
};

// Size of the buffer messages are formatted into.
constexpr int CM_MESSAGE_BUFFER_SIZE = 153600;

// The answer of one provider call.
class CM_CmiResult {
public:
    int status_code = CM_ST_OK;
    std::string info_message;
    std::string warning_message;
    std::string error_message;
    std::deque<std::string> repair_info;
    std::string continue_flag;  // "true", "false" or empty
    std::string cursor;         // opaque identifier of a query in progress, or empty

    // The task list and the task object, owned by the record (null when not set).
    void set_cmtasks(CMI_JSON_Array *tasks) { cmtasks_.reset(tasks); }
    void set_cmtask(CMI_JSON_Object *task) { cmtask_.reset(task); }
    CMI_JSON_Array *cmtasks() const { return cmtasks_.get(); }
    CMI_JSON_Object *cmtask() const { return cmtask_.get(); }

    // The answer text: a JSON object with "status_code" always, then "info_message",
    // "warning_message", "error_message" (escaped), "repair_info" (an array of escaped texts),
    // "cmtasks", "continue" (as given), "cursor" and "cmtask", each only when set.
    std::string to_json() const;

private:
    std::unique_ptr<CMI_JSON_Array> cmtasks_;
    std::unique_ptr<CMI_JSON_Object> cmtask_;
};

// Formats catalog text index with the printf-style arguments into out. Never fails: an index
// the catalog lacks (or another formatting error) gives "Internal error: could not load
// message <index>", a text longer than CM_MESSAGE_BUFFER_SIZE - 1 gives "Internal error:
// message <index> is too long".
void cm_load_message(std::string &out, const imsg_msg_table_t *catalog, int index, ...);

#endif
