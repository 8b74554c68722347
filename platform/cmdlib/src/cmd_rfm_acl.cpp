// The set-up of the request-for-mastership ACL edit, answered from the script file.
#include <cstdlib>
#include <string>

#include "cmd_script.h"
#include "cmdlib/cmdlib.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

constexpr int kWkLocalReplica = 21;

// What a setup hands back.
struct SetupScript {
    // The defaults used when the script has no rfm_acl_setup line: success, all three handles, and
    // an ACL that may be changed.
    tbs_status_t status = TBS_ST_OK;
    bool admin = true;
    bool permissions = true;
    bool acl = true;
    int may_change = 1;
    std::string message;
};

SetupScript setup_script() {
    SetupScript script;
    // Only the first rfm_acl_setup line counts; missing words read as "" and so give status 0, no
    // handles and a may-change flag of 0.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("rfm_acl_setup", 3)) {
        const auto word = [&](std::size_t i) { return i < line.words.size() ? line.words[i] : std::string(); };
        script.status = static_cast<tbs_status_t>(std::strtol(word(0).c_str(), nullptr, 0));
        // Commas around the list make each name match whole: "admin,acl" becomes ",admin,acl,",
        // which finds admin and acl but not perms; "none" finds nothing.
        const std::string handles = "," + word(1) + ",";
        script.admin = handles.find(",admin,") != std::string::npos;
        script.permissions = handles.find(",perms,") != std::string::npos;
        script.acl = handles.find(",acl,") != std::string::npos;
        script.may_change = static_cast<int>(std::strtol(word(2).c_str(), nullptr, 0));
        script.message = line.rest;
        break;
    }
    return script;
}

}  // namespace

extern "C" tbs_status_t cmd_rfm_acl_setup(const char *object, tbs_oid_t *replica, fkadm_handle_t *admin,
                                          fkadm_rfm_handle_t *permissions, tbs_acl_h_t_struct **acl,
                                          int *may_change) {
    // Recorded before the arguments are checked, so refused calls also appear in the calls file.
    cmdlib::record_call({"cmd_rfm_acl_setup", object != nullptr ? object : ""});
    if (object == nullptr || replica == nullptr || admin == nullptr || permissions == nullptr || acl == nullptr ||
        may_change == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *replica = TBS_OID_NULL;
    *admin = nullptr;
    *permissions = nullptr;
    *acl = nullptr;
    *may_change = 0;
    // The outputs are already cleared, so every return from here on leaves them null or 0 unless
    // the whole setup completes.
    const SetupScript script = setup_script();
    if (script.status != TBS_ST_OK) {
        if (!script.message.empty()) imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", script.message.c_str());
        return script.status;
    }

    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dbid = 0;
    tbs_dbid_t local = 0;
    tbs_oid_t oid = TBS_OID_NULL;
    char name[256] = "";
    // Each step runs only while the previous ones succeeded; the first failing status is returned
    // with no handle made yet.
    tbs_status_t status =
        vob_resolve_general(object, VOB_RESOLVE_KIND_ANY, nullptr, 0, &vobh, &dbid, nullptr, nullptr, nullptr, 0, nullptr);
    if (status == TBS_ST_OK) status = vob_ob_get_wk_obj(vobh, kWkLocalReplica, &local);
    if (status == TBS_ST_OK) status = vob_obj_get_oid(vobh, local, &oid);
    if (status == TBS_ST_OK) status = vob_obj_get_name(vobh, local, sizeof name, name);
    if (status != TBS_ST_OK) return status;

    fkadm_handle_t made_admin = nullptr;
    fkadm_rfm_handle_t made_permissions = nullptr;
    tbs_acl_h_t_struct *made_acl = nullptr;
    status = fkadm_get_handle(name, &oid, &made_admin);
    if (status == TBS_ST_OK) status = fkadm_rfm_get_handle(made_admin, &made_permissions);
    // The ACL is read only when the script asks for it, and through both handles, so the read must
    // come before either handle is freed.
    if (status == TBS_ST_OK && script.acl) status = fkadm_vob_rfm_get_acl(made_admin, made_permissions, oid, &made_acl);
    // The handles the script does not hand back are freed here.
    if (status != TBS_ST_OK || !script.permissions) {
        // Permissions are freed before the administration handle, since freeing them takes
        // made_admin.
        fkadm_rfm_free_handle(made_admin, made_permissions);
        made_permissions = nullptr;
    }
    // With status OK but admin not asked for, the administration handle is freed after the ACL
    // read, so *admin stays null while *acl may still be set.
    if (status != TBS_ST_OK || !script.admin) fkadm_free_handle(&made_admin);
    if (status != TBS_ST_OK) {
        tbs_acl_free(&made_acl);
        return status;
    }
    *replica = oid;
    *admin = made_admin;
    *permissions = made_permissions;
    *acl = made_acl;
    *may_change = script.may_change;
    return TBS_ST_OK;
}
