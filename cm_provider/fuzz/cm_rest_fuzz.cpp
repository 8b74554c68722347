// The provider's decoders of what a tracker sends and of its own stored files, one per input
// chosen by the first byte: "C" a cookie text, "S" header lines with Set-Cookie, "E" an error
// body (JSON or XML), "X" a credential or cookie file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>

#include "jiralinkprov/cm_rest.h"
#include "sumlib/sum_xml.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0]) {
    case 'C': {
        const CM_CookieMap cookies = CM_RestUri::parseCookie(text);
        CM_RestUri::unparseCookie(cookies);
        break;
    }
    case 'S': {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line) && lines.size() < 256;) {
            lines.push_back(line);
        }
        CM_CookieMap cookies;
        CM_RestUri::merge_set_cookies(lines, cookies);
        CM_RestUri::unparseCookie(cookies);
        break;
    }
    case 'E': {
        std::string error;
        CM_RestUri::get_server_error(text, error, size % 2 == 0 ? "1.0" : "2.0");
        break;
    }
    case 'X': {
        SUM_XmlElement element;
        sum_xml_parse(text, element);
        break;
    }
    default:
        break;
    }
    return 0;
}
