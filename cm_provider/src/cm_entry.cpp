// The provider's entry: the table of operation names and the C entries behind them.
#include <cstring>
#include <new>

#include "jiralinkprov/cm_provider.h"
#include "jiralinkprov/jiralinkprov.h"

namespace {

constexpr char kNoMemory[] = "No memory.";

// Answers "No memory." without throwing; the answer is null when even that cannot be made.
void answer_no_memory(char **json_out) noexcept {
    // A null json_out leaves nowhere to put the answer.
    if (json_out == nullptr) {
        return;
    }
    // Frees any answer the operation built before memory ran out, so the host's buffers must come
    // from new[].
    delete[] *json_out;
    *json_out = new (std::nothrow) char[sizeof kNoMemory];
    if (*json_out != nullptr) {
        std::memcpy(*json_out, kNoMemory, sizeof kNoMemory);
    }
}

// Runs an operation for the host, which is C: memory running out anywhere inside gives the
// "No memory." answer and -1 instead of an exception.
template <class F>
int for_host(char **json_out, F &&operation) noexcept {
    // Clearing first means answer_no_memory can delete only what this call produced.
    if (json_out != nullptr) {
        *json_out = nullptr;
    }
    // Only std::bad_alloc is turned into an answer; any other exception leaving the lambda reaches
    // noexcept and calls std::terminate.
    try {
        return operation();
    } catch (const std::bad_alloc &) {
        answer_no_memory(json_out);
        return -1;
    }
}

// The parser lives only for the INITIALIZE call; the provider it returns becomes the opaque
// context the host passes to every later entry.
int cm_initialize_entry(void **context_out, const char *json_in, char **json_out) {
    if (context_out != nullptr) {
        *context_out = nullptr;
    }
    return for_host(json_out, [&] {
        CM_JIRA_CMIParser parser;
        CM_Provider *provider = CM_Provider::INITIALIZE(json_in, json_out, parser);
        if (context_out != nullptr) {
            *context_out = provider;
        }
        // A null provider gives -1, and whatever INITIALIZE wrote to json_out stays as the answer.
        return provider != nullptr ? 0 : -1;
    });
}

// One wrapper for each CM_Provider member, chosen at compile time; a null context gets the "No
// memory." answer and -1.
template <int (CM_Provider::*operation)(const char *, char **)>
int operation_entry(void *context, const char *json_in, char **json_out) {
    return for_host(json_out, [&] {
        if (context == nullptr) {
            answer_no_memory(json_out);
            return -1;
        }
        return (static_cast<CM_Provider *>(context)->*operation)(json_in, json_out);
    });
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

// Checks the context like the other entries but calls the static VALIDATE, which does not receive
// it.
int cm_validate_entry(void *context, const char *json_in, char **json_out) {
    return for_host(json_out, [&] {
        if (context == nullptr) {
            answer_no_memory(json_out);
            return -1;
        }
        return CM_Provider::VALIDATE(json_in, json_out);
    });
}

// Name and entry point the host looks up; the function is stored as void *, so the host must cast
// it back to the matching signature: INITIALIZE takes void ** for the context, and all the others
// take void *.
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

// Linear, case-sensitive lookup in kEntries; a null or unknown name returns null.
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
