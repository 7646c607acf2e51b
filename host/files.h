// Small POSIX file helpers for the machine's images and the serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorna {

// A file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release();
    // Returns false if closing reported an error.
    bool close();

private:
    int fd_ = -1;
};

// Opens an existing file for reading. On failure the handle is closed and
// errno tells why.
FileHandle openForReading(const std::string& path);

// Opens an existing regular file for reading without ever blocking (a FIFO
// without a writer, a device). On failure the handle is closed, missing tells
// whether there was no file at all, and reason gives why otherwise (strerror
// text, "not a regular file" for a FIFO, folder or device, a link whose file
// is missing, or a link followLinks does not follow).
FileHandle openRegularFile(const std::string& path, bool& missing, std::string& reason);

// The size of an open file in bytes, or -1.
int64_t fileSize(const FileHandle& file);

// Reads until count bytes arrived, the file ended or a read failed; returns
// the number of bytes read.
size_t readUpTo(const FileHandle& file, void* buffer, size_t count);
size_t readUpTo(int fd, void* buffer, size_t count);

// Writes all count bytes (retrying short writes); false on any failure.
bool writeAll(int fd, const void* data, size_t count);

// Follows the symbolic links at the end of path to the name of the file they
// end at, which need not exist (the links of the folders on the way are
// followed by the kernel, but checked here). A link in a folder that is sticky
// and writable by others is followed only when it belongs to this user or to
// the folder's owner: the
// kernel's protected-links rule, kept by the program also where the kernel
// does not keep it, so that another user's link in /tmp never makes it write
// or read that user's chosen file. False with the reason otherwise.
bool followLinks(const std::string& path, std::string& target, std::string& error);

// Replaces a file only once its new content is complete: the content goes to
// a temporary file in the same folder, which is renamed over the target by
// commit(). Without a successful commit the target stays as it was and the
// temporary file is removed. A symbolic link is followed (followLinks) and
// its target replaced; a link the rule does not let it follow leaves the
// file unopened.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return file_.isOpen(); }
    // Appends to the new content; a failure is remembered for commit().
    bool write(const void* data, size_t count);
    // Flushes, closes and renames; false (target untouched) on any failure.
    bool commit();

private:
    std::string path_;
    std::string tempPath_;
    FileHandle file_;
    bool failed_ = false;
};

// The name of temporary file number attempt for base (base plus a suffix
// of the process, the thread and the attempt, ending in ".tmp").
std::string temporaryName(const std::string& base, unsigned attempt);
// Creates a temporary file that did not exist (O_EXCL) beside base, trying
// further names while one is taken; its name goes to tempPath. On failure the
// handle is closed and errno tells why.
FileHandle createTemporaryFile(const std::string& base, std::string& tempPath);

// Whether name is a temporary file of createTemporaryFile for one of bases
// (file names without a folder, also as ".base" as outputs name theirs),
// and the process that made it; false for any other name.
bool isTemporaryName(const std::string& name, const std::vector<std::string>& bases, long& process);
// Removes the temporary files of bases in folder that a process which no
// longer runs left behind (a run that was killed while saving): regular
// files of this user only, never a link or another user's file, never one
// whose process still runs. Returns the names removed.
std::vector<std::string> removeStaleTemporaries(const std::string& folder, const std::vector<std::string>& bases);

// The folder of this user's locks and sockets, which no other user can
// reach: $XDG_RUNTIME_DIR/vorna when $XDG_RUNTIME_DIR is this user's private
// folder, else vorna-UID in $TMPDIR (or /tmp), created with mode 0700; when
// that name is a link, another user's or open to others, .vorna-run-UID in
// the home folder. Empty, with the reasons in error, when none can be used.
std::string privateRuntimeFolder(std::string& error);

// An exclusive lock on a lock file (in the private runtime folder), which is
// removed again when the lock is released, so that none pile up. A lock
// taken on a file that its holder removed meanwhile is taken again on the
// new one, so that two holders never meet.
class LockFile {
public:
    enum class Result { Taken, Busy, Failed };
    LockFile() = default;
    ~LockFile() { release(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    LockFile(LockFile&& other) noexcept : file(std::move(other.file)), path(std::move(other.path)) {}
    LockFile& operator=(LockFile&& other) noexcept {
        if (this != &other) {
            release();
            file = std::move(other.file);
            path = std::move(other.path);
        }
        return *this;
    }
    // Busy: another holder has it; Failed: error says why.
    Result take(const std::string& lockPath, std::string& error);
    void release();
    bool held() const { return file.isOpen(); }

private:
    FileHandle file;
    std::string path;
};

// Deletes a file; a missing file is not an error.
bool removeFile(const std::string& path);

}  // namespace vorna
