// The opcode map as a list: OPCODE(code, handler) for each of the 256
// opcode bytes, the handler being the member of Sc62015 that runs it.
// Template arguments give each handler its register code or width and its
// cycles; for the block, multi-byte and decimal forms and WAIT the last two
// are Mul, Base for Mul x I + Base cycles with I at the start. Conditional
// jumps cost one more when taken; [--r] adds 1 and a displacement 2 (the
// decoders add these). PRE costs 1 on top of the instruction it prefixes.
// The fifteen PRE prefixes are PREFIX(code, first mode, second mode).
// The includer defines OPCODE and PREFIX; the list builds the dispatch table
// (cpu/opcode_table.cpp) and the run loop's dispatch (cpu/run_loop.cpp).
// No include guard: it is meant to be included more than once.

// clang-format off
// opcode, handler                            // instruction      length
OPCODE(0x00, NOP<1>)                         // NOP              1
OPCODE(0x01, RETI<7>)                        // RETI             1
OPCODE(0x02, JP_mn<4>)                       // JP mn            3
OPCODE(0x03, JPF_lmn<5>)                     // JPF lmn          4
OPCODE(0x04, CALL_mn<6>)                     // CALL mn          3
OPCODE(0x05, CALLF_lmn<8>)                   // CALLF lmn        4
OPCODE(0x06, RET<4>)                         // RET              1
OPCODE(0x07, RETF<5>)                        // RETF             1
OPCODE(0x08, MV_r_imm<0, 2>)                 // MV A,n           2
OPCODE(0x09, MV_r_imm<1, 3>)                 // MV IL,n          2
OPCODE(0x0A, MV_r_imm<2, 3>)                 // MV BA,mn         3
OPCODE(0x0B, MV_r_imm<3, 3>)                 // MV I,mn          3
OPCODE(0x0C, MV_r_imm<4, 4>)                 // MV X,lmn         4
OPCODE(0x0D, MV_r_imm<5, 4>)                 // MV Y,lmn         4
OPCODE(0x0E, MV_r_imm<6, 4>)                 // MV U,lmn         4
OPCODE(0x0F, MV_r_imm<7, 4>)                 // MV S,lmn         4
OPCODE(0x10, JP_imem<6>)                     // JP (n)           2
OPCODE(0x11, JP_r<4>)                        // JP r             2
OPCODE(0x12, JR_n<false, 3>)                 // JR +n            2
OPCODE(0x13, JR_n<true, 3>)                  // JR -n            2
OPCODE(0x14, JPcc_mn<Z, 3>)                  // JPZ mn           3
OPCODE(0x15, JPcc_mn<NZ, 3>)                 // JPNZ mn          3
OPCODE(0x16, JPcc_mn<C, 3>)                  // JPC mn           3
OPCODE(0x17, JPcc_mn<NC, 3>)                 // JPNC mn          3
OPCODE(0x18, JRcc_n<Z, false, 2>)            // JRZ +n           2
OPCODE(0x19, JRcc_n<Z, true, 2>)             // JRZ -n           2
OPCODE(0x1A, JRcc_n<NZ, false, 2>)           // JRNZ +n          2
OPCODE(0x1B, JRcc_n<NZ, true, 2>)            // JRNZ -n          2
OPCODE(0x1C, JRcc_n<C, false, 2>)            // JRC +n           2
OPCODE(0x1D, JRcc_n<C, true, 2>)             // JRC -n           2
OPCODE(0x1E, JRcc_n<NC, false, 2>)           // JRNC +n          2
OPCODE(0x1F, JRcc_n<NC, true, 2>)            // JRNC -n          2
OPCODE(0x20, undefinedOpcode)                // (undefined)      1
PREFIX(0x21, 1, 3)                           // PRE (BP+n),(BP+PY)
PREFIX(0x22, 1, 0)                           // PRE (BP+n),(n)
PREFIX(0x23, 1, 2)                           // PRE (BP+n),(PY+n)
PREFIX(0x24, 3, 1)                           // PRE (BP+PX),(BP+n)
PREFIX(0x25, 3, 3)                           // PRE (BP+PX),(BP+PY)
PREFIX(0x26, 3, 0)                           // PRE (BP+PX),(n)
PREFIX(0x27, 3, 2)                           // PRE (BP+PX),(PY+n)
OPCODE(0x28, PUSHU_r<0, 3>)                  // PUSHU A          1
OPCODE(0x29, PUSHU_r<1, 3>)                  // PUSHU IL         1
OPCODE(0x2A, PUSHU_r<2, 4>)                  // PUSHU BA         1
OPCODE(0x2B, PUSHU_r<3, 4>)                  // PUSHU I          1
OPCODE(0x2C, PUSHU_r<4, 5>)                  // PUSHU X          1
OPCODE(0x2D, PUSHU_r<5, 5>)                  // PUSHU Y          1
OPCODE(0x2E, PUSHU_F<3>)                     // PUSHU F          1
OPCODE(0x2F, PUSHU_IMR<3>)                   // PUSHU IMR        1
PREFIX(0x30, 0, 1)                           // PRE (n),(BP+n)
PREFIX(0x31, 0, 3)                           // PRE (n),(BP+PY)
PREFIX(0x32, 0, 0)                           // PRE (n),(n)
PREFIX(0x33, 0, 2)                           // PRE (n),(PY+n)
PREFIX(0x34, 2, 1)                           // PRE (PX+n),(BP+n)
PREFIX(0x35, 2, 3)                           // PRE (PX+n),(BP+PY)
PREFIX(0x36, 2, 0)                           // PRE (PX+n),(n)
PREFIX(0x37, 2, 2)                           // PRE (PX+n),(PY+n)
OPCODE(0x38, POPU_r<0, 2>)                   // POPU A           1
OPCODE(0x39, POPU_r<1, 3>)                   // POPU IL          1
OPCODE(0x3A, POPU_r<2, 3>)                   // POPU BA          1
OPCODE(0x3B, POPU_r<3, 3>)                   // POPU I           1
OPCODE(0x3C, POPU_r<4, 4>)                   // POPU X           1
OPCODE(0x3D, POPU_r<5, 4>)                   // POPU Y           1
OPCODE(0x3E, POPU_F<2>)                      // POPU F           1
OPCODE(0x3F, POPU_IMR<2>)                    // POPU IMR         1

OPCODE(0x40, ALU_A_n<Add, 3>)                // ADD A,n          2
OPCODE(0x41, ALU_imem_n<Add, 4>)             // ADD (m),n        3
OPCODE(0x42, ALU_A_imem<Add, 4>)             // ADD A,(n)        2
OPCODE(0x43, ALU_imem_A<Add, 4>)             // ADD (n),A        2
OPCODE(0x44, ADD_r_r<Width16, 5>)            // ADD r2,r2'       2
OPCODE(0x45, ADD_r_r<Width20, 7>)            // ADD r3,r'        2
OPCODE(0x46, ADD_r_r<Width8, 3>)             // ADD r1,r1'       2
OPCODE(0x47, PMDF_imem_n<4>)                 // PMDF (m),n       3
OPCODE(0x48, ALU_A_n<Sub, 3>)                // SUB A,n          2
OPCODE(0x49, ALU_imem_n<Sub, 4>)             // SUB (m),n        3
OPCODE(0x4A, ALU_A_imem<Sub, 4>)             // SUB A,(n)        2
OPCODE(0x4B, ALU_imem_A<Sub, 4>)             // SUB (n),A        2
OPCODE(0x4C, SUB_r_r<Width16, 5>)            // SUB r2,r2'       2
OPCODE(0x4D, SUB_r_r<Width20, 7>)            // SUB r3,r'        2
OPCODE(0x4E, SUB_r_r<Width8, 3>)             // SUB r1,r1'       2
OPCODE(0x4F, PUSHS_F<3>)                     // PUSHS F          1
OPCODE(0x50, ALU_A_n<Adc, 3>)                // ADC A,n          2
OPCODE(0x51, ALU_imem_n<Adc, 4>)             // ADC (m),n        3
OPCODE(0x52, ALU_A_imem<Adc, 4>)             // ADC A,(n)        2
OPCODE(0x53, ALU_imem_A<Adc, 4>)             // ADC (n),A        2
OPCODE(0x54, ADCL_imem_imem<2, 5>)           // ADCL (m),(n)     3
OPCODE(0x55, ADCL_imem_A<1, 4>)              // ADCL (n),A       2
OPCODE(0x56, MVL_imem_r3<2, 5>)              // MVL (n),[r3]     3 (4)
OPCODE(0x57, PMDF_imem_A<4>)                 // PMDF (n),A       2
OPCODE(0x58, ALU_A_n<Sbc, 3>)                // SBC A,n          2
OPCODE(0x59, ALU_imem_n<Sbc, 4>)             // SBC (m),n        3
OPCODE(0x5A, ALU_A_imem<Sbc, 4>)             // SBC A,(n)        2
OPCODE(0x5B, ALU_imem_A<Sbc, 4>)             // SBC (n),A        2
OPCODE(0x5C, SBCL_imem_imem<2, 5>)           // SBCL (m),(n)     3
OPCODE(0x5D, SBCL_imem_A<1, 4>)              // SBCL (n),A       2
OPCODE(0x5E, MVL_r3_imem<2, 5>)              // MVL [r3],(n)     3 (4)
OPCODE(0x5F, POPS_F<2>)                      // POPS F           1
OPCODE(0x60, ALU_A_n<Cmp, 3>)                // CMP A,n          2
OPCODE(0x61, ALU_imem_n<Cmp, 4>)             // CMP (m),n        3
OPCODE(0x62, ALU_lmn_n<Cmp, 6>)              // CMP [klm],n      5
OPCODE(0x63, ALU_imem_A<Cmp, 4>)             // CMP (n),A        2
OPCODE(0x64, ALU_A_n<Test, 3>)               // TEST A,n         2
OPCODE(0x65, ALU_imem_n<Test, 4>)            // TEST (m),n       3
OPCODE(0x66, ALU_lmn_n<Test, 6>)             // TEST [klm],n     5
OPCODE(0x67, ALU_imem_A<Test, 4>)            // TEST (n),A       2
OPCODE(0x68, ALU_A_n<Xor, 3>)                // XOR A,n          2
OPCODE(0x69, ALU_imem_n<Xor, 4>)             // XOR (m),n        3
OPCODE(0x6A, ALU_lmn_n<Xor, 7>)              // XOR [klm],n      5
OPCODE(0x6B, ALU_imem_A<Xor, 4>)             // XOR (n),A        2
OPCODE(0x6C, INC_r<3>)                       // INC r            2
OPCODE(0x6D, INC_imem<3>)                    // INC (n)          2
OPCODE(0x6E, ALU_imem_imem<Xor, 6>)          // XOR (m),(n)      3
OPCODE(0x6F, ALU_A_imem<Xor, 4>)             // XOR A,(n)        2
OPCODE(0x70, ALU_A_n<And, 3>)                // AND A,n          2
OPCODE(0x71, ALU_imem_n<And, 4>)             // AND (m),n        3
OPCODE(0x72, ALU_lmn_n<And, 7>)              // AND [klm],n      5
OPCODE(0x73, ALU_imem_A<And, 4>)             // AND (n),A        2
OPCODE(0x74, MV_A_B<1>)                      // MV A,B           1
OPCODE(0x75, MV_B_A<1>)                      // MV B,A           1
OPCODE(0x76, ALU_imem_imem<And, 6>)          // AND (m),(n)      3
OPCODE(0x77, ALU_A_imem<And, 4>)             // AND A,(n)        2
OPCODE(0x78, ALU_A_n<Or, 3>)                 // OR A,n           2
OPCODE(0x79, ALU_imem_n<Or, 4>)              // OR (m),n         3
OPCODE(0x7A, ALU_lmn_n<Or, 7>)               // OR [klm],n       5
OPCODE(0x7B, ALU_imem_A<Or, 4>)              // OR (n),A         2
OPCODE(0x7C, DEC_r<3>)                       // DEC r            2
OPCODE(0x7D, DEC_imem<3>)                    // DEC (n)          2
OPCODE(0x7E, ALU_imem_imem<Or, 6>)           // OR (m),(n)       3
OPCODE(0x7F, ALU_A_imem<Or, 4>)              // OR A,(n)         2

OPCODE(0x80, MV_r_imem<0, 3>)                // MV A,(n)         2
OPCODE(0x81, MV_r_imem<1, 4>)                // MV IL,(n)        2
OPCODE(0x82, MV_r_imem<2, 4>)                // MV BA,(n)        2
OPCODE(0x83, MV_r_imem<3, 4>)                // MV I,(n)         2
OPCODE(0x84, MV_r_imem<4, 5>)                // MV X,(n)         2
OPCODE(0x85, MV_r_imem<5, 5>)                // MV Y,(n)         2
OPCODE(0x86, MV_r_imem<6, 5>)                // MV U,(n)         2
OPCODE(0x87, MV_r_imem<7, 5>)                // MV S,(n)         2
OPCODE(0x88, MV_r_lmn<0, 6>)                 // MV A,[lmn]       4
OPCODE(0x89, MV_r_lmn<1, 6>)                 // MV IL,[lmn]      4
OPCODE(0x8A, MV_r_lmn<2, 7>)                 // MV BA,[lmn]      4
OPCODE(0x8B, MV_r_lmn<3, 7>)                 // MV I,[lmn]       4
OPCODE(0x8C, MV_r_lmn<4, 8>)                 // MV X,[lmn]       4
OPCODE(0x8D, MV_r_lmn<5, 8>)                 // MV Y,[lmn]       4
OPCODE(0x8E, MV_r_lmn<6, 8>)                 // MV U,[lmn]       4
OPCODE(0x8F, MV_r_lmn<7, 8>)                 // MV S,[lmn]       4
OPCODE(0x90, MV_r_r3<0, 4>)                  // MV A,[r3]        2 (3)
OPCODE(0x91, MV_r_r3<1, 5>)                  // MV IL,[r3]       2 (3)
OPCODE(0x92, MV_r_r3<2, 5>)                  // MV BA,[r3]       2 (3)
OPCODE(0x93, MV_r_r3<3, 5>)                  // MV I,[r3]        2 (3)
OPCODE(0x94, MV_r_r3<4, 6>)                  // MV X,[r3]        2 (3)
OPCODE(0x95, MV_r_r3<5, 6>)                  // MV Y,[r3]        2 (3)
OPCODE(0x96, MV_r_r3<6, 6>)                  // MV U,[r3]        2 (3)
OPCODE(0x97, SC<1>)                          // SC               1
OPCODE(0x98, MV_r_imemptr<0, 9>)             // MV A,[(n)]       3 (4)
OPCODE(0x99, MV_r_imemptr<1, 10>)            // MV IL,[(n)]      3 (4)
OPCODE(0x9A, MV_r_imemptr<2, 10>)            // MV BA,[(n)]      3 (4)
OPCODE(0x9B, MV_r_imemptr<3, 10>)            // MV I,[(n)]       3 (4)
OPCODE(0x9C, MV_r_imemptr<4, 11>)            // MV X,[(n)]       3 (4)
OPCODE(0x9D, MV_r_imemptr<5, 11>)            // MV Y,[(n)]       3 (4)
OPCODE(0x9E, MV_r_imemptr<6, 11>)            // MV U,[(n)]       3 (4)
OPCODE(0x9F, RC<1>)                          // RC               1
OPCODE(0xA0, MV_imem_r<0, 3>)                // MV (n),A         2
OPCODE(0xA1, MV_imem_r<1, 3>)                // MV (n),IL        2
OPCODE(0xA2, MV_imem_r<2, 4>)                // MV (n),BA        2
OPCODE(0xA3, MV_imem_r<3, 4>)                // MV (n),I         2
OPCODE(0xA4, MV_imem_r<4, 5>)                // MV (n),X         2
OPCODE(0xA5, MV_imem_r<5, 5>)                // MV (n),Y         2
OPCODE(0xA6, MV_imem_r<6, 5>)                // MV (n),U         2
OPCODE(0xA7, MV_imem_r<7, 5>)                // MV (n),S         2
OPCODE(0xA8, MV_lmn_r<0, 5>)                 // MV [lmn],A       4
OPCODE(0xA9, MV_lmn_r<1, 5>)                 // MV [lmn],IL      4
OPCODE(0xAA, MV_lmn_r<2, 6>)                 // MV [lmn],BA      4
OPCODE(0xAB, MV_lmn_r<3, 6>)                 // MV [lmn],I       4
OPCODE(0xAC, MV_lmn_r<4, 7>)                 // MV [lmn],X       4
OPCODE(0xAD, MV_lmn_r<5, 7>)                 // MV [lmn],Y       4
OPCODE(0xAE, MV_lmn_r<6, 7>)                 // MV [lmn],U       4
OPCODE(0xAF, MV_lmn_r<7, 7>)                 // MV [lmn],S       4
OPCODE(0xB0, MV_r3_r<0, 4>)                  // MV [r3],A        2 (3)
OPCODE(0xB1, MV_r3_r<1, 4>)                  // MV [r3],IL       2 (3)
OPCODE(0xB2, MV_r3_r<2, 5>)                  // MV [r3],BA       2 (3)
OPCODE(0xB3, MV_r3_r<3, 5>)                  // MV [r3],I        2 (3)
OPCODE(0xB4, MV_r3_r<4, 6>)                  // MV [r3],X        2 (3)
OPCODE(0xB5, MV_r3_r<5, 6>)                  // MV [r3],Y        2 (3)
OPCODE(0xB6, MV_r3_r<6, 6>)                  // MV [r3],U        2 (3)
OPCODE(0xB7, ALU_imem_imem<Cmp, 6>)          // CMP (m),(n)      3
OPCODE(0xB8, MV_imemptr_r<0, 9>)             // MV [(n)],A       3 (4)
OPCODE(0xB9, MV_imemptr_r<1, 9>)             // MV [(n)],IL      3 (4)
OPCODE(0xBA, MV_imemptr_r<2, 10>)            // MV [(n)],BA      3 (4)
OPCODE(0xBB, MV_imemptr_r<3, 10>)            // MV [(n)],I       3 (4)
OPCODE(0xBC, MV_imemptr_r<4, 11>)            // MV [(n)],X       3 (4)
OPCODE(0xBD, MV_imemptr_r<5, 11>)            // MV [(n)],Y       3 (4)
OPCODE(0xBE, MV_imemptr_r<6, 11>)            // MV [(n)],U       3 (4)
OPCODE(0xBF, undefinedOpcode)                // (undefined)      1

OPCODE(0xC0, EX_imem_imem<Width8, 7>)        // EX (m),(n)       3
OPCODE(0xC1, EX_imem_imem<Width16, 10>)      // EXW (m),(n)      3
OPCODE(0xC2, EX_imem_imem<Width24, 13>)      // EXP (m),(n)      3
OPCODE(0xC3, EXL_imem_imem<3, 5>)            // EXL (m),(n)      3
OPCODE(0xC4, DADL_imem_imem<2, 5>)           // DADL (m),(n)     3
OPCODE(0xC5, DADL_imem_A<1, 4>)              // DADL (n),A       2
OPCODE(0xC6, CMP_imem_imem_wide<Width16, 8>) // CMPW (m),(n)     3
OPCODE(0xC7, CMP_imem_imem_wide<Width24, 10>) // CMPP (m),(n)     3
OPCODE(0xC8, MV_imem_imem<Width8, 6>)        // MV (m),(n)       3
OPCODE(0xC9, MV_imem_imem<Width16, 8>)       // MVW (m),(n)      3
OPCODE(0xCA, MV_imem_imem<Width24, 10>)      // MVP (m),(n)      3
OPCODE(0xCB, MVL_imem_imem<2, 5>)            // MVL (m),(n)      3
OPCODE(0xCC, MV_imem_imm<Width8, 3>)         // MV (n),n         3
OPCODE(0xCD, MV_imem_imm<Width16, 4>)        // MVW (n),mn       4
OPCODE(0xCE, undefinedOpcode)                // (undefined)      1
OPCODE(0xCF, MVLD_imem_imem<2, 5>)           // MVLD (m),(n)     3
OPCODE(0xD0, MV_imem_lmn<Width8, 7>)         // MV (n),[lmn]     5
OPCODE(0xD1, MV_imem_lmn<Width16, 8>)        // MVW (n),[lmn]    5
OPCODE(0xD2, MV_imem_lmn<Width24, 9>)        // MVP (n),[lmn]    5
OPCODE(0xD3, MVL_imem_lmn<2, 6>)             // MVL (n),[lmn]    5
OPCODE(0xD4, DSBL_imem_imem<2, 5>)           // DSBL (m),(n)     3
OPCODE(0xD5, DSBL_imem_A<1, 4>)              // DSBL (n),A       2
OPCODE(0xD6, CMPW_imem_r<7>)                 // CMPW (n),r       3
OPCODE(0xD7, CMPP_imem_r<9>)                 // CMPP (n),r       3
OPCODE(0xD8, MV_lmn_imem<Width8, 6>)         // MV [lmn],(n)     5
OPCODE(0xD9, MV_lmn_imem<Width16, 7>)        // MVW [lmn],(n)    5
OPCODE(0xDA, MV_lmn_imem<Width24, 8>)        // MVP [lmn],(n)    5
OPCODE(0xDB, MVL_lmn_imem<2, 6>)             // MVL [lmn],(n)    5
OPCODE(0xDC, MV_imem_imm<Width24, 5>)        // MVP (n),lmn      5
OPCODE(0xDD, EX_A_B<3>)                      // EX A,B           1
OPCODE(0xDE, HALT<2>)                        // HALT             1
OPCODE(0xDF, OFF<2>)                         // OFF              1
OPCODE(0xE0, MV_imem_r3<Width8, 6>)          // MV (n),[r3]      3 (4)
OPCODE(0xE1, MV_imem_r3<Width16, 7>)         // MVW (n),[r3]     3 (4)
OPCODE(0xE2, MV_imem_r3<Width24, 8>)         // MVP (n),[r3]     3 (4)
OPCODE(0xE3, MVL_imem_rptr<2, 10>)           // MVL (n),[r3]     3
OPCODE(0xE4, SHIFT_A<Ror, 2>)                // ROR A            1
OPCODE(0xE5, SHIFT_imem<Ror, 3>)             // ROR (n)          2
OPCODE(0xE6, SHIFT_A<Rol, 2>)                // ROL A            1
OPCODE(0xE7, SHIFT_imem<Rol, 3>)             // ROL (n)          2
OPCODE(0xE8, MV_r3_imem<Width8, 6>)          // MV [r3],(n)      3 (4)
OPCODE(0xE9, MV_r3_imem<Width16, 7>)         // MVW [r3],(n)     3 (4)
OPCODE(0xEA, MV_r3_imem<Width24, 8>)         // MVP [r3],(n)     3 (4)
OPCODE(0xEB, MVL_rptr_imem<2, 10>)           // MVL [r3],(n)     3
OPCODE(0xEC, DSLL_imem<1, 4>)                // DSLL (n)         2
OPCODE(0xED, EX_r_r<4>)                      // EX r,r'          2
OPCODE(0xEE, SWAP_A<3>)                      // SWAP A           1
OPCODE(0xEF, WAIT<1, 1>)                     // WAIT             1
OPCODE(0xF0, MV_imem_imemptr<Width8, 11>)    // MV (m),[(n)]     4 (5)
OPCODE(0xF1, MV_imem_imemptr<Width16, 12>)   // MVW (m),[(n)]    4 (5)
OPCODE(0xF2, MV_imem_imemptr<Width24, 13>)   // MVP (m),[(n)]    4 (5)
OPCODE(0xF3, MVL_imem_imemptr<2, 10>)        // MVL (m),[(n)]    4 (5)
OPCODE(0xF4, SHIFT_A<Shr, 2>)                // SHR A            1
OPCODE(0xF5, SHIFT_imem<Shr, 3>)             // SHR (n)          2
OPCODE(0xF6, SHIFT_A<Shl, 2>)                // SHL A            1
OPCODE(0xF7, SHIFT_imem<Shl, 3>)             // SHL (n)          2
OPCODE(0xF8, MV_imemptr_imem<Width8, 11>)    // MV [(m)],(n)     4 (5)
OPCODE(0xF9, MV_imemptr_imem<Width16, 12>)   // MVW [(m)],(n)    4 (5)
OPCODE(0xFA, MV_imemptr_imem<Width24, 13>)   // MVP [(m)],(n)    4 (5)
OPCODE(0xFB, MVL_imemptr_imem<2, 10>)        // MVL [(m)],(n)    4 (5)
OPCODE(0xFC, DSRL_imem<1, 4>)                // DSRL (n)         2
OPCODE(0xFD, MV_r_r<2>)                      // MV r,r'          2
OPCODE(0xFE, IR<1>)                          // IR               1
OPCODE(0xFF, RESET<1>)                       // RESET            1
// clang-format on
