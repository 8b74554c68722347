// The provider's entry: the table of operation names and the C entries behind them.
#include <cstring>

#include "jiralinkprov/cm_provider.h"
#include "jiralinkprov/jiralinkprov.h"

namespace {

constexpr const char *kNoContext = "No memory.";

int cm_initialize_entry(void **context_out, const char *json_in, char **json_out) {
    CM_JIRA_CMIParser parser;
    CM_Provider *provider = CM_Provider::INITIALIZE(json_in, json_out, parser);
    if (context_out != nullptr) {
        *context_out = provider;
    }
    return provider != nullptr ? 0 : -1;
}

template <int (CM_Provider::*operation)(const char *, char **)>
int operation_entry(void *context, const char *json_in, char **json_out) {
    if (context == nullptr) {
        cm_store_answer(json_out, kNoContext);
        return -1;
    }
    return (static_cast<CM_Provider *>(context)->*operation)(json_in, json_out);
}

int cm_associate_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::ASSOCIATE>(context, json_in, json_out);
}
int cm_disassociate_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::DISASSOCIATE>(context, json_in, json_out);
}
int cm_commit_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::COMMIT>(context, json_in, json_out);
}
int cm_transition_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::TRANSITION>(context, json_in, json_out);
}
int cm_query_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::QUERY>(context, json_in, json_out);
}
int cm_get_task_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::GET_TASK>(context, json_in, json_out);
}
int cm_connect_entry(void *context, const char *json_in, char **json_out) {
    return operation_entry<&CM_Provider::CONNECT>(context, json_in, json_out);
}

int cm_validate_entry(void *context, const char *json_in, char **json_out) {
    if (context == nullptr) {
        cm_store_answer(json_out, kNoContext);
        return -1;
    }
    return CM_Provider::VALIDATE(json_in, json_out);
}

struct Entry {
    const char *name;
    void *function;
};

const Entry kEntries[] = {
    {"INITIALIZE", reinterpret_cast<void *>(&cm_initialize_entry)},
    {"ASSOCIATE", reinterpret_cast<void *>(&cm_associate_entry)},
    {"DISASSOCIATE", reinterpret_cast<void *>(&cm_disassociate_entry)},
    {"COMMIT", reinterpret_cast<void *>(&cm_commit_entry)},
    {"TRANSITION", reinterpret_cast<void *>(&cm_transition_entry)},
    {"QUERY", reinterpret_cast<void *>(&cm_query_entry)},
    {"GET_TASK", reinterpret_cast<void *>(&cm_get_task_entry)},
    {"VALIDATE", reinterpret_cast<void *>(&cm_validate_entry)},
    {"CONNECT", reinterpret_cast<void *>(&cm_connect_entry)},
};

}  // namespace

extern "C" void *cm_getfunction(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const Entry &entry : kEntries) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.function;
        }
    }
    return nullptr;
}
