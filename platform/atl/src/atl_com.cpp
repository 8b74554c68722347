// Result codes, GUIDs, strings, arrays, variants and the module lock count.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "atl/atlbase.h"

// Interface identifiers that GetInterface methods and the class-object lookup compare by value
// against a requested IID.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- GUIDs ----

std::string atl_guid_to_string(REFGUID guid) {
    // Forty bytes holds the 38 characters of the braced form plus the terminating NUL.
    char text[40];
    // Fixed-width upper-case hex gives the same 38-character layout that atl_guid_from_string
    // reads, e.g. {04DF1014-7007-11D1-83BC-006097ABE675}.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

namespace {

// One ASCII hex digit of either case maps to 0 to 15; any other character, the terminating NUL
// included, gives -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of count hex digits at text, or -1.
long long hex_digits(const char *text, int count) {
    // Callers ask for at most eight digits, so the value stays below 2^32 and the long long cannot
    // overflow.
    long long value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hex_value(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

HRESULT atl_guid_from_string(const char *text, GUID *guid) {
    // A null out-pointer is refused first; after it the GUID is zeroed, so every refused string
    // leaves *guid as GUID{}, which the tests check.
    if (guid == nullptr) return E_POINTER;
    *guid = GUID{};
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text == nullptr || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return E_INVALIDARG;
    }
    // Digits are read into a local and copied out only at the end, so a non-hex digit found late
    // still leaves *guid zeroed.
    GUID read{};
    // The length and dash checks above keep the fixed offsets inside the 38 characters: Data1
    // starts after the brace, Data2 after the dash at 9, Data3 after the dash at 14.
    const long long first = hex_digits(text + 1, 8);
    const long long second = hex_digits(text + 10, 4);
    const long long third = hex_digits(text + 15, 4);
    if (first < 0 || second < 0 || third < 0) return E_INVALIDARG;
    read.Data1 = static_cast<uint32_t>(first);
    read.Data2 = static_cast<uint16_t>(second);
    read.Data3 = static_cast<uint16_t>(third);
    // Data4 is eight two-digit bytes: two before the dash at 24 (offsets 20 and 22) and six after
    // it (25 to 35).
    const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        const long long byte = hex_digits(text + offsets[i], 2);
        if (byte < 0) return E_INVALIDARG;
        read.Data4[i] = static_cast<uint8_t>(byte);
    }
    *guid = read;
    return S_OK;
}

// ---- strings ----

BSTR SysAllocStringLen(const OLECHAR *text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    // Byte counts above this limit are refused with null, so the count always fits the 32-bit
    // prefix.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    // One block holds a 32-bit byte count, the characters and a terminating NUL character; for
    // three two-byte characters that is 4 + 6 + 2 = 12 bytes.
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const uint32_t count = static_cast<uint32_t>(bytes);
    std::memcpy(block, &count, sizeof count);
    // The caller gets a pointer just past the prefix; SysFreeString and SysStringLen step back
    // over it, so only pointers made here may be passed to them.
    auto *string = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text != nullptr) {
        std::memcpy(string, text, bytes);
    } else {
        // A null source gives a zero-filled string of the requested length.
        std::memset(string, 0, bytes);
    }
    // The terminator sits after the counted characters, so the string also reads as NUL-terminated
    // even though its length comes from the prefix.
    string[length] = 0;
    return string;
}

BSTR SysAllocString(const OLECHAR *text) {
    // Null in gives null out; the length stops at the first NUL, so text holding embedded NULs is
    // cut there.
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t), sizeof bytes);
    // The prefix counts bytes, so it is divided back into characters; a null string counts as
    // empty.
    return bytes / sizeof(OLECHAR);
}

BSTR atl_bstr_from_utf8(const char *text) {
    std::u16string wide;
    // Null input reads as the empty string and gives an allocated empty BSTR, not null.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
    for (std::size_t i = 0; bytes[i] != 0;) {
        const unsigned char lead = bytes[i];
        // The lead byte decides how many continuation bytes follow: none for ASCII, one to three
        // for the 110, 1110 and 11110 patterns, and -1 for a stray continuation byte or an invalid
        // lead.
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0;
        int taken = 1;
        for (int k = 1; valid && k <= extra; ++k, ++taken) {
            // Each continuation byte must match 10xxxxxx; the terminating NUL fails this test, so
            // a cut-off sequence stops without reading past the end.
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, values above U+10FFFF and surrogate code points are refused; e.g. C0 80
        // decodes to 0, below the two-byte minimum of 0x80.
        if (valid && (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        // A bad sequence becomes one U+FFFD and only its first byte is consumed, so later bytes
        // are decoded afresh: ED A0 80 (the surrogate D800) gives three U+FFFD.
        if (!valid) {
            wide += u'\uFFFD';
            i += 1;
            continue;
        }
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
        i += static_cast<std::size_t>(taken);
    }
    // Null comes back if the allocation fails.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string atl_bstr_to_utf8(BSTR text) {
    std::string out;
    // The length comes from the prefix, so embedded NULs are converted too, and a null BSTR gives
    // an empty string.
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i) {
        char32_t code = text[i];
        // A high surrogate followed by a low one becomes one code point and consumes both units;
        // an unpaired surrogate becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // Each code point is written as one to four UTF-8 bytes, chosen by its range.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// ---- arrays ----

SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower, ULONG count) {
    // Only one-dimensional vectors of bytes are made; any other element type gives null.
    if (type != VT_UI1) return nullptr;
    auto *array = static_cast<SAFEARRAY *>(std::calloc(1, sizeof(SAFEARRAY)));
    if (array == nullptr) return nullptr;
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0] = {count, lower};
    // At least one byte is allocated, so an empty vector still has data and a null result always
    // means failure.
    array->pvData = std::calloc(count > 0 ? count : 1, 1);
    if (array->pvData == nullptr) {
        std::free(array);
        return nullptr;
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY *array) {
    if (array == nullptr) return E_INVALIDARG;
    // An array whose data is still being accessed is refused and left intact.
    if (array->cLocks != 0) return E_UNEXPECTED;
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    // Each access adds a lock that SafeArrayUnaccessData must remove before SafeArrayDestroy
    // succeeds.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
    if (array == nullptr || bound == nullptr || dimension != 1) return E_INVALIDARG;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound) {
    if (array == nullptr || bound == nullptr || dimension != 1) return E_INVALIDARG;
    *bound = static_cast<LONG>(array->rgsabound[0].lLbound + static_cast<long long>(array->rgsabound[0].cElements) - 1);
    return S_OK;
}

// ---- variants ----

void VariantInit(VARIANT *variant) {
    if (variant == nullptr) return;
    // The whole union is zeroed so no stale pointer remains before the type is set to empty.
    std::memset(static_cast<void *>(variant), 0, sizeof *variant);
    variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT *variant) {
    if (variant == nullptr) return E_INVALIDARG;
    HRESULT result = S_OK;
    // Only owned contents are given back: the string is freed, an interface gets one Release, an
    // array is destroyed.
    if (variant->vt == VT_BSTR) {
        SysFreeString(variant->bstrVal);
    } else if ((variant->vt == VT_UNKNOWN || variant->vt == VT_DISPATCH) && variant->punkVal != nullptr) {
        variant->punkVal->Release();
    } else if ((variant->vt & VT_ARRAY) != 0 && variant->parray != nullptr) {
        result = SafeArrayDestroy(variant->parray);
        // A locked array makes the clear fail, leaving the variant unchanged and still holding it.
        if (FAILED(result)) return result;
    }
    // After a successful clear the variant is VT_EMPTY, so clearing it again does nothing.
    VariantInit(variant);
    return result;
}

// ---- the module ----

namespace {
// Shared by every thread of the process, hence atomic; LockServer and callers move it, and
// AtlComModuleCanUnloadNow reads it.
std::atomic<LONG> g_locks{0};
}

void atl_module_lock() { ++g_locks; }
void atl_module_unlock() { --g_locks; }
LONG atl_module_lock_count() { return g_locks; }
