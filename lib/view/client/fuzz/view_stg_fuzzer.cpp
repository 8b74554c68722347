// Reads arbitrary bytes as one of the files of a view storage, chosen by the first byte: 0
// the definition file ".view", 1 the access information ".access_info", 2 the identity file
// "identity.sd" (with a fixed "groups.sd"), 3 the group file "groups.sd". What was read is
// released.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hvtest/fuzz_decode.h"
#include "kssvclib/imsg.h"
#include "kssvclib/server_ids.h"
#include "viewclilib/view_access.h"
#include "viewclilib/view_defn.h"

namespace {

// A storage directory of the fuzzer's own, made on first use and removed at exit (kept in a
// plain buffer, which outlives the exit handlers).
char storage_directory[] = "/tmp/hv_stg_fuzz_XXXXXX";

std::string storage() {
    static const bool made = [] {
        if (mkdtemp(storage_directory) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(storage_directory); });
        return true;
    }();
    (void)made;
    return storage_directory;
}

void put(const char *leaf, const uint8_t *data, size_t size) {
    const std::string path = storage() + "/" + leaf;
    if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

void quiet(void *, const char *) {}

using Decoder = void (*)(const uint8_t *, size_t);

constexpr Decoder kDecoders[] = {
    [](const uint8_t *data, size_t size) {
        put(".view", data, size);
        view_definition_info_t info{};
        if (view_read_definition_info_file((storage() + "/.view").c_str(), &info) == TBS_ST_OK) {
            view_free_definition_info(&info);
        }
    },
    [](const uint8_t *data, size_t size) {
        put(".access_info", data, size);
        view_raw_access_info_vec_t vec{};
        int old_format = 0;
        view_load_raw_access_info_vec(storage().c_str(), &vec, &old_format);
        view_free_raw_access_info_vec(&vec);
    },
    [](const uint8_t *data, size_t size) {
        put("identity.sd", data, size);
        static const uint8_t kGroups[] = "S-1-22-2-5\n";
        put("groups.sd", kGroups, sizeof kGroups - 1);
        credutl_sid_credentials_t credentials{};
        server_get_ids(storage().c_str(), &credentials);
    },
    [](const uint8_t *data, size_t size) {
        static const uint8_t kIdentity[] = "S-1-22-1-5\nS-1-22-2-5\n";
        put("identity.sd", kIdentity, sizeof kIdentity - 1);
        put("groups.sd", data, size);
        credutl_sid_credentials_t credentials{};
        server_get_ids(storage().c_str(), &credentials);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool silenced = [] {
        imsg_redirect_output(quiet, nullptr, quiet, nullptr);
        return true;
    }();
    (void)silenced;
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
