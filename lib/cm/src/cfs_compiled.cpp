// The compiled form of a config spec: a text file of one record per line, fields separated
// by single blanks, texts counted ("5:hello").
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Files in formats 9 through 12 load, and saving always writes 12. The element record layout
// differs between these formats, as Loader::element shows.
constexpr int kFormat = 12;
constexpr int kOldestFormat = 9;
constexpr int64_t kTextLimit = 2046; // texts of 2045 bytes or more are refused
constexpr const char *kTraceTag = "cm/cfs";

const imsg_msg_table_t *cfs_msgs() { return _cfs_cm_msg_table_adr(); }

void log_internal(int line) {
    tbs_log_int_error("cm", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, line, 0);
}

// Follows message 8 or 9 with the tbs text of a failed file operation.
void report_file_fault(int cfs_message, int tbs_message, const char *path, int error) {
    imsg_print(IMSG_ERROR, cfs_msgs(), cfs_message);
    imsg_print_shared(IMSG_FOLLOW_ON, kTraceTag, _tbs_cmsg_tbs_msg_table_adr(), tbs_message, path,
                      imsg_strerror(error));
}

// Keeps the first write failure. Once ok_ is false every later put or text does nothing, so
// callers check ok() once at the end. error_ holds errno, or EIO when errno is 0.
class Writer {
public:
    explicit Writer(FILE *file) : file_(file) {}

    bool ok() const { return ok_; }
    int error() const { return error_; }

    __attribute__((format(printf, 2, 3))) void put(const char *format, ...) {
        if (!ok_) return;
        va_list args;
        va_start(args, format);
        const int written = std::vfprintf(file_, format, args);
        va_end(args);
        if (written < 0) {
            ok_ = false;
            error_ = errno != 0 ? errno : EIO;
        }
    }
    // Writes the length, a colon and the bytes, for example "5:hello". A null and an empty text
    // both become "0:", which the reader returns as null or rejects where a text is required.
    void text(const char *value) {
        const size_t length = value != nullptr ? std::strlen(value) : 0;
        put("%zu:", length);
        if (ok_ && length > 0 && std::fwrite(value, 1, length, file_) != length) {
            ok_ = false;
            error_ = errno != 0 ? errno : EIO;
        }
    }
    void oid(const tbs_oid_t &value) {
        char text[TBS_ID_STR_SIZE];
        put("%s", tbs_oid_to_str(&value, text));
    }

    // A record holds the number, the kind, the counted pattern (written as "0:" unless it is an
    // element rule), the anchor OID and rel_offset, then the fields for that kind and a newline.
    // An element rule with a config selector is followed at once by its config object lines.
    void rule(const cfs_rule_t &r) {
        put("%u %d ", r.rule_number, static_cast<int>(r.kind));
        text(r.kind == CFS_RULE_ELEMENT ? r.pattern : nullptr);
        put(" ");
        oid(r.vob_anchor);
        put(" %d", static_cast<int>(r.rel_offset));
        switch (r.kind) {
        case CFS_RULE_ELEMENT: element(r); break;
        case CFS_RULE_TIME:
            put(" ");
            text(r.u.time.text);
            put(" %" PRId64, r.u.time.time);
            break;
        case CFS_RULE_END_TIME:
            put(" ");
            text(r.u.time.text);
            break;
        case CFS_RULE_MKBRANCH:
            put(" ");
            text(r.u.mkbranch.branch_type);
            put(" %d", r.u.mkbranch.override ? 1 : 0);
            break;
        case CFS_RULE_END_MKBRANCH:
            put(" ");
            text(r.u.mkbranch.branch_type);
            break;
        case CFS_RULE_SCOPE:
            put(" %d", r.u.scope.nocopy ? 1 : 0);
            if (r.u.scope.paths != nullptr) {
                for (const cfs_list_node_t *node = r.u.scope.paths->head; node != nullptr; node = node->next) {
                    put(" ");
                    text(static_cast<const char *>(node->item));
                }
            }
            // The empty text ends the path list, because the loader stops reading paths at the
            // first empty text.
            put(" 0:");
            break;
        case CFS_RULE_IDENTITY:
            for (const char *value : {r.u.identity.kind_text, r.u.identity.id_text, r.u.identity.version_text}) {
                put(" ");
                text(value);
            }
            put(" %d", static_cast<int>(r.u.identity.version));
            break;
        default: break;
        }
        put("\n");
        if (r.kind == CFS_RULE_ELEMENT && r.u.element.sel_kind == CFS_SEL_CONFIG) config_objects(r);
    }

private:
    // Writes eight numbers: file, directory, eltype, the own-time flag, the selector time,
    // nocheckout, own mkbranch and pfl. Then come the eltype name, the branch type, the own time
    // text, the selector kind and, for kinds that take one, the argument. Loader::element reads
    // them in this order.
    void element(const cfs_rule_t &r) {
        const auto &e = r.u.element;
        put(" %d %d %d %d %" PRId64 " %d %d %d ", r.file ? 1 : 0, r.directory ? 1 : 0, r.eltype ? 1 : 0,
            r.own_time_text != nullptr ? 1 : 0, e.time, r.nocheckout ? 1 : 0, r.own_mkbranch ? 1 : 0, r.pfl ? 1 : 0);
        text(r.eltype_name);
        put(" ");
        text(r.branch_type);
        put(" ");
        text(r.own_time_text);
        put(" %d", e.sel_kind);
        // A loaded CHECKEDOUT selector holds no argument; its empty one is written all the same.
        if (e.sel_kind == CFS_SEL_VERSION || e.sel_kind == CFS_SEL_CONFIG || e.sel_kind == CFS_SEL_CHECKEDOUT) {
            put(" ");
            text(e.sel_arg);
        }
    }

    // Writes one line per object, "rule 0 index name vob version", with indexes from 1 in
    // config_objs order. A final "rule 0 0" line ends the set.
    void config_objects(const cfs_rule_t &r) {
        unsigned int index = 0;
        for (const cfs_config_obj_t *obj = r.config_objs; obj != nullptr; obj = obj->next) {
            put("%u 0 %u ", r.rule_number, ++index);
            text(obj->name);
            put(" ");
            oid(obj->vob_oid);
            put(" ");
            oid(obj->version_oid);
            put("\n");
        }
        put("%u 0 0\n", r.rule_number);
    }

    FILE *file_;
    bool ok_ = true;
    int error_ = 0;
};

// Thrown for data that does not read; the message has been printed when printed is set.
struct Malformed {
    bool printed = false;
};

// Holds the whole file in memory. Each read either moves pos_ past what it used or throws
// Malformed, leaving offset() at or near the byte that did not read.
class Reader {
public:
    explicit Reader(std::string data) : data_(std::move(data)) {}

    size_t offset() const { return pos_; }

    void blank() { expect(' '); }
    void end_line() { expect('\n'); }

    // Reads an optional '-' and at least one digit, so "" and "-" are malformed and "-12" gives
    // -12. The guard refuses any value above (INT64_MAX - 9) / 10 before multiplying, so no value
    // can overflow.
    int64_t integer() {
        const size_t start = pos_;
        if (pos_ < data_.size() && data_[pos_] == '-') ++pos_;
        int64_t value = 0;
        const size_t digits = pos_;
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
            if (value > (INT64_MAX - 9) / 10) throw Malformed{};
            value = value * 10 + (data_[pos_++] - '0');
        }
        if (pos_ == digits) throw Malformed{};
        return data_[start] == '-' ? -value : value;
    }
    // Only 0 or 1 are accepted.
    int flag() {
        const int64_t value = integer();
        if (value != 0 && value != 1) throw Malformed{};
        return static_cast<int>(value);
    }
    // Any value outside the int range is malformed.
    int small() {
        const int64_t value = integer();
        if (value < INT32_MIN || value > INT32_MAX) throw Malformed{};
        return static_cast<int>(value);
    }

    // A counted text copied into the spec's area; an empty one reads as null unless required
    // (then malformed).
    char *text(bool required) {
        const int64_t length = integer();
        expect(':');
        if (length < 0) throw Malformed{};
        if (length >= kTextLimit - 1) {
            const std::string head = data_.substr(pos_, 30);
            imsg_print(IMSG_ERROR, cfs_msgs(), CFS_MSG_STRING_TOO_LONG, head.substr(0, head.find('\n')).c_str(),
                       static_cast<int>(kTextLimit));
            imsg_print(IMSG_ERROR, cfs_msgs(), CFS_MSG_LOAD_FAILED);
            throw Malformed{true};
        }
        if (length == 0) {
            if (required) throw Malformed{};
            return nullptr;
        }
        const size_t end = pos_ + static_cast<size_t>(length);
        if (end > data_.size() || data_.find('\n', pos_) < end) throw Malformed{};
        char *copy = cfs_build_string(1, data_.substr(pos_, static_cast<size_t>(length)).c_str(), 0);
        if (copy == nullptr) throw std::bad_alloc();
        pos_ = end;
        return copy;
    }

    // Reads up to the next blank, newline or end of data. An empty word is malformed.
    std::string word() {
        const size_t end = data_.find_first_of(" \n", pos_);
        const size_t stop = end == std::string::npos ? data_.size() : end;
        if (stop == pos_) throw Malformed{};
        std::string out = data_.substr(pos_, stop - pos_);
        pos_ = stop;
        return out;
    }
    // An unparsable OID prints the load failure itself and marks the fault as printed.
    tbs_oid_t oid() {
        tbs_oid_t value;
        if (tbs_str_to_oid(word().c_str(), &value) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, cfs_msgs(), CFS_MSG_LOAD_FAILED);
            throw Malformed{true};
        }
        return value;
    }

private:
    void expect(char c) {
        if (pos_ >= data_.size() || data_[pos_] != c) throw Malformed{};
        ++pos_;
    }

    std::string data_;
    size_t pos_ = 0;
};

// Builds one rule of the file from its record.
class Loader {
public:
    Loader(Reader &in, int format) : in_(in), format_(format) {}

    // Records must number 1, 2 and so on, so a missing or reordered record is malformed. The
    // common fields are read first, then the fields for the kind, then the newline. Only after
    // that is the offset checked and applied.
    cfs_rule_t *rule(unsigned int number) {
        if (in_.integer() != number) throw Malformed{};
        in_.blank();
        const int kind = in_.small();
        in_.blank();
        char *pattern = in_.text(false);
        in_.blank();
        const tbs_oid_t anchor = in_.oid();
        in_.blank();
        const int offset = in_.small();
        cfs_rule_t *r = nullptr;
        switch (kind) {
        // An element pattern of "0:" reads as null and is replaced by an empty spec-area string,
        // so every loaded element rule has a pattern.
        case CFS_RULE_ELEMENT: r = element(pattern != nullptr ? pattern : need(cfs_build_string(1, "", 0))); break;
        case CFS_RULE_TIME: {
            in_.blank();
            char *text = in_.text(true);
            in_.blank();
            const int64_t time = in_.integer();
            r = need(cfs_build_time_rule(text));
            r->u.time.time = time;
            break;
        }
        case CFS_RULE_END_TIME:
            in_.blank();
            r = need(cfs_build_end_time_rule(in_.text(false)));
            break;
        case CFS_RULE_MKBRANCH: {
            in_.blank();
            char *branch = in_.text(true);
            in_.blank();
            r = need(cfs_build_mkbranch_rule(branch, in_.flag()));
            break;
        }
        case CFS_RULE_END_MKBRANCH:
            in_.blank();
            r = need(cfs_build_end_mkbranch_rule(in_.text(false)));
            break;
        case CFS_RULE_SCOPE: {
            in_.blank();
            const int nocopy = in_.flag();
            cfs_list_t *paths = nullptr;
            for (;;) {
                in_.blank();
                char *path = in_.text(false);
                if (path == nullptr) break;
                paths = need(cfs_build_add_to_list(1, paths, path));
            }
            r = need(cfs_build_scope_rule(paths, nocopy));
            break;
        }
        case CFS_RULE_IDENTITY: {
            char *texts[3];
            for (char *&text : texts) {
                in_.blank();
                text = in_.text(true);
            }
            in_.blank();
            const int version = in_.small();
            r = need(cfs_build_identity_rule(texts[0], texts[1], texts[2]));
            r->u.identity.version = version;
            break;
        }
        case CFS_RULE_PFL: r = need(cfs_build_pfl_rule()); break;
        case CFS_RULE_END_PFL: r = need(cfs_build_end_pfl_rule()); break;
        default: throw Malformed{};
        }
        in_.end_line();
        const size_t length = r->pattern != nullptr ? std::strlen(r->pattern) : 0;
        if (offset < 0 || static_cast<size_t>(offset) > length) throw Malformed{};
        // Set after building, replacing new_rule's null anchor and the rel_pattern equal to
        // pattern that cfs_build_elem_rule stored.
        r->vob_anchor = anchor;
        r->rel_offset = offset;
        if (r->pattern != nullptr) r->rel_pattern = r->pattern + offset;
        r->rule_number = number;
        if (kind == CFS_RULE_ELEMENT && r->u.element.sel_kind == CFS_SEL_CONFIG) config_objects(r);
        return r;
    }

private:
    template <class T>
    static T *need(T *built) {
        if (built == nullptr) throw std::bad_alloc();
        return built;
    }

    cfs_rule_t *element(char *pattern) {
        int flags[8] = {};
        int64_t time = 0;
        // Format 12 adds the pfl flag; older formats have seven numbers, so flags[7] stays 0. Slot
        // 4 holds the selector time, not a flag, and flags[4] is never set.
        const int count = format_ >= 12 ? 8 : 7;
        for (int i = 0; i < count; ++i) {
            in_.blank();
            if (i == 4) {
                time = in_.integer();
            } else {
                flags[i] = in_.flag();
            }
        }
        const bool own_time = flags[3] != 0;
        in_.blank();
        char *eltype = in_.text(false);
        in_.blank();
        char *branch = in_.text(false);
        char *time_text = nullptr;
        // Formats 10 and later write the own time text before the selector. Format 9 writes it
        // after the selector argument, and only when the own-time flag is set (see below).
        if (format_ >= 10) {
            in_.blank();
            time_text = in_.text(false);
        }
        in_.blank();
        int sel = in_.small();
        // Format 9 timed-version selectors load as plain version selectors. In later formats a
        // timed-version selector, or any kind outside the five accepted, is an internal error.
        if (sel == CFS_SEL_TIMED_VERSION && format_ == 9) {
            sel = CFS_SEL_VERSION;
        } else if (sel == CFS_SEL_TIMED_VERSION ||
                   (sel != CFS_SEL_VERSION && sel != CFS_SEL_CONFIG && sel != CFS_SEL_CHECKEDOUT &&
                    sel != CFS_SEL_NONE && sel != CFS_SEL_ERROR)) {
            log_internal(__LINE__);
            throw Malformed{true};
        }
        char *argument = nullptr;
        if (sel == CFS_SEL_VERSION || sel == CFS_SEL_CONFIG || sel == CFS_SEL_CHECKEDOUT) {
            in_.blank();
            // A CHECKEDOUT argument may be empty and loads as null. Version and config arguments
            // are required.
            argument = in_.text(sel != CFS_SEL_CHECKEDOUT);
        }
        if (format_ == 9 && own_time) {
            in_.blank();
            time_text = in_.text(false);
        }
        if (own_time && time_text == nullptr) throw Malformed{};

        // The rule is rebuilt through the same builders the parser uses. The lists go in the temp
        // area, and the from-text flag is off after cfs_build_init, so no slashes are converted.
        cfs_list_t *kinds = nullptr;
        if (flags[0]) kinds = need(cfs_build_add_to_list(0, kinds, need(cfs_build_opt0(CFS_KIND_FILE))));
        if (flags[1]) kinds = need(cfs_build_add_to_list(0, kinds, need(cfs_build_opt0(CFS_KIND_DIRECTORY))));
        if (flags[2]) kinds = need(cfs_build_add_to_list(0, kinds, need(cfs_build_opt1(CFS_KIND_ELTYPE, eltype))));
        cfs_list_t *options = nullptr;
        const auto option = [&](cfs_build_opt_t *built) {
            options = need(cfs_build_add_to_list(0, options, need(built)));
        };
        if (flags[5]) option(cfs_build_elem_opt0(CFS_OPT_NOCHECKOUT));
        if (flags[7]) option(cfs_build_elem_opt0(CFS_OPT_PFL));
        if (own_time) option(cfs_build_elem_opt1(CFS_OPT_TIME, time_text));
        cfs_rule_t *r = need(cfs_build_elem_rule(pattern, need(cfs_build_sel1(sel, argument)), kinds, options));
        // Set directly, because no mkbranch option was built and cfs_build_elem_rule would
        // otherwise leave these fields zero.
        r->own_mkbranch = flags[6];
        r->branch_type = branch;
        r->u.element.time = time;
        return r;
    }

    // The objects of a -config rule: kept as a list in file order and as a bucket table.
    void config_objects(cfs_rule_t *r) {
        struct Object {
            char *name;
            tbs_oid_t vob;
            tbs_oid_t version;
        };
        std::vector<Object> objects;
        for (;;) {
            // Each line gives the rule's number, then 0, then an index. Indexes must run 1, 2 and
            // so on, and index 0 ends the set.
            if (in_.integer() != r->rule_number) throw Malformed{};
            in_.blank();
            if (in_.integer() != 0) throw Malformed{};
            in_.blank();
            const int64_t index = in_.integer();
            if (index == 0) {
                in_.end_line();
                break;
            }
            if (index != static_cast<int64_t>(objects.size()) + 1) throw Malformed{};
            Object object{};
            in_.blank();
            object.name = in_.text(true);
            in_.blank();
            object.vob = in_.oid();
            in_.blank();
            object.version = in_.oid();
            in_.end_line();
            objects.push_back(object);
        }
        for (const Object &o : objects) status(cfs_build_config_obj(r, o.name, &o.vob, &o.version));
        status(cfs_build_config_ht(r));
        r->config_obj_count = 0;
        for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
            status(cfs_build_config_obj(r, o->name, &o->vob, &o->version));
        }
    }

    // A memory failure becomes bad_alloc. Any other failing status becomes an unprinted Malformed.
    static void status(tbs_status_t status) {
        if (status == TBS_ST_NO_MEMORY) throw std::bad_alloc();
        if (status != TBS_ST_OK) throw Malformed{};
    }

    Reader &in_;
    int format_;
};

// Reads the file to its end into data. It returns false only when the stream reports an error.
bool read_all(FILE *file, std::string &data) {
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) data.append(block, got);
    return std::ferror(file) == 0;
}

// Writes the compiled form of spec to file, named path in the messages, and flushes it.
tbs_status_t write_compiled(const cfs_t *spec, FILE *file, const char *path) {
    Writer out(file);
    char uuid[TBS_ID_STR_SIZE];
    out.put("%d\n%s\n%u\n", kFormat, tbs_uuid_to_str(&spec->view_uuid, uuid), spec->rule_count);
    for (unsigned int i = 1; i <= spec->rule_count && out.ok(); ++i) {
        // Null slots are skipped, so the record count in the header can be larger than the number
        // of records written.
        if (spec->rules[i] != nullptr) out.rule(*spec->rules[i]);
    }
    // A flush failure is reported with errno. A failure during earlier writes is reported with the
    // error the Writer kept.
    if (out.ok() && std::fflush(file) != 0) {
        report_file_fault(CFS_MSG_SAVE_FAILED, TBS_MSG_CANT_WRITE, path, errno);
        return TBS_ST_FAILED;
    }
    if (!out.ok()) {
        report_file_fault(CFS_MSG_SAVE_FAILED, TBS_MSG_CANT_WRITE, path, out.error());
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace

// Closes the file on every path. After a failed write the file at path keeps whatever was written
// before the failure.
extern "C" tbs_status_t cfs_save_compiled(const cfs_t *spec, const char *path) {
    if (spec == nullptr || path == nullptr) {
        log_internal(__LINE__);
        return TBS_ST_FAILED;
    }
    FILE *file = unix_nt_fopen(path, "w");
    if (file == nullptr) {
        report_file_fault(CFS_MSG_SAVE_FAILED, TBS_MSG_CANT_OPEN, path, errno);
        return TBS_ST_FAILED;
    }
    if (write_compiled(spec, file, path) != TBS_ST_OK) {
        unix_nt_fclose(file);
        return TBS_ST_FAILED;
    }
    if (unix_nt_fclose(file) != 0) {
        report_file_fault(CFS_MSG_SAVE_FAILED, TBS_MSG_CANT_CLOSE, path, errno);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Produces the same bytes cfs_save_compiled writes, but in memory. text is filled only when both
// the write and the close succeed, and the buffer is freed either way. A failed close is reported
// as memory exhaustion.
tbs_status_t cfs_compiled_text(const cfs_t *spec, std::string &text) {
    text.clear();
    if (spec == nullptr) {
        log_internal(__LINE__);
        return TBS_ST_FAILED;
    }
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);
    if (file == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = write_compiled(spec, file, "");
    const bool closed = std::fclose(file) == 0;
    if (status == TBS_ST_OK && closed) text.assign(buffer, size);
    std::free(buffer);
    if (status == TBS_ST_OK && !closed) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_FAILED;
    }
    return status;
}

namespace {

// Decodes the compiled form data, read from path (read false: the read failed with
// read_error). On success *spec is the loaded spec.
tbs_status_t decode_compiled(const char *path, std::string data, bool read, int read_error, cfs_t **spec) {
    // Two fresh areas become the builder areas for this decode only. The temp area is always
    // deleted. On failure the spec area goes as well: directly when no spec was built yet,
    // otherwise through cfs_free, since the spec's area is this area.
    stg_area_t spec_area = stg_create_area(1024);
    stg_area_t temp = stg_create_area(1024);
    cfs_t *built = nullptr;
    tbs_status_t status = TBS_ST_OK;
    Reader in(std::move(data));
    try {
        if (spec_area == STG_AREA_NULL || temp == STG_AREA_NULL) throw std::bad_alloc();
        cfs_build_init(spec_area, temp);
        // A failed read is reported here so that the same cleanup runs as for bad data.
        if (!read) {
            report_file_fault(CFS_MSG_LOAD_FAILED, TBS_MSG_CANT_READ, path, read_error != 0 ? read_error : EIO);
            throw Malformed{true};
        }
        const int64_t format = in.integer();
        in.end_line();
        if (format > kFormat || format < kOldestFormat) {
            imsg_print(IMSG_ERROR, cfs_msgs(), format > kFormat ? CFS_MSG_FORMAT_NEWER : CFS_MSG_FORMAT_OLDER,
                       static_cast<int>(format), kFormat);
            throw Malformed{true};
        }
        tbs_uuid_t view{};
        if (tbs_str_to_uuid(in.word().c_str(), &view) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, cfs_msgs(), CFS_MSG_LOAD_FAILED);
            throw Malformed{true};
        }
        in.end_line();
        const int64_t count = in.integer();
        in.end_line();
        // The count must be between 0 and INT32_MAX.
        if (count < 0 || count > INT32_MAX) throw Malformed{};
        built = cfs_build_cfs(&view);
        if (built == nullptr) throw std::bad_alloc();
        // The count is the file's word: the rule table grows with the rules actually read, so
        // that a short file announcing many rules costs no more than its size.
        std::vector<cfs_rule_t *> rules;
        Loader loader(in, static_cast<int>(format));
        // Numbers start at 1 because slot 0 of the rule table is unused.
        for (int64_t i = 1; i <= count; ++i) rules.push_back(loader.rule(static_cast<unsigned int>(i)));
        const tbs_status_t made = cfs_build_rules(built, static_cast<unsigned int>(rules.size()));
        if (made != TBS_ST_OK) throw std::bad_alloc();
        // cfs_build_rules found no rule_list on the new spec and numbered nothing, so the loaded
        // rules are copied into slots 1 onward here.
        std::copy(rules.begin(), rules.end(), built->rules + 1);
    } catch (const Malformed &fault) {
        if (!fault.printed) {
            imsg_print(IMSG_ERROR, cfs_msgs(), CFS_MSG_LOAD_FAILED);
            imsg_print_shared(IMSG_FOLLOW_ON, kTraceTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_READ, path,
                              imsg_strerror(EINVAL));
            if (imsg_should_trace(kTraceTag, 1)) {
                imsg_print(IMSG_FOLLOW_ON, cfs_msgs(), CFS_MSG_ERROR_AT_BYTE, static_cast<int>(in.offset()));
            }
        }
        status = TBS_ST_FAILED;
    } catch (const std::bad_alloc &) {
        cfs_log_no_memory(__FILE__, __LINE__);
        status = TBS_ST_FAILED;
    }
    // Detaches the builders before the areas are deleted, so later builder calls cannot allocate
    // from a freed area.
    cfs_build_init(STG_AREA_NULL, STG_AREA_NULL);
    stg_delete_area(temp);
    if (status != TBS_ST_OK) {
        if (built == nullptr) {
            stg_delete_area(spec_area);
        } else {
            cfs_free(&built);
        }
        return status;
    }
    *spec = built;
    return TBS_ST_OK;
}

}  // namespace

// Opens the file, reads it whole and decodes it, closing the file on every path. If only the final
// close fails, *spec already holds the loaded spec even though TBS_ST_FAILED is returned.
extern "C" tbs_status_t cfs_load_compiled(const char *path, cfs_t **spec) {
    if (spec == nullptr) {
        log_internal(__LINE__);
        return TBS_ST_FAILED;
    }
    *spec = nullptr;
    FILE *file = path != nullptr ? unix_nt_fopen(path, "r") : nullptr;
    if (file == nullptr) {
        report_file_fault(CFS_MSG_LOAD_FAILED, TBS_MSG_CANT_OPEN, path != nullptr ? path : "", path ? errno : EINVAL);
        return TBS_ST_FAILED;
    }
    std::string data;
    const bool read = read_all(file, data);
    // errno is captured right after the read, before later calls can change it.
    const int read_error = errno;
    cfs_t *built = nullptr;
    const tbs_status_t status = decode_compiled(path, std::move(data), read, read_error, &built);
    if (status != TBS_ST_OK) {
        unix_nt_fclose(file);
        return status;
    }
    *spec = built;
    if (unix_nt_fclose(file) != 0) {
        report_file_fault(CFS_MSG_LOAD_FAILED, TBS_MSG_CANT_CLOSE, path, errno);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Decodes text already in memory. name appears only in messages.
tbs_status_t cfs_load_compiled_text(const char *name, std::string text, cfs_t **spec) {
    if (spec == nullptr || name == nullptr) {
        log_internal(__LINE__);
        return TBS_ST_FAILED;
    }
    *spec = nullptr;
    return decode_compiled(name, std::move(text), true, 0, spec);
}
