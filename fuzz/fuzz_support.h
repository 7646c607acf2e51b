// Shared pieces of the fuzz targets: an input reader, a scratch folder per
// process, file helpers and a host that keeps the log.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"

namespace vorna::fuzz {

using Bytes = std::vector<uint8_t>;

// Reads the input front to back; past its end every value is 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const { return pos >= size; }
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(pos < size ? data[pos++] : 0) << (8 * k);
        return v;
    }
    uint8_t byte() { return static_cast<uint8_t>(take(1)); }
    Bytes bytes(size_t n) {
        const size_t have = std::min(n, size - std::min(pos, size));
        Bytes out(data + pos, data + pos + have);
        pos += have;
        return out;
    }
};

// Prints why an invariant failed and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "invariant violated: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const std::string& why) {
    if (!ok) fail(why);
}

// A folder of this process on a memory file system (so that fsync costs
// nothing), removed at exit.
inline const std::filesystem::path& scratchRoot() {
    static const std::filesystem::path root = [] {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/vorna-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchRoot(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return root;
}

inline std::filesystem::path scratchFolder(const std::string& name) {
    const std::filesystem::path p = scratchRoot() / name;
    std::filesystem::create_directories(p);
    return p;
}

// Removes everything inside folder, keeping the folder.
inline void emptyFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path.string());
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    Bytes out(static_cast<size_t>(size));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
}

// Names in a folder, sorted, with their kind: "f name" for a regular file,
// "d name" for a folder, "o name" for anything else. Links are not followed.
inline std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const auto status = entry.symlink_status(ignored);
        const char kind = std::filesystem::is_regular_file(status) ? 'f'
                          : std::filesystem::is_directory(status)  ? 'd'
                                                                   : 'o';
        names.push_back(std::string(1, kind) + " " + entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A generator for bulk file contents, seeded by the input.
inline Bytes generated(size_t size, uint64_t seed) {
    Bytes out(size + 8);
    seed |= 1;
    for (size_t k = 0; k < size; k += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(out.data() + k, &seed, 8);
    }
    out.resize(size);
    return out;
}

// Keeps the log lines of one input; drops status texts and paint requests.
// Hand it to the machine made for the input.
class LogHost : public Host {
public:
    void logLine(const std::string& line) override {
        if (keepLines) lines.push_back(line);
    }
    void start() { lines.clear(); }
    bool keepLines = true;
    std::vector<std::string> lines;
};

}  // namespace vorna::fuzz
