// Where a shared library's loadable segments end in its file, read from its
// own ELF program headers: tests cut a library just before that point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <elf.h>

namespace testelf {

inline size_t LoadableSegmentsEnd(const void* file) {
    const auto* bytes = static_cast<const unsigned char*>(file);
    Elf64_Ehdr header;
    std::memcpy(&header, bytes, sizeof header);
    size_t end = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, bytes + header.e_phoff + size_t(i) * header.e_phentsize, sizeof ph);
        if (ph.p_type == PT_LOAD) end = std::max<size_t>(end, ph.p_offset + ph.p_filesz);
    }
    return end;
}

} // namespace testelf
