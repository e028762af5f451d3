// A look at a shared library file before the dynamic loader maps it. The
// loader maps each loadable segment straight from the file; a segment that
// reaches past the end of a truncated file is mapped anyway, and the first
// touch of the missing pages kills the process with SIGBUS. Checking the ELF
// header and program headers against the file's size turns that into an
// error message.
#pragma once

#include <cstdint>
#include <string>

namespace ffglhost {

// True when `bytes` (the whole file, `size` bytes) is an ELF shared object
// whose program header table and every segment's file range lie inside the
// file. False with one line in `error` otherwise. Files that are not ELF at
// all are reported as such.
bool CheckElfImage(const unsigned char* bytes, uint64_t size, std::string& error);

// Reads the headers of the file at `path` and runs the check above on them.
bool CheckLibraryFile(const std::string& path, std::string& error);

} // namespace ffglhost
