/*
 * Turns the operand text of an instruction into ParsedOperand records and tests whether a list of
 * them matches an instruction form. splitOperands cuts the list at its outer commas, parseOperand
 * classifies one piece by its opening character and by register names, and fitsForm compares the
 * records with the form's operand shapes. Expressions are kept as text and not evaluated here, so
 * the size of a value plays no part in the match. The parsers write only the fields their syntax
 * uses, so each operand needs a freshly constructed ParsedOperand.
 */
#include "asm/operand_parser.h"

namespace vorna {

using namespace isa;
using namespace syntax;

namespace {

// (BP+PY) gives BpIndex with index 'Y', (PX-3) gives IndexOffset with index 'X', sign -1 and expr
// "3", and a text that starts with none of the three names becomes Direct with the whole inside as
// expr.
bool parseImem(std::string_view text, ImemSyntax& out) {
    // text is "( ... )" with the outer parentheses matching.
    std::string_view c = trim(text.substr(1, text.size() - 2));
    const std::string base = upper(leadingIdent(c));
    if (base == "BP" || base == "PX" || base == "PY") {
        std::string_view rest = trim(c.substr(base.size()));
        // A bare (BP), (PX) or (PY) is refused here instead of passing as a direct address of that
        // name.
        if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return false;
        const bool minus = rest[0] == '-';
        rest = trim(rest.substr(1));
        const std::string second = upper(rest);
        if (base == "BP" && (second == "PX" || second == "PY")) {
            // Two registers can only be added, so (BP-PX) is no operand.
            if (minus) return false;
            out.mode = BpIndex;
            out.index = second[1];
            return true;
        }
        if (rest.empty()) return false;
        out.mode = base == "BP" ? BpOffset : IndexOffset;
        out.index = base == "BP" ? 0 : base[1];
        out.sign = minus ? -1 : 1;
        out.expr = std::string(rest);
        return true;
    }
    if (c.empty()) return false;
    out.mode = Direct;
    out.expr = std::string(c);
    return true;
}

// Whether the index register of an internal-RAM operand suits its slot: (PX..)
// only as the first internal-RAM operand, (PY..) only as the second.
bool indexFitsSlot(const ImemSyntax& imem, int slot) {
    // Index 0 means that neither PX nor PY takes part, as in (n) and (BP+n), so either slot will
    // do.
    if (imem.index == 0) return true;
    return imem.index == (slot == 0 ? 'X' : 'Y');
}

}  // namespace

std::vector<std::string> splitOperands(std::string_view text, bool& ok) {
    std::vector<std::string> out;
    ok = true;
    text = trim(text);
    // No text means no operands and leaves ok true, whereas "A," yields an empty second piece and
    // clears it.
    if (text.empty()) return out;
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes only the same quote character counts, so a quoted comma or bracket neither
        // splits the list nor changes the depth.
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        else if (c == '(' || c == '[') ++depth;
        else if (c == ')' || c == ']') --depth;
        else if (c == ',' && depth == 0) {
            out.emplace_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last piece has no comma after it. It is added even when empty, so that the check below
    // notices a trailing comma.
    out.emplace_back(trim(text.substr(start)));
    for (const std::string& o : out)
        if (o.empty()) ok = false;
    return out;
}

// The text must not be empty and must start with '(' or '['. Only brackets of that one kind are
// counted, so "[(10]" closes at its last character although the parenthesis stays open.
size_t matchingClose(std::string_view text) {
    const char open = text[0], close = open == '(' ? ')' : ']';
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        else if (c == open) ++depth;
        else if (c == close && --depth == 0) return i;
    }
    return std::string_view::npos;
}

bool parseOperand(std::string_view text, ParsedOperand& out) {
    text = trim(text);
    if (text.empty()) return false;
    // Registers come first, since a name such as A would otherwise pass as a value expression.
    if (auto r = registerByName(text)) {
        out.syntax = Syntax::Register;
        out.reg = *r;
        return true;
    }
    if (text[0] == '(') {
        // "(1)+(2)" closes at index 2, not at its last index 6, and is refused. An unclosed
        // parenthesis gives npos and fails the same test.
        if (matchingClose(text) != text.size() - 1) return false;
        out.syntax = Syntax::Imem;
        return parseImem(text, out.imem);
    }
    if (text[0] != '[') {
        const std::string u = upper(leadingIdent(text));
        // Only the bare names are refused; a longer text that starts with one of them is still
        // taken as a value.
        if ((u == "BP" || u == "PX" || u == "PY") && u.size() == text.size()) return false;
        out.syntax = Syntax::Value;
        out.expr = std::string(text);
        return true;
    }
    if (matchingClose(text) != text.size() - 1) return false;
    std::string_view c = trim(text.substr(1, text.size() - 2));
    if (c.empty()) return false;
    auto pointerRegister = [&](std::string_view name) {
        auto r = registerByName(name);
        if (!r || static_cast<uint8_t>(*r) > 7) return false;
        out.reg = *r;
        return true;
    };
    if (c.substr(0, 2) == "--") {
        out.syntax = Syntax::MemRegister;
        out.pointer = PointerForm::PreDecrement;
        return pointerRegister(trim(c.substr(2)));
    }
    // For "[(10)+5]" the inner parenthesis closes at index 3 of c, which leaves "+5": PlusOffset
    // with displacement "5". With nothing after the parenthesis the pointer form stays Plain.
    if (c[0] == '(') {
        const size_t close = matchingClose(c);
        // Without this check close + 1 would wrap around to 0 below.
        if (close == std::string_view::npos) return false;
        out.syntax = Syntax::MemImem;
        if (!parseImem(c.substr(0, close + 1), out.imem)) return false;
        std::string_view rest = trim(c.substr(close + 1));
        if (rest.empty()) return true;
        if (rest[0] != '+' && rest[0] != '-') return false;
        out.pointer = rest[0] == '+' ? PointerForm::PlusOffset : PointerForm::MinusOffset;
        out.displacement = std::string(trim(rest.substr(1)));
        return !out.displacement.empty();
    }
    const std::string_view ident = leadingIdent(c);
    // A register name commits the operand to the register form: a bad suffix then fails and does
    // not fall back to an absolute address.
    if (!ident.empty() && registerByName(ident)) {
        out.syntax = Syntax::MemRegister;
        if (!pointerRegister(ident)) return false;
        std::string_view rest = trim(c.substr(ident.size()));
        if (rest.empty()) return true;
        // Must precede the single-sign test, which would read "[X++]" as an offset of "+".
        if (rest.substr(0, 2) == "++") {
            out.pointer = PointerForm::PostIncrement;
            return trim(rest.substr(2)).empty();
        }
        if (rest[0] != '+' && rest[0] != '-') return false;
        out.pointer = rest[0] == '+' ? PointerForm::PlusOffset : PointerForm::MinusOffset;
        out.displacement = std::string(trim(rest.substr(1)));
        return !out.displacement.empty();
    }
    out.syntax = Syntax::MemAbsolute;
    out.expr = std::string(c);
    return true;
}

bool fitsForm(const InstructionForm& form, const std::vector<ParsedOperand>& ops, bool checkSlots) {
    if (form.operandCount != ops.size()) return false;
    for (int i = 0; i < form.operandCount; ++i) {
        const OperandShape& shape = form.operands[i];
        const ParsedOperand& op = ops[i];
        const auto code = static_cast<uint8_t>(op.reg);
        switch (shape.kind) {
            case OperandKind::Register:
                // Here param is one register code, while in the next group it is a bit mask: code
                // 2 needs bit 0x04. The syntax is tested first because reg holds its default for
                // operands that name no register.
                if (op.syntax != Syntax::Register || code != shape.param) return false;
                break;
            case OperandKind::RegisterByte:
            case OperandKind::RegisterHigh:
            case OperandKind::RegisterLow:
                if (op.syntax != Syntax::Register || code > 7 || !(shape.param & (1u << code))) return false;
                break;
            case OperandKind::Imm8:
            case OperandKind::Imm16:
            case OperandKind::Imm20:
            case OperandKind::Imm24:
            case OperandKind::Near:
            case OperandKind::Far:
            case OperandKind::RelativePlus:
            case OperandKind::RelativeMinus:
                // Several forms can accept the same value, since neither its range nor the
                // direction of a relative jump is examined.
                if (op.syntax != Syntax::Value) return false;
                break;
            case OperandKind::Imem:
            case OperandKind::MemImem:
                if (op.syntax != (shape.kind == OperandKind::Imem ? Syntax::Imem : Syntax::MemImem)) return false;
                if (checkSlots && !indexFitsSlot(op.imem, imemSlot(form, i))) return false;
                break;
            case OperandKind::MemAbsolute:
                if (op.syntax != Syntax::MemAbsolute) return false;
                break;
            case OperandKind::MemRegister:
                // param is a mask of the pointer forms allowed, one bit for each.
                if (op.syntax != Syntax::MemRegister || !(shape.param & formBit(op.pointer))) return false;
                break;
        }
    }
    return true;
}

}  // namespace vorna
