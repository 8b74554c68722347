// The text dump of log entries: the entry's header in the long or the short form, then on
// request its decoded body field by field, walking the descriptor table row of the body's code
// (oplog_table.cpp). Every line is printed whole with the output kind in force; the entry call
// sets the caller's kind and restores the one before on every way out.
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "../read_frame.h"
#include "kssvclib/date.h"
#include "kssvclib/stg.h"
#include "oplog_table.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/val.h"

namespace {

constexpr vob_read::Module kModule{"vob/oplog", __FILE__};

// Texts of the "vob/oplog" catalog the dump prints.
enum : int {
    // Positions in the "vob/oplog" message table; the numbers skipped here are not used by the
    // dump.
    kOrder = 0,
    kOidLine = 1,
    kWordLine = 2,
    kStringLine = 3,
    kUnsigned = 4,
    kSigned = 5,
    kTimeval = 7,
    kSeparator = 8,
    kNotSupported = 9,
    kName = 10,
    kIndent = 11,
    kLabel = 12,
    kTypeAndName = 13,
    kShortForm = 14,
    kDate = 18,
    kMissingCr = 26,
};

// oplog_dump_oid moves the name to an indented second line when the label, the oid text, the type
// word and the name together exceed this many characters.
constexpr std::size_t kWrapColumn = 70;
constexpr std::size_t kNameSize = 1024;
constexpr std::size_t kReplicaNameSize = 256;

// The output kind of the dump's lines (process-wide, as the library's callers serialise).
int output_kind = IMSG_PLAIN;

// The oplog catalog holds the dump's own texts; the tbs catalog holds the spacer, line end, text
// line and the single text message every line is printed through.
const imsg_msg_table_t *oplog_catalog() { return _oplog_vob_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Two passes: the first, on a copy of args since a va_list can be walked only once, measures the
// text; the second writes into a buffer one longer for the terminator, which resize then drops. A
// length of zero or less gives an empty string.
std::string vformat(const imsg_msg_table_t *catalog, int index, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = imsg_vsnprintf(nullptr, 0, catalog, index, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    imsg_vsnprintf(text.data(), text.size(), catalog, index, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// One printed line, built from catalog texts and printed whole.
class Line {
public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    // Text left unprinted, as when a caller returns between add and end, is still printed when the
    // line goes out of scope, without a line end.
    ~Line() {
        if (!text_.empty()) print();
    }

    // The variable arguments must match what the catalog text at index expects.
    void add(int index, ...) {
        va_list args;
        va_start(args, index);
        text_ += vformat(oplog_catalog(), index, args);
        va_end(args);
    }
    // Two blanks: the next item goes on the same line.
    void space() { text_ += vformat_tbs(TBS_MSG_SPACER); }
    // A text and the line end, through the tbs line printer's text.
    void add_text_line(const char *text) { text_ += vformat_tbs(TBS_MSG_TEXT_LINE, text); }
    std::size_t length() const { return text_.size(); }
    // Closes the line with the tbs line end and prints it.
    void end() {
        text_ += vformat_tbs(TBS_MSG_LINE_END);
        print();
    }
    // Prints what the line holds when its text ends it already.
    void print() {
        // Each line goes out as one message with the dump's current output kind, so a line is
        // never split across calls.
        imsg_print(output_kind, tbs_catalog(), TBS_MSG_TEXT, text_.c_str());
        text_.clear();
    }

private:
    static std::string vformat_tbs(int index, ...) {
        va_list args;
        va_start(args, index);
        std::string text = vformat(tbs_catalog(), index, args);
        va_end(args);
        return text;
    }

    std::string text_;
};

// An error line of the catalog, printed as an error whatever the output kind.
void print_error(int index, ...) {
    va_list args;
    va_start(args, index);
    // Printed with IMSG_ERROR whatever kind OutputKind has set.
    imsg_vprint(IMSG_ERROR, oplog_catalog(), index, args);
    va_end(args);
}

// Reports a failed call as an error line with the routine's name and the status's text.
void routine_failed(const char *routine, tbs_status_t status) {
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, routine, tbs_strerror(status));
}

// Copies sizeof(T) bytes, so a field can be read at any byte offset the table gives without a
// typed access to a possibly unaligned address.
template <class T>
T read_as(const char *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The word-line text closes its own line, so print is used here, while the string, signed and
// unsigned lines get end().
void word_line(const char *label, const char *word) {
    Line line;
    line.add(kWordLine, label, word);
    line.print();
}

void string_line(const char *label, const char *text) {
    // A null text prints nothing, not even the label.
    if (text == nullptr) return;
    Line line;
    line.add(kStringLine, label, text);
    line.end();
}

void signed_line(const char *label, int value) {
    Line line;
    line.add(kSigned, label, value);
    line.end();
}

void unsigned_line(const char *label, unsigned long value) {
    Line line;
    line.add(kUnsigned, label, value);
    line.end();
}

// Times are printed as UTC tokens.
void date_line(const char *label, int64_t time) {
    char token[DATE_FMT_TOKEN_UTC_SIZE];
    Line line;
    line.add(kDate, label, date_fmt_token_utc(time, token));
    line.end();
}

void bool_line(const char *label, tbs_boolean_t value) { word_line(label, value != 0 ? "TRUE" : "FALSE"); }

// A text of several lines: the label, then each line, the later ones under the first.
void lines_value(const char *label, std::string_view text) {
    // Example: label "comment" has 7 characters, so later lines are indented by 9; "a\nb" prints
    // "a" after the label and "b" under it, and text ending in a newline prints a last empty
    // indented line.
    const int indent = static_cast<int>(std::strlen(label) + 2);
    bool first = true;
    while (true) {
        const std::size_t newline = text.find('\n');
        Line line;
        if (first) {
            line.add(kLabel, label);
            first = false;
        } else {
            line.add(kIndent, indent, "");
        }
        line.add_text_line(std::string(text.substr(0, newline)).c_str());
        line.print();
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

// stored picks the fstat_db formatter, otherwise the older fstat one; a failed format prints "?"
// under the label.
void fstat_value(const char *label, const char *at, bool stored) {
    char text[TBS_FSTAT_TEXT_SIZE];
    const tbs_status_t status = stored ? tbs_format_fstat_db(reinterpret_cast<const tbs_fstat_db_t *>(at), text)
                                       : tbs_format_fstat(reinterpret_cast<const tbs_fstat_t *>(at), text);
    lines_value(label, status == TBS_ST_OK ? text : "?");
}

// The value's text (the value layer's), "?" when it has none.
void value_line(const char *label, const vob_value_t *value) {
    // The text is allocated in the heap area and freed after printing; a null value, a failed
    // conversion or a null text each print "?".
    char *text = nullptr;
    if (value == nullptr || val_value_to_str(value, 1, STG_AREA_HEAP, &text) != TBS_ST_OK || text == nullptr) {
        word_line(label, "?");
        return;
    }
    word_line(label, text);
    stg_free(text);
}

// The words the record tables give the enumerations that have them.
struct Word {
    uint32_t value;
    const char *word;
};
constexpr Word kMasterKinds[] = {{1, "shared"}, {2, "unshared"}};
constexpr Word kGlobalness[] = {{0, "none"}, {1, "global definition"}, {2, "local instance"}, {3, "as-is"}};
constexpr Word kPreserveModes[] = {{1, "identities and permissions"}, {2, "none"}, {3, "permissions only"}};
constexpr Word kLockKinds[] = {{0, "*null value*"}, {1, "full"}, {2, "obsolete"}};
constexpr Word kCsetKinds[] = {{1, "addition"}, {2, "removal"}};
constexpr Word kAclEnforcement[] = {{1, "none"}, {2, "fl8"}, {3, "fl10"}};

// Linear search; a value not in the table gives "unknown", never null, so enumeration_word returns
// null only for a type it does not list.
template <std::size_t N>
const char *word_of(const Word (&words)[N], uint32_t value) {
    for (const Word &word : words) {
        if (word.value == value) return word.word;
    }
    return "unknown";
}

// The word of an enumeration value of the type named type; null for a type without words.
const char *enumeration_word(std::string_view type, uint32_t value) {
    // The type is matched by the name the record table gives it; the first five go to the utl
    // vocabulary, the rest to the tables above.
    if (type == "vob_occurs_t") return utl_occurs_to_str(static_cast<int>(value));
    if (type == "vob_mtype_t") return utl_mtype_to_str(value);
    if (type == "vob_mergetype_t") return utl_mergetype_to_str(static_cast<int>(value));
    if (type == "vob_evkind_t") return utl_evkind_to_str(static_cast<int>(value));
    if (type == "vob_namegen_rule_t") return utl_namegen_rule_to_str(static_cast<int>(value));
    if (type == "vob_master_kind_t") return word_of(kMasterKinds, value);
    if (type == "vob_globalness_t") return word_of(kGlobalness, value);
    if (type == "vob_fk_preserve_t") return word_of(kPreserveModes, value);
    if (type == "vob_lock_kind_t") return word_of(kLockKinds, value);
    if (type == "vob_cset_ent_kind_t") return word_of(kCsetKinds, value);
    if (type == "vob_acl_enforced_t") return word_of(kAclEnforcement, value);
    return nullptr;
}

// Kinds whose names are path names, formed only through a view.
bool named_through_view(vob_mtype_t mtype) {
    // An object of one of these kinds gets "*no view*" from oplog_dump_oid instead of a name when
    // no view is given.
    switch (mtype) {
    case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 11: case 26:
        return true;
    default:
        return false;
    }
}

// Prints one record: fields in wire order unless the table moves one, the arrays that share a
// count element by element, a replica's incarnation after the last field where the table asks.
class RecordDump {
public:
    // record points at the body union; every field is found at its table offset from it, and
    // lookup and view pass straight to oplog_dump_oid.
    RecordDump(vob_vob_h_t vobh, const oplog_record_desc &desc, const void *record, int lookup, const char *view)
        : vobh_(vobh), desc_(desc), record_(static_cast<const char *>(record)), lookup_(lookup), view_(view) {}

    // Example: fields A, B, C where C's after is "A" print as A, C, B; fields whose after is empty
    // come after all others, and a deferred incarnation comes last.
    void run() {
        for (uint32_t i = 0; i < desc_.field_count; ++i) {
            if (desc_.fields[i].after == nullptr) field_and_followers(i);
        }
        field_followers("");
        if (incarnation_ != nullptr) date_line("incarnation", incarnation_->incarnation);
    }

private:
    void field_and_followers(uint32_t index) {
        // Recursive: a follower may have followers of its own, each printed right after it.
        field(index);
        field_followers(desc_.fields[index].name);
    }
    void field_followers(const char *name) {
        for (uint32_t i = 0; i < desc_.field_count; ++i) {
            const char *after = desc_.fields[i].after;
            if (after != nullptr && std::strcmp(after, name) == 0) field_and_followers(i);
        }
    }

    void oid_line(const char *label, const char *at, bool with_mtype) {
        oplog_dump_oid(vobh_, reinterpret_cast<const tbs_oid_t *>(at), view_, label, lookup_, with_mtype ? 1 : 0);
    }

    void identity(const vob_user_identity_t &identity) {
        oid_line("domain_oid", reinterpret_cast<const char *>(&identity.domain_oid), false);
        string_line("login_name", identity.login_name);
        string_line("identity", identity.identity);
    }

    // Each bound prints with its exclusive flag only when present; a non-null enum_values prints
    // enum_count lines, one per value.
    void vinfo(const vob_attype_vinfo_t &vinfo) {
        char vtype[kReplicaNameSize];
        const char *word = val_vtype_to_str(vinfo.vtype, sizeof vtype, vtype);
        word_line("vtype", word != nullptr ? word : "?");
        if (vinfo.default_value != nullptr) value_line("dft_value", vinfo.default_value);
        if (vinfo.lower_bound != nullptr) {
            value_line("low_value", vinfo.lower_bound);
            bool_line("low_gt", vinfo.lower_exclusive);
        }
        if (vinfo.upper_bound != nullptr) {
            value_line("high_value", vinfo.upper_bound);
            bool_line("high_lt", vinfo.upper_exclusive);
        }
        if (vinfo.enum_values == nullptr) return;
        for (int32_t i = 0; i < vinfo.enum_count; ++i) value_line("enum_value", &vinfo.enum_values[i]);
    }

    void field(uint32_t index) {
        const oplog_field_desc &field = desc_.fields[index];
        // Hidden fields print nothing; otherwise the field kind chooses the printer, each reading
        // its value at the field's offset.
        if (field.dump == oplog_dump_form::hidden) return;
        const char *at = record_ + field.offset;
        switch (field.kind) {
        case oplog_field_kind::string:
            // The lines form puts a multi-line text under its label; a null text prints nothing in
            // either form.
            if (field.dump == oplog_dump_form::lines) {
                if (const char *text = read_as<const char *>(at); text != nullptr) lines_value(field.name, text);
            } else {
                string_line(field.name, read_as<const char *>(at));
            }
            return;
        case oplog_field_kind::optional:
            optional(field, read_as<const char *>(at));
            return;
        case oplog_field_kind::array:
            array(index);
            return;
        case oplog_field_kind::value:
            value(field, at);
            return;
        }
    }

    // The table's type name chooses the printer; any name not listed is read as a 32-bit number.
    void value(const oplog_field_desc &field, const char *at) {
        const std::string_view type = field.type;
        if (type == "oid") {
            oid_line(field.name, at, field.dump == oplog_dump_form::with_mtype);
        } else if (type == "uuid") {
            char text[TBS_ID_STR_SIZE];
            word_line(field.name, tbs_uuid_to_str(reinterpret_cast<const tbs_uuid_t *>(at), text));
        } else if (type == "bool") {
            bool_line(field.name, read_as<tbs_boolean_t>(at));
        } else if (type == "time") {
            date_line(field.name, read_as<int64_t>(at));
        } else if (type == "timeval") {
            const auto time = read_as<struct timeval>(at);
            Line line;
            line.add(kTimeval, field.name, static_cast<unsigned long>(time.tv_sec),
                     static_cast<unsigned long>(time.tv_usec));
            line.end();
        } else if (type == "fstat" || type == "fstat_db") {
            fstat_value(field.name, at, type == "fstat_db");
        } else if (type == "vob_attype_vinfo_t") {
            vinfo(*reinterpret_cast<const vob_attype_vinfo_t *>(at));
        } else if (type == "vob_value_t") {
            value_line(field.name, reinterpret_cast<const vob_value_t *>(at));
        } else if (type == "tbs_rolemap_acl_h_t") {
            // The handle is printed by the tbs utility, below a line carrying only the label.
            Line line;
            line.add(kLabel, field.name);
            line.end();
            oplog_dump_rolemap_entries(read_as<tbs_rolemap_acl_h_t>(at));
        } else {
            number(field, type, read_as<uint32_t>(at));
        }
    }

    // int, uint, ulong and the enumerations: one 32-bit word each.
    static void number(const oplog_field_desc &field, std::string_view type, uint32_t value) {
        // A word form falls back to the number when the type has no words; unsigned_number prints
        // unsigned and every other form signed, so 4294967295 prints as -1 in the signed form.
        if (field.dump == oplog_dump_form::word) {
            if (const char *word = enumeration_word(type, value); word != nullptr) {
                word_line(field.name, word);
                return;
            }
        }
        if (field.dump == oplog_dump_form::unsigned_number) {
            unsigned_line(field.name, value);
        } else {
            signed_line(field.name, static_cast<int>(value));
        }
    }

    // element is the pointer stored in the field, null when the optional part is absent; the type
    // name chooses what is printed.
    void optional(const oplog_field_desc &field, const char *element) {
        const std::string_view type = field.type;
        if (field.dump == oplog_dump_form::hidden) return;
        if (type == "optional replica_info_v2") {
            if (element != nullptr) {
                string_line("host_id_str", reinterpret_cast<const vob_replica_info_v2_t *>(element)->host_id_str);
            }
        } else if (type == "optional replica_info") {
            const auto *info = reinterpret_cast<const vob_replica_info_t *>(element);
            if (info == nullptr) {
                // With incarnation_last an absent replica prints nothing at all.
                if (field.dump != oplog_dump_form::incarnation_last) word_line(field.name, "{not set}");
                return;
            }
            string_line("host_id_str", info->host_id_str);
            // incarnation_last defers the incarnation date to the end of the record, where run()
            // prints it after every field.
            if (field.dump == oplog_dump_form::incarnation_last) {
                incarnation_ = info;
            } else {
                date_line("incarnation", info->incarnation);
            }
        } else if (type == "optional vob_user_identity_t") {
            if (element != nullptr) identity(*reinterpret_cast<const vob_user_identity_t *>(element));
        }
    }

    // The array at index and the arrays after it that share its count, element by element;
    // an array whose count an earlier array shares was printed with that one.
    void array(uint32_t index) {
        // The arrays sharing one count are all printed by the first of them in table order; the
        // others return here without printing.
        const oplog_field_desc &first = desc_.fields[index];
        for (uint32_t i = 0; i < index; ++i) {
            const oplog_field_desc &earlier = desc_.fields[i];
            if (earlier.kind == oplog_field_kind::array && earlier.count_offset == first.count_offset) return;
        }
        // The count is read as a signed 32-bit value at count_offset; zero or negative prints
        // nothing.
        const int32_t count = read_as<int32_t>(record_ + first.count_offset);
        if (count <= 0) return;
        // ACL entry arrays are handed whole to oplog_dump_acl_entries rather than printed element
        // by element.
        if (std::string_view(first.type) == "array of vob_policy_acl_entry_t") {
            oplog_dump_acl_entries(count, read_as<const vob_policy_acl_entry_t *>(record_ + first.offset));
            return;
        }
        // Element-major: for names and dir_oids sharing a count of 2 the order is names[0],
        // dir_oids[0], names[1], dir_oids[1].
        for (int32_t element = 0; element < count; ++element) {
            for (uint32_t i = index; i < desc_.field_count; ++i) {
                const oplog_field_desc &field = desc_.fields[i];
                if (field.kind != oplog_field_kind::array || field.count_offset != first.count_offset) continue;
                const char *elements = read_as<const char *>(record_ + field.offset);
                // Element i lies i times field.size bytes past the array start; a null array
                // pointer skips only that array.
                if (elements != nullptr) array_element(field, elements + static_cast<std::size_t>(element) * field.size);
            }
        }
    }

    void array_element(const oplog_field_desc &field, const char *at) {
        const std::string_view type = field.type;
        // The table's element label is used when given, otherwise the field's name.
        const char *label = field.element != nullptr ? field.element : field.name;
        if (type == "array of oid") {
            oid_line(label, at, false);
        } else if (type == "int array") {
            signed_line(label, read_as<int32_t>(at));
        } else if (type == "array of string") {
            string_line(label, read_as<const char *>(at));
        } else if (type == "array of vob_oplog_replica_id_t") {
            const auto &id = *reinterpret_cast<const vob_oplog_replica_id_t *>(at);
            oid_line("replica_oid", reinterpret_cast<const char *>(&id.replica_oid), false);
            unsigned_line("oplog id", id.oplog_id);
        } else if (type == "array of vob_rptype_filter_entry_t") {
            const auto &entry = *reinterpret_cast<const vob_rptype_filter_entry_t *>(at);
            signed_line("filter", static_cast<int>(entry.kind));
            oid_line("obj_oid", reinterpret_cast<const char *>(&entry.obj_oid), true);
        } else if (type == "array of vob_user_identity_t") {
            identity(*reinterpret_cast<const vob_user_identity_t *>(at));
        }
    }

    vob_vob_h_t vobh_;
    const oplog_record_desc &desc_;
    const char *record_;
    int lookup_;
    const char *view_;
    const vob_replica_info_t *incarnation_ = nullptr;
};

// Sets the dump's output kind for its life and puts the one before back.
class OutputKind {
public:
    // The previous kind is saved here and put back in the destructor, so it is restored on every
    // return and on an exception.
    explicit OutputKind(int kind) : saved_(output_kind) { output_kind = kind; }
    ~OutputKind() { output_kind = saved_; }
    OutputKind(const OutputKind &) = delete;
    OutputKind &operator=(const OutputKind &) = delete;

private:
    int saved_;
};

// Lines in fixed order: order number, operation, origin replica, oplog id, both times on one line,
// version, event comments, CR presence, then data size and presence.
void long_header(vob_vob_h_t vobh, const vob_oplog_entry_t &entry, int lookup, const char *view) {
    {
        Line line;
        line.add(kOrder, static_cast<unsigned long>(entry.order));
        line.print();
    }
    word_line("op", utl_oplog_op_to_str(static_cast<int>(entry.op)));
    oplog_dump_oid(vobh, &entry.replica_oid, view, "replica_oid", lookup, 0);
    unsigned_line("oplog_id", entry.oplog_id);
    {
        char token[DATE_FMT_TOKEN_UTC_SIZE];
        Line line;
        line.add(kDate, "op_time", date_fmt_token_utc(entry.op_time, token));
        line.space();
        line.add(kDate, "create_time", date_fmt_token_utc(entry.create_time, token));
        line.end();
    }
    // A null version oid is left out.
    if (!tbs_oid_eq(&entry.version_oid, &TBS_OID_NULL)) {
        oplog_dump_oid(vobh, &entry.version_oid, view, "version_oid", lookup, 0);
    }
    for (int32_t i = 0; entry.event != nullptr && i < entry.event_count; ++i) {
        const char *comment = entry.event[i].comment;
        // A null comment still prints a labelled empty line, where string_line alone would print
        // nothing.
        string_line("event comment", comment != nullptr ? comment : "");
    }
    // Presence only: the record's address tells a reader nothing and differs from run to run.
    if (entry.cr_info != nullptr) {
        word_line("cr_info", "present");
    } else if (entry.op == VOB_OPLOG_OP_CHECKIN_DO || entry.op == VOB_OPLOG_OP_CHECKIN_DO_V0) {
        print_error(kMissingCr, static_cast<unsigned long>(entry.oplog_id));
    }
    Line line;
    line.add(kUnsigned, "data size", static_cast<unsigned long>(entry.data_size));
    line.space();
    line.add(kWordLine, "data", entry.data != nullptr && entry.data_size > 0 ? "present" : "none");
    line.print();
}

// The short form: "?" for an origin this VOB does not know or cannot name.
tbs_status_t short_header(vob_vob_h_t vobh, const vob_oplog_entry_t &entry) {
    // An origin this VOB does not know, by NOT_FOUND or a zero dbid, leaves name empty so "?" is
    // printed; a failed name read or any other lookup error ends the call with its status.
    tbs_dbid_t replica = 0;
    tbs_status_t status = map_obj_oid_to_dbid(vobh, &entry.replica_oid, &replica);
    char name[kReplicaNameSize] = "";
    if (status == TBS_ST_OK && replica != 0) {
        status = obj_get_name_sil(vobh, replica, sizeof name, name);
        if (status != TBS_ST_OK) return status;
    } else if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
        return status;
    }
    // The operation's word first: the vocabulary returns it in storage of its own.
    const std::string op = utl_oplog_op_to_str(static_cast<int>(entry.op));
    Line line;
    line.add(kShortForm, static_cast<unsigned long>(entry.order), op.c_str(), name[0] != '\0' ? name : "?",
             static_cast<unsigned long>(entry.oplog_id));
    line.print();
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

// With lookup at zero or a null oid only the label and oid text are printed; otherwise the
// object's name follows and, when with_mtype is set, its type word.
tbs_status_t oplog_dump_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *view, const char *label, int lookup,
                            int with_mtype) {
    if (oid == nullptr || label == nullptr) return vob_read::invalid_arg(kModule, "oplog_dump_oid", __LINE__);
    char oid_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(oid, oid_text);
    Line line;
    line.add(kOidLine, label, oid_text);
    if (lookup == 0 || tbs_oid_eq(oid, &TBS_OID_NULL)) {
        line.end();
        return TBS_ST_OK;
    }
    tbs_dbid_t dbid = 0;
    tbs_status_t status = map_obj_oid_to_dbid(vobh, oid, &dbid);
    std::string word;
    std::string name;
    // A missing object gets a fixed text and no type word, as there is no type to show.
    if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && dbid == 0)) {
        name = "*object not found*";
        with_mtype = 0;
    } else if (status != TBS_ST_OK) {
        // On a lookup error the oid line is still ended and printed before the status is returned.
        line.end();
        return status;
    } else {
        vob_mtype_t mtype = 0;
        if (status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) {
            line.end();
            return status;
        }
        if (with_mtype != 0) word = utl_mtype_to_str(mtype);
        if (named_through_view(mtype) && (view == nullptr || view[0] == '\0')) {
            name = "*no view*";
        } else {
            char buffer[kNameSize] = "";
            // An empty view is passed as null; a failed or empty name prints "?".
            status = obj_get_any_name(vobh, dbid, view != nullptr && view[0] != '\0' ? view : nullptr, 1,
                                      sizeof buffer, buffer);
            name = status == TBS_ST_OK && buffer[0] != '\0' ? buffer : "?";
        }
    }
    const std::size_t label_length = std::strlen(label);
    // Example: a label of 10, an oid text of 36, a name of 30 and no type word give 76, over 70,
    // so the oid line ends and the name goes on the next line indented by 11.
    if (word.size() + name.size() + std::strlen(oid_text) + label_length > kWrapColumn) {
        line.end();
        line.add(kIndent, static_cast<int>(label_length + 1), "");
    }
    if (with_mtype != 0) {
        line.add(kTypeAndName, word.c_str(), name.c_str());
    } else {
        line.add(kName, name.c_str());
    }
    line.end();
    return TBS_ST_OK;
}

// A failed permission lookup or print is reported and the loop goes on to the next entry, so the
// result is TBS_ST_OK whatever happens; null acls print nothing.
tbs_status_t oplog_dump_acl_entries(int count, const vob_policy_acl_entry_t *acls) {
    for (int i = 0; acls != nullptr && i < count; ++i) {
        word_line("obj mtype", utl_mtype_to_str(acls[i].mtype));
        int rights_count = 0;
        const tbs_acl_perm_name_t *rights = nullptr;
        tbs_acl_generic_map map{};
        tbs_status_t status = policy_get_app_perms(acls[i].mtype, &rights_count, &rights, &map);
        if (status != TBS_ST_OK) {
            routine_failed("policy_get_app_perms", status);
            continue;
        }
        status = tbs_sid_acl_utl_print(acls[i].acl, rights, static_cast<uint32_t>(rights_count));
        if (status != TBS_ST_OK) routine_failed("tbs_sid_acl_utl_print", status);
    }
    return TBS_ST_OK;
}

// A failed print is reported and its status also returned.
tbs_status_t oplog_dump_rolemap_entries(tbs_rolemap_acl_h_t acl) {
    const tbs_status_t status = tbs_rolemap_acl_utl_print(acl);
    if (status != TBS_ST_OK) routine_failed("tbs_rolemap_acl_utl_print", status);
    return status;
}

// A code with no table row, a row without fields or one not marked printed is reported as not
// supported and gives TBS_ST_FAILED.
tbs_status_t oplog_dump_data(vob_vob_h_t vobh, const vob_oplog_data_t *data, int lookup, const char *view) {
    if (data == nullptr) return vob_read::invalid_arg(kModule, "oplog_dump_data", __LINE__);
    const oplog_record_desc *desc = oplog_record_of(data->op);
    if (desc == nullptr || desc->fields == nullptr || !desc->printed) {
        print_error(kNotSupported, utl_oplog_op_to_str(static_cast<int>(data->op)));
        return TBS_ST_FAILED;
    }
    RecordDump(vobh, *desc, &data->body, lookup, view).run();
    return TBS_ST_OK;
}

tbs_status_t oplog_dump_entry_genl(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                                   int lookup, const char *view, int kind) {
    if (entry == nullptr) return vob_read::invalid_arg(kModule, "oplog_dump_entry_genl", __LINE__);
    // An entry with op 0 prints nothing and succeeds; the output kind is set only after this
    // check.
    if (entry->op == 0) return TBS_ST_OK;
    const OutputKind in_force(kind);
    if (long_form != 0) {
        long_header(vobh, *entry, lookup, view);
    } else if (const tbs_status_t status = short_header(vobh, *entry); status != TBS_ST_OK) {
        return status;
    }
    if (with_body == 0) return TBS_ST_OK;
    const oplog_record_desc *desc = oplog_record_of(entry->op);
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    // With no field table, body carries only the op, so oplog_dump_data reports it as not
    // supported and the call returns TBS_ST_FAILED after the header.
    if (desc == nullptr || desc->fields == nullptr) {
        // A code without a record has no body to decode: it is reported as not supported.
        body.op = entry->op;
    } else if (const tbs_status_t status = oplog_decode_data(entry->data, entry->data_size, &body, &decoded);
               status != TBS_ST_OK) {
        return status;
    }
    if (long_form != 0) {
        Line line;
        line.add(kSeparator);
        line.print();
    }
    // When decoding gave no separate record, the local body is dumped; otherwise the decoded
    // record is dumped and then freed.
    if (decoded == nullptr) return oplog_dump_data(vobh, &body, lookup, view);
    tbs_status_t status = TBS_ST_FAILED;
    // The catch frees decoded if the dump throws and then rethrows, so the decoded record is freed
    // on every way out.
    try {
        status = oplog_dump_data(vobh, decoded, lookup, view);
    } catch (...) {
        oplog_decode_free(&decoded);
        throw;
    }
    oplog_decode_free(&decoded);
    return status;
}

tbs_status_t oplog_dump_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                              int lookup, const char *view) {
    // Same as oplog_dump_entry_genl with every line printed in the plain output kind.
    return oplog_dump_entry_genl(vobh, entry, long_form, with_body, lookup, view, IMSG_PLAIN);
}

}  // extern "C"
