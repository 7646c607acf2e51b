; ============================================================ expressions
; The value comes in FA: a number (sign byte 00H or 80H), or a string
; (sign byte 01H, STRLEN characters at STRPTR). Operands wait on the value
; stack.

; FA onto the value stack.
pushFA: MV Y,(VSP)
        PUSHU X
        MV X,VSTOP
        MV (PTR2),X
        POPU X
        CMPP (PTR2),Y
        JPC errDeep
        MV I,8
        MVL [Y++],(FA)
        MV (VSP),Y
        RET

; The top of the value stack into FB.
popFB:  MV Y,(VSP)
        MV I,8
        MVL (FB+7),[--Y]
        MV (VSP),Y
        RET

; A numeric expression into FA.
evalNum:
        CALL evalAny
        CMP (FA_S),01H
        JPZ errType
        RET

; Any expression into FA.
evalAny:
        CALL andExpr
ev0:    CALL skipSpaces
        CMP A,T_OR
        JRZ ev1
        RET
ev1:    INC X
        CALL pushFA
        CALL andExpr
        CALL popFB
        CALL intArgs
        MV A,(T16)
        OR A,(T16B)
        MV (T16),A
        MV A,(T16+1)
        OR A,(T16B+1)
        MV (T16+1),A
        MV BA,(T16)
        CALL fpFromSInt
        JR ev0

andExpr:
        CALL notExpr
an0:    CALL skipSpaces
        CMP A,T_AND
        JRZ an1
        RET
an1:    INC X
        CALL pushFA
        CALL notExpr
        CALL popFB
        CALL intArgs
        MV A,(T16)
        AND A,(T16B)
        MV (T16),A
        MV A,(T16+1)
        AND A,(T16B+1)
        MV (T16+1),A
        MV BA,(T16)
        CALL fpFromSInt
        JR an0

; FB into T16 and FA into T16B as 16-bit integers (-32768 to 65535).
intArgs:
        CALL numArgs
        CALL fpToSInt
        MV (T16B),BA
        MV I,8
        MVL (FA),(FB)
        CALL fpToSInt
        MV (T16),BA
        RET

; Both FA and FB numbers, else an error.
numArgs:
        CMP (FA_S),01H
        JPZ errType
        CMP (FB_S),01H
        JPZ errType
        RET

notExpr:
        CALL skipSpaces
        CMP A,T_NOT
        JRZ nt1
        JP cmpExpr
nt1:    INC X
        CALL notExpr
        CMP (FA_S),01H
        JPZ errType
        CALL fpToSInt           ; NOT n = -n - 1
        MV (T16),BA
        XOR (T16),0FFH
        XOR (T16+1),0FFH
        MV BA,(T16)
        JP fpFromSInt

; a [= <> < > <= >= b]: -1 true, 0 false.
cmpExpr:
        CALL addExpr
        CALL skipSpaces
        MV (RELOP),0
cm0:    CMP A,'<'
        JRNZ cm1
        OR (RELOP),1
        JR cm3
cm1:    CMP A,'='
        JRNZ cm2
        OR (RELOP),2
        JR cm3
cm2:    CMP A,'>'
        JRNZ cm4
        OR (RELOP),4
cm3:    INC X
        MV A,[X]
        JR cm0
cm4:    CMP (RELOP),0
        JRNZ cm5
        RET
cm5:    MV A,(RELOP)
        PUSHU A
        CALL pushFA
        CALL addExpr
        CALL popFB
        POPU A
        MV (RELOP),A
        CMP (FA_S),01H
        JRZ cm6
        CALL numArgs
        CALL fpCmp              ; A: 1 FB > FA, 0 equal, FF below
        JR cm7
cm6:    CMP (FB_S),01H
        JPNZ errType
        CALL strCmp
cm7:    MV (TMP),4
        CMP A,1
        JRZ cm8
        MV (TMP),2
        CMP A,0
        JRZ cm8
        MV (TMP),1
cm8:    MV A,(TMP)
        AND A,(RELOP)
        JRZ cm9
        JP fpMinusOne
cm9:    JP fpZero

addExpr:
        CALL mulExpr
ad0:    CALL skipSpaces
        CMP A,'+'
        JRZ ad1
        CMP A,'-'
        JRZ ad2
        RET
ad1:    INC X
        CALL pushFA
        CALL mulExpr
        CALL popFB
        CMP (FA_S),01H
        JRZ ad3
        CALL numArgs
        CALL fpAdd
        JR ad0
ad3:    CMP (FB_S),01H
        JPNZ errType
        CALL strJoin
        JR ad0
ad2:    INC X
        CALL pushFA
        CALL mulExpr
        CALL popFB
        CALL numArgs
        CALL fpSub
        JR ad0

mulExpr:
        CALL unary
mu0:    CALL skipSpaces
        CMP A,'*'
        JRZ mu1
        CMP A,'/'
        JRZ mu2
        RET
mu1:    INC X
        CALL pushFA
        CALL unary
        CALL popFB
        CALL numArgs
        CALL fpMul
        JR mu0
mu2:    INC X
        CALL pushFA
        CALL unary
        CALL popFB
        CALL numArgs
        CALL fpDiv
        JR mu0

unary:  CALL skipSpaces
        CMP A,'-'
        JRZ un1
        CMP A,'+'
        JRZ un2
        JP powExpr
un1:    INC X
        CALL unary
        CMP (FA_S),01H
        JPZ errType
        JP fpNeg
un2:    INC X
        JR unary

powExpr:
        CALL atom
pw0:    CALL skipSpaces
        CMP A,'^'
        JRZ pw1
        RET
pw1:    INC X
        CALL pushFA
        CALL skipSpaces
        CMP A,'-'
        JRNZ pw2
        INC X
        CALL atom
        CALL fpNeg
        JR pw3
pw2:    CALL atom
pw3:    CALL popFB
        CALL numArgs
        CALL fpPow
        JR pw0

; A number, variable, (expression), string or function.
atom:   CALL skipSpaces
        CALL isDigit
        JPC fpParse
        CMP A,'.'
        JPZ fpParse
        CMP A,'('
        JRNZ at1
        INC X
        CALL evalAny
closeParen:
        CALL skipSpaces
        CMP A,')'
        JPNZ errSyntax
        INC X
        RET
at1:    CMP A,'"'
        JRNZ at2
        JP strLiteral
at2:    CMP A,T_MEM
        JRC at3
        CMP A,T_LAST+1
        JRNC at3
        INC X
        SUB A,T_MEM
        MV Y,funcTable
        JP tableJump
at3:    CALL isLetter
        JPNC errSyntax
        CALL findVar            ; C: a string variable
        MV Y,(VARPTR)
        JRC at4
        MV I,8
        MVL (FA),[Y++]
        RET
at4:    JP loadString

; The argument of a function: (expression), a number.
funcArg:
        CALL skipSpaces
        CMP A,'('
        JPNZ errSyntax
        INC X
        CALL evalNum
        JP closeParen

funcTable:
        DT fnMem,fnAbs,fnInt,fnSgn,fnSqr,fnSin,fnCos,fnTan
        DT fnAtn,fnLn,fnLog,fnExp,fnRnd,fnPi,fnLen,fnLeft
        DT fnRight,fnMid,fnChr,fnAsc,fnVal,fnStr,fnInkey,fnTime
        DT fnDate,fnPoint

fnAbs:  CALL funcArg
        MV (FA_S),0
        RET
fnSgn:  CALL funcArg
        CMP (FA_E),0
        JRZ fsg1
        CMP (FA_S),0
        JPZ fpOne
        JP fpMinusOne
fsg1:   RET
fnInt:  CALL funcArg
        JP fpInt
fnSqr:  CALL funcArg
        JP fpSqr
fnPi:   MV Y,piValue
        MV I,8
        MVL (FA),[Y++]
        RET
piValue:
        DB 00H,81H,31H,41H,59H,26H,53H,59H

; MEM: the bytes free for the program.
fnMem:  PUSHU X
        MV X,PROGTOP
        MV Y,(PROGEND)
        SUB X,Y
        MV BA,X
        POPU X
        JP fpFromUInt

; ------------------------------------------------------------ variables
; A variable: its name (2 bytes; the second 0 for a one-letter name, bit 7
; for a string) and its value, 8 bytes. The variables lie one after the
; other from VARS to VAREND.

; The variable named at X (made if new, 0 or ""): VARPTR = its value; C
; set for a string variable. X after the name.
findVar:
        CALL skipSpaces
        CALL isLetter
        JPNC errSyntax
        MV (NAME1),A
        MV (NAME2),0
        INC X
        MV A,[X]
        CALL isLetter
        JRC fv1
        CALL isDigit
        JRNC fv2
fv1:    MV (NAME2),A
fv1a:   INC X                   ; letters and digits after the second: no part of the name
        MV A,[X]
        CALL isLetter
        JRC fv1a
        CALL isDigit
        JRC fv1a
fv2:    CMP A,'$'
        JRNZ fv3
        INC X
        OR (NAME2),80H
fv3:    MV Y,VARS
fv4:    MV (PTR1),Y
        PUSHU X
        MV X,(VAREND)
        MV (PTR2),X
        POPU X
        CMPP (PTR1),(PTR2)
        JRZ fv7                 ; not there
        MV A,[Y]
        CMP (NAME1),A
        JRNZ fv5
        MV A,[Y+1]
        CMP (NAME2),A
        JRZ fv6
fv5:    MV BA,10
        ADD Y,BA
        JR fv4
fv6:    INC Y
        INC Y
fv6b:   MV (VARPTR),Y
        TEST (NAME2),80H
        JRZ fv6a
        SC
        RET
fv6a:   RC
        RET
fv7:    MV BA,10                ; a new one
        ADD Y,BA
        MV (PTR1),Y
        PUSHU X
        MV X,VARTOP
        MV (PTR2),X
        POPU X
        CMPP (PTR2),(PTR1)
        JPC errMemory
        MV Y,(VAREND)
        MV A,(NAME1)
        MV [Y++],A
        MV A,(NAME2)
        MV [Y++],A
        MV A,0
        MV I,8
fv8:    MV [Y++],A
        DEC I
        JRNZ fv8
        MV (VAREND),Y
        MV BA,8
        SUB Y,BA
        JR fv6b
