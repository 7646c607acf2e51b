#include "asm/assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "asm/expression.h"
#include "asm/operand_parser.h"
#include "cpu/disassembler.h"
#include "cpu/isa.h"

namespace vorna {

using namespace isa;
using namespace syntax;

namespace {

constexpr uint32_t addressLimit = 0x100000;

std::string hex5(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%05X", v);
    return b;
}

// ---------------------------------------------------------------- statements

enum class Directive { None, Instruction, Org, Equ, Db, Dw, Dt, Ds, End, Cpu };

// Bytes per value of DB, DW and DT (0 for the other directives).
uint32_t dataWidth(Directive d) { return d == Directive::Db ? 1 : d == Directive::Dw ? 2 : d == Directive::Dt ? 3 : 0; }

struct Statement {
    int line = 0;
    std::string label;
    Directive directive = Directive::None;
    std::string mnemonic;
    std::string name;   // of EQU
    std::vector<std::string> operands;
    std::vector<ParsedOperand> parsed;
    std::vector<const InstructionForm*> candidates;
    uint32_t address = 0;
    uint32_t length = 0;
    bool failed = false;
};

enum class SymbolState { Unresolved, Resolving, Resolved };

struct Symbol {
    bool isLabel = false;
    int64_t value = 0;
    std::string expr;
    int64_t dollar = 0;
    int line = 0;
    SymbolState state = SymbolState::Unresolved;
};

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
            if (i + 1 < item.size() && item[i + 1] == q) {
                text += q;
                i += 2;
                continue;
            }
            return i == item.size() - 1;
        }
        text += item[i++];
    }
    return false;
}

class Assembler {
public:
    Assembler(std::string_view source, const AssemblyOptions& options) : source(source), options(options) {}

    Assembly run() {
        splitLines();
        passOne();
        resolveEquates();
        passTwo();
        finish();
        return std::move(result);
    }

private:
    struct Error {
        int line;
        std::string message;
    };

    std::string_view source;
    const AssemblyOptions& options;
    std::vector<std::string> lines;
    std::vector<Statement> statements;
    std::map<std::string, Symbol> symbols;
    std::vector<Error> errors;
    int resolveDepth = 0;
    // Assembled bytes in 4 KB pages, allocated as code reaches them.
    struct Page {
        uint8_t bytes[4096];
        bool used[4096];
    };
    std::vector<std::unique_ptr<Page>> pages = std::vector<std::unique_ptr<Page>>(addressLimit / 4096);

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
        if (!p) p = std::make_unique<Page>();
        p->bytes[a & 0xFFF] = v;
        p->used[a & 0xFFF] = true;
    }
    Assembly result;

    void error(int line, const std::string& message) { errors.push_back({line, message}); }

    void splitLines() {
        // A UTF-8 byte-order mark is no part of the first line.
        size_t start = source.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        while (start < source.size()) {
            size_t end = source.find('\n', start);
            if (end == std::string_view::npos) end = source.size();
            std::string_view l = source.substr(start, end - start);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            lines.emplace_back(l);
            start = end + 1;
        }
    }

    bool lookup(const std::string& name, int64_t& value, std::string& err) {
        auto it = symbols.find(name);
        if (it == symbols.end()) {
            err = "undefined label '" + name + "'";
            return false;
        }
        Symbol& s = it->second;
        if (s.isLabel || s.state == SymbolState::Resolved) {
            value = s.value;
            return true;
        }
        if (s.state == SymbolState::Resolving) {
            err = "circular definition of '" + name + "'";
            return false;
        }
        if (resolveDepth >= 500) {
            err = "definition of '" + name + "' nested too deeply";
            return false;
        }
        s.state = SymbolState::Resolving;
        int64_t v = 0;
        ++resolveDepth;
        const bool ok = evaluate(s.expr, s.dollar, v, err);
        --resolveDepth;
        s.state = ok ? SymbolState::Resolved : SymbolState::Unresolved;
        s.value = v;
        value = v;
        return ok;
    }

    bool evaluate(std::string_view text, int64_t dollar, int64_t& value, std::string& err) {
        const SymbolLookup l = [this](const std::string& n, int64_t& v, std::string& e) { return lookup(n, v, e); };
        return evaluateExpression(text, l, dollar, value, err);
    }

    bool evaluateAt(const Statement& st, std::string_view text, int64_t& value) {
        std::string err;
        if (evaluate(text, st.address, value, err)) return true;
        error(st.line, err);
        return false;
    }

    void define(Statement& st, const std::string& name, Symbol sym) {
        const std::string key = upper(name);
        if (isReservedName(key)) {
            error(st.line, "'" + key + "' is a register name");
            st.failed = true;
            return;
        }
        if (symbols.count(key)) {
            error(st.line, "'" + key + "' defined twice (first on line " + std::to_string(symbols[key].line) + ")");
            st.failed = true;
            return;
        }
        sym.line = st.line;
        symbols[key] = std::move(sym);
    }

    bool parseStatement(int lineNo, const std::string& raw, Statement& st) {
        st.line = lineNo;
        const std::string code = stripComment(raw);
        std::string_view rest = trim(code);
        std::string_view ident = leadingIdent(rest);
        if (!ident.empty()) {
            std::string_view after = trim(rest.substr(ident.size()));
            if (!after.empty() && after[0] == ':') {
                st.label = std::string(ident);
                rest = trim(after.substr(1));
                ident = leadingIdent(rest);
            }
        }
        if (rest.empty()) return true;
        if (ident.empty()) {
            error(lineNo, "expected a mnemonic: '" + std::string(rest) + "'");
            return false;
        }
        std::string_view after = trim(rest.substr(ident.size()));
        if (ident.size() < rest.size() && !std::isspace(static_cast<unsigned char>(rest[ident.size()]))) {
            error(lineNo, "expected a mnemonic: '" + std::string(rest) + "'");
            return false;
        }
        // NAME EQU expr
        const std::string_view second = leadingIdent(after);
        if (upper(second) == "EQU" &&
            (after.size() == 3 || std::isspace(static_cast<unsigned char>(after[3])))) {
            if (!st.label.empty()) {
                error(lineNo, "EQU with both a label and a name");
                return false;
            }
            st.directive = Directive::Equ;
            st.name = std::string(ident);
            st.operands = {std::string(trim(after.substr(3)))};
            return true;
        }
        st.mnemonic = upper(ident);
        bool ok = true;
        st.operands = splitOperands(after, ok);
        if (!ok) {
            error(lineNo, "empty operand");
            return false;
        }
        static const std::map<std::string, Directive> directives = {
            {"ORG", Directive::Org}, {"EQU", Directive::Equ}, {"DB", Directive::Db},
            {"DW", Directive::Dw},   {"DT", Directive::Dt},   {"DS", Directive::Ds},
            {"END", Directive::End}, {"CPU", Directive::Cpu},
        };
        auto it = directives.find(st.mnemonic);
        st.directive = it == directives.end() ? Directive::Instruction : it->second;
        if (st.directive == Directive::Equ) {
            if (st.label.empty()) {
                error(lineNo, "EQU needs a name");
                return false;
            }
            st.name = st.label;
            st.label.clear();
        }
        return true;
    }

    bool expectCount(const Statement& st, size_t count) {
        if (st.operands.size() == count) return true;
        error(st.line, st.mnemonic + " takes " + std::to_string(count) + " operand" + (count == 1 ? "" : "s"));
        return false;
    }

    // Selects the forms an instruction line can take; false with an error.
    bool selectForms(Statement& st) {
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
                error(st.line, "bad operand '" + st.operands[i] + "'");
                return false;
            }
        }
        bool known = false, relaxed = false;
        for (const InstructionForm& f : instructionForms()) {
            if (!f.mnemonic || st.mnemonic != f.mnemonic) continue;
            known = true;
            if (fitsForm(f, st.parsed, true)) st.candidates.push_back(&f);
            else if (fitsForm(f, st.parsed, false)) relaxed = true;
        }
        if (!known) {
            error(st.line, "unknown mnemonic '" + st.mnemonic + "'");
            return false;
        }
        if (st.candidates.empty()) {
            error(st.line, relaxed ? "(PX..) can only be the first and (PY..) only the second internal-RAM operand"
                                   : "invalid operands for " + st.mnemonic);
            return false;
        }
        return true;
    }

    // Operands for encoding; values are evaluated only when evaluateValues.
    bool buildOperands(const Statement& st, bool evaluateValues, Operand* ops) {
        bool ok = true;
        auto value = [&](const std::string& text, int64_t& v) {
            if (!evaluateValues) return;
            if (!evaluateAt(st, text, v)) ok = false;
        };
        auto imem = [&](const ImemSyntax& s, Operand& op) {
            op.mode = s.mode;
            if (s.mode == BpIndex) return;
            int64_t v = 0;
            value(s.expr, v);
            op.value = s.sign < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
        };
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

    void passOne() {
        uint32_t address = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            Statement st;
            if (!parseStatement(static_cast<int>(n + 1), lines[n], st)) continue;
            st.address = address;
            if (!st.label.empty()) {
                Symbol s;
                s.isLabel = true;
                s.value = address;
                define(st, st.label, s);
            }
            int64_t v = 0;
            switch (st.directive) {
            case Directive::None: break;
            case Directive::End: statements.push_back(st); return;
            case Directive::Cpu:
                if (expectCount(st, 1) && upper(st.operands[0]) != "SC62015")
                    error(st.line, "unsupported CPU '" + st.operands[0] + "'");
                break;
            case Directive::Org:
                if (!expectCount(st, 1) || !evaluateAt(st, st.operands[0], v)) break;
                if (v < 0 || v >= addressLimit) {
                    error(st.line, "ORG address " + std::to_string(v) + " out of range");
                    break;
                }
                address = static_cast<uint32_t>(v);
                st.address = address;
                if (!st.label.empty()) {
                    auto it = symbols.find(upper(st.label));
                    if (it != symbols.end() && it->second.line == st.line) it->second.value = address;
                }
                break;
            case Directive::Equ: {
                if (!expectCount(st, 1)) break;
                Symbol s;
                s.expr = st.operands[0];
                s.dollar = address;
                define(st, st.name, s);
                break;
            }
            case Directive::Ds:
                if (!expectCount(st, 1) || !evaluateAt(st, st.operands[0], v)) break;
                if (v < 0 || v > addressLimit - address) {
                    error(st.line, "DS size " + std::to_string(v) + " out of range");
                    break;
                }
                address += static_cast<uint32_t>(v);
                break;
            case Directive::Db:
            case Directive::Dw:
            case Directive::Dt: {
                if (st.operands.empty()) {
                    error(st.line, st.mnemonic + " needs at least one value");
                    st.failed = true;
                    break;
                }
                std::string text;
                for (const std::string& item : st.operands) {
                    if (st.directive == Directive::Db && stringItem(item, text)) st.length += static_cast<uint32_t>(text.size());
                    else st.length += dataWidth(st.directive);
                }
                break;
            }
            case Directive::Instruction: {
                if (!selectForms(st)) {
                    st.failed = true;
                    break;
                }
                Operand ops[2];
                buildOperands(st, false, ops);
                uint8_t bytes[maxInstructionLength];
                EncodeError e;
                st.length = static_cast<uint32_t>(encodeInstruction(*st.candidates[0], ops, address, bytes, e));
                break;
            }
            }
            if (st.length > addressLimit - address) {
                error(st.line, "code runs past address 0FFFFFH");
                st.failed = true;
                st.length = 0;
            }
            address += st.length;
            statements.push_back(std::move(st));
        }
    }

    void resolveEquates() {
        for (auto& [name, s] : symbols) {
            if (s.isLabel || s.state == SymbolState::Resolved) continue;
            int64_t v;
            std::string err;
            if (!lookup(name, v, err)) error(s.line, err);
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
        for (size_t k = 0; k < count; ++k) {
            const uint32_t a = st.address + static_cast<uint32_t>(k);
            if (options.window && (a < options.base || a - options.base >= options.size)) {
                error(st.line, "address " + formatNumber(a) + " lies outside the image");
                return false;
            }
            if (isUsed(a)) {
                error(st.line, "address " + formatNumber(a) + " assembled twice");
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
                ok = false;
                continue;
            }
            const uint32_t width = dataWidth(st.directive);
            const int bits = static_cast<int>(8 * width);
            if (v < -(int64_t{1} << (bits - 1)) || v >= (int64_t{1} << bits)) {
                error(st.line, "value " + std::to_string(v) + " out of range for " + st.mnemonic);
                ok = false;
            }
            // Low byte first.
            for (uint32_t k = 0; k < width; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
        }
        return ok;
    }

    void passTwo() {
        for (const Statement& st : statements) {
            if (st.failed) continue;
            std::vector<uint8_t> bytes;
            if (dataWidth(st.directive) != 0) {
                if (!encodeData(st, bytes)) continue;
            } else if (st.directive == Directive::Instruction) {
                Operand ops[2];
                if (!buildOperands(st, true, ops)) continue;
                uint8_t code[maxInstructionLength];
                EncodeError first = EncodeError::None;
                size_t length = 0;
                for (const InstructionForm* f : st.candidates) {
                    EncodeError e;
                    length = encodeInstruction(*f, ops, st.address, code, e);
                    if (e == EncodeError::None) {
                        first = EncodeError::None;
                        break;
                    }
                    if (first == EncodeError::None || e == EncodeError::JumpRange) first = e;
                }
                if (first != EncodeError::None) {
                    error(st.line, encodeMessage(first));
                    continue;
                }
                bytes.assign(code, code + length);
            }
            if (!bytes.empty()) emit(st, bytes.data(), bytes.size());
        }
    }

    void writeListing() {
        std::string& out = result.listing;
        size_t next = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            const int lineNo = static_cast<int>(n + 1);
            while (next < statements.size() && statements[next].line < lineNo) ++next;
            const Statement* st = next < statements.size() && statements[next].line == lineNo ? &statements[next] : nullptr;
            if (!st) {
                out += std::string(27, ' ') + lines[n] + '\n';
                continue;
            }
            if (st->directive == Directive::Equ) {
                auto it = symbols.find(upper(st->name));
                std::string row = std::string(7, ' ') + "= ";
                if (it != symbols.end()) row += formatNumber(static_cast<uint64_t>(it->second.value) & 0xFFFFFFFFull);
                row.resize(27, ' ');
                out += row + lines[n] + '\n';
                continue;
            }
            const std::string prefix =
                st->label.empty() && st->directive == Directive::None ? std::string() : hex5(st->address);
            uint32_t k = 0;
            bool firstRow = true;
            do {
                const uint32_t rowStart = k;
                std::string hexBytes;
                for (uint32_t j = 0; j < 6 && k < st->length; ++j, ++k) {
                    char b[4];
                    std::snprintf(b, sizeof b, "%02X", byteAt(st->address + k));
                    if (!hexBytes.empty()) hexBytes += ' ';
                    hexBytes += b;
                }
                std::string row = firstRow ? prefix : hex5(st->address + rowStart);
                row.resize(7, ' ');
                row += hexBytes;
                if (firstRow) {
                    row.resize(27, ' ');
                    row += lines[n];
                }
                while (!row.empty() && row.back() == ' ') row.pop_back();
                out += row + '\n';
                firstRow = false;
            } while (k < st->length);
        }
    }

    void finish() {
        std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) { return a.line < b.line; });
        for (const Error& e : errors) result.errors.push_back(options.fileName + ":" + std::to_string(e.line) + ": " + e.message);
        result.ok = errors.empty();
        for (const auto& [name, s] : symbols) result.symbols[name] = s.value;
        if (!result.ok) return;
        for (uint32_t a = 0; a < addressLimit;) {
            if (!pages[a >> 12]) {
                a += 4096;
                continue;
            }
            if (!isUsed(a)) {
                ++a;
                continue;
            }
            Segment seg{a, {}};
            while (a < addressLimit && isUsed(a)) seg.bytes.push_back(byteAt(a++));
            result.segments.push_back(std::move(seg));
        }
        writeListing();
    }
};

}  // namespace

std::string Assembly::symbolTable() const {
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& [name, value] : symbols)
        if (value >= 0 && value < addressLimit) rows.emplace_back(value, name);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& [value, name] : rows) out += name + ' ' + hex5(static_cast<uint32_t>(value)) + '\n';
    return out;
}

uint32_t Assembly::end() const {
    if (segments.empty()) return 0;
    const Segment& last = segments.back();
    return last.address + static_cast<uint32_t>(last.bytes.size());
}

std::vector<uint8_t> Assembly::image(uint8_t fill) const { return image(lowest(), end() - lowest(), fill); }

std::vector<uint8_t> Assembly::image(uint32_t base, uint32_t size, uint8_t fill) const {
    std::vector<uint8_t> out(size, fill);
    for (const Segment& seg : segments)
        for (size_t k = 0; k < seg.bytes.size(); ++k) {
            const uint64_t a = uint64_t{seg.address} + k;
            if (a >= base && a - base < size) out[a - base] = seg.bytes[k];
        }
    return out;
}

Assembly assemble(std::string_view source, const AssemblyOptions& options) {
    Assembler assembler(source, options);
    return assembler.run();
}

}  // namespace vorna
