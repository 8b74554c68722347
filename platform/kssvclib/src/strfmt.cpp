// Naming templates: each "%" directive parsed and handed to the caller's expander.
#include "kssvclib/strfmt.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "tbs_status.h"

namespace {

// One directive after its "%": the fields the expander takes, and where the directive ends.
struct Directive {
    int width = INT_MAX;
    int precision = INT_MAX;
    std::string argument;
    std::string modifiers;
    char letter = '\0';
};

// Digits at *at as a non-negative int; false when they overflow it.
bool read_number(const char *&at, int *value) {
    long long number = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
        number = number * 10 + (*at - '0');
        if (number > INT_MAX) return false;
        ++at;
    }
    *value = static_cast<int>(number);
    return true;
}

// Parses the directive starting after "%"; false when it is malformed.
bool parse(const char *&at, Directive *directive) {
    if (*at == '-' || std::isdigit(static_cast<unsigned char>(*at))) {
        if (*at == '-') ++at;
        if (!std::isdigit(static_cast<unsigned char>(*at)) || !read_number(at, &directive->width)) return false;
    }
    if (*at == '.') {
        ++at;
        if (!read_number(at, &directive->precision)) return false;
    }
    if (*at == '(') {
        const char *close = std::strchr(at + 1, ')');
        if (close == nullptr) return false;
        directive->argument.assign(at + 1, close);
        at = close + 1;
    }
    while (std::isupper(static_cast<unsigned char>(*at))) directive->modifiers.push_back(*at++);
    if (!std::islower(static_cast<unsigned char>(*at))) return false;
    directive->letter = *at++;
    return true;
}

}  // namespace

extern "C" int strfmt_gsprintf(char *out, size_t size, const char *allowed, const char *template_text, void *context,
                               strfmt_expander_t expander) {
    if (out == nullptr || size == 0 || allowed == nullptr || template_text == nullptr || expander == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::string result;
    for (const char *at = template_text; *at != '\0';) {
        if (*at != '%') {
            result.push_back(*at++);
            continue;
        }
        ++at;
        if (*at == '%') {
            result.push_back(*at++);
            continue;
        }
        Directive directive;
        if (!parse(at, &directive) || std::strchr(allowed, directive.letter) == nullptr) {
            out[0] = '\0';
            return TBS_ST_FAILED;
        }
        // One byte more than the room left, so that an expansion cut to fit is seen as too long.
        const size_t room = result.size() < size ? size - result.size() : 0;
        std::string expanded(room + 1, '\0');
        const char conversion[2] = {directive.letter, '\0'};
        if (expander(context, expanded.data(), expanded.size(), directive.width, directive.precision,
                     directive.argument.c_str(), directive.modifiers.c_str(), conversion) != 0) {
            out[0] = '\0';
            return TBS_ST_FAILED;
        }
        result.append(expanded.c_str());
        if (result.size() >= size) break;
    }
    if (result.size() >= size) {
        out[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    return TBS_ST_OK;
}
