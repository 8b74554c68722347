// modelmergemgr: the type manager "qdm2" of QDM models. Installed under the name of each
// operation it serves; the operation is the leaf of argv[0]. Storage operations go to the
// "binary_delta" type manager unchanged; compare and merge are refused; "create_version" is
// refused while the model is still in an in-context merge.
//
// Exit status: binary_delta's, 1001 for the merge refusal, 1 for every other failure. A POSIX
// parent sees the status modulo 256: 1001 arrives as 233.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "hvtool/tool_common.h"
#include "kssvclib/imsg.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_msg.h"

namespace {

const char *const kTexts[] = {
    "Checkin of QDM model \"%s\" is not allowed because it is in an intermediate merge state. You must "
    "complete context_merge processing before checking it in.\n",
    "Comparing or merging QDM models requires installation of Quoril QDM.\n",
};
const unsigned short kNumbers[] = {1, 2};
const imsg_msg_table_t kCatalog = {"_qdm2_mgrs", "modelmergemgr", 1, 2, kTexts, kNumbers};

enum { MSG_IN_MERGE = 0, MSG_NO_COMPARE = 1 };

constexpr int kMergeRefused = 1001;
constexpr const char *kMarker = "<QDM_IN_CONTEXT_MERGE id=";
constexpr size_t kScanBytes = 512;
constexpr size_t kLastMarkerOffset = 60;
// create_version: the program path and at least ten arguments; the tenth is the new data.
constexpr int kCreateVersionArgc = 11;
constexpr int kDataArgument = 10;

constexpr const char *kDelegated[] = {"create_element", "create_branch", "construct_version",
                                      "delete_branches_versions", "get_cont_info"};
constexpr const char *kRefused[] = {"compare", "xcompare", "merge", "xmerge"};

template <size_t N>
bool listed(const char *const (&names)[N], const std::string &name) {
    for (const char *entry : names) {
        if (name == entry) return true;
    }
    return false;
}

// 0 when the data file may be checked in; kMergeRefused after a message otherwise.
int check_merge_marker(const char *data_path) {
    const imsg_msg_table_t *tbs = _tbs_cmsg_tbs_msg_table_adr();
    FILE *data = std::fopen(data_path, "rb");
    if (data == nullptr) {
        imsg_print(IMSG_ERROR, tbs, TBS_MSG_CANT_OPEN, data_path, imsg_strerror(errno));
        return kMergeRefused;
    }
    char head[kScanBytes];
    const size_t got = std::fread(head, 1, sizeof head, data);
    const bool failed = std::ferror(data) != 0;
    const int error = errno;
    std::fclose(data);
    if (failed) {
        imsg_print(IMSG_ERROR, tbs, TBS_MSG_CANT_READ, data_path, imsg_strerror(error));
        return kMergeRefused;
    }
    const size_t offset = std::string_view(head, got).find(kMarker);
    if (offset != std::string_view::npos && offset <= kLastMarkerOffset) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_IN_MERGE, data_path);
        return kMergeRefused;
    }
    return 0;
}

int run(int argc, char *argv[]) {
    const imsg_msg_table_t *tbs = _tbs_cmsg_tbs_msg_table_adr();
    const std::string operation = tool_operation_name(argv[0]);
    if (operation == "create_version") {
        if (argc < kCreateVersionArgc) {
            imsg_print(IMSG_ERROR, tbs, TBS_MSG_TOO_FEW_ARGS, operation.c_str());
            imsg_print(IMSG_ERROR, tbs, TBS_MSG_OP_NOT_DONE);
            return 1;
        }
        if (const int refused = check_merge_marker(argv[kDataArgument]); refused != 0) {
            return refused;
        }
        return tool_delegate("binary_delta", operation.c_str(), argv);
    }
    if (listed(kDelegated, operation)) {
        return tool_delegate("binary_delta", operation.c_str(), argv);
    }
    if (listed(kRefused, operation)) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_COMPARE);
        return 1;
    }
    imsg_print(IMSG_ERROR, tbs, TBS_MSG_UNKNOWN_OP, operation.c_str());
    imsg_print(IMSG_ERROR, tbs, TBS_MSG_OP_NOT_DONE);
    return 1;
}

}  // namespace

/* The program's catalog. */
extern "C" const imsg_msg_table_t *_modelmergemgr__qdm2_msg_table_adr(void) { return &kCatalog; }

int main(int argc, char *argv[]) {
    ks_system_init();
    std::setlocale(LC_ALL, "");
    imsg_set_app_name("modelmergemgr");
    if (tool_version_option(argc, argv, "modelmergemgr", {kssvclib_print_verid, tbssvclib_print_verid})) {
        return 0;
    }
    return run(argc, argv);
}
