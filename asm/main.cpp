// vorna-asm: assembles SC62015 source into a binary file or a ROM image.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/assembler.h"
#include "host/files.h"

namespace {

const char usage[] =
    "Usage: vorna-asm [-o OUT] [-l LISTING] [--base ADDR --size N [--fill BYTE]] SOURCE\n"
    "Assembles SC62015 source into a binary file.\n"
    "\n"
    "  -o OUT          output file (default: SOURCE with the extension .bin)\n"
    "  -l LISTING      also write a listing: address, bytes and source per line\n"
    "  --base ADDR     the output starts at ADDR and is exactly --size bytes long\n"
    "  --size N        size of the output with --base\n"
    "  --fill BYTE     value of bytes not assembled (default 0xFF)\n"
    "  --help          show this text\n"
    "\n"
    "Without --base the output covers the lowest to the highest address assembled.\n"
    "Numbers may be decimal, 0x1234 or 1234H. Errors are reported as file:line: message;\n"
    "on an error no output file is left behind. Exit status: 0 success, 1 error, 2 bad usage.\n";

int badUsage(const std::string& message) {
    std::fprintf(stderr, "vorna-asm: %s\n%s", message.c_str(), usage);
    return 2;
}

bool number(const char* text, uint32_t limit, uint32_t& out) {
    int64_t v = 0;
    if (!vorna::parseNumber(text, v) || v < 0 || v > limit) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Writes data through a temporary file renamed into place, so that a failed
// write leaves no partial file.
bool writeFile(const std::string& path, const std::string& data) {
    vorna::ReplacingFile file(path);
    return file.write(data.data(), data.size()) && file.commit();
}

void removeOutputs(const std::string& out, const std::string& listing) {
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    if (!listing.empty()) std::filesystem::remove(listing, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, out, listing;
    bool haveBase = false, haveSize = false;
    uint32_t base = 0, size = 0, fill = 0xFF;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "-l") {
            const char* v = value();
            if (!v || !*v) return badUsage(arg + " needs a file name");
            (arg == "-o" ? out : listing) = v;
        } else if (arg == "--base" || arg == "--size" || arg == "--fill") {
            const char* v = value();
            if (!v) return badUsage(arg + " needs a value");
            uint32_t& target = arg == "--base" ? base : arg == "--size" ? size : fill;
            const uint32_t limit = arg == "--base" ? 0xFFFFF : arg == "--size" ? 0x100000 : 0xFF;
            if (!number(v, limit, target)) return badUsage("bad value for " + arg + ": " + v);
            if (arg == "--base") haveBase = true;
            if (arg == "--size") haveSize = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return badUsage("unknown option " + arg);
        } else if (!source.empty()) {
            return badUsage("only one source file may be given");
        } else {
            source = arg;
        }
    }
    if (source.empty()) return badUsage("no source file given");
    if (haveBase != haveSize) return badUsage("--base and --size go together");
    if (haveBase && (size == 0 || base + size > 0x100000))
        return badUsage("--base and --size must describe a range within 0-0FFFFFH");
    if (out.empty()) out = std::filesystem::path(source).replace_extension(".bin").string();
    if (out == source || (!listing.empty() && (listing == source || listing == out)))
        return badUsage("the output files must differ from the source and from each other");

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vorna-asm: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
        removeOutputs(out, listing);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    vorna::AssemblyOptions options;
    options.fileName = source;
    options.window = haveBase;
    options.base = base;
    options.size = size;
    const vorna::Assembly result = vorna::assemble(text, options);
    if (!result.ok) {
        for (const std::string& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
        removeOutputs(out, listing);
        return 1;
    }
    const std::vector<uint8_t> image = haveBase ? result.image(base, size, static_cast<uint8_t>(fill))
                                                : result.image(static_cast<uint8_t>(fill));
    if (!writeFile(out, std::string(image.begin(), image.end()))) {
        std::fprintf(stderr, "vorna-asm: cannot write %s\n", out.c_str());
        removeOutputs(out, listing);
        return 1;
    }
    if (!listing.empty() && !writeFile(listing, result.listing)) {
        std::fprintf(stderr, "vorna-asm: cannot write %s\n", listing.c_str());
        removeOutputs(out, listing);
        return 1;
    }
    return 0;
}
