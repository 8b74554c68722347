// Feeds arbitrary text to the config-spec scanner and parser, or, when it begins with a
// format number line ("9" to "12"), to the compiled-form loader.
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cfs_int.h"
#include "kssvclib/imsg.h"

namespace {

void discard(void *, const char *) {}

// The spec file of the runs, and a small file at a fixed place that the corpus includes.
const std::string &spec_path() {
    static const std::string path = [] {
        char dir[] = "/tmp/cfs_fuzz_XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            std::abort();
        }
        if (FILE *inc = std::fopen("/tmp/cfs_fuzz_inc", "w")) {
            std::fputs("element * CHECKEDOUT\nmkbranch b\n", inc);
            std::fclose(inc);
        }
        imsg_out_proc_t procs[IMSG_KIND_COUNT];
        for (imsg_out_proc_t &proc : procs) proc = discard;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
        return std::string(dir) + "/spec";
    }();
    // Removes the scratch files when the run ends.
    static const struct Cleanup {
        ~Cleanup() {
            std::remove(path.c_str());
            std::remove((path + ".saved").c_str());
            rmdir(path.substr(0, path.rfind('/')).c_str());
        }
    } cleanup;
    return path;
}

// Include directives may name any file; keep them away from devices that never end.
bool names_special_files(std::string_view text) {
    for (std::string_view word : {"dev", "proc", "sys"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool is_compiled_form(std::string_view text) {
    for (std::string_view head : {"9\n", "10\n", "11\n", "12\n"}) {
        if (text.substr(0, head.size()) == head) return true;
    }
    return false;
}

// A loaded spec saves and loads again.
void load_compiled(const std::string &path) {
    cfs_t *loaded = nullptr;
    if (cfs_load_compiled(path.c_str(), &loaded) != TBS_ST_OK) {
        if (loaded != nullptr) std::abort();
        return;
    }
    const std::string saved = path + ".saved";
    cfs_t *again = nullptr;
    if (cfs_save_compiled(loaded, saved.c_str()) != TBS_ST_OK || cfs_load_compiled(saved.c_str(), &again) != TBS_ST_OK ||
        again->rule_count != loaded->rule_count) {
        std::abort();
    }
    cfs_free(&again);
    cfs_free(&loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (names_special_files(text)) {
        return -1;
    }
    const std::string &path = spec_path();
    FILE *spec = std::fopen(path.c_str(), "wb");
    if (spec == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, spec);
    std::fclose(spec);

    if (is_compiled_form(text)) {
        load_compiled(path);
        return 0;
    }
    // A leading 0x01 selects a multibyte locale for the run.
    const bool multibyte = size > 0 && data[0] == 0x01;
    if (multibyte) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    cfs_t *parsed = nullptr;
    const tbs_status_t status = cfs_parse_syntax(path.c_str(), nullptr, &parsed, nullptr);
    if (status == TBS_ST_OK) {
        for (unsigned int i = 1; i <= parsed->rule_count; ++i) {
            if (parsed->rules[i] == nullptr || parsed->rules[i]->rule_number != i) std::abort();
        }
    } else if (parsed != nullptr) {
        std::abort();
    }
    cfs_free(&parsed);
    if (multibyte) {
        std::setlocale(LC_CTYPE, "C");
    }
    return 0;
}
