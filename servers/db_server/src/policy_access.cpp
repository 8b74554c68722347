// Security: permissions, creation, visible objects, effective ACLs and security principals.
#include "policy_support.h"

namespace dbstandin {

using namespace policy_support;

// Registers the permission, creation, visible-object, effective-ACL and principal handlers. Each
// of 489, 490 and 495 to 498 runs the same code as an older number and is marked with
// newer_procedure.
void add_policy_access_family(Core &core) {
    // ---- permissions, creation, visible objects ----
    const auto check_permission = [](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const bool held = caller_holds(session.db(), args.object, args.caller, args.permissions);
        result.granted = reply.make<tbs_boolean_t>(held);
        // A denial still sends granted as false, together with DB_NO_PERMISSION.
        result.status = held ? DB_OK : DB_NO_PERMISSION;
    };
    core.serve_read<371>(check_permission);
    // 371 and 489 share one lambda, so their answers cannot differ.
    core.serve_read<489>(check_permission);
    core.serve_read<483>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        result.permissions = reply.make(rights_of(session.db(), args.object, caller.get()));
    });
    core.serve_read<490>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        result.permissions = reply.make(rights_of(session.db(), args.object, caller.get()));
    });
    core.serve_write<367>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        // Zero means no role map. A non-zero id must name an existing role map, and it is checked
        // before anything is written, so a bad id creates no object.
        if (args.rolemap != 0 && check_object(db, args.rolemap, kRolemap) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        tbs_oid_t oid{};
        if (args.oid != nullptr) {
            oid = *args.oid;
        } else {
            std::random_device random;
            for (auto &byte : oid.bytes) {
                // random_device yields an unsigned int, and only its low byte is kept for each oid
                // byte.
                byte = static_cast<unsigned char>(random());
            }
        }
        if (args.fstat != nullptr) {
            write_journal("create_owner", sid_text(args.fstat->owner));
        }
        if (!db.query_texts("INSERT INTO objects (mtype, type, master, name, flags) VALUES (?, ?, ?, ?, 0)",
                            {args.mtype, args.first_object, args.second_object},
                            {args.name != nullptr ? args.name : ""}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        sqlite3_int64 object = 0;
        // last_insert_rowid gives the new dbid on this connection, so it must come right after the
        // insert.
        db.scalar("SELECT last_insert_rowid()", {}, &object);
        // ?1 binds the number list and ?2 the oid blob that follows it.
        db.query("UPDATE objects SET oid = ?2 WHERE dbid = ?1", {object}, nullptr, {oid_blob(oid)});
        if (!store_fstat(session, object, args.fstat)) {
            result.status = DB_ERROR;
            return;
        }
        // Without this link the object has no role map and, by the policy rules, grants nothing.
        if (args.rolemap != 0) {
            db.query("INSERT INTO object_rolemaps VALUES (?, ?)", {object, args.rolemap}, nullptr);
        }
        result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(object));
    });
    core.serve_read<372>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        visible_reply(session, call, args, result, reply, Caller(args.caller));
    });
    core.serve_read<495>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        visible_reply(session, call, args, result, reply, Caller(args.caller));
    });

    // ---- effective ACLs and security principals ----
    core.serve_read<366>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto *question = args.question;
        // A null question passes a null caller, mtype and permissions on to effective_acl_reply.
        const Caller caller(question != nullptr ? question->caller : nullptr);
        effective_acl_reply(session, args, result, reply, caller, question != nullptr ? question->mtype : nullptr,
                            question != nullptr ? question->permissions : nullptr);
    });
    core.serve_read<498>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto *question = args.question;
        const Caller caller(question != nullptr ? question->caller : nullptr);
        effective_acl_reply(session, args, result, reply, caller, question != nullptr ? question->mtype : nullptr,
                            question != nullptr ? question->permissions : nullptr);
    });
    core.serve_read<484>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        // The false flag asks principal_list for policies; true, in 485 and 497, asks for role
        // maps.
        list_reply(result, reply, principal_list(session, args, caller, false), result.policies, result.policies_len);
    });
    core.serve_read<496>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, false), result.policies, result.policies_len);
    });
    core.serve_read<485>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, true), result.rolemaps, result.rolemaps_len);
    });
    core.serve_read<497>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, true), result.rolemaps, result.rolemaps_len);
    });
    core.newer_procedure(489);
    core.newer_procedure(490);
    core.newer_procedure(495);
    core.newer_procedure(496);
    core.newer_procedure(497);
    core.newer_procedure(498);
}

}  // namespace dbstandin
