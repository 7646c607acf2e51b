; ============================================================ strings
; A string value in FA: sign byte 01H, STRLEN characters at STRPTR. They
; point into the program line (a literal), into a variable, or into one of
; the work strings that the string operations write their results to.

; "text": a string value pointing into the line.
strLiteral:
        INC X
        MV (STRPTR),X
        MV (STRLEN),0
sl7:    MV A,[X]
        CMP A,0
        JRZ sl8
        INC X
        CMP A,'"'
        JRZ sl8
        INC (STRLEN)
        JPZ errString
        JR sl7
sl8:    MV (FA_S),01H
        RET

; The string value in FA (STRLEN characters at STRPTR) to the output device.
putString:
        CMP (STRLEN),0
        JRZ ps9
        PUSHU X
        MV X,(STRPTR)
        MV A,(STRLEN)
        MV (CNT),A
ps1:    MV A,[X++]
        CALL outch
        DEC (CNT)
        JRNZ ps1
        POPU X
ps9:    RET

; Y = the next work string (256 bytes); STRPTR = Y. Saves X.
newTemp:
        INC (STRSLOT)
        AND (STRSLOT),0FH
        MV (MP),0
        MV A,(STRSLOT)
        MV (MP+1),A
        MV Y,STRTMP
        MV BA,(MP)
        ADD Y,BA
        MV (STRPTR),Y
        MV (FA_S),01H
        RET

; A bytes from X to Y (X and Y after them).
copyXY: CMP A,0
        JRZ cx9
        MV (CCNT),A
cx1:    MV A,[X++]
        MV [Y++],A
        DEC (CCNT)
        JRNZ cx1
cx9:    RET

; The string in FA into the string variable whose room byte is at Y;
; an error if it has no room for it. Saves X.
storeString:
        MV A,[Y]
        CMP (STRLEN),A          ; C: shorter than the room
        JRZ sts1
        JPNC errString
sts1:   INC Y
        MV A,(STRLEN)
        MV [Y++],A
        PUSHU X
        MV X,(STRPTR)
        CALL copyXY
        POPU X
        RET

; v$ = string expression (findVar has found v$).
letString:
        MV Y,(VARPTR)
        PUSHU Y
        CALL skipSpaces
        CMP A,'='
        JPNZ errSyntax
        INC X
        CALL evalAny
        CMP (FA_S),01H
        JPNZ errType
        POPU Y
        CALL storeString
        JP stmtEnd

; The string variable at VARPTR (= Y) as a value in FA.
loadString:
        MV A,[Y+1]
        MV (STRLEN),A
        INC Y
        INC Y
        MV (STRPTR),Y
        MV (FA_S),01H
        RET

; FA = FB + FA, strings.
strJoin:
        MV A,(FB+1)
        ADD A,(STRLEN)
        JPC errString
        MV (TMP2),A
        MV A,(STRLEN)
        MV (TMP),A
        PUSHU X
        MV X,(STRPTR)
        PUSHU X
        CALL newTemp
        MV X,(FB+2)
        MV A,(FB+1)
        CALL copyXY
        POPU X
        MV A,(TMP)
        CALL copyXY
        POPU X
        MV A,(TMP2)
        MV (STRLEN),A
        RET

; Strings: A = 1 if FB > FA, 0 if equal, FFH if FB < FA (by character
; codes; a string that is the start of another is below it).
strCmp: PUSHU X
        MV X,(FB+2)
        MV Y,(STRPTR)
        MV A,(FB+1)
        MV (CCNT),A
        MV A,(STRLEN)
        MV (TMP),A
sc0:    CMP (CCNT),0
        JRZ sc8
        CMP (TMP),0
        JRZ scMore
        MV A,[X++]
        MV (TMP2),A
        MV A,[Y++]
        CMP (TMP2),A
        JRZ sc1
        JRC scLess
        JR scMore
sc1:    DEC (CCNT)
        DEC (TMP)
        JR sc0
sc8:    CMP (TMP),0
        JRZ scEq
scLess: MV A,0FFH
        POPU X
        RET
scMore: MV A,1
        POPU X
        RET
scEq:   MV A,0
        POPU X
        RET

; ------------------------------------------------------------ functions

; (string expression) into FA.
strArg: CALL skipSpaces
        CMP A,'('
        JPNZ errSyntax
        INC X
        CALL evalAny
        CMP (FA_S),01H
        JPNZ errType
        JP closeParen

; (string, n [, m]): the string in FB, n in ARG1, m in ARG2 (255 when not
; given); numbers above 255 count as 255.
strArgs:
        CALL skipSpaces
        CMP A,'('
        JPNZ errSyntax
        INC X
        CALL evalAny
        CMP (FA_S),01H
        JPNZ errType
        CALL pushFA
        CALL skipSpaces
        CMP A,','
        JPNZ errSyntax
        INC X
        CALL evalNum
        CALL byteArg
        MV (ARG1),A
        MV (ARG2),255
        CALL skipSpaces
        CMP A,','
        JRNZ sa1
        INC X
        MV A,(ARG1)
        PUSHU A
        CALL evalNum
        CALL byteArg
        MV (ARG2),A
        POPU A
        MV (ARG1),A
sa1:    CALL closeParen
        JP popFB

; A = FA as a count, 0-255 (above 255: 255); negative is an error.
byteArg:
        CALL fpToUIntBig
        MV (T16),BA
        CMP (T16+1),0
        JRZ ba1
        MV A,255
ba1:    RET

; BA = FA (0 to 65535, else 65535 when positive), the fraction dropped.
fpToUIntBig:
        CMP (FA_S),0
        JPNZ errArgument
        CMP (FA_E),128+6
        JPC fpToUInt
        MV BA,0FFFFH
        RET

fnLen:  CALL strArg
        MV BA,0000H
        MV A,(STRLEN)
        JP fpFromUInt

fnAsc:  CALL strArg
        MV BA,0000H
        CMP (STRLEN),0
        JRZ as1
        MV Y,(STRPTR)
        MV A,[Y]
as1:    JP fpFromUInt

fnLeft: CALL strArgs
        MV A,(ARG1)
        CMP (FB+1),A            ; C: the string is shorter
        JRNC lf1
        MV A,(FB+1)
lf1:    MV (STRLEN),A
        MV Y,(FB+2)
        MV (STRPTR),Y
        MV (FA_S),01H
        RET

fnRight:
        CALL strArgs
        MV A,(ARG1)
        CMP (FB+1),A
        JRNC rg1
        MV A,(FB+1)
rg1:    MV (STRLEN),A
        MV A,(FB+1)
        SUB A,(STRLEN)
        MV (TMP),A
        MV Y,(FB+2)
        MV BA,0000H
        MV A,(TMP)
        ADD Y,BA
        MV (STRPTR),Y
        MV (FA_S),01H
        RET

; MID$(s, m [, n]): n characters (all the rest if not given) from the m-th.
fnMid:  CALL strArgs
        MV A,(ARG1)
        CMP A,0
        JPZ errArgument
        DEC A
        MV (TMP),A              ; characters before
        MV A,(FB+1)
        SUB A,(TMP)
        JRNC md1
        MV A,0
md1:    CMP (ARG2),A            ; C: fewer wanted than there are
        JRNC md2
        MV A,(ARG2)
md2:    MV (STRLEN),A
        MV Y,(FB+2)
        MV BA,0000H
        MV A,(TMP)
        ADD Y,BA
        MV (STRPTR),Y
        MV (FA_S),01H
        RET

fnChr:  CALL funcArg
        CALL fpToUInt
        MV (T16),BA
        CMP (T16+1),0
        JPNZ errArgument
        MV (TMP),A
        CALL newTemp
        MV A,(TMP)
        MV [Y],A
        MV (STRLEN),1
        RET

; STR$(n): the number as PRINT shows it, without the blank of a positive one.
fnStr:  CALL funcArg
        CALL fpToText
        PUSHU X
        CALL newTemp
        MV X,NUMBUF
        MV A,[X]
        CMP A,' '
        JRNZ fs1
        INC X
fs1:    MV (STRLEN),0
fs2:    MV A,[X++]
        CMP A,0
        JRZ fs3
        MV [Y++],A
        INC (STRLEN)
        JR fs2
fs3:    POPU X
        RET

; VAL(s): the number at the start of s (blanks and a sign before it), 0
; if there is none.
fnVal:  CALL strArg
        PUSHU X
        MV X,(STRPTR)
        MV A,(STRLEN)
        PUSHU A
        CALL newTemp
        POPU A
        CALL copyXY
        MV A,0
        MV [Y],A
        MV X,(STRPTR)
        CALL numText
        POPU X
        RET

; The number at X, blanks and a sign before it, into FA; X after it. C set
; (and FA 0) if no number starts there.
numText:
        CALL skipSpaces
        MV (NSIGN),0
        CMP A,'+'
        JRZ ntx1
        CMP A,'-'
        JRNZ ntx2
        MV (NSIGN),1
ntx1:   INC X
        CALL skipSpaces
ntx2:   CALL isDigit
        JRC ntx3
        CMP A,'.'
        JRZ ntx3
        CALL fpZero
        SC
        RET
ntx3:   CALL fpParse
        CMP (NSIGN),0
        JRZ ntx4
        CALL fpNeg
ntx4:   RC
        RET

; INKEY$: the key typed (or the byte received), "" if there is none.
fnInkey:
        CALL pollKey
        MV (STRLEN),0
        MV (FA_S),01H
        JRNC ik1
        MV (TMP),A
        CALL newTemp
        MV A,(TMP)
        MV [Y],A
        MV (STRLEN),1
ik1:    RET

; TIME$: "HH:MM:SS" from the clock chip.
fnTime: PUSHU X
        CALL newTemp
        MV X,RTC_HOUR
        CALL rtcPair
        MV A,':'
        MV [Y++],A
        MV X,RTC_MIN
        CALL rtcPair
        MV A,':'
        MV [Y++],A
        MV X,RTC_SEC
        CALL rtcPair
        MV (STRLEN),8
        POPU X
        RET

; DATE$: "YYYY-MM-DD" from the clock chip.
fnDate: PUSHU X
        CALL newTemp
        MV A,'2'
        MV [Y++],A
        MV A,'0'
        MV [Y++],A
        MV X,RTC_YEAR
        CALL rtcPair
        MV A,'-'
        MV [Y++],A
        MV X,RTC_MONTH
        CALL rtcPair
        MV A,'-'
        MV [Y++],A
        MV X,RTC_DAY
        CALL rtcPair
        MV (STRLEN),10
        POPU X
        RET

; The two digits of the clock register at X (tens at X+1) to Y.
rtcPair:
        MV A,[X+1]
        AND A,0FH
        ADD A,'0'
        MV [Y++],A
        MV A,[X]
        AND A,0FH
        ADD A,'0'
        MV [Y++],A
        RET
