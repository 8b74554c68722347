/*
 * Implements the "vobsvr" RPC program, answered on UDP as well. procedure() wraps each entry of
 * VOBSVR_PROCEDURES: it decodes the arguments, lets the call context force an answer, and
 * otherwise calls the matching on_ handler. It then sends the reply and only afterwards frees the
 * arguments. Most handlers turn a relative pathname into a path under the replica's registered
 * storage directory through storage_path, act on it with POSIX calls and map errno to a tbs
 * status. "vobsvr.*" personality keys, checked in personality_changed, change the answers.
 * Recorded protections and setup counts sit behind table_mutex_, and strings that replies point
 * into are kept thread-local until the reply is sent.
 */
#include "vobstandin/vobsvr_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kssvclib/credutl.h"
#include "standin/host.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vobsvr.h"

namespace vobstandin {
namespace {

using standin::CallContext;

class VobsvrProgram : public standin::Program {
public:
    // The macro forms each entry's argument and reply type names and XDR routines from its request
    // and reply stems; the lambda captures this so handlers can reach the host and the member
    // tables.
    VobsvrProgram() : Program(VOBSVR_PROGRAM, VOBSVR_VERSION, "vobsvr") {
#define VOBSVR_ADD_PROCEDURE(number, name, request, reply)                                            \
    add(procedure<vobsvr_##request##_req_t, vobsvr_##reply##_reply_t>(                                \
        number, #name, xdr_vobsvr_##request##_req_t, xdr_vobsvr_##reply##_reply_t,                    \
        [this](CallContext &call, ks_svc_xprt_t *xprt, vobsvr_##request##_req_t &args,                \
               vobsvr_##reply##_reply_t &result) { on_##name(call, xprt, args, result); }));
        VOBSVR_PROCEDURES(VOBSVR_ADD_PROCEDURE)
#undef VOBSVR_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }
    bool serves_udp() const override { return true; }

    // Rejects a new personality value by returning invalid argument. For example,
    // "vobsvr.protocol" accepts only one digit from 1 to 9, so "0" and "10" are refused. An empty
    // value clears owner, refusal and report limit, but "vobsvr.time" refuses it because
    // parse_time needs digits. Keys not named here are accepted unchecked.
    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        if (key == "vobsvr.protocol") {
            return value.size() == 1 && value[0] >= '1' && value[0] <= '9' ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.time") {
            return parse_time(value).has_value() ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.owner") {
            return value.empty() || parse_owner(value).has_value() ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.fs_acls_refuse") {
            return value.empty() || parse_refusal(value).has_value() ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.report_limit") {
            return value.empty() || parse_count(value).has_value() ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.wrong_replica" || key == "vobsvr.exit_leaves" || key == "vobsvr.preserving") {
            return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        return TBS_ST_OK;
    }

    /* "setup.<kind>": the setup calls of that kind so far. */
    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        // setups_ is written by on_setup under the same mutex, so reading it also takes the lock.
        std::lock_guard lock(table_mutex_);
        if (name == "setup.0") return setups_[0];
        if (name == "setup.1") return setups_[1];
        return std::nullopt;
    }

private:
    /* A procedure whose handler also sees the connection. */
    template <class Args, class Result, class Handler>
    static standin::Procedure procedure(u_int number, std::string name, bool_t (*decode)(XDR *, Args *),
                                        bool_t (*encode)(XDR *, Result *), Handler handler) {
        standin::Procedure entry;
        entry.number = number;
        entry.name = std::move(name);
        // Each serve call decodes into a fresh argument block, answers, and frees the block on
        // every path.
        entry.serve = [decode, encode, handler](CallContext &call, ks_svc_xprt_t *xprt) {
            // The arguments start value-initialized, so the free after a failed decode sees null
            // pointers in fields that were never decoded.
            Args args{};
            const auto in_proc = reinterpret_cast<xdrproc_t>(decode);
            if (!ks_svc_getargs(xprt, in_proc, &args)) {
                ks_svc_freeargs(xprt, in_proc, &args);
                ks_svcerr_decode(xprt);
                return;
            }
            // Reply fields that the handler leaves alone are sent value-initialized.
            Result result{};
            // answer_forced receives the reply's status; when it returns true the handler is
            // skipped, yet the reply below is still sent.
            if (!call.answer_forced(result.hdr.status)) {
                handler(call, xprt, args, result);
            }
            if (!ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode), &result)) {
                ks_svcerr_systemerr(xprt);
            }
            // The free comes after the reply is sent because replies may point into the arguments,
            // as on_create_container's pathname does.
            ks_svc_freeargs(xprt, in_proc, &args);
        };
        return entry;
    }

    // The protocol value comes from the personality, default "5"; personality_changed only lets
    // through one digit 1–9, so stoi gets a number. With protocol "4", a client asking for 6
    // receives a version mismatch, while under 5 every version is answered.
    void on_contact(CallContext &call, ks_svc_xprt_t *, vobsvr_contact_req_t &args, vobsvr_contact_reply_t &result) {
        const u_int protocol = static_cast<u_int>(std::stoi(call.personality("vobsvr.protocol", "5")));
        result.server_version = protocol;
        result.replica_uuid = args.hdr.replica_uuid;
        if (call.personality("vobsvr.wrong_replica", "0") == "1") {
            // Flipping all bits of the last byte makes the echoed UUID differ from the one the
            // client sent.
            result.replica_uuid.bytes[15] ^= 0xFF;
        }
        if (protocol == 4 && args.protocol_version > 4) {
            result.hdr.status = TBS_ST_VERSION_MISMATCH;
        }
    }

    void on_exit(CallContext &call, ks_svc_xprt_t *, vobsvr_null_req_t &args, vobsvr_null_reply_t &) {
        // The default "1" unregisters the replica's UUID; the outcome of unregistering is ignored
        // and the reply keeps its status.
        if (call.personality("vobsvr.exit_leaves", "1") == "1") {
            (void)host()->unregister_uuid(program(), args.hdr.replica_uuid);
        }
    }

    void on_get_vob_owner(CallContext &call, ks_svc_xprt_t *, vobsvr_null_req_t &args,
                          vobsvr_get_vob_owner_reply_t &result) {
        // The owner comes from the stat of the registered storage directory. An unregistered
        // replica or a failed stat yields not found.
        const std::optional<std::string> path = host()->registered_path(program(), args.hdr.replica_uuid);
        struct stat status {};
        const std::string host_path = host_form(path.value_or(""));
        if (!path || stat(host_path.c_str(), &status) != 0) {
            result.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        uid_t uid = status.st_uid;
        gid_t gid = status.st_gid;
        // An owner personality of "500" replaces only the user and keeps the directory's group;
        // "500:20" replaces both. An empty or unparsable value leaves the directory's owner.
        if (const auto owner = parse_owner(call.personality("vobsvr.owner", "")); owner.has_value()) {
            uid = owner->uid;
            if (owner->has_gid) gid = owner->gid;
        }
        credutl_uid_to_sid(uid, &result.owner.user);
        credutl_gid_to_sid(gid, &result.owner.group);
    }

    /* "<uid>" or "<uid>:<gid>": the owner answered instead of the storage directory's. */
    struct Owner {
        uid_t uid;
        // Tells whether gid holds a value; when false, gid is 0 and ignored.
        bool has_gid;
        gid_t gid;
    };
    // Tracing "500:20": the first scan reads 500 with used 3, and text[3] is ':'. The second scan
    // reads 20 with more 3, and text[6] ends the string, so both ids are returned. "500x" fails
    // because 'x' cannot start the ":%lu" scan, and empty text fails the first scan.
    static std::optional<Owner> parse_owner(const std::string &text) {
        unsigned long uid = 0;
        unsigned long gid = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%lu%n", &uid, &used) != 1) return std::nullopt;
        if (text[used] == '\0') return Owner{static_cast<uid_t>(uid), false, 0};
        int more = 0;
        if (std::sscanf(text.c_str() + used, ":%lu%n", &gid, &more) != 1 || text[used + more] != '\0') {
            return std::nullopt;
        }
        return Owner{static_cast<uid_t>(uid), true, static_cast<gid_t>(gid)};
    }

    /* A pathname with "/" separators. */
    static std::string host_form(std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    /* "<seconds>" or "<seconds>.<micro-seconds>". */
    static std::optional<struct timeval> parse_time(const std::string &text) {
        long long seconds = 0;
        long micro = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%lld%n", &seconds, &used) != 1) return std::nullopt;
        if (text[used] == '.') {
            int more = 0;
            if (std::sscanf(text.c_str() + used + 1, "%6ld%n", &micro, &more) != 1 || micro < 0) return std::nullopt;
            used += 1 + more;
        }
        if (static_cast<std::size_t>(used) != text.size()) return std::nullopt;
        return timeval{static_cast<time_t>(seconds), static_cast<suseconds_t>(micro)};
    }

    // A valid "vobsvr.time" pins the reported clock; otherwise the host's current time is sent.
    void on_get_time(CallContext &call, ks_svc_xprt_t *, vobsvr_null_req_t &, vobsvr_get_time_reply_t &result) {
        const std::optional<struct timeval> set = parse_time(call.personality("vobsvr.time", ""));
        if (set) {
            result.time = *set;
        } else {
            gettimeofday(&result.time, nullptr);
        }
    }

    /* The host path of a pathname relative to the replica's storage directory; 1072 for one
     * that is empty, absolute or climbs out, 1002 for a replica not registered. */
    tbs_status_t storage_path(const vobsvr_hdr_req_t &header, const char *relative, std::string *out) {
        const std::optional<std::string> root = host()->registered_path(program(), header.replica_uuid);
        if (!root) return TBS_ST_NOT_FOUND;
        // A null pathname becomes empty and is then refused as invalid.
        const std::string rest = host_form(relative != nullptr ? relative : "");
        if (rest.empty() || rest[0] == '/') return TBS_ST_INVALID_ARG;
        // Each "/"-separated component is visited, including an empty last one; find returning
        // npos is clamped to the size, and start becomes size+1 to end the loop. For "a/../b", the
        // components are "a", "..", "b", and ".." is refused. "a..b" and "." pass, because only a
        // component that is exactly ".." is checked.
        for (std::size_t start = 0; start <= rest.size();) {
            const std::size_t end = std::min(rest.find('/', start), rest.size());
            if (rest.compare(start, end - start, "..") == 0 && end - start == 2) return TBS_ST_INVALID_ARG;
            start = end + 1;
        }
        *out = host_form(*root) + "/" + rest;
        return TBS_ST_OK;
    }

    /* The paths of a request naming two containers; the first failure. */
    tbs_status_t storage_paths(const vobsvr_hdr_req_t &header, const char *first, std::string *first_out,
                               const char *second, std::string *second_out) {
        const tbs_status_t status = storage_path(header, first, first_out);
        // The second path is resolved only when the first succeeds, so second_out stays untouched
        // on an early failure.
        return status != TBS_ST_OK ? status : storage_path(header, second, second_out);
    }

    void on_symlink(CallContext &, ks_svc_xprt_t *, vobsvr_symlink_req_t &args, vobsvr_null_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.link_pname, &path);
        if (result.hdr.status == TBS_ST_OK &&
            symlink(args.link_text != nullptr ? args.link_text : "", path.c_str()) != 0) {
            // An existing link name maps to exists; other errors go through tbs_errno2status.
            result.hdr.status = errno == EEXIST ? TBS_ST_EXISTS : tbs_errno2status(errno);
        }
    }

    void on_remove_container(CallContext &, ks_svc_xprt_t *, vobsvr_remove_container_req_t &args,
                             vobsvr_null_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        // A directory goes with what it holds, as a pool's does when its VOB is deleted;
        // symbolic links are removed, never followed.
        struct stat status {};
        // lstat is used, so a symbolic link to a directory counts as a link and goes to
        // std::remove below.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            std::error_code error;
            std::filesystem::remove_all(path, error);
            if (error) result.hdr.status = tbs_errno2status(error.value());
            return;
        }
        if (std::remove(path.c_str()) != 0) {
            // A missing container reports not found.
            result.hdr.status = errno == ENOENT ? TBS_ST_NOT_FOUND : tbs_errno2status(errno);
        }
    }

    void on_create_container(CallContext &, ks_svc_xprt_t *, vobsvr_create_container_req_t &args,
                             vobsvr_create_container_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        // Only the permission, set-id and sticky bits of the requested mode are used.
        const mode_t mode = static_cast<mode_t>(args.mode & 07777);
        int made = -1;
        // file_type 2 makes a directory and 1 an empty regular file; any other value is invalid.
        if (args.file_type == 2) {
            made = mkdir(path.c_str(), mode);
        } else if (args.file_type == 1) {
            // O_EXCL makes an existing name fail with EEXIST, which becomes exists below; made
            // takes close's result, so a failed close also counts as failure.
            const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
            made = fd >= 0 ? close(fd) : -1;
        } else {
            result.hdr.status = TBS_ST_INVALID_ARG;
            return;
        }
        // The chmod restores bits that the process umask removed at creation; with umask 022, a
        // requested 0775 would otherwise be left as 0755.
        if (made != 0 || chmod(path.c_str(), mode) != 0) {
            result.hdr.status = errno == EEXIST ? TBS_ST_EXISTS : tbs_errno2status(errno);
            return;
        }
        result.pathname = args.pathname;  // sent back before the arguments are freed
    }

    void on_replace_container(CallContext &, ks_svc_xprt_t *, vobsvr_replace_container_req_t &args,
                              vobsvr_null_reply_t &result) {
        std::string path;
        std::string replacement;
        result.hdr.status = storage_paths(args.hdr, args.pathname, &path, args.replacement, &replacement);
        if (result.hdr.status != TBS_ST_OK) return;
        struct stat status {};
        // The replacement must exist, yet it is not moved: only the original name is unlinked. A
        // missing replacement or a missing original both report not found.
        if (stat(replacement.c_str(), &status) != 0 || unlink(path.c_str()) != 0) {
            result.hdr.status = errno == ENOENT ? TBS_ST_NOT_FOUND : tbs_errno2status(errno);
        }
    }

    /* A source container's leaf as the client asks for it: "<manager id>-<identifier>", one
     * "-" and an identifier of at least 32 characters. */
    static bool untagged_source_leaf(const std::string &pathname) {
        // With no separator, find_last_of gives npos and the +1 wraps to 0, so the whole pathname
        // is the leaf.
        const std::size_t leaf = pathname.find_last_of("\\/") + 1;
        const std::size_t dash = pathname.find('-', leaf);
        // The leaf qualifies when its manager id is non-empty, it has exactly one "-", and the
        // text after the dash has at least 32 characters. A leaf already carrying a tag such as
        // "-0a" has a second dash and is left as asked.
        return dash != std::string::npos && dash > leaf && pathname.find('-', dash + 1) == std::string::npos &&
               pathname.size() - dash - 1 >= 32;
    }

    /* The tag of the given attempt: "-" and two base-36 digits. */
    static std::string tag_of(int attempt) {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        // Attempt 37 gives "-11" and attempt 0 gives "-00"; attempts 0 through 1295 give distinct
        // tags, which is why make_permanent stops at 36*36.
        return std::string("-") + digits[(attempt / 36) % 36] + digits[attempt % 36];
    }

    /* Renames the temporary container without replacing an existing one; mode bits other
     * than 0 are applied when the request enforces protection. A source container asked for
     * without a tag is given the first free one. */
    void make_permanent(const vobsvr_hdr_req_t &header, const char *tmp_pathname, const char *permanent_pathname,
                        u_int mode, vobsvr_make_container_permanent_reply_t &result) {
        // answer_ is thread-local, so result.pathname can point into it after this method returns.
        answer_ = permanent_pathname != nullptr ? permanent_pathname : "";
        const bool to_tag = untagged_source_leaf(answer_);
        const std::string asked = answer_;
        std::string from;
        std::string to;
        // Untagged source leaves try "-00", "-01", … until a link succeeds. The paths are resolved
        // again on each attempt because answer_ changes; any other name gets a single attempt.
        for (int attempt = 0;; ++attempt) {
            if (to_tag) answer_ = asked + tag_of(attempt);
            result.hdr.status = storage_paths(header, tmp_pathname, &from, answer_.c_str(), &to);
            if (result.hdr.status != TBS_ST_OK) return;
            // link fails with EEXIST when the permanent name exists, so linking and then unlinking
            // renames without overwriting.
            if (link(from.c_str(), to.c_str()) == 0) break;
            // errno is read straight after link; running out of tags reports exists.
            if (errno != EEXIST || !to_tag || attempt + 1 >= 36 * 36) {
                result.hdr.status = errno == EEXIST ? TBS_ST_EXISTS
                                    : errno == ENOENT ? TBS_ST_NOT_FOUND
                                                      : tbs_errno2status(errno);
                return;
            }
        }
        struct stat status {};
        // The temporary name is removed only after the permanent link exists; if that unlink
        // fails, both names stay. The final stat supplies the size and the modification time sent
        // back.
        if (unlink(from.c_str()) != 0 || (mode != 0 && chmod(to.c_str(), static_cast<mode_t>(mode & 07777)) != 0) ||
            stat(to.c_str(), &status) != 0) {
            result.hdr.status = errno == ENOENT ? TBS_ST_NOT_FOUND : tbs_errno2status(errno);
            return;
        }
        result.pathname = answer_.data();  // kept by this thread until the reply is sent
        result.size = static_cast<ks_uint64_t>(status.st_size);
        result.time.tv_sec = status.st_mtim.tv_sec;
        // Nanoseconds are cut to microseconds: 1,500,000 ns is sent as 1500 µs.
        result.time.tv_usec = status.st_mtim.tv_nsec / 1000;
    }

    void on_make_container_permanent_v8(CallContext &, ks_svc_xprt_t *, vobsvr_make_container_permanent_v8_req_t &args,
                                        vobsvr_make_container_permanent_reply_t &result) {
        // The v8 request carries no mode to apply, so 0 is passed and the bits are never changed.
        make_permanent(args.hdr, args.tmp_pathname, args.permanent_pathname, 0, result);
    }

    void on_make_container_permanent(CallContext &, ks_svc_xprt_t *, vobsvr_make_container_permanent_req_t &args,
                                     vobsvr_make_container_permanent_reply_t &result) {
        // The mode is applied only when acl_enforced is set; 0 means "leave the bits".
        make_permanent(args.hdr, args.tmp_pathname, args.permanent_pathname, args.acl_enforced ? args.mode : 0, result);
    }

    /* The protection a container was given besides its mode: kept here, never applied. */
    struct Protection {
        credutl_sid_t user{};
        credutl_sid_t group{};
        vob_mtype_t acl_kind{};
        // Only whether an ACL pointer was present is kept, not the ACL's contents; kind and rights
        // are compared separately.
        bool has_acl = false;
        tbs_acl_permission_set_t rights{};
    };
    static Protection protection_of(const credutl_sid_credentials_t &owner, const vob_eacl_obj_mappable_t &acl) {
        return Protection{owner.user, owner.group, acl.kind, acl.acl != nullptr, acl.rights};
    }

    /* Gives the container the permission bits of mode and records the rest of its
     * protection; 1002 when the replica is not registered, 1052 when the container is
     * missing. */
    tbs_status_t protect(const vobsvr_hdr_req_t &header, const char *pathname, u_int mode,
                         const Protection &protection) {
        std::string path;
        if (const tbs_status_t status = storage_path(header, pathname, &path); status != TBS_ST_OK) return status;
        if (chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
            return errno == ENOENT ? TBS_ST_NO_SUCH_FILE : tbs_errno2status(errno);
        }
        std::lock_guard lock(table_mutex_);
        protections_[path] = protection;
        return TBS_ST_OK;
    }

    void on_protect_container_v8(CallContext &, ks_svc_xprt_t *, vobsvr_protect_container_v8_req_t &args,
                                 vobsvr_null_reply_t &result) {
        result.hdr.status =
            protect(args.hdr, args.pathname, args.mode, protection_of(args.owner, vob_eacl_obj_mappable_t_NULL));
    }

    void on_protect_container(CallContext &, ks_svc_xprt_t *, vobsvr_protect_container_req_t &args,
                              vobsvr_null_reply_t &result) {
        result.hdr.status = protect(args.hdr, args.pathname, args.mode, protection_of(args.owner, args.acl));
    }

    /* Protects the containers in order and stops at the first failure: index names it (the
     * count when all succeed). */
    void on_protect_container_list(CallContext &, ks_svc_xprt_t *, vobsvr_protect_container_list_req_t &args,
                                   vobsvr_protect_container_list_reply_t &result) {
        u_int index = 0;
        // With three pathnames where the second fails, index is 1 and the status is that failure;
        // the first stays protected. With no pathnames, the loop does not run, the status stays as
        // the reply began, and index is 0.
        for (; index < args.pathnames.count; ++index) {
            result.hdr.status = protect(args.hdr, args.pathnames.pathnames[index], args.mode,
                                        protection_of(args.owner, args.acl));
            if (result.hdr.status != TBS_ST_OK) break;
        }
        result.index = static_cast<int>(index);
    }

    /* "<pool pathname>:<status>": the pool whose file-system ACLs refuse. */
    struct Refusal {
        std::string pool;
        tbs_status_t status;
    };
    static std::optional<Refusal> parse_refusal(const std::string &text) {
        // rfind takes the last colon, so a pool name may itself contain colons. Tracing
        // "pools/sdft:13": the colon is at 10, the scan reads 13 using 2 characters, and 10+1+2
        // equals the size 13. A colon at 0 (empty pool) or a status of 0 or less is refused.
        const std::size_t colon = text.rfind(':');
        long status = 0;
        int used = 0;
        if (colon == std::string::npos || colon == 0 ||
            std::sscanf(text.c_str() + colon + 1, "%ld%n", &status, &used) != 1 ||
            colon + 1 + static_cast<std::size_t>(used) != text.size() || status <= 0) {
            return std::nullopt;
        }
        return Refusal{host_form(text.substr(0, colon)), static_cast<tbs_status_t>(status)};
    }

    /* The ACL fits every pool but the one of "vobsvr.fs_acls_refuse"; 1052 for a pool
     * directory that does not exist. */
    void on_check_fs_acls(CallContext &call, ks_svc_xprt_t *, vobsvr_check_fs_acls_req_t &args,
                          vobsvr_check_fs_acls_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        struct stat status {};
        // The pathname must resolve to an existing directory; anything else, including a regular
        // file, reports no such file.
        if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            result.hdr.status = TBS_ST_NO_SUCH_FILE;
            return;
        }
        const std::optional<Refusal> refusal = parse_refusal(call.personality("vobsvr.fs_acls_refuse", ""));
        // The refusal is compared with the client's relative pathname with separators normalized,
        // not with the joined host path; when nothing matches, acl_result stays as the reply
        // began.
        if (refusal && refusal->pool == host_form(args.pathname)) result.acl_result = refusal->status;
    }

    /* Fails with the status of errno: 1002 for a missing file. */
    static tbs_status_t errno_status() { return errno == ENOENT ? TBS_ST_NOT_FOUND : tbs_errno2status(errno); }

    void on_rename_container(CallContext &, ks_svc_xprt_t *, vobsvr_rename_container_req_t &args,
                             vobsvr_null_reply_t &result) {
        std::string from;
        std::string to;
        result.hdr.status = storage_paths(args.hdr, args.pathname, &from, args.new_pathname, &to);
        if (result.hdr.status != TBS_ST_OK) return;
        struct stat status {};
        // lstat refuses any existing target, a dangling symbolic link included, because rename
        // would silently replace it.
        if (lstat(to.c_str(), &status) == 0) {
            result.hdr.status = TBS_ST_EXISTS;
        } else if (rename(from.c_str(), to.c_str()) != 0) {
            result.hdr.status = errno_status();
        }
    }

    void on_fsync_container(CallContext &, ks_svc_xprt_t *, vobsvr_fsync_container_req_t &args,
                            vobsvr_null_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        const int fd = open(path.c_str(), O_RDONLY);
        // The status is taken before close, so close cannot change the errno that is reported.
        if (fd < 0 || fsync(fd) != 0) result.hdr.status = errno_status();
        // The descriptor is closed even when fsync fails.
        if (fd >= 0) close(fd);
    }

    /* Offers only ("checkvob", 1); any other question answers 1. */
    void on_feature_check(CallContext &, ks_svc_xprt_t *, vobsvr_feature_check_req_t &args,
                          vobsvr_feature_check_reply_t &result) {
        const bool offered = args.feature != nullptr && std::string(args.feature) == "checkvob" && args.argument == 1;
        result.answer = offered ? 0 : 1;
        // Both texts are string literals; the cast only matches the reply field's non-const type.
        result.text = const_cast<char *>(offered ? "checkvob" : "");
    }

    void on_preserving_container(CallContext &call, ks_svc_xprt_t *, vobsvr_preserving_container_req_t &args,
                                 vobsvr_preserving_container_reply_t &result) {
        std::string path;
        // The pathname is still checked for registration and syntax, though no file is touched.
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        // The global switch marks every container as preserving; otherwise only listed pathnames
        // are.
        result.preserving = call.personality("vobsvr.preserving", "0") == "1" ||
                            listed(call.personality("vobsvr.preserving_containers", ""), args.pathname);
    }

    /* Whether the pathname (either separator) ends with one of the ";"-separated pathnames of
     * the list, at a component boundary. */
    static bool listed(const std::string &list, const char *pathname) {
        auto normal = [](std::string text) {
            for (char &c : text) {
                if (c == '\\') c = '/';
            }
            return text;
        };
        // Tracing list "a/b;c" and path "x\a\b": the path becomes "x/a/b", and the item "a/b"
        // matches its tail with '/' before it, so the result is true. "xa/b" fails the boundary
        // test.
        const std::string path = normal(pathname != nullptr ? pathname : "");
        std::size_t begin = 0;
        // Looping while begin <= size also visits the last item; empty items from ";;" or a
        // trailing ";" are skipped by the empty check.
        while (begin <= list.size()) {
            std::size_t end = list.find(';', begin);
            if (end == std::string::npos) end = list.size();
            const std::string item = normal(list.substr(begin, end - begin));
            if (!item.empty() && path.size() >= item.size() &&
                path.compare(path.size() - item.size(), item.size(), item) == 0 &&
                (path.size() == item.size() || path[path.size() - item.size() - 1] == '/')) {
                return true;
            }
            begin = end + 1;
        }
        return false;
    }

    /* The pool kind directories and the server's configuration file; the kind is counted. */
    void on_setup(CallContext &, ks_svc_xprt_t *, vobsvr_setup_req_t &args, vobsvr_null_reply_t &result) {
        const std::optional<std::string> root = host()->registered_path(program(), args.hdr.replica_uuid);
        if (!root) {
            result.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        // Only kinds 0 and 1 are accepted, because setups_ has two slots indexed by kind.
        if (args.kind != 0 && args.kind != 1) {
            result.hdr.status = TBS_ST_INVALID_ARG;
            return;
        }
        const std::string base = host_form(*root) + "/";
        for (const char *kind : {"s", "d", "c"}) {
            // The storage directory itself must exist, since mkdir does not create parents;
            // directories already present are accepted.
            if (mkdir((base + kind).c_str(), 0755) != 0 && errno != EEXIST) {
                result.hdr.status = tbs_errno2status(errno);
                return;
            }
        }
        // Without O_TRUNC, an existing configuration file keeps its contents.
        const int fd = open((base + "vob_server.conf").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            result.hdr.status = tbs_errno2status(errno);
            return;
        }
        close(fd);
        std::lock_guard lock(table_mutex_);
        // The count rises only when every directory and the file were made.
        ++setups_[args.kind];
    }

    void on_remove_container_rights(CallContext &, ks_svc_xprt_t *, vobsvr_remove_container_rights_req_t &args,
                                    vobsvr_null_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 ||
            chmod(path.c_str(), static_cast<mode_t>(status.st_mode & 07777 & ~args.rights)) != 0) {
            result.hdr.status = errno == ENOENT ? TBS_ST_NO_SUCH_FILE : tbs_errno2status(errno);
        }
    }

    static std::optional<unsigned long> parse_count(const std::string &text) {
        unsigned long count = 0;
        int used = 0;
        // The whole text must be one unsigned number; empty text fails the scan, which cut_report
        // treats as no limit.
        if (std::sscanf(text.c_str(), "%lu%n", &count, &used) != 1 || static_cast<std::size_t>(used) != text.size()) {
            return std::nullopt;
        }
        return count;
    }

    /* The state bits and report of a check: 1 when the container is missing, 2 when its
     * mode or its recorded protection differs from the one asked. */
    struct Check {
        u_int state = 0;
        std::string report;
    };
    Check check(const std::string &path, u_int mode, const Protection &asked) {
        Check out;
        struct stat status {};
        // A missing container yields only the missing state and its one-line report; nothing else
        // is compared.
        if (stat(path.c_str(), &status) != 0) {
            out.state = VOBSVR_PROT_MISSING;
            out.report = "container " + path + " is missing\n";
            return out;
        }
        char line[96];
        // Asking for 0640 on a 0644 file adds "mode 0644, expected 0640".
        if ((status.st_mode & 07777) != (mode & 07777)) {
            std::snprintf(line, sizeof line, "mode 0%o, expected 0%o\n", status.st_mode & 07777, mode & 07777);
            out.report += line;
        }
        // Owner, group and ACL are compared only when protect recorded something for this exact
        // host path; otherwise the mode alone decides.
        std::lock_guard lock(table_mutex_);
        const auto kept = protections_.find(path);
        if (kept != protections_.end()) {
            const Protection &has = kept->second;
            if (!credutl_sid_eq(&has.user, &asked.user)) out.report += "owner differs\n";
            if (!credutl_sid_eq(&has.group, &asked.group)) out.report += "group differs\n";
            if (has.has_acl != asked.has_acl || has.acl_kind != asked.acl_kind || has.rights != asked.rights) {
                out.report += "ACL differs\n";
            }
        }
        // Any report line makes the state misprotected.
        if (!out.report.empty()) out.state = VOBSVR_PROT_MISPROTECTED;
        return out;
    }

    /* The report cut to "vobsvr.report_limit" characters; true when it was cut. */
    static bool cut_report(const CallContext &call, std::string *report) {
        const std::optional<unsigned long> limit = parse_count(call.personality("vobsvr.report_limit", ""));
        // With a limit of 10 and a 25-character report, the report is cut to 10 characters and
        // true is returned; a limit of 0 empties it. The cut can fall mid-line.
        if (!limit || report->size() <= *limit) return false;
        report->resize(*limit);
        return true;
    }

    void on_check_container_protections_v8(CallContext &call, ks_svc_xprt_t *,
                                           vobsvr_check_container_protections_v8_req_t &args,
                                           vobsvr_check_container_protections_v8_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        Check found = check(path, args.mode, protection_of(args.owner, vob_eacl_obj_mappable_t_NULL));
        (void)cut_report(call, &found.report);
        result.state = found.state;
        // report_ is thread-local, so the reply's pointer stays valid after this handler returns.
        report_ = std::move(found.report);
        result.report = report_.data();
    }

    void on_check_container_protections(CallContext &call, ks_svc_xprt_t *,
                                        vobsvr_check_container_protections_req_t &args,
                                        vobsvr_check_container_protections_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(args.hdr, args.pathname, &path);
        if (result.hdr.status != TBS_ST_OK) return;
        Check found = check(path, args.mode, protection_of(args.owner, args.acl));
        result.truncated = cut_report(call, &found.report) ? 1 : 0;
        result.state = found.state;
        report_ = std::move(found.report);
        result.report = report_.data();
    }

    void on_lock_server(CallContext &, ks_svc_xprt_t *xprt, vobsvr_null_req_t &, vobsvr_null_reply_t &result) {
        // lock_mutex_ orders concurrent lock requests so that the test and the assignment of
        // holder_ happen as one step.
        std::lock_guard lock(lock_mutex_);
        // A transport that the host does not report as an open connection cannot take the lock.
        if (!host()->connection_open(xprt)) {
            result.hdr.status = TBS_ST_INVALID_ARG; /* not a TCP connection */
            return;
        }
        // The same connection may lock again, and a holder whose connection has closed is
        // replaced.
        if (holder_ != nullptr && holder_ != xprt && host()->connection_open(holder_)) {
            result.hdr.status = TBS_ST_VOBSVR_LOCK_BUSY;
            return;
        }
        holder_ = xprt;
    }

    // Mutable so that the const gauge can lock it.
    mutable std::mutex table_mutex_;
    std::map<std::string, Protection> protections_; /* by host path */
    // Indexed by the setup kind, 0 or 1.
    std::uint32_t setups_[2] = {0, 0};
    thread_local static std::string report_; /* the reply's report until it is sent */
    thread_local static std::string answer_; /* the reply's permanent pathname until it is sent */
    std::mutex lock_mutex_;
    const ks_svc_xprt_t *holder_ = nullptr; /* compared only, never followed */
};

// Each serving thread gets its own copies of these strings.
thread_local std::string VobsvrProgram::report_;
thread_local std::string VobsvrProgram::answer_;

}  // namespace

// Returns a new program instance, owned by the caller.
std::unique_ptr<standin::Program> make_vobsvr_program() { return std::make_unique<VobsvrProgram>(); }

}  // namespace vobstandin
