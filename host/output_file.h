// Writing an output file so that a failure never leaves a damaged one.
//
// A regular file, or a path that names no file yet, is written to a new
// temporary file in the same folder, which replaces it only once complete; a
// symbolic link is followed and its target replaced, the link kept. A
// character device or a FIFO is written straight into, and so is the standard
// output for "-" or for a path naming the standard output's (or error's) own
// file, such as /dev/stdout. Nothing is opened or created before open().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

class OutputFile {
public:
    OutputFile() = default;
    // Without a commit a temporary file is removed and the target untouched.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares the output; an empty string on success, else the reason
    // (strerror text, or why the kind of file cannot be written).
    std::string open(const std::string& path);
    // Appends; false once a write failed, with the reason in error().
    bool write(const void* data, size_t count);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    // Completes the output: a temporary file is flushed to disk and renamed
    // over the target. False with the reason, the target left as it was.
    bool commit(std::string& error);

    const std::string& error() const { return error_; }
    // Whether the output goes through a temporary file (false: written straight into).
    bool replacing() const { return !tempPath_.empty(); }
    // The file that is replaced, symbolic links resolved; empty when written straight into.
    const std::string& target() const { return target_; }

private:
    void discard();

    int fd_ = -1;
    std::string target_;
    std::string tempPath_;
    std::string error_;
};

// Whether an output to path is written straight into (the standard output,
// a character device or a FIFO) rather than replaced; naming such an output
// twice writes both contents one after the other.
bool writesStraightInto(const std::string& path);

// What a path names, for telling whether two paths name one file: the
// device and inode of a file that exists, and the absolute path with its
// links and folders resolved (for a file that does not exist yet, the path it
// would be created at), with the device and inode of its folder.
struct PathIdentity {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    std::string resolved;
    bool folderExists = false;
    unsigned long long folderDevice = 0, folderInode = 0;
};
PathIdentity identifyPath(const std::string& path);
// By device and inode when both exist; also when, in one folder, their names
// differ only in letter case (a folder that ignores case holds one file).
bool samePathFile(const PathIdentity& a, const PathIdentity& b);

// A file of a run, for the messages: what names it (an option such as
// "--trace", a menu item, "the program folder's file") and its path.
struct NamedFile {
    std::string what;
    std::string path;
    PathIdentity identity;
};
NamedFile namedFile(std::string what, std::string path);
// "what 'path'".
std::string described(const NamedFile& file);
// Why an output may not be written: the first of outputs that names one of
// others (what the run reads or keeps) or an earlier output. Empty when none
// does. Outputs written straight into (writesStraightInto) belong elsewhere.
std::string outputClash(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& others);

// open(), write() and commit() in one; false with the reason in error.
bool writeOutput(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace vorna
