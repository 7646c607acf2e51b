// Instruction operands as written in the source, and which instruction forms
// they fit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "asm/expression.h"
#include "cpu/cpu.h"
#include "cpu/isa.h"

namespace vorna {

enum class Syntax { Register, Value, Imem, MemAbsolute, MemRegister, MemImem };

// An internal-RAM operand as written: (n), (BP+n), (PX-n), (BP+PY), ...
struct ImemSyntax {
    ImemMode mode = Direct;
    char index = 0;    // 'X' or 'Y' for (PX..), (PY..), (BP+PX), (BP+PY)
    int sign = 1;      // -1 for the minus forms
    std::string expr;  // empty for (BP+PX) and (BP+PY)
};

struct ParsedOperand {
    Syntax syntax = Syntax::Value;
    isa::Reg reg = isa::Reg::A;
    isa::PointerForm pointer = isa::PointerForm::Plain;
    ImemSyntax imem;
    std::string expr;          // value or [lmn]
    std::string displacement;  // n of [r+n] or m of [(n)+m]
};

// Splits an operand list at the commas outside brackets and quotes; ok is
// false if an operand is empty.
std::vector<std::string> splitOperands(std::string_view text, bool& ok);

// The index of the bracket that closes the one at text[0], or npos.
size_t matchingClose(std::string_view text);

// False if the text is no operand of any form.
bool parseOperand(std::string_view text, ParsedOperand& out);

// Whether the operands fit the form; with checkSlots (PX..) must be the first
// and (PY..) the second internal-RAM operand.
bool fitsForm(const isa::InstructionForm& form, const std::vector<ParsedOperand>& ops, bool checkSlots);

}  // namespace vorna
