// Source text of the assembler: names, numbers and expressions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/isa.h"

namespace vorna {

// The lexical pieces shared by the expression and operand parsers.
namespace syntax {

std::string upper(std::string_view s);
std::string_view trim(std::string_view s);

// Names (labels, EQU names, mnemonics) start with a letter, '_', '.', '?' or
// '@' and go on with those, digits or '#' (the assembler names the labels of
// macro expansions NAME#n); $$NAME is a temporary label.
bool isIdentStart(char c);
bool isIdentChar(char c);
// The name at the start of s; empty if s does not start with one.
std::string_view leadingIdent(std::string_view s);

std::optional<isa::Reg> registerByName(std::string_view name);
// Register names and BP, PX, PY, which no symbol may take.
bool isReservedName(std::string_view name);

}  // namespace syntax

// A number in source syntax: 123, 0FFH, 0x1234.
bool parseNumber(std::string_view text, int64_t& value);

// The value of a symbol (upper-case name); false with a message in error.
using SymbolLookup = std::function<bool(const std::string& name, int64_t& value, std::string& error)>;

// Evaluates an expression with C's operators and precedence, lowest first:
// ||, &&, |, ^, &, == != (also = and <>), < <= > >=, << >>, + -, * / %, then
// unary - + ~ ! and parentheses; comparisons and ! give 1 or 0. Operands are
// numbers, character constants ('A'), symbols (passed to lookup as written,
// upper case) and $ (dollar, the address of the line). Arithmetic wraps at 64 bits, / and % truncate toward zero and
// >> keeps the sign.
bool evaluateExpression(std::string_view text, const SymbolLookup& lookup, int64_t dollar, int64_t& value,
                        std::string& error);

}  // namespace vorna
