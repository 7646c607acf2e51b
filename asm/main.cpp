// vorna-asm: assembles SC62015 source into a binary file or a ROM image.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "asm/assembler.h"
#include "host/input_file.h"
#include "host/output_file.h"

namespace {

// Goes to stdout for --help and to stderr behind the message of badUsage. The limits in it are
// plain text, so a change of sourceLimit below needs the 64 MiB here changed too.
const char usage[] =
    "Usage: vorna-asm [-o OUT] [-l LISTING] [-s SYMBOLS] [--base ADDR --size N [--fill BYTE]] SOURCE\n"
    "Assembles SC62015 source into a binary file.\n"
    "\n"
    "  -o OUT          output file (default: SOURCE with the extension .bin)\n"
    "  -l LISTING      also write a listing: per line the address, the bytes, the\n"
    "                  cycles (3; 2/3 not taken/taken for a conditional jump; 5+2I\n"
    "                  for the forms that repeat I times), the nesting ((1) inside\n"
    "                  one INCLUDE, M1 inside one macro call or REPT) and the source\n"
    "  -s SYMBOLS      also write the symbol table: NAME ADDRESS per line, the address\n"
    "                  in hex (LOOP C0010), sorted by address then name; every label,\n"
    "                  and every EQU or SET name whose value lies in 0-0FFFFFH\n"
    "  --base ADDR     the output starts at ADDR and is exactly --size bytes long\n"
    "  --size N        size of the output with --base\n"
    "  --fill BYTE     value of bytes not assembled (default 0xFF)\n"
    "  --help          show this text\n"
    "\n"
    "Long options take their value as --base ADDR or --base=ADDR. An output named -,\n"
    "a character device or a FIFO (/dev/stdout) is written straight into; a file is\n"
    "replaced only once its new content is complete, through a symbolic link its target.\n"
    "No output may name the source, a file it includes or another output (the same\n"
    "file under any name, or one new file named twice): refused before anything is\n"
    "written.\n"
    "\n"
    "Directives: ORG addr, NAME EQU value (also NAME = value), NAME SET value (also\n"
    "NAME := value; may be set again), DB bytes or 'text', DW 16-bit words, DT\n"
    "three-byte values (20-bit addresses), DS size (space), CPU SC62015, END; DW and\n"
    "DT store the low byte first.\n"
    "  INCLUDE \"file\"        the file's lines (relative to the including file;\n"
    "                        a name without extension is tried with .inc first)\n"
    "  BINCLUDE \"file\"[,offset[,length]]   the file's bytes\n"
    "  NAME MACRO p1,p2=default ... ENDM   a macro; NAME a,b calls it (p=value by\n"
    "                        name too; ARGCOUNT and ALLARGS); EXITM leaves it; its\n"
    "                        labels are its own in every call (NAME#n in the listing)\n"
    "  REPT n ... ENDM        n copies, each with labels of its own; IRP name,a,b,c\n"
    "                        ... ENDM and IRPC name,\"abc\" ... ENDM: a copy per value\n"
    "                        or character, name replaced by it\n"
    "  IF expr / ELSEIF expr / ELSE / ENDIF, IFDEF name, IFNDEF name: values must be\n"
    "                        known at the line; IFB text, IFNB text: blank or not\n"
    "  ERROR \"text\" (fails), WARNING \"text\", MESSAGE \"text\"\n"
    "  .name: a label of the routine: belongs to the last label without a dot\n"
    "  (PROC.NAME from elsewhere); $$name: a label until the next other name;\n"
    "  - + / alone at the start of a line: a nameless label; the operand - (--, ---)\n"
    "  is the last (second, third last) - or / label, + (++, +++) the next + or /.\n"
    "  !MNEMONIC: the instruction even where a macro has its name.\n"
    "Expressions have C's operators and precedence: || && | ^ & == != < <= > >= << >>\n"
    "+ - * / % and unary - + ~ !, with parentheses; = and <> also compare.\n"
    "Numbers may be decimal, 0x1234 or 1234H. A source is at most 64 MiB (an INCLUDE\n"
    "or BINCLUDE file too, 256 MiB in all); a UTF-8 byte-order mark at its start is\n"
    "skipped.\n"
    "\n"
    "Where this differs from the established assembler (asl -cpu sc62015):\n"
    "  - operator precedence is C's: 1+2<<1 is 6 and 6&3==2 is 0 (asl: 5 and 1);\n"
    "    ^ is exclusive or (asl: power), % the remainder (asl: binary numbers);\n"
    "  - $ is the line's address (asl: *, which here multiplies);\n"
    "  - DT stores three-byte values (asl: eight bytes of another format);\n"
    "  - IF, ELSEIF, REPT, ORG and DS take only values known at their line (asl\n"
    "    reports the same as an error for IF);\n"
    "  - a label without its colon must start the line and an instruction or\n"
    "    directive must follow it.\n"
    "\n"
    "Limits, each an error: INCLUDE 32 deep, macro calls and REPT 256 deep, a REPT\n"
    "count up to 1048576, 2^24 lines from macros and REPT, 2^27 lines and 2^22\n"
    "statements in all, and the memory; the assembly stops after 1000 errors.\n"
    "Errors are reported as file:line: message, with the way there for a line of an\n"
    "included file or a macro (in macro M called at a.asm:4, included from b.asm:2);\n"
    "on any error no output is written and existing files stay as they were.\n"
    "Exit status: 0 success, 1 error, 2 bad usage.\n";

constexpr uint64_t sourceLimit = uint64_t{64} << 20;

// For mistakes in the command line itself; the result is the exit status, which run passes on.
// Errors in files or in the source go through failure, with status 1 and without the usage text.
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
    // out stays as it was unless the value lies in 0 to limit, so the cast below cannot cut
    // anything off.
    if (!vorna::parseNumber(text, v) || v < 0 || v > limit) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// One file the run writes, filled in stages by run: option and path from the command line, the
// fields from resolved on once the source has been read, and content after the assembly.
struct Output {
    const char* option;
    std::string path;
    std::string content;
    std::string resolved;   // the absolute name it is written under, links followed
    bool straight = false;  // written straight into (-, a device, a FIFO)
    // identity means something only while this is true; for an output written straight into,
    // neither is set.
    bool exists = false;
    vorna::FileIdentity identity;
};

// The absolute name of the file a path leads to, symbolic links followed
// (also a last link whose target does not exist yet), so that two names of
// one new file compare equal.
std::string resolvedPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return path;
    // A link may lead to another link, so the chain is followed name by name. The limit of 40 ends
    // a circle such as a to b to a, and the name reached by then is used.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative target counts from the folder of the link, not from the current one:
        // /w/out.bin leading to rom/x.bin gives /w/rom/x.bin.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    // The folder is resolved apart from the file name, because the file may not exist yet;
    // weakly_canonical also takes folders whose last parts are missing. If it fails, the folder is
    // used as written.
    fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) folder = p.parent_path();
    return (folder / p.filename()).lexically_normal().string();
}

// An input of the run: the source, or a file INCLUDE or BINCLUDE read.
struct Input {
    // Goes into the message of collision, as in "-o a.asm is the source file a.asm; it is not
    // overwritten".
    std::string what;
    std::string path;
    vorna::FileIdentity identity;
};

// Why output o may not be written: it names an input or an earlier output
// (by device and inode where the file exists, by resolved name otherwise).
std::string collision(const Output& o, const std::vector<Input>& inputs, const std::vector<Output>& outputs,
                      size_t index) {
    // An empty result means no objection. Writing into a device, a FIFO or - replaces no file, so
    // such an output cannot collide.
    if (o.straight) return {};
    for (const Input& in : inputs)
        if ((o.exists && o.identity == in.identity) || o.resolved == resolvedPath(in.path))
            return std::string(o.option) + " " + o.path + " is " + in.what + " " + in.path + "; it is not overwritten";
    // Looking at the earlier outputs is enough: firstCollision calls this for each index in turn,
    // so a pair is compared when its later member comes up.
    for (size_t k = 0; k < index; ++k) {
        const Output& other = outputs[k];
        if (other.straight) continue;
        // Both tests are needed. The identity finds two hard links to one file, whose names
        // differ; the resolved name finds out.bin and ./out.bin when neither exists yet and there
        // is no identity to compare.
        if ((o.exists && other.exists && o.identity == other.identity) || o.resolved == other.resolved)
            return std::string(o.option) + " " + o.path + " names the same file as " + other.option + " " + other.path;
    }
    return {};
}

std::string firstCollision(const std::vector<Input>& inputs, const std::vector<Output>& outputs) {
    for (size_t k = 0; k < outputs.size(); ++k)
        if (std::string why = collision(outputs[k], inputs, outputs, k); !why.empty()) return why;
    return {};
}

// Declared ahead so that main can call it; the definition further down is in the same unnamed
// namespace.
int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // Running out of memory is an error like any other, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A literal is printed directly, since building a string here could need memory again.
        std::fputs("vorna-asm: out of memory\n", stderr);
        return 1;
    }
}

namespace {

// The order of the steps matters: check the options, read the source, refuse name clashes,
// assemble, refuse clashes with the included files, build all contents, write them, then commit.
// An error found before the outputs are opened returns with none of them touched. The result is
// the exit status.
int run(int argc, char** argv) {
    std::string source, out, listing, symbols;
    bool haveBase = false, haveSize = false;
    uint32_t base = 0, size = 0, fill = 0xFF;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --name=value is the same as --name value.
        std::string inlineValue;
        bool hasInline = false;
        // Arguments starting with two dashes are split at their first '=': --base=0xC0000 becomes
        // --base with the value 0xC0000. A source named a=b.asm stays whole.
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
                hasInline = true;
            }
        }
        // Without an inline value this takes the next argument and moves i past it, so an option
        // must call it just once. The value may start with a dash, which lets -o - through. The
        // pointer into inlineValue ends with this pass of the loop, so the branches copy or
        // convert it at once.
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
            // An empty name is refused because an empty out, listing or symbols later means that
            // the option was not given.
            if (!v || !*v) return badUsage(arg + " needs a file name");
            (arg == "-o" ? out : arg == "-l" ? listing : symbols) = v;
        } else if (arg == "--base" || arg == "--size" || arg == "--fill") {
            const char* v = value();
            if (!v || !*v) return badUsage(arg + " needs a value");
            uint32_t& target = arg == "--base" ? base : arg == "--size" ? size : fill;
            // The highest address is FFFFFH, while a size may be one more, 100000H, to cover the
            // whole address range.
            const uint32_t limit = arg == "--base" ? 0xFFFFF : arg == "--size" ? 0x100000 : 0xFF;
            if (!number(v, limit, target)) return badUsage("bad value for " + arg + ": " + v);
            if (arg == "--base") haveBase = true;
            if (arg == "--size") haveSize = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // Shows argv[i] and not arg, from which a =value part has been cut. A lone - ends up
            // here too, so the source cannot be read from it.
            return badUsage("unknown option " + std::string(argv[i]));
        } else if (!source.empty()) {
            return badUsage("only one source file may be given");
        } else {
            source = arg;
        }
    }
    if (source.empty()) return badUsage("no source file given");
    if (haveBase != haveSize) return badUsage("--base and --size go together");
    // With the limits above the sum is at most 1FFFFFH and cannot overflow. Base C0000H with size
    // 40000H ends exactly at 100000H and passes; one byte more is refused. A size of 0 is refused
    // as well.
    if (haveBase && (size == 0 || base + size > 0x100000))
        return badUsage("--base and --size must describe a range within 0-0FFFFFH");
    // game.asm gives game.bin. A source already named game.bin gives its own name, which the
    // comparison with the source below refuses.
    if (out.empty()) out = std::filesystem::path(source).replace_extension(".bin").string();

    // The -o entry must stay first, as the image is later stored in outputs[0].
    std::vector<Output> outputs = {{"-o", out, {}, {}, false, false, {}}};
    if (!listing.empty()) outputs.push_back({"-l", listing, {}, {}, false, false, {}});
    if (!symbols.empty()) outputs.push_back({"-s", symbols, {}, {}, false, false, {}});
    // Outputs written straight into (-, /dev/stdout) may be named more than once.
    for (size_t a = 0; a < outputs.size(); ++a) {
        // This pass compares the names as typed, before any file is read, and counts as bad usage.
        // Other spellings of one file are found after reading the source, with status 1.
        if (outputs[a].path == source)
            return badUsage("the output files must differ from the source and from each other");
        for (size_t b = 0; b < a; ++b)
            if (outputs[a].path == outputs[b].path && !vorna::writesStraightInto(outputs[a].path))
                return badUsage("the output files must differ from the source and from each other");
    }

    vorna::InputFile input;
    if (const std::string why = vorna::readInputFile(source, sourceLimit, input); !why.empty())
        return failure("cannot read " + source + ": " + why);
    // The same file under another name (./src.asm, a link, a new file named
    // twice): compared by file where it exists, by resolved name where not.
    for (Output& o : outputs) {
        o.straight = vorna::writesStraightInto(o.path);
        if (o.straight) continue;
        o.exists = vorna::identifyFile(o.path, o.identity);
        o.resolved = resolvedPath(o.path);
    }
    std::vector<Input> inputs = {{"the source file", source, input.identity}};
    // Done before the assembly so that a clash with the source is reported without that work; the
    // included files are known only afterwards, hence the second call below.
    if (const std::string why = firstCollision(inputs, outputs); !why.empty()) return failure(why);

    vorna::AssemblyOptions options;
    options.fileName = source;
    options.identity = input.identity;
    options.listing = !listing.empty();
    // With a window the assembler reports bytes outside the range as errors; image(base, size)
    // alone would leave them out without a word.
    options.window = haveBase;
    options.base = base;
    options.size = size;
    const vorna::Assembly result = vorna::assemble(input.content, options);
    // Printed before the errors and also when the assembly fails, so MESSAGE and WARNING lines are
    // not lost.
    for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    if (!result.ok) {
        for (const std::string& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    // No output may replace a file the source read.
    for (const vorna::IncludedFile& f : result.included) inputs.push_back({"the included file", f.path, f.identity});
    if (const std::string why = firstCollision(inputs, outputs); !why.empty()) return failure(why);
    // With --base the image has exactly size bytes. Without it the image runs from the lowest to
    // the highest assembled byte: code at C0000H-C000FH gives 16 bytes, and the start address is
    // not part of the file. fill applies in both cases.
    const std::vector<uint8_t> image =
        haveBase ? result.image(base, size, static_cast<uint8_t>(fill)) : result.image(static_cast<uint8_t>(fill));
    outputs[0].content.assign(image.begin(), image.end());
    for (Output& o : outputs) {
        // option is a char pointer; comparing through std::string compares the text and not the
        // addresses.
        if (o.option == std::string("-l")) o.content = result.listing;
        if (o.option == std::string("-s")) o.content = result.symbolTable();
    }

    // Every output is complete before the first replaces its file.
    std::vector<vorna::OutputFile> files(outputs.size());
    for (size_t k = 0; k < outputs.size(); ++k) {
        std::string why = files[k].open(outputs[k].path);
        // An empty why means that open succeeded; the write is tried only then, and its message
        // comes from error().
        if (why.empty() && !files[k].write(outputs[k].content)) why = files[k].error();
        if (!why.empty()) return failure("cannot write " + outputs[k].path + ": " + why);
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
        std::string why;
        if (!files[k].commit(why)) return failure("cannot write " + outputs[k].path + ": " + why);
    }
    return 0;
}

}  // namespace
