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
ev0:    SKIPSP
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
an0:    SKIPSP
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
        SKIPSP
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
        SKIPSP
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
ad0:    SKIPSP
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
mu0:    SKIPSP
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

unary:  SKIPSP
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
pw0:    SKIPSP
        CMP A,'^'
        JRZ pw1
        RET
pw1:    INC X
        CALL pushFA
        SKIPSP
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
atom:   SKIPSP
        CMP A,1FH               ; a number stored with its value
        JRNZ at0
        MV BA,0000H
        MV A,[X+1]
        INC X
        INC X
        MV I,8
        MVL (FA),[X++]
        ADD X,BA
        RET
at0:    CALL isDigit
        JPC fpParse
        CMP A,'.'
        JPZ fpParse
        CMP A,'('
        JRNZ at1
        INC X
        CALL evalAny
closeParen:
        SKIPSP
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
        SKIPSP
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
; A variable: its name (2 bytes: the first letter; the second character or
; 0, with bit 7 for a string and bit 6 for an array), the length of its
; value (2 bytes) and the value. A number is 8 bytes. A string is its room
; (255 for a simple variable), its length and room characters. An array is
; its number of dimensions (1 byte), its two extents (2 bytes each; 1 for
; the second of one dimension), the bytes of an element (2 bytes) and the
; elements. The variables lie one after the other from VARS to VAREND.

; The variable named at X, with its subscripts for an array element (made
; if new: 0 or ""; an array used before DIM gets 11 or 11 x 11 elements):
; VARPTR = its value; C set for a string. X after the name.
findVar:
        CALL parseName
        SKIPSP
        CMP A,'('
        JPZ arrayElem
        CALL lookVar
        JRNC fv6
        MV BA,8
        TEST (NAME2),80H
        JRZ fv5
        MV BA,257
fv5:    MV (T16),BA
        CALL newVar
        TEST (NAME2),80H
        JRZ fv6
        MV A,255
        MV [Y],A                ; the room of a simple string variable
fv6:    MV (VARPTR),Y
        TEST (NAME2),80H
        JRZ fv7
        SC
        RET
fv7:    RC
        RET

; The name at X into NAME1 and NAME2 (bit 7 for '$'); X after it. Letters
; and digits after the second character are no part of the name.
parseName:
        SKIPSP
        CMP A,'A'
        JPC errSyntax
        CMP A,'Z'+1
        JPNC errSyntax
        MV (NAME1),A
        MV (NAME2),0
        INC X
        MV A,[X]
        CMP A,'0'               ; a letter or digit: the second character
        JRC pn2
        CMP A,'9'+1
        JRC pn1
        CMP A,'A'
        JRC pn2
        CMP A,'Z'+1
        JRNC pn2
pn1:    MV (NAME2),A
pn1a:   INC X
        MV A,[X]
        CALL isLetter
        JRC pn1a
        CALL isDigit
        JRC pn1a
pn2:    CMP A,'$'
        JRNZ pn3
        INC X
        OR (NAME2),80H
pn3:    RET

; Y = the value of the variable NAME1/NAME2 and C clear; C set if there is
; none. Saves X. A variable found is remembered in VCACHE, 64 slots of its
; record's address chosen by (NAME1 + 3 NAME2) mod 64, so that the next
; look at it is one comparison; the variables never move while they exist,
; and clearVars empties the slots (each then holds noVar, a name no
; variable has).
lookVar:
        CALL varSlot
        MV Y,[Y]
        MV A,[Y]
        CMP (NAME1),A
        JRNZ lv0a
        MV A,[Y+1]
        CMP (NAME2),A
        JRNZ lv0a
        MV BA,4
        ADD Y,BA
        RC
        RET
lv0a:   MV Y,VARS
lv0:    MV (PTR1),Y
        PUSHU X
        MV X,(VAREND)
        MV (PTR2),X
        POPU X
        CMPP (PTR1),(PTR2)
        JRZ lv9
        MV A,[Y]
        CMP (NAME1),A
        JRNZ lv1
        MV A,[Y+1]
        CMP (NAME2),A
        JRZ lv8
lv1:    MV BA,[Y+2]
        ADD Y,BA
        MV BA,4
        ADD Y,BA
        JR lv0
lv8:    PUSHU X                 ; remembered
        MV X,Y
        CALL varSlot
        MV [Y],X
        MV Y,X
        POPU X
        MV BA,4
        ADD Y,BA
        RC
        RET
lv9:    SC
        RET

; Y = the slot of NAME1/NAME2 in VCACHE.
varSlot:
        MV BA,0000H
        MV A,(NAME2)
        ADD A,A
        ADD A,(NAME2)
        ADD A,(NAME1)
        AND A,3FH
        ADD BA,BA
        ADD BA,BA
        MV Y,VCACHE
        ADD Y,BA
        RET
noVar:  DB 0,0

; VCACHE emptied. Saves X.
clearVarCache:
        PUSHU X
        MV X,VCACHE
        MV Y,noVar
        MV A,64
cvc1:   MV [X++],Y
        INC X
        DEC A
        JRNZ cvc1
        POPU X
        RET

; A new variable NAME1/NAME2 with T16 bytes of value, all 0, at VAREND;
; Y = its value. Saves X.
newVar: MV Y,(VAREND)
        MV BA,(T16)
        ADD Y,BA
        MV BA,4
        ADD Y,BA
        MV (PTR1),Y             ; the new end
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
        MV BA,(T16)
        MV [Y++],BA
        MV (PTR2),Y
        MV I,BA
        MV A,0
nv1:    MV [Y++],A
        DEC I
        JRNZ nv1
        MV (VAREND),Y
        MV Y,(PTR2)
        RET

; BA = (MA) * (MB), C set if the product passes 65535. Changes MA and MB.
; MB's bits from the lowest, while any is left: MA doubles for each.
mul16:  MVW (MP),0
        MV (MOVF),0
mm0:    MV I,0
        CMPW (MB),I
        JRZ mm9
        RC
        SHR (MB+1)
        SHR (MB)
        JRNC mm1
        MV BA,(MP)
        MV I,(MA)
        ADD BA,I
        JRNC mm0a
        MV (MOVF),1
mm0a:   MV (MP),BA
mm1:    MV I,0
        CMPW (MB),I
        JRZ mm9
        MV BA,(MA)
        ADD BA,BA
        MV (MA),BA
        JRNC mm0
        MV (MOVF),1
        JR mm0
mm9:    MV BA,(MP)
        RC
        CMP (MOVF),0
        JRZ mm3
        SC
mm3:    RET

; (s1[,s2]) after the name NAME1/NAME2 of an array (X at '('): the
; element's value as findVar gives it.
arrayElem:
        INC X
        OR (NAME2),40H
        MV BA,(NAME1)
        PUSHU BA
        CALL subscripts
        POPU BA
        MV (NAME1),BA
        CALL lookVar
        JRNC ae2
        MV BA,(DIM1)            ; not there: DIM v(10) or v(10,10)
        PUSHU BA
        MV BA,(DIM2)
        PUSHU BA
        MV BA,10
        MV (DIM1),BA
        MV I,0FFFFH
        CMPW (DIM2),I
        JRZ ae1
        MV (DIM2),BA
ae1:    MV (ESIZE),16
        CALL makeArray
        POPU BA
        MV (DIM2),BA
        POPU BA
        MV (DIM1),BA
ae2:    MV (SAVEY),Y
        MV A,[Y]
        MV (NDIMS),A
        MV BA,[Y+1]
        MV I,BA
        CMPW (DIM1),I           ; C: below the first extent
        JPNC errSubscript
        MV BA,(DIM1)
        MV (MA),BA
        MV I,0FFFFH
        CMPW (DIM2),I
        JRZ ae3
        CMP (NDIMS),2
        JPNZ errSubscript
        MV BA,[Y+3]
        MV (MB),BA
        MV I,BA
        CMPW (DIM2),I
        JPNC errSubscript
        CALL mul16              ; s1 * n2 + s2
        MV I,(DIM2)
        ADD BA,I
        MV (MA),BA
        JR ae4
ae3:    CMP (NDIMS),1
        JPNZ errSubscript
ae4:    MV Y,(SAVEY)
        MV BA,[Y+5]
        MV (MB),BA
        MV I,8
        CMPW (MB),I
        JRNZ ae5
        MV BA,(MA)              ; a number: 8 bytes (within the array: no carry)
        ADD BA,BA
        ADD BA,BA
        ADD BA,BA
        JR ae6
ae5:    CALL mul16
ae6:    MV Y,(SAVEY)
        ADD Y,BA
        MV BA,7
        ADD Y,BA
        JP fv6

; (a[,b]) at X after the '(': DIM1 = a, DIM2 = b or FFFFH; X after ')'.
subscripts:
        CALL evalNum
        CALL fpToUInt
        PUSHU BA
        SKIPSP
        CMP A,','
        MV BA,0FFFFH
        JRNZ sb1
        INC X
        CALL evalNum
        CALL fpToUInt
sb1:    PUSHU BA
        CALL closeParen
        POPU BA
        MV (DIM2),BA
        POPU BA
        MV (DIM1),BA
        RET

; The array NAME1/NAME2 with DIM1 + 1 (x DIM2 + 1; DIM2 FFFFH for one
; dimension) elements, strings of ESIZE characters: Y = its value. Saves X.
makeArray:
        MV BA,(DIM1)
        MV I,1
        ADD BA,I
        JPC errSubscript
        MV (ARN1),BA
        MV (NDIMS),1
        MV BA,1
        MV (ARN2),BA
        MV I,0FFFFH
        CMPW (DIM2),I
        JRZ ma1
        MV BA,(DIM2)
        MV I,1
        ADD BA,I
        JPC errSubscript
        MV (ARN2),BA
        MV (NDIMS),2
ma1:    MV BA,8
        TEST (NAME2),80H
        JRZ ma2
        MV BA,0000H
        MV A,(ESIZE)
        MV I,2
        ADD BA,I
ma2:    MV (AES),BA
        MV BA,(ARN1)             ; n1 * n2 elements
        MV (MA),BA
        MV BA,(ARN2)
        MV (MB),BA
        CALL mul16
        JPC errMemory
        MV (T16B),BA
        MV (MA),BA
        MV BA,(AES)
        MV (MB),BA
        CALL mul16
        JPC errMemory
        MV I,7
        ADD BA,I
        JPC errMemory
        MV (T16),BA
        CALL newVar
        MV (SAVEY),Y
        MV A,(NDIMS)
        MV [Y++],A
        MV BA,(ARN1)
        MV [Y++],BA
        MV BA,(ARN2)
        MV [Y++],BA
        MV BA,(AES)
        MV [Y++],BA
        TEST (NAME2),80H
        JRZ ma4
        MV I,(T16B)             ; each string element: its room
ma3:    MV A,(ESIZE)
        MV [Y],A
        MV BA,(AES)
        ADD Y,BA
        DEC I
        JRNZ ma3
ma4:    MV Y,(SAVEY)
        RET

; DIM v(a[,b])[*n],...: arrays, of strings of n characters (16 if not
; given, up to 255).
doDim:  CALL parseName
        SKIPSP
        CMP A,'('
        JPNZ errSyntax
        INC X
        OR (NAME2),40H
        CALL lookVar
        JPNC errRedim
        MV BA,(NAME1)
        PUSHU BA
        CALL subscripts
        MV (ESIZE),16
        SKIPSP
        CMP A,'*'
        JRNZ dm1
        INC X
        CALL evalNum
        CALL fpToUInt
        MV (T16),BA
        CMP (T16+1),0
        JPNZ errArgument
        CMP A,0
        JPZ errArgument
        MV (ESIZE),A
dm1:    POPU BA
        MV (NAME1),BA
        CALL makeArray
        SKIPSP
        CMP A,','
        JPNZ stmtEnd
        INC X
        JR doDim
