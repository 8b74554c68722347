// Setting the config spec of a view, and appending or replacing its load rules.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cm/cfs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_spec.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_state.h"

namespace {

using view_stg_files::kPathSize;
using view_stg_files::tbs_catalog;
using view_stg_files::view_catalog;

constexpr const char *kTag = "view";
constexpr const char *kNoGpath = "<no-gpath>";
// Message numbers in the view catalog, passed to imsg_print and tbs_log_int_error.
constexpr int kMsgUnexpectedError = 11;
constexpr int kMsgLoadFailed = 151;
constexpr int kMsgRestartServer = 152;
constexpr int kMsgCantRestore = 153;
constexpr int kMsgUnreliable = 154;
constexpr int kMsgRestricted = 343;
constexpr int kMsgNoLineEnd = 386;
constexpr int kMsgLoadRuleFirst = 399;
// fileutl_cp flags of the backups and new texts, and of the working copies.
constexpr int kCopyFlags = 0x9015;
// Working copies use their own flags, and set_scopes then sets their mode to 0644 separately.
constexpr int kWorkingCopyFlags = 0x2000;
// Build sessions of a frozen automatic view.
constexpr unsigned int kFrozenSessionKind = 4;
// Longest load rule line, line feed included.
constexpr std::size_t kRuleLineSize = 1073;

// Temporary files of one call, removed when it returns.
class Temporaries {
public:
    Temporaries() = default;
    Temporaries(const Temporaries &) = delete;
    Temporaries &operator=(const Temporaries &) = delete;
    // Every file made is unlinked on every return, success included. Callers must therefore finish
    // using the files before the object goes out of scope. Copying is deleted so that no path is
    // unlinked twice.
    ~Temporaries() {
        for (const std::string &path : paths_) unix_nt_unlink(path.c_str());
    }
    // A new empty temporary file; its status after the common message 127.
    tbs_status_t make(const char *extension, std::string &path) {
        char made[kPathSize];
        // Only the name is wanted, so the opened file is closed at once and the callers reopen or
        // copy by name.
        std::FILE *file = fileutl_tmpfile_ext("cspec", extension, 0, made, sizeof made);
        if (file == nullptr) {
            // errno is saved before imsg_print, which could change it.
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_TMPFILE, imsg_strerror(error));
            return tbs_errno2status(error);
        }
        std::fclose(file);
        // The path is recorded before it is returned, so it is removed even if the caller fails on
        // its very next step.
        paths_.emplace_back(made);
        path = made;
        return TBS_ST_OK;
    }

private:
    std::vector<std::string> paths_;
};

class CompiledSpec {
public:
    // Owns the cfs_t that cfs_parse or cfs_load_compiled fills in, and releases it with cfs_free
    // on every return path.
    ~CompiledSpec() { cfs_free(&spec); }
    cfs_t *spec = nullptr;
};

bool exists(const std::string &path) { return fileutl_exists(path.c_str(), 1) != 0; }

bool same_file(const char *a, const std::string &b) {
    struct stat first{};
    struct stat second{};
    // Equal device and inode means two names, such as different paths or links, reach the same
    // file. If either stat fails, the answer is false.
    return fileutl_stat(a, &first) == 0 && fileutl_stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Copies from to to; the error's status after the common message 24.
tbs_status_t copy(const std::string &from, const std::string &to, int flags) {
    if (fileutl_cp(from.c_str(), to.c_str(), flags) == 0) return TBS_ST_OK;
    // errno is captured before the message call and turned into the returned status.
    const int error = errno;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_COPY, from.c_str(), to.c_str(), imsg_strerror(error));
    return tbs_errno2status(error);
}

// The storage path of the handle, or null after message 343 for a restricted handle.
const char *storage_of(struct view_handle *view) {
    const char *stg_path = view_get_path(view);
    // A restricted handle and a null storage path both get message 343 and null.
    if (view_is_restricted_handle(view) == 0 && stg_path != nullptr) return stg_path;
    imsg_print(IMSG_ERROR, view_catalog(), kMsgRestricted);
    return nullptr;
}

// The storage item path, or false after an internal error when it does not fit.
bool storage_path(const char *stg_path, const char *leaf, std::string &out) {
    out = view_stg_files::item_path(stg_path, leaf);
    // Only paths shorter than kPathSize are accepted; anything longer gets an internal error log
    // and false.
    if (out.size() < kPathSize) return true;
    tbs_log_int_error(kTag, view_catalog(), kMsgUnexpectedError, __FILE__, __LINE__, 0);
    return false;
}

// Compiles a config spec and has the view load it. With the "<no-gpath>" marker (remote), the text
// is the given file, or is fetched from the view into a temporary when file is null. The compiled
// form then goes to a temporary, and both are sent with view_set_config_spec. Otherwise the text
// is the given file or the storage config_spec, and the compiled form is written to
// .compiled_spec, with backups and rollback. unchanged selects the reload call and skips the
// frozen build session.
tbs_status_t set_spec(struct view_handle *view, const char *file, bool unchanged) {
    if (view == nullptr) return TBS_ST_INVALID_ARG;
    const tbs_uuid_t uuid = view_get_uuid(view);
    const char *stg_path = storage_of(view);
    if (stg_path == nullptr) return TBS_ST_FAILED;
    int automatic = 0;
    // Queried before any file is touched, so a failure here changes nothing.
    tbs_status_t status = view_ws_is_automatic_view(view, &automatic);
    if (status != TBS_ST_OK) return status;
    const bool remote = std::strcmp(stg_path, kNoGpath) == 0;
    Temporaries temporaries;
    std::string source;
    std::string compiled;
    std::string spec_path;
    std::string spec_backup;
    std::string compiled_backup;
    if (remote) {
        if (file == nullptr) {
            if ((status = temporaries.make("cs", source)) != TBS_ST_OK) return status;
            if ((status = view_get_config_spec(view, source.c_str(), nullptr)) != TBS_ST_OK) return status;
        } else {
            source = file;
        }
        if ((status = temporaries.make("ccs", compiled)) != TBS_ST_OK) return status;
    } else {
        if (!storage_path(stg_path, "config_spec", spec_path) ||
            !storage_path(stg_path, "config_spec.bak", spec_backup) ||
            !storage_path(stg_path, ".compiled_spec.bak", compiled_backup) ||
            !storage_path(stg_path, ".compiled_spec", compiled)) {
            return TBS_ST_FAILED;
        }
        // The current text given as the new one: recompiled in place, never copied onto itself.
        if (file != nullptr && same_file(file, spec_path)) file = nullptr;
        source = file != nullptr ? file : spec_path;
    }
    struct stat status_of_source{};
    if (fileutl_stat(source.c_str(), &status_of_source) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, source.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    CompiledSpec spec;
    // A spec that does not parse returns here, before any storage file is backed up or
    // overwritten.
    if ((status = cfs_parse(source.c_str(), &uuid, &spec.spec)) != TBS_ST_OK) return status;

    bool spec_backed = false;
    bool compiled_backed = false;
    // status is TBS_ST_OK on entry here. Each backed flag is set only when its backup copy
    // succeeded, so rollback restores only files that were really saved.
    if (!remote) {
        // The text is backed up only when a new one will replace it. A null file means config_spec
        // itself is the source and stays untouched.
        if (file != nullptr && exists(spec_path)) {
            status = copy(spec_path, spec_backup, kCopyFlags);
            spec_backed = status == TBS_ST_OK;
        }
        // Testing status first makes a failed spec backup stop all later copies.
        if (status == TBS_ST_OK && exists(compiled)) {
            status = copy(compiled, compiled_backup, kCopyFlags);
            compiled_backed = status == TBS_ST_OK;
        }
        // The new text goes over config_spec only after both backups exist.
        if (status == TBS_ST_OK && file != nullptr) status = copy(file, spec_path, kCopyFlags);
    }
    // In the remote case status is still TBS_ST_OK here, and the compiled spec is saved into the
    // temporary file.
    if (status == TBS_ST_OK && (status = cfs_save_compiled(spec.spec, compiled.c_str())) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED_PATH, "cfs_save_compiled", compiled.c_str(),
                   imsg_strerror(status));
    }
    // Rollback tries both restores even if the first fails. Example: both backups succeed and the
    // new text is copied, then cfs_save_compiled fails; config_spec and .compiled_spec are then
    // copied back from their .bak files. Only if a restore copy fails is message 154 added. The
    // backups are left on disk on this path.
    if (status != TBS_ST_OK) {
        bool restored = true;
        const auto restore = [&restored](bool backed, const std::string &backup, const std::string &target) {
            if (!backed || fileutl_cp(backup.c_str(), target.c_str(), kCopyFlags) == 0) return;
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantRestore, backup.c_str(), target.c_str(),
                       imsg_strerror(errno));
            restored = false;
        };
        restore(spec_backed, spec_backup, spec_path);
        restore(compiled_backed, compiled_backup, compiled);
        if (!restored) imsg_print(IMSG_FOLLOW_ON, view_catalog(), kMsgUnreliable);
        return status;
    }
    // Backups are removed only once the new compiled spec is saved.
    if (spec_backed) unix_nt_unlink(spec_backup.c_str());
    if (compiled_backed) unix_nt_unlink(compiled_backup.c_str());

    // For an automatic view that is frozen, a changed spec first gets a build session of kind
    // kFrozenSessionKind. That session is set as the handle's bhandle before the view is told to
    // reload.
    if (automatic != 0) {
        view_frz_state_t state{};
        if ((status = view_frz_get_freeze_state(view, &state)) != TBS_ST_OK) return status;
        if (state != 0 && !unchanged) {
            view_build_session_t session = 0;
            if ((status = view_bld_session_flags(view, nullptr, kFrozenSessionKind, &session)) != TBS_ST_OK) {
                return status;
            }
            const view_bhandle_t bhandle{session, 0};
            view_set_bhandle(view, &bhandle);
        }
    }
    if (remote) {
        status = view_set_config_spec(view, source.c_str(), compiled.c_str(), unchanged ? 1 : 0);
    } else {
        // The local reload happens after the files are in place, so the view reads the new
        // .compiled_spec.
        status = unchanged ? view_reload_spec_ext(view, 1) : view_reload_spec(view);
    }
    // The spec files are already written at this point, so a failed load only adds the two
    // warnings. The status is still returned.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgLoadFailed);
        imsg_print(IMSG_WARNING, view_catalog(), kMsgRestartServer);
    }
    return status;
}

// A line that is a load rule: "load" after leading blanks, then the end, a blank or a tab.
bool is_load_rule(std::string_view line) {
    // Worked cases: "  load a\n" and "load\n" are load rules. "loader x" is not, because its fifth
    // character is 'e'. A blank line is not. The line keeps its line feed, so '\n' and '\r' right
    // after "load" also count.
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    line.remove_prefix(start);
    if (line.substr(0, 4) != "load") return false;
    return line.size() == 4 || line[4] == ' ' || line[4] == '\t' || line[4] == '\n' || line[4] == '\r';
}

// A name that can stand in a load rule as it is or in quotes: no control character but a tab,
// and double quotes only around the whole name.
bool acceptable_name(const char *name) {
    // Worked cases: "a b" and "\"a b\"" pass. "a\"b" fails because of its inner quote. "\"" fails
    // because one character cannot be both the opening and the closing quote. Null and empty names
    // fail.
    if (name == nullptr || *name == '\0') return false;
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
        if (c == '"' && !(length >= 2 && name[0] == '"' && name[length - 1] == '"' && (i == 0 || i == length - 1))) {
            return false;
        }
    }
    return true;
}

// The load rule line of a name.
tbs_status_t rule_line(const char *name, std::string &line) {
    std::string written = name;
    // Names holding a blank or tab get double quotes, unless they already start with a double or
    // single quote. Example: my dir becomes load "my dir" plus a line feed.
    if (name[0] != '"' && name[0] != '\'' && std::strpbrk(name, " \t") != nullptr) written = "\"" + written + "\"";
    line = "load " + written + "\n";
    // The line is the name plus 6 characters, or 8 when quoted. Against kRuleLineSize 1073, an
    // unquoted name of 1067 characters or a quoted one of 1065 is refused. Names of kPathSize or
    // more are refused too.
    if (std::strlen(name) >= kPathSize || line.size() >= kRuleLineSize) {
        tbs_log_int_error(kTag, tbs_catalog(), TBS_MSG_TOO_LONG, __FILE__, __LINE__, 0);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

// Whether a load rule of the compiled spec stands before its last rule of another kind.
tbs_status_t load_rule_first(const std::string &compiled, bool &first) {
    // Walks the ordinary rules with cfs_next_rule until it returns number 0, keeping the last
    // number seen. Then it takes the number of the first scope rule. Example: other rules ending
    // at 5 and a first load rule at 3 give true; a first load rule at 6 gives false. If either
    // number is 0, the answer is false.
    CompiledSpec spec;
    tbs_status_t status = cfs_load_compiled(compiled.c_str(), &spec.spec);
    if (status != TBS_ST_OK) return status;
    unsigned int cursor = 0;
    unsigned int last_other = 0;
    for (;;) {
        unsigned int number = 0;
        int kind = 0;
        unsigned int match = 0;
        if ((status = cfs_next_rule(spec.spec, &cursor, &number, &kind, &match)) != TBS_ST_OK) return status;
        if (number == 0) break;
        last_other = number;
    }
    unsigned int position = 0;
    unsigned int first_load = 0;
    cfs_list_t *paths = nullptr;
    status = cfs_next_scope_rule(spec.spec, &position, &first_load, &paths);
    // The cursor is closed before the status check, so it is released on both paths.
    cfs_cursor_close(&position);
    if (status != TBS_ST_OK) return status;
    first = last_other != 0 && first_load != 0 && first_load < last_other;
    return TBS_ST_OK;
}

// Rewrites the text file without its load rules.
tbs_status_t strip_load_rules(const std::string &path) {
    // Reads the file byte by byte into lines that keep their line feeds, and keeps every line that
    // is not a load rule. Then it reopens the same path with "wb", which truncates it, and writes
    // the kept text back. A read error returns before the file is reopened for writing, leaving it
    // untouched.
    std::FILE *in = unix_nt_fopen(path.c_str(), "rb");
    if (in == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, path.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    std::string kept;
    std::string line;
    int c = 0;
    while ((c = std::fgetc(in)) != EOF) {
        line += static_cast<char>(c);
        if (c != '\n') continue;
        if (!is_load_rule(line)) kept += line;
        line.clear();
    }
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    unix_nt_fclose(in);
    if (failed) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, path.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // A last line without a line feed is judged the same way.
    if (!line.empty() && !is_load_rule(line)) kept += line;
    std::FILE *out = unix_nt_fopen(path.c_str(), "wb");
    bool ok = out != nullptr && std::fwrite(kept.data(), 1, kept.size(), out) == kept.size();
    int write_error = ok ? 0 : errno;
    // A close error is taken only if the write itself succeeded, so the first error's errno is the
    // one reported.
    if (out != nullptr && unix_nt_fclose(out) != 0 && ok) {
        ok = false;
        write_error = errno;
    }
    if (!ok) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_WRITE, path.c_str(), imsg_strerror(write_error));
        return tbs_errno2status(write_error);
    }
    return TBS_ST_OK;
}

// Appends the load rules of the names, after a line feed when the text does not end in one.
tbs_status_t append_rules(const std::string &path, const std::vector<std::string> &lines) {
    // "a+b" lets the last byte be read while every write still lands at the end. On an empty file,
    // fseek to -1 fails, so no line feed is added before the first rule.
    std::FILE *file = unix_nt_fopen(path.c_str(), "a+b");
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, path.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    tbs_status_t status = TBS_ST_OK;
    if (std::fseek(file, -1, SEEK_END) == 0) {
        const int last = std::fgetc(file);
        // Switching from reading to writing on an update stream requires a seek in C, hence the
        // seek to the end before fputc.
        if (last != '\n' && (std::fseek(file, 0, SEEK_END) != 0 || std::fputc('\n', file) == EOF)) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgNoLineEnd, imsg_strerror(errno));
            status = TBS_ST_FAILED;
        }
    }
    // This seek also precedes the rule writes, for the same read-to-write switch.
    std::fseek(file, 0, SEEK_END);
    for (const std::string &line : lines) {
        // A failure to add the missing line feed stops every rule from being appended.
        if (status != TBS_ST_OK) break;
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_WRITE, path.c_str(), imsg_strerror(error));
            status = tbs_errno2status(error);
        }
    }
    if (unix_nt_fclose(file) != 0 && status == TBS_ST_OK) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CLOSE, path.c_str(), imsg_strerror(error));
        status = tbs_errno2status(error);
    }
    return status;
}

// Every name is checked and turned into a rule line before anything is read or written, so one bad
// name leaves the spec untouched. The text, and the compiled form when replacing, are fetched from
// the view (remote) or copied from storage into temporaries. For a replace, load rules are checked
// and stripped; then the new rules are appended and set_spec loads the temporary text. With
// replace and count 0, all load rules are removed.
tbs_status_t set_scopes(struct view_handle *view, unsigned int count, const char *const *names, bool replace) {
    if (view == nullptr || (count != 0 && names == nullptr)) return TBS_ST_INVALID_ARG;
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < count; ++i) {
        if (!acceptable_name(names[i])) return TBS_ST_INVALID_ARG;
        std::string line;
        if (const tbs_status_t status = rule_line(names[i], line); status != TBS_ST_OK) return status;
        lines.push_back(std::move(line));
    }
    const char *stg_path = storage_of(view);
    if (stg_path == nullptr) return TBS_ST_FAILED;
    const bool remote = std::strcmp(stg_path, kNoGpath) == 0;
    std::string spec_path;
    std::string compiled_path;
    if (!remote && (!storage_path(stg_path, "config_spec", spec_path) ||
                    !storage_path(stg_path, ".compiled_spec", compiled_path))) {
        // A storage path that is too long gives TBS_ST_NAME_TOO_LONG here, while set_spec reports
        // the same case as TBS_ST_FAILED.
        return TBS_ST_NAME_TOO_LONG;
    }
    Temporaries temporaries;
    std::string text;
    std::string compiled;
    tbs_status_t status = temporaries.make("cs", text);
    // Only load_rule_first reads the compiled copy, so it is made only for a replace.
    if (status == TBS_ST_OK && replace) status = temporaries.make("ccs", compiled);
    if (status != TBS_ST_OK) return status;
    if (remote) {
        status = view_get_config_spec(view, text.c_str(), replace ? compiled.c_str() : nullptr);
    } else {
        const auto working_copy = [](const std::string &from, const std::string &to) {
            const tbs_status_t copied = copy(from, to, kWorkingCopyFlags);
            // chmod runs only after a successful copy. A copy failure's status is returned
            // unchanged.
            if (copied != TBS_ST_OK || chmod(to.c_str(), 0644) == 0) return copied;
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CHMOD, to.c_str(), imsg_strerror(error));
            return tbs_errno2status(error);
        };
        status = working_copy(spec_path, text);
        if (status == TBS_ST_OK && replace) status = working_copy(compiled_path, compiled);
    }
    if (status != TBS_ST_OK) return status;
    if (replace) {
        bool load_first = false;
        // A replace is refused when a load rule stands before the last rule of another kind. This
        // check runs before the text is stripped.
        if ((status = load_rule_first(compiled, load_first)) != TBS_ST_OK) return status;
        if (load_first) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgLoadRuleFirst);
            return TBS_ST_FAILED;
        }
        if ((status = strip_load_rules(text)) != TBS_ST_OK) return status;
    }
    if ((status = append_rules(text, lines)) != TBS_ST_OK) return status;
    // The text is a temporary, never the storage config_spec itself. set_spec therefore backs up
    // and copies it over config_spec (local), or sends it (remote), before the temporaries are
    // removed on return. true skips the frozen build session and uses the unchanged reload.
    return set_spec(view, text.c_str(), true);
}

}  // namespace

extern "C" tbs_status_t view_set_spec(struct view_handle *view, const char *path) {
    // A null path recompiles and reloads the current text.
    return set_spec(view, path, false);
}

// Same as view_set_spec, but with the unchanged reload and no frozen build session.
extern "C" tbs_status_t view_set_spec_unchanged(struct view_handle *view, const char *path) {
    return set_spec(view, path, true);
}

extern "C" tbs_status_t view_add_scopes(struct view_handle *view, unsigned int count, const char *const *names) {
    // Keeps the existing load rules and appends one rule per name.
    return set_scopes(view, count, names, false);
}

// Drops the existing load rules and then appends one rule per name.
extern "C" tbs_status_t view_replace_scopes(struct view_handle *view, unsigned int count, const char *const *names) {
    return set_scopes(view, count, names, true);
}
