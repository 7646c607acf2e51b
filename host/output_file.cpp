/*
 * Writes output files and tells beforehand whether two paths would land on the same file.
 * OutputFile::open either duplicates or opens a descriptor that is written straight into, or
 * creates a temporary file and remembers its target; a non-empty tempPath_ marks the second case.
 * The first failure stays in error_, which stops later writes and keeps commit from renaming. Both
 * commit and the destructor end in discard, which removes whatever temporary file is still
 * recorded. Separately, identifyPath gathers what samePathFile compares, and outputClash applies
 * that to lists of named files.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/files.h"

namespace vorna {

namespace {

std::string reason(int error) { return std::strerror(error); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The standard output or error descriptor whose file is info, or -1.
int standardStreamOf(const struct stat& info) {
    // Standard output is tried first, so it is the one returned when both streams lead to the same
    // file.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own;
        if (::fstat(fd, &own) == 0 && sameFile(own, info)) return fd;
    }
    return -1;
}

// Loops because write may accept only part of the data. A return of zero for a non-empty request
// sets no errno, so it is reported as EIO instead of being retried without end.
bool writeFully(int fd, const void* data, size_t count, std::string& error) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, in, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = reason(n < 0 ? errno : EIO);
            return false;
        }
        in += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// path made absolute, with its folder's links and dots resolved as far as
// the folders exist; the last part is kept as it is.
std::string absoluteResolved(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) return path;
    // Only the folder is resolved, since the file itself may not exist yet. If out is a link to
    // /data, out/new.bin becomes /data/new.bin. Should this fail, the absolute path is tidied by
    // its text alone.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), failed);
    if (failed) return absolute.lexically_normal().string();
    return (folder / absolute.filename()).lexically_normal().string();
}

}  // namespace

PathIdentity identifyPath(const std::string& path) {
    PathIdentity identity;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    std::string target, error;
    // When followLinks refuses or fails, the path itself is resolved, so an identity is still
    // produced and its error is dropped.
    identity.resolved = absoluteResolved(followLinks(path, target, error) ? target : path);
    const std::string folder = std::filesystem::path(identity.resolved).parent_path().string();
    if (::stat(folder.c_str(), &info) == 0) {
        identity.folderExists = true;
        identity.folderDevice = info.st_dev;
        identity.folderInode = info.st_ino;
    }
    return identity;
}

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // Equal length is required first, so the loop can index both strings. Only A to Z are folded;
    // other bytes, such as those of UTF-8 letters, must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

}  // namespace

bool samePathFile(const PathIdentity& a, const PathIdentity& b) {
    // Catches hard links and differing spellings of one existing file. A mismatch does not settle
    // the matter: the folder and name are still compared below.
    if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return true;
    const std::filesystem::path pathA(a.resolved), pathB(b.resolved);
    // Device and inode recognise one folder reached by two names; if either folder is missing,
    // only the resolved text can be compared. Out.bin and out.bin in one folder therefore count as
    // the same file, even where both exist separately.
    const bool oneFolder = a.folderExists && b.folderExists
                               ? a.folderDevice == b.folderDevice && a.folderInode == b.folderInode
                               : pathA.parent_path() == pathB.parent_path();
    return oneFolder && sameIgnoringCase(pathA.filename().string(), pathB.filename().string());
}

NamedFile namedFile(std::string what, std::string path) {
    // Must run before the return statement, which moves path away.
    PathIdentity identity = identifyPath(path);
    return {std::move(what), std::move(path), std::move(identity)};
}

std::string described(const NamedFile& file) { return file.what + " '" + file.path + "'"; }

std::string outputClash(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& others) {
    for (size_t k = 0; k < outputs.size(); ++k) {
        const NamedFile& out = outputs[k];
        for (const NamedFile& in : others)
            if (samePathFile(out.identity, in.identity)) return described(out) + " names " + described(in);
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        // With three outputs, the third is compared with the first and second.
        for (size_t j = 0; j < k; ++j)
            if (samePathFile(out.identity, outputs[j].identity))
                return described(out) + " names the same file as " + described(outputs[j]);
    }
    return std::string();
}

bool writesStraightInto(const std::string& path) {
    if (path == "-") return true;
    struct stat info;
    // A path that cannot be examined, including one that names nothing yet, counts as not written
    // straight into.
    if (::stat(path.c_str(), &info) != 0) return false;
    return standardStreamOf(info) >= 0 || S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode);
}

OutputFile::~OutputFile() { discard(); }

// Can be called in any state and repeatedly: the descriptor and name are reset once handled. After
// a successful rename tempPath_ is already empty, so the finished file is not touched.
void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

// Starts by dropping any unfinished output and its error, so one object can be used for several
// files in turn. On success fd_ is open; tempPath_ and target_ are set only when a file is to be
// replaced.
std::string OutputFile::open(const std::string& path) {
    discard();
    target_.clear();
    error_.clear();
    if (path.empty()) return error_ = reason(ENOENT);
    if (path == "-") {
        // A duplicate is used so that closing fd_ later leaves the process's own standard output
        // open.
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) error_ = reason(errno);
        return error_;
    }
    // The links first, each under the rule for shared folders. What they end
    // at is then asked of the kernel, which also knows the links of /proc
    // (/dev/stdout); the target is used for a file that is replaced.
    std::string target;
    if (!followLinks(path, target, error_)) return error_;
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // Only a missing file may be created; any other failure, such as a folder that cannot be
    // searched, is reported.
    if (!exists && errno != ENOENT) return error_ = reason(errno);
    if (exists) {
        // Comes before the file type checks because the stream may be redirected to a regular
        // file. Replacing that file would cut it off from the stream, while a duplicate shares the
        // stream's position and continues after what was already written.
        if (const int stream = standardStreamOf(info); stream >= 0) {
            fd_ = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
            if (fd_ < 0) error_ = reason(errno);
            return error_;
        }
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) error_ = reason(errno);
            return error_;
        }
        if (S_ISDIR(info.st_mode)) return error_ = reason(EISDIR);
        if (!S_ISREG(info.st_mode)) return error_ = "not a regular file, character device or FIFO";
        // A file that may not be written stays as it is, as with an open for writing.
        if (::access(path.c_str(), W_OK) != 0) return error_ = reason(errno);
    }

    // The temporary file gets a name no file has yet, beside the target so
    // that the rename stays within one file system.
    const std::filesystem::path t(target);
    const std::string folder = t.has_parent_path() ? t.parent_path().string() + "/" : std::string();
    // Cutting the name to 200 bytes leaves room for the leading dot and the suffix within the
    // usual 255-byte limit on names.
    const std::string name = t.filename().string().substr(0, 200);
    std::string temp;
    FileHandle created = createTemporaryFile(folder + "." + name, temp);
    // Saved at once, before later calls can change errno.
    const int lastError = errno;
    if (created.isOpen()) {
        fd_ = created.release();
        tempPath_ = temp;
    }
    if (fd_ < 0) return error_ = reason(lastError);
    target_ = target;
    // The replacement keeps the owner and permissions of the file it replaces.
    if (exists) {
        // The owner is set before the mode, because changing it can clear the set-user-ID and
        // set-group-ID bits, which fchmod then restores.
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) (void)::fchown(fd_, info.st_uid, info.st_gid);
        (void)::fchmod(fd_, info.st_mode & 07777);
    }
    return error_;
}

bool OutputFile::write(const void* data, size_t count) {
    // Writing without an open output records EBADF, and like any other error it makes every later
    // write fail until open is called again.
    if (fd_ < 0 && error_.empty()) error_ = reason(EBADF);
    if (!error_.empty()) return false;
    return writeFully(fd_, data, count, error_);
}

// The order matters: data is flushed and the descriptor closed before the rename, so an error from
// either keeps the old target in place. Output written straight into is only closed, as it has no
// temporary file. A second commit without a new open fails with EBADF.
bool OutputFile::commit(std::string& error) {
    if (fd_ < 0 && error_.empty()) error_ = reason(EBADF);
    if (error_.empty() && !tempPath_.empty() && ::fsync(fd_) != 0) error_ = reason(errno);
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        // Cleared even if close failed, so that discard does not close the same number again.
        fd_ = -1;
        if (closed != 0 && error_.empty()) error_ = reason(errno);
    }
    if (error_.empty() && !tempPath_.empty()) {
        if (::rename(tempPath_.c_str(), target_.c_str()) == 0) tempPath_.clear();
        else error_ = reason(errno);
    }
    discard();
    error = error_;
    return error_.empty();
}

bool writeOutput(const std::string& path, std::string_view bytes, std::string& error) {
    OutputFile file;
    error = file.open(path);
    if (!error.empty()) return false;
    // The result can be ignored because a failed write stays in error_, and commit then reports it
    // and skips the rename.
    file.write(bytes);
    return file.commit(error);
}

}  // namespace vorna
