// The opcode map: one handler per opcode byte. Template arguments give each
// handler its register code or width and its cycles; for the block,
// multi-byte and decimal forms and WAIT the last two are Mul, Base for
// Mul x I + Base cycles with I at the start. Conditional jumps cost one more
// when taken; [--r] adds 1 and a displacement 2 (the decoders add these).
// PRE costs 1 on top of the instruction it prefixes.
#include "cpu/sc62015.h"

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

namespace {
// A handler of the table: the member of Sc62015 that runs the instruction.
template <auto Member>
void run(CpuCore& core) {
    (static_cast<Sc62015&>(core).*Member)();
}
}  // namespace

#define H(...) run<&Sc62015::__VA_ARGS__>

// clang-format off
const Handler opcodeTable[256] = {
    //        handler                          instruction      length
    /* 00 */ H(NOP<1>),                      // NOP              1
    /* 01 */ H(RETI<7>),                     // RETI             1
    /* 02 */ H(JP_mn<4>),                    // JP mn            3
    /* 03 */ H(JPF_lmn<5>),                  // JPF lmn          4
    /* 04 */ H(CALL_mn<6>),                  // CALL mn          3
    /* 05 */ H(CALLF_lmn<8>),                // CALLF lmn        4
    /* 06 */ H(RET<4>),                      // RET              1
    /* 07 */ H(RETF<5>),                     // RETF             1
    /* 08 */ H(MV_r_imm<0, 2>),              // MV A,n           2
    /* 09 */ H(MV_r_imm<1, 3>),              // MV IL,n          2
    /* 0A */ H(MV_r_imm<2, 3>),              // MV BA,mn         3
    /* 0B */ H(MV_r_imm<3, 3>),              // MV I,mn          3
    /* 0C */ H(MV_r_imm<4, 4>),              // MV X,lmn         4
    /* 0D */ H(MV_r_imm<5, 4>),              // MV Y,lmn         4
    /* 0E */ H(MV_r_imm<6, 4>),              // MV U,lmn         4
    /* 0F */ H(MV_r_imm<7, 4>),              // MV S,lmn         4
    /* 10 */ H(JP_imem<6>),                  // JP (n)           2
    /* 11 */ H(JP_r<4>),                     // JP r             2
    /* 12 */ H(JR_n<false, 3>),              // JR +n            2
    /* 13 */ H(JR_n<true, 3>),               // JR -n            2
    /* 14 */ H(JPcc_mn<Z, 3>),               // JPZ mn           3
    /* 15 */ H(JPcc_mn<NZ, 3>),              // JPNZ mn          3
    /* 16 */ H(JPcc_mn<C, 3>),               // JPC mn           3
    /* 17 */ H(JPcc_mn<NC, 3>),              // JPNC mn          3
    /* 18 */ H(JRcc_n<Z, false, 2>),         // JRZ +n           2
    /* 19 */ H(JRcc_n<Z, true, 2>),          // JRZ -n           2
    /* 1A */ H(JRcc_n<NZ, false, 2>),        // JRNZ +n          2
    /* 1B */ H(JRcc_n<NZ, true, 2>),         // JRNZ -n          2
    /* 1C */ H(JRcc_n<C, false, 2>),         // JRC +n           2
    /* 1D */ H(JRcc_n<C, true, 2>),          // JRC -n           2
    /* 1E */ H(JRcc_n<NC, false, 2>),        // JRNC +n          2
    /* 1F */ H(JRcc_n<NC, true, 2>),         // JRNC -n          2
    /* 20 */ H(undefinedOpcode),             // (undefined)      1
    /* 21 */ H(PRE<1, 3>),                   // PRE (BP+n),(BP+PY)
    /* 22 */ H(PRE<1, 0>),                   // PRE (BP+n),(n)
    /* 23 */ H(PRE<1, 2>),                   // PRE (BP+n),(PY+n)
    /* 24 */ H(PRE<3, 1>),                   // PRE (BP+PX),(BP+n)
    /* 25 */ H(PRE<3, 3>),                   // PRE (BP+PX),(BP+PY)
    /* 26 */ H(PRE<3, 0>),                   // PRE (BP+PX),(n)
    /* 27 */ H(PRE<3, 2>),                   // PRE (BP+PX),(PY+n)
    /* 28 */ H(PUSHU_r<0, 3>),               // PUSHU A          1
    /* 29 */ H(PUSHU_r<1, 3>),               // PUSHU IL         1
    /* 2A */ H(PUSHU_r<2, 4>),               // PUSHU BA         1
    /* 2B */ H(PUSHU_r<3, 4>),               // PUSHU I          1
    /* 2C */ H(PUSHU_r<4, 5>),               // PUSHU X          1
    /* 2D */ H(PUSHU_r<5, 5>),               // PUSHU Y          1
    /* 2E */ H(PUSHU_F<3>),                  // PUSHU F          1
    /* 2F */ H(PUSHU_IMR<3>),                // PUSHU IMR        1
    /* 30 */ H(PRE<0, 1>),                   // PRE (n),(BP+n)
    /* 31 */ H(PRE<0, 3>),                   // PRE (n),(BP+PY)
    /* 32 */ H(PRE<0, 0>),                   // PRE (n),(n)
    /* 33 */ H(PRE<0, 2>),                   // PRE (n),(PY+n)
    /* 34 */ H(PRE<2, 1>),                   // PRE (PX+n),(BP+n)
    /* 35 */ H(PRE<2, 3>),                   // PRE (PX+n),(BP+PY)
    /* 36 */ H(PRE<2, 0>),                   // PRE (PX+n),(n)
    /* 37 */ H(PRE<2, 2>),                   // PRE (PX+n),(PY+n)
    /* 38 */ H(POPU_r<0, 2>),                // POPU A           1
    /* 39 */ H(POPU_r<1, 3>),                // POPU IL          1
    /* 3A */ H(POPU_r<2, 3>),                // POPU BA          1
    /* 3B */ H(POPU_r<3, 3>),                // POPU I           1
    /* 3C */ H(POPU_r<4, 4>),                // POPU X           1
    /* 3D */ H(POPU_r<5, 4>),                // POPU Y           1
    /* 3E */ H(POPU_F<2>),                   // POPU F           1
    /* 3F */ H(POPU_IMR<2>),                 // POPU IMR         1

    /* 40 */ H(ALU_A_n<Add, 3>),             // ADD A,n          2
    /* 41 */ H(ALU_imem_n<Add, 4>),          // ADD (m),n        3
    /* 42 */ H(ALU_A_imem<Add, 4>),          // ADD A,(n)        2
    /* 43 */ H(ALU_imem_A<Add, 4>),          // ADD (n),A        2
    /* 44 */ H(ADD_r_r<Width16, 5>),         // ADD r2,r2'       2
    /* 45 */ H(ADD_r_r<Width20, 7>),         // ADD r3,r'        2
    /* 46 */ H(ADD_r_r<Width8, 3>),          // ADD r1,r1'       2
    /* 47 */ H(PMDF_imem_n<4>),              // PMDF (m),n       3
    /* 48 */ H(ALU_A_n<Sub, 3>),             // SUB A,n          2
    /* 49 */ H(ALU_imem_n<Sub, 4>),          // SUB (m),n        3
    /* 4A */ H(ALU_A_imem<Sub, 4>),          // SUB A,(n)        2
    /* 4B */ H(ALU_imem_A<Sub, 4>),          // SUB (n),A        2
    /* 4C */ H(SUB_r_r<Width16, 5>),         // SUB r2,r2'       2
    /* 4D */ H(SUB_r_r<Width20, 7>),         // SUB r3,r'        2
    /* 4E */ H(SUB_r_r<Width8, 3>),          // SUB r1,r1'       2
    /* 4F */ H(PUSHS_F<3>),                  // PUSHS F          1
    /* 50 */ H(ALU_A_n<Adc, 3>),             // ADC A,n          2
    /* 51 */ H(ALU_imem_n<Adc, 4>),          // ADC (m),n        3
    /* 52 */ H(ALU_A_imem<Adc, 4>),          // ADC A,(n)        2
    /* 53 */ H(ALU_imem_A<Adc, 4>),          // ADC (n),A        2
    /* 54 */ H(ADCL_imem_imem<2, 5>),        // ADCL (m),(n)     3
    /* 55 */ H(ADCL_imem_A<1, 4>),           // ADCL (n),A       2
    /* 56 */ H(MVL_imem_r3<2, 5>),           // MVL (n),[r3]     3 (4)
    /* 57 */ H(PMDF_imem_A<4>),              // PMDF (n),A       2
    /* 58 */ H(ALU_A_n<Sbc, 3>),             // SBC A,n          2
    /* 59 */ H(ALU_imem_n<Sbc, 4>),          // SBC (m),n        3
    /* 5A */ H(ALU_A_imem<Sbc, 4>),          // SBC A,(n)        2
    /* 5B */ H(ALU_imem_A<Sbc, 4>),          // SBC (n),A        2
    /* 5C */ H(SBCL_imem_imem<2, 5>),        // SBCL (m),(n)     3
    /* 5D */ H(SBCL_imem_A<1, 4>),           // SBCL (n),A       2
    /* 5E */ H(MVL_r3_imem<2, 5>),           // MVL [r3],(n)     3 (4)
    /* 5F */ H(POPS_F<2>),                   // POPS F           1
    /* 60 */ H(ALU_A_n<Cmp, 3>),             // CMP A,n          2
    /* 61 */ H(ALU_imem_n<Cmp, 4>),          // CMP (m),n        3
    /* 62 */ H(ALU_lmn_n<Cmp, 6>),           // CMP [klm],n      5
    /* 63 */ H(ALU_imem_A<Cmp, 4>),          // CMP (n),A        2
    /* 64 */ H(ALU_A_n<Test, 3>),            // TEST A,n         2
    /* 65 */ H(ALU_imem_n<Test, 4>),         // TEST (m),n       3
    /* 66 */ H(ALU_lmn_n<Test, 6>),          // TEST [klm],n     5
    /* 67 */ H(ALU_imem_A<Test, 4>),         // TEST (n),A       2
    /* 68 */ H(ALU_A_n<Xor, 3>),             // XOR A,n          2
    /* 69 */ H(ALU_imem_n<Xor, 4>),          // XOR (m),n        3
    /* 6A */ H(ALU_lmn_n<Xor, 7>),           // XOR [klm],n      5
    /* 6B */ H(ALU_imem_A<Xor, 4>),          // XOR (n),A        2
    /* 6C */ H(INC_r<3>),                    // INC r            2
    /* 6D */ H(INC_imem<3>),                 // INC (n)          2
    /* 6E */ H(ALU_imem_imem<Xor, 6>),       // XOR (m),(n)      3
    /* 6F */ H(ALU_A_imem<Xor, 4>),          // XOR A,(n)        2
    /* 70 */ H(ALU_A_n<And, 3>),             // AND A,n          2
    /* 71 */ H(ALU_imem_n<And, 4>),          // AND (m),n        3
    /* 72 */ H(ALU_lmn_n<And, 7>),           // AND [klm],n      5
    /* 73 */ H(ALU_imem_A<And, 4>),          // AND (n),A        2
    /* 74 */ H(MV_A_B<1>),                   // MV A,B           1
    /* 75 */ H(MV_B_A<1>),                   // MV B,A           1
    /* 76 */ H(ALU_imem_imem<And, 6>),       // AND (m),(n)      3
    /* 77 */ H(ALU_A_imem<And, 4>),          // AND A,(n)        2
    /* 78 */ H(ALU_A_n<Or, 3>),              // OR A,n           2
    /* 79 */ H(ALU_imem_n<Or, 4>),           // OR (m),n         3
    /* 7A */ H(ALU_lmn_n<Or, 7>),            // OR [klm],n       5
    /* 7B */ H(ALU_imem_A<Or, 4>),           // OR (n),A         2
    /* 7C */ H(DEC_r<3>),                    // DEC r            2
    /* 7D */ H(DEC_imem<3>),                 // DEC (n)          2
    /* 7E */ H(ALU_imem_imem<Or, 6>),        // OR (m),(n)       3
    /* 7F */ H(ALU_A_imem<Or, 4>),           // OR A,(n)         2

    /* 80 */ H(MV_r_imem<0, 3>),             // MV A,(n)         2
    /* 81 */ H(MV_r_imem<1, 4>),             // MV IL,(n)        2
    /* 82 */ H(MV_r_imem<2, 4>),             // MV BA,(n)        2
    /* 83 */ H(MV_r_imem<3, 4>),             // MV I,(n)         2
    /* 84 */ H(MV_r_imem<4, 5>),             // MV X,(n)         2
    /* 85 */ H(MV_r_imem<5, 5>),             // MV Y,(n)         2
    /* 86 */ H(MV_r_imem<6, 5>),             // MV U,(n)         2
    /* 87 */ H(MV_r_imem<7, 5>),             // MV S,(n)         2
    /* 88 */ H(MV_r_lmn<0, 6>),              // MV A,[lmn]       4
    /* 89 */ H(MV_r_lmn<1, 6>),              // MV IL,[lmn]      4
    /* 8A */ H(MV_r_lmn<2, 7>),              // MV BA,[lmn]      4
    /* 8B */ H(MV_r_lmn<3, 7>),              // MV I,[lmn]       4
    /* 8C */ H(MV_r_lmn<4, 8>),              // MV X,[lmn]       4
    /* 8D */ H(MV_r_lmn<5, 8>),              // MV Y,[lmn]       4
    /* 8E */ H(MV_r_lmn<6, 8>),              // MV U,[lmn]       4
    /* 8F */ H(MV_r_lmn<7, 8>),              // MV S,[lmn]       4
    /* 90 */ H(MV_r_r3<0, 4>),               // MV A,[r3]        2 (3)
    /* 91 */ H(MV_r_r3<1, 5>),               // MV IL,[r3]       2 (3)
    /* 92 */ H(MV_r_r3<2, 5>),               // MV BA,[r3]       2 (3)
    /* 93 */ H(MV_r_r3<3, 5>),               // MV I,[r3]        2 (3)
    /* 94 */ H(MV_r_r3<4, 6>),               // MV X,[r3]        2 (3)
    /* 95 */ H(MV_r_r3<5, 6>),               // MV Y,[r3]        2 (3)
    /* 96 */ H(MV_r_r3<6, 6>),               // MV U,[r3]        2 (3)
    /* 97 */ H(SC<1>),                       // SC               1
    /* 98 */ H(MV_r_imemptr<0, 9>),          // MV A,[(n)]       3 (4)
    /* 99 */ H(MV_r_imemptr<1, 10>),         // MV IL,[(n)]      3 (4)
    /* 9A */ H(MV_r_imemptr<2, 10>),         // MV BA,[(n)]      3 (4)
    /* 9B */ H(MV_r_imemptr<3, 10>),         // MV I,[(n)]       3 (4)
    /* 9C */ H(MV_r_imemptr<4, 11>),         // MV X,[(n)]       3 (4)
    /* 9D */ H(MV_r_imemptr<5, 11>),         // MV Y,[(n)]       3 (4)
    /* 9E */ H(MV_r_imemptr<6, 11>),         // MV U,[(n)]       3 (4)
    /* 9F */ H(RC<1>),                       // RC               1
    /* A0 */ H(MV_imem_r<0, 3>),             // MV (n),A         2
    /* A1 */ H(MV_imem_r<1, 3>),             // MV (n),IL        2
    /* A2 */ H(MV_imem_r<2, 4>),             // MV (n),BA        2
    /* A3 */ H(MV_imem_r<3, 4>),             // MV (n),I         2
    /* A4 */ H(MV_imem_r<4, 5>),             // MV (n),X         2
    /* A5 */ H(MV_imem_r<5, 5>),             // MV (n),Y         2
    /* A6 */ H(MV_imem_r<6, 5>),             // MV (n),U         2
    /* A7 */ H(MV_imem_r<7, 5>),             // MV (n),S         2
    /* A8 */ H(MV_lmn_r<0, 5>),              // MV [lmn],A       4
    /* A9 */ H(MV_lmn_r<1, 5>),              // MV [lmn],IL      4
    /* AA */ H(MV_lmn_r<2, 6>),              // MV [lmn],BA      4
    /* AB */ H(MV_lmn_r<3, 6>),              // MV [lmn],I       4
    /* AC */ H(MV_lmn_r<4, 7>),              // MV [lmn],X       4
    /* AD */ H(MV_lmn_r<5, 7>),              // MV [lmn],Y       4
    /* AE */ H(MV_lmn_r<6, 7>),              // MV [lmn],U       4
    /* AF */ H(MV_lmn_r<7, 7>),              // MV [lmn],S       4
    /* B0 */ H(MV_r3_r<0, 4>),               // MV [r3],A        2 (3)
    /* B1 */ H(MV_r3_r<1, 4>),               // MV [r3],IL       2 (3)
    /* B2 */ H(MV_r3_r<2, 5>),               // MV [r3],BA       2 (3)
    /* B3 */ H(MV_r3_r<3, 5>),               // MV [r3],I        2 (3)
    /* B4 */ H(MV_r3_r<4, 6>),               // MV [r3],X        2 (3)
    /* B5 */ H(MV_r3_r<5, 6>),               // MV [r3],Y        2 (3)
    /* B6 */ H(MV_r3_r<6, 6>),               // MV [r3],U        2 (3)
    /* B7 */ H(ALU_imem_imem<Cmp, 6>),       // CMP (m),(n)      3
    /* B8 */ H(MV_imemptr_r<0, 9>),          // MV [(n)],A       3 (4)
    /* B9 */ H(MV_imemptr_r<1, 9>),          // MV [(n)],IL      3 (4)
    /* BA */ H(MV_imemptr_r<2, 10>),         // MV [(n)],BA      3 (4)
    /* BB */ H(MV_imemptr_r<3, 10>),         // MV [(n)],I       3 (4)
    /* BC */ H(MV_imemptr_r<4, 11>),         // MV [(n)],X       3 (4)
    /* BD */ H(MV_imemptr_r<5, 11>),         // MV [(n)],Y       3 (4)
    /* BE */ H(MV_imemptr_r<6, 11>),         // MV [(n)],U       3 (4)
    /* BF */ H(undefinedOpcode),             // (undefined)      1

    /* C0 */ H(EX_imem_imem<Width8, 7>),     // EX (m),(n)       3
    /* C1 */ H(EX_imem_imem<Width16, 10>),   // EXW (m),(n)      3
    /* C2 */ H(EX_imem_imem<Width24, 13>),   // EXP (m),(n)      3
    /* C3 */ H(EXL_imem_imem<3, 5>),         // EXL (m),(n)      3
    /* C4 */ H(DADL_imem_imem<2, 5>),        // DADL (m),(n)     3
    /* C5 */ H(DADL_imem_A<1, 4>),           // DADL (n),A       2
    /* C6 */ H(CMP_imem_imem_wide<Width16, 8>),  // CMPW (m),(n)     3
    /* C7 */ H(CMP_imem_imem_wide<Width24, 10>), // CMPP (m),(n)     3
    /* C8 */ H(MV_imem_imem<Width8, 6>),     // MV (m),(n)       3
    /* C9 */ H(MV_imem_imem<Width16, 8>),    // MVW (m),(n)      3
    /* CA */ H(MV_imem_imem<Width24, 10>),   // MVP (m),(n)      3
    /* CB */ H(MVL_imem_imem<2, 5>),         // MVL (m),(n)      3
    /* CC */ H(MV_imem_imm<Width8, 3>),      // MV (n),n         3
    /* CD */ H(MV_imem_imm<Width16, 4>),     // MVW (n),mn       4
    /* CE */ H(undefinedOpcode),             // (undefined)      1
    /* CF */ H(MVLD_imem_imem<2, 5>),        // MVLD (m),(n)     3
    /* D0 */ H(MV_imem_lmn<Width8, 7>),      // MV (n),[lmn]     5
    /* D1 */ H(MV_imem_lmn<Width16, 8>),     // MVW (n),[lmn]    5
    /* D2 */ H(MV_imem_lmn<Width24, 9>),     // MVP (n),[lmn]    5
    /* D3 */ H(MVL_imem_lmn<2, 6>),          // MVL (n),[lmn]    5
    /* D4 */ H(DSBL_imem_imem<2, 5>),        // DSBL (m),(n)     3
    /* D5 */ H(DSBL_imem_A<1, 4>),           // DSBL (n),A       2
    /* D6 */ H(CMPW_imem_r<7>),              // CMPW (n),r       3
    /* D7 */ H(CMPP_imem_r<9>),              // CMPP (n),r       3
    /* D8 */ H(MV_lmn_imem<Width8, 6>),      // MV [lmn],(n)     5
    /* D9 */ H(MV_lmn_imem<Width16, 7>),     // MVW [lmn],(n)    5
    /* DA */ H(MV_lmn_imem<Width24, 8>),     // MVP [lmn],(n)    5
    /* DB */ H(MVL_lmn_imem<2, 6>),          // MVL [lmn],(n)    5
    /* DC */ H(MV_imem_imm<Width24, 5>),     // MVP (n),lmn      5
    /* DD */ H(EX_A_B<3>),                   // EX A,B           1
    /* DE */ H(HALT<2>),                     // HALT             1
    /* DF */ H(OFF<2>),                      // OFF              1
    /* E0 */ H(MV_imem_r3<Width8, 6>),       // MV (n),[r3]      3 (4)
    /* E1 */ H(MV_imem_r3<Width16, 7>),      // MVW (n),[r3]     3 (4)
    /* E2 */ H(MV_imem_r3<Width24, 8>),      // MVP (n),[r3]     3 (4)
    /* E3 */ H(MVL_imem_rptr<2, 10>),        // MVL (n),[r3]     3
    /* E4 */ H(SHIFT_A<Ror, 2>),             // ROR A            1
    /* E5 */ H(SHIFT_imem<Ror, 3>),          // ROR (n)          2
    /* E6 */ H(SHIFT_A<Rol, 2>),             // ROL A            1
    /* E7 */ H(SHIFT_imem<Rol, 3>),          // ROL (n)          2
    /* E8 */ H(MV_r3_imem<Width8, 6>),       // MV [r3],(n)      3 (4)
    /* E9 */ H(MV_r3_imem<Width16, 7>),      // MVW [r3],(n)     3 (4)
    /* EA */ H(MV_r3_imem<Width24, 8>),      // MVP [r3],(n)     3 (4)
    /* EB */ H(MVL_rptr_imem<2, 10>),        // MVL [r3],(n)     3
    /* EC */ H(DSLL_imem<1, 4>),             // DSLL (n)         2
    /* ED */ H(EX_r_r<4>),                   // EX r,r'          2
    /* EE */ H(SWAP_A<3>),                   // SWAP A           1
    /* EF */ H(WAIT<1, 1>),                  // WAIT             1
    /* F0 */ H(MV_imem_imemptr<Width8, 11>), // MV (m),[(n)]     4 (5)
    /* F1 */ H(MV_imem_imemptr<Width16, 12>),// MVW (m),[(n)]    4 (5)
    /* F2 */ H(MV_imem_imemptr<Width24, 13>),// MVP (m),[(n)]    4 (5)
    /* F3 */ H(MVL_imem_imemptr<2, 10>),     // MVL (m),[(n)]    4 (5)
    /* F4 */ H(SHIFT_A<Shr, 2>),             // SHR A            1
    /* F5 */ H(SHIFT_imem<Shr, 3>),          // SHR (n)          2
    /* F6 */ H(SHIFT_A<Shl, 2>),             // SHL A            1
    /* F7 */ H(SHIFT_imem<Shl, 3>),          // SHL (n)          2
    /* F8 */ H(MV_imemptr_imem<Width8, 11>), // MV [(m)],(n)     4 (5)
    /* F9 */ H(MV_imemptr_imem<Width16, 12>),// MVW [(m)],(n)    4 (5)
    /* FA */ H(MV_imemptr_imem<Width24, 13>),// MVP [(m)],(n)    4 (5)
    /* FB */ H(MVL_imemptr_imem<2, 10>),     // MVL [(m)],(n)    4 (5)
    /* FC */ H(DSRL_imem<1, 4>),             // DSRL (n)         2
    /* FD */ H(MV_r_r<2>),                   // MV r,r'          2
    /* FE */ H(IR<1>),                       // IR               1
    /* FF */ H(RESET<1>),                    // RESET            1
};
// clang-format on
#undef H

}  // namespace vorna
