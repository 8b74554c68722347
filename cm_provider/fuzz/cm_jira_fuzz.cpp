// The provider's readers of JSON texts, one per input chosen by the first byte: "L" a tracker's
// remote-link answer, "Q" a search answer, "P" a host's provider context, "V" a host's version
// and task request.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jiralinkprov/cm_jira.h"
#include "jiralinkprov/cm_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0]) {
    case 'L': {
        CM_JIRAGet get;
        if (get.parse_answer(text) == 0) {
            CM_LinksMap links;
            std::string message;
            get.GetLinksValues(links, message);
        }
        break;
    }
    case 'Q': {
        CMI_JSON_Util answer(text);
        if (answer.getParser() != nullptr) {
            std::vector<CM_TaskRecord> records;
            CM_JIRAQuery::read_issues(*answer.getParser(), records);
        }
        break;
    }
    case 'P': {
        CM_JIRA_CMIParser parser;
        std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(text));
        break;
    }
    case 'V': {
        std::unique_ptr<CM_CmiData> associate(CM_CMIParser::parse_data(text, 0));
        std::unique_ptr<CM_CmiData> disassociate(CM_CMIParser::parse_data(text, 1));
        break;
    }
    default:
        break;
    }
    return 0;
}
