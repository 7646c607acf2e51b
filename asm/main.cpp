// vorna-asm: assembles SC62015 source into a binary file or a ROM image.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "host/input_file.h"
#include "host/output_file.h"

namespace {

const char usage[] =
    "Usage: vorna-asm [-o OUT] [-l LISTING] [-s SYMBOLS] [--base ADDR --size N [--fill BYTE]] SOURCE\n"
    "Assembles SC62015 source into a binary file.\n"
    "\n"
    "  -o OUT          output file (default: SOURCE with the extension .bin)\n"
    "  -l LISTING      also write a listing: address, bytes and source per line\n"
    "  -s SYMBOLS      also write the symbol table: NAME ADDRESS per line, the address\n"
    "                  in hex (LOOP C0010), sorted by address then name; every label,\n"
    "                  and every EQU name whose value lies in 0-0FFFFFH\n"
    "  --base ADDR     the output starts at ADDR and is exactly --size bytes long\n"
    "  --size N        size of the output with --base\n"
    "  --fill BYTE     value of bytes not assembled (default 0xFF)\n"
    "  --help          show this text\n"
    "\n"
    "Long options take their value as --base ADDR or --base=ADDR. An output named -,\n"
    "a character device or a FIFO (/dev/stdout) is written straight into; a file is\n"
    "replaced only once its new content is complete, through a symbolic link its target.\n"
    "\n"
    "Directives: ORG addr, NAME EQU value, DB bytes or 'text', DW 16-bit words, DT\n"
    "three-byte values (20-bit addresses), DS size (space), CPU SC62015, END; DW and\n"
    "DT store the low byte first. Expressions have C's operators and precedence:\n"
    "| ^ & << >> + - * / % and unary - + ~, with parentheses; $ is the line's address.\n"
    "Numbers may be decimal, 0x1234 or 1234H. A source is at most 64 MiB; a UTF-8\n"
    "byte-order mark at its start is skipped.\n"
    "\n"
    "Errors are reported as file:line: message; on any error no output is written and\n"
    "existing files stay as they were. Exit status: 0 success, 1 error, 2 bad usage.\n";

constexpr uint64_t sourceLimit = uint64_t{64} << 20;

int badUsage(const std::string& message) {
    std::fprintf(stderr, "vorna-asm: %s\n%s", message.c_str(), usage);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "vorna-asm: %s\n", message.c_str());
    return 1;
}

bool number(const std::string& text, uint32_t limit, uint32_t& out) {
    int64_t v = 0;
    if (!vorna::parseNumber(text, v) || v < 0 || v > limit) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

struct Output {
    const char* option;
    std::string path;
    std::string content;
};

}  // namespace

int main(int argc, char** argv) {
    std::string source, out, listing, symbols;
    bool haveBase = false, haveSize = false;
    uint32_t base = 0, size = 0, fill = 0xFF;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --name=value is the same as --name value.
        std::string inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
                hasInline = true;
            }
        }
        auto value = [&]() -> const char* {
            if (hasInline) return inlineValue.c_str();
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            if (hasInline) return badUsage(arg + " takes no value");
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "-l" || arg == "-s") {
            const char* v = value();
            if (!v || !*v) return badUsage(arg + " needs a file name");
            (arg == "-o" ? out : arg == "-l" ? listing : symbols) = v;
        } else if (arg == "--base" || arg == "--size" || arg == "--fill") {
            const char* v = value();
            if (!v || !*v) return badUsage(arg + " needs a value");
            uint32_t& target = arg == "--base" ? base : arg == "--size" ? size : fill;
            const uint32_t limit = arg == "--base" ? 0xFFFFF : arg == "--size" ? 0x100000 : 0xFF;
            if (!number(v, limit, target)) return badUsage("bad value for " + arg + ": " + v);
            if (arg == "--base") haveBase = true;
            if (arg == "--size") haveSize = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return badUsage("unknown option " + std::string(argv[i]));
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

    std::vector<Output> outputs = {{"-o", out, {}}};
    if (!listing.empty()) outputs.push_back({"-l", listing, {}});
    if (!symbols.empty()) outputs.push_back({"-s", symbols, {}});
    // Outputs written straight into (-, /dev/stdout) may be named more than once.
    for (size_t a = 0; a < outputs.size(); ++a) {
        if (outputs[a].path == source) return badUsage("the output files must differ from the source and from each other");
        for (size_t b = 0; b < a; ++b)
            if (outputs[a].path == outputs[b].path && !vorna::writesStraightInto(outputs[a].path))
                return badUsage("the output files must differ from the source and from each other");
    }

    vorna::InputFile input;
    if (const std::string why = vorna::readInputFile(source, sourceLimit, input); !why.empty())
        return failure("cannot read " + source + ": " + why);
    // The same file under another name (./src.asm, a link): compared by file, not by name.
    std::vector<vorna::FileIdentity> regularOutputs;
    for (const Output& o : outputs) {
        vorna::FileIdentity id;
        if (o.path == "-" || !vorna::identifyFile(o.path, id)) continue;
        if (id == input.identity)
            return failure(std::string(o.option) + " " + o.path + " is the source file " + source +
                           "; it is not overwritten");
        if (vorna::writesStraightInto(o.path)) continue;
        for (const vorna::FileIdentity& other : regularOutputs)
            if (other == id) return failure(std::string(o.option) + " " + o.path + " names the same file as another output");
        regularOutputs.push_back(id);
    }

    vorna::AssemblyOptions options;
    options.fileName = source;
    options.window = haveBase;
    options.base = base;
    options.size = size;
    const vorna::Assembly result = vorna::assemble(input.content, options);
    if (!result.ok) {
        for (const std::string& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = haveBase ? result.image(base, size, static_cast<uint8_t>(fill))
                                                : result.image(static_cast<uint8_t>(fill));
    outputs[0].content.assign(image.begin(), image.end());
    for (Output& o : outputs) {
        if (o.option == std::string("-l")) o.content = result.listing;
        if (o.option == std::string("-s")) o.content = result.symbolTable();
    }

    // Every output is complete before the first replaces its file.
    std::vector<vorna::OutputFile> files(outputs.size());
    for (size_t k = 0; k < outputs.size(); ++k) {
        std::string why = files[k].open(outputs[k].path);
        if (why.empty() && !files[k].write(outputs[k].content)) why = files[k].error();
        if (!why.empty()) return failure("cannot write " + outputs[k].path + ": " + why);
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
        std::string why;
        if (!files[k].commit(why)) return failure("cannot write " + outputs[k].path + ": " + why);
    }
    return 0;
}
