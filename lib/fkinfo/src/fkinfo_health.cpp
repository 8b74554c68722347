// The family health file, setting values and environment-variable lists.
#include "fkinfo/fkinfo_health.h"

#include <cstdlib>
#include <cstring>

#include "fkinfo/fkinfo_msg.h"
#include "fkinfo/fkinfo_xdr.h"
#include "fkinfo_call_internal.h"
#include "fkinfo_xdr_internal.h"

namespace {

using fkinfo::CallTrace;

// The area selector the health records are encoded with.
constexpr int kHealthArea = 16;

// The only environment variable names accepted here. fkinfo_generate_env_list reads exactly these
// names and sizes its allocation by how many there are, and allowed() matches names against them.
constexpr const char *kAllowedVariables[] = {FKINFO_ENV_PRINT_WIN32_STATUS};

// 0, or 1072 with the reason traced at level 4.
tbs_status_t check_records(const fkinfo_family_sync_status_t *sync_status,
                           const fkinfo_family_epoch_status_t &epoch_status, bool epoch_only) {
    // A null reason means every check passed. The branches are exclusive, so only the first
    // failing check is traced.
    const char *reason = nullptr;
    // Both the write and read paths use this check. Epoch data needs at least two replicas. With
    // epoch_only set, every sync check is skipped and sync_status is never dereferenced, so the
    // read path can pass a record it did not decode.
    if (epoch_status.replica_count < 2 || epoch_status.replicas == nullptr) {
        reason = "insufficient replica-level epoch data";
    } else if (!epoch_only && sync_status->replica_count != epoch_status.replica_count) {
        reason = "inconsistent replica data counts in sync and epoch structures";
    } else if (!epoch_only && sync_status->replicas == nullptr) {
        reason = "insufficient replica-level sync data";
    } else if (!epoch_only && sync_status->time != epoch_status.time) {
        reason = "inconsistent timestamps on epoch and sync structs";
    } else {
        // Each replica must carry one epoch per replica, forming a square table. With 3 replicas,
        // each one needs epoch_count 3 and both arrays present. A replica with epoch_count 2 stops
        // the scan at that point.
        for (int i = 0; i < epoch_status.replica_count; ++i) {
            const fkinfo_replica_epoch_status_t &replica = epoch_status.replicas[i];
            if (replica.epoch_count != epoch_status.replica_count || replica.epoch_values == nullptr ||
                replica.epochs == nullptr) {
                reason = "inconsistent number of replica-level data in epoch and sync structs";
                break;
            }
        }
    }
    if (reason == nullptr) {
        return TBS_ST_OK;
    }
    fkinfo::trace(4, "%s\n", reason);
    return TBS_ST_INVALID_ARG;
}

// An XDR stream over a FILE, destroyed at the end of the scope.
class FileStream {
public:
    // The stream object exists from construction but is attached to a file only by create. The
    // destructor destroys and then deletes whatever was allocated, whether or not create ran.
    FileStream() : xdrs_(ks_xdr_new()) {}
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;
    ~FileStream() {
        if (xdrs_ != nullptr) {
            ks_xdr_destroy(xdrs_);
            ks_xdr_delete(xdrs_);
        }
    }
    // 0; 1072 for a bad mode or file; 1001 (printed) when the stream cannot be made.
    tbs_status_t create(FILE *file, int op) {
        // Only the encode and decode directions are accepted, and the check happens before the
        // stream is touched.
        if ((op != KS_XDR_ENCODE && op != KS_XDR_DECODE) || file == nullptr) {
            return TBS_ST_INVALID_ARG;
        }
        if (xdrs_ != nullptr) {
            ks_xdrstdio_create(xdrs_, file, op);
        }
        // The message wording is chosen from op: the write stream for encoding, the read stream
        // for decoding.
        if (!ks_xdr_is_open(xdrs_)) {
            imsg_print(IMSG_ERROR, _fkinfo_fkinfo_msg_table_adr(),
                       op == KS_XDR_ENCODE ? FKINFO_MSG_NO_WRITE_STREAM : FKINFO_MSG_NO_READ_STREAM);
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    }
    XDR *get() const { return xdrs_; }

private:
    XDR *xdrs_;
};

// This is a linear match against the allow list. A null name never matches, so
// fkinfo_verify_env_list reports it as not allowed.
bool allowed(const char *name) {
    for (const char *variable : kAllowedVariables) {
        if (name != nullptr && std::strcmp(name, variable) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" {

tbs_status_t fkinfo_write_health_file(const fkinfo_family_sync_status_t *sync_status,
                                      const fkinfo_family_epoch_status_t *epoch_status, FILE *file) {
    CallTrace call(__func__);
    if (sync_status == nullptr || epoch_status == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The records are validated before the stream is opened, so an invalid pair writes nothing to
    // the file.
    tbs_status_t status = check_records(sync_status, *epoch_status, false);
    if (status != TBS_ST_OK) {
        return status;
    }
    FileStream stream;
    status = stream.create(file, KS_XDR_ENCODE);
    if (status != TBS_ST_OK) {
        return status;
    }
    // The encoders do not change what they encode.
    auto *epoch = const_cast<fkinfo_family_epoch_status_t *>(epoch_status);
    auto *sync = const_cast<fkinfo_family_sync_status_t *>(sync_status);
    // The epoch record is written first, then the sync record. fkinfo_read_health_file decodes in
    // the same order and can stop after the epoch record, so swapping the order breaks reading.
    if (!xdr_fkinfo_family_epoch_status_t(stream.get(), epoch, kHealthArea) ||
        !xdr_fkinfo_family_sync_status_t(stream.get(), sync, kHealthArea)) {
        FKINFO_TRACE_FAILURE("xdr_fkinfo_family_status", TBS_ST_FAILED);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_read_health_file(fkinfo_family_sync_status_t *sync_status,
                                     fkinfo_family_epoch_status_t *epoch_status, FILE *file, int epoch_only) {
    CallTrace call(__func__);
    if (sync_status == nullptr || epoch_status == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    FileStream stream;
    tbs_status_t status = stream.create(file, KS_XDR_DECODE);
    if (status != TBS_ST_OK) {
        return status;
    }
    // Both outputs are zeroed before decoding. On the epoch_only path sync_status therefore stays
    // all zero, and the free routines on failure see only what the decoder filled in.
    std::memset(sync_status, 0, sizeof *sync_status);
    std::memset(epoch_status, 0, sizeof *epoch_status);
    if (!xdr_fkinfo_family_epoch_status_t(stream.get(), epoch_status, kHealthArea)) {
        fkinfo_free_family_epoch_status_from_file(epoch_status);
        return TBS_ST_FAILED;
    }
    // With epoch_only, the sync record is neither read nor checked, and decoding stops right after
    // the epoch record.
    if (!epoch_only && !xdr_fkinfo_family_sync_status_t(stream.get(), sync_status, kHealthArea)) {
        fkinfo_free_family_sync_status_from_file(sync_status);
        fkinfo_free_family_epoch_status_from_file(epoch_status);
        return TBS_ST_FAILED;
    }
    // Validation runs only after decoding. On TBS_ST_INVALID_ARG the decoded records are left in
    // place.
    return check_records(sync_status, *epoch_status, epoch_only != 0);
}

// Releases the record through the same XDR routine that decodes it, so it pairs with
// fkinfo_read_health_file. A null pointer is ignored.
void fkinfo_free_family_sync_status_from_file(fkinfo_family_sync_status_t *status) {
    if (status != nullptr) {
        xdr_ez_free(fkinfo::element_routine<fkinfo_family_sync_status_t, xdr_fkinfo_family_sync_status_t>(), status,
                    0);
    }
}

void fkinfo_free_family_epoch_status_from_file(fkinfo_family_epoch_status_t *status) {
    if (status != nullptr) {
        xdr_ez_free(fkinfo::element_routine<fkinfo_family_epoch_status_t, xdr_fkinfo_family_epoch_status_t>(),
                    status, 0);
    }
}

tbs_status_t fkinfo_setting_set_int_value(int value, fkinfo_setting_val_t *setting) {
    CallTrace call(__func__);
    if (setting == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The type tag and value are set together. The getter refuses a value whose tag differs.
    setting->type = FKINFO_SETTING_INT;
    setting->value.int_value = value;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_setting_get_int_value(const fkinfo_setting_val_t *setting, int *value) {
    CallTrace call(__func__);
    if (setting == nullptr || value == nullptr || setting->type != FKINFO_SETTING_INT) {
        return TBS_ST_INVALID_ARG;
    }
    *value = setting->value.int_value;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_setting_set_str_value(const char *text, stg_area_t area, fkinfo_setting_val_t *setting) {
    CallTrace call(__func__);
    if (setting == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // With STG_AREA_NULL or a null text, the setting stores the caller's pointer itself, so the
    // caller must keep that string alive. Otherwise a copy is made in the area, and the setting is
    // left untouched if the copy fails.
    char *stored = const_cast<char *>(text);
    if (area != STG_AREA_NULL && text != nullptr) {
        stored = stg_area_strdup(area, text);
        if (stored == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
    }
    setting->type = FKINFO_SETTING_STRING;
    setting->value.string_value = stored;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_setting_get_str_value(const fkinfo_setting_val_t *setting, stg_area_t area, char **text) {
    CallTrace call(__func__);
    if (setting == nullptr || text == nullptr || setting->type != FKINFO_SETTING_STRING) {
        return TBS_ST_INVALID_ARG;
    }
    char *stored = setting->value.string_value;
    // The same rule applies on reading. STG_AREA_NULL hands back the setting's own pointer, while
    // any other area yields a copy allocated in that area.
    if (area != STG_AREA_NULL && stored != nullptr) {
        stored = stg_area_strdup(area, stored);
        if (stored == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
    }
    *text = stored;
    return TBS_ST_OK;
}

fkinfo_setting_type_t fkinfo_setting_get_type(const fkinfo_setting_val_t *setting) {
    // A null setting, or any tag other than the two known ones, reads as 0.
    if (setting == nullptr || (setting->type != FKINFO_SETTING_INT && setting->type != FKINFO_SETTING_STRING)) {
        return 0;
    }
    return setting->type;
}

int fkinfo_setting_eq(const fkinfo_setting_val_t *a, const fkinfo_setting_val_t *b) {
    // A null side, or differing tags, never compares equal.
    if (a == nullptr || b == nullptr || a->type != b->type) {
        return 0;
    }
    switch (a->type) {
    case FKINFO_SETTING_INT:
        return a->value.int_value == b->value.int_value ? 1 : 0;
    case FKINFO_SETTING_STRING: {
        const char *x = a->value.string_value;
        const char *y = b->value.string_value;
        // The same pointer, including both null, is equal. Otherwise both strings must be
        // non-empty and match by strcmp, so two separate empty strings compare unequal.
        if (x == y) return 1;
        return x != nullptr && y != nullptr && *x != '\0' && *y != '\0' && std::strcmp(x, y) == 0 ? 1 : 0;
    }
    default:
        // Matching tags outside the two known types compare equal without looking at the value.
        return 1;
    }
}

tbs_status_t fkinfo_generate_env_list(stg_area_t area, u_int *count, fkinfo_nvpair_t **list) {
    CallTrace call(__func__);
    // The caller must name a real area, since both STG_AREA_NULL and STG_AREA_HEAP are rejected.
    // The list and its strings always live in that area.
    if (area == STG_AREA_NULL || area == STG_AREA_HEAP || count == nullptr || list == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *count = 0;
    *list = static_cast<fkinfo_nvpair_t *>(
        stg_alloc(area, sizeof(fkinfo_nvpair_t) * (sizeof kAllowedVariables / sizeof kAllowedVariables[0])));
    // Room for every allowed name is reserved up front, but *count grows only for variables set to
    // a non-empty value. With none set, the call succeeds with count 0 and an allocated, unused
    // list.
    if (*list == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    for (const char *name : kAllowedVariables) {
        const char *value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        fkinfo_nvpair_t &pair = (*list)[*count];
        pair.name = stg_area_strdup(area, name);
        pair.value = stg_area_strdup(area, value);
        // When a copy fails, the outputs are reset to null and 0. What was already allocated stays
        // in the area.
        if (pair.name == nullptr || pair.value == nullptr) {
            *list = nullptr;
            *count = 0;
            return TBS_ST_NO_MEMORY;
        }
        ++*count;
    }
    return TBS_ST_OK;
}

int fkinfo_verify_env_list(u_int count, const fkinfo_nvpair_t *list) {
    CallTrace call(__func__);
    // An empty list passes, even when list is null.
    if (count == 0) {
        return 1;
    }
    if (list == nullptr) {
        return 0;
    }
    int result = 1;
    // Every entry is checked and each disallowed name is printed, rather than stopping at the
    // first. One bad name makes the result 0.
    for (u_int i = 0; i < count; ++i) {
        if (!allowed(list[i].name)) {
            imsg_print(IMSG_ERROR, _fkinfo_fkinfo_msg_table_adr(), FKINFO_MSG_ENV_NOT_ALLOWED,
                       list[i].name != nullptr ? list[i].name : "");
            result = 0;
        }
    }
    return result;
}

}  // extern "C"
