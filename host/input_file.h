// Reading a whole input file: only a regular file is read (a FIFO, a folder
// or a device is refused before any read, so that nothing blocks or reads
// without end), up to a size limit.
#pragma once

#include <cstdint>
#include <string>

namespace vorna {

// Which file a path names, for telling whether two paths name the same one.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct InputFile {
    std::string content;
    FileIdentity identity;
};

// Reads the regular file at path, at most limit bytes. Returns an empty
// string on success, else the reason: strerror text, "not a regular file",
// or "larger than N MiB" (N bytes when limit is no whole number of MiB).
std::string readInputFile(const std::string& path, uint64_t limit, InputFile& file);

// Reads from fd until its end, at most limit bytes, appending to content.
// Interrupted reads are retried and short reads continued; any other read
// error ends the loop. Returns an empty string or the reason, as above.
std::string readAllFrom(int fd, uint64_t limit, std::string& content);

// The identity of the file path names, symbolic links followed; false if
// there is none.
bool identifyFile(const std::string& path, FileIdentity& identity);

}  // namespace vorna
