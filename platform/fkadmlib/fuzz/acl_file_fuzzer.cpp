// Feeds arbitrary bytes, as the stored request-for-mastership ACL of a replica, to its reader;
// an ACL read back is written and read again and must come back the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fkadmlib/fkadmlib.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// Built once, on the first input, because it is a static in LLVMFuzzerTestOneInput. It makes a
// temporary directory and points HELVANE_HOME at it, then makes a handle for replica "rep". It
// stores an empty ACL so that set_acl creates the fkadm directory, which lets every input be
// written to fkadm/rep.acl. Any setup failure traps and stops the run.
struct Home {
    Home() {
        char pattern[] = "/tmp/fkadm_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) __builtin_trap();
        directory = pattern;
        setenv("HELVANE_HOME", pattern, 1);
        if (tbs_dstr_to_oid("0123456789abcdef0123456789abcdef", &oid) != TBS_ST_OK) __builtin_trap();
        if (fkadm_get_handle("rep", &oid, &handle) != TBS_ST_OK) __builtin_trap();
        if (fkadm_vob_rfm_set_acl(handle, nullptr, oid, 1, empty()) != TBS_ST_OK) __builtin_trap();
    }
    ~Home() {
        fkadm_free_handle(&handle);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    // A single empty ACL, created on the first call and kept for the whole process.
    static tbs_acl_h_t_struct *empty() {
        static tbs_acl_h_t_struct *acl = tbs_acl_create();
        return acl;
    }
    std::string directory;
    tbs_oid_t oid{};
    fkadm_handle_t handle = nullptr;
};

// One line per entry, with kind, domain, name and mask. Two ACLs give the same text only when
// their entries come back in the same order with the same fields.
std::string entries(const tbs_acl_h_t_struct *acl) {
    std::string text;
    uint32_t cursor = 0;
    while (const tbs_acl_entry_t *entry = tbs_acl_next_entry(acl, &cursor)) {
        text += std::to_string(entry->kind) + "|" + entry->domain + "|" + entry->name + "|" +
                std::to_string(entry->mask) + "\n";
    }
    return text;
}

}  // namespace

// Each input replaces rep.acl whole, and an input the reader rejects ends here. An accepted ACL
// may still be refused by set_acl, for example a field holding "\r", which the tab split keeps but
// storable refuses; then no round trip is checked. A stored ACL must read back to the same text,
// or the run traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Home home;
    std::ofstream(home.directory + "/fkadm/rep.acl", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    tbs_acl_h_t_struct *acl = nullptr;
    if (fkadm_vob_rfm_get_acl(home.handle, nullptr, home.oid, &acl) != TBS_ST_OK) return 0;
    const std::string first = entries(acl);
    if (fkadm_vob_rfm_set_acl(home.handle, nullptr, home.oid, 1, acl) == TBS_ST_OK) {
        tbs_acl_h_t_struct *again = nullptr;
        if (fkadm_vob_rfm_get_acl(home.handle, nullptr, home.oid, &again) != TBS_ST_OK || entries(again) != first) {
            __builtin_trap();
        }
        tbs_acl_free(&again);
    }
    tbs_acl_free(&acl);
    return 0;
}
