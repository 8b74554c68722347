// Access control: the VOB's ACL enforcement level and owner, policies (meta type 43) with one
// ACL per kind of object, role maps (meta type 44) with their policy and bindings, the role
// map of each object, effective ACLs, permissions of a caller, visible objects and security
// principals. ACLs are kept in their wire form.
//
// An object's effective ACL for a meta type is its role map's policy ACL of that meta type
// with the roles replaced by the role map's principals; an object without a role map grants
// nothing. The VOB's default role map is the VOB object's own.
#include "policy_support.h"

namespace dbstandin {

using namespace policy_support;

void add_policy_family(Core &core) {
    core.add_schema(
        "CREATE TABLE vob_security (key TEXT PRIMARY KEY, value INTEGER, data BLOB);"
        "CREATE TABLE policy_acls (policy INTEGER, mtype INTEGER, acl BLOB, PRIMARY KEY (policy, mtype));"
        "CREATE TABLE rolemaps (rolemap INTEGER PRIMARY KEY, policy INTEGER, acl BLOB);"
        "CREATE TABLE rolemap_eacls (eacl INTEGER PRIMARY KEY AUTOINCREMENT, rolemap INTEGER UNIQUE);"
        "CREATE TABLE object_rolemaps (object INTEGER PRIMARY KEY, rolemap INTEGER);");

    // ---- VOB-wide settings ----
    core.serve_read<384>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        sqlite3_int64 level = 1;
        session.db().scalar("SELECT value FROM vob_security WHERE key = 'acl_enforcement'", {}, &level);
        result.level = reply.make<vob_acl_enforced_t>(static_cast<vob_acl_enforced_t>(level));
    });
    core.serve_write<385>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = args.level < 1 || args.level > 3 ? DB_ERROR
                                                         : set_setting(session.db(), "acl_enforcement", args.level, {});
    });
    core.serve_read<415>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        credutl_sid_credentials_t owner{};
        if (!session.db().query("SELECT data FROM vob_security WHERE key = 'owner'", {}, &rows) || rows.empty() ||
            !decode(xdr_credutl_sid_credentials_t, rows[0].blobs[0], &owner)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.owner = reply.make(owner);
    });
    core.serve_write<416>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.owner == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        journal_caller(args.owner->user);
        result.status = set_setting(session.db(), "owner", 0, encode_record(xdr_credutl_sid_credentials_t, *args.owner));
    });
    core.serve_write<417>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM vob_security WHERE key = 'owner'", {}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
}

}  // namespace dbstandin
