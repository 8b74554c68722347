// Option parsers of the explorer operations.
#include <cstdio>
#include <cstring>

#include "cmdsynlib/cmdsyn.h"
#include "kssvclib/clp.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "opsvcd/cmdsyn_ops.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_types.h"

namespace {

// Option codes.
enum Code {
    // These codes are what each_flag hands back. All five tables share them, so a code means the
    // same option in every parser, and history_flag and history_object_kind switch on them.
    kActype = 0, kAll = 1, kAttype = 2, kAvobs = 3, kBranch = 4, kBrtype = 5, kNco = 6, kDirectory = 7,
    kEltype = 8, kHelp = 9, kHlink = 10, kHltype = 11, kLbtype = 12, kLocal = 13, kMinor = 14,
    kNmerge = 15, kNopreferences = 16, kPname = 17, kPool = 18, kQuery = 19, kQueryAll = 20,
    kRecurse = 21, kRpttype = 22, kStream = 23, kSttype = 24, kTarget = 25, kTo = 26, kTrtype = 27,
    kUser = 28, kView = 29, kVob = 30, kVreplica = 31
};

// Each entry holds the name with its optional tail in brackets, the code, and 1 when the option
// takes a value. -q and -qal sit between exclusion markers, so they are one choice.
constexpr clp_option_t kDeliverOptions[] = {
    {"-str[eam]", kStream, 1},
    {"-to", kTo, 1},
    {"-tar[get]", kTarget, 1},
    {CLP_START_EXCLUSION, 0, 0},
    {"-q[uery]", kQuery, 0},
    {"-qal[l]", kQueryAll, 0},
    {CLP_END_EXCLUSION, 0, 0},
    {nullptr, 0, 0},
};

constexpr clp_option_t kRebaseOptions[] = {
    {"-vie[w]", kView, 1},
    {"-str[eam]", kStream, 1},
    {CLP_START_EXCLUSION, 0, 0},
    {"-q[uery]", kQuery, 0},
    {"-qal[l]", kQueryAll, 0},
    {CLP_END_EXCLUSION, 0, 0},
    {nullptr, 0, 0},
};

// Holds only the terminator. Any flag the handle still reports is refused by cmdsyn_update's
// handler.
constexpr clp_option_t kUpdateOptions[] = {
    {nullptr, 0, 0},
};

constexpr clp_option_t kVtreeOptions[] = {
    {"-a[ll]", kAll, 0},
    {"-nme[rge]", kNmerge, 0},
    {"-nco", kNco, 0},
    {nullptr, 0, 0},
};

// The first exclusive group holds the scope options and the type and object options; only the type
// and object options also set an object kind. -bra and -vob form a second exclusive group.
constexpr clp_option_t kHistoryOptions[] = {
    {CLP_START_EXCLUSION, 0, 0},
    {"-r[ecurse]", kRecurse, 0},
    {"-d[irectory]", kDirectory, 0},
    {"-a[ll]", kAll, 0},
    {"-nop[references]", kNopreferences, 0},
    {"-avo[bs]", kAvobs, 0},
    {"-local", kLocal, 0},
    {"-elt[ype]", kEltype, 0},
    {"-att[ype]", kAttype, 0},
    {"-hlt[ype]", kHltype, 0},
    {"-lbt[ype]", kLbtype, 0},
    {"-brt[ype]", kBrtype, 0},
    {"-trt[ype]", kTrtype, 0},
    {"-act[ype]", kActype, 0},
    {"-stt[ype]", kSttype, 0},
    {"-rptt[ype]", kRpttype, 0},
    {"-poo[l]", kPool, 0},
    {"-hli[nk]", kHlink, 0},
    {"-vre[plica]", kVreplica, 0},
    {CLP_END_EXCLUSION, 0, 0},
    {"-h[elp]", kHelp, 0},
    {"-min[or]", kMinor, 0},
    {"-nco", kNco, 0},
    {"-use[r]", kUser, 1},
    {CLP_START_EXCLUSION, 0, 0},
    {"-bra[nch]", kBranch, 1},
    {"-vob", kVob, 1},
    {CLP_END_EXCLUSION, 0, 0},
    {"-pna[me]", kPname, 0},
    {nullptr, 0, 0},
};

// One parse of an argument text: the handle, the flags and the argument list.
class OptionParse {
public:
    // A null text is parsed as empty. The handle may still be null if creation fails, which
    // start() reports.
    OptionParse(const char *text, const clp_option_t *table, stg_area_t area)
        : handle_(clp_create_hdl_using_string(text != nullptr ? text : "", table)), area_(area) {}
    // Each parser keeps its parse on the stack, so the handle is deleted on every return path,
    // including early failures.
    ~OptionParse() { clp_delete_hdl(&handle_); }
    OptionParse(const OptionParse &) = delete;
    OptionParse &operator=(const OptionParse &) = delete;

    // Makes the handle and parses the flags.
    tbs_status_t start() {
        if (handle_ == nullptr) {
            return TBS_ST_FAILED;
        }
        // This is only a warning: the parse goes on with the heap area.
        if (area_ == STG_AREA_HEAP) {
            std::fputs("*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n", stdout);
        }
        // Every parser calls start before each_flag and arguments. A status other than OK ends
        // that parser.
        return clp_switch_flags(handle_);
    }

    // Hands each flag to on_flag(code, value), which answers false for a code it has no case
    // for. 1001 for such a code or a value flag without value.
    template <class OnFlag>
    tbs_status_t each_flag(OnFlag on_flag) {
        int code = 0;
        const char *value = nullptr;
        // The loop ends at the first answer other than CLP_OK, which means the flags are
        // exhausted.
        while (clp_get_next_flag_value(handle_, &code, &value) == CLP_OK) {
            // A false answer stops at once, and later flags are not read.
            if (!on_flag(code, value)) {
                return unrecognized();
            }
        }
        return TBS_ST_OK;
    }

    // Stores a copy in the area of a value flag's value; false when it has none or memory
    // runs out.
    bool take_value(const char *value, const char *&field) {
        // A value flag with no value, or a failed copy, leaves the field null. The false result
        // then makes each_flag report the flag as unrecognized.
        field = value != nullptr ? stg_area_strdup(area_, value) : nullptr;
        return field != nullptr;
    }

    // Copies the arguments into a growable list in the area.
    tbs_status_t arguments(int &count, char **&list) {
        // Both are reset first, so with zero arguments the record has count 0 and a null list.
        count = 0;
        list = nullptr;
        const char *argument = nullptr;
        while (clp_get_next_arg(handle_, &argument) == CLP_OK) {
            // The first argument creates the array with room for kFirstCapacity entries. Each
            // later one reserves count + 1 slots, and the array may move, so list is reassigned
            // below.
            auto **grown = static_cast<char **>(list == nullptr ? grow_array_create(area_, sizeof(char *), kFirstCapacity)
                                                                : grow_array_reserve(list, count + 1));
            char *copy = stg_area_strdup(area_, argument);
            // On failure, list and count still describe the copies made so far. The area owns all
            // of them.
            if (grown == nullptr || copy == nullptr) {
                return TBS_ST_NO_MEMORY;
            }
            list = grown;
            list[count++] = copy;
        }
        return TBS_ST_OK;
    }

private:
    // Room made at once for the first 32 arguments.
    static constexpr size_t kFirstCapacity = 32;

    // Prints the bad-option message with the flag's name, or with an empty name when the handle
    // cannot supply one. The follow-on line appears only when there is a name. The returned status
    // is what each_flag passes back.
    tbs_status_t unrecognized() {
        char name[256];
        // name holds 256 bytes, and its size is passed along to clp_get_last_flag_name.
        const bool named = clp_get_last_flag_name(handle_, name, sizeof name) == 0;
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_BAD_OPTION, named ? name : "");
        if (named) {
            imsg_print(IMSG_FOLLOW_ON, nullptr, IMSG_LITERAL, "internal error: Unrecognized option \"%s\"\n", name);
        }
        return TBS_ST_FAILED;
    }

    clp_handle_t handle_;
    stg_area_t area_;
};


// Called only with kQuery or kQueryAll; any code other than kQuery maps to CMDSYN_QUERY_ALL.
int query_mode_of(int code) { return code == kQuery ? CMDSYN_QUERY : CMDSYN_QUERY_ALL; }

// The object kind a history selector option names, or 0.
int history_object_kind(int code) {
    // Only the type and object options map to a kind. The scope options such as recurse or all
    // give 0, which leaves history working on pathnames.
    switch (code) {
    case kEltype: return VOB_MTYPE_ELEM_TYPE;
    case kBrtype: return VOB_MTYPE_BRANCH_TYPE;
    case kAttype: return VOB_MTYPE_ATTR_TYPE;
    case kHltype: return VOB_MTYPE_HLINK_TYPE;
    case kTrtype: return VOB_MTYPE_TRIGGER_TYPE;
    case kRpttype: return VOB_MTYPE_REPLICA_TYPE;
    case kLbtype: return VOB_MTYPE_LABEL_TYPE;
    case kActype: return VOB_MTYPE_ACTIVITY_TYPE;
    case kSttype: return VOB_MTYPE_STATE_TYPE;
    case kHlink: return VOB_MTYPE_HLINK;
    case kPool: return VOB_MTYPE_POOL;
    case kVreplica: return VOB_MTYPE_REPLICA;
    default: return 0;
    }
}

// The record's flag word for a history option without value, or null.
int *history_flag(cmdsyn_history_rec_t &record, int code) {
    // Covers every option without a value in kHistoryOptions. The value options are handled before
    // this is called, so null means a code history has no place for.
    switch (code) {
    case kRecurse: return &record.recurse;
    case kDirectory: return &record.directory;
    case kAll: return &record.all;
    case kNopreferences: return &record.nopreferences;
    case kAvobs: return &record.avobs;
    case kLocal: return &record.local;
    case kEltype: return &record.eltype;
    case kAttype: return &record.attype;
    case kHltype: return &record.hltype;
    case kLbtype: return &record.lbtype;
    case kBrtype: return &record.brtype;
    case kTrtype: return &record.trtype;
    case kActype: return &record.acttype;
    case kSttype: return &record.sttype;
    case kRpttype: return &record.rpttype;
    case kPool: return &record.pool;
    case kHlink: return &record.hlink;
    case kVreplica: return &record.vreplica;
    case kHelp: return &record.help;
    case kMinor: return &record.minor;
    case kNco: return &record.nco;
    case kPname: return &record.pname;
    default: return nullptr;
    }
}

// Zeroes the record so absent texts are null and absent flags are 0, then sets kind and area. Each
// parser calls it before start, so even a failed parse leaves a cleared record.
template <class Record>
void clear(Record *record, int kind, stg_area_t area) {
    std::memset(record, 0, sizeof *record);
    record->kind = kind;
    record->area = area;
}

}  // namespace

extern "C" {

// Reads flags only; deliver never reads arguments.
tbs_status_t cmdsyn_deliver(const char *text, stg_area_t area, cmdsyn_deliver_rec_t *record) {
    OptionParse parse(text, kDeliverOptions, area);
    clear(record, CMDSYN_KIND_DELIVER, area);
    if (parse.start() != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // When neither query option appears, query_mode keeps CMDSYN_QUERY_NONE from clear.
    return parse.each_flag([&](int code, const char *value) {
        switch (code) {
        case kStream: return parse.take_value(value, record->stream);
        case kTo: return parse.take_value(value, record->to);
        case kTarget: return parse.take_value(value, record->target);
        case kQuery:
        case kQueryAll: record->query_mode = query_mode_of(code); return true;
        default: return false;
        }
    });
}

// Same shape as deliver, with -view in place of -to and -target; no arguments are read.
tbs_status_t cmdsyn_rebase(const char *text, stg_area_t area, cmdsyn_rebase_rec_t *record) {
    OptionParse parse(text, kRebaseOptions, area);
    clear(record, CMDSYN_KIND_REBASE, area);
    if (parse.start() != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    return parse.each_flag([&](int code, const char *value) {
        switch (code) {
        case kView: return parse.take_value(value, record->view);
        case kStream: return parse.take_value(value, record->stream);
        case kQuery:
        case kQueryAll: record->query_mode = query_mode_of(code); return true;
        default: return false;
        }
    });
}

tbs_status_t cmdsyn_update(const char *text, stg_area_t area, cmdsyn_update_rec_t *record) {
    OptionParse parse(text, kUpdateOptions, area);
    clear(record, CMDSYN_KIND_UPDATE, area);
    // Short-circuit evaluation runs each_flag only after a successful start. Its handler refuses
    // every flag, so any option fails the parse, and both failures become TBS_ST_FAILED.
    if (parse.start() != TBS_ST_OK || parse.each_flag([](int, const char *) { return false; }) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // Unlike the flag failures above, this can answer TBS_ST_NO_MEMORY.
    return parse.arguments(record->count, record->pathnames);
}

tbs_status_t cmdsyn_vtree(const char *text, stg_area_t area, cmdsyn_vtree_rec_t *record) {
    OptionParse parse(text, kVtreeOptions, area);
    clear(record, CMDSYN_KIND_VTREE, area);
    if (parse.start() != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // Each flag only sets its word to 1, so repeating a flag changes nothing. value is unused
    // because none of the three takes one.
    const tbs_status_t status = parse.each_flag([&](int code, const char *) {
        switch (code) {
        case kAll: record->all = 1; return true;
        case kNmerge: record->nmerge = 1; return true;
        case kNco: record->nco = 1; return true;
        default: return false;
        }
    });
    if (status != TBS_ST_OK) {
        return status;
    }
    // The caller, not this parser, rejects a count of 0.
    return parse.arguments(record->count, record->pathnames);
}

// Steps run in order: clear, reset *object_kind, flags, arguments, consistency checks, then
// selector conversion. *object_kind stays 0 on every failure before the conversion.
tbs_status_t cmdsyn_history(const char *text, stg_area_t area, cmdsyn_history_rec_t *record, int *object_kind) {
    OptionParse parse(text, kHistoryOptions, area);
    clear(record, CMDSYN_KIND_HISTORY, area);
    // Holds the kind of the last type or object option handed over.
    int kind = 0;
    if (object_kind != nullptr) {
        *object_kind = 0;
    }
    if (parse.start() != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    tbs_status_t status = parse.each_flag([&](int code, const char *value) {
        switch (code) {
        case kUser: return parse.take_value(value, record->user);
        case kBranch: return parse.take_value(value, record->branch);
        case kVob: return parse.take_value(value, record->vob);
        default: break;
        }
        // Every option without a value sets its flag word. For example, -elt sets record->eltype
        // to 1 and kind to VOB_MTYPE_ELEM_TYPE.
        int *flag = history_flag(*record, code);
        if (flag == nullptr) {
            return false;
        }
        *flag = 1;
        if (const int named = history_object_kind(code); named != 0) {
            kind = named;
        }
        return true;
    });
    // Arguments are read only when all flags were accepted.
    if (status == TBS_ST_OK) {
        status = parse.arguments(record->count, record->arguments);
    }
    if (status != TBS_ST_OK) {
        return status;
    }
    // -avobs takes no arguments, so any argument is refused and the message names the first one.
    if (record->avobs && record->count > 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_UNEXPECTED_ARG, record->arguments[0]);
        return TBS_ST_FAILED;
    }
    // An object kind needs at least one selector; with none, the parse fails without a message.
    if (kind != 0) {
        if (record->count == 0) {
            return TBS_ST_FAILED;
        }
    } else if (record->vob != nullptr) {
        if (record->count > 0) {
            return TBS_ST_FAILED;
        }
        auto **list = static_cast<char **>(grow_array_create(area, sizeof(char *), 1));
        char *copy = stg_area_strdup(area, record->vob);
        if (list == nullptr || copy == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        list[0] = copy;
        record->arguments = list;
        record->count = 1;
        kind = VOB_MTYPE_VOB;
    }
    // -pname is refused whenever the arguments are object selectors.
    if (kind != 0 && record->pname) {
        return TBS_ST_FAILED;
    }
    if (object_kind != nullptr) {
        *object_kind = kind;
    }
    // Only selectors are converted, with the -vob value passed along, and the conversion's status
    // is the answer. Pathnames return OK untouched.
    if (kind != 0) {
        return cmdsyn_argv_to_objsels(kind, record->vob, record->arguments, record->count, area);
    }
    return TBS_ST_OK;
}

}  // extern "C"
