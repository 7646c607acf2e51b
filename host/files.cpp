/*
 * Builds file handling on an owning descriptor handle: opening through checked links, full-length
 * reads and writes, replacing a file by way of a temporary one, and lock files. followLinks
 * settles the real path before openRegularFile or ReplacingFile touches it. A ReplacingFile takes
 * its writes and then needs commit, as its destructor otherwise discards the temporary file.
 * temporaryName and isTemporaryName must agree on one name format, because removeStaleTemporaries
 * decides by it what to delete.
 */
#include "host/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace vorna {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak; on
        // self-assignment that same close would lose the file, hence the test.
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileHandle::close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Forgotten even when close reports an error: Linux has freed the number by then, and closing
    // it again could hit a file opened since.
    fd_ = -1;
    return result == 0;
}

FileHandle openForReading(const std::string& path) { return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

FileHandle openRegularFile(const std::string& path, bool& missing, std::string& reason) {
    missing = false;
    reason.clear();
    std::string target;
    if (!followLinks(path, target, reason)) return FileHandle();
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here. The type is then
    // checked with fstat on the open descriptor, so the file checked is the file returned.
    FileHandle file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        const int error = errno;
        reason = std::strerror(error);
        // A link whose file is missing (a card on a stick not mounted) is
        // there all the same: it is named, and nothing replaces it.
        if (error == ENOENT && target != path) reason = "the link's file " + target + " is missing";
        else missing = error == ENOENT;
        return file;
    }
    struct stat info;
    if (::fstat(file.fd(), &info) != 0) {
        reason = std::strerror(errno);
        file.close();
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        file.close();
        return file;
    }
    const int flags = ::fcntl(file.fd(), F_GETFL);
    // Non-blocking mode was needed only for the open; the caller gets a descriptor with ordinary
    // blocking reads.
    if (flags >= 0) (void)::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

int64_t fileSize(const FileHandle& file) {
    struct stat info;
    if (!file.isOpen() || fstat(file.fd(), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

size_t readUpTo(const FileHandle& file, void* buffer, size_t count) {
    return file.isOpen() ? readUpTo(file.fd(), buffer, count) : 0;
}

// Loops because one read may deliver less than asked. A result below count means end of file or an
// error, and the count alone does not tell which.
size_t readUpTo(int fd, void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool writeAll(int fd, const void* data, size_t count) {
    const auto* in = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Whether the link at path, described by info, may be followed.
bool linkMayBeFollowed(const std::string& path, const struct stat& info) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct stat shared;
    if (::stat(folder.empty() ? "." : folder.c_str(), &shared) != 0) return false;
    constexpr mode_t sharedFolder = S_ISVTX | S_IWOTH;
    // Both bits must be set for the owner test to apply: a folder of mode 1777, as /tmp usually
    // is, gets it, while one of mode 0755 does not. There the link must belong to this user or to
    // the folder's owner.
    if ((shared.st_mode & sharedFolder) != sharedFolder) return true;
    return info.st_uid == ::geteuid() || info.st_uid == shared.st_uid;
}

}  // namespace

namespace {

// The links among the folders of path, under the same rule.
bool folderLinksMayBeFollowed(const std::string& path, std::string& error) {
    std::filesystem::path prefix;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // For /a/b/c this looks at /, /a and /a/b; the last name is left to followLinks, which has to
    // read that link itself.
    for (const std::filesystem::path& part : folder) {
        prefix /= part;
        struct stat info;
        if (::lstat(prefix.c_str(), &info) != 0) return true;  // what is missing is no link
        if (S_ISLNK(info.st_mode) && !linkMayBeFollowed(prefix.string(), info)) {
            error =
                "'" + prefix.string() + "' is a link of another user in a folder others can write; it is not followed";
            return false;
        }
    }
    return true;
}

}  // namespace

// Resolves one link of the last name per round and checks the folders of each new path again. A
// name that does not exist counts as success, so target can be a file still to be created. Links
// that point at each other use up the 40 rounds and end in ELOOP.
bool followLinks(const std::string& path, std::string& target, std::string& error) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (!folderLinksMayBeFollowed(p, error)) return false;
        struct stat info;
        if (::lstat(p.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                error = std::strerror(errno);
                return false;
            }
            target = p;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            target = p;
            return true;
        }
        if (!linkMayBeFollowed(p, info)) {
            error = "'" + p + "' is a link of another user in a folder others can write; it is not followed";
            return false;
        }
        // Some links, such as those in /proc, report size 0, so 4096 is assumed for them. readlink
        // adds no terminating null; the resize to n cuts the buffer to the real text.
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        link.resize(static_cast<size_t>(n));
        const std::filesystem::path folder = std::filesystem::path(p).parent_path();
        // A relative link counts from the folder that holds it: /a/b pointing to c/d becomes
        // /a/c/d. An absolute one replaces the whole path.
        p = link.front() == '/' || folder.empty() ? link : (folder / link).string();
    }
    error = std::strerror(ELOOP);
    return false;
}

// Any failure here just leaves file_ closed, which makes write and commit return false. The
// temporary file sits beside the resolved target, so the rename in commit stays within one folder.
ReplacingFile::ReplacingFile(const std::string& path) {
    std::string error;
    if (!followLinks(path, path_, error)) return;
    // A file the user may not write stays as it is, as with an open for writing.
    if (::access(path_.c_str(), W_OK) != 0 && errno != ENOENT) return;
    // The temporary file gets a name no file has yet, so that no file of the
    // user (one named like the target plus ".tmp", say) is ever replaced.
    file_ = createTemporaryFile(path_, tempPath_);
    if (!file_.isOpen()) return;
    // Keep the permissions of the file being replaced.
    struct stat old;
    // The temporary file was created with 0666 less the umask; fchmod ignores the umask, so a
    // target of mode 0600 is again 0600 after the rename.
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(file_.fd(), old.st_mode & 07777);
}

// The file is still open here only if commit was not called; the target then keeps its old
// contents.
ReplacingFile::~ReplacingFile() {
    if (file_.isOpen()) {
        file_.close();
        ::unlink(tempPath_.c_str());
    }
}

// A failed write is remembered, so later writes are refused and commit cannot put a file with a
// gap in place.
bool ReplacingFile::write(const void* data, size_t count) {
    if (!file_.isOpen() || failed_) return false;
    if (!writeAll(file_.fd(), data, count)) failed_ = true;
    return !failed_;
}

bool ReplacingFile::commit() {
    if (!file_.isOpen()) return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. In the next line close stands first so that it runs even when ok is
    // already false.
    bool ok = !failed_ && ::fsync(file_.fd()) == 0;
    ok = file_.close() && ok;
    if (ok) ok = ::rename(tempPath_.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(tempPath_.c_str());
    return ok;
}

std::string temporaryName(const std::string& base, unsigned attempt) {
    char suffix[64];
    // Cut to 24 bits, so at most six hexadecimal digits. Process 1234, thread value 0xab12 and
    // attempt 0 turn save.bin into save.bin.1234-ab12-0.tmp.
    const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFFFFFF;
    std::snprintf(suffix, sizeof suffix, ".%ld-%zx-%u.tmp", static_cast<long>(::getpid()), thread, attempt);
    return base + suffix;
}

FileHandle createTemporaryFile(const std::string& base, std::string& tempPath) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(base, attempt);
        // O_EXCL makes the open fail on any existing name, even a dangling link. Only that case,
        // EEXIST, moves on to the next attempt number; other errors end the search with errno
        // kept.
        FileHandle file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.isOpen()) {
            tempPath = name;
            return file;
        }
        if (errno != EEXIST) return FileHandle();
    }
    errno = EEXIST;
    return FileHandle();
}

bool isTemporaryName(const std::string& name, const std::vector<std::string>& bases, long& process) {
    // base.PID-THREAD-ATTEMPT.tmp, THREAD in hexadecimal.
    const std::string tail = ".tmp";
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (const std::string& base : bases) {
        for (const std::string& start : {base, "." + base}) {
            if (name.size() <= start.size() + 1 || name.compare(0, start.size(), start) != 0 ||
                name[start.size()] != '.')
                continue;
            const std::string suffix = name.substr(start.size() + 1, name.size() - start.size() - 1 - tail.size());
            // PID-THREAD-ATTEMPT
            const size_t first = suffix.find('-');
            const size_t second = first == std::string::npos ? first : suffix.find('-', first + 1);
            // None of the three parts may be empty: -ab-0, 12--0 and 12-ab- are all refused.
            if (second == std::string::npos || first == 0 || second == first + 1 || second + 1 >= suffix.size())
                continue;
            const auto all = [&suffix](size_t from, size_t to, const char* digits) {
                return suffix.find_first_not_of(digits, from) >= to;
            };
            // At most nine digits keep stol and the later cast to pid_t from overflowing. When
            // every character up to the end fits, the search gives npos, which also passes the
            // comparison in all.
            if (first > 9 || !all(0, first, "0123456789") || !all(first + 1, second, "0123456789abcdef") ||
                suffix.find_first_not_of("0123456789", second + 1) != std::string::npos)
                continue;
            process = std::stol(suffix.substr(0, first));
            return process > 0;
        }
    }
    return false;
}

// A file goes only if its name fits, it is a regular file of this user and its process is gone.
// Signal 0 sends nothing and merely asks whether the process exists; ESRCH alone means it does
// not. If the number now belongs to another process, the file stays.
std::vector<std::string> removeStaleTemporaries(const std::string& folder, const std::vector<std::string>& bases) {
    std::vector<std::string> removed;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        long process = 0;
        if (!isTemporaryName(name, bases, process)) continue;
        struct stat info;
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // A process that still runs (or one of another user) may still be writing it.
        if (process == ::getpid() || ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;
        if (::unlink(entry.path().c_str()) == 0) removed.push_back(name);
    }
    return removed;
}

namespace {

// Whether path is a folder of this user that others cannot enter.
bool isPrivateFolder(const std::string& path, std::string& why) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) why = "not a folder";
    else if (info.st_uid != ::geteuid()) why = "it belongs to another user";
    else if ((info.st_mode & 077) != 0) why = "others may enter it";
    // The verdict is read from why, so callers must pass it in empty.
    return why.empty();
}

}  // namespace

namespace {

// Makes path as a private folder of this user, or finds it so.
bool makePrivateFolder(const std::string& path, std::string& why) {
    // An existing name is accepted at first, but must then pass isPrivateFolder, whose lstat
    // refuses a link even if it leads to a suitable folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    return isPrivateFolder(path, why);
}

}  // namespace

// Success shows in a non-empty result, not in error: when the home folder is used, error still
// tells why the temporary one was not.
std::string privateRuntimeFolder(std::string& error) {
    std::string why;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && isPrivateFolder(runtime, why)) {
        const std::string base = std::string(runtime) + "/vorna";
        if (makePrivateFolder(base, why)) return base;
    }
    // The temporary folder's, unless another user took the name first; then
    // one in the home folder, which every later start finds the same way.
    const char* temp = std::getenv("TMPDIR");
    const std::string user = std::to_string(static_cast<unsigned long>(::geteuid()));
    const std::string shared = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") + "/vorna-" + user;
    why.clear();
    if (makePrivateFolder(shared, why)) return shared;
    error = "cannot use " + shared + ": " + why;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    const std::string own = std::string(home) + "/.vorna-run-" + user;
    why.clear();
    if (makePrivateFolder(own, why)) return own;
    error += "; cannot use " + own + ": " + why;
    return {};
}

// Gives up a lock already held before trying, so after Busy or Failed this object holds none. Busy
// leaves error as it was.
LockFile::Result LockFile::take(const std::string& lockPath, std::string& error) {
    release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        FileHandle candidate(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!candidate.isOpen()) {
            error = "cannot open " + lockPath + ": " + std::strerror(errno);
            return Result::Failed;
        }
        if (::flock(candidate.fd(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return Result::Busy;
            error = "cannot lock " + lockPath + ": " + std::strerror(errno);
            return Result::Failed;
        }
        // The file may have been removed by its last holder between the open
        // and the lock: then the lock is on nothing, and is taken anew.
        struct stat locked, named;
        // Compares the locked file with the one now under the name. If the old holder unlinked
        // inode 7 after it was opened here, the name is missing or leads to, say, inode 8, and the
        // loop starts over.
        if (::fstat(candidate.fd(), &locked) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            file = std::move(candidate);
            path = lockPath;
            return Result::Taken;
        }
    }
    error = "cannot lock " + lockPath + ": it keeps being replaced";
    return Result::Failed;
}

void LockFile::release() {
    if (!file.isOpen()) return;
    // Removed while still held, so that whoever opens the name next makes a new file.
    ::unlink(path.c_str());
    file.close();
}

// A file that is already missing counts as removed.
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace vorna
