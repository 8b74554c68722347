#include "promotestandin/promote_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "kssvclib/ks_home.h"
#include "kssvclib/ks_svc.h"
#include "standin/host.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/promote.h"

namespace promotestandin {
namespace {

using standin::CallContext;
namespace fs = std::filesystem;

constexpr const char *kJournal = "promote_server";

/* "\" as "/". */
std::string host_form(std::string path) {
    // Backslashes become slashes so that paths written with either separator are checked and
    // joined alike, e.g. "a\b" becomes "a/b".
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

/* A number in C notation that fits 32 bits. */
bool parse_word(const std::string &text, u_int *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010" gives 8;
    // trailing text or values above 32 bits are refused and leave *value untouched.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || number > 0xFFFFFFFFull) return false;
    *value = static_cast<u_int>(number);
    return true;
}

bool climbs(const std::string &path) {
    // Each "/"-separated segment is tested and only an exact ".." counts, so "a/../b" climbs while
    // "a..b" and "..." do not.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

/* Where the view-server stand-in keeps its views' data. */
std::string view_storage() {
    char path[4096] = "";
    ks_home_path(path, sizeof path, "view_server");
    // The trailing slash keeps the prefix test in on_copy_do from matching a sibling directory
    // such as ".../view_server2".
    return host_form(path) + "/";
}

class PromoteProgram : public standin::Program {
public:
    PromoteProgram() : Program(PROMOTE_PROGRAM, PROMOTE_VERSION, "promote") {
#define PROMOTE_ADD_PROCEDURE(number, name, request, reply)                                                \
    add(unanswered_first(standin::make_procedure<promote_##request##_req_t, promote_##reply##_reply_t>(     \
        number, #name, xdr_promote_##request##_req_t, xdr_promote_##reply##_reply_t,                       \
        [this](CallContext &call, promote_##request##_req_t &args, promote_##reply##_reply_t &result) {    \
            note_counter(args.hdr.counter);                                                                \
            if (!call.answer_forced(result.hdr.status)) on_##name(call, args, result);                     \
        })));
        PROMOTE_PROCEDURES(PROMOTE_ADD_PROCEDURE)
#undef PROMOTE_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }

    // Only the listed keys have their values checked, and a bad value gets TBS_ST_INVALID_ARG; any
    // other key is accepted unchecked. Nothing is stored here because handlers read the values per
    // call.
    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        u_int word = 0;
        if (key == "promote.version" || key == "promote.unanswered" || key == "promote.copy_status") {
            return parse_word(value, &word) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "promote.wrong_view") return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        if (key == "promote.copy") return value == "none" || value == "short" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        return TBS_ST_OK;
    }

private:
    /* The first "promote.unanswered" contacts are read and then left without an answer. */
    standin::Procedure unanswered_first(standin::Procedure procedure) {
        if (procedure.number != PROMOTE_PROC_contact) return procedure;
        procedure.serve = [this, serve = std::move(procedure.serve)](CallContext &call, ks_svc_xprt_t *xprt) {
            u_int unanswered = 0;
            (void)parse_word(call.personality("promote.unanswered", "0"), &unanswered);
            // With "promote.unanswered" 2, calls 1 and 2 are dropped and call 3 onward is served;
            // with the default 0, every call is served.
            if (call.call_number() > unanswered) return serve(call, xprt);
            const auto decode = reinterpret_cast<xdrproc_t>(xdr_promote_contact_req_t);
            promote_contact_req_t args{};
            // The arguments are still decoded so that a dropped request's counter is journaled
            // like any served one before the connection is ended.
            if (ks_svc_getargs(xprt, decode, &args)) note_counter(args.hdr.counter);
            ks_svc_freeargs(xprt, decode, &args);
            ks_svc_drop(xprt);
        };
        return procedure;
    }

    void note_counter(u_int counter) {
        std::lock_guard lock(mutex_);
        // Counters 5 and then 7 give "5 7"; the whole string is rewritten under the lock, so
        // concurrent calls cannot interleave their journal writes.
        counters_ += (counters_.empty() ? "" : " ") + std::to_string(counter);
        standin::write_journal(kJournal, "counters", counters_);
    }

    void on_contact(CallContext &call, promote_contact_req_t &, promote_contact_reply_t &result) {
        u_int version = PROMOTE_PROTOCOL_LEVEL;
        (void)parse_word(call.personality("promote.version", "4"), &version);
        result.version = version;
        if (call.personality("promote.wrong_view", "0") == "1") {
            tbs_uuid_gen(&result.view_uuid);
        } else if (const std::optional<tbs_uuid_t> view = host()->latest_registered_uuid(program())) {
            result.view_uuid = *view;
        } else {
            // With no view registered yet, the reply carries TBS_ST_NOT_FOUND.
            result.hdr.status = TBS_ST_NOT_FOUND;
        }
    }

    void on_exit(CallContext &, promote_null_req_t &, promote_null_reply_t &) {}

    void on_copy_do(CallContext &call, promote_copy_do_req_t &args, promote_null_reply_t &result) {
        u_int forced = 0;
        // Any nonzero value is answered as the status and no files are touched; 0 or an unparsable
        // value goes on to copy.
        if (parse_word(call.personality("promote.copy_status", "0"), &forced) && forced != 0) {
            result.hdr.status = static_cast<int>(forced);
            return;
        }
        const std::string source = host_form(args.source != nullptr ? args.source : "");
        const std::string base = host_form(args.vob_stg != nullptr ? args.vob_stg : "");
        const std::string dest = host_form(args.dest != nullptr ? args.dest : "");
        // For example, a source under the view storage with vob_stg "/vobs/s" and dest "tmp/c"
        // passes, while dest "/tmp/c" or "tmp/../c" is refused.
        if (source.rfind(view_storage(), 0) != 0 || climbs(source) || base.empty() || base[0] != '/' ||
            dest.empty() || dest[0] == '/' || climbs(dest)) {
            result.hdr.status = TBS_ST_INVALID_ARG;
            return;
        }
        const fs::path target = fs::path(base) / dest;
        std::error_code error;
        // Both files must already exist as regular files; the destination is overwritten but never
        // created.
        if (!fs::is_regular_file(source, error) || !fs::is_regular_file(target, error)) {
            result.hdr.status = TBS_ST_NO_SUCH_FILE;
            return;
        }
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With "short", a 10-byte source writes 9 bytes and still reports success.
        if (call.personality("promote.copy", "none") == "short" && !bytes.empty()) bytes.pop_back();
        // The temporary container may be read-only: its owner may still replace its bytes.
        const fs::perms was = fs::status(target, error).permissions();
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        // The earlier permissions are put back whether or not the write succeeded.
        fs::permissions(target, was, fs::perm_options::replace, error);
        result.hdr.status = in.bad() || !out ? TBS_ST_FAILED : TBS_ST_OK;
    }

    std::mutex mutex_;
    std::string counters_;
};

}  // namespace

std::unique_ptr<standin::Program> make_promote_program() { return std::make_unique<PromoteProgram>(); }

}  // namespace promotestandin
