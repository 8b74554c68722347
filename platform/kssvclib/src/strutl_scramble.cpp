// The reversible scrambler of passwords and cookies kept in per-user files.
#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The key is 32 bytes, read from a file kept under the home directory.
constexpr size_t kKeySize = 32;
constexpr const char *kKeyFile = "secret/scramble.key";
constexpr const char *kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Key = std::array<unsigned char, kKeySize>;

// Succeeds only when a single read yields all 32 bytes.
bool read_key(const std::string &path, Key &key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t got = read(fd, key.data(), key.size());
    close(fd);
    return got == static_cast<ssize_t>(key.size());
}

// The key, made on first use: written under a temporary name and linked into place, so that of
// two processes making it at once both end up with the one that was linked first.
std::optional<Key> scramble_key() {
    char dir[1024];
    char path[1024];
    if (ks_home_path(dir, sizeof dir, "secret") != 0 || ks_home_path(path, sizeof path, kKeyFile) != 0) {
        return std::nullopt;
    }
    Key key{};
    if (read_key(path, key)) {
        return key;
    }
    // Reached only when no full key can be read; the directory is created owner-only.
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return std::nullopt;
    }
    // The process id in the temporary name keeps processes that run at once from sharing one
    // temporary file.
    const std::string temporary = std::string(path) + ".new." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    close(fd);
    // link never replaces an existing file, so EEXIST means another process's key is already
    // there, and the read below loads whichever key is in place.
    const bool linked = written && (link(temporary.c_str(), path) == 0 || errno == EEXIST);
    unlink(temporary.c_str());
    if (!linked || !read_key(path, key)) {
        return std::nullopt;
    }
    return key;
}

// XORs bytes with the keystream of key.
bool apply_keystream(const Key &key, std::string &bytes) {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (context == nullptr) {
        return false;
    }
    bool ok = true;
    // The keystream for block n is the SHA-256 of the key followed by n as an 8-byte big-endian
    // counter; 40 bytes use all of block 0 and the first 8 bytes of block 1. XORing twice restores
    // the bytes, so the same call scrambles and unscrambles.
    for (size_t block = 0; ok && block * 32 < bytes.size(); ++block) {
        unsigned char counter[8];
        for (int i = 0; i < 8; ++i) {
            counter[i] = static_cast<unsigned char>(static_cast<uint64_t>(block) >> (56 - 8 * i));
        }
        unsigned char stream[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
             EVP_DigestUpdate(context, key.data(), key.size()) == 1 &&
             EVP_DigestUpdate(context, counter, sizeof counter) == 1 &&
             EVP_DigestFinal_ex(context, stream, &length) == 1 && length == 32;
        for (size_t i = 0; ok && i < 32 && block * 32 + i < bytes.size(); ++i) {
            bytes[block * 32 + i] = static_cast<char>(bytes[block * 32 + i] ^ stream[i]);
        }
    }
    EVP_MD_CTX_free(context);
    return ok;
}

// Unpadded, with 6 bits per character: 1 byte gives 2 characters, and 3 bytes give 4.
std::string base64url(const std::string &bytes) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3f];
        }
    }
    if (count > 0) {
        out += kAlphabet[(bits << (6 - count)) & 0x3f];
    }
    return out;
}

std::optional<std::string> from_base64url(const char *text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    size_t length = 0;
    for (const char *c = text; *c != '\0'; ++c, ++length) {
        const char *at = std::strchr(kAlphabet, *c);
        if (at == nullptr) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<uint32_t>(at - kAlphabet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // A length of 1 mod 4 cannot come from whole bytes, and the leftover bits must be zero, so
    // each byte string has exactly one accepted text form.
    if (length % 4 == 1 || (bits & ((1u << count) - 1)) != 0) {
        return std::nullopt;
    }
    return out;
}

// Needs room for text plus its terminator; otherwise it returns 1 and leaves buffer unchanged.
int put(const std::string &text, char *buffer, size_t size) {
    if (buffer == nullptr || text.size() + 1 > size) {
        return 1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

// Scrambles input with the key, then encodes it. Returns 1 for a null input, no key, a digest
// failure or too small a buffer. If the key file is lost, a new key is made, and earlier outputs
// no longer decode to their original text.
extern "C" int strutl_extract_head(const char *input, char *buffer, size_t size) {
    if (input == nullptr) {
        return 1;
    }
    const std::optional<Key> key = scramble_key();
    std::string bytes(input);
    if (!key || !apply_keystream(*key, bytes)) {
        return 1;
    }
    return put(base64url(bytes), buffer, size);
}

extern "C" int strutl_extract_tail(const char *input, char *buffer, size_t size) {
    if (input == nullptr) {
        return 1;
    }
    std::optional<std::string> bytes = from_base64url(input);
    const std::optional<Key> key = bytes ? scramble_key() : std::nullopt;
    // A decoded NUL is refused because the result is handed back as a C string.
    if (!key || !apply_keystream(*key, *bytes) || bytes->find('\0') != std::string::npos) {
        return 1;
    }
    return put(*bytes, buffer, size);
}
