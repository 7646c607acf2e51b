/*
 * Turns SC62015 source text into bytes, symbols, messages and an optional listing, in two passes.
 * Pass one pulls lines from a stack of readers (files, macro expansions, REPT passes), acts on
 * conditions, macros and SETs as it meets them, and settles the address and length of each
 * statement it keeps. The EQUs are resolved next, pass two evaluates operands and stores bytes in
 * pages, and finish sorts the messages and gathers the segments. Names are looked up in the
 * context saved with their line. Errors are collected rather than thrown, and segments are built
 * only when there are none.
 */
#include "asm/assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

#include "asm/cycles.h"
#include "asm/expression.h"
#include "asm/operand_parser.h"
#include "cpu/disassembler.h"
#include "cpu/isa.h"

namespace vorna {

using namespace isa;
using namespace syntax;

namespace {

// One past the highest address, 0FFFFFH. With 4096 bytes to a page this makes a table of 256
// pages.
constexpr uint32_t addressLimit = 0x100000;
// Limits that keep a runaway source (an INCLUDE loop, a macro that calls
// itself, a huge REPT) from taking the machine's memory; each is a clear error.
constexpr int includeDepthLimit = 32;
constexpr int expansionDepthLimit = 256;           // macro calls and REPT blocks inside each other
constexpr int64_t repeatLimit = 1 << 20;           // passes of one REPT
constexpr uint64_t lineLimit = uint64_t{1} << 27;  // lines read from files and expansions together
constexpr size_t errorLimit = 1000;
constexpr size_t statementLimit = size_t{1} << 22;   // lines that do something
constexpr uint64_t fileLimit = uint64_t{64} << 20;   // one INCLUDE or BINCLUDE file
constexpr uint64_t readLimit = uint64_t{256} << 20;  // all files read together

// Five digits hold any address below addressLimit, and smaller ones are padded with zeros (1A
// gives 0001A), so the listing's address column keeps its width.
std::string hex5(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%05X", v);
    return b;
}

// ---------------------------------------------------------------- statements

enum class Directive {
    // A line with nothing after its label.
    None,
    // What parseStatement falls back to for a word that is neither macro nor directive. A misspelt
    // word lands here too and is refused in selectForms.
    Instruction,
    Org,
    Equ,
    Set,
    Db,
    Dw,
    Dt,
    Ds,
    Bin,
    End,
    Cpu,
    Include,
    Macro,
    Endm,
    Exitm,
    Rept,
    Irp,
    Irpc,
    If,
    Ifdef,
    Ifndef,
    Ifb,
    Ifnb,
    Elseif,
    Else,
    Endif,
    Error,
    Warning,
    Message,
    // A macro call. Like None and Instruction it has no entry in directiveNames, because
    // parseStatement finds it by looking in macros.
    Call,
};

// The table is built at the first call. Its keys are upper case, so a word has to go through
// upper() before it is looked up.
const std::map<std::string, Directive>& directiveNames() {
    static const std::map<std::string, Directive> names = {
        {"ORG", Directive::Org},         {"EQU", Directive::Equ},         {"SET", Directive::Set},
        {"DB", Directive::Db},           {"DW", Directive::Dw},           {"DT", Directive::Dt},
        {"DS", Directive::Ds},           {"END", Directive::End},         {"CPU", Directive::Cpu},
        {"INCLUDE", Directive::Include}, {"BINCLUDE", Directive::Bin},    {"MACRO", Directive::Macro},
        {"ENDM", Directive::Endm},       {"EXITM", Directive::Exitm},     {"REPT", Directive::Rept},
        {"IF", Directive::If},           {"IFDEF", Directive::Ifdef},     {"IFNDEF", Directive::Ifndef},
        {"ELSEIF", Directive::Elseif},   {"ELSE", Directive::Else},       {"ENDIF", Directive::Endif},
        {"ERROR", Directive::Error},     {"WARNING", Directive::Warning}, {"MESSAGE", Directive::Message},
        {"IFB", Directive::Ifb},         {"IFNB", Directive::Ifnb},       {"IRP", Directive::Irp},
        {"IRPC", Directive::Irpc},
    };
    return names;
}

// Whether a word (upper case) is an instruction's mnemonic.
bool isMnemonic(const std::string& word) {
    // Built once from the instruction forms and the aliases. Forms with a null mnemonic are passed
    // over, as no std::string can be made from null.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const InstructionForm& f : instructionForms())
            if (f.mnemonic) out.insert(f.mnemonic);
        for (const Alias& a : aliases()) out.insert(a.mnemonic);
        return out;
    }();
    return names.count(word) != 0;
}

// Bytes per value of DB, DW and DT (0 for the other directives).
uint32_t dataWidth(Directive d) { return d == Directive::Db ? 1 : d == Directive::Dw ? 2 : d == Directive::Dt ? 3 : 0; }

// Where a line comes from: its file and line, and the frame (include or
// expansion) it was read in.
struct Where {
    int file = 0;
    int line = 0;
    // Index into frames. 0 is the main source, so following call.frame from any frame ends there.
    int frame = 0;
};

// What names and $ mean at a line: its address, its place in the source
// (SET values), the label that .NAME is part of and the counter of $$NAME.
struct Context {
    int64_t dollar = 0;
    // The value of linesRead at the line. It grows through files and expansions alike, so it can
    // order errors and SET values where line numbers, which repeat, cannot.
    uint64_t order = 0;
    // One-based index into labelScopes. 0 means that no label has come yet, and .NAME is then
    // keyed as written.
    int scope = 0;
    // Part of the key of a $$NAME: $$L used after the first new name becomes $$L#1, after the
    // second $$L#2, so the two do not clash.
    int temp = 0;
};

// One parsed line. Pass one fills it and pass two only reads it, so context is a snapshot:
// operands evaluated in pass two still see the address, scope and SET values that held at this
// line.
struct Statement {
    Where where;
    Context context;
    std::string label;
    Directive directive = Directive::None;
    std::string mnemonic;
    std::string name;  // of EQU, SET, MACRO
    std::vector<std::string> operands;
    std::vector<ParsedOperand> parsed;
    // The forms that fit by syntax, in table order. The first one gives the length in pass one, on
    // which the addresses behind it rest; pass two takes the first that can also hold the values.
    std::vector<const InstructionForm*> candidates;
    uint32_t address = 0;
    // Bytes the line stores. It stays 0 for DS, which moves the address without storing anything.
    uint32_t length = 0;
    int binFile = -1;  // BINCLUDE: the file and the offset of its first byte
    uint32_t binOffset = 0;
    // Set once an error of this line has been reported in pass one; passTwo then leaves the line
    // out, so it is not reported again.
    bool failed = false;
    bool noMacro = false;  // !NAME: the instruction even where a macro has its name
    char nameless = 0;     // '-', '+' or '/': a nameless label
};

// A nameless label written at the start of a line: '-', '+' or '/' and a space.
char namelessLabel(std::string_view code) {
    if (code.empty() || (code[0] != '-' && code[0] != '+' && code[0] != '/')) return 0;
    // The sign must end the line or have white space behind it: "- NOP" starts with a label, "-5"
    // does not.
    return code.size() == 1 || std::isspace(static_cast<unsigned char>(code[1])) ? code[0] : 0;
}

// A Label has its value as soon as it is defined, an Equ is kept as text until it is needed, and a
// Set keeps each value together with its place in the source.
enum class SymbolKind { Label, Equ, Set };
// Used for EQUs. Resolving marks a symbol on the stack of resolve, so that meeting it again shows
// a circle. Failed is set only after pass one, since before that a missing name may still be
// defined.
enum class SymbolState { Unresolved, Resolving, Resolved, Failed };

struct Symbol {
    SymbolKind kind = SymbolKind::Label;
    std::string name;
    int64_t value = 0;
    // The text of an EQU. It is evaluated in the context below, so $ and .NAME mean what they
    // meant at the definition, not at the place of use.
    std::string expr;
    Context context;
    Where where;
    SymbolState state = SymbolState::Unresolved;
    std::vector<std::pair<uint64_t, int64_t>> history;  // SET: (order, value), in order
};

// Held through unique_ptr in files, because text may point into content: if the object itself
// moved when the vector grows, the characters of a short string would move with it and leave the
// view behind.
struct SourceFile {
    std::string path;
    std::string content;  // files read here; the main source is viewed, not copied
    std::string_view text;
    FileIdentity identity;
};

// An include or an expansion, and the line that started it.
struct Frame {
    enum class Kind { Source, Include, Macro, Repeat } kind = Kind::Source;
    std::string name;
    // The line that started this frame. Its call.frame is the parent, which gives the path that
    // chain prints and include searches for loops.
    Where call;
    // The two depths are counted apart, each with its own limit, and a child takes over both from
    // its parent.
    int includeDepth = 0;
    int expansionDepth = 0;
    int file = 0;  // Include: the file it reads
};

// Keeps the place where the line was written, so that an error in an expansion points into the
// macro body, while the frame tells where the call stood.
struct BodyLine {
    std::string text;
    int file = 0;
    int line = 0;
};

// For a MACRO the two lists run side by side, with an empty string where a parameter has no
// default. For a plain REPT both stay empty, which is how startPass knows that there is nothing to
// substitute.
struct Macro {
    std::vector<std::string> params;    // upper case; IRP/IRPC: its one name
    std::vector<std::string> defaults;  // IRP/IRPC: the value of each pass
    std::vector<BodyLine> body;
    Where where;
};

// One open IF. active says whether lines are assembled now; taken keeps the later branches off
// once one has been on. For IF 0, ELSEIF 1, ELSE the pair (active, taken) goes from (false, false)
// to (true, true) to (false, true).
struct Condition {
    bool parentActive = true;
    bool active = true;
    bool taken = true;  // a branch was (or, outside an active parent, counts as) assembled
    bool sawElse = false;
    Where where;
};

// Cuts at the first ';' outside quotes. A doubled quote inside a string closes it and opens it
// again at once, so it needs no case of its own; a quote left open hides any ';' up to the end of
// the line.
std::string stripComment(std::string_view line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            return std::string(line.substr(0, i));
        }
    }
    return std::string(line);
}

// A DB item that is exactly one quoted string; its bytes in text.
bool stringItem(std::string_view item, std::string& text) {
    if (item.size() < 2 || (item[0] != '\'' && item[0] != '"')) return false;
    const char q = item[0];
    text.clear();
    size_t i = 1;
    while (i < item.size()) {
        if (item[i] == q) {
            // A doubled quote is one quote character of the text: 'it''s' gives the four
            // characters it's.
            if (i + 1 < item.size() && item[i + 1] == q) {
                text += q;
                i += 2;
                continue;
            }
            // The closing quote has to be the last character. 'A'+1 ends here with false, and DB
            // then evaluates it as an expression.
            return i == item.size() - 1;
        }
        text += item[i++];
    }
    return false;
}

// n must not be greater than the length of s. The test keeps a word with something else joined to
// it, as in SET+1, from counting as an operation.
bool isWordEnd(std::string_view s, size_t n) { return s.size() == n || std::isspace(static_cast<unsigned char>(s[n])); }

// The operation word of a line, upper case: the first name after an optional
// "label:", or the second word of "NAME EQU/SET/MACRO ...". Used where lines
// are only looked at (macro bodies being collected, skipped IF branches).
std::string operationOf(std::string_view raw) {
    const std::string code = stripComment(raw);
    std::string_view rest = trim(code);
    if (namelessLabel(rest)) rest = trim(rest.substr(1));
    std::string_view ident = leadingIdent(rest);
    if (ident.empty()) return {};
    std::string_view after = trim(rest.substr(ident.size()));
    // In NAME := 5 the rest after the colon begins with '=', so the result is an empty word, which
    // none of the callers acts on.
    if (!after.empty() && after[0] == ':') {
        rest = trim(after.substr(1));
        return upper(leadingIdent(rest));
    }
    const std::string second = upper(leadingIdent(after));
    if ((second == "EQU" || second == "SET" || second == "MACRO") && isWordEnd(after, second.size())) return second;
    // A label without its colon at the start of the line.
    const std::string first = upper(ident);
    // "DONE ENDM" gives ENDM here. The second word has to be a directive: "DONE NOP" gives DONE,
    // which does no harm, as the callers compare the result with directive words only.
    if (!code.empty() && !std::isspace(static_cast<unsigned char>(code[0])) && !isMnemonic(first) &&
        !directiveNames().count(first) && directiveNames().count(second))
        return second;
    return first;
}

// The text of a string operand ("text" or 'text'); false if it is none.
bool quotedText(std::string_view s, std::string& out) {
    s = trim(s);
    return stringItem(s, out);
}

// Appends suffix to the names (outside quotes and comments) that are in names
// (upper case); names match without regard to case.
std::string renameWords(std::string_view text, const std::set<std::string>& names, const std::string& suffix) {
    std::string out;
    out.reserve(text.size() + 16);
    char quote = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            ++i;
        } else if (c == ';') {
            out.append(text.substr(i));
            break;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < text.size() && isIdentChar(text[i])) out += text[i++];
        } else if (isIdentStart(c) ||
                   (c == '$' && i + 2 < text.size() && text[i + 1] == '$' && isIdentStart(text[i + 2]))) {
            // A name is taken whole, so LOOP2 stays as it is when only LOOP is in names. Numbers
            // were copied as one run by the branch above, so the letters in 0FFH cannot match a
            // label.
            const size_t start = i;
            if (c == '$') i += 2;
            while (i < text.size() && isIdentChar(text[i])) ++i;
            const std::string_view word = text.substr(start, i - start);
            out.append(word);
            // The written case is kept: Loop with the suffix #3 becomes Loop#3, which keyOf later
            // turns into LOOP#3.
            if (names.count(upper(word))) out += suffix;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Substitutes macro arguments: a parameter is a run of letters and digits
// (so an underscore or a dot separates it from its neighbours, as in
// part1_part2), matched without regard to case, inside strings too.
std::string substituteParameters(std::string_view text, const std::unordered_map<std::string, std::string>& args) {
    if (args.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    size_t i = 0;
    // Words are replaced only in front of the comment; the comment is copied unchanged at the end.
    const size_t comment = stripComment(text).size();
    while (i < comment) {
        if (!std::isalnum(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        const size_t start = i;
        while (i < comment && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view word = text.substr(start, i - start);
        // A run that begins with a digit is not looked up, so a parameter named H leaves 10H
        // alone.
        auto it = std::isdigit(static_cast<unsigned char>(word[0])) ? args.end() : args.find(upper(word));
        // The value goes straight to the output and is not scanned again, so an argument that
        // contains the name of another parameter stays as it was passed.
        if (it != args.end()) out += it->second;
        else out.append(word);
    }
    out.append(text.substr(comment));
    return out;
}

// The labels a block of lines defines ("name:" at a line's start), upper case.
std::vector<std::string> definedLabels(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        std::string_view rest = trim(l);
        const std::string_view ident = leadingIdent(rest);
        if (ident.empty()) continue;
        const std::string_view after = trim(rest.substr(ident.size()));
        // ':=' gives a name a SET value and defines no label, so it is left out.
        if (!after.empty() && after[0] == ':' && (after.size() == 1 || after[1] != '=')) out.push_back(upper(ident));
    }
    return out;
}

// Carries one source through one run. The source is kept as a view and the options as a reference,
// so both must outlive the object.
class Assembler {
public:
    Assembler(std::string_view source, const AssemblyOptions& options) : options(options) {
        auto main = std::make_unique<SourceFile>();
        main->path = options.fileName;
        main->text = source;
        main->identity = options.identity;
        // A UTF-8 byte-order mark is no part of the first line.
        if (main->text.substr(0, 3) == "\xEF\xBB\xBF") main->text.remove_prefix(3);
        // File 0, frame 0 and the first reader all stand for the main source. chain and include
        // rely on that index to know where to stop.
        files.push_back(std::move(main));
        frames.push_back(Frame{});
        Reader r;
        r.frame = 0;
        r.file = 0;
        readers.push_back(std::move(r));
    }

    // Call it once, as it moves the result out. resolveEquates has to come between the passes: by
    // then all labels are known, and pass two finds each EQU with a value or marked as failed.
    Assembly run() {
        passOne();
        resolveEquates();
        passTwo();
        finish();
        return std::move(result);
    }

private:
    // Warnings share this list with the errors, so that finish can bring both into source order
    // with one sort.
    struct Error {
        uint64_t order;
        Where where;
        std::string message;
        bool warning = false;
    };

    // One source of lines: a file, or the lines of a macro expansion or of a
    // REPT block (made again for each pass, with labels of their own).
    struct Reader {
        // Selects where lines come from: false reads files[file] at pos, true takes them from
        // lines at next.
        bool expansion = false;
        int frame = 0;
        int file = 0;
        size_t pos = 0;
        int line = 0;
        std::vector<BodyLine> lines;
        size_t next = 0;
        // Conditions below this depth belong to outer readers. An ELSE or ENDIF read here cannot
        // reach them, and what lies above is cut off when the reader ends.
        size_t conditionBase = 0;  // the IF nesting when it started
        std::shared_ptr<const Macro> repeatBody;
        // Passes not yet made. It stays 0 for a macro call, whose lines are made once by
        // callMacro, so that reader ends with its last line.
        int64_t passesLeft = 0;
    };

    // A MACRO or REPT block being read up to its ENDM.
    struct Collecting {
        bool active = false;
        bool repeat = false;
        // Open blocks, counting this one. The ENDM that brings it to 0 ends the block; those
        // before it belong to blocks inside and stay in the body.
        int depth = 0;
        // The size of readers when the block began. endReader compares it to see that a block is
        // still open in the reader about to end.
        size_t readerLevel = 0;
        int64_t count = 0;
        // For REPT, IRP and IRPC the word itself, used in messages. Empty for a macro whose
        // definition was refused: its body is still read up to ENDM and then dropped.
        std::string name;
        std::shared_ptr<Macro> macro;
    };

    // One listing line: its text, where it came from, and what became of it.
    struct ListLine {
        // An offset rather than a view, because listingText may move in memory as it grows.
        size_t textOffset;
        uint32_t textLength;
        int frame;
        int statement;        // -1: none
        uint32_t blanks = 0;  // a run of this many empty lines (no text)
        bool hasValue = false;
        int64_t value = 0;  // SET: the value it gave
    };

    const AssemblyOptions& options;
    std::vector<std::unique_ptr<SourceFile>> files;
    std::vector<Frame> frames;
    std::vector<Reader> readers;
    std::vector<Condition> conditions;
    Collecting collecting;
    std::unordered_map<std::string, std::shared_ptr<const Macro>> macros;
    std::vector<Statement> statements;
    std::map<std::string, Symbol> symbols;
    std::vector<std::string> labelScopes;  // keys of the labels .NAME may belong to, in order
    int tempCounter = 0;
    int backwardLabels = 0;  // nameless - and / labels so far
    int forwardLabels = 0;   // nameless + and / labels so far
    // Numbers the expansions that define labels of their own; it supplies the n of NAME#n.
    uint64_t expansions = 0;
    std::vector<Error> errors;
    // Counts the lines of all readers, empty ones included. Besides serving the limit, its value
    // is the order stored in each line's context.
    uint64_t linesRead = 0;
    uint64_t linesExpanded = 0;
    // Errors only. Warnings go into the same list without being counted.
    size_t errorCount = 0;
    uint64_t bytesRead = 0;
    bool stopped = false;
    Context current;            // the context names are looked up in
    bool finalValues = false;   // after pass one: labels complete, failures final
    Symbol* pending = nullptr;  // an EQU an evaluation needs first
    bool circular = false;      // the failure of a resolution was a circular definition
    std::string listingText;
    std::vector<ListLine> listLines;

    // Assembled bytes in 4 KB pages, allocated as code reaches them.
    struct Page {
        uint8_t bytes[4096];
        // Kept apart from the bytes because a stored 0 is assembled code too. emit uses it to find
        // an address written twice, finish to find the segments.
        bool used[4096];
    };
    std::vector<std::unique_ptr<Page>> pages = std::vector<std::unique_ptr<Page>>(addressLimit / 4096);

    // The upper bits pick the page and the low 12 the byte in it: 12345H is byte 345H of page 12H.
    // a must be below addressLimit, as the table ends there.
    bool isUsed(uint32_t a) const {
        const auto& p = pages[a >> 12];
        return p && p->used[a & 0xFFF];
    }
    uint8_t byteAt(uint32_t a) const {
        const auto& p = pages[a >> 12];
        return p ? p->bytes[a & 0xFFF] : 0;
    }
    void store(uint32_t a, uint8_t v) {
        auto& p = pages[a >> 12];
        // make_unique clears the page, so its used flags start out false.
        if (!p) p = std::make_unique<Page>();
        p->bytes[a & 0xFFF] = v;
        p->used[a & 0xFFF] = true;
    }
    Assembly result;

    // ------------------------------------------------------------ messages

    // After errorLimit errors the assembly stops: a runaway source (a macro
    // that calls itself twice) could otherwise make errors without end.
    void error(const Where& w, uint64_t order, const std::string& message) {
        if (errorCount >= errorLimit) return;
        errors.push_back({order, w, message});
        // The error that brings the count to 1000 is kept and the closing message follows it
        // uncounted, so at most 1001 are reported.
        if (++errorCount == errorLimit) {
            errors.push_back(
                {order, w, "more than " + std::to_string(errorLimit) + " errors; the assembly stops here"});
            // This ends pass one through nextLine; passTwo looks at errorCount itself.
            stopped = true;
        }
    }
    void error(const Statement& st, const std::string& message) { error(st.where, st.context.order, message); }
    // A warning neither moves errorCount nor makes finish clear result.ok.
    void warning(const Statement& st, const std::string& message) {
        errors.push_back({st.context.order, st.where, message, true});
    }

    std::string place(const Where& w) const { return files[w.file]->path + ":" + std::to_string(w.line); }

    // The way a line was reached: "(in macro M called at a.asm:4, included from b.asm:2)".
    std::string chain(int frame) const {
        std::string out;
        int hops = 0;
        while (frame != 0) {
            const Frame& f = frames[frame];
            // Eight frames are written out and the rest become "...", so an error deep in a macro
            // that calls itself still gives a message of readable length.
            if (++hops > 8) {
                out += out.empty() ? "" : ", ";
                out += "...";
                while (frames[frame].kind != Frame::Kind::Source && frame != 0) frame = frames[frame].call.frame;
                break;
            }
            out += out.empty() ? "" : ", ";
            switch (f.kind) {
                case Frame::Kind::Macro: out += "in macro " + f.name + " called at " + place(f.call); break;
                case Frame::Kind::Repeat: out += "in " + f.name + " at " + place(f.call); break;
                default: out += "included from " + place(f.call); break;
            }
            frame = f.call.frame;
        }
        return out.empty() ? out : " (" + out + ")";
    }

    std::string format(const Error& e) const { return place(e.where) + ": " + e.message + chain(e.where.frame); }

    // ------------------------------------------------------------ names

    // The symbol-table key of a name as written at a line: $$NAME gets the
    // counter of the line, .NAME the label it follows.
    std::string keyOf(std::string_view written, const Context& c) const {
        std::string u = upper(written);
        if (u.size() > 2 && u[0] == '$' && u[1] == '$') return u + "#" + std::to_string(c.temp);
        // With START and LOOP in labelScopes and a scope of 2, .X becomes LOOP.X. Before the first
        // label it stays .X.
        if (!u.empty() && u[0] == '.' && c.scope > 0) return labelScopes[static_cast<size_t>(c.scope) - 1] + u;
        return u;
    }

    // The value of a SET symbol at the current line: the last SET before it,
    // else (a reference ahead of every SET) the last one of all.
    int64_t setValue(const Symbol& s) const {
        // Finds the first SET behind the current line; the one before it holds. With SETs at
        // orders 10 and 20, a use at 15 gets the first value and one at 25 the second.
        auto it = std::upper_bound(s.history.begin(), s.history.end(), current.order,
                                   [](uint64_t o, const std::pair<uint64_t, int64_t>& h) { return o < h.first; });
        // Ahead of all SETs, as at order 5 in that example, the last value of all is taken.
        // history has at least one entry here, since passOne adds a value right after it defines
        // the symbol.
        if (it == s.history.begin()) return s.history.back().second;
        return std::prev(it)->second;
    }

    // evaluateExpression calls this for the names in a text. It reads current, so whoever starts
    // an evaluation must have set that first. An EQU that has no value yet is resolved here on
    // demand.
    bool lookup(const std::string& written, int64_t& value, std::string& err) {
        const std::string key = keyOf(written, current);
        auto it = symbols.find(key);
        if (it == symbols.end()) {
            err = "undefined label '" + written + "'";
            if (!finalValues) err += " (it must be defined before this line)";
            return false;
        }
        Symbol& s = it->second;
        switch (s.kind) {
            case SymbolKind::Label: value = s.value; return true;
            case SymbolKind::Set: value = setValue(s); return true;
            case SymbolKind::Equ: break;
        }
        switch (s.state) {
            case SymbolState::Resolved: value = s.value; return true;
            case SymbolState::Resolving:
                // Tells resolve that the failure is a circle, whose message is then handed to the
                // caller as it is instead of being reported at one of the symbols.
                circular = true;
                err = "circular definition of '" + key + "'";
                return false;
            case SymbolState::Failed:
                err = "'" + key + "' has no value (see its definition at " + place(s.where) + ")";
                return false;
            case SymbolState::Unresolved: break;
        }
        if (pending) {
            // Inside the resolution of another EQU: that one waits for this.
            pending = &s;
            // Failing here makes the running evaluation give up. resolve sees that pending has
            // changed, works out this symbol first and then evaluates the waiting text again. The
            // word is not shown to the user.
            err = "pending";
            return false;
        }
        return resolve(s, value, err);
    }

    // Resolves an EQU and the EQUs it depends on with a stack of its own, so
    // that a chain of any length takes time in proportion to its length.
    bool resolve(Symbol& root, int64_t& value, std::string& err) {
        // Each round switches current to the context of the symbol it evaluates, so the caller's
        // context has to be put back at the end, after a failure too.
        const Context saved = current;
        circular = false;
        // The top is evaluated; if it needs another EQU, that one goes on top. For A EQU B+1, B
        // EQU C+1, C EQU 5 the stack grows to A, B, C; then C gives 5, B evaluated again gives 6,
        // and A gives 7.
        std::vector<Symbol*> stack{&root};
        root.state = SymbolState::Resolving;
        bool ok = true;
        while (!stack.empty()) {
            Symbol* s = stack.back();
            // Its address serves as a sign: pending pointing here means that a resolution is
            // running and has not met an unresolved EQU. If pending points elsewhere after the
            // evaluation, that symbol is needed first.
            Symbol marker;
            pending = &marker;
            current = s->context;
            int64_t v = 0;
            std::string e;
            const bool done = evaluate(s->expr, v, e);
            Symbol* needed = pending == &marker ? nullptr : pending;
            pending = nullptr;
            if (done) {
                s->value = v;
                s->state = SymbolState::Resolved;
                stack.pop_back();
                continue;
            }
            if (needed) {
                // Marked before the next round, so that a name leading back to it is seen as a
                // circle instead of being pushed a second time.
                needed->state = SymbolState::Resolving;
                stack.push_back(needed);
                continue;
            }
            // A real failure: the symbols that waited fail along with it; the
            // error is told once, where it lies.
            ok = false;
            // During pass one the missing name may still be defined further down, so the symbols
            // go back to Unresolved and can be tried again later. After pass one the failure is
            // final.
            for (Symbol* w : stack) w->state = finalValues ? SymbolState::Failed : SymbolState::Unresolved;
            // The caller reports err at the line it is working on. If the cause lies in a deeper
            // EQU, that line gets its own error here once pass one is over, and err just points to
            // it; before that, err carries the cause along.
            if (s == &root || circular) {
                err = e;
            } else {
                if (finalValues) error(s->where, s->context.order, e);
                err = "'" + s->name + "' has no value" + (finalValues ? " (see " + place(s->where) + ")" : ": " + e);
            }
            break;
        }
        current = saved;
        if (ok) value = root.value;
        return ok;
    }

    // Uses current as it stands, both for $ and for names. resolve sets it for each symbol;
    // statements go through evaluateAt.
    bool evaluate(std::string_view text, int64_t& value, std::string& err) {
        const SymbolLookup l = [this](const std::string& n, int64_t& v, std::string& e) { return lookup(n, v, e); };
        return evaluateExpression(text, l, current.dollar, value, err);
    }

    // Switches to the context of the statement before evaluating, and reports a failure there, so
    // a caller only has to stop when it gets false.
    bool evaluateAt(const Statement& st, std::string_view text, int64_t& value) {
        std::string err;
        current = st.context;
        if (evaluate(text, value, err)) return true;
        error(st, err);
        return false;
    }

    // The first definition stands: a second one is refused and changes nothing. Giving a SET name
    // a new value does not come through here, as passOne finds that symbol itself. The place and
    // the name are filled in here, so callers leave them empty.
    bool defineSymbol(const Statement& st, const std::string& key, Symbol sym) {
        if (isReservedName(key)) {
            error(st, "'" + key + "' is a register name");
            return false;
        }
        auto it = symbols.find(key);
        if (it != symbols.end()) {
            error(st, "'" + key + "' defined twice (first at " + place(it->second.where) + ")");
            return false;
        }
        sym.where = st.where;
        sym.name = key;
        symbols.emplace(key, std::move(sym));
        return true;
    }

    // A new non-temporary name: .NAME labels after a label belong to it, and
    // $$NAME labels start afresh.
    void noteDefinition(const std::string& key, bool label, Statement& st) {
        ++tempCounter;
        // EQU and SET names come with label false: they start a new range for $$NAME but do not
        // take over .NAME, so .X after a label still belongs to that label when an EQU stands
        // between them.
        if (label && key.find('.') == std::string::npos) labelScopes.push_back(key);
        // The line itself already sees the new scope: in "START: JP .X" the operand means START.X.
        st.context.scope = static_cast<int>(labelScopes.size());
        st.context.temp = tempCounter;
    }

    // ------------------------------------------------------------ lines

    // The next line to assemble; false at the end of the source.
    bool nextLine(std::string& text, Where& where) {
        // Asks the top reader until it gives a line. A spent reader is removed and the one below
        // goes on where it had stopped, which puts the lines of an include or expansion right
        // behind the line that called for them.
        while (!readers.empty() && !stopped) {
            Reader& r = readers.back();
            if (!r.expansion) {
                const std::string_view t = files[r.file]->text;
                // Inside a block being collected, empty lines take the ordinary way below, one by
                // one, because they belong to the body.
                if (!collecting.active) {
                    // Runs of empty lines in one sweep: nothing to assemble in them.
                    uint32_t empty = 0;
                    while (r.pos < t.size() &&
                           (t[r.pos] == '\n' || (t[r.pos] == '\r' && r.pos + 1 < t.size() && t[r.pos + 1] == '\n'))) {
                        r.pos += t[r.pos] == '\n' ? 1 : 2;
                        ++empty;
                    }
                    if (empty > 0) {
                        r.line += static_cast<int>(empty);
                        // countLine adds the last line of the run, so the total grows by empty.
                        linesRead += empty - 1;
                        if (!countLine({r.file, r.line, r.frame})) return false;
                        listBlank(r.frame, empty);
                        continue;
                    }
                }
                if (r.pos < t.size()) {
                    size_t end = t.find('\n', r.pos);
                    if (end == std::string_view::npos) end = t.size();
                    std::string_view l = t.substr(r.pos, end - r.pos);
                    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
                    // One past the line feed. After a last line without one this is size + 1,
                    // which the test above also takes as the end.
                    r.pos = end + 1;
                    ++r.line;
                    text.assign(l);
                    where = {r.file, r.line, r.frame};
                    return countLine(where);
                }
            } else {
                if (r.next < r.lines.size()) {
                    BodyLine& b = r.lines[r.next++];
                    // The text can be moved out, since a line is read once: startPass makes a new
                    // set of lines for each pass.
                    text = std::move(b.text);
                    where = {b.file, b.line, r.frame};
                    // Only lines from expansions count here; countLine then applies the limit on
                    // all lines together.
                    if (++linesExpanded > options.expandedLineLimit) {
                        error(where, linesRead,
                              "macro calls and REPT make more than " + std::to_string(options.expandedLineLimit) +
                                  " lines");
                        stopped = true;
                        return false;
                    }
                    return countLine(where);
                }
                // The next pass is made when the last one is used up, so a REPT with a large count
                // holds the lines of one pass at a time.
                if (r.passesLeft > 0) {
                    startPass(r);
                    continue;
                }
            }
            endReader();
        }
        return false;
    }

    // The step of linesRead made here also gives the line its order, so a line must pass through
    // once, before its context is built.
    bool countLine(const Where& w) {
        if (++linesRead <= lineLimit) return true;
        error(w, linesRead,
              "more than " + std::to_string(lineLimit) + " lines to assemble (INCLUDE, macros and REPT included)");
        stopped = true;
        return false;
    }

    void endReader() {
        Reader& r = readers.back();
        // A block has to end in the reader it began in. Otherwise it is reported and dropped here,
        // or the lines of the outer reader would go on being collected.
        if (collecting.active && collecting.readerLevel == readers.size()) {
            error(collecting.macro->where, linesRead,
                  (collecting.repeat ? collecting.name : std::string("MACRO")) + " without ENDM");
            collecting = Collecting{};
        }
        if (conditions.size() > r.conditionBase) {
            error(conditions[r.conditionBase].where, linesRead, "IF without ENDIF");
            // Without this cut, an IF left open in an included file could switch off the rest of
            // the file that included it. The error names the outermost one left open.
            conditions.resize(r.conditionBase);
        }
        readers.pop_back();
    }

    // The labels of every expansion and REPT pass are its own: NAME#n.
    std::vector<BodyLine> localise(std::vector<BodyLine> lines) {
        std::vector<std::string> texts;
        texts.reserve(lines.size());
        for (const BodyLine& b : lines) texts.push_back(b.text);
        const std::vector<std::string> labels = definedLabels(texts);
        // Lines without labels stay as they are and use up no number.
        if (labels.empty()) return lines;
        // Names defined in these lines are the ones renamed, so a body can still refer to labels
        // outside it. If this is the fourth set of lines with labels, LOOP: and a jump to LOOP
        // become LOOP#4: and a jump to LOOP#4.
        const std::string suffix = "#" + std::to_string(++expansions);
        const std::set<std::string> names(labels.begin(), labels.end());
        for (BodyLine& b : lines) b.text = renameWords(b.text, names, suffix);
        return lines;
    }

    void startPass(Reader& r) {
        const Macro& body = *r.repeatBody;
        // A copy, since the body is needed unchanged for the passes to come.
        std::vector<BodyLine> lines = body.body;
        if (!body.params.empty()) {
            // IRP/IRPC: this pass's value for the name.
            const std::unordered_map<std::string, std::string> value = {
                {body.params[0], body.defaults[body.defaults.size() - static_cast<size_t>(r.passesLeft)]}};
            for (BodyLine& b : lines) b.text = substituteParameters(b.text, value);
        }
        // Lowered after its use as an index above: with three values, passesLeft of 3, 2 and 1
        // picks entries 0, 1 and 2.
        --r.passesLeft;
        r.lines = localise(std::move(lines));
        r.next = 0;
    }

    bool pushFrame(Frame f, const Statement& st) {
        // The reference holds only until the push_back below, which may move the vector. On false
        // no frame was added, and the caller must not add a reader either.
        const Frame& parent = frames[st.where.frame];
        f.call = st.where;
        f.includeDepth = parent.includeDepth + (f.kind == Frame::Kind::Include ? 1 : 0);
        f.expansionDepth = parent.expansionDepth + (f.kind == Frame::Kind::Include ? 0 : 1);
        if (f.includeDepth > includeDepthLimit) {
            error(st, "INCLUDE nested more than " + std::to_string(includeDepthLimit) + " deep");
            return false;
        }
        if (f.expansionDepth > expansionDepthLimit) {
            error(st, "macro calls and REPT nested more than " + std::to_string(expansionDepthLimit) +
                          " deep (a macro that calls itself without end?)");
            return false;
        }
        // Frames stay when their reader ends, because statements, errors and listing lines hold
        // indexes into them.
        frames.push_back(std::move(f));
        return true;
    }

    // The innermost condition is enough: skip enters an IF inside an inactive branch as inactive,
    // and its taken flag keeps it so.
    bool conditionActive() const { return conditions.empty() || conditions.back().active; }

    // ------------------------------------------------------------ parsing

    bool isOperation(const std::string& word) const {
        // The macros defined so far count, so the same line may be read differently before and
        // after a MACRO.
        return isMnemonic(word) || directiveNames().count(word) || macros.count(word);
    }

    // Splits a line into label, operation and operands; false means that an error was reported.
    // The forms are tried in a fixed order: nameless label, NAME:, a label without colon, '!',
    // NAME = and :=, EQU, SET or MACRO behind a name, then macro call, directive and, failing all
    // these, instruction.
    bool parseStatement(const std::string& raw, Statement& st) {
        const std::string code = stripComment(raw);
        std::string_view rest = trim(code);
        if ((st.nameless = namelessLabel(rest))) rest = trim(rest.substr(1));
        std::string_view ident = leadingIdent(rest);
        if (!ident.empty()) {
            std::string_view after = trim(rest.substr(ident.size()));
            if (!after.empty() && after[0] == ':' && (after.size() == 1 || after[1] != '=')) {
                st.label = std::string(ident);
                rest = trim(after.substr(1));
                ident = leadingIdent(rest);
            }
        }
        // A name at the very start of the line without a colon is a label
        // too, as the established assembler has it, where it is no
        // mnemonic, directive or macro and one of those follows it.
        if (st.label.empty() && !ident.empty() && !code.empty() && !std::isspace(static_cast<unsigned char>(code[0])) &&
            ident.size() < rest.size() && std::isspace(static_cast<unsigned char>(rest[ident.size()])) &&
            !isOperation(upper(ident))) {
            // rest is trimmed and longer than ident, so at least one character is left and
            // after[0] can be read.
            const std::string_view after = trim(rest.substr(ident.size()));
            const std::string second = upper(leadingIdent(after[0] == '!' ? after.substr(1) : after));
            // In front of EQU, SET and MACRO the first word is the name they define, not a label
            // for the address, so it is left for the code below.
            if (isOperation(second) && second != "EQU" && second != "SET" && second != "MACRO" &&
                isWordEnd(after[0] == '!' ? after.substr(1) : after, second.size())) {
                st.label = std::string(ident);
                rest = after;
                ident = leadingIdent(rest);
            }
        }
        // A label by itself is a complete line; the directive stays None.
        if (rest.empty()) return true;
        if (rest[0] == '!' && rest.size() > 1 && isIdentStart(rest[1])) {
            st.noMacro = true;
            rest.remove_prefix(1);
            ident = leadingIdent(rest);
        }
        if (ident.empty()) {
            error(st, "expected a mnemonic: '" + std::string(rest) + "'");
            return false;
        }
        std::string_view after = trim(rest.substr(ident.size()));
        // Something joined to the word, as in "NOP,5", is refused here. ':' and '=' pass, for the
        // assignments below.
        if (ident.size() < rest.size() && !std::isspace(static_cast<unsigned char>(rest[ident.size()])) &&
            rest[ident.size()] != ':' && rest[ident.size()] != '=') {
            error(st, "expected a mnemonic: '" + std::string(rest) + "'");
            return false;
        }
        // NAME EQU expr, NAME SET expr, NAME MACRO params, NAME := expr
        const std::string second = upper(leadingIdent(after));
        const bool assign = after.substr(0, 2) == ":=";
        // "==" is kept out, so NAME == X does not define anything.
        const bool equals = !after.empty() && after[0] == '=' && after.substr(0, 2) != "==";
        if (equals) {
            if (!st.label.empty()) {
                error(st, "= with both a label and a name");
                return false;
            }
            st.directive = Directive::Equ;
            st.mnemonic = "EQU";
            st.name = std::string(ident);
            st.operands = {std::string(trim(after.substr(1)))};
            return true;
        }
        if (assign || ((second == "EQU" || second == "SET" || second == "MACRO") && isWordEnd(after, second.size()))) {
            if (!st.label.empty()) {
                error(st, (assign ? std::string(":=") : second) + " with both a label and a name");
                return false;
            }
            // For := the second word is empty, as the text begins with a colon, so the last choice
            // gives Set.
            st.directive = second == "EQU" ? Directive::Equ : second == "MACRO" ? Directive::Macro : Directive::Set;
            st.mnemonic = assign ? "SET" : second;
            st.name = std::string(ident);
            const std::string_view value = trim(after.substr(assign ? 2 : second.size()));
            if (st.directive == Directive::Macro) {
                bool ok = true;
                if (!value.empty()) st.operands = splitOperands(value, ok);
            } else {
                st.operands = {std::string(value)};
            }
            return true;
        }
        st.mnemonic = upper(ident);
        // Macros come before mnemonics, so a macro may replace an instruction, and its body can
        // reach the real one with !NAME. Directives cannot be hidden in this way, as defineMacro
        // refuses their names.
        if (!st.noMacro && macros.count(st.mnemonic)) {
            st.directive = Directive::Call;
            bool ok = true;
            if (!after.empty()) st.operands = splitOperands(after, ok);  // arguments may be empty
            return true;
        }
        const std::map<std::string, Directive>& directives = directiveNames();
        auto it = directives.find(st.mnemonic);
        st.directive = it == directives.end() ? Directive::Instruction : it->second;
        switch (st.directive) {
            case Directive::Error:
            case Directive::Warning:
            case Directive::Message:
            case Directive::Include:
            case Directive::If:
            case Directive::Elseif:
            case Directive::Ifdef:
            case Directive::Ifndef:
            case Directive::Ifb:
            case Directive::Ifnb:
            case Directive::Rept:
            case Directive::Irp:
            case Directive::Irpc:
                // One operand, taken whole (a message may hold commas).
                if (!after.empty()) st.operands = {std::string(after)};
                break;
            default: {
                bool ok = true;
                st.operands = splitOperands(after, ok);
                if (!ok) {
                    error(st, "empty operand");
                    return false;
                }
            }
        }
        // "NAME: EQU 5" arrives here, because the colon made NAME a label. It is moved to name, or
        // it would be defined as the address of the line as well.
        if (st.directive == Directive::Equ || st.directive == Directive::Set || st.directive == Directive::Macro) {
            if (st.label.empty()) {
                error(st, st.mnemonic + " needs a name");
                return false;
            }
            st.name = st.label;
            st.label.clear();
        }
        return true;
    }

    bool expectCount(const Statement& st, size_t count) {
        if (st.operands.size() == count) return true;
        error(st, st.mnemonic + " takes " + std::to_string(count) + " operand" + (count == 1 ? "" : "s"));
        return false;
    }

    // Selects the forms an instruction line can take; false with an error.
    bool selectForms(Statement& st) {
        // A matching alias replaces the line by its expansion: the word up to the first blank
        // becomes the mnemonic and the rest the operands. Without a match the line goes on as
        // written and is judged by the form table.
        if (st.mnemonic == "PUSHS" || st.mnemonic == "POPS") {
            for (const Alias& a : aliases()) {
                if (st.mnemonic == a.mnemonic && st.operands.size() == 1 && upper(st.operands[0]) == a.operand) {
                    std::string_view e = a.expansion;
                    st.mnemonic = std::string(e.substr(0, e.find(' ')));
                    bool ok = true;
                    st.operands = splitOperands(e.substr(e.find(' ') + 1), ok);
                    break;
                }
            }
        }
        st.parsed.resize(st.operands.size());
        for (size_t i = 0; i < st.operands.size(); ++i) {
            if (!parseOperand(st.operands[i], st.parsed[i])) {
                error(st, "bad operand '" + st.operands[i] + "'");
                return false;
            }
        }
        // relaxed serves the message alone: it notes that a form would fit but for the strict
        // check, so the error can name the order of the (PX..) and (PY..) operands. Such a form
        // does not become a candidate.
        bool known = false, relaxed = false;
        for (const InstructionForm& f : instructionForms()) {
            if (!f.mnemonic || st.mnemonic != f.mnemonic) continue;
            known = true;
            if (fitsForm(f, st.parsed, true)) st.candidates.push_back(&f);
            else if (fitsForm(f, st.parsed, false)) relaxed = true;
        }
        if (!known) {
            error(st, "unknown mnemonic '" + st.mnemonic + "'");
            return false;
        }
        if (st.candidates.empty()) {
            error(st, relaxed ? "(PX..) can only be the first and (PY..) only the second internal-RAM operand"
                              : "invalid operands for " + st.mnemonic);
            return false;
        }
        return true;
    }

    // Operands for encoding; values are evaluated only when evaluateValues.
    bool buildOperands(const Statement& st, bool evaluateValues, Operand* ops) {
        bool ok = true;
        auto value = [&](const std::string& text, int64_t& v) {
            // In pass one, labels further down have no value yet. The values stay 0, which is
            // enough to ask for the length.
            if (!evaluateValues) return;
            // The failure is noted and the loop goes on, so both operands of a line can report
            // their errors.
            if (!evaluateAt(st, text, v)) ok = false;
        };
        auto imem = [&](const ImemSyntax& s, Operand& op) {
            op.mode = s.mode;
            // This mode is complete without an expression.
            if (s.mode == BpIndex) return;
            int64_t v = 0;
            value(s.expr, v);
            // Negated as an unsigned number, because the smallest int64_t has no positive
            // counterpart and negating it directly would overflow.
            op.value = s.sign < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
        };
        // Callers pass an array of two, so further operands must not be written.
        for (size_t i = 0; i < st.parsed.size() && i < 2; ++i) {
            const ParsedOperand& p = st.parsed[i];
            Operand& op = ops[i];
            op = Operand{};
            op.reg = p.reg;
            op.pointer = p.pointer;
            switch (p.syntax) {
                case Syntax::Register: break;
                case Syntax::Value:
                case Syntax::MemAbsolute: value(p.expr, op.value); break;
                case Syntax::Imem: imem(p.imem, op); break;
                case Syntax::MemRegister:
                case Syntax::MemImem:
                    if (p.syntax == Syntax::MemImem) imem(p.imem, op);
                    if (!p.displacement.empty()) value(p.displacement, op.displacement);
                    break;
            }
        }
        return ok;
    }

    // ------------------------------------------------------------ files

    // The file an INCLUDE or BINCLUDE names, relative to the including file;
    // a name without an extension is tried with .inc first.
    std::vector<std::string> candidatesFor(const Statement& st, const std::string& name) const {
        namespace fs = std::filesystem;
        fs::path p(name);
        // A relative name starts from the folder of the file the line was written in. For a line
        // of a macro that is the file of the macro body, not that of the call. In src/a.asm the
        // name "defs" gives src/defs.inc, then src/defs.
        if (p.is_relative()) {
            const fs::path folder = fs::path(files[st.where.file]->path).parent_path();
            if (!folder.empty()) p = folder / p;
        }
        std::vector<std::string> out;
        if (!fs::path(name).has_extension()) out.push_back(p.string() + ".inc");
        out.push_back(p.string());
        return out;
    }

    // Reads an INCLUDE or BINCLUDE file; -1 with an error.
    int readFile(const Statement& st, const std::string& name) {
        std::string why;
        for (const std::string& path : candidatesFor(st, name)) {
            FileIdentity id;
            if (!identifyFile(path, id)) {
                if (why.empty()) why = "no such file";
                continue;
            }
            // A file read before is read once (an INCLUDE of a file of macros in many places).
            for (size_t k = 0; k < files.size(); ++k)
                if (files[k]->identity == id) return static_cast<int>(k);
            auto f = std::make_unique<SourceFile>();
            InputFile scratch;
            why = readInputFile(path, fileLimit, scratch);
            // A file that is there but cannot be read ends the search with its own reason; the
            // next candidate is tried only when a file was not found.
            if (!why.empty()) break;
            bytesRead += scratch.content.size();
            if (bytesRead > readLimit) {
                error(st, "the files read come to more than " + std::to_string(readLimit >> 20) + " MiB");
                stopped = true;
                return -1;
            }
            f->path = path;
            f->content = std::move(scratch.content);
            // Set after the move, so that the view points at the string held in f and not at the
            // one in scratch.
            f->text = f->content;
            f->identity = scratch.identity;
            // Reached once per file, however many lines name it, since a file seen before returns
            // above.
            result.included.push_back({path, f->identity});
            files.push_back(std::move(f));
            return static_cast<int>(files.size() - 1);
        }
        error(st, "cannot read " + name + ": " + why);
        return -1;
    }

    void include(Statement& st) {
        std::string name;
        if (st.operands.empty()) {
            error(st, "INCLUDE needs a file name");
            return;
        }
        // The quotes around the name are optional.
        if (!quotedText(st.operands[0], name)) name = std::string(trim(st.operands[0]));
        const int file = readFile(st, name);
        if (file < 0) return;
        // A file that is already being read, here or further out, is a loop.
        std::vector<std::string> chainNames{files[file]->path};
        // Walks outwards from the including line to the main source, through macro and REPT frames
        // too, so a loop that leads through a macro is found as well.
        for (int f = st.where.frame;; f = frames[f].call.frame) {
            // Macro and REPT frames read no file and give -1; frame 0 reads file 0.
            const int reading = frames[f].kind == Frame::Kind::Include ? frames[f].file : f == 0 ? 0 : -1;
            if (reading >= 0) {
                chainNames.push_back(files[reading]->path);
                // Files are compared by identity, so two spellings of one path count as the same
                // file. A default identity says nothing about the file and is not taken as a
                // match.
                if (files[reading]->identity == files[file]->identity && files[file]->identity != FileIdentity{}) {
                    std::string text;
                    // The names were gathered from the inside outwards, so they are joined in
                    // reverse: a.asm -> b.inc -> a.asm.
                    for (auto it = chainNames.rbegin(); it != chainNames.rend(); ++it)
                        text += (text.empty() ? "" : " -> ") + *it;
                    error(st, "INCLUDE loop: " + text);
                    return;
                }
            }
            if (f == 0) break;
        }
        Frame fr;
        fr.kind = Frame::Kind::Include;
        fr.name = files[file]->path;
        fr.file = file;
        if (!pushFrame(fr, st)) return;
        Reader r;
        r.frame = static_cast<int>(frames.size() - 1);
        r.file = file;
        // The IFs open at this point belong to the including file; the new reader must leave them
        // alone.
        r.conditionBase = conditions.size();
        readers.push_back(std::move(r));
    }

    void binclude(Statement& st) {
        std::string name;
        if (st.operands.empty() || st.operands.size() > 3) {
            error(st, "BINCLUDE takes a file name, an offset and a length");
            st.failed = true;
            return;
        }
        if (!quotedText(st.operands[0], name)) name = std::string(trim(st.operands[0]));
        int64_t offset = 0, length = -1;
        if (st.operands.size() > 1 && !evaluateAt(st, st.operands[1], offset)) return fail(st);
        if (st.operands.size() > 2 && !evaluateAt(st, st.operands[2], length)) return fail(st);
        const int file = readFile(st, name);
        if (file < 0) return fail(st);
        const int64_t size = static_cast<int64_t>(files[file]->text.size());
        // Without a length the rest of the file is taken: offset 90 in a file of 100 bytes gives
        // 10. A negative length written in the source does the same.
        if (length < 0) length = size - offset;
        if (offset < 0 || offset > size || length < 0 || length > size - offset) {
            error(st, "BINCLUDE offset and length lie outside " + files[file]->path + " (" + std::to_string(size) +
                          " bytes)");
            return fail(st);
        }
        st.binFile = file;
        st.binOffset = static_cast<uint32_t>(offset);
        st.length = static_cast<uint32_t>(length);
    }
    void fail(Statement& st) { st.failed = true; }

    // ------------------------------------------------------------ macros

    void defineMacro(Statement& st) {
        const std::string name = upper(st.name);
        auto m = std::make_shared<Macro>();
        m->where = st.where;
        bool ok = true;
        if (directiveNames().count(name)) {
            error(st, "'" + name + "' is a directive; a macro cannot take its name");
            ok = false;
        } else if (macros.count(name)) {
            error(st, "macro " + name + " defined twice (first at " + place(macros[name]->where) + ")");
            ok = false;
        }
        // Each operand is NAME or NAME=default. Names are held to letters and digits because
        // substituteParameters looks for just such runs and would not find any other.
        for (const std::string& p : st.operands) {
            const size_t eq = p.find('=');
            const std::string param = upper(trim(std::string_view(p).substr(0, eq)));
            bool valid = !param.empty() && std::isalpha(static_cast<unsigned char>(param[0]));
            for (char c : param)
                if (!std::isalnum(static_cast<unsigned char>(c))) valid = false;
            if (!valid) {
                error(st, "bad macro parameter '" + p + "' (letters and digits only)");
                ok = false;
                continue;
            }
            m->params.push_back(param);
            m->defaults.push_back(eq == std::string::npos ? std::string()
                                                          : std::string(trim(std::string_view(p).substr(eq + 1))));
        }
        // Collecting starts after an error too, as the body would otherwise be assembled as
        // ordinary lines. The empty name makes collect drop it at its ENDM.
        collecting = Collecting{};
        collecting.active = true;
        collecting.depth = 1;
        collecting.readerLevel = readers.size();
        collecting.name = ok ? name : std::string();
        collecting.macro = m;
    }

    // A line inside MACRO/REPT ... ENDM; the block ends at its own ENDM.
    void collect(const std::string& text, const Where& w) {
        const std::string op = operationOf(text);
        // Blocks inside this one raise the depth, so that their ENDM does not end it.
        if (op == "MACRO" || op == "REPT" || op == "IRP" || op == "IRPC" || op == "WHILE") ++collecting.depth;
        if (op == "ENDM" && --collecting.depth == 0) {
            // The block is taken over and collecting cleared, so that the next line read is
            // assembled again.
            Collecting done = std::move(collecting);
            collecting = Collecting{};
            if (done.repeat) startRepeat(done);
            else if (!done.name.empty()) macros[done.name] = std::move(done.macro);
            return;
        }
        // Stored as written, lines of inner blocks and their ENDM included; they are first parsed
        // when an expansion brings them up.
        collecting.macro->body.push_back({text, w.file, w.line});
    }

    void startRepeat(Collecting& done) {
        // A count of 0 or less makes no pass at all, which is also how a REPT with a bad count
        // ends.
        if (done.count <= 0 || done.macro->body.empty()) return;
        // Carries just the place and order of the block, which is what pushFrame needs for the
        // parent frame and for its errors.
        Statement at;
        at.where = done.macro->where;
        at.context.order = linesRead;
        Frame f;
        f.kind = Frame::Kind::Repeat;
        f.name = done.name;
        if (!pushFrame(f, at)) return;
        Reader r;
        r.expansion = true;
        r.frame = static_cast<int>(frames.size() - 1);
        r.conditionBase = conditions.size();
        r.repeatBody = std::move(done.macro);
        // The reader starts without lines, so nextLine finds it used up at once and calls
        // startPass for the first pass.
        r.passesLeft = done.count;
        readers.push_back(std::move(r));
    }

    void callMacro(Statement& st) {
        const std::shared_ptr<const Macro> m = macros.at(st.mnemonic);
        std::unordered_map<std::string, std::string> args;
        // Each parameter starts with its default; the arguments then write over it.
        for (size_t k = 0; k < m->params.size(); ++k) args[m->params[k]] = m->defaults[k];
        bool keywords = false;
        size_t position = 0;
        std::string all;
        for (const std::string& a : st.operands) {
            all += (all.empty() ? "" : ",") + a;
            const std::string_view ident = leadingIdent(a);
            const std::string_view rest = trim(std::string_view(a).substr(ident.size()));
            // NAME=value is a keyword argument only if NAME is a parameter; with an unknown name
            // the text counts as positional. "==" is left to expressions.
            if (!ident.empty() && !rest.empty() && rest[0] == '=' && (rest.size() == 1 || rest[1] != '=') &&
                args.count(upper(ident)) &&
                std::find(m->params.begin(), m->params.end(), upper(ident)) != m->params.end()) {
                args[upper(ident)] = std::string(trim(rest.substr(1)));
                keywords = true;
                continue;
            }
            if (keywords) {
                error(st, "a positional argument after a keyword argument");
                return;
            }
            if (position >= m->params.size()) {
                error(st, "macro " + st.mnemonic + " takes " + std::to_string(m->params.size()) + " argument" +
                              (m->params.size() == 1 ? "" : "s"));
                return;
            }
            // An empty argument keeps the default but uses up its place: in "M ,5" the 5 goes to
            // the second parameter.
            if (!a.empty()) args[m->params[position]] = a;
            ++position;
        }
        // Counts keyword arguments as well. emplace does not overwrite, so a parameter that bears
        // one of these two names keeps its own value.
        args.emplace("ARGCOUNT", std::to_string(st.operands.size()));
        args.emplace("ALLARGS", all);
        Frame f;
        f.kind = Frame::Kind::Macro;
        f.name = st.mnemonic;
        if (!pushFrame(f, st)) return;
        // A copy, since the macro keeps its body for later calls.
        std::vector<BodyLine> lines = m->body;
        for (BodyLine& b : lines) b.text = substituteParameters(b.text, args);
        Reader r;
        r.expansion = true;
        r.frame = static_cast<int>(frames.size() - 1);
        r.conditionBase = conditions.size();
        // Comes after the substitution, so that a label built from an argument is local too: with
        // N as 5, L_N: first becomes L_5: and then gets its number.
        r.lines = localise(std::move(lines));
        readers.push_back(std::move(r));
    }

    // EXITM: the innermost macro expansion or REPT ends here.
    void exitMacro(const Statement& st) {
        // Searches down from the top. An include opened inside the expansion lies above it and is
        // closed along with it.
        size_t k = readers.size();
        while (k > 0 && !readers[k - 1].expansion) --k;
        if (k == 0) {
            error(st, "EXITM outside a macro or REPT");
            return;
        }
        // EXITM mostly stands inside an IF whose ENDIF will now not be read, so the conditions
        // opened since the expansion began are dropped. The min keeps resize from making the list
        // longer.
        conditions.resize(std::min(conditions.size(), readers[k - 1].conditionBase));
        // Removes the reader itself too, and with it the REPT passes still to come.
        readers.resize(k - 1);
    }

    // ------------------------------------------------------------ conditions

    bool condition(Statement& st, bool& value) {
        // After an error the value stays false, so a condition that cannot be worked out leaves
        // its branch off.
        value = false;
        if (st.directive == Directive::Ifb || st.directive == Directive::Ifnb) {
            // Whether the text (a macro argument, mostly) is blank.
            const bool blank = st.operands.empty() || trim(st.operands[0]).empty();
            // True when blank agrees with the directive: blank text gives true for IFB and false
            // for IFNB, other text the reverse.
            value = blank == (st.directive == Directive::Ifb);
            return true;
        }
        if (st.directive == Directive::Ifdef || st.directive == Directive::Ifndef) {
            const std::string name = st.operands.empty() ? std::string() : std::string(trim(st.operands[0]));
            // The whole text has to be one name; "A+1" or nothing at all is refused.
            if (leadingIdent(name) != name || name.empty()) {
                error(st, st.mnemonic + " needs a name");
                return false;
            }
            // Asked in pass one, so this sees the names defined above the line. Macros are in a
            // table of their own and do not count.
            const bool defined = symbols.count(keyOf(name, st.context)) != 0;
            value = defined == (st.directive == Directive::Ifdef);
            return true;
        }
        if (st.operands.empty()) {
            error(st, st.mnemonic + " needs an expression");
            return false;
        }
        int64_t v = 0;
        if (!evaluateAt(st, st.operands[0], v)) return false;
        value = v != 0;
        return true;
    }

    void conditional(Statement& st) {
        switch (st.directive) {
            case Directive::If:
            case Directive::Ifdef:
            case Directive::Ifndef:
            case Directive::Ifb:
            case Directive::Ifnb: {
                bool v = false;
                // The return value is not needed: after an error v is false, and the condition is
                // entered all the same so that its ENDIF finds a partner.
                condition(st, v);
                // parentActive is true because a line comes here only from an active branch; IFs
                // in an inactive one are entered by skip.
                conditions.push_back({true, v, v, false, st.where});
                break;
            }
            case Directive::Elseif:
            case Directive::Else: {
                // An IF opened by an outer reader is out of reach: a macro cannot close or turn
                // round the condition of its caller.
                if (conditions.size() <= readers.back().conditionBase) {
                    error(st, st.mnemonic + " without IF");
                    break;
                }
                Condition& c = conditions.back();
                if (c.sawElse) {
                    error(st, st.mnemonic + " after ELSE (the IF at " + place(c.where) + ")");
                    c.active = false;
                    break;
                }
                // An ELSEIF without an expression acts as ELSE, so no further branch may follow
                // it.
                if (st.directive == Directive::Else || st.operands.empty()) c.sawElse = true;
                // Nothing is evaluated in this case, so an ELSEIF behind the branch that was taken
                // may use names that are not defined.
                if (!c.parentActive || c.taken) {
                    c.active = false;
                    break;
                }
                bool v = true;
                if (!c.sawElse) {
                    Statement probe = st;
                    probe.directive = Directive::If;
                    condition(probe, v);
                }
                c.active = v;
                c.taken = v;
                break;
            }
            case Directive::Endif:
                if (conditions.size() <= readers.back().conditionBase) error(st, "ENDIF without IF");
                else conditions.pop_back();
                break;
            default: break;
        }
    }

    // A line of a branch that is not assembled: only the nesting counts.
    void skip(const std::string& text, Statement& st) {
        const std::string op = operationOf(text);
        if (op == "IF" || op == "IFDEF" || op == "IFNDEF" || op == "IFB" || op == "IFNB") {
            // taken is set from the start, so an ELSE in this inner IF cannot switch lines on
            // while the outer branch is off.
            conditions.push_back({false, false, true, false, st.where});
        } else if (op == "ELSEIF" || op == "ELSE" || op == "ENDIF") {
            // Parsed in full, since an ELSEIF may need its expression.
            if (!parseStatement(text, st)) return;
            conditional(st);
        }
    }

    // ------------------------------------------------------------ pass one

    void listLine(const std::string& text, const Where& w, int statement, bool hasValue = false, int64_t value = 0) {
        if (!options.listing) return;
        // The offset is the length before the text is appended below.
        listLines.push_back(
            {listingText.size(), static_cast<uint32_t>(text.size()), w.frame, statement, 0, hasValue, value});
        listingText += text;
    }

    // Empty lines are listed as runs, a few bytes for any number.
    void listBlank(int frame, uint32_t count = 1) {
        if (!options.listing) return;
        // A run goes on only in the same frame, because the nesting mark differs between frames,
        // and only while the sum fits its 32-bit count.
        if (listLines.empty() || listLines.back().blanks == 0 || listLines.back().frame != frame ||
            listLines.back().blanks > UINT32_MAX - count)
            listLines.push_back({listingText.size(), 0, frame, -1, 0});
        listLines.back().blanks += count;
    }

    // An operand -, --, --- (the last, second and third last - or / label)
    // or +, ++, +++ (the next ones of + or /) becomes that label's name.
    void nameNameless(const Statement& st, std::string& operand) {
        const std::string_view o = trim(operand);
        if (o.empty() || o.size() > 3 || (o[0] != '-' && o[0] != '+') ||
            o.find_first_not_of(o[0]) != std::string_view::npos)
            return;
        const int n = static_cast<int>(o.size());
        if (o[0] == '-') {
            // The labels are numbered from 0: with five so far, - means __BACK#4 and --- means
            // __BACK#2.
            if (n > backwardLabels) {
                error(st, "no nameless label " + std::string(o) + " before this line");
                return;
            }
            operand = "__BACK#" + std::to_string(backwardLabels - n);
        } else {
            // forwardLabels is the number the next + or / label will get: with five so far, +
            // means __FWD#5 and ++ means __FWD#6. If that label does not come, pass two reports
            // the name as undefined.
            operand = "__FWD#" + std::to_string(forwardLabels + n - 1);
        }
    }

    // Strictly line by line, as a line can change how the next one is read: a condition, a macro,
    // ORG, SET. Names used by these must stand above them. What needs later labels goes into
    // statements for pass two.
    void passOne() {
        uint32_t address = 0;
        std::string text;
        Where where;
        while (nextLine(text, where)) {
            // Tested first, so that an IF, an ENDIF or a label in a body does nothing until the
            // body is expanded.
            if (collecting.active) {
                collect(text, where);
                listLine(text, where, -1);
                continue;
            }
            // Blank and comment lines cost no statement (a source of nothing
            // but empty lines takes no memory beyond its own text).
            const std::string_view code = trim(text);
            if (code.empty()) {
                listBlank(where.frame);
                continue;
            }
            if (code[0] == ';') {
                listLine(text, where, -1);
                continue;
            }
            Statement st;
            st.where = where;
            // The scope and counter here are those of the lines above; a new label on this line
            // updates them through noteDefinition.
            st.context = Context{address, linesRead, static_cast<int>(labelScopes.size()), tempCounter};
            if (!conditionActive()) {
                skip(text, st);
                listLine(text, where, -1);
                continue;
            }
            if (!parseStatement(text, st)) {
                listLine(text, where, -1);
                continue;
            }
            if (statements.size() >= statementLimit) {
                error(st, "more than " + std::to_string(statementLimit) + " statements");
                stopped = true;
                break;
            }
            st.address = address;
            if (st.nameless) {
                Symbol s;
                s.kind = SymbolKind::Label;
                s.value = address;
                // '/' gets a backward and a forward name. Both counters move before the operands
                // are named below, so - on a line marked - means that same line, while + on a line
                // marked + means the next one.
                if (st.nameless != '+') defineSymbol(st, "__BACK#" + std::to_string(backwardLabels++), s);
                if (st.nameless != '-') defineSymbol(st, "__FWD#" + std::to_string(forwardLabels++), s);
            }
            if (st.directive == Directive::Instruction || dataWidth(st.directive) != 0)
                for (std::string& o : st.operands) nameNameless(st, o);
            // Defined before the operation is looked at, so the label has the address at which the
            // line begins; ORG corrects this afterwards.
            if (!st.label.empty()) {
                const std::string key = keyOf(st.label, st.context);
                Symbol s;
                s.kind = SymbolKind::Label;
                s.value = address;
                if (defineSymbol(st, key, s)) {
                    // .NAME and $$NAME labels live inside a range and do not start a new one.
                    if (st.label[0] != '$' && st.label[0] != '.') noteDefinition(key, true, st);
                } else {
                    // The length is still worked out below, so the addresses of the following
                    // lines do not shift because of this error.
                    st.failed = true;
                }
            }
            int64_t v = 0;
            bool keep = true;  // whether the statement goes on to pass two and the listing
            bool listValue = false;
            switch (st.directive) {
                case Directive::None: keep = !st.label.empty(); break;
                // nextLine gives nothing more after this, in the main source or in any reader
                // below; the END line itself is still listed.
                case Directive::End: stopped = true; break;
                case Directive::Cpu:
                    if (expectCount(st, 1) && upper(st.operands[0]) != "SC62015")
                        error(st, "unsupported CPU '" + st.operands[0] + "'");
                    break;
                case Directive::Org:
                    if (!expectCount(st, 1) || !evaluateAt(st, st.operands[0], v)) break;
                    if (v < 0 || v >= addressLimit) {
                        error(st, "ORG address " + std::to_string(v) + " out of range");
                        break;
                    }
                    address = static_cast<uint32_t>(v);
                    st.address = address;
                    // $ on the ORG line was the old address while the operand was evaluated; from
                    // here on the line counts as standing at the new one.
                    st.context.dollar = address;
                    if (!st.label.empty()) {
                        auto it = symbols.find(keyOf(st.label, st.context));
                        // The file and line are compared because the label may have been refused
                        // as a duplicate; the symbol found would then be the first definition,
                        // whose address must not change.
                        if (it != symbols.end() && it->second.where.line == st.where.line &&
                            it->second.where.file == st.where.file)
                            it->second.value = address;
                    }
                    break;
                case Directive::Equ: {
                    if (!expectCount(st, 1)) break;
                    Symbol s;
                    s.kind = SymbolKind::Equ;
                    // Kept as text, since it may use labels further down. It is evaluated when an
                    // ORG, an IF or the like needs it, and otherwise in resolveEquates.
                    s.expr = st.operands[0];
                    // Copied before noteDefinition changes it, so a $$NAME in the expression
                    // belongs to the range above this line.
                    s.context = st.context;
                    const std::string key = keyOf(st.name, st.context);
                    if (defineSymbol(st, key, std::move(s))) noteDefinition(key, false, st);
                    break;
                }
                case Directive::Set: {
                    if (!expectCount(st, 1) || !evaluateAt(st, st.operands[0], v)) break;
                    const std::string key = keyOf(st.name, st.context);
                    auto it = symbols.find(key);
                    if (it == symbols.end()) {
                        Symbol s;
                        s.kind = SymbolKind::Set;
                        if (!defineSymbol(st, key, std::move(s))) break;
                        noteDefinition(key, false, st);
                        it = symbols.find(key);
                    } else if (it->second.kind != SymbolKind::Set) {
                        error(st, "'" + key + "' is not a SET name (defined at " + place(it->second.where) + ")");
                        break;
                    }
                    // Added after the evaluation, so in X SET X+1 the X on the right still has the
                    // value from before.
                    it->second.history.emplace_back(st.context.order, v);
                    it->second.value = v;
                    listValue = true;
                    // Nothing is left for pass two. The value goes into the listing line now,
                    // because a later SET would change the one in the symbol.
                    keep = false;
                    break;
                }
                case Directive::Ds:
                    if (!expectCount(st, 1) || !evaluateAt(st, st.operands[0], v)) break;
                    // address is at most addressLimit, so the subtraction cannot wrap; comparing
                    // against the room that is left also avoids a sum that overflows.
                    if (v < 0 || v > addressLimit - address) {
                        error(st, "DS size " + std::to_string(v) + " out of range");
                        break;
                    }
                    // st.length stays 0 and no byte is stored, so the reserved space is a gap
                    // between segments and other code may be assembled into it.
                    address += static_cast<uint32_t>(v);
                    break;
                case Directive::Db:
                case Directive::Dw:
                case Directive::Dt: {
                    if (st.operands.empty()) {
                        error(st, st.mnemonic + " needs at least one value");
                        st.failed = true;
                        break;
                    }
                    std::string t;
                    for (const std::string& item : st.operands) {
                        // This has to count just what encodeData will write: DB 'AB',1 takes 2 + 1
                        // = 3 bytes.
                        if (st.directive == Directive::Db && stringItem(item, t))
                            st.length += static_cast<uint32_t>(t.size());
                        else st.length += dataWidth(st.directive);
                    }
                    break;
                }
                case Directive::Bin: binclude(st); break;
                case Directive::Instruction: {
                    if (!selectForms(st)) {
                        st.failed = true;
                        break;
                    }
                    Operand ops[2];
                    buildOperands(st, false, ops);
                    uint8_t bytes[maxInstructionLength];
                    EncodeError e;
                    // Encoded for its length alone, with zeros for the values. e is not looked at,
                    // because the real values are judged in pass two.
                    st.length = static_cast<uint32_t>(encodeInstruction(*st.candidates[0], ops, address, bytes, e));
                    break;
                }
                case Directive::Include:
                    // Listed before the include is opened, so that the line stands ahead of the
                    // lines it brings in. This and the cases below that end in continue make no
                    // statement.
                    listLine(text, where, -1);
                    include(st);
                    continue;
                case Directive::Macro:
                    listLine(text, where, -1);
                    defineMacro(st);
                    continue;
                case Directive::Call:
                    listLine(text, where, -1);
                    // A label on this line has already been defined, at the address where the
                    // first line of the expansion will go.
                    callMacro(st);
                    continue;
                case Directive::Rept: {
                    listLine(text, where, -1);
                    int64_t count = 0;
                    if (st.operands.empty()) error(st, "REPT needs a count");
                    else if (evaluateAt(st, st.operands[0], count) && count > repeatLimit) {
                        error(st,
                              "REPT count " + std::to_string(count) + " is more than " + std::to_string(repeatLimit));
                        count = 0;
                    }
                    // Done with a count of 0 as well, so that the body is read up to its ENDM
                    // instead of being assembled once.
                    collecting = Collecting{};
                    collecting.active = true;
                    collecting.repeat = true;
                    collecting.depth = 1;
                    collecting.readerLevel = readers.size();
                    collecting.count = count;
                    collecting.name = "REPT";
                    collecting.macro = std::make_shared<Macro>();
                    collecting.macro->where = st.where;
                    continue;
                }
                case Directive::Irp:
                case Directive::Irpc: {
                    // IRP name,a,b,c and IRPC name,text: one pass per value or character.
                    listLine(text, where, -1);
                    auto body = std::make_shared<Macro>();
                    body->where = st.where;
                    bool ok = true;
                    std::vector<std::string> parts =
                        st.operands.empty() ? std::vector<std::string>{} : splitOperands(st.operands[0], ok);
                    const std::string name = parts.empty() ? std::string() : upper(parts[0]);
                    bool valid = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
                    for (char c : name)
                        if (!std::isalnum(static_cast<unsigned char>(c))) valid = false;
                    if (!valid || parts.size() < 2) {
                        error(st, st.mnemonic + " needs a name (letters and digits) and values");
                    } else {
                        // An IRP or IRPC body has one parameter, and the list of defaults holds
                        // its value for each pass.
                        body->params = {name};
                        if (st.directive == Directive::Irp) {
                            body->defaults.assign(parts.begin() + 1, parts.end());
                        } else {
                            std::string chars;
                            const std::string joined =
                                std::string(trim(st.operands[0]).substr(st.operands[0].find(',') + 1));
                            // Quotes keep blanks at the ends of the text; without them it is
                            // trimmed. IRPC C,XYZ makes three passes, with C as X, Y and Z.
                            if (!quotedText(joined, chars)) chars = std::string(trim(joined));
                            for (char c : chars) body->defaults.emplace_back(1, c);
                        }
                    }
                    collecting = Collecting{};
                    collecting.active = true;
                    collecting.repeat = true;
                    collecting.depth = 1;
                    collecting.readerLevel = readers.size();
                    // One pass per value. After an error the list is empty, so the body is read
                    // and then dropped.
                    collecting.count = static_cast<int64_t>(body->defaults.size());
                    collecting.name = st.mnemonic;
                    collecting.macro = std::move(body);
                    continue;
                }
                // The ENDM of a block is used up by collect, so one that gets here has no block to
                // end.
                case Directive::Endm: error(st, "ENDM without MACRO or REPT"); break;
                case Directive::Exitm:
                    listLine(text, where, -1);
                    exitMacro(st);
                    continue;
                case Directive::If:
                case Directive::Ifdef:
                case Directive::Ifndef:
                case Directive::Ifb:
                case Directive::Ifnb:
                case Directive::Elseif:
                case Directive::Else:
                case Directive::Endif:
                    conditional(st);
                    listLine(text, where, -1);
                    continue;
                case Directive::Error:
                case Directive::Warning:
                case Directive::Message: {
                    std::string message;
                    if (st.operands.empty() || !quotedText(st.operands[0], message)) {
                        error(st, st.mnemonic + " needs a text in quotes");
                        break;
                    }
                    // MESSAGE goes the way of a warning, without the word in front, so neither of
                    // the two makes the assembly fail.
                    if (st.directive == Directive::Error) error(st, message);
                    else warning(st, (st.directive == Directive::Warning ? "warning: " : "") + message);
                    keep = false;
                    break;
                }
            }
            if (st.length > addressLimit - address) {
                error(st, "code runs past address 0FFFFFH");
                st.failed = true;
                // Taken as empty, so that address stays within the limit and the subtractions from
                // addressLimit stay valid for the lines that follow.
                st.length = 0;
            }
            address += st.length;
            if (keep) {
                // The index the statement will have after the push_back below.
                listLine(text, where, static_cast<int>(statements.size()));
                statements.push_back(std::move(st));
            } else {
                listLine(text, where, -1, listValue, v);
            }
        }
        // endReader reports a block left open at the end of its source; this covers a limit that
        // stopped the reading in the middle of one.
        if (collecting.active) {
            error(collecting.macro->where, linesRead,
                  (collecting.repeat ? collecting.name : std::string("MACRO")) + " without ENDM");
            collecting = Collecting{};
        }
        // After END or a limit the rest of the source was not read, so an IF still open proves
        // nothing.
        if (!conditions.empty() && !stopped) {
            error(conditions.front().where, linesRead, "IF without ENDIF");
            conditions.clear();
        }
    }

    void resolveEquates() {
        finalValues = true;
        // In source order, so that a chain written top down resolves at once.
        std::vector<Symbol*> equs;
        for (auto& [name, s] : symbols)
            if (s.kind == SymbolKind::Equ) equs.push_back(&s);
        std::sort(equs.begin(), equs.end(),
                  [](const Symbol* a, const Symbol* b) { return a->context.order < b->context.order; });
        for (Symbol* s : equs) {
            // Already worked out, either for an earlier line that needed it or as part of another
            // EQU's chain.
            if (s->state != SymbolState::Unresolved) continue;
            int64_t v;
            std::string err;
            if (!resolve(*s, v, err)) error(s->where, s->context.order, err);
        }
    }

    static std::string encodeMessage(EncodeError e) {
        switch (e) {
            case EncodeError::ValueRange: return "value out of range";
            case EncodeError::JumpRange: return "jump target out of range";
            case EncodeError::PageMismatch: return "jump target outside the current 64 KB page";
            case EncodeError::DisplacementRange: return "displacement out of range (0-255)";
            case EncodeError::BadRegister: return "register not allowed here";
            case EncodeError::BadMode: return "addressing form not allowed here";
            default: return "cannot encode";
        }
    }

    bool emit(const Statement& st, const uint8_t* bytes, size_t count) {
        // All addresses are checked before the first byte is stored, so a statement that is
        // refused leaves no part of itself behind.
        for (size_t k = 0; k < count; ++k) {
            const uint32_t a = st.address + static_cast<uint32_t>(k);
            // a < base is ruled out first, so a - base cannot wrap, and base + size, which might
            // overflow, is not needed.
            if (options.window && (a < options.base || a - options.base >= options.size)) {
                error(st, "address " + formatNumber(a) + " lies outside the image");
                return false;
            }
            if (isUsed(a)) {
                error(st, "address " + formatNumber(a) + " assembled twice");
                return false;
            }
        }
        for (size_t k = 0; k < count; ++k) store(st.address + static_cast<uint32_t>(k), bytes[k]);
        return true;
    }

    bool encodeData(const Statement& st, std::vector<uint8_t>& out) {
        std::string text;
        bool ok = true;
        for (const std::string& item : st.operands) {
            if (st.directive == Directive::Db && stringItem(item, text)) {
                out.insert(out.end(), text.begin(), text.end());
                continue;
            }
            int64_t v = 0;
            if (!evaluateAt(st, item, v)) {
                // Goes on with the next item, so that each bad value of the line is reported.
                ok = false;
                continue;
            }
            const uint32_t width = dataWidth(st.directive);
            const int bits = static_cast<int>(8 * width);
            // Signed and unsigned values are both taken: DB allows -128 to 255, DW -32768 to
            // 65535.
            if (v < -(int64_t{1} << (bits - 1)) || v >= (int64_t{1} << bits)) {
                error(st, "value " + std::to_string(v) + " out of range for " + st.mnemonic);
                ok = false;
            }
            // Low byte first.
            for (uint32_t k = 0; k < width; ++k)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
        }
        return ok;
    }

    void passTwo() {
        for (const Statement& st : statements) {
            // error drops everything past the limit, so going on would be wasted work.
            if (errorCount >= errorLimit) break;
            if (st.failed) continue;
            std::vector<uint8_t> bytes;
            if (dataWidth(st.directive) != 0) {
                if (!encodeData(st, bytes)) continue;
            } else if (st.directive == Directive::Bin) {
                // Offset and length were checked against the size of the file in binclude.
                const std::string_view t = files[st.binFile]->text.substr(st.binOffset, st.length);
                bytes.assign(t.begin(), t.end());
            } else if (st.directive == Directive::Instruction) {
                Operand ops[2];
                if (!buildOperands(st, true, ops)) continue;
                uint8_t code[maxInstructionLength];
                EncodeError first = EncodeError::None;
                size_t length = 0;
                // The first form that can hold the values wins. An earlier failure is then
                // forgotten, which is why first goes back to None.
                for (const InstructionForm* f : st.candidates) {
                    EncodeError e;
                    length = encodeInstruction(*f, ops, st.address, code, e);
                    if (e == EncodeError::None) {
                        first = EncodeError::None;
                        break;
                    }
                    // If no form fits, the error of the first is told, except that a jump out of
                    // range takes its place whichever form finds it.
                    if (first == EncodeError::None || e == EncodeError::JumpRange) first = e;
                }
                if (first != EncodeError::None) {
                    error(st, encodeMessage(first));
                    continue;
                }
                bytes.assign(code, code + length);
            }
            if (!bytes.empty()) emit(st, bytes.data(), bytes.size());
        }
    }

    // ------------------------------------------------------------ listing

    // The cycles of an instruction statement as assembled.
    std::string cyclesOf(const Statement& st) const {
        if (st.directive != Directive::Instruction || st.length == 0) return {};
        uint8_t code[maxInstructionLength];
        // Read back from the pages, so this needs pass two to have run; finish makes the listing
        // only when there was no error.
        for (uint32_t k = 0; k < st.length && k < maxInstructionLength; ++k) code[k] = byteAt(st.address + k);
        // Worked out from the written operands: 1 for a memory pointer with pre-decrement and 2
        // for one with an offset.
        uint32_t extra = 0;
        for (const ParsedOperand& p : st.parsed) {
            if (p.syntax != Syntax::MemRegister && p.syntax != Syntax::MemImem) continue;
            if (p.pointer == PointerForm::PreDecrement) extra += 1;
            if (p.pointer == PointerForm::PlusOffset || p.pointer == PointerForm::MinusOffset) extra += 2;
        }
        return formatCycles(instructionCycles(code, st.length, extra));
    }

    // The nesting mark of a line: (n) inside n INCLUDEs, Mn inside n macro
    // calls or REPT blocks.
    std::string nesting(int frame) const {
        const Frame& f = frames[frame];
        std::string s;
        // A line two expansions deep inside one INCLUDE is marked (1)M2.
        if (f.includeDepth > 0) s += "(" + std::to_string(f.includeDepth) + ")";
        if (f.expansionDepth > 0) s += "M" + std::to_string(f.expansionDepth);
        return s;
    }

    // Fixed columns: address at 0, bytes at 7, cycles at 25, nesting mark at 31, source text at
    // 38.
    void writeListing() {
        std::string& out = result.listing;
        for (const ListLine& l : listLines) {
            if (l.blanks > 0) {
                // An empty line shows its nesting mark only.
                const std::string mark = nesting(l.frame);
                if (mark.empty()) {
                    out.append(l.blanks, '\n');
                } else {
                    // 31 blanks put the mark in the same column as in rows with text.
                    const std::string row = std::string(31, ' ') + mark + '\n';
                    for (uint32_t k = 0; k < l.blanks; ++k) out += row;
                }
                continue;
            }
            const std::string_view text = std::string_view(listingText).substr(l.textOffset, l.textLength);
            const std::string mark = nesting(l.frame);
            auto finishRow = [&](std::string row, const std::string& cycles, bool withText) {
                // resize pads the row, but would also cut it. Six bytes take 17 characters from
                // column 7 and end at 24, so they fit.
                row.resize(25, ' ');
                row += cycles;
                row.resize(31, ' ');
                row += mark;
                row.resize(38, ' ');
                if (withText) row += text;
                while (!row.empty() && row.back() == ' ') row.pop_back();
                out += row;
                out += '\n';
            };
            const Statement* st = l.statement >= 0 ? &statements[static_cast<size_t>(l.statement)] : nullptr;
            if (!st) {
                std::string row(7, ' ');
                // The low 32 bits are shown, so -1 appears as FFFFFFFF in hexadecimal.
                if (l.hasValue) row += "= " + formatNumber(static_cast<uint64_t>(l.value) & 0xFFFFFFFFull);
                finishRow(row, "", true);
                continue;
            }
            if (st->directive == Directive::Equ) {
                auto it = symbols.find(keyOf(st->name, st->context));
                std::string row = std::string(7, ' ') + "= ";
                if (it != symbols.end()) row += formatNumber(static_cast<uint64_t>(it->second.value) & 0xFFFFFFFFull);
                finishRow(row, "", true);
                continue;
            }
            const std::string prefix =
                st->label.empty() && st->directive == Directive::None ? std::string() : hex5(st->address);
            const std::string cycles = cyclesOf(*st);
            uint32_t k = 0;
            bool firstRow = true;
            // A do loop, because a statement without bytes, such as a label alone, still needs its
            // one row.
            do {
                const uint32_t rowStart = k;
                std::string hexBytes;
                // k runs on from row to row: eight bytes give a row of six and a second row of
                // two.
                for (uint32_t j = 0; j < 6 && k < st->length; ++j, ++k) {
                    char b[4];
                    std::snprintf(b, sizeof b, "%02X", byteAt(st->address + k));
                    if (!hexBytes.empty()) hexBytes += ' ';
                    hexBytes += b;
                }
                // Rows after the first show the address of their own first byte.
                std::string row = firstRow ? prefix : hex5(st->address + rowStart);
                row.resize(7, ' ');
                row += hexBytes;
                if (firstRow) finishRow(row, cycles, true);
                else {
                    while (!row.empty() && row.back() == ' ') row.pop_back();
                    out += row + '\n';
                }
                firstRow = false;
            } while (k < st->length);
        }
    }

    void finish() {
        // Errors of EQUs and of pass two come after all those of pass one, so they are sorted into
        // source order. The stable sort keeps the messages of one line in the order they were
        // made.
        std::stable_sort(errors.begin(), errors.end(),
                         [](const Error& a, const Error& b) { return a.order < b.order; });
        bool failed = false;
        for (const Error& e : errors) {
            (e.warning ? result.warnings : result.errors).push_back(format(e));
            failed = failed || !e.warning;
        }
        result.ok = !failed;
        // Filled after errors too, unlike the segments and the listing.
        for (const auto& [name, s] : symbols) result.symbols[name] = s.value;
        if (!result.ok) return;
        for (uint32_t a = 0; a < addressLimit;) {
            // A page that was not allocated is passed over whole. a stands at its first byte here,
            // as a page is entered from the one before it or at address 0.
            if (!pages[a >> 12]) {
                a += 4096;
                continue;
            }
            if (!isUsed(a)) {
                ++a;
                continue;
            }
            // Takes a run of used bytes, across page borders too; one unused byte ends it. The
            // segments therefore come in rising order and do not touch each other, which end
            // relies on.
            Segment seg{a, {}};
            while (a < addressLimit && isUsed(a)) seg.bytes.push_back(byteAt(a++));
            result.segments.push_back(std::move(seg));
        }
        // Comes last, because the cycles and bytes in it are read from the finished pages.
        if (options.listing) writeListing();
    }
};

}  // namespace

std::string Assembly::symbolTable() const {
    // Left out are values that are no address and names with a '#', which mark nameless, temporary
    // and expansion labels.
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& [name, value] : symbols)
        if (value >= 0 && value < addressLimit && name.find('#') == std::string::npos) rows.emplace_back(value, name);
    // Pairs compare by value first, so names at the same address follow in alphabetical order.
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& [value, name] : rows) out += name + ' ' + hex5(static_cast<uint32_t>(value)) + '\n';
    return out;
}

uint32_t Assembly::end() const {
    if (segments.empty()) return 0;
    // The segments rise in address, so the last one holds the highest byte.
    const Segment& last = segments.back();
    return last.address + static_cast<uint32_t>(last.bytes.size());
}

std::vector<uint8_t> Assembly::image(uint8_t fill) const { return image(lowest(), end() - lowest(), fill); }

std::vector<uint8_t> Assembly::image(uint32_t base, uint32_t size, uint8_t fill) const {
    std::vector<uint8_t> out(size, fill);
    for (const Segment& seg : segments)
        for (size_t k = 0; k < seg.bytes.size(); ++k) {
            // Bytes outside the asked range are left out without an error, and gaps between
            // segments keep the fill value. a >= base is tested first, so that the difference
            // cannot wrap.
            const uint64_t a = uint64_t{seg.address} + k;
            if (a >= base && a - base < size) out[a - base] = seg.bytes[k];
        }
    return out;
}

Assembly assemble(std::string_view source, const AssemblyOptions& options) {
    // Running out of memory becomes an ordinary error in the result. The assembler and all it held
    // are destroyed before the handler runs, which frees room for the message, and nothing half
    // finished is returned.
    try {
        Assembler assembler(source, options);
        return assembler.run();
    } catch (const std::bad_alloc&) {
        Assembly failed;
        failed.errors.push_back(options.fileName +
                                ": out of memory (the program, its listing or its expansions are too large)");
        return failed;
    }
}

}  // namespace vorna
