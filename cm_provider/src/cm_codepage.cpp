// Text conversion between the native code page and the XML library's UTF-16.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <langinfo.h>

#include <cstdint>
#include <cstring>

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_tls.h"
#include "jiralinkprov/cm_util.h"

using xercesc::XMLPlatformUtils;
using xercesc::XMLString;

// cm_xmlch_to_native reads XMLCh text as UChar through a reinterpret_cast, which is only sound
// when the two types have the same size; this check stops the build otherwise.
static_assert(sizeof(XMLCh) == sizeof(UChar), "XMLCh and UChar differ in size");

namespace {

// Process-wide converter, opened on first use by cm_native_converter and shared by every later
// call until cm_native_converter_reset closes it.
UConverter *native_converter = nullptr;

}  // namespace

void CM_XmlChRelease::operator()(XMLCh *text) const {
    XMLString::release(&text, XMLPlatformUtils::fgMemoryManager);
}

// out always holds what transcoding returned. Empty input succeeds whenever transcoding returned a
// result; non-empty input that fails or yields empty text clears out and gives CM_REST_FAILURE.
int cm_native_to_xmlch(const std::string &text, CM_XmlText &out) {
    out.reset(XMLString::transcode(text.c_str(), XMLPlatformUtils::fgMemoryManager));
    if (text.empty()) {
        return out != nullptr ? 0 : CM_REST_FAILURE;
    }
    if (out == nullptr || out.get()[0] == 0) {
        out.reset();
        return CM_REST_FAILURE;
    }
    return 0;
}

int cm_native_converter(UConverter **out) {
    if (native_converter == nullptr) {
        // The locale's code set: ICU's own default may be fixed at UTF-8 whatever the locale.
        UErrorCode status = U_ZERO_ERROR;
        UConverter *converter = ucnv_open(nl_langinfo(CODESET), &status);
        if (U_FAILURE(status) || converter == nullptr) {
            *out = nullptr;
            return CM_REST_FAILURE;
        }
        // With no fallback and the stop callback, a character the code page cannot represent makes
        // the conversion fail rather than be replaced.
        ucnv_setFallback(converter, false);
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        native_converter = converter;
    }
    *out = native_converter;
    return 0;
}

void cm_native_converter_reset() {
    if (native_converter != nullptr) {
        ucnv_close(native_converter);
        native_converter = nullptr;
    }
}

int cm_xmlch_to_native(const XMLCh *text, std::string &out, int) {
    out.clear();
    // Null or empty input gives "" and 0 without opening the converter.
    if (text == nullptr || text[0] == 0) {
        return 0;
    }
    UConverter *converter = nullptr;
    if (cm_native_converter(&converter) != 0) {
        return CM_REST_FAILURE;
    }
    const auto *source = reinterpret_cast<const UChar *>(text);
    const int32_t length = u_strlen(source);
    const int32_t max_char_size = ucnv_getMaxCharSize(converter);
    // Keeps capacity = max_char_size * (length + 10) within int32. For example, 3 bytes per
    // character and 5 characters give 45.
    if (length > INT32_MAX / max_char_size - 11) {
        return CM_REST_FAILURE;
    }
    const int32_t capacity = max_char_size * (length + 10);
    char *buffer = cm_string_resize(out, static_cast<std::size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_fromUChars(converter, buffer, capacity, source, length, &status);
    if (U_FAILURE(status)) {
        out.clear();
        return CM_REST_FAILURE;
    }
    // First cut to the bytes actually written, then at the first NUL, dropping anything past an
    // embedded one.
    out.resize(static_cast<std::size_t>(written));
    out.resize(std::strlen(out.c_str()));
    return 0;
}

// Any conversion failure gives "".
std::string cm_xmlch_string(const XMLCh *text) {
    std::string native;
    cm_xmlch_to_native(text, native);
    return native;
}
