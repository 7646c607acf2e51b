; ============================================================ functions of numbers
; LN by the series of atanh on a mantissa brought near 1, EXP by its
; series after taking out the powers of ten, SIN and COS by their series
; on a quarter turn, ATN by its series after two reductions. They work in
; M0-M7 (external RAM) and keep X.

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
MQ      EQU 0B2543H             ; SIN: the quarter
MSG     EQU 0B2544H             ; ATN: the sign
MINV    EQU 0B2545H             ; ATN: 1/x taken
MOFF    EQU 0B2546H             ; ATN: 30 degrees taken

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

; FA = ln FA. x = m * 10^e with m from 1 to 10, m halved k times to
; 1.414 or below: ln x = 2 atanh((m-1)/(m+1)) + k ln 2 + e ln 10 (so that
; LN 1 is 0, LN 2 and LN 10 their constants).
fpLn:   CMP (FA_E),0
        JPZ errArgument
        CMP (FA_S),0
        JPNZ errArgument
        MV A,(FA_E)
        SUB A,129
        MV [MEXP],A
        MV (FA_E),129
        MV A,0
        MV [MK],A
lg1:    MV Y,cRoot2
        CALL ldFB
        CALL fpCmp              ; FFH: FB below FA
        CMP A,0FFH
        JRNZ lg2
        CALL faToFb
        MV Y,halfValue
        CALL ldFA
        CALL fpMul
        MV A,[MK]
        INC A
        MV [MK],A
        JR lg1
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

; FA = log FA (base 10); a power of ten gives its whole exponent.
fpLog:  CMP (FA_S),0
        JRNZ lo1
        CMP (FA_M),10H
        JRNZ lo1
        CMP (FA_M+1),0
        JRNZ lo1
        CMP (FA_M+2),0
        JRNZ lo1
        CMP (FA_M+3),0
        JRNZ lo1
        CMP (FA_M+4),0
        JRNZ lo1
        CMP (FA_M+5),0
        JRNZ lo1
        MV A,(FA_E)
        SUB A,129
        JP fpFromSByte
lo1:    CALL fpLn
        CALL faToFb
        MV Y,cLn10
        CALL ldFA
        JP fpDiv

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
        CALL fpOne
        MV Y,M3
        CALL stFA               ; t^k / k!
        MV Y,M4
        CALL stFA               ; the sum
        MV A,0
        MV [MN],A
        MV (LOOPS),24
xp2:    MV Y,M3
        CALL ldFB
        MV Y,M2
        CALL ldFA
        CALL fpMul
        CALL faToFb
        MV A,[MN]
        INC A
        MV [MN],A
        CALL fpFromMN
        CALL fpDiv
        MV Y,M3
        CALL stFA
        MV A,[M4+1]
        CALL termTiny
        JRC xp3
        MV Y,M4
        CALL ldFB
        CALL fpAdd
        MV Y,M4
        CALL stFA
        DEC (LOOPS)
        JRNZ xp2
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
        JP fpSinQ
fnCos:  CALL funcArg
        MV A,1
        JP fpSinQ
fnTan:  CALL funcArg
        MV Y,M6
        CALL stFA
        MV A,0
        CALL fpSinQ
        MV Y,M7
        CALL stFA
        MV Y,M6
        CALL ldFA
        MV A,1
        CALL fpSinQ
        MV Y,M7
        CALL ldFB
        JP fpDiv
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

; FA = the sine of FA (in the angle unit) A quarter turns on: whole
; quarter turns are taken out in the unit itself (90, 100 or pi/2), so that
; SIN 180 is 0 in degrees; the rest, in radians, goes into the series of
; the sine or the cosine.
fpSinQ: MV [MQ],A
        CALL faToFb
        MV Y,cHalfPi
        CMP (ANGLE),1
        JRZ sn1
        MV Y,c90
        CMP (ANGLE),0
        JRZ sn1
        MV Y,c100
sn1:    CALL ldFA
        CALL fpDiv              ; r, quarter turns
        MV Y,M0
        CALL stFA
        CALL fpInt
        MV Y,M1
        CALL stFA               ; q
        MV Y,M0
        CALL ldFB
        CALL fpSub              ; r - q
        MV Y,cHalfPi
        CALL ldFB
        CALL fpMul
        MV Y,M0
        CALL stFA               ; f, radians
        MV Y,M1                 ; q mod 4
        CALL ldFB
        MV Y,cQuarter
        CALL ldFA
        CALL fpMul
        CALL fpInt
        CALL faToFb
        MV BA,4
        CALL fpFromUInt
        CALL fpMul
        MV Y,M1
        CALL ldFB
        CALL fpSub
        CALL fpToUInt
        MV (TMP),A
        MV A,[MQ]
        ADD A,(TMP)
        AND A,3
        MV [MQ],A
        MV Y,M0
        CALL ldFA
        CALL faToFb
        CALL fpMul
        MV Y,M2
        CALL stFA               ; f^2
        MV A,[MQ]
        TEST A,1
        JRNZ sn2
        MV Y,M0                 ; sine: f - f^3/3! + ...
        CALL ldFA
        MV A,2
        JR sn3
sn2:    CALL fpOne              ; cosine: 1 - f^2/2! + ...
        MV A,1
sn3:    MV [MN],A
        MV Y,M3
        CALL stFA
        MV Y,M4
        CALL stFA
        MV (LOOPS),11
sn4:    MV Y,M3
        CALL ldFB
        MV Y,M2
        CALL ldFA
        CALL fpMul
        CALL faToFb
        MV BA,0000H
        MV A,[MN]
        MV (MA),BA
        MV I,1
        ADD BA,I
        MV (MB),BA
        CALL mul16
        CALL fpFromUInt
        CALL fpDiv
        CALL fpNeg
        MV Y,M3
        CALL stFA
        MV A,[M4+1]
        CALL termTiny
        JRC sn4a
        MV Y,M4
        CALL ldFB
        CALL fpAdd
        MV Y,M4
        CALL stFA
        MV A,[MN]
        ADD A,2
        MV [MN],A
        DEC (LOOPS)
        JRNZ sn4
sn4a:   MV Y,M4
        CALL ldFA
        MV A,[MQ]
        TEST A,2
        JRZ sn5
        JP fpNeg
sn5:    RET

; FA = atan FA in radians: above 1 the angle of 1/x is taken from pi/2,
; above tan 15 degrees 30 degrees are taken out; then the series.
fpAtn:  MV A,(FA_S)
        MV [MSG],A
        MV (FA_S),0
        MV A,0
        MV [MINV],A
        MV [MOFF],A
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
tn1:    MV Y,M0
        CALL stFA
        MV Y,cTan15
        CALL ldFB
        CALL fpCmp
        CMP A,0FFH
        JRNZ tn2
        MV Y,cSqrt3             ; (x sqrt 3 - 1) / (x + sqrt 3)
        CALL ldFB
        CALL fpMul
        CALL faToFb
        CALL fpOne
        CALL fpSub
        MV Y,M1
        CALL stFA
        MV Y,M0
        CALL ldFA
        MV Y,cSqrt3
        CALL ldFB
        CALL fpAdd
        MV Y,M1
        CALL ldFB
        CALL fpDiv
        MV A,1
        MV [MOFF],A
tn2:    MV Y,M3
        CALL stFA
        MV Y,M4
        CALL stFA
        CALL faToFb
        CALL fpMul
        MV Y,M2
        CALL stFA               ; x^2
        MV A,1
        MV [MN],A
        MV (LOOPS),12
tn3:    MV Y,M3
        CALL ldFB
        MV Y,M2
        CALL ldFA
        CALL fpMul
        CALL fpNeg
        MV Y,M3
        CALL stFA
        CALL faToFb
        MV A,[MN]
        ADD A,2
        MV [MN],A
        CALL fpFromMN
        CALL fpDiv
        MV A,[M4+1]
        CALL termTiny
        JRC tn3a
        MV Y,M4
        CALL ldFB
        CALL fpAdd
        MV Y,M4
        CALL stFA
        DEC (LOOPS)
        JRNZ tn3
tn3a:   MV Y,M4
        CALL ldFA
        MV A,[MOFF]
        CMP A,0
        JRZ tn4
        MV Y,cSixthPi
        CALL ldFB
        CALL fpAdd
tn4:    MV A,[MINV]
        CMP A,0
        JRZ tn5
        MV Y,cHalfPi
        CALL ldFB
        CALL fpSub
tn5:    MV A,[MSG]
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
cSixthPi:
        DB 00H,128,52H,35H,98H,77H,55H,98H
cSqrt3: DB 00H,129,17H,32H,05H,08H,07H,57H
cTan15: DB 00H,128,26H,79H,49H,19H,24H,31H
cRoot2: DB 00H,129,14H,14H,21H,35H,62H,37H
cRadDeg:
        DB 00H,130,57H,29H,57H,79H,51H,31H
cRadGrad:
        DB 00H,130,63H,66H,19H,77H,23H,68H
c90:    DB 00H,130,90H,00H,00H,00H,00H,00H
c100:   DB 00H,131,10H,00H,00H,00H,00H,00H
cQuarter:
        DB 00H,128,25H,00H,00H,00H,00H,00H
cRndMul:
        DB 00H,132,98H,21H,00H,00H,00H,00H
cRndAdd:
        DB 00H,128,21H,13H,27H,00H,00H,00H
