// Every opcode once: a representative encoding, where PC lands and what it
// costs, from one fixed state with I = 3 and F = 0 (Z and C clear).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

constexpr uint32_t B = 0xC1000;  // CpuTest::codeBase
constexpr uint32_t L(uint32_t length) { return B + length; }

struct OpcodeCase {
    uint8_t opcode;
    std::vector<uint8_t> operands;
    uint32_t pcAfter;
    uint32_t cycles;
};

// I = 3 for the block, multi-byte, decimal and WAIT forms. Not-taken
// conditions: Z, C; taken: NZ, NC.
const std::vector<OpcodeCase> opcodeCases = {
    {0x00, {}, L(1), 1},                     // NOP
    {0x01, {}, 0xC2000, 7},                  // RETI
    {0x02, {0x34, 0x12}, 0xC1234, 4},        // JP mn
    {0x03, {0x56, 0x34, 0x0D}, 0xD3456, 5},  // JPF lmn
    {0x04, {0x34, 0x12}, 0xC1234, 6},        // CALL mn
    {0x05, {0x56, 0x34, 0x0D}, 0xD3456, 8},  // CALLF lmn
    {0x06, {}, 0xC0080, 4},                  // RET
    {0x07, {}, 0x00080, 5},                  // RETF
    {0x08, {0x12}, L(2), 2},                 // MV A,n
    {0x09, {0x12}, L(2), 3},                 // MV IL,n
    {0x0A, {0x12, 0x34}, L(3), 3},           // MV BA,mn
    {0x0B, {0x12, 0x34}, L(3), 3},           // MV I,mn
    {0x0C, {1, 2, 3}, L(4), 4},              // MV X,lmn
    {0x0D, {1, 2, 3}, L(4), 4},              // MV Y,lmn
    {0x0E, {1, 2, 3}, L(4), 4},              // MV U,lmn
    {0x0F, {1, 2, 3}, L(4), 4},              // MV S,lmn
    {0x10, {0x10}, 0xC7000, 6},              // JP (n)
    {0x11, {0x04}, 0x80100, 4},              // JP X
    {0x12, {0x05}, L(2) + 5, 3},             // JR +n
    {0x13, {0x05}, L(2) - 5, 3},             // JR -n
    {0x14, {0x34, 0x12}, L(3), 3},           // JPZ mn, not taken
    {0x15, {0x34, 0x12}, 0xC1234, 4},        // JPNZ mn, taken
    {0x16, {0x34, 0x12}, L(3), 3},           // JPC mn, not taken
    {0x17, {0x34, 0x12}, 0xC1234, 4},        // JPNC mn, taken
    {0x18, {0x05}, L(2), 2},                 // JRZ +n
    {0x19, {0x05}, L(2), 2},                 // JRZ -n
    {0x1A, {0x05}, L(2) + 5, 3},             // JRNZ +n
    {0x1B, {0x05}, L(2) - 5, 3},             // JRNZ -n
    {0x1C, {0x05}, L(2), 2},                 // JRC +n
    {0x1D, {0x05}, L(2), 2},                 // JRC -n
    {0x1E, {0x05}, L(2) + 5, 3},             // JRNC +n
    {0x1F, {0x05}, L(2) - 5, 3},             // JRNC -n
    {0x20, {}, L(1), 1},                     // undefined
    {0x21, {0x80, 0x10}, L(3), 4},           // PRE + MV A,(n)
    {0x22, {0x80, 0x10}, L(3), 4},
    {0x23, {0x80, 0x10}, L(3), 4},
    {0x24, {0x80, 0x10}, L(3), 4},
    {0x25, {0x80, 0x10}, L(3), 4},
    {0x26, {0x80, 0x10}, L(3), 4},
    {0x27, {0x80, 0x10}, L(3), 4},
    {0x28, {}, L(1), 3},            // PUSHU A
    {0x29, {}, L(1), 3},            // PUSHU IL
    {0x2A, {}, L(1), 4},            // PUSHU BA
    {0x2B, {}, L(1), 4},            // PUSHU I
    {0x2C, {}, L(1), 5},            // PUSHU X
    {0x2D, {}, L(1), 5},            // PUSHU Y
    {0x2E, {}, L(1), 3},            // PUSHU F
    {0x2F, {}, L(1), 3},            // PUSHU IMR
    {0x30, {0x80, 0x10}, L(3), 4},  // PRE + MV A,(n)
    {0x31, {0x80, 0x10}, L(3), 4},
    {0x32, {0x80, 0x10}, L(3), 4},
    {0x33, {0x80, 0x10}, L(3), 4},
    {0x34, {0x80, 0x10}, L(3), 4},
    {0x35, {0x80, 0x10}, L(3), 4},
    {0x36, {0x80, 0x10}, L(3), 4},
    {0x37, {0x80, 0x10}, L(3), 4},
    {0x38, {}, L(1), 2},  // POPU A
    {0x39, {}, L(1), 3},  // POPU IL
    {0x3A, {}, L(1), 3},  // POPU BA
    {0x3B, {}, L(1), 3},  // POPU I
    {0x3C, {}, L(1), 4},  // POPU X
    {0x3D, {}, L(1), 4},  // POPU Y
    {0x3E, {}, L(1), 2},  // POPU F
    {0x3F, {}, L(1), 2},  // POPU IMR

    {0x40, {0x01}, L(2), 3},                    // ADD A,n
    {0x41, {0x10, 0x01}, L(3), 4},              // ADD (m),n
    {0x42, {0x10}, L(2), 4},                    // ADD A,(n)
    {0x43, {0x10}, L(2), 4},                    // ADD (n),A
    {0x44, {0x23}, L(2), 5},                    // ADD r2,r2'
    {0x45, {0x45}, L(2), 7},                    // ADD r3,r'
    {0x46, {0x01}, L(2), 3},                    // ADD r1,r1'
    {0x47, {0x10, 0x01}, L(3), 4},              // PMDF (m),n
    {0x48, {0x01}, L(2), 3},                    // SUB A,n
    {0x49, {0x10, 0x01}, L(3), 4},              // SUB (m),n
    {0x4A, {0x10}, L(2), 4},                    // SUB A,(n)
    {0x4B, {0x10}, L(2), 4},                    // SUB (n),A
    {0x4C, {0x23}, L(2), 5},                    // SUB r2,r2'
    {0x4D, {0x45}, L(2), 7},                    // SUB r3,r'
    {0x4E, {0x01}, L(2), 3},                    // SUB r1,r1'
    {0x4F, {}, L(1), 3},                        // PUSHS F
    {0x50, {0x01}, L(2), 3},                    // ADC A,n
    {0x51, {0x10, 0x01}, L(3), 4},              // ADC (m),n
    {0x52, {0x10}, L(2), 4},                    // ADC A,(n)
    {0x53, {0x10}, L(2), 4},                    // ADC (n),A
    {0x54, {0x10, 0x20}, L(3), 11},             // ADCL (m),(n)
    {0x55, {0x10}, L(2), 7},                    // ADCL (n),A
    {0x56, {0x04, 0x10}, L(3), 11},             // MVL (n),[X]
    {0x57, {0x10}, L(2), 4},                    // PMDF (n),A
    {0x58, {0x01}, L(2), 3},                    // SBC A,n
    {0x59, {0x10, 0x01}, L(3), 4},              // SBC (m),n
    {0x5A, {0x10}, L(2), 4},                    // SBC A,(n)
    {0x5B, {0x10}, L(2), 4},                    // SBC (n),A
    {0x5C, {0x10, 0x20}, L(3), 11},             // SBCL (m),(n)
    {0x5D, {0x10}, L(2), 7},                    // SBCL (n),A
    {0x5E, {0x04, 0x10}, L(3), 11},             // MVL [X],(n)
    {0x5F, {}, L(1), 2},                        // POPS F
    {0x60, {0x01}, L(2), 3},                    // CMP A,n
    {0x61, {0x10, 0x01}, L(3), 4},              // CMP (m),n
    {0x62, {0x00, 0x00, 0x08, 0x01}, L(5), 6},  // CMP [klm],n
    {0x63, {0x10}, L(2), 4},                    // CMP (n),A
    {0x64, {0x01}, L(2), 3},                    // TEST A,n
    {0x65, {0x10, 0x01}, L(3), 4},              // TEST (m),n
    {0x66, {0x00, 0x00, 0x08, 0x01}, L(5), 6},  // TEST [klm],n
    {0x67, {0x10}, L(2), 4},                    // TEST (n),A
    {0x68, {0x01}, L(2), 3},                    // XOR A,n
    {0x69, {0x10, 0x01}, L(3), 4},              // XOR (m),n
    {0x6A, {0x00, 0x00, 0x08, 0x01}, L(5), 7},  // XOR [klm],n
    {0x6B, {0x10}, L(2), 4},                    // XOR (n),A
    {0x6C, {0x04}, L(2), 3},                    // INC X
    {0x6D, {0x10}, L(2), 3},                    // INC (n)
    {0x6E, {0x10, 0x20}, L(3), 6},              // XOR (m),(n)
    {0x6F, {0x10}, L(2), 4},                    // XOR A,(n)
    {0x70, {0x01}, L(2), 3},                    // AND A,n
    {0x71, {0x10, 0x01}, L(3), 4},              // AND (m),n
    {0x72, {0x00, 0x00, 0x08, 0x01}, L(5), 7},  // AND [klm],n
    {0x73, {0x10}, L(2), 4},                    // AND (n),A
    {0x74, {}, L(1), 1},                        // MV A,B
    {0x75, {}, L(1), 1},                        // MV B,A
    {0x76, {0x10, 0x20}, L(3), 6},              // AND (m),(n)
    {0x77, {0x10}, L(2), 4},                    // AND A,(n)
    {0x78, {0x01}, L(2), 3},                    // OR A,n
    {0x79, {0x10, 0x01}, L(3), 4},              // OR (m),n
    {0x7A, {0x00, 0x00, 0x08, 0x01}, L(5), 7},  // OR [klm],n
    {0x7B, {0x10}, L(2), 4},                    // OR (n),A
    {0x7C, {0x04}, L(2), 3},                    // DEC X
    {0x7D, {0x10}, L(2), 3},                    // DEC (n)
    {0x7E, {0x10, 0x20}, L(3), 6},              // OR (m),(n)
    {0x7F, {0x10}, L(2), 4},                    // OR A,(n)

    {0x80, {0x20}, L(2), 3},              // MV A,(n)
    {0x81, {0x20}, L(2), 4},              // MV IL,(n)
    {0x82, {0x20}, L(2), 4},              // MV BA,(n)
    {0x83, {0x20}, L(2), 4},              // MV I,(n)
    {0x84, {0x20}, L(2), 5},              // MV X,(n)
    {0x85, {0x20}, L(2), 5},              // MV Y,(n)
    {0x86, {0x20}, L(2), 5},              // MV U,(n)
    {0x87, {0x20}, L(2), 5},              // MV S,(n)
    {0x88, {0x00, 0x00, 0x08}, L(4), 6},  // MV A,[lmn]
    {0x89, {0x00, 0x00, 0x08}, L(4), 6},  // MV IL,[lmn]
    {0x8A, {0x00, 0x00, 0x08}, L(4), 7},  // MV BA,[lmn]
    {0x8B, {0x00, 0x00, 0x08}, L(4), 7},  // MV I,[lmn]
    {0x8C, {0x00, 0x00, 0x08}, L(4), 8},  // MV X,[lmn]
    {0x8D, {0x00, 0x00, 0x08}, L(4), 8},  // MV Y,[lmn]
    {0x8E, {0x00, 0x00, 0x08}, L(4), 8},  // MV U,[lmn]
    {0x8F, {0x00, 0x00, 0x08}, L(4), 8},  // MV S,[lmn]
    {0x90, {0x05}, L(2), 4},              // MV A,[Y]
    {0x91, {0x05}, L(2), 5},              // MV IL,[Y]
    {0x92, {0x05}, L(2), 5},              // MV BA,[Y]
    {0x93, {0x05}, L(2), 5},              // MV I,[Y]
    {0x94, {0x05}, L(2), 6},              // MV X,[Y]
    {0x95, {0x04}, L(2), 6},              // MV Y,[X]
    {0x96, {0x05}, L(2), 6},              // MV U,[Y]
    {0x97, {}, L(1), 1},                  // SC
    {0x98, {0x00, 0x20}, L(3), 9},        // MV A,[(n)]
    {0x99, {0x00, 0x20}, L(3), 10},       // MV IL,[(n)]
    {0x9A, {0x00, 0x20}, L(3), 10},       // MV BA,[(n)]
    {0x9B, {0x00, 0x20}, L(3), 10},       // MV I,[(n)]
    {0x9C, {0x00, 0x20}, L(3), 11},       // MV X,[(n)]
    {0x9D, {0x00, 0x20}, L(3), 11},       // MV Y,[(n)]
    {0x9E, {0x00, 0x20}, L(3), 11},       // MV U,[(n)]
    {0x9F, {}, L(1), 1},                  // RC
    {0xA0, {0x20}, L(2), 3},              // MV (n),A
    {0xA1, {0x20}, L(2), 3},              // MV (n),IL
    {0xA2, {0x20}, L(2), 4},              // MV (n),BA
    {0xA3, {0x20}, L(2), 4},              // MV (n),I
    {0xA4, {0x20}, L(2), 5},              // MV (n),X
    {0xA5, {0x20}, L(2), 5},              // MV (n),Y
    {0xA6, {0x20}, L(2), 5},              // MV (n),U
    {0xA7, {0x20}, L(2), 5},              // MV (n),S
    {0xA8, {0x00, 0x00, 0x08}, L(4), 5},  // MV [lmn],A
    {0xA9, {0x00, 0x00, 0x08}, L(4), 5},  // MV [lmn],IL
    {0xAA, {0x00, 0x00, 0x08}, L(4), 6},  // MV [lmn],BA
    {0xAB, {0x00, 0x00, 0x08}, L(4), 6},  // MV [lmn],I
    {0xAC, {0x00, 0x00, 0x08}, L(4), 7},  // MV [lmn],X
    {0xAD, {0x00, 0x00, 0x08}, L(4), 7},  // MV [lmn],Y
    {0xAE, {0x00, 0x00, 0x08}, L(4), 7},  // MV [lmn],U
    {0xAF, {0x00, 0x00, 0x08}, L(4), 7},  // MV [lmn],S
    {0xB0, {0x05}, L(2), 4},              // MV [Y],A
    {0xB1, {0x05}, L(2), 4},              // MV [Y],IL
    {0xB2, {0x05}, L(2), 5},              // MV [Y],BA
    {0xB3, {0x05}, L(2), 5},              // MV [Y],I
    {0xB4, {0x05}, L(2), 6},              // MV [Y],X
    {0xB5, {0x04}, L(2), 6},              // MV [X],Y
    {0xB6, {0x05}, L(2), 6},              // MV [Y],U
    {0xB7, {0x10, 0x20}, L(3), 6},        // CMP (m),(n)
    {0xB8, {0x00, 0x20}, L(3), 9},        // MV [(n)],A
    {0xB9, {0x00, 0x20}, L(3), 9},        // MV [(n)],IL
    {0xBA, {0x00, 0x20}, L(3), 10},       // MV [(n)],BA
    {0xBB, {0x00, 0x20}, L(3), 10},       // MV [(n)],I
    {0xBC, {0x00, 0x20}, L(3), 11},       // MV [(n)],X
    {0xBD, {0x00, 0x20}, L(3), 11},       // MV [(n)],Y
    {0xBE, {0x00, 0x20}, L(3), 11},       // MV [(n)],U
    {0xBF, {}, L(1), 1},                  // undefined

    {0xC0, {0x10, 0x20}, L(3), 7},               // EX (m),(n)
    {0xC1, {0x10, 0x20}, L(3), 10},              // EXW (m),(n)
    {0xC2, {0x10, 0x20}, L(3), 13},              // EXP (m),(n)
    {0xC3, {0x10, 0x20}, L(3), 14},              // EXL (m),(n)
    {0xC4, {0x10, 0x20}, L(3), 11},              // DADL (m),(n)
    {0xC5, {0x10}, L(2), 7},                     // DADL (n),A
    {0xC6, {0x10, 0x20}, L(3), 8},               // CMPW (m),(n)
    {0xC7, {0x10, 0x20}, L(3), 10},              // CMPP (m),(n)
    {0xC8, {0x10, 0x20}, L(3), 6},               // MV (m),(n)
    {0xC9, {0x10, 0x20}, L(3), 8},               // MVW (m),(n)
    {0xCA, {0x10, 0x20}, L(3), 10},              // MVP (m),(n)
    {0xCB, {0x10, 0x20}, L(3), 11},              // MVL (m),(n)
    {0xCC, {0x10, 0x55}, L(3), 3},               // MV (n),n
    {0xCD, {0x10, 0x55, 0x66}, L(4), 4},         // MVW (n),mn
    {0xCE, {}, L(1), 1},                         // undefined
    {0xCF, {0x10, 0x20}, L(3), 11},              // MVLD (m),(n)
    {0xD0, {0x10, 0x00, 0x00, 0x08}, L(5), 7},   // MV (n),[lmn]
    {0xD1, {0x10, 0x00, 0x00, 0x08}, L(5), 8},   // MVW (n),[lmn]
    {0xD2, {0x10, 0x00, 0x00, 0x08}, L(5), 9},   // MVP (n),[lmn]
    {0xD3, {0x10, 0x00, 0x00, 0x08}, L(5), 12},  // MVL (n),[lmn]
    {0xD4, {0x10, 0x20}, L(3), 11},              // DSBL (m),(n)
    {0xD5, {0x10}, L(2), 7},                     // DSBL (n),A
    {0xD6, {0x04, 0x10}, L(3), 7},               // CMPW (n),r
    {0xD7, {0x04, 0x10}, L(3), 9},               // CMPP (n),r
    {0xD8, {0x00, 0x00, 0x08, 0x10}, L(5), 6},   // MV [lmn],(n)
    {0xD9, {0x00, 0x00, 0x08, 0x10}, L(5), 7},   // MVW [lmn],(n)
    {0xDA, {0x00, 0x00, 0x08, 0x10}, L(5), 8},   // MVP [lmn],(n)
    {0xDB, {0x00, 0x00, 0x08, 0x10}, L(5), 12},  // MVL [lmn],(n)
    {0xDC, {0x10, 1, 2, 3}, L(5), 5},            // MVP (n),lmn
    {0xDD, {}, L(1), 3},                         // EX A,B
    {0xDE, {}, L(1), 2},                         // HALT
    {0xDF, {}, L(1), 2},                         // OFF
    {0xE0, {0x04, 0x10}, L(3), 6},               // MV (n),[X]
    {0xE1, {0x04, 0x10}, L(3), 7},               // MVW (n),[X]
    {0xE2, {0x04, 0x10}, L(3), 8},               // MVP (n),[X]
    {0xE3, {0x04, 0x10}, L(3), 16},              // MVL (n),[X]
    {0xE4, {}, L(1), 2},                         // ROR A
    {0xE5, {0x10}, L(2), 3},                     // ROR (n)
    {0xE6, {}, L(1), 2},                         // ROL A
    {0xE7, {0x10}, L(2), 3},                     // ROL (n)
    {0xE8, {0x04, 0x10}, L(3), 6},               // MV [X],(n)
    {0xE9, {0x04, 0x10}, L(3), 7},               // MVW [X],(n)
    {0xEA, {0x04, 0x10}, L(3), 8},               // MVP [X],(n)
    {0xEB, {0x04, 0x10}, L(3), 16},              // MVL [X],(n)
    {0xEC, {0x10}, L(2), 7},                     // DSLL (n)
    {0xED, {0x54}, L(2), 4},                     // EX X,Y
    {0xEE, {}, L(1), 3},                         // SWAP A
    {0xEF, {}, L(1), 4},                         // WAIT
    {0xF0, {0x00, 0x10, 0x20}, L(4), 11},        // MV (m),[(n)]
    {0xF1, {0x00, 0x10, 0x20}, L(4), 12},        // MVW (m),[(n)]
    {0xF2, {0x00, 0x10, 0x20}, L(4), 13},        // MVP (m),[(n)]
    {0xF3, {0x00, 0x10, 0x20}, L(4), 16},        // MVL (m),[(n)]
    {0xF4, {}, L(1), 2},                         // SHR A
    {0xF5, {0x10}, L(2), 3},                     // SHR (n)
    {0xF6, {}, L(1), 2},                         // SHL A
    {0xF7, {0x10}, L(2), 3},                     // SHL (n)
    {0xF8, {0x00, 0x20, 0x10}, L(4), 11},        // MV [(m)],(n)
    {0xF9, {0x00, 0x20, 0x10}, L(4), 12},        // MVW [(m)],(n)
    {0xFA, {0x00, 0x20, 0x10}, L(4), 13},        // MVP [(m)],(n)
    {0xFB, {0x00, 0x20, 0x10}, L(4), 16},        // MVL [(m)],(n)
    {0xFC, {0x10}, L(2), 7},                     // DSRL (n)
    {0xFD, {0x54}, L(2), 2},                     // MV Y,X
    {0xFE, {}, 0xC5000, 1},                      // IR
    {0xFF, {}, 0xC6000, 1},                      // RESET
};

class OpcodeMapTest : public CpuTest {
protected:
    // The fixed state every case starts from.
    void prepare() {
        cpu.I = 3;
        cpu.X = 0x80100;
        cpu.Y = 0x80200;
        cpu.U = 0x80300;
        cpu.S = 0x80400;
        poke(0x80400, {0x80, 0x00, 0x00, 0x20, 0x0C});        // IMR, F, PC of a frame
        poke(0xFFFFA, {0x00, 0x50, 0x0C, 0x00, 0x60, 0x0C});  // vectors
        setImem(0x10, {0x00, 0x70, 0x0C});                    // JP (n) target
    }
};

TEST(OpcodeMap, TableHasEveryOpcodeInOrder) {
    ASSERT_EQ(opcodeCases.size(), 256u);
    for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(opcodeCases[k].opcode, k) << "table out of order";
}

class EveryOpcode : public OpcodeMapTest, public ::testing::WithParamInterface<OpcodeCase> {};

TEST_P(EveryOpcode, HasItsLengthAndCycles) {
    const OpcodeCase& c = GetParam();
    prepare();
    memory.bytes[B] = c.opcode;
    for (size_t j = 0; j < c.operands.size(); ++j) memory.bytes[B + 1 + j] = c.operands[j];
    cpu.PC = B;
    const uint32_t cycles = step();
    EXPECT_EQ(cpu.PC, c.pcAfter);
    EXPECT_EQ(cycles, c.cycles);
    machine.logPrintf("\n");
    const bool undefined = c.opcode == 0x20 || c.opcode == 0xBF || c.opcode == 0xCE;
    const std::vector<std::string> lines = host.logLines();
    if (undefined) {
        EXPECT_EQ(lines, std::vector<std::string>{"Undefined Code !!(pc=C1001)"});
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{""}) << "logged something";
    }
    EXPECT_EQ(cpu.imemModes[0], BpOffset);
    EXPECT_EQ(cpu.imemModes[1], BpOffset);
}
INSTANTIATE_TEST_SUITE_P(OpcodeMap, EveryOpcode, ::testing::ValuesIn(opcodeCases),
                         [](const ::testing::TestParamInfo<OpcodeCase>& info) {
                             char name[8];
                             std::snprintf(name, sizeof name, "Op%02X", info.param.opcode);
                             return std::string(name);
                         });

// The decoders' extras on top of the base counts, and the extra length of a
// displacement byte.
struct ExtraCase {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t length;
    uint32_t cycles;
};

void PrintTo(const ExtraCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ExtraCase> extraCases = {
    {"MV A,[X++]", {0x90, 0x24}, 2, 4},
    {"MV A,[--X]", {0x90, 0x34}, 2, 5},
    {"MV A,[X+n]", {0x90, 0x84, 0x05}, 3, 6},
    {"MV A,[X-n]", {0x90, 0xC4, 0x05}, 3, 6},
    {"MV [--X],BA", {0xB2, 0x34}, 2, 6},
    {"MV A,[(n)+m]", {0x98, 0x80, 0x20, 0x05}, 4, 11},
    {"MV [(n)-m],X", {0xBC, 0xC0, 0x20, 0x05}, 4, 13},
    {"MV (n),[X+n]", {0xE0, 0x84, 0x10, 0x05}, 4, 8},
    {"MV (n),[--X]", {0xE0, 0x34, 0x10}, 3, 7},
    {"MVP [Y-n],(n)", {0xEA, 0xC5, 0x10, 0x05}, 4, 10},
    {"MV (m),[(n)+m]", {0xF0, 0x80, 0x10, 0x20, 0x05}, 5, 13},
    {"MVW [(m)-m],(n)", {0xF9, 0xC0, 0x20, 0x10, 0x05}, 5, 14},
    {"MVL (n),[X+n] (I=3)", {0x56, 0x84, 0x10, 0x05}, 4, 13},
    {"MVL [--X],(n) (I=3)", {0x5E, 0x34, 0x10}, 3, 12},
    {"MVL (m),[(n)+m] (I=3)", {0xF3, 0x80, 0x10, 0x20, 0x05}, 5, 18},
    {"MVL [(m)-m],(n) (I=3)", {0xFB, 0xC0, 0x20, 0x10, 0x05}, 5, 18},
    {"MVL (n),[r] ignores 0x84", {0xE3, 0x84, 0x10}, 3, 16},
    {"PRE + NOP", {0x32, 0x00}, 2, 2},
    {"PRE + PRE + NOP", {0x32, 0x25, 0x00}, 3, 3},
    {"PRE + MVL (m),(n) (I=3)", {0x25, 0xCB, 0x10, 0x20}, 4, 12},
};

class DecoderExtra : public OpcodeMapTest, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(DecoderExtra, AddsToTheBaseCount) {
    const ExtraCase& c = GetParam();
    prepare();
    for (size_t j = 0; j < c.code.size(); ++j) memory.bytes[B + j] = c.code[j];
    cpu.PC = B;
    EXPECT_EQ(step(), c.cycles) << c.name;
    EXPECT_EQ(cpu.PC, B + c.length) << c.name;
}
INSTANTIATE_TEST_SUITE_P(OpcodeMap, DecoderExtra, ::testing::ValuesIn(extraCases));

struct Counted {
    std::vector<uint8_t> code;
    uint32_t mul, base;
};
void PrintTo(const Counted& c, std::ostream* out) { *out << "opcode 0x" << std::hex << int(c.code[0]); }

const std::vector<Counted> countedCases = {
    {{0x54, 0x10, 0x20}, 2, 5},
    {{0x55, 0x10}, 1, 4},
    {{0x56, 0x04, 0x10}, 2, 5},
    {{0x5C, 0x10, 0x20}, 2, 5},
    {{0x5D, 0x10}, 1, 4},
    {{0x5E, 0x04, 0x10}, 2, 5},
    {{0xC3, 0x10, 0x20}, 3, 5},
    {{0xC4, 0x10, 0x20}, 2, 5},
    {{0xC5, 0x10}, 1, 4},
    {{0xCB, 0x10, 0x20}, 2, 5},
    {{0xCF, 0x10, 0x20}, 2, 5},
    {{0xD3, 0x10, 0x00, 0x00, 0x08}, 2, 6},
    {{0xD4, 0x10, 0x20}, 2, 5},
    {{0xD5, 0x10}, 1, 4},
    {{0xDB, 0x00, 0x00, 0x08, 0x10}, 2, 6},
    {{0xE3, 0x04, 0x10}, 2, 10},
    {{0xEB, 0x04, 0x10}, 2, 10},
    {{0xEC, 0x10}, 1, 4},
    {{0xEF}, 1, 1},
    {{0xF3, 0x00, 0x10, 0x20}, 2, 10},
    {{0xFB, 0x00, 0x20, 0x10}, 2, 10},
    {{0xFC, 0x10}, 1, 4},
};

class CountedForm : public OpcodeMapTest, public ::testing::WithParamInterface<std::tuple<Counted, uint32_t>> {};

// Block, multi-byte and decimal forms take their count from I at the start
// and charge only the constant part for I = 0.
TEST_P(CountedForm, ChargesFromIAtTheStart) {
    const Counted& c = std::get<0>(GetParam());
    const uint32_t i = std::get<1>(GetParam());
    prepare();
    cpu.I = static_cast<uint16_t>(i);
    for (size_t j = 0; j < c.code.size(); ++j) memory.bytes[B + j] = c.code[j];
    cpu.PC = B;
    EXPECT_EQ(step(), c.mul * i + c.base) << "opcode " << int(c.code[0]) << " I=" << i;
    EXPECT_EQ(cpu.I, 0) << "opcode " << int(c.code[0]) << " I=" << i;
}
INSTANTIATE_TEST_SUITE_P(OpcodeMap, CountedForm,
                         ::testing::Combine(::testing::ValuesIn(countedCases), ::testing::Values(0u, 1u, 100u)));

}  // namespace
}  // namespace vorna::test
