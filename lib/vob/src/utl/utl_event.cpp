// Event descriptions: the operation's template filled with the further object's name and the
// word of the object's kind.
#include <cstdio>

#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_event.h"

namespace {

// Capacity of the buffer that obj_get_name_sil fills with the further object's name in
// utl_event_to_str.
constexpr size_t kNameSize = 256;

// Picks which of four snprintf shapes utl_event_to_str uses for a row, and so which of the row's
// templates it reads.
enum class Form {
    kEventKind,  // "<event-kind word> <kind word>"
    kKind,       // the template with the kind word (the named one with the name first)
    kFixed,      // the template alone
    kLongOp,     // the operation's long word alone
};

// Maps the operations numbered first through last, both inclusive, to a form. For kKind, unnamed
// takes the kind word alone. named takes the further object's name and then the kind word, and is
// used only when it is non-null and a name was read. kFixed prints unnamed as literal text, and
// the other two forms read neither template.
struct Row {
    int first;
    int last;
    Form form;
    const char *unnamed;
    const char *named;
};

// row_of scans these in order and returns the first row whose range holds the operation. Operation
// 16, and 21 or 25 under certain event kinds, are decided before the scan. Operations in no range,
// such as 30 or 54, fall to kOtherRow. Example: operation 60 lies in 58 to 62, so it prints as the
// event-kind word followed by the kind word.
constexpr Row kRows[] = {
    {0, 5, Form::kEventKind, nullptr, nullptr},
    {8, 13, Form::kEventKind, nullptr, nullptr},
    {27, 28, Form::kEventKind, nullptr, nullptr},
    {31, 31, Form::kEventKind, nullptr, nullptr},
    {33, 34, Form::kEventKind, nullptr, nullptr},
    {38, 38, Form::kEventKind, nullptr, nullptr},
    {43, 45, Form::kEventKind, nullptr, nullptr},
    {58, 62, Form::kEventKind, nullptr, nullptr},
    {64, 64, Form::kEventKind, nullptr, nullptr},
    {79, 79, Form::kEventKind, nullptr, nullptr},
    {6, 6, Form::kKind, "destroy type in %s", nullptr},
    {7, 7, Form::kKind, "rename %s", nullptr},
    {39, 39, Form::kKind, "rename %s", nullptr},
    {48, 48, Form::kKind, "rename %s", nullptr},
    {66, 66, Form::kKind, "rename %s", nullptr},
    {14, 14, Form::kKind, "destroy element in %s", nullptr},
    {15, 15, Form::kKind, "destroy sub-branch of %s", "destroy sub-branch \"%s\" of %s"},
    {17, 17, Form::kKind, "remove name from %s", nullptr},
    {18, 18, Form::kKind, "change type of %s", "change type to \"%s\" of %s"},
    {19, 19, Form::kKind, "make label on %s", "make label \"%s\" on %s"},
    {20, 20, Form::kKind, "make attribute on %s", "make attribute \"%s\" on %s"},
    {21, 21, Form::kKind, "make hyperlink on %s", "make hyperlink \"%s\" on %s"},
    {22, 22, Form::kKind, "make trigger on %s", "make trigger \"%s\" on %s"},
    {23, 23, Form::kKind, "remove label from %s", "remove label \"%s\" from %s"},
    {24, 24, Form::kKind, "remove attribute from %s", "remove attribute \"%s\" from %s"},
    {25, 25, Form::kKind, "remove hyperlink from %s", "remove hyperlink \"%s\" from %s"},
    {26, 26, Form::kKind, "remove trigger from %s", "remove trigger \"%s\" from %s"},
    {29, 29, Form::kKind, "change pool of %s", "change pool to \"%s\" of %s"},
    {32, 32, Form::kKind, "add name to %s", nullptr},
    {35, 36, Form::kKind, "modify %s", nullptr},
    {47, 47, Form::kKind, "modify %s", nullptr},
    {63, 63, Form::kKind, "modify %s", nullptr},
    {67, 67, Form::kKind, "modify %s", nullptr},
    {72, 72, Form::kKind, "modify %s", nullptr},
    {77, 77, Form::kKind, "modify %s", nullptr},
    {80, 80, Form::kKind, "modify %s", nullptr},
    {114, 115, Form::kKind, "modify %s", nullptr},
    {130, 131, Form::kKind, "modify %s", nullptr},
    {37, 37, Form::kKind, "reserve checkout of %s", nullptr},
    {40, 40, Form::kKind, "destroy pool in %s", nullptr},
    {41, 41, Form::kKind, "unreserve checkout of %s", nullptr},
    {42, 42, Form::kKind, "reformat %s", nullptr},
    {46, 46, Form::kKind, "destroy replica in %s", nullptr},
    {49, 49, Form::kKind, "change master of %s", "change master to \"%s\" of %s"},
    {50, 50, Form::kKind, "export sync to %s", "export sync from replica \"%s\" to %s"},
    {51, 51, Form::kKind, "import sync to %s", "import sync from replica \"%s\" to %s"},
    {52, 52, Form::kKind, "change epoch of %s", nullptr},
    {53, 53, Form::kKind, "restore %s", nullptr},
    {55, 55, Form::kKind, "destroy symbolic link in %s", nullptr},
    {68, 68, Form::kKind, "set work for %s", nullptr},
    {69, 69, Form::kKind, "move %s", nullptr},
    {73, 73, Form::kKind, "set process variable on %s", nullptr},
    {74, 74, Form::kKind, "associate process definition with %s", nullptr},
    {75, 75, Form::kKind, "destroy activity in %s", "destroy activity \"%s\" in %s"},
    {76, 76, Form::kKind, "destroy checkpoint in %s", "destroy checkpoint \"%s\" in %s"},
    {78, 78, Form::kKind, "unset work for %s", nullptr},
    {81, 81, Form::kKind, "destroy view db in %s", nullptr},
    {82, 82, Form::kKind, "destroy domain in %s", "destroy domain \"%s\" in %s"},
    {83, 83, Form::kKind, "destroy user in %s", "destroy user \"%s\" in %s"},
    {84, 84, Form::kKind, "destroy role in %s", "destroy role \"%s\" in %s"},
    {85, 85, Form::kKind, "destroy state in %s", "destroy state \"%s\" in %s"},
    {86, 86, Form::kFixed, "raise family feature level", nullptr},
    {87, 87, Form::kFixed, "raise replica feature level", nullptr},
    {95, 95, Form::kKind, "set activity for %s", nullptr},
    {96, 109, Form::kLongOp, nullptr, nullptr},
    {118, 119, Form::kLongOp, nullptr, nullptr},
    {123, 126, Form::kLongOp, nullptr, nullptr},
    {112, 112, Form::kKind, "unset activity for %s", nullptr},
    {116, 116, Form::kKind, "set stream for %s", nullptr},
    {117, 117, Form::kKind, "unset stream for %s", nullptr},
    {120, 120, Form::kFixed, "changed VOB ACL protection", nullptr},
    {121, 121, Form::kKind, "set task for %s", nullptr},
    {122, 122, Form::kKind, "remove task for %s", nullptr},
};

// Used for operation 21 only when the event kind is VOB_EVKIND_CREATE, in place of the
// make-hyperlink row the scan would give.
constexpr Row kCreateRow = {21, 21, Form::kEventKind, nullptr, nullptr};
// Used for operation 25 only when the event kind is VOB_EVKIND_DESTROY_SUBOBJ; other event kinds
// for 25 reach the remove-hyperlink row of the table.
constexpr Row kDestroyHlinkRow = {25, 25, Form::kKind, "destroy hyperlink in %s", "destroy hyperlink \"%s\" in %s"};
// row_of splits operation 16 by meta-type: this row serves the three version meta-types and the
// next row serves every other one; neither row is in kRows.
constexpr Row kDestroyDataRow = {16, 16, Form::kKind, "destroy data of %s", nullptr};
constexpr Row kDestroyVersionRow = {16, 16, Form::kKind, "destroy version on %s", nullptr};
// Fallback for operations no row covers; its range is never scanned. utl_event_to_str tells it
// apart from the other kLongOp rows by address and adds the kind word, which those rows leave out.
constexpr Row kOtherRow = {0, 0, Form::kLongOp, nullptr, nullptr};

// Returns a reference to a row of static storage, so utl_event_to_str can compare addresses. The
// special cases come first because kRows also holds rows for 21 and 25 that would otherwise match.
const Row &row_of(const vob_event_info_t &event, vob_mtype_t mtype) {
    const int op = static_cast<int>(event.op);
    if (op == 16) {
        return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION
                   ? kDestroyDataRow
                   : kDestroyVersionRow;
    }
    if (op == 21 && event.kind == VOB_EVKIND_CREATE) return kCreateRow;
    if (op == 25 && event.kind == VOB_EVKIND_DESTROY_SUBOBJ) return kDestroyHlinkRow;
    for (const Row &row : kRows) {
        if (op >= row.first && op <= row.last) return row;
    }
    return kOtherRow;
}

// The kind word; for the event-kind row the process objects answer their selector kind.
const char *kind_word(vob_vob_h_t vobh, const Row &row, tbs_dbid_t object, vob_mtype_t mtype) {
    // Process kinds are activities, checkpoints and the meta-types from VOB_MTYPE_COMPONENT up to
    // 42 inclusive.
    const bool process_kind = mtype == VOB_MTYPE_ACTIVITY || mtype == VOB_MTYPE_CHECKPOINT ||
                              (mtype >= VOB_MTYPE_COMPONENT && mtype <= 42);
    // The selector kind is asked for only on an event-kind row with a nonzero object. A failed
    // query, or any other case, falls back to the meta-type word.
    if (row.form == Form::kEventKind && object != 0 && process_kind) {
        int kind = 0;
        if (obj_get_selector_kind(vobh, object, &kind) == TBS_ST_OK) return utl_objsel_kind_to_str(kind);
    }
    return utl_mtype_to_str(mtype);
}

}  // namespace

// The result points into one static buffer that every call overwrites, so a caller must copy it
// before calling again; snprintf truncates text longer than the buffer.
extern "C" const char *utl_event_to_str(vob_vob_h_t vobh, const vob_event_info_t *event, tbs_dbid_t object,
                                        vob_mtype_t mtype) {
    static char buffer[1024];
    char name[kNameSize] = "";
    // The name is read only when the event names a further object. After a failed read the buffer
    // is blanked, so whatever the read left there is not taken for a name.
    if (event->further_dbid != 0 && obj_get_name_sil(vobh, event->further_dbid, sizeof name, name) != TBS_ST_OK) {
        name[0] = '\0';
    }
    const bool named = name[0] != '\0';
    const Row &row = row_of(*event, mtype);
    const char *kind = kind_word(vobh, row, object, mtype);
    switch (row.form) {
        case Form::kEventKind:
            std::snprintf(buffer, sizeof buffer, "%s %s", utl_evkind_to_str(static_cast<int>(event->kind)), kind);
            break;
        case Form::kKind:
            // Example: operation 19 with the name REL1 and kind word K gives make label "REL1" on
            // K, and without a name gives make label on K. Operation 17 has no named template, so
            // a name read for it is ignored.
            if (named && row.named != nullptr) {
                std::snprintf(buffer, sizeof buffer, row.named, name, kind);
            } else {
                std::snprintf(buffer, sizeof buffer, row.unnamed, kind);
            }
            break;
        case Form::kFixed:
            // The text goes in as an argument to "%s", so it is never read as a format.
            std::snprintf(buffer, sizeof buffer, "%s", row.unnamed);
            break;
        case Form::kLongOp:
            // The address test separates the fallback row, which adds the kind word, from table
            // rows such as 96 to 109, which print the long operation word alone.
            if (&row == &kOtherRow) {
                std::snprintf(buffer, sizeof buffer, "%s %s", utl_op_to_long_str(event->op), kind);
            } else {
                std::snprintf(buffer, sizeof buffer, "%s", utl_op_to_long_str(event->op));
            }
            break;
    }
    return buffer;
}

extern "C" const char *vob_utl_event_to_str_obj(vob_vob_h_t vobh, const vob_event_info_t *event, tbs_dbid_t object,
                                                vob_mtype_t mtype) {
    return utl_event_to_str(vobh, event, object, mtype);
}

// Passes object 0, so kind_word never asks for a selector kind and always answers the meta-type
// word.
extern "C" const char *vob_utl_event_to_str(vob_vob_h_t vobh, const vob_event_info_t *event, vob_mtype_t mtype) {
    return utl_event_to_str(vobh, event, 0, mtype);
}
