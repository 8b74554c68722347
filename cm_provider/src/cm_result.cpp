// The result record and the message loader.
#include "jiralinkprov/cm_result.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

// Serializes the result record into a JSON text and fills strings from the message catalog.
// to_json always writes status_code. It adds each message, the repair list, the continue flag and
// the cursor only when they are non-empty, and embeds the task list and task as literal JSON from
// their to_string. cm_load_message formats one catalog entry with its variadic arguments into a
// buffer of CM_MESSAGE_BUFFER_SIZE bytes. When formatting fails or would truncate, it substitutes
// an internal-error text naming the index.
std::string CM_CmiResult::to_json() const {
    CMI_JSON_Object answer;
    answer.add_pair("status_code", new CMI_JSON_Value(std::to_string(status_code)));
    const std::pair<const char *, const std::string *> messages[] = {
        {"info_message", &info_message},
        {"warning_message", &warning_message},
        {"error_message", &error_message},
    };
    for (const auto &[key, text] : messages) {
        if (!text->empty()) {
            answer.add_pair(key, new CMI_JSON_Value(CMI_JSON_Object::escape_string(*text)));
        }
    }
    if (!repair_info.empty()) {
        auto *repairs = new CMI_JSON_Array();
        answer.add_pair("repair_info", repairs);
        for (const std::string &repair : repair_info) {
            repairs->add_entry(new CMI_JSON_Value(CMI_JSON_Object::escape_string(repair)));
        }
    }
    // The record keeps the task list and object; the answer carries their text.
    if (cmtasks_ != nullptr) {
        answer.add_pair("cmtasks", new CMI_JSON_Value(CMI_JSON_Node::LITERAL, cmtasks_->to_string()));
    }
    if (!continue_flag.empty()) {
        answer.add_pair("continue", new CMI_JSON_Value(continue_flag));
    }
    if (!cursor.empty()) {
        answer.add_pair("cursor", new CMI_JSON_Value(CMI_JSON_Object::escape_string(cursor)));
    }
    if (cmtask_ != nullptr) {
        answer.add_pair("cmtask", new CMI_JSON_Value(CMI_JSON_Node::LITERAL, cmtask_->to_string()));
    }
    return answer.to_string();
}

void cm_load_message(std::string &out, const imsg_msg_table_t *catalog, int index, ...) {
    std::vector<char> buffer(CM_MESSAGE_BUFFER_SIZE);
    va_list args;
    va_start(args, index);
    const int length = imsg_vsnprintf(buffer.data(), buffer.size(), catalog, index, args);
    va_end(args);
    const char *fallback = nullptr;
    // A negative length means the catalog entry could not be formatted.
    if (length < 0) {
        fallback = "Internal error: could not load message %d";
    } else if (length > CM_MESSAGE_BUFFER_SIZE - 1) {
        fallback = "Internal error: message %d is too long";
    }
    if (fallback != nullptr) {
        const int fallback_length = std::snprintf(buffer.data(), buffer.size(), fallback, index);
        out.assign(buffer.data(), static_cast<std::size_t>(fallback_length));
        return;
    }
    out.assign(buffer.data(), static_cast<std::size_t>(length));
}
