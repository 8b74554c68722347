// The type-manager operations on named files: compare, merge (settled without a manager
// when it is trivial) and annotate.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_cmp.h"
#include "ntcompatlib/unix_nt.h"
#include "tsop_internal.h"
#include "vobstorlib/tsop.h"

namespace {

using tsop_frame::Arguments;
using tsop_frame::kTsop;

// Used when eltype is 0, with no type lookup and no transaction check.
constexpr const char *kDefaultManager = "text_file_delta";
// A compare manager's exit 0 means the files are identical and exit 1 means they differ.
constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
// A merge manager's exit 1 is treated as a refusal; it shares its value with kExitDifferent.
constexpr int kExitRefused = 1;
// Only the data is copied when a trivial merge writes its output.
constexpr int kTrivialCopyFlags = FILEUTL_CP_DATA;

// A null pointer and "" both count as empty.
bool is_empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// Every entry of a list of count texts must be given.
bool complete(int count, const char *const *texts) {
    // A negative count is invalid, while a count of 0 accepts a null list. For example, (0,
    // nullptr) gives true and (2, {"a", nullptr}) gives false.
    if (count < 0 || (count > 0 && texts == nullptr)) return false;
    for (int index = 0; index < count; ++index) {
        if (texts[index] == nullptr) return false;
    }
    return true;
}

// The display options, then the options text split at blanks and tabs.
void add_display(Arguments &arguments, bool graphical, const char *options, int display_type, int display_kind,
                 int columns) {
    // "-window" is added only for the non-graphical operation, while "-tiny" is added in both
    // modes.
    if (display_type == TSOP_DISPLAY_WINDOW && !graphical) arguments.add("-window");
    if (display_type == TSOP_DISPLAY_TINY) arguments.add("-tiny");
    switch (display_kind) {
    case TSOP_DISPLAY_SERIAL: arguments.add("-serial"); break;
    case TSOP_DISPLAY_DIFF: arguments.add("-diff"); break;
    case TSOP_DISPLAY_HSTACK: arguments.add("-hstack"); break;
    case TSOP_DISPLAY_VSTACK: arguments.add("-vstack"); break;
    default: break;
    }
    // A nonzero column count becomes two entries, such as "-columns" "80", and only for the
    // non-graphical operation.
    if (!graphical && columns != 0) arguments.add("-columns").add(std::to_string(columns));
    const std::string text = options != nullptr ? options : "";
    // Words are the runs between blanks and tabs. "  -a\t-b " adds "-a" then "-b", and a null,
    // empty or all-blank options text adds nothing.
    for (std::size_t at = text.find_first_not_of(" \t"); at != std::string::npos;) {
        const std::size_t end = text.find_first_of(" \t", at);
        arguments.add(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
    }
}

void add_names(Arguments &arguments, int name_count, const char *const *names) {
    // Each name becomes two entries, "-fname" and the name. Callers must have checked the entries
    // with complete() first.
    for (int index = 0; index < name_count; ++index) arguments.add("-fname").add(names[index]);
}

// The checks of compare and merge made before anything runs: display ranges, the options
// text, the lists; the internal error and 1072.
tbs_status_t check_display(const char *routine, int display_type, int display_kind, const char *options) {
    // A null options text passes. A non-null one may hold up to TSOP_OPTIONS_MAX characters, with
    // the terminating NUL not counted.
    const bool valid = display_type >= TSOP_DISPLAY_PLAIN && display_type <= TSOP_DISPLAY_TINY &&
                       display_kind >= TSOP_DISPLAY_DEFAULT && display_kind <= TSOP_DISPLAY_VSTACK &&
                       (options == nullptr || std::strlen(options) <= TSOP_OPTIONS_MAX);
    return valid ? TBS_ST_OK : vob_read::invalid_arg(kTsop, routine, __LINE__);
}

tbs_status_t check_vector(const char *routine, const Arguments &arguments) {
    // entries() includes the closing null, so a vector of exactly TSOP_VECTOR_MAX entries,
    // terminator included, is accepted.
    return arguments.entries() <= TSOP_VECTOR_MAX ? TBS_ST_OK : vob_read::invalid_arg(kTsop, routine, __LINE__);
}

// The manager of the element type (refused inside a transaction), or the default one.
tbs_status_t find_manager(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *routine,
                          char (&manager)[TSOP_MGR_NAME_SIZE]) {
    // Element type 0 means no lookup, so the transaction check is skipped as well.
    if (eltype == 0) {
        std::strcpy(manager, kDefaultManager);
        return TBS_ST_OK;
    }
    // The transaction refusal applies only when the type's manager must be looked up.
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    return tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, nullptr);
}

// Runs the operation of the element type's manager (found into manager), or of the default
// one; a runner failure answers its status without a message.
tbs_status_t run_manager(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *routine, const char *operation,
                         Arguments &arguments, char (&manager)[TSOP_MGR_NAME_SIZE], int *exit_status) {
    if (const tbs_status_t status = find_manager(vobh, eltype, routine, manager); status != TBS_ST_OK) return status;
    // kNoMessage keeps the runner silent, and each caller reports a runner failure or a bad exit
    // on its own terms.
    return tsop_frame::run(manager, operation, arguments, tsop_frame::kNoMessage, exit_status);
}

// A merge settled without a manager when at most one contributor differs from the base
// (copying: contributor 0 at once). *settled tells whether it was; failures after their
// message.
class TrivialMerge {
public:
    // Only the pointers are kept, so the caller's texts and arrays must outlive the object.
    TrivialMerge(const char *base, int count, const char *const *contributors, int name_count,
                 const char *const *names)
        : base_(base), count_(count), contributors_(contributors), name_count_(name_count), names_(names) {}

    tbs_status_t run(const char *output, bool copying, bool *settled) {
        *settled = false;
        // Contributor 0 is written when copying or when every contributor matches the base.
        int chosen = 0;
        if (copying) {
            // Copying skips all comparison and reports name(1), the display name of contributor 0.
            imsg_print(IMSG_PLAIN, _tsop_vob_msg_table_adr(), TSOP_MSG_COPYING, name(1));
        } else {
            int differing = -1;
            for (int index = 0; index < count_; ++index) {
                // fileutl_cmp returns 0 when the contents are the same; any other value except the
                // error code means they differ.
                const int compared = fileutl_cmp(contributors_[index], base_);
                if (compared == FILEUTL_ERRNO_FAILURE) {
                    const int error = errno;
                    // errno is saved first because fileutl_exists may change it. If the base
                    // exists, the contributor is blamed as unreadable; otherwise the base is.
                    const char *unreadable = fileutl_exists(base_, 1) ? contributors_[index] : base_;
                    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_READ, unreadable,
                               imsg_strerror(error));
                    return TBS_ST_FAILED;
                }
                if (compared == 0) continue;
                // A second differing contributor returns TBS_ST_OK with *settled still false, so
                // the caller runs the manager. For example, with base X, A ≠ X and B ≠ X, this
                // path is taken.
                if (differing >= 0) return TBS_ST_OK;  // two differ: the manager merges
                differing = index;
            }
            if (differing < 0) {
                // When nothing differs, the output becomes a copy of contributor 0.
                imsg_print(IMSG_PLAIN, _tsop_vob_msg_table_adr(), TSOP_MSG_IDENTICAL);
            } else {
                chosen = differing;
                if (count_ == 2) {
                    // With two contributors, name(2 - differing) is the other one, which matches
                    // the base. If differing is 0, name(2) (contributor 1) is reported as the same
                    // as the base.
                    imsg_print(IMSG_PLAIN, _tsop_vob_msg_table_adr(), TSOP_MSG_TRIVIAL_SAME_AS_BASE,
                               name(2 - differing), name(0));
                } else {
                    // With one contributor or three or more, the message names only the one that
                    // differs, at name(differing + 1).
                    imsg_print(IMSG_PLAIN, _tsop_vob_msg_table_adr(), TSOP_MSG_TRIVIAL_ONLY_DIFFERS,
                               name(differing + 1), name(0));
                }
                imsg_print(IMSG_PLAIN, _tsop_vob_msg_table_adr(), TSOP_MSG_COPYING, name(differing + 1));
            }
        }
        if (const tbs_status_t status = write_output(output, contributors_[chosen]); status != TBS_ST_OK) {
            return status;
        }
        *settled = true;
        return TBS_ST_OK;
    }

private:
    // Name 0 is the base's, name i + 1 contributor i's; the pathname when none is given.
    const char *name(int index) const {
        // A name that is out of range, or given as null, falls back to the pathname: index 0 gives
        // the base, and index i gives contributor i - 1.
        if (index < name_count_ && names_ != nullptr && names_[index] != nullptr) return names_[index];
        return index == 0 ? base_ : contributors_[index - 1];
    }
    // The output is created exclusively: an existing file is never written over.
    static tbs_status_t write_output(const char *output, const char *contributor) {
        // O_EXCL makes an existing output file a CANT_CREATE failure, so nothing is written over.
        // The empty file is closed and then filled by the copy.
        const int fd = unix_nt_open(output, UNIX_NT_O_CREAT | UNIX_NT_O_EXCL | UNIX_NT_O_RDWR, 0666);
        if (fd < 0) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CREATE, output, imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        (void)unix_nt_close(fd);
        if (fileutl_cp(contributor, output, kTrivialCopyFlags) != 0) {
            // errno is saved before fileutl_rm removes the half-written output, so the message
            // shows the copy's error.
            const int error = errno;
            (void)fileutl_rm(output, 2);
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REPLACE, output, contributor,
                       imsg_strerror(error));
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    }

    const char *base_;
    int count_;
    const char *const *contributors_;
    int name_count_;
    const char *const *names_;
};

}  // namespace

extern "C" tbs_status_t tsop_compare(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *options,
                                     int display_type, int display_kind, int columns, int file_count,
                                     const char *const *files, int name_count, const char *const *names,
                                     int *identical) {
    constexpr const char *kRoutine = "tsop_compare";
    vob_read::trace_called(kTsop, kRoutine);
    *identical = 0;
    if (const tbs_status_t status = check_display(kRoutine, display_type, display_kind, options); status != TBS_ST_OK) {
        return status;
    }
    // Every listed file and name must be non-null; unlike merge, compare has no fallback for a
    // missing name.
    if (!complete(file_count, files) || !complete(name_count, names)) {
        return vob_read::invalid_arg(kTsop, kRoutine, __LINE__);
    }
    // The operation name serves both as the runner's slot in the vector and as the operation to
    // run.
    const char *operation = graphical ? "xcompare" : "compare";
    Arguments arguments(operation);
    add_display(arguments, graphical != 0, options, display_type, display_kind, columns);
    add_names(arguments, name_count, names);
    // The order is: slot, display options, -fname pairs, then the files.
    for (int index = 0; index < file_count; ++index) arguments.add(files[index]);
    // The size is checked before any manager lookup or transaction check.
    if (const tbs_status_t status = check_vector(kRoutine, arguments); status != TBS_ST_OK) return status;
    char manager[TSOP_MGR_NAME_SIZE];
    int exit_status = 0;
    if (const tbs_status_t status = run_manager(vobh, eltype, kRoutine, operation, arguments, manager, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // Exit 0 sets *identical and exit 1 leaves it 0. Any other exit gets the manager-failed
    // message and TBS_ST_FAILED.
    switch (exit_status) {
    case kExitSame: *identical = 1; return TBS_ST_OK;
    case kExitDifferent: return TBS_ST_OK;
    default:
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MANAGER_FAILED, manager, operation);
        return TBS_ST_FAILED;
    }
}

extern "C" tbs_status_t tsop_merge(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *base,
                                   const char *output, int merge_kind, const char *options, int display_type,
                                   int display_kind, int columns, int contributor_count,
                                   const char *const *contributors, int name_count, const char *const *names,
                                   int *result) {
    constexpr const char *kRoutine = "tsop_merge";
    vob_read::trace_called(kTsop, kRoutine);
    *result = 0;
    if (const tbs_status_t status = check_display(kRoutine, display_type, display_kind, options); status != TBS_ST_OK) {
        return status;
    }
    // The output and at least one contributor are required. Name entries are checked one by one
    // below, because a null entry can fall back to a pathname.
    if (merge_kind < TSOP_MERGE_QUERY || merge_kind > TSOP_MERGE_QUERY_NTRIVIAL || is_empty(output) ||
        contributor_count < 1 || !complete(contributor_count, contributors) || name_count < 0 ||
        (name_count > 0 && names == nullptr)) {
        return vob_read::invalid_arg(kTsop, kRoutine, __LINE__);
    }
    const char *operation = graphical ? "xmerge" : "merge";
    Arguments arguments(operation);
    // merge_kind is range-checked above, and an in-range value without a case adds no flag.
    switch (merge_kind) {
    case TSOP_MERGE_QUERY: arguments.add("-q"); break;
    case TSOP_MERGE_QUERY_ALL: arguments.add("-qall"); break;
    case TSOP_MERGE_ABORT: arguments.add("-abort"); break;
    case TSOP_MERGE_QUERY_NTRIVIAL: arguments.add("-qntrivial"); break;
    default: break;
    }
    // A null or empty base adds no "-base" pair.
    if (!is_empty(base)) arguments.add("-base").add(base);
    arguments.add("-out").add(output);
    add_display(arguments, graphical != 0, options, display_type, display_kind, columns);
    for (int index = 0; index < name_count; ++index) {
        // A missing name is the pathname it names (the base's first).
        const char *named = index == 0 ? base : index <= contributor_count ? contributors[index - 1] : nullptr;
        const char *given = names[index] != nullptr ? names[index] : named;
        if (given == nullptr) return vob_read::invalid_arg(kTsop, kRoutine, __LINE__);
        arguments.add("-fname").add(given);
    }
    for (int index = 0; index < contributor_count; ++index) arguments.add(contributors[index]);
    // The size check runs before the trivial-merge attempt, so an oversized vector fails even when
    // no manager would run.
    if (const tbs_status_t status = check_vector(kRoutine, arguments); status != TBS_ST_OK) return status;
    // This refusal also comes before the trivial merge, so with a typed element an open
    // transaction blocks even a merge that needs no manager.
    if (eltype != 0) {
        if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, kRoutine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }

    // This is a plain substring test: "-copy" or "nocopy" both select copying, unless "-directory"
    // appears anywhere in the options.
    const bool copying = options != nullptr && std::strstr(options, "copy") != nullptr &&
                         std::strstr(options, "-directory") == nullptr;
    // A trivial merge is tried only for a non-graphical merge other than QUERY_ALL, with no
    // options and with a base given.
    const bool plain = !graphical && merge_kind != TSOP_MERGE_QUERY_ALL && is_empty(options) && !is_empty(base);
    if (plain || copying) {
        bool settled = false;
        // An empty base stands in when copying without a base; copying never compares against it.
        TrivialMerge trivial(base != nullptr ? base : "", contributor_count, contributors, name_count, names);
        // The function returns on a failure or once the merge is settled. Otherwise it runs the
        // manager with the arguments already built.
        if (const tbs_status_t status = trivial.run(output, copying, &settled); status != TBS_ST_OK || settled) {
            return status;
        }
    }

    char manager[TSOP_MGR_NAME_SIZE];
    int exit_status = 0;
    if (const tbs_status_t status = run_manager(vobh, eltype, kRoutine, operation, arguments, manager, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // Exit 1 fails without a message. Any other nonzero exit, such as 2, returns TBS_ST_OK with
    // *result set to 1.
    if (exit_status == kExitRefused) return TBS_ST_FAILED;
    *result = exit_status != 0 ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t tsop_annotate(vob_vob_h_t vobh, tbs_dbid_t eltype, const tbs_oid_t *version_oid,
                                      tbs_dbid_t pool, const char *container, int all, const char *destination) {
    constexpr const char *kRoutine = "tsop_annotate";
    vob_read::trace_called(kTsop, kRoutine);
    // Unlike compare and merge, annotate is always refused inside a transaction, and it always
    // looks up the type's manager with no default.
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, kRoutine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    char manager[TSOP_MGR_NAME_SIZE];
    if (const tbs_status_t status = tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    tsop_frame::Scratch scratch;
    std::string source;
    if (const tbs_status_t status =
            scratch.readable(vobh, pool, container, tsop_frame::needs_predecessor(manager), false, &source);
        status != TBS_ST_OK) {
        return status;
    }
    Arguments arguments;
    if (all) arguments.add("-all");
    // The slot is empty. It is followed by an optional "-all", the source, the destination (""
    // when null) and the version's oid text.
    arguments.add(source).add(destination != nullptr ? destination : "").add(tsop_frame::oid_text(version_oid));
    int exit_status = 0;
    if (const tbs_status_t status = tsop_frame::run(manager, "annotate", arguments, tsop_frame::kNoMessage, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // Any nonzero exit counts as a failure and is reported with the manager-failed message.
    if (exit_status != 0) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MANAGER_FAILED, manager, "annotate");
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
