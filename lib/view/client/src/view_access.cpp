// Reading the access information ".access_info" of a view storage, and the record vector.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_access.h"

namespace {

using view_stg_files::LineRead;
using view_stg_files::tbs_catalog;
using view_stg_files::view_catalog;

// Stored in place of a null or empty text, so every record has a nonempty text;
// view_upd_raw_access_info compares against it before copying.
constexpr const char *kNoText = "<>";
// Capacity of the record array created on the first insertion; later insertions reserve one more
// than the count.
constexpr size_t kFirstCapacity = 16;
// Indexes in the view message catalog: an unsupported version, an unknown leading word, and the
// invalid-data message printed for every malformed file.
constexpr int kMsgBadVersion = 340;
constexpr int kMsgUnknownRecord = 341;
constexpr int kMsgInvalidData = 342;

// Splits off the next blank-separated word of text.
std::string_view next_word(std::string_view &text) {
    // Only space and tab count as blanks; a text of blanks only yields an empty word and empties
    // text, which callers treat as a missing field.
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, end);
    // text is left starting at the blank after the word, so apply_record still sees the separator
    // before the free text.
    text.remove_prefix(end);
    return word;
}

template <class T>
std::optional<T> number(std::string_view word, int base) {
    // A 0x prefix is stripped for base 16 only when something follows it; "0x" alone stays and
    // then fails the whole-word check below.
    if (base == 16 && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
    T value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The word must be nonempty and consumed entirely: "12a", "" and out-of-range values give
    // nullopt, and a minus sign fails for the unsigned types.
    if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

std::optional<credutl_sid_t> sid(std::string_view word, int version, bool group) {
    credutl_sid_t out{};
    // Version 1 files hold decimal numeric ids, turned into SIDs by the user or group conversion;
    // version 2 files hold the SID string form that view_store_raw_access_info_vec writes.
    if (version == 1) {
        const auto id = number<uint32_t>(word, 10);
        if (!id) return std::nullopt;
        if (group) {
            credutl_gid_to_sid(static_cast<gid_t>(*id), &out);
        } else {
            credutl_uid_to_sid(static_cast<uid_t>(*id), &out);
        }
        return out;
    }
    if (credutl_str_to_sid(std::string(word).c_str(), &out) != TBS_ST_OK) return std::nullopt;
    return out;
}

// One "-ai" line after its word; false for a malformed record. The text is the rest of the
// line after the blank that follows the sixth field, blanks included.
bool apply_record(std::string_view rest, int version, view_raw_access_info_vec_t &vec, tbs_status_t &status) {
    // Six fields in order: number and key in decimal, flags in hex, user and group SIDs, value in
    // hex; in a version 1 file "3 7 0x1 1000 100 0xff my text" gives number 3, key 7, flags 1, uid
    // 1000, gid 100 and value 255.
    const auto number_value = number<int32_t>(next_word(rest), 10);
    const auto key = number<int32_t>(next_word(rest), 10);
    const auto flags = number<uint32_t>(next_word(rest), 16);
    const auto user = sid(next_word(rest), version, false);
    const auto group = sid(next_word(rest), version, true);
    const auto value = number<uint64_t>(next_word(rest), 16);
    // After the sixth field rest must hold the separating blank and at least one more character,
    // so a line ending right after the value is malformed.
    if (!number_value || !key || !flags || !user || !group || !value || rest.size() < 2) return false;
    // Only the single separating blank is dropped: " my text" stores "my text", and any further
    // leading blanks stay in the text.
    const std::string text(rest.substr(1));
    // A record with the same key is overwritten; a failure here reaches the caller through status
    // and is not reported as malformed data.
    status = view_upd_raw_access_info(&vec, *number_value, *key, *flags, &*user, &*group, static_cast<int64_t>(*value),
                                      text.c_str());
    return true;
}

tbs_status_t load(const char *stg_path, view_raw_access_info_vec_t &vec, int *old_format) {
    // A missing file is not an error: the vector stays empty and old_format is left untouched.
    const std::string path = view_stg_files::item_path(stg_path, ".access_info");
    std::FILE *file = unix_nt_fopen(path.c_str(), "r");
    if (file == nullptr) {
        const int error = errno;
        if (error == ENOENT) return TBS_ST_OK;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, path.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    int version = 0;
    // first limits "-ver" to the first line; version stays 0 until that line is read, so an "-ai"
    // before it falls into the malformed branch.
    bool first = true;
    bool invalid = false;
    tbs_status_t status = TBS_ST_OK;
    std::string line;
    for (;;) {
        const LineRead read = view_stg_files::read_line(file, line);
        if (read == LineRead::end) break;
        if (read == LineRead::error) {
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, path.c_str(), imsg_strerror(error));
            status = tbs_errno2status(error);
            break;
        }
        std::string_view rest = line;
        // Only a complete line is split; any other read result leaves word empty, which the last
        // branch treats as malformed.
        const std::string_view word = read == LineRead::line ? next_word(rest) : std::string_view();
        if (word == "-ver" && first) {
            const auto given = number<int>(next_word(rest), 10);
            if (!given || !next_word(rest).empty()) {
                invalid = true;
                break;
            }
            // A well-formed but unsupported version gets its own message and TBS_ST_FAILED,
            // without the invalid-data message.
            if (*given != 1 && *given != 2) {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgBadVersion, *given, path.c_str());
                status = TBS_ST_FAILED;
                break;
            }
            version = *given;
        } else if (word == "-ai" && version != 0) {
            if (!apply_record(rest, version, vec, status)) invalid = true;
            if (invalid || status != TBS_ST_OK) break;
        } else {
            // An empty line, a repeated "-ver" or an "-ai" before the version is malformed without
            // naming the word; only a foreign word gets message 341.
            if (!word.empty() && word != "-ver" && word != "-ai") {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgUnknownRecord, std::string(word).c_str());
            }
            invalid = true;
            break;
        }
        first = false;
    }
    unix_nt_fclose(file);
    if (invalid) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgInvalidData, path.c_str());
        return TBS_ST_FAILED;
    }
    // old_format becomes 0 only for version 2; it is 1 for version 1 and also for an empty file,
    // where version stays 0.
    if (status == TBS_ST_OK && old_format != nullptr) *old_format = version == 2 ? 0 : 1;
    return status;
}

}  // namespace

extern "C" tbs_status_t view_load_raw_access_info_vec(const char *stg_path, view_raw_access_info_vec_t *vec,
                                                      int *old_format) {
    if (stg_path == nullptr || vec == nullptr) return TBS_ST_INVALID_ARG;
    pfm::Inhibited inhibited;
    // Existing records are freed before loading and again on failure, so the caller never keeps a
    // partly loaded vector.
    view_free_raw_access_info_vec(vec);
    const tbs_status_t status = load(stg_path, *vec, old_format);
    if (status != TBS_ST_OK) view_free_raw_access_info_vec(vec);
    return status;
}

extern "C" view_raw_access_info_t *view_lookup_raw_access_info(const view_raw_access_info_vec_t *vec, int32_t key) {
    if (vec == nullptr) return nullptr;
    // Linear search returning the first record with the key; the pointer can go stale when a later
    // insertion grows the array into a new place.
    for (uint32_t i = 0; i < vec->count; ++i) {
        if (vec->records[i].key == key) return &vec->records[i];
    }
    return nullptr;
}

extern "C" tbs_status_t view_upd_raw_access_info(view_raw_access_info_vec_t *vec, int32_t number, int32_t key,
                                                 uint32_t flags, const credutl_sid_t *user,
                                                 const credutl_sid_t *group, int64_t value, const char *text) {
    if (vec == nullptr) return TBS_ST_INVALID_ARG;
    const char *wanted = text != nullptr && *text != '\0' ? text : kNoText;
    view_raw_access_info_t *record = view_lookup_raw_access_info(vec, key);
    char *copy = nullptr;
    // The text is copied before anything changes, so an allocation failure leaves the vector as it
    // was; an unchanged text is kept without copying.
    if (record == nullptr || record->text == nullptr || std::strcmp(record->text, wanted) != 0) {
        copy = stg_strdup(wanted);
        if (copy == nullptr) return TBS_ST_NO_MEMORY;
    }
    if (record == nullptr) {
        // The first array is created with capacity 16; after that each new record reserves room
        // for just one more.
        void *grown = vec->records == nullptr
                          ? grow_array_create(STG_AREA_HEAP, sizeof(view_raw_access_info_t), kFirstCapacity)
                          : grow_array_reserve(vec->records, vec->count + 1);
        if (grown == nullptr) {
            stg_free(copy);
            return TBS_ST_NO_MEMORY;
        }
        vec->records = static_cast<view_raw_access_info_t *>(grown);
        // The new slot is value-initialized, so its text is null before it is replaced below.
        record = &vec->records[vec->count++];
        *record = view_raw_access_info_t{};
    }
    record->number = number;
    record->key = key;
    record->flags = flags;
    record->value = value;
    // A null user or group stores a value-initialized SID.
    record->user = user != nullptr ? *user : credutl_sid_t{};
    record->group = group != nullptr ? *group : credutl_sid_t{};
    if (copy != nullptr) {
        // The old text is replaced only when a differing text was copied above.
        stg_free(record->text);
        record->text = copy;
    }
    return TBS_ST_OK;
}

extern "C" int view_free_raw_access_info_vec(view_raw_access_info_vec_t *vec) {
    if (vec == nullptr) return 0;
    // records is reset to null and count to 0, so the vector can be reused or freed again; the
    // result is always 0.
    for (uint32_t i = 0; i < vec->count; ++i) stg_free(vec->records[i].text);
    grow_array_free(vec->records);
    vec->records = nullptr;
    vec->count = 0;
    return 0;
}
