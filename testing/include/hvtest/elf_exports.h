// Test helper: the names a shared object exports, read from its dynamic symbol table.
#ifndef HVTEST_ELF_EXPORTS_H
#define HVTEST_ELF_EXPORTS_H

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace hvtest {

namespace elf_detail {

// A record of type T at offset in the file's bytes; false when it does not lie inside them.
template <class T>
bool read_at(const std::string &bytes, std::uint64_t offset, T *record) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(record, bytes.data() + offset, sizeof(T));
    return true;
}

}  // namespace elf_detail

// The names a 64-bit ELF shared object defines in its dynamic symbol table with global or
// weak binding and default or protected visibility (what other objects can bind to), each
// with whether its binding is weak. Empty when the file cannot be read as such an object.
inline std::map<std::string, bool> dynamic_exports(const std::string &path) {
    using elf_detail::read_at;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string bytes(file ? static_cast<std::size_t>(file.tellg()) : 0, '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return {};
    }
    Elf64_Ehdr header{};
    if (!read_at(bytes, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return {};
    }
    auto section = [&](std::uint32_t index, Elf64_Shdr *out) {
        const std::uint64_t offset = header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr);
        return index < header.e_shnum && read_at(bytes, offset, out);
    };
    std::map<std::string, bool> names;
    for (std::uint32_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr symbols{};
        Elf64_Shdr strings{};
        if (!section(index, &symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, &strings) ||
            strings.sh_offset > bytes.size() || bytes.size() - strings.sh_offset < strings.sh_size) {
            continue;
        }
        // Entry 0 is the undefined symbol.
        for (std::uint64_t entry = 1; entry < symbols.sh_size / sizeof(Elf64_Sym); ++entry) {
            Elf64_Sym symbol{};
            if (!read_at(bytes, symbols.sh_offset + entry * sizeof(Elf64_Sym), &symbol)) {
                break;
            }
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
                continue;
            }
            const char *name = bytes.data() + strings.sh_offset + symbol.st_name;
            names.emplace(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)), binding == STB_WEAK);
        }
    }
    return names;
}

}  // namespace hvtest

#endif
