; ============================================================ functions of numbers
; LN, LOG, EXP, SIN, COS, TAN and ATN in fixed point by shifts and
; additions (below), LN near 1 by the series of atanh. They work in M0-M7
; (external RAM) and keep X.

M0      EQU 0B2500H
M1      EQU 0B2508H
M2      EQU 0B2510H
M3      EQU 0B2518H
M4      EQU 0B2520H
M5      EQU 0B2528H
M6      EQU 0B2530H
M7      EQU 0B2538H
MEXP    EQU 0B2540H             ; LN: the power of ten
MK      EQU 0B2541H             ; LN: the doublings
MN      EQU 0B2542H             ; the series: n
MSG     EQU 0B2544H             ; ATN: the sign
MINV    EQU 0B2545H             ; ATN: 1/x taken

; FA = the number at Y; FB = the number at Y; the number at Y = FA.
ldFA:   MV I,8
        MVL (FA),[Y++]
        RET
ldFB:   MV I,8
        MVL (FB),[Y++]
        RET
stFA:   MV I,8
        MVL [Y++],(FA)
        RET
; FB = FA.
faToFb: MV I,8
        MVL (FB),(FA)
        RET

; FA = the signed byte A.
fpFromSByte:
        MV (T16),A
        MV (T16+1),0
        TEST A,80H
        JRZ sby1
        MV (T16+1),0FFH
sby1:   MV BA,(T16)
        JP fpFromSInt

; FA = the byte [MN].
fpFromMN:
        MV BA,0000H
        MV A,[MN]
        JP fpFromUInt

fnLn:   CALL funcArg
        JP fpLn
fnLog:  CALL funcArg
        JP fpLog
fnExp:  CALL funcArg
        JP fpExp

; C set when the series' next term in FA can no longer change its sum,
; whose exponent is in A: the term is 0 or 15 or more powers of ten below
; the sum, so the addition would shift all its digits out (12 digits and 2
; guard digits), and the terms after it are smaller still.
termTiny:
        CMP (FA_E),0
        JRZ tt1
        SUB A,15
        JRC tt0
        CMP (FA_E),A
        JRC tt1
        JRZ tt1
tt0:    RC
        RET
tt1:    SC
        RET

; FA = ln x as lnParts gives it: ln y + p ln 10.
fpLn:   CALL lnParts
        MV A,[MPOW]
        CMP A,0
        JRZ fl9
        MV Y,M0
        CALL stFA
        MV A,[MPOW]
        CALL fpFromSByte
        MV Y,cLn10
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        JP fpAdd
fl9:    RET

; FA = log FA (base 10): ln y log e + p, so that a power of ten gives its
; whole exponent.
fpLog:  CALL lnParts
        MV Y,cLog10e
        CALL ldFB
        CALL fpMul
        MV A,[MPOW]
        CMP A,0
        JRZ fl9
        MV Y,M0
        CALL stFA
        MV A,[MPOW]
        CALL fpFromSByte
        MV Y,M0
        CALL ldFB
        JP fpAdd

; ------------------------------------------------------------ fixed point
; The logarithms, EXP and the angles work on fixed-point numbers of 9 bytes
; in internal RAM: a whole part (2 digits) and 16 digits after the point,
; the first byte the highest, as the decimal instructions take them. They
; are brought to 1 (or an angle to 0) with factors 1 + 10^-k and 1 - 10^-k
; (or turns by atan 10^-k), each a shift and an addition, the logarithms
; (angles) of the factors taken from a table: the way of the scientific
; calculators.

XR0     EQU 50H                 ; the fixed-point registers (over WA to WD)
XR1     EQU 59H
XR2     EQU 62H
XR3     EQU 6BH
XR4     EQU 74H
KSH     EQU 0E9H                ; the level k: the digits of the shift
KQ      EQU 0EAH                ; the steps at a level
KLEN    EQU 0A4H                ; 2: the bytes a shift copies (fxLevel)
PXREG   EQU 0EDH                ; PX: the index of (PX+n)
MQK     EQU 0B2550H             ; the steps of each level (10 bytes)
MPOW    EQU 0B255AH             ; lnParts: the power of ten p
MTRIG   EQU 0B255BH             ; the angle function: 0 SIN, 1 COS, 2 TAN
MNEG    EQU 0B255CH             ; non-zero: the result changes its sign
MKIND   EQU 0B255DH             ; 1: the cosine (cotangent) of the rest

; dst = src * 10^-(KSH) after fxLevel for this KSH and dst 0 (the bytes
; above those copied stay 0): the whole bytes of the shift by the index PX,
; an odd digit by DSRL.
FXSHR   MACRO dst,src
        MV I,(KLEN)
        MVL (PX+dst),(src)
        TEST (KSH),1
        JRZ even
        MV I,9
        DSRL (dst)
even:
        ENDM

; PX and KLEN for the shift of level KSH (0 to 17): KSH / 2 whole bytes.
fxLevel:
        MV A,(KSH)
        RC
        SHR A
        MV (PXREG),A
        MV (TMP),A
        MV A,9
        SUB A,(TMP)
        MV (KLEN),A
        MV (KLEN+1),0
        RET

; The fixed-point register at (n) = 0.
FXZERO  MACRO reg
        MV (reg),0
        MV I,8
        MVL (reg+1),(reg)
        ENDM

; XR0 = FA (not negative) mod 100, 16 digits after the point.
fxLoad: MV (XR0),0
        MV I,6
        MVL (XR0+1),(FA_M)
        MV (XR0+7),0
        MV (XR0+8),0
        MV A,(FA_E)
        SUB A,128
        JRZ fxl9
        JRC fxl3
        CMP A,19
        JRC fxl1
        MV A,19
fxl1:   MV I,9
        DSLL (XR0+8)
        DEC A
        JRNZ fxl1
fxl9:   RET
fxl3:   MV (TMP),A
        MV A,0
        SUB A,(TMP)
        CMP A,19
        JRC fxl4
        MV A,19
fxl4:   MV I,9
        DSRL (XR0)
        DEC A
        JRNZ fxl4
        RET

; FA = XR0 (below 100) with the sign FA_S has, rounded to 12 digits.
fxToFA: MV (FA_E),128
        CMP (XR0),10H
        JRC fxt1
        MV I,9
        DSRL (XR0)
        INC (FA_E)
fxt1:   CMP (XR0),0
        JPNZ fpNorm
        MV (CNT),17
fxt2:   TEST (XR0+1),0F0H
        JPNZ fpNorm
        DEC (CNT)
        JPZ fpZero
        MV I,9
        DSLL (XR0+8)
        DEC (FA_E)
        JR fxt2

; XR0 taken apart into the values of the table at Y (9 bytes each), levels
; KSH up to A - 1: how many times each goes into what is left, to [X++];
; XR0 keeps the rest.
fxTake: MV (CNT),A
fk1:    MV I,9
        MVL (XR3),[Y++]
        MV (KQ),0
fk2:    MV I,9
        DSBL (XR0+8),(XR3+8)
        JRC fk3
        INC (KQ)
        JR fk2
fk3:    MV I,9
        DADL (XR0+8),(XR3+8)
        MV A,(KQ)
        MV [X++],A
        INC (KSH)
        MV A,(KSH)
        CMP (CNT),A
        JRNZ fk1
        RET

; XR1 = 1.
fxOne1: MV (XR1),1
        MV (XR1+1),0
        MV I,7
        MVL (XR1+2),(XR1+1)
        RET

; FA = ln y and MPOW = p for FA = x = y 10^p (x above 0), y from 1 to 10
; when x is 1 or more, from 0.1 to 1 below, so that the two parts have the
; same sign and take no digits from each other. y is brought to 1 by the
; factors 1 - 10^-k (from above) or 1 + 10^-k (from below), k = 0 to 8 (a
; halving or doubling for k = 0), their logarithms added; the rest e below
; 10^-8 adds its own (ln (1 + e) = e to 16 places). Within 0.001 of 1 the
; series does it, which keeps all the digits of a small logarithm.
lnParts:
        CMP (FA_E),0
        JPZ errArgument
        CMP (FA_S),0
        JPNZ errArgument
        MV (XR2),0              ; the sum
        MV I,8
        MVL (XR2+1),(XR2)
        MV A,(FA_E)
        SUB A,129
        JRC lp20                ; below 1
        MV [MPOW],A
        MV (FA_E),129
        CALL fxLoad             ; y, 1 to 10
        CMP (XR0),1
        JRNZ lp2
        CMP (XR0+1),0
        JRNZ lp2
        TEST (XR0+2),0F0H
        JPZ lpNear
lp2:    CMP (XR0),2             ; halved below 2: ln 2 each
        JRC lp3
        MV I,9
        MVL (XR1),(XR0)
        MV I,9
        DADL (XR1+8),(XR1+8)
        MV I,9
        DADL (XR1+8),(XR1+8)
        MV I,9
        DADL (XR0+8),(XR1+8)    ; 5 y
        MV I,9
        DSRL (XR0)              ; y / 2
        MV Y,cLnUp
        MV I,9
        MVL (XR3),[Y++]
        MV I,9
        DADL (XR2+8),(XR3+8)
        JR lp2
lp3:    MV (KSH),1
        MV Y,cLnDn
lp4:    MV I,9
        MVL (XR3),[Y++]         ; -ln (1 - 10^-k)
        CALL fxLevel
        FXZERO XR1
lp5:    FXSHR XR1,XR0
        MV I,9
        DSBL (XR0+8),(XR1+8)    ; y (1 - 10^-k)
        CMP (XR0),0
        JRZ lp6                 ; below 1: a step too far
        MV I,9
        DADL (XR2+8),(XR3+8)
        JR lp5
lp6:    MV I,9
        DADL (XR0+8),(XR1+8)
        INC (KSH)
        CMP (KSH),9
        JRC lp4
        MV (XR0),0              ; y = 1 + e
        MV I,9
        DADL (XR2+8),(XR0+8)
        MV (FA_S),0
lpDone: MV I,9
        MVL (XR0),(XR2)
        JP fxToFA
lp20:   INC A                   ; below 1: p = e
        MV [MPOW],A
        MV (FA_E),128
        CALL fxLoad             ; y, 0.1 to 1
        CMP (XR0+1),99H
        JRNZ lp21
        CMP (XR0+2),90H
        JRNC lpNear
lp21:   MV (KSH),0
        MV Y,cLnUp
lp22:   MV I,9
        MVL (XR3),[Y++]         ; ln (1 + 10^-k)
        CALL fxLevel
        FXZERO XR1
lp23:   FXSHR XR1,XR0
        MV I,9
        DADL (XR0+8),(XR1+8)    ; y (1 + 10^-k)
        CMP (XR0),0
        JRNZ lp24               ; 1 or above: a step too far
        MV I,9
        DADL (XR2+8),(XR3+8)
        JR lp23
lp24:   MV I,9
        DSBL (XR0+8),(XR1+8)
        INC (KSH)
        CMP (KSH),9
        JRC lp22
        CALL fxOne1             ; y = 1 - e
        MV I,9
        DSBL (XR1+8),(XR0+8)
        MV I,9
        DADL (XR2+8),(XR1+8)
        MV (FA_S),80H
        JR lpDone
lpNear: MV A,[MPOW]             ; FA is y
        PUSHU A
        CALL lnSeries
        POPU A
        MV [MPOW],A
        RET

; The series: FA = ln FA = 2 atanh ((x-1)/(x+1)) for FA near 1.
lnSeries:
        MV A,0
        MV [MK],A
        MV [MEXP],A
lg2:    MV Y,M0
        CALL stFA
        CALL faToFb
        CALL fpOne
        CALL fpSub              ; m - 1
        MV Y,M1
        CALL stFA
        MV Y,M0
        CALL ldFB
        CALL fpOne
        CALL fpAdd              ; m + 1
        MV Y,M1
        CALL ldFB
        CALL fpDiv              ; z
        MV Y,M1
        CALL stFA               ; z^n
        MV Y,M2
        CALL stFA               ; the sum
        CALL faToFb
        CALL fpMul
        MV Y,M3
        CALL stFA               ; z^2
        MV A,1
        MV [MN],A
        MV (LOOPS),10
lg3:    MV Y,M1
        CALL ldFB
        MV Y,M3
        CALL ldFA
        CALL fpMul
        MV Y,M1
        CALL stFA
        CALL faToFb
        MV A,[MN]
        ADD A,2
        MV [MN],A
        CALL fpFromMN
        CALL fpDiv              ; z^n / n
        MV A,[M2+1]
        CALL termTiny
        JRC lg4
        MV Y,M2
        CALL ldFB
        CALL fpAdd
        MV Y,M2
        CALL stFA
        DEC (LOOPS)
        JRNZ lg3
lg4:    MV Y,M2
        CALL ldFA
        CALL faToFb
        CALL fpAdd              ; 2 atanh
        MV Y,M2
        CALL stFA
        MV BA,0000H
        MV A,[MK]
        CALL fpFromUInt
        MV Y,cLn2
        CALL ldFB
        CALL fpMul
        MV Y,M2
        CALL ldFB
        CALL fpAdd
        MV Y,M2
        CALL stFA
        MV A,[MEXP]
        CALL fpFromSByte
        MV Y,cLn10
        CALL ldFB
        CALL fpMul
        MV Y,M2
        CALL ldFB
        JP fpAdd

; FA = e ^ FA = 10^n * e^t, n = INT(x log e), t = x - n ln 10, with
; ln 10 in two parts so that t keeps its digits: n times the first part
; (10 digits) is exact.
fpExp:  MV Y,M0
        CALL stFA
        MV Y,cLog10e
        CALL ldFB
        CALL fpMul
        CALL fpInt
        CMP (FA_E),128+4
        JRC xp1
        CMP (FA_S),0
        JPZ errOverflow
        JP fpZero
xp1:    MV Y,M1
        CALL stFA               ; n
        MV Y,cLn10hi
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        CALL fpSub              ; x - n ln10hi
        MV Y,M2
        CALL stFA
        MV Y,M1
        CALL ldFA
        MV Y,cLn10lo
        CALL ldFB
        CALL fpMul
        MV Y,M2
        CALL ldFB
        CALL fpSub              ; t
        MV Y,M2
        CALL stFA
        CMP (FA_S),0            ; t below 0 by rounding: t + ln 10, n - 1
        JRZ xe1
        MV Y,cLn10
        CALL ldFB
        CALL fpAdd
        MV Y,M2
        CALL stFA
        MV Y,M1
        CALL ldFB
        CALL fpOne
        CALL fpSub
        MV Y,M1
        CALL stFA
        MV Y,M2
        CALL ldFA
; e^t: t taken apart into ln (1 + 10^-k), k = 0 to 8 (ln 2 for k = 0), and
; a rest r below 10^-8; 1 + r multiplied by each factor, from the smallest.
xe1:    CALL fxLoad             ; t in XR0
        PUSHU X
        MV X,MQK
        MV (KSH),0
        MV Y,cLnUp
        MV A,9
        CALL fxTake
        MV (XR0),1              ; 1 + r
xe5:    DEC (KSH)
        MV A,[--X]
        CMP A,0
        JRZ xe7
        MV (KQ),A
        CALL fxLevel
        FXZERO XR1
xe6:    FXSHR XR1,XR0
        MV I,9
        DADL (XR0+8),(XR1+8)
        DEC (KQ)
        JRNZ xe6
xe7:    CMP (KSH),0
        JRNZ xe5
        POPU X
        MV (FA_S),0
        CALL fxToFA
        MV Y,M4
        CALL stFA
xp3:    MV Y,M1
        CALL ldFA
        CALL fpToSInt
        MV (T16B),BA
        MV Y,M4
        CALL ldFA
        MV BA,0000H
        MV A,(FA_E)
        MV I,(T16B)
        ADD BA,I
        MV (T16B),BA
        TEST (T16B+1),80H
        JPNZ fpZero
        JP setExpZ

; FA_E = BA (128-based) as setExp checks it, or 0 for a result too small.
setExpZ:
        CALL setExp
        JPC fpZero
        CMP (FA_E),EXPMIN
        JPC fpZero
        CMP (FA_E),EXPMAX+1
        JPNC errOverflow
        RET

; ------------------------------------------------------------ angles

fnSin:  CALL funcArg
        MV A,0
        JP fpTrig
fnCos:  CALL funcArg
        MV A,1
        JP fpTrig
fnTan:  CALL funcArg
        MV A,2
        JP fpTrig

; FA = SIN (A = 0), COS (1) or TAN (2) of FA in the angle unit, from the
; quarter q the angle is in and the rest x in it, taken from the quarter's
; end above its half (then the other function: MKIND), so that x is at most
; an eighth of a turn:
; - degrees and grads: the whole turns out exactly, digit by digit (SIN 180
;   is 0, large angles keep their digits), the quarter by subtraction;
; - radians below 1E6: x = a - n pi/2 for the nearest quarter n, pi/2 in
;   three parts (the first two of 6 digits, so that n times them is exact);
; - radians from 1E6: the quarter turns r = a 2/pi alone (one digit less
;   for each power of ten); from 1E10 BAD ARGUMENT (no digit would be left).
; Then h = x/2 in radians and t = tan h by turning (1, 0) by atan 10^-k:
; sin = 2t/(1+t^2), cos = 1 - 2t^2/(1+t^2), tan = 2t/(1-t^2) (or its
; 1/); below h = 0.001 their series on x.
fpTrig: MV [MTRIG],A
        MV A,0
        MV [MNEG],A
        CMP (FA_S),0
        JRZ tg1
        MV (FA_S),0             ; below 0: SIN and TAN change their sign
        MV A,[MTRIG]
        CMP A,1
        JRZ tg1
        MV A,1
        MV [MNEG],A
tg1:    CMP (ANGLE),1
        JPZ tgRad
        CALL modTurn            ; BA = the whole degrees (grads) in the turn
        MV (KQ),0               ; the quarter q and the rest x in it
        MV I,90
        CMP (ANGLE),0
        JRZ tgq
        MV I,100
tgq:    MV (T16),BA
        CMPW (T16),I
        JRC tgq1
        SUB BA,I
        INC (KQ)
        JR tgq
tgq1:   MV Y,M7
        CALL stFA               ; the fraction
        CALL fpFromUInt
        MV Y,M7
        CALL ldFB
        CALL fpAdd              ; x
        MV A,0
        MV [MKIND],A
        MV Y,c45
        CMP (ANGLE),0
        JRZ tgq2
        MV Y,c50
tgq2:   CALL ldFB
        CALL fpCmp              ; 1: x below half a quarter
        CMP A,1
        JRZ tgq4
        MV Y,c90                ; else the quarter - x, the other function
        CMP (ANGLE),0
        JRZ tgq3
        MV Y,c100
tgq3:   CALL ldFB
        CALL fpSub
        MV A,1
        MV [MKIND],A
tgq4:   MV Y,cPi360             ; h = x pi / 360 (pi / 400)
        CMP (ANGLE),0
        JRZ tgq5
        MV Y,cPi400
tgq5:   CALL ldFB
        CALL fpMul
        MV Y,M7
        CALL stFA
        CALL tgKind
        MV Y,M7
        CALL ldFA
        JP tgH
tgRad:  CMP (FA_E),128+11
        JPNC errArgument
        CMP (FA_E),128+6
        JPNC tgRq               ; 1E6 and above: r alone
        MV Y,M7                 ; below: x - n pi/2 with pi/2 in three parts
        CALL stFA               ; (n P1, n P2 exact), n the nearest quarter
        MV Y,c2OverPi
        CALL ldFB
        CALL fpMul
        MV Y,halfValue          ; the nearest quarter: x within pi/4 of it
        CALL ldFB
        CALL fpAdd
        CALL fpInt
        MV Y,M6
        CALL stFA               ; n
        CALL fxLoad
        CALL tgQuarter
        MV Y,M6
        CALL ldFA
        MV Y,cHalfPi1
        CALL ldFB
        CALL fpMul
        MV Y,M7
        CALL ldFB
        CALL fpSub
        MV Y,M7
        CALL stFA
        MV Y,M6
        CALL ldFA
        MV Y,cHalfPi2
        CALL ldFB
        CALL fpMul
        MV Y,M7
        CALL ldFB
        CALL fpSub
        MV Y,M7
        CALL stFA
        MV Y,M6
        CALL ldFA
        MV Y,cHalfPi3
        CALL ldFB
        CALL fpMul
        MV Y,M7
        CALL ldFB
        CALL fpSub              ; x, the rest: -pi/4 to pi/4
        MV A,0
        MV [MKIND],A
        MV A,(FA_S)
        MV (FA_S),0
        PUSHU A
        MV Y,halfValue          ; h = |x| / 2
        CALL ldFB
        CALL fpMul
        MV Y,M7
        CALL stFA
        CALL tgKind
        POPU A
        CMP A,0
        JRZ tgp3
        MV A,[MTRIG]            ; x below 0: all but the cosine change sign
        CMP A,2
        JRZ tgp2a
        MV A,[MKIND]
        CMP A,0
        JRNZ tgp3
tgp2a:  MV A,[MNEG]
        XOR A,1
        MV [MNEG],A
tgp3:   MV Y,M7
        CALL ldFA
        JP tgH
tgRq:   MV Y,c2OverPi
        CALL ldFB
        CALL fpMul              ; r, quarter turns
        CALL fxLoad
        CALL tgQuarter
        MV (XR0),0              ; f
        MV A,0
        MV [MKIND],A
        CMP (XR0+1),50H
        JRC tgr1
        CALL fxOne1
        MV I,9
        DSBL (XR1+8),(XR0+8)
        MV I,9
        MVL (XR0),(XR1)
        MV A,1
        MV [MKIND],A
tgr1:   CALL tgKind
        MV (FA_S),0
        CALL fxToFA
        MV Y,cQuarterPi
        CALL ldFB
        CALL fpMul              ; h, 0 to pi/8
        JP tgH

; KQ = the quarter: XR0's whole part (2 digits) mod 4 = (2 tens + ones) mod 4.
tgQuarter:
        MV A,(XR0)
        MV (TMP),A
        SWAP A
        AND A,0FH
        ADD A,A
        MV (TMP2),A
        MV A,(TMP)
        AND A,0FH
        ADD A,(TMP2)
        AND A,3
        MV (KQ),A
        RET

; From the quarter KQ and MKIND (1: the rest was taken from the quarter's
; end): MKIND = 1 for the cosine (cotangent) of the rest, MNEG changed for
; the quarters where the sign changes.
tgKind:
tg4:    MV A,[MTRIG]            ; SIN, COS: quarter q + 1 for COS; odd: the
        CMP A,2                 ; cosine, 2 and 3: the other sign
        JRZ tg4t
        ADD A,(KQ)
        AND A,3
        MV (KQ),A
        TEST A,2
        JRZ tg5
        JR tg4n
tg4t:   TEST (KQ),1             ; TAN: odd q, -1 / tan
        JRZ tg5
tg4n:   MV A,[MNEG]
        XOR A,1
        MV [MNEG],A
tg5:    MV A,(KQ)
        AND A,1
        MV (TMP),A
        MV A,[MKIND]
        XOR A,(TMP)
        MV [MKIND],A
        RET
tgH:
        CMP (FA_E),128-2
        JPNC tgTurn
        CMP (FA_E),0            ; h below 0.001: the series on x = 2h, u = x^2
        JPZ tg9
        CALL faToFb
        CALL fpAdd
        MV Y,M0
        CALL stFA               ; x
        CALL faToFb
        CALL fpMul
        MV Y,M1
        CALL stFA               ; u
        MV A,[MTRIG]
        CMP A,2
        JRZ tsTan
        MV A,[MKIND]
        CMP A,0
        JRNZ tsCos
        MV Y,cSixth             ; SIN: x - x u/6
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        CALL fpSub
        JP tg12
tsCos:  MV Y,cTwelfth           ; COS: 1 - u/2 (1 - u/12)
        CALL ldFB
        CALL fpMul
        CALL fpOneMinus
        MV Y,M1
        CALL ldFB
        CALL fpMul
        MV Y,halfValue
        CALL ldFB
        CALL fpMul
        CALL fpOneMinus
        JP tg12
tsTan:  MV Y,cTwoFifteenths     ; TAN: x + x u (1/3 + 2u/15); its 1 / it
        CALL ldFB
        CALL fpMul
        MV Y,cThird
        CALL ldFB
        CALL fpAdd
        MV Y,M1
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL ldFB
        CALL fpAdd
        MV A,[MKIND]
        CMP A,0
        JPZ tg12
        CALL faToFb
        CALL fpOne
        MV I,8
        EXL (FA),(FB)
        CALL fpDiv
        JP tg12

; FA = 1 - FA.
fpOneMinus:
        CALL faToFb
        CALL fpOne
        MV I,8
        EXL (FA),(FB)
        JP fpSub

tgTurn: CALL fxLoad             ; h into atan 10^-k, k = 1 to 5, and a rest
        PUSHU X                 ; r below 10^-5 (tan r is r to 15 places)
        MV X,MQK
        MV (KSH),1
        MV Y,cAtnK
        MV A,6
        CALL fxTake
        MV I,9                  ; (x, y) = (1, r) in XR2, XR3, turned
        MVL (XR3),(XR0)         ; by each atan 10^-k: x - y 10^-k, y + x 10^-k
        CALL fxOne1
        MV I,9
        MVL (XR2),(XR1)
tc4:    DEC (KSH)
        MV A,[--X]
        CMP A,0
        JRZ tc6
        MV (KQ),A
        CALL fxLevel
        FXZERO XR4
        FXZERO XR0
tc5:    FXSHR XR4,XR2
        FXSHR XR0,XR3
        MV I,9
        DSBL (XR2+8),(XR0+8)
        MV I,9
        DADL (XR3+8),(XR4+8)
        DEC (KQ)
        JRNZ tc5
tc6:    CMP (KSH),1
        JRNZ tc4
        POPU X
        MV I,9                  ; t = y / x
        MVL (XR0),(XR3)
        MV I,9
        MVL (XR1),(XR2)
        MV (FA_S),0
        CALL fxToFA
        MV Y,M0
        CALL stFA
        MV I,9
        MVL (XR0),(XR1)
        MV (FA_S),0
        CALL fxToFA
        MV Y,M0
        CALL ldFB
        CALL fpDiv
tg9:    MV Y,M0
        CALL stFA               ; t
        CALL faToFb
        CALL fpMul
        MV Y,M1
        CALL stFA               ; t^2
        MV A,[MTRIG]
        CMP A,2
        JRZ tg10
        CALL faToFb
        CALL fpOne
        CALL fpAdd
        MV Y,M2
        CALL stFA               ; 1 + t^2
        MV A,[MKIND]
        CMP A,0
        JRNZ tg9c
        MV Y,M0                 ; SIN: 2t / (1 + t^2)
        CALL ldFA
        CALL faToFb
        CALL fpAdd
        CALL faToFb
        MV Y,M2
        CALL ldFA
        JR tg11
tg9c:   MV Y,M1                 ; COS: 1 - 2t^2 / (1 + t^2) (no digit lost
        CALL ldFA               ; near 1)
        CALL faToFb
        CALL fpAdd
        CALL faToFb
        MV Y,M2
        CALL ldFA
        CALL fpDiv
        CALL faToFb
        CALL fpOne
        MV I,8
        EXL (FA),(FB)
        CALL fpSub
        JR tg12
tg10:   CALL fpOne              ; TAN: 2t / (1 - t^2), or (1 - t^2) / 2t
        CALL faToFb
        MV Y,M1
        CALL ldFA
        CALL fpSub
        MV Y,M3
        CALL stFA               ; 1 - t^2
        MV Y,M0
        CALL ldFA
        CALL faToFb
        CALL fpAdd              ; 2t
        MV Y,M3
        CALL ldFB
        MV A,[MKIND]
        CMP A,0
        JRNZ tg11
        MV I,8
        EXL (FA),(FB)
tg11:   CALL fpDiv
tg12:   MV A,[MNEG]
        CMP A,0
        JPNZ fpNeg
        RET

; FA (not negative) into BA = its whole part mod 360 (400 in GRAD), found
; digit by digit (so exactly), and FA = its fraction.
modTurn:
        MV A,(FA_E)
        CMP A,129
        JRC mt9                 ; below 1
        SUB A,128
        MV (CNT),A              ; the whole digits
        MV (WA),0
        MV I,6
        MVL (WA+1),(FA_M)
        MV (WA+7),0
        MVW (T16),0
        MV BA,360
        CMP (ANGLE),2
        JRNZ mt0
        MV BA,400
mt0:    MV (T16B),BA
mt1:    MV I,7
        DSLL (WA+6)             ; the next digit into WA
        MV BA,(T16)
        ADD BA,BA
        MV I,BA
        ADD BA,BA
        ADD BA,BA
        ADD BA,I                ; 10 r + the digit
        MV I,0
        MV IL,(WA)
        ADD BA,I
        MV (WA),0
        MV I,(T16B)
mt2:    MV (T16),BA
        CMPW (T16),I            ; C: below the turn
        JRC mt3
        SUB BA,I
        JR mt2
mt3:    DEC (CNT)
        JRNZ mt1
        PUSHU BA
        MV (FA_E),128           ; the digits left are the fraction
        CALL fpNorm
        POPU BA
        RET
mt9:    MV BA,0000H
        RET
fnAtn:  CALL funcArg
        CALL fpAtn
        CMP (ANGLE),1
        JRZ tn0
        MV Y,cRadDeg
        CMP (ANGLE),0
        JRZ tn0a
        MV Y,cRadGrad
tn0a:   CALL ldFB
        JP fpMul
tn0:    RET

; FA = atan FA in radians: above 1 the angle of 1/x is taken from pi/2.
; For x from 0 to 1 the vector (1, x) is turned back by atan 10^-k (k = 0 to
; 5) as long as its y stays 0 or above, the turns counted; the angle is their
; sum from the table and the rest atan (y/x) = y/x (below 10^-5: to 15
; places).
fpAtn:  MV A,(FA_S)
        MV [MSG],A
        MV (FA_S),0
        MV A,0
        MV [MINV],A
        MV Y,M0
        CALL stFA
        CALL fpOne
        CALL faToFb
        MV Y,M0
        CALL ldFA
        CALL fpCmp              ; FFH: 1 below x
        CMP A,0FFH
        JRNZ tn1
        CALL fpDiv
        MV A,1
        MV [MINV],A
tn1:    CALL fxLoad
        MV I,9
        MVL (XR3),(XR0)         ; y
        CALL fxOne1
        MV I,9
        MVL (XR2),(XR1)         ; x
        PUSHU X
        MV X,MQK
        MV (KSH),0
tn2:    CALL fxLevel
        FXZERO XR4
        FXZERO XR0
        MV (KQ),0
tn3:    FXSHR XR4,XR2           ; x 10^-k
        FXSHR XR0,XR3           ; y 10^-k
        MV I,9
        DSBL (XR3+8),(XR4+8)    ; y - x 10^-k
        JRC tn4                 ; below 0: the next level
        MV I,9
        DADL (XR2+8),(XR0+8)    ; x + y 10^-k
        INC (KQ)
        JR tn3
tn4:    MV I,9
        DADL (XR3+8),(XR4+8)
        MV A,(KQ)
        MV [X++],A
        INC (KSH)
        CMP (KSH),6
        JRC tn2
        MV I,9                  ; the rest y / x
        MVL (XR0),(XR3)
        MV I,9
        MVL (XR1),(XR2)
        MV (FA_S),0
        CALL fxToFA
        MV Y,M1
        CALL stFA
        MV I,9
        MVL (XR0),(XR1)
        MV (FA_S),0
        CALL fxToFA
        MV Y,M1
        CALL ldFB
        CALL fpDiv
        MV Y,M1
        CALL stFA
        FXZERO XR0              ; the turns' angles
        MV X,MQK
        MV Y,cAtn0
        MV (KSH),6
tn5:    MV I,9
        MVL (XR3),[Y++]
        MV A,[X++]
        CMP A,0
        JRZ tn5b
tn5a:   MV I,9
        DADL (XR0+8),(XR3+8)
        DEC A
        JRNZ tn5a
tn5b:   DEC (KSH)
        JRNZ tn5
        POPU X
        MV (FA_S),0
        CALL fxToFA
        MV Y,M1
        CALL ldFB
        CALL fpAdd
        MV A,[MINV]
        CMP A,0
        JRZ tn6a
        MV Y,cHalfPi
        CALL ldFB
        CALL fpSub
tn6a:   MV A,[MSG]
        CMP A,0
        JRZ tn6
        JP fpNeg
tn6:    RET

; ------------------------------------------------------------ powers, RND

; FA = FC ^ FT for what the whole-number way does not take: e^(y ln x).
powReal:
        MV I,8
        MVL (FA),(FC)
        CMP (FA_E),0
        JRNZ prw1
        CMP (FT),0              ; 0 ^ y: 0, and y below 0 divides by 0
        JPNZ errDivZero
        RET
prw1:   CMP (FA_S),0
        JPNZ errArgument
        CALL fpLn
        MV I,8
        MVL (FB),(FT)
        CALL fpMul
        JP fpExp

; RND n: a number from 0 to 1 (not 1) for n up to 1, else a whole one
; from 1 to n. The next of the numbers is frac(s * 9821 + 0.211327).
fnRnd:  CALL funcArg
        MV Y,M5
        CALL stFA
        MV I,8
        MVL (FB),(RNDSEED)
        MV Y,cRndMul
        CALL ldFA
        CALL fpMul
        MV Y,cRndAdd
        CALL ldFB
        CALL fpAdd
        MV Y,M6
        CALL stFA
        CALL fpInt
        MV Y,M6
        CALL ldFB
        CALL fpSub
        MV I,8
        MVL (RNDSEED),(FA)
        MV Y,M6
        CALL stFA
        CALL fpOne
        MV Y,M5
        CALL ldFB
        CALL fpCmp              ; 1: n above 1
        CMP A,1
        JRNZ rn9
        MV Y,M6
        CALL ldFA
        CALL fpMul
        CALL fpInt
        CALL faToFb
        CALL fpOne
        JP fpAdd
rn9:    MV Y,M6
        JP ldFA

; ------------------------------------------------------------ constants

cLn10:  DB 00H,129,23H,02H,58H,50H,92H,99H
cLn10hi:
        DB 00H,129,23H,02H,58H,50H,93H,00H
cLn10lo:
        DB 80H,117,59H,54H,31H,59H,82H,01H
cLn2:   DB 00H,128,69H,31H,47H,18H,05H,60H
cLog10e:
        DB 00H,128,43H,42H,94H,48H,19H,03H
cHalfPi:
        DB 00H,129,15H,70H,79H,63H,26H,79H
cRadDeg:
        DB 00H,130,57H,29H,57H,79H,51H,31H
cRadGrad:
        DB 00H,130,63H,66H,19H,77H,23H,68H
c90:    DB 00H,130,90H,00H,00H,00H,00H,00H
c100:   DB 00H,131,10H,00H,00H,00H,00H,00H
cRndMul:
        DB 00H,132,98H,21H,00H,00H,00H,00H
cRndAdd:
        DB 00H,128,21H,13H,27H,00H,00H,00H
; The tables of the fixed-point functions: 9 bytes each, 16 digits after the point.
cLnDn:                          ; -ln (1 - 10^-k), k = 1 to 8
        DB 00H,10H,53H,60H,51H,56H,57H,82H,63H
        DB 00H,01H,00H,50H,33H,58H,53H,50H,14H
        DB 00H,00H,10H,00H,50H,03H,33H,58H,35H
        DB 00H,00H,01H,00H,00H,50H,00H,33H,34H
        DB 00H,00H,00H,10H,00H,00H,50H,00H,03H
        DB 00H,00H,00H,01H,00H,00H,00H,50H,00H
        DB 00H,00H,00H,00H,10H,00H,00H,00H,50H
        DB 00H,00H,00H,00H,01H,00H,00H,00H,01H
cLnUp:                          ; ln 2, ln (1 + 10^-k), k = 1 to 8
        DB 00H,69H,31H,47H,18H,05H,59H,94H,53H
        DB 00H,09H,53H,10H,17H,98H,04H,32H,49H
        DB 00H,00H,99H,50H,33H,08H,53H,16H,81H
        DB 00H,00H,09H,99H,50H,03H,33H,08H,35H
        DB 00H,00H,00H,99H,99H,50H,00H,33H,33H
        DB 00H,00H,00H,09H,99H,99H,50H,00H,03H
        DB 00H,00H,00H,00H,99H,99H,99H,50H,00H
        DB 00H,00H,00H,00H,09H,99H,99H,99H,50H
        DB 00H,00H,00H,00H,01H,00H,00H,00H,00H
cAtn0:  DB 00H,78H,53H,98H,16H,33H,97H,44H,83H ; atan 1; then atan 10^-k, k = 1 to 5
cAtnK:
        DB 00H,09H,96H,68H,65H,24H,91H,16H,20H
        DB 00H,00H,99H,99H,66H,66H,86H,66H,52H
        DB 00H,00H,09H,99H,99H,96H,66H,66H,69H
        DB 00H,00H,00H,99H,99H,99H,99H,66H,67H
        DB 00H,00H,00H,09H,99H,99H,99H,99H,97H
c2OverPi:
        DB 00H,128,63H,66H,19H,77H,23H,68H
cQuarterPi:
        DB 00H,128,78H,53H,98H,16H,33H,97H
cThird: DB 00H,128,33H,33H,33H,33H,33H,33H
cPi360: DB 00H,126,87H,26H,64H,62H,59H,97H
cPi400: DB 00H,126,78H,53H,98H,16H,33H,97H
c45:    DB 00H,130,45H,00H,00H,00H,00H,00H
c50:    DB 00H,130,50H,00H,00H,00H,00H,00H
cHalfPi1:
        DB 00H,129,15H,70H,79H,00H,00H,00H
cHalfPi2:
        DB 00H,123,63H,26H,79H,00H,00H,00H
cHalfPi3:
        DB 00H,117,48H,96H,61H,92H,31H,32H
cSixth: DB 00H,128,16H,66H,66H,66H,66H,67H
cTwelfth:
        DB 00H,127,83H,33H,33H,33H,33H,33H
cTwoFifteenths:
        DB 00H,128,13H,33H,33H,33H,33H,33H
