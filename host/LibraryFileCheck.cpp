/*
 * Reads a whole shared library file into memory and checks that its ELF identity, header length,
 * object type, program header table and every loadable segment's file range fit the real file
 * size, so a cut-short library is reported as an error before the loader maps it. CheckLibraryFile
 * does the file reading and wraps the reason from CheckElfImage in a "cannot load" message.
 * CheckElfImage reads the header fields through Reader, which takes the byte order from the header
 * itself. Each check relies on the one before it: identity bytes, then header, then program-header
 * table, then segments.
 */
#include "LibraryFileCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

namespace ffglhost {

namespace {

// Little- or big-endian reads of the header fields, as the file says.
struct Reader {
    // The whole file, its length, and whether multi-byte fields are little-endian (header byte 5
    // equal to 1).
    const unsigned char* p;
    uint64_t size;
    bool little;
    // Written as two comparisons instead of offset + bytes <= size, so a huge offset read from a
    // damaged header cannot wrap around the sum and pass.
    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    // Precondition: the caller has already checked Has(offset, bytes), because U reads without
    // bounds checks. Byte i of the value comes from position i (little-endian) or bytes-1-i
    // (big-endian), so the bytes 03 00 read little-endian and 00 03 read big-endian both give 3.
    uint64_t U(uint64_t offset, int bytes) const {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t b = p[offset + uint64_t(little ? i : bytes - 1 - i)];
            v |= b << (8 * i);
        }
        return v;
    }
};

constexpr uint32_t kLoad = 1; // PT_LOAD
constexpr uint16_t kSharedObject = 3; // ET_DYN

} // namespace

bool CheckElfImage(const unsigned char* bytes, uint64_t size, std::string& error) {
    // The first 16 bytes hold the identity (magic, class, byte order), so they must exist before
    // anything else is read.
    if (size < 16 || std::memcmp(bytes, "\x7f" "ELF", 4) != 0) {
        error = size < 16 ? "file is too short to be a library (" + std::to_string(size) + " bytes)"
                          : "not an ELF library file";
        return false;
    }
    const int cls = bytes[4]; // 1: 32-bit, 2: 64-bit
    const int data = bytes[5]; // 1: little-endian, 2: big-endian
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) {
        error = "ELF header has an unknown class or byte order";
        return false;
    }
    const bool is64 = cls == 2;
    const Reader r{bytes, size, data == 1};
    // The fixed ELF header sizes; every header field read below lies inside them.
    const uint64_t headerSize = is64 ? 64 : 52;
    if (!r.Has(0, headerSize)) {
        error = "file is cut short inside its ELF header (" + std::to_string(size) + " bytes)";
        return false;
    }
    // The object type field at offset 16 must name a shared object, not an executable or
    // relocatable file.
    if (r.U(16, 2) != kSharedObject) {
        error = "ELF file is not a shared library";
        return false;
    }
    // The program header table's file offset and entry size and count sit at different offsets in
    // the 32-bit and 64-bit layouts.
    const uint64_t phoff = is64 ? r.U(32, 8) : r.U(28, 4);
    const uint64_t phentsize = r.U(is64 ? 54 : 42, 2);
    const uint64_t phnum = r.U(is64 ? 56 : 44, 2);
    const uint64_t minEntry = is64 ? 56 : 32;
    // An entry shorter than the standard size could not hold the offset and size fields read
    // below; with no entries there is no segment to check.
    if (phnum == 0 || phentsize < minEntry) {
        error = "ELF file has no usable program headers";
        return false;
    }
    // Both factors are at most 65535, so the product cannot overflow 64 bits.
    if (!r.Has(phoff, phentsize * phnum)) {
        error = "file is cut short: its program headers end past the end of the file (" + std::to_string(size) +
                " bytes)";
        return false;
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t h = phoff + i * phentsize;
        // Only PT_LOAD segments are mapped from the file, so other kinds are skipped.
        if (r.U(h, 4) != kLoad) continue;
        const uint64_t offset = is64 ? r.U(h + 8, 8) : r.U(h + 4, 4);
        const uint64_t fileSize = is64 ? r.U(h + 32, 8) : r.U(h + 16, 4);
        // For example, a segment at offset 0x1000 with 0x3000 file bytes in a 0x2800-byte file
        // ends at 0x4000 and is refused.
        if (!r.Has(offset, fileSize)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "file is cut short: segment %llu needs bytes up to %llu but the file has %llu",
                          static_cast<unsigned long long>(i), static_cast<unsigned long long>(offset + fileSize),
                          static_cast<unsigned long long>(size));
            error = text;
            return false;
        }
    }
    return true;
}

bool CheckLibraryFile(const std::string& path, std::string& error) {
    // std::ios::ate opens the file positioned at its end, so tellg gives its size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::streamoff end = file.tellg();
    if (end < 0) {
        error = "cannot read " + path;
        return false;
    }
    // Plugin libraries are a few megabytes: read the whole file, so every
    // header is checked against what is really there.
    std::vector<unsigned char> bytes(static_cast<size_t>(end));
    file.seekg(0);
    // An empty file skips the read; CheckElfImage then reports it as too short (0 bytes) without
    // touching the data.
    if (!bytes.empty() && !file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = "cannot read " + path;
        return false;
    }
    std::string reason;
    if (!CheckElfImage(bytes.data(), uint64_t(bytes.size()), reason)) {
        error = "cannot load " + path + ": " + reason;
        return false;
    }
    return true;
}

} // namespace ffglhost
