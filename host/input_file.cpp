/*
 * Reads a whole file into memory under a size limit, with an empty string for success and a
 * readable reason otherwise. readInputFile opens and checks the file, then hands the descriptor to
 * readAllFrom, which applies the limit again to the bytes that really arrive. There the identity
 * comes from the open descriptor, while identifyFile asks by path.
 */
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace vorna {

namespace {

std::string tooLarge(uint64_t limit) {
    constexpr uint64_t mib = uint64_t{1} << 20;
    // A limit of 3145728 reads as 3 MiB and 1000 as 1000 bytes; zero also divides evenly, so it is
    // sent to the bytes form.
    if (limit % mib == 0 && limit > 0) return "larger than " + std::to_string(limit / mib) + " MiB";
    return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

std::string readAllFrom(int fd, uint64_t limit, std::string& content) {
    const size_t start = content.size();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        if (n == 0) return {};
        // Checked before appending, so the bytes added never exceed limit and the subtraction
        // cannot wrap. With limit 100 and 90 bytes read, a chunk of 20 is refused and one of 10
        // accepted.
        if (static_cast<uint64_t>(n) > limit - (content.size() - start)) return tooLarge(limit);
        content.append(buffer, static_cast<size_t>(n));
    }
}

std::string readInputFile(const std::string& path, uint64_t limit, InputFile& file) {
    file = InputFile{};
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!handle.isOpen()) return std::strerror(errno);
    struct stat info;
    if (::fstat(handle.fd(), &info) != 0) return std::strerror(errno);
    // Tested on the open descriptor, so the answer concerns the very file that is read, even if
    // path is renamed meanwhile.
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (static_cast<uint64_t>(info.st_size) > limit) return tooLarge(limit);
    const int flags = ::fcntl(handle.fd(), F_GETFL);
    if (flags >= 0) (void)::fcntl(handle.fd(), F_SETFL, flags & ~O_NONBLOCK);
    file.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    file.content.reserve(static_cast<size_t>(info.st_size));
    // The file may grow while it is read: the limit holds for what is read.
    std::string reason = readAllFrom(handle.fd(), limit, file.content);
    // readAllFrom leaves what it had read before a failure; the caller gets no partial content,
    // though identity stays filled in.
    if (!reason.empty()) file.content.clear();
    return reason;
}

bool identifyFile(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

}  // namespace vorna
