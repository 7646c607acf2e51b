; ============================================================ running
; While a statement runs, X points into its text.

; Runs the program from the line at CURLINE.
runLine:
        MV Y,(CURLINE)
        MV A,[Y]
        CMP A,0
        JPZ mainLoop            ; past the last line
        MV X,Y
        MV BA,3
        ADD X,BA
; The statement at X, after a look at what the interrupts noted.
runText:
nextStmt:
        TEST (FLAGS),F_BREAK+F_SYMS+F_OFF+F_DRAW
        JRNZ stmtFlags
stmt:   MV A,[X]
        CMP A,' '
        JRNZ stm1
        INC X
        JR stmt
stm1:   CMP A,0
        JRZ endLine
        CMP A,':'
        JRNZ stm2
        INC X
        JR nextStmt
stm2:   CMP A,27H
        JRZ endLine
        CMP A,80H
        JRC stm3
        CMP A,T_LASTST+1
        JPNC errSyntax
        INC X
        SUB A,80H
        MV Y,stmtTable
; Jumps to entry A of the table of 3-byte addresses at Y.
tableJump:
        MV (TMP),A
        MV BA,0000H
        MV A,(TMP)
        MV I,BA
        ADD BA,BA
        ADD BA,I
        ADD Y,BA
        MV Y,[Y]
        JP Y
stm3:   CALL isLetter
        JPNC errSyntax
        JP doLet

; The end of a line: the next line, or back to the prompt after the line
; typed.
endLine:
        CMP (IMMED),0
        JPNZ mainLoop
        MV Y,(CURLINE)
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        MV (CURLINE),Y
        JP runLine

stmtFlags:
        TEST (FLAGS),F_BREAK
        JRZ sf1
        MV (SAVEX),X
        JR doBreak
sf1:    CALL service
        JR stmt

; After a statement: ':' or the end of the line, or ELSE, which ends the
; line after a THEN that ran.
stmtEnd:
        SKIPSP
        CMP A,':'
        JRNZ se1
        INC X
        JP nextStmt
se1:    CMP A,0
        JPZ nextStmt
        CMP A,T_ELSE
        JRZ endLine
        CMP A,27H
        JRZ endLine
        JP errSyntax

; BREAK (the ON key) and STOP: "BREAK IN line"; CONT goes on from there.
doBreak:
        AND (FLAGS),0FFH-F_BREAK
doStop: MV (OUTDEV),0
        CALL freshLine
        MV X,(SAVEX)
        MV (CONTX),X
        MV X,breakText
        CALL putText
        CALL inLine
        CALL newline
        MV (CONTOK),0
        CMP (IMMED),0
        JPNZ mainLoop
        MV X,(CURLINE)
        MV (CONTLN),X
        MV (CONTOK),1
        JP mainLoop
stStop: MV (SAVEX),X
        JR doStop

; " IN line" for a program line.
inLine: CMP (IMMED),0
        JRNZ inl1
        MV X,inText
        CALL putText
        MV Y,(CURLINE)
        MV BA,[Y+1]
        CALL putUInt
inl1:   RET

; BA as a decimal number on the output device.
putUInt:
        PUSHU X
        PUSHU Y
        MV Y,NUMBUF
        CALL uintToY
        MV A,0
        MV [Y],A
        MV X,NUMBUF
        CALL putText
        POPU Y
        POPU X
        RET
powers10:
        DW 10000,1000,100,10,1

; BA as decimal digits to Y (Y after them). Saves X.
uintToY:
        PUSHU X
        MV (T16),BA
        MV (TMP2),0
        MV X,powers10
uy0:    MV BA,[X++]
        MV I,BA
        MV (CNT),'0'
uy1:    CMPW (T16),I
        JRC uy2
        MV BA,(T16)
        SUB BA,I
        MV (T16),BA
        INC (CNT)
        JR uy1
uy2:    MV A,(CNT)
        CMP A,'0'
        JRNZ uy3
        CMP (TMP2),0
        JRNZ uy3
        MV BA,1
        MV (T16B),BA
        CMPW (T16B),I
        JRNZ uy4
uy3:    MV (TMP2),1
        MV A,(CNT)
        MV [Y++],A
uy4:    MV BA,1
        MV (T16B),BA
        CMPW (T16B),I
        JRNZ uy0
        POPU X
        RET

; ------------------------------------------------------------ errors

errSyntax:   MV A,1
             JR error
errOverflow: MV A,2
             JR error
errDivZero:  MV A,3
             JR error
errNoLine:   MV A,4
             JR error
errReturn:   MV A,5
             JR error
errNext:     MV A,6
             JR error
errMemory:   MV A,7
             JR error
errArgument: MV A,8
             JR error
errType:     MV A,9
             JR error
errDeep:     MV A,10
             JR error
errData:     MV A,11
             JR error
errSubscript: MV A,12
             JR error
errCont:     MV A,13
             JR error
errString:   MV A,14
             JR error
errRedim:    MV A,15
             JR error
errFile:     MV A,16

; Error A: its message and line on the screen, then the prompt.
error:  MV (ERRNO),A
        MV S,SSTACK
        MV (OUTDEV),0
        CALL freshLine
        MV X,errTexts
        MV A,(ERRNO)
er0:    DEC A
        JRZ er2
er1:    MV (TMP),A
er1a:   MV A,[X++]
        CMP A,0
        JRNZ er1a
        MV A,(TMP)
        JR er0
er2:    CALL putText
        CALL inLine
        CALL newline
        MV (CONTOK),0
        JP mainLoop

errTexts:
        DB 'SYNTAX ERROR',0
        DB 'OVERFLOW',0
        DB 'DIVISION BY ZERO',0
        DB 'NO SUCH LINE',0
        DB 'RETURN WITHOUT GOSUB',0
        DB 'NEXT WITHOUT FOR',0
        DB 'OUT OF MEMORY',0
        DB 'BAD ARGUMENT',0
        DB 'TYPE MISMATCH',0
        DB 'NESTING TOO DEEP',0
        DB 'OUT OF DATA',0
        DB 'BAD SUBSCRIPT',0
        DB 'CAN',27H,'T CONTINUE',0
        DB 'STRING TOO LONG',0
        DB 'ARRAY ALREADY DIMENSIONED',0
        DB 'NO FILE',0
breakText:
        DB 'BREAK',0
inText: DB ' IN ',0

; ============================================================ statements

stmtTable:
        DT doPrint,doLprint,doLet,doIf,doGoto,doGosub,doReturn,doFor
        DT doNext,doEnd,endLine,doRun,doList,doNew,doInput,doDim
        DT doData,doRead,doRestore,doOn,stStop,doCont,doCls,doDeg
        DT doRad,doGrad,doPset,doPreset,doLine,doDelete,doRenum,doSave
        DT doLoad,doLlist

doEnd:  MV (CONTOK),0
        JP mainLoop

doNew:  CALL newProgram
        JP mainLoop

doCls:  CALL clsScreen
        JP stmtEnd

doDeg:  MV (ANGLE),0
        JP stmtEnd
doRad:  MV (ANGLE),1
        JP stmtEnd
doGrad: MV (ANGLE),2
        JP stmtEnd

doCont: CMP (CONTOK),0
        JPZ errCont
        MV (CONTOK),0
        MV X,(CONTLN)
        MV (CURLINE),X
        MV (IMMED),0
        MV X,(CONTX)
        JP nextStmt

; RUN [line]
doRun:  CALL clearVars
        SKIPSP
        CALL isDigit
        JRC ru1
        MV Y,PROG
        JR ru2
ru1:    CALL parseLineNum
        JPC errSyntax
        CALL findLine
        JPNZ errNoLine
ru2:    MV (CURLINE),Y
        MV (IMMED),0
        JP runLine

; GOTO line
doGoto: CALL jumpLine
goY:    MV (CURLINE),Y
        MV (IMMED),0
        JP runLine
goLine: CALL findTarget
        JPNZ errNoLine
        MV (CURLINE),Y
        MV (IMMED),0
        JP runLine

; findLine for a jump: a program running forward looks from its own line on.
findTarget:
        CMP (IMMED),0
        JPNZ findLine
        MV (T16B),BA
        MV Y,(CURLINE)
        MV I,[Y+1]
        CMPW (T16B),I           ; C: the target lies before this line
        JRC ftg1
        JP fn0
ftg1:   MV BA,(T16B)
        JP findLine

; GOSUB line: a frame X, CURLINE, IMMED, 'G' on the control stack.
doGosub:
        CALL jumpLine
        PUSHU Y
        CALL pushGosub
        POPU Y
        JR goY

; The line a jump's number at X names: Y = it, X after the number; SYNTAX
; ERROR without a number, NO SUCH LINE without the line. In a running
; program the answer is remembered for the place of the number (JCACHE: 16
; slots of the place, the line and the number's length, chosen by the
; place's low 4 bits; emptied whenever the program changes), so that a
; loop's jump is read and looked for once.
jumpLine:
        CMP (IMMED),0
        JRNZ jl9                ; the line typed: nothing remembered
        MV BA,X
        AND A,0FH
        MV (TMP),A
        MV BA,0000H
        MV A,(TMP)
        ADD BA,BA
        ADD BA,BA
        ADD BA,BA
        MV Y,JCACHE
        ADD Y,BA
        MV (PTR1),Y             ; the slot
        MV Y,[Y]
        MV (PTR2),X
        CMPP (PTR2),Y
        JRNZ jl4
        MV Y,(PTR1)
        MV BA,0000H
        MV A,[Y+6]
        ADD X,BA
        MV Y,[Y+3]
        RET
jl4:    CALL parseLineNum
        JPC errSyntax
        CALL findTarget
        JPNZ errNoLine
        PUSHU Y                 ; remembered
        MV BA,X
        MV I,(PTR2)
        SUB BA,I
        MV (TMP),A              ; the number's length
        PUSHU X
        MV X,Y
        MV Y,(PTR1)
        MV I,3
        MVL [Y++],(PTR2)
        MV [Y++],X
        MV A,(TMP)
        MV [Y],A
        POPU X
        POPU Y
        RET
jl9:    CALL parseLineNum
        JPC errSyntax
        CALL findTarget
        JPNZ errNoLine
        RET

; JCACHE emptied: no place is 0. Saves X.
clearJumpCache:
        PUSHU X
        MV X,JCACHE
        MV A,0
        MV I,128
cjc1:   MV [X++],A
        DEC I
        JRNZ cjc1
        POPU X
        RET

pushGosub:
        MV Y,(CSP)
        MV BA,8
        ADD Y,BA
        CALL checkCstack
        MV Y,(CSP)
        MV [Y++],X
        MV X,(CURLINE)
        MV [Y++],X
        MV A,(IMMED)
        MV [Y++],A
        MV A,'G'
        MV [Y++],A
        MV (CSP),Y
        RET

; Error when Y, the new top of the control stack, is past its end.
checkCstack:
        PUSHU X
        MV X,CSTOP
        MV (PTR2),X
        POPU X
        CMPP (PTR2),Y
        JPC errDeep
        RET

; Is the control stack empty (Z set)? Y = its top.
cstackEmpty:
        MV Y,(CSP)
        PUSHU X
        MV X,CSTACK
        MV (PTR2),X
        POPU X
        CMPP (PTR2),Y
        RET

; RETURN: back behind the last GOSUB; FOR frames above it go.
doReturn:
        CALL cstackEmpty
        JPZ errReturn
        MV A,[Y-1]
        CMP A,'G'
        JRZ rt1
        MV BA,FORSIZE
        SUB Y,BA
        MV (CSP),Y
        JR doReturn
rt1:    MV BA,8
        SUB Y,BA
        MV (CSP),Y
        MV X,[Y]
        MV BA,[Y+3]
        MV (CURLINE),BA
        MV A,[Y+5]
        MV (CURLINE+2),A
        MV A,[Y+6]
        MV (IMMED),A
        JP stmtEnd

; FOR v = a TO b [STEP c]: a frame of the variable, limit, step, X,
; CURLINE, IMMED, 'F'.
FORSIZE EQU 27
doFor:  CALL findVar
        JPC errType
        MV Y,(VARPTR)
        MV (FORVAR),Y
        SKIPSP
        CMP A,'='
        JPNZ errSyntax
        INC X
        CALL evalNum
        MV Y,(FORVAR)
        MV I,8
        MVL [Y],(FA)
        SKIPSP
        CMP A,T_TO
        JPNZ errSyntax
        INC X
        CALL evalNum
        CALL pushFA             ; the limit waits there: STEP's expression
        SKIPSP                  ; may use FC (powers, SQR)
        CMP A,T_STEP
        JRNZ fo1
        INC X
        CALL evalNum
        JR fo2
fo1:    CALL fpOne
fo2:    MV I,8
        MVL (FD),(FA)
        CALL popFB
        MV I,8
        MVL (FC),(FB)
        ; a loop of the same variable on top goes
        CALL cstackEmpty
        JRZ fo3
        MV A,[Y-1]
        CMP A,'F'
        JRNZ fo3
        MV BA,FORSIZE
        SUB Y,BA
        MV (PTR1),Y
        MV Y,[Y]
        MV (PTR2),Y
        MV Y,(FORVAR)
        CMPP (PTR2),Y
        JRNZ fo3
        MV Y,(PTR1)
        MV (CSP),Y
fo3:    MV Y,(CSP)
        MV BA,FORSIZE
        ADD Y,BA
        CALL checkCstack
        MV Y,(CSP)
        PUSHU X
        MV X,(FORVAR)
        MV [Y++],X
        MV I,8
        MVL [Y++],(FC)
        MV I,8
        MVL [Y++],(FD)
        POPU X
        MV [Y++],X
        PUSHU X
        MV X,(CURLINE)
        MV [Y++],X
        POPU X
        MV A,(IMMED)
        MV [Y++],A
        MV A,'F'
        MV [Y++],A
        MV (CSP),Y
        JP stmtEnd

; NEXT [v[,w...]]
doNext: MV Y,0
        MV (VARPTR),Y
        SKIPSP
        CALL isLetter
        JRNC nx1
        CALL findVar
        JPC errType
nx1:    CALL cstackEmpty
        JPZ errNext
        MV A,[Y-1]
        CMP A,'F'
        JPNZ errNext
        MV BA,FORSIZE
        SUB Y,BA
        MV (PTR1),Y             ; the frame
        MV Y,[Y]
        MV (FORVAR),Y
        MV Y,0
        CMPP (VARPTR),Y         ; no variable named: this loop
        JRZ nx2
        MV Y,(FORVAR)
        CMPP (VARPTR),Y
        JRZ nx2
        MV Y,(PTR1)             ; another loop's: it ends
        MV (CSP),Y
        JR nx1
nx2:    MV Y,(FORVAR)           ; v = v + step
        MV I,8
        MVL (FA),[Y++]
        MV Y,(PTR1)
        MV BA,11
        ADD Y,BA
        MV I,8
        MVL (FB),[Y++]
        CALL fpAdd
        MV Y,(FORVAR)
        MV I,8
        MVL [Y++],(FA)
        MV I,8                  ; FB = v, FA = the limit
        MVL (FB),(FA)
        MV Y,(PTR1)
        INC Y
        INC Y
        INC Y
        MV I,8
        MVL (FA),[Y++]
        CALL fpCmp              ; A: 1 v above the limit, 0 equal, FF below
        MV Y,(PTR1)
        MV (TMP),A
        MV A,[Y+11]             ; the sign of the step
        CMP A,0
        JRZ nx3
        XOR (TMP),0FEH          ; downwards: below ends (FF <-> 01)
nx3:    CMP (TMP),1
        JRZ nx5                 ; past the limit: the loop ends
        MV X,[Y+19]             ; once more
        MV BA,[Y+22]
        MV (CURLINE),BA
        MV A,[Y+24]
        MV (CURLINE+2),A
        MV A,[Y+25]
        MV (IMMED),A
        JP stmtEnd
nx5:    MV (CSP),Y
        SKIPSP
        CMP A,','
        JPNZ stmtEnd
        INC X
        CALL findVar
        JPC errType
        JP nx1

; IF c THEN line|statements [ELSE line|statements]; GOTO for THEN.
doIf:   CALL evalNum
        SKIPSP
        CMP A,T_THEN
        JRZ if1
        CMP A,T_GOTO
        JPNZ errSyntax
if1:    INC X
        CMP (FA_E),0
        JRZ if3                 ; false
if2:    SKIPSP
        CALL isDigit
        JPC doGoto
        JP stmt
if3:    MV A,[X]                ; false: on after ELSE, if there is one
        CMP A,0
        JPZ endLine
        INC X
        CMP A,1FH
        JRNZ if3b
        MV BA,9
        ADD X,BA
        JR if3
if3b:   CMP A,'"'
        JRNZ if4
if3a:   MV A,[X]
        CMP A,0
        JPZ endLine
        INC X
        CMP A,'"'
        JRNZ if3a
        JR if3
if4:    CMP A,T_ELSE
        JRNZ if3
        JR if2

; [LET] v = expression
doLet:  CALL findVar
        JRC lt2
        MV Y,(VARPTR)           ; the expression may use other variables
        PUSHU Y
        SKIPSP
        CMP A,'='
        JPNZ errSyntax
        INC X
        CALL evalNum
        POPU Y
        MV I,8
        MVL [Y],(FA)
        JP stmtEnd
lt2:    JP letString

; PRINT and LPRINT: expressions and strings, ';' joins, ',' goes to the
; next column of 10; a new line at the end unless ';' or ',' ends it.
doLprint:
        MV (OUTDEV),1
        JR pr0
doPrint:
        MV (OUTDEV),0
pr0:    SKIPSP
        CALL endOfStmt
        JRNZ pr1
        MV A,0DH
        CALL outch
        JR prEnd
pr1:    CMP A,';'
        JRNZ pr2
        INC X
        JR pr5
pr2:    CMP A,','
        JRNZ pr4
        INC X
pr3:    MV A,' '
        CALL outch
        CALL outColumn
pr3a:   CMP A,10
        JRC pr3b
        SUB A,10
        JR pr3a
pr3b:   CMP A,0
        JRNZ pr3
        JR pr5
pr4:    CALL evalAny
        CMP (FA_S),01H
        JRZ pr4s
        CALL fpToText
        PUSHU X
        MV X,NUMBUF
        CALL putText
        POPU X
        JR pr0
pr4s:   CALL putString
        JR pr0
pr5:    SKIPSP         ; after ';' or ',': the end without a new line
        CALL endOfStmt
        JRNZ pr0
prEnd:  MV (OUTDEV),0
        JP stmtEnd

; Z set if A (the character at X) ends a statement.
endOfStmt:
        CMP A,0
        JRZ eos
        CMP A,':'
        JRZ eos
        CMP A,T_ELSE
        JRZ eos
        CMP A,27H
eos:    RET
