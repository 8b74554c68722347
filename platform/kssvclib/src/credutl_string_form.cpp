// Conversions of credentials to their text forms.
#include <cstdlib>
#include <cstring>

#include "kssvclib/credutl_string.h"

namespace {

bool sid_text(const credutl_sid_t &sid, char (&text)[CREDUTL_SID_STR_SIZE]) {
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t credutl_sid_credentials_to_string_credentials(const credutl_sid_credentials_t *in,
                                                          credutl_string_credentials_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = credutl_string_credentials_t{};
    // out was cleared before this check and is cleared again if either conversion fails, so no
    // half-written user text remains.
    if (in == nullptr || !sid_text(in->user, out->user) || !sid_text(in->group, out->group)) {
        *out = credutl_string_credentials_t{};
        return TBS_ST_INVALID_ARG;
    }
    // Only the count is carried over, because this record has no room for the groups themselves.
    out->group_count = in->group_count;
    return TBS_ST_OK;
}

tbs_status_t credutl_whole_credentials_to_whole_string_credentials(const credutl_whole_credentials_t *in,
                                                                   credutl_whole_string_credentials_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = credutl_whole_string_credentials_t{};
    // These are the same limits the decoder enforces: a count of at most CREDUTL_MAX_WHOLE_GROUPS,
    // and an array whenever the count is nonzero.
    if (in == nullptr || in->group_count > CREDUTL_MAX_WHOLE_GROUPS || (in->group_count != 0 && in->groups == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_whole_string_credentials_t made{};
    // Nothing has been allocated yet, so returning here needs no cleanup.
    if (!sid_text(in->user, made.user) || !sid_text(in->group, made.group)) return TBS_ST_INVALID_ARG;
    if (in->group_count != 0) {
        made.groups = static_cast<char **>(std::calloc(in->group_count, sizeof(char *)));
        if (made.groups == nullptr) return TBS_ST_NO_MEMORY;
    }
    tbs_status_t status = TBS_ST_OK;
    // group_count grows only after each strdup succeeds, so on failure the free releases exactly
    // the strings made, and calloc left the other slots null; a failure at i = 2 leaves a count of
    // 2 and frees groups 0 and 1.
    for (uint32_t i = 0; i < in->group_count && status == TBS_ST_OK; ++i) {
        char text[CREDUTL_SID_STR_SIZE];
        if (credutl_sid_to_str(&in->groups[i], text, sizeof text) != TBS_ST_OK) {
            status = TBS_ST_INVALID_ARG;
        } else if ((made.groups[i] = strdup(text)) == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            made.group_count = i + 1;
        }
    }
    if (status != TBS_ST_OK) {
        credutl_free_whole_string_credentials(&made);
        return status;
    }
    *out = made;
    return TBS_ST_OK;
}

tbs_status_t credutl_string_credentials_to_whole_string_credentials(const credutl_string_credentials_t *in,
                                                                   credutl_whole_string_credentials_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = credutl_whole_string_credentials_t{};
    if (in == nullptr) return TBS_ST_INVALID_ARG;
    // Both copies are forced to end in a NUL, so even an unterminated source gives valid text;
    // groups stays null and the count stays zero.
    std::memcpy(out->user, in->user, sizeof out->user);
    std::memcpy(out->group, in->group, sizeof out->group);
    out->user[sizeof out->user - 1] = '\0';
    out->group[sizeof out->group - 1] = '\0';
    return TBS_ST_OK;
}

void credutl_free_string_credentials(credutl_string_credentials_t *credentials) {
    // This record owns no heap memory, so freeing it only clears it.
    if (credentials != nullptr) *credentials = credutl_string_credentials_t{};
}

}  // extern "C"
