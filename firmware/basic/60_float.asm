; ============================================================ numbers
; A number is 8 bytes: a sign (00H, or 80H when negative), an exponent
; (128 + e, 0 for the number 0) and 12 decimal digits, two to a byte, the
; first not 0: the value is 0.d1d2...d12 times 10 to the power e, with e
; from -98 to 100 (printed as 1E-99 to 9.999999999E+99). Ten digits are
; shown, twelve are kept, so that 1/3*3 comes back to 1. The work
; registers WA and WB hold a digit of overflow, the 12 digits and 2 more.

EXPMIN  EQU 128-98
EXPMAX  EQU 128+100

fpZero: MV A,0
        MV (FA_S),A
        MV (FA_E),A
        MVW (FA_M),0
        MVW (FA_M+2),0
        MVW (FA_M+4),0
        RET
fpOne:  CALL fpZero
        MV (FA_E),129
        MV (FA_M),10H
        RET
fpMinusOne:
        CALL fpOne
        MV (FA_S),80H
        RET
fpNeg:  CMP (FA_E),0
        JRZ fn0r
        XOR (FA_S),80H
fn0r:   RET

; WA (sign FA_S, exponent FA_E) normalized, rounded to 12 digits, into FA;
; overflow an error, underflow 0.
fpNorm: CMP (WA),0
        JRZ nm1
        MV I,8
        DSRL (WA)
        INC (FA_E)
nm1:    MV (CNT),15
nm2:    TEST (WA+1),0F0H
        JRNZ nm3
        DEC (CNT)
        JPZ fpZero
        MV I,7
        DSLL (WA+7)
        DEC (FA_E)
        JR nm2
nm3:    CMP (WA+7),50H          ; rounding at the 13th digit
        JRC nm4
        MV A,01H
        MV I,7
        DADL (WA+6),A
        CMP (WA),0
        JRZ nm4
        MV I,7
        DSRL (WA)
        INC (FA_E)
nm4:    CMP (FA_E),EXPMAX+1
        JPNC errOverflow
        CMP (FA_E),EXPMIN
        JPC fpZero
        MV I,6
        MVL (FA_M),(WA+1)
        RET

; FA = FB + FA; fpSub: FA = FB - FA.
fpSub:  CALL fpNeg
fpAdd:  CMP (FB_E),0
        JRNZ fa0
        RET
fa0:    CMP (FA_E),0
        JRNZ fa1
        MV I,8
        MVL (FA),(FB)
        RET
fa1:    CMP (FA_E),(FB_E)       ; the larger exponent in FA
        JRNC fa2
        MV I,8
        EXL (FA),(FB)
fa2:    MV A,(FA_E)
        SUB A,(FB_E)
        CMP A,15
        JRC fa3
        RET                     ; FB too small to count
fa3:    MV (CNT),A
        MV (WA),0
        MV I,6
        MVL (WA+1),(FA_M)
        MV (WA+7),0
        MV (WB),0
        MV I,6
        MVL (WB+1),(FB_M)
        MV (WB+7),0
        CMP (CNT),0
        JRZ fa5
fa4:    MV I,8
        DSRL (WB)
        DEC (CNT)
        JRNZ fa4
fa5:    MV A,(FA_S)
        XOR A,(FB_S)
        JRNZ fa6
        MV I,8
        DADL (WA+7),(WB+7)
        JP fpNorm
fa6:    MV I,8
        DSBL (WA+7),(WB+7)
        JPNC fpNorm
        MV I,8                  ; below 0: the other sign, 0 - WA
        MVL (WB),(WA)
        MV (WA),0
        MV I,7
        MVL (WA+1),(WA)
        MV I,8
        DSBL (WA+7),(WB+7)
        XOR (FA_S),80H
        JP fpNorm

; A: 1 if FB > FA, 0 if equal, FFH if FB < FA.
fpCmp:  MV A,(FB_S)
        CMP (FA_S),A
        JRZ fc1
        CMP (FB_S),0
        JRNZ fcLess
        JR fcMore               ; FB >= 0 > FA
fc1:    CMP (FB_E),(FA_E)
        JRNZ fc2
        CMP (FB_M),(FA_M)
        JRNZ fc2
        CMP (FB_M+1),(FA_M+1)
        JRNZ fc2
        CMP (FB_M+2),(FA_M+2)
        JRNZ fc2
        CMP (FB_M+3),(FA_M+3)
        JRNZ fc2
        CMP (FB_M+4),(FA_M+4)
        JRNZ fc2
        CMP (FB_M+5),(FA_M+5)
        JRNZ fc2
        MV A,0
        RET
fc2:    JRC fc3                 ; |FB| < |FA|
        CMP (FB_S),0
        JRNZ fcLess
fcMore: MV A,1
        RET
fc3:    CMP (FB_S),0
        JRNZ fcMore
fcLess: MV A,0FFH
        RET

; The exponent of a product or quotient: BA (128-based, 16 bits) checked
; and into FA_E; C set when the result is 0.
setExp: MV (T16),BA
        MV I,EXPMAX+2
        CMPW (T16),I            ; C: below
        JPNC errOverflow
        MV I,EXPMIN-2
        CMPW (T16),I
        JRC se9
        MV (FA_E),A
        RC
        RET
se9:    SC
        RET

; WC, WC+8 and WD = 2, 4 and 8 times the n-byte number in WB (n up to 8).
MULTIPLES MACRO n
        MV I,n
        MVL (WC),(WB)
        MV I,n
        DADL (WC+n-1),(WB+n-1)
        MV I,n
        MVL (WC+8),(WC)
        MV I,n
        DADL (WC+8+n-1),(WC+n-1)
        MV I,n
        MVL (WD),(WC+8)
        MV I,n
        DADL (WD+n-1),(WC+8+n-1)
        ENDM

; FA = FB * FA. The multiplier's digits are taken from the last one not
; 0 up: P = (P + d * B) / 10 each, with B, 2B, 4B and 8B made first, so a
; digit costs at most two additions. P (WA) keeps 14 digits after the point.
fpMul:  CMP (FA_E),0
        JRNZ fm0
        RET
fm0:    CMP (FB_E),0
        JPZ fpZero
        MV A,(FA_S)
        XOR A,(FB_S)
        MV (FA_S),A
        MV BA,0000H
        MV A,(FA_E)
        MV I,0
        MV IL,(FB_E)
        ADD BA,I
        MV I,128
        SUB BA,I
        JPC fpZero              ; far below
        CALL setExp
        JPC fpZero
        CALL fmEnd              ; the multiplier: the one whose digits end first
        MV (TMP2),A
        MV I,6
        EXL (FA_M),(FB_M)
        CALL fmEnd
        CMP (TMP2),A
        JRC fm0b
        JRNZ fm1                ; FB's digits end first: they stay in FA
fm0b:   MV I,6
        EXL (FA_M),(FB_M)
fm1:    MV (WB),0               ; B, 2B, 4B, 8B: WB, WC, WC+8, WD
        MV I,6
        MVL (WB+1),(FB_M)
        MV (WB+7),0
        MULTIPLES 8
        MV (WA),0               ; P = 0
        MV I,7
        MVL (WA+1),(WA)
        CMP (FA_M+5),0          ; from the last byte not 0
        JRNZ fmb5
        CMP (FA_M+4),0
        JRNZ fmb4
        CMP (FA_M+3),0
        JRNZ fmb3
        CMP (FA_M+2),0
        JRNZ fmb2
        CMP (FA_M+1),0
        JRNZ fmb1
        JR fmb0
fmb5:   MV A,(FA_M+5)
        CALL fmByte
fmb4:   MV A,(FA_M+4)
        CALL fmByte
fmb3:   MV A,(FA_M+3)
        CALL fmByte
fmb2:   MV A,(FA_M+2)
        CALL fmByte
fmb1:   MV A,(FA_M+1)
        CALL fmByte
fmb0:   MV A,(FA_M)
        CALL fmByte
        JP fpNorm
; A = the number of bytes of FA_M up to its last byte not 0 (1 to 6).
fmEnd:  MV A,6
        CMP (FA_M+5),0
        JRNZ fe9
        DEC A
        CMP (FA_M+4),0
        JRNZ fe9
        DEC A
        CMP (FA_M+3),0
        JRNZ fe9
        DEC A
        CMP (FA_M+2),0
        JRNZ fe9
        DEC A
        CMP (FA_M+1),0
        JRNZ fe9
        DEC A
fe9:    RET
; The two digits of A into P, the low one first.
fmByte: MV (DIGIT),A
        AND A,0FH
        CALL fmDigit
        MV A,(DIGIT)
        SWAP A
        AND A,0FH
; P = (P + A * B) / 10.
fmDigit:
        TEST A,8
        JRZ fg4
        MV I,8
        DADL (WA+7),(WD+7)
fg4:    TEST A,4
        JRZ fg2
        MV I,8
        DADL (WA+7),(WC+15)
fg2:    TEST A,2
        JRZ fg1
        MV I,8
        DADL (WA+7),(WC+7)
fg1:    TEST A,1
        JRZ fg0
        MV I,8
        DADL (WA+7),(WB+7)
fg0:    MV I,8
        DSRL (WA)
        RET

; fpDiv: the multiple of the divisor at (m) (7 bytes) taken from the
; remainder WA if WA holds it, else on at skip. The first two bytes decide;
; only when they are the same does a subtraction show it.
DIVTRY  MACRO m,skip
        CMP (WA),(m)
        JRC skip
        JRNZ sure
        CMP (WA+1),(m+1)
        JRC skip
        JRNZ sure
        MV I,7
        DSBL (WA+6),(m+6)
        JRNC done
        MV I,7
        DADL (WA+6),(m+6)
        JR skip
sure:   MV I,7
        DSBL (WA+6),(m+6)
done:
        ENDM

; FA = FB / FA, digit by digit: each quotient digit is made of 8, 4, 2 and
; 1 times the divisor, a multiple taken when the remainder holds it (its
; first two bytes decide, a subtraction only when they are the same).
fpDiv:  CMP (FA_E),0
        JPZ errDivZero
        CMP (FB_E),0
        JPZ fpZero
        MV A,(FA_S)
        XOR A,(FB_S)
        MV (FA_S),A
        MV BA,0000H             ; eB - eA + 129
        MV A,(FB_E)
        MV I,129
        ADD BA,I
        MV I,0
        MV IL,(FA_E)
        SUB BA,I
        JPC fpZero
        CALL setExp
        JPC fpZero
        MV (WA),0               ; WA (7 bytes): the remainder, FB's digits
        MV I,6
        MVL (WA+1),(FB_M)
        MV (WB),0               ; WB, WC, WC+8, WD (7 bytes): 1, 2, 4, 8 times FA's digits
        MV I,6
        MVL (WB+1),(FA_M)
        MULTIPLES 7
        MV (WD+8),0             ; WD+8: 8 bytes of quotient digits
        MV I,7
        MVL (WD+9),(WD+8)
        MV (CNT),14             ; 14 digits: a 0 at most, 12 and one to round
fd1:    MV A,0
        DIVTRY WD,fd4           ; 8
        MV A,8
        JR fd6                  ; 9 at most: only 1 more
fd4:    DIVTRY WC+8,fd5         ; 4
        MV A,4
fd5:    DIVTRY WC,fd6           ; 2
        ADD A,2
fd6:    DIVTRY WB,fd7           ; 1
        INC A
fd7:    MV I,8
        DSLL (WD+15)
        OR (WD+15),A
        MV I,7
        DSLL (WA+6)
        JRZ fd9                 ; nothing left: the other digits are 0
        DEC (CNT)
        JRNZ fd1
        JR fd10
fd9:    DEC (CNT)
        JRZ fd10
        MV I,8
        DSLL (WD+15)
        JR fd9
fd10:   MV I,7                  ; the quotient 0.q0q1... into WA
        MVL (WA+1),(WD+9)
        MV (WA),0
        JP fpNorm

; BA (0-65535) into FA: below 256 by its hundreds, tens and ones, else bit
; by bit.
fpFromUInt:
        MV (T16),BA
        MV (WA),0
        MV I,7
        MVL (WA+1),(WA)
        CMP (T16+1),0
        JRNZ fu0
        MV A,(T16)
        MV (TMP),0
fb1:    CMP A,100
        JRC fb2
        SUB A,100
        INC (TMP)
        JR fb1
fb2:    MV (TMP2),0
fb3:    CMP A,10
        JRC fb4
        SUB A,10
        INC (TMP2)
        JR fb3
fb4:    SWAP A
        MV (WA+2),A             ; 0.htu: h t in WA+1, u in WA+2
        MV A,(TMP)
        SWAP A
        OR A,(TMP2)
        MV (WA+1),A
        MV (FA_S),0
        MV (FA_E),128+3
        JP fpNorm
fu0:
        MV (CNT),16
fu1:    RC
        SHL (T16)               ; the next bit, from the top
        SHL (T16+1)
        MV A,0
        JRNC fu2
        MV A,1
fu2:    MV (DIGIT),A
        MV I,3                  ; WA+1..3 = WA+1..3 * 2 + the bit
        DADL (WA+3),(WA+3)
        MV A,(DIGIT)
        MV I,3
        DADL (WA+3),A
        DEC (CNT)
        JRNZ fu1
        MV (FA_S),0
        MV (FA_E),128+6
        JP fpNorm

; BA (-32768 to 32767) into FA.
fpFromSInt:
        MV (T16),BA
        TEST (T16+1),80H
        JPZ fpFromUInt
        MV BA,0000H
        MV I,(T16)
        SUB BA,I
        CALL fpFromUInt
        MV (FA_S),80H
        RET

; FA, whole, into BA: -32768 to 65535, the fraction dropped; else an error.
fpToSInt:
        CALL fpAbsInt
        CMP (FA_S),0
        JRZ ti9
        MV (T16),BA
        MV BA,0000H
        MV I,(T16)
        SUB BA,I
ti9:    RET

; FA (0 to 65535) into BA, the fraction dropped; else an error.
fpToUInt:
        CALL fpAbsInt
        CMP (FA_S),0
        JPNZ errArgument
        RET

; BA = the whole part of |FA|, an error above 65535.
fpAbsInt:
        MV BA,0000H
        MV (T16),BA
        MV A,(FA_E)
        CMP A,129
        JRC ai9
        SUB A,128
        CMP A,6
        JPNC errArgument
        MV (CNT),A
        MV (WA),0
        MV I,6
        MVL (WA+1),(FA_M)
ai1:    MV I,7
        DSLL (WA+6)             ; the next digit into WA
        MV I,6554
        CMPW (T16),I
        JPNC errArgument
        MV BA,(T16)
        ADD BA,BA
        MV I,BA
        ADD BA,BA
        ADD BA,BA
        ADD BA,I
        MV I,0
        MV IL,(WA)
        ADD BA,I
        JPC errArgument
        MV (T16),BA
        MV (WA),0
        DEC (CNT)
        JRNZ ai1
ai9:    MV BA,(T16)
        RET

; FA = INT(FA), the largest whole number not above it.
fpInt:  MV A,(FA_E)
        CMP A,129
        JRNC in1
        CMP (FA_E),0            ; below 1
        JRZ in0
        CMP (FA_S),0
        JPZ fpZero
        JP fpMinusOne
in0:    RET
in1:    SUB A,128               ; e whole digits
        CMP A,12
        JRNC in0
        PUSHU X
        MV (CNT),A
        MV I,6
        MVL [DIGS],(FA_M)
        MV (TMP2),0             ; a digit not 0 dropped
        MV BA,0000H
        MV A,(CNT)
        RC
        SHR A
        MV X,DIGS
        ADD X,BA
        TEST (CNT),1
        JRZ in2
        MV A,[X]
        TEST A,0FH
        JRZ in1a
        MV (TMP2),1
in1a:   AND A,0F0H
        MV [X++],A
in2:    MV BA,DIGS%10000H+6
        MV (T16),BA
in3:    MV BA,X
        CMPW (T16),BA
        JRZ in4
        MV A,[X]
        CMP A,0
        JRZ in3a
        MV (TMP2),1
in3a:   MV A,0
        MV [X++],A
        JR in3
in4:    MV I,6
        MVL (FA_M),[DIGS]
        POPU X
        CMP (FA_S),0
        JRZ in9
        CMP (TMP2),0
        JRZ in9
        MV I,8                  ; negative with a fraction: one less
        MVL (FB),(FA)
        CALL fpOne
        JP fpSub
in9:    RET

; FA = the square root of FA, by Newton's steps g = (g + a/g) / 2 from a
; guess with half the exponent.
fpSqr:  CMP (FA_E),0
        JRZ sq9
        CMP (FA_S),0
        JPNZ errArgument
        MV I,8
        MVL (FT),(FA)           ; a
        MV BA,0000H
        MV A,(FA_E)
        MV I,129
        ADD BA,I
        MV (T16),BA
        RC
        SHR (T16+1)
        SHR (T16)
        MV A,(T16)
        MV (FA_E),A
        MV (LOOPS),8
sq1:    MV I,8
        MVL (FC),(FA)           ; g
        MV I,8
        MVL (FB),(FT)
        CALL fpDiv              ; a / g
        MV I,8
        MVL (FB),(FC)
        CALL fpAdd
        MV I,8
        MVL (FB),(FA)
        MV Y,halfValue
        MV I,8
        MVL (FA),[Y++]
        CALL fpMul
        DEC (LOOPS)
        JRNZ sq1
sq9:    RET
halfValue:
        DB 00H,128,50H,0,0,0,0,0

; FA = FB ^ FA: by multiplying for a whole power up to 255 either way,
; else by powReal.
fpPow:  MV I,8
        MVL (FC),(FB)           ; the base
        MV I,8
        MVL (FT),(FA)
        CMP (FA_E),128+4
        JPNC powReal            ; 1000 and above
        CALL fpInt
        MV I,8
        MVL (FB),(FT)
        CALL fpCmp
        CMP A,0
        JPNZ powReal            ; not whole
        CALL fpToSInt
        MV (T16),BA
        MV (ESIGN),0
        TEST (T16+1),80H
        JRZ pw5
        MV (ESIGN),1
        MV BA,0000H
        MV I,(T16)
        SUB BA,I
        MV (T16),BA
pw5:    CMP (T16+1),0
        JPNZ powReal
        MV A,(T16)
        MV (NDIG),A
        CALL fpOne
        CMP (NDIG),0
        JRZ pw7
        MV I,8                  ; the base, then n - 1 multiplications
        MVL (FA),(FC)
        DEC (NDIG)
        JRZ pw7
pw6:    MV I,8
        MVL (FB),(FC)
        CALL fpMul
        DEC (NDIG)
        JRNZ pw6
pw7:    CMP (ESIGN),0
        JRZ pw8
        MV I,8
        MVL (FB),(FA)
        CALL fpOne
        MV I,8
        EXL (FA),(FB)
        CALL fpDiv
pw8:    RET

; The number at X (digits, '.', E and a power of ten) into FA; X after it.
fpParse:
        MV (WA),0
        MV I,7
        MVL (WA+1),(WA)
        MV (NDIG),0
        MV (SEENDIG),0
        MV BA,128
        MV (T16B),BA            ; the exponent, 128-based
pa1:    MV A,[X]
        CALL isDigit
        JRNC pa3
        INC X
        SUB A,'0'
        JRNZ pa2
        CMP (SEENDIG),0
        JRZ pa1                 ; a leading 0
pa2:    MV (SEENDIG),1
        CALL paDigit
        MV BA,(T16B)
        INC BA
        MV (T16B),BA
        JR pa1
pa3:    CMP A,'.'
        JRNZ pa6
        INC X
pa4:    MV A,[X]
        CALL isDigit
        JRNC pa6
        INC X
        SUB A,'0'
        JRNZ pa5
        CMP (SEENDIG),0
        JRNZ pa5
        MV BA,(T16B)            ; 0.0...: one place down
        DEC BA
        MV (T16B),BA
        JR pa4
pa5:    MV (SEENDIG),1
        CALL paDigit
        JR pa4
pa6:    CMP A,'e'
        JRZ pa6a
        CMP A,'E'
        JRNZ pa9
pa6a:
        MV A,[X+1]
        MV (ESIGN),0
        CMP A,'+'
        JRZ pa7
        CMP A,'-'
        JRNZ pa7a
        MV (ESIGN),1
pa7:    INC X
        MV A,[X+1]
pa7a:   CALL isDigit
        JRNC pa9                ; no power after all
        INC X
        MV (TMP2),0
pa8:    MV A,[X]
        CALL isDigit
        JRNC pa8b
        INC X
        SUB A,'0'
        MV (DIGIT),A
        CMP (TMP2),20
        JPNC errOverflow
        MV A,(TMP2)             ; TMP2 * 10 + digit
        ADD A,A
        MV (TMP),A
        ADD A,A
        ADD A,A
        ADD A,(TMP)
        ADD A,(DIGIT)
        MV (TMP2),A
        JR pa8
pa8b:   MV BA,0000H
        MV A,(TMP2)
        MV I,BA
        MV BA,(T16B)
        CMP (ESIGN),0
        JRNZ pa8c
        ADD BA,I
        JR pa8d
pa8c:   SUB BA,I
pa8d:   MV (T16B),BA
pa9:    CMP (SEENDIG),0
        JPZ fpZero
        MV A,14                 ; the digits to the top of WA
        SUB A,(NDIG)
        MV (CNT),A
        JRZ pa11
pa10:   MV I,7
        DSLL (WA+7)
        DEC (CNT)
        JRNZ pa10
pa11:   MV (FA_S),0
        MV BA,(T16B)
        TEST (T16B+1),80H
        JPNZ fpZero             ; far below
        CALL setExp
        JPC fpZero
        JP fpNorm

; Digit A onto the end of the digits in WA (12 of them at most).
paDigit:
        CMP (NDIG),12
        JRNC pd9
        INC (NDIG)
        MV (DIGIT),A
        MV I,7
        DSLL (WA+7)
        MV A,(DIGIT)
        OR (WA+7),A
pd9:    RET

; FA as text into NUMBUF, 0-ended: a blank or '-', then up to 10 digits,
; without zeros at the end; a point where the number has a fraction, and
; E+nn or E-nn where it does not fit into 10 digits. Saves X.
fpToText:
        PUSHU X
        MV Y,NUMBUF
        MV A,' '
        CMP (FA_S),0
        JRZ tx0
        MV A,'-'
tx0:    MV [Y++],A
        CMP (FA_E),0
        JRNZ tx1
        MV A,'0'
        MV [Y++],A
        JP txEnd
tx1:    MV (WA),0
        MV I,6
        MVL (WA+1),(FA_M)
        MV (WA+7),0
        MV A,(FA_E)
        MV (ESIGN),A            ; the exponent, 128-based
        MV A,50H                ; rounded to 10 digits
        MV I,7
        DADL (WA+6),A
        CMP (WA),0
        JRZ tx2
        MV I,7
        DSRL (WA)
        INC (ESIGN)
tx2:    MV X,DIGS               ; the ten digits, one a byte
        MV (CNT),10
        MV (NDIG),0
tx3:    MV (WA),0
        MV I,7
        DSLL (WA+6)
        MV A,(WA)
        MV [X++],A
        INC (NDIG)
        CMP A,0
        JRNZ tx3a
        DEC (NDIG)              ; (counted back below)
        INC (NDIG)
tx3a:   DEC (CNT)
        JRNZ tx3
        MV (NDIG),10            ; the digits that count: no zeros at the end
tx4:    MV A,[--X]
        CMP A,0
        JRNZ tx5
        DEC (NDIG)
        JR tx4
tx5:    MV X,DIGS
        MV A,(ESIGN)
        CMP A,129
        JRC tx8                 ; below 1
        CMP A,128+11
        JRNC txSci              ; 10 digits before the point or more
        SUB A,128
        MV (CNT),A              ; digits before the point
tx6:    CALL txDigit
        DEC (CNT)
        JRNZ tx6
        CMP (NDIG),0
        JRZ txEnd
        MV A,'.'
        MV [Y++],A
tx7:    CALL txDigit
        CMP (NDIG),0
        JRNZ tx7
        JR txEnd
tx8:    MV A,128                ; 0.000ddd if it fits into 10 places
        SUB A,(ESIGN)           ; the zeros after the point
        MV (CNT),A
        ADD A,(NDIG)
        CMP A,11
        JRNC txSci
        MV A,'0'
        MV [Y++],A
        MV A,'.'
        MV [Y++],A
        CMP (CNT),0
        JRZ tx7
tx9:    MV A,'0'
        MV [Y++],A
        DEC (CNT)
        JRNZ tx9
        JR tx7
txSci:  CALL txDigit
        CMP (NDIG),0
        JRZ txs1
        MV A,'.'
        MV [Y++],A
txs0:   CALL txDigit
        CMP (NDIG),0
        JRNZ txs0
txs1:   MV A,'E'
        MV [Y++],A
        MV A,(ESIGN)            ; the power: e - 1
        SUB A,129
        MV (CNT),A
        MV A,'+'
        JRNC txs2
        MV A,0
        SUB A,(CNT)
        MV (CNT),A
        MV A,'-'
txs2:   MV [Y++],A
        MV A,(CNT)
        MV (TMP),'0'
txs3:   CMP A,10
        JRC txs4
        SUB A,10
        INC (TMP)
        JR txs3
txs4:   ADD A,'0'
        MV (DIGIT),A
        MV A,(TMP)
        MV [Y++],A
        MV A,(DIGIT)
        MV [Y++],A
txEnd:  MV A,0
        MV [Y],A
        POPU X
        RET
; The next digit at X into the text at Y; '0' when the digits are used up.
txDigit:
        MV A,'0'
        CMP (NDIG),0
        JRZ txd1
        MV A,[X++]
        ADD A,'0'
        DEC (NDIG)
txd1:   MV [Y++],A
        RET
