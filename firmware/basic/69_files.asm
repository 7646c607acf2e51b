; ============================================================ SAVE, LOAD, RENUM

; "COM:" at X (small letters too), the serial port; else NO FILE.
comName:
        CALL skipSpaces
        CMP A,'"'
        JPNZ errSyntax
        CALL strLiteral
        CMP (STRLEN),4
        JPNZ errFile
        MV Y,(STRPTR)
        MV A,[Y]
        AND A,0DFH
        CMP A,'C'
        JPNZ errFile
        MV A,[Y+1]
        AND A,0DFH
        CMP A,'O'
        JPNZ errFile
        MV A,[Y+2]
        AND A,0DFH
        CMP A,'M'
        JPNZ errFile
        MV A,[Y+3]
        CMP A,':'
        JPNZ errFile
        RET

; SAVE "COM:": the program as text lines, CR LF each, then an end of file
; (1AH), over the serial port.
doSave: CALL comName
        MV BA,0000H
        MV (OLDLN),BA
        MV BA,0FFFFH
        MV (NEWLN),BA
        MV (OUTDEV),1
        CALL listLines
        MV A,1AH
        MV (TXD),A
        MV (OUTDEV),0
        JP stmtEnd

; LOAD "COM:": NEW, then the numbered lines that come in through the
; serial port are stored as if typed, up to an end of file (1AH) or two
; seconds without a byte; other lines are passed over.
doLoad: CALL comName
        CALL newProgram
ld0:    MV (INLEN),0
        MV (ARG2),0             ; sub-timer ticks without a byte
ld1:    TEST (FLAGS),F_BREAK
        JRZ ld1a
        AND (FLAGS),0FFH-F_BREAK
        JP mainLoop
ld1a:   CALL serialIn
        JRC ld2
        TEST (FLAGS),F_TIME
        JRZ ld1b
        INC (ARG2)
        CMP (ARG2),4
        JRNC ld8
ld1b:   CALL service
        JR ld1
ld2:    MV (ARG2),0
        CMP A,1AH
        JRZ ld8
        CMP A,0DH
        JRZ ld4
        CMP A,0AH
        JRZ ld4
        CMP A,20H
        JRC ld1
        MV (TMP),A
        CMP (INLEN),250
        JRNC ld1
        MV X,INBUF
        MV BA,0000H
        MV A,(INLEN)
        ADD X,BA
        MV A,(TMP)
        MV [X],A
        INC (INLEN)
        JR ld1
ld4:    CMP (INLEN),0           ; an empty line (or LF after CR)
        JRZ ld0
        CALL tokenize
        JRNC ld0
        CALL storeLine
        JR ld0
ld8:    CMP (INLEN),0           ; a last line without its line end
        JRZ ld9
        CALL tokenize
        JRNC ld9
        CALL storeLine
ld9:    JP mainLoop

; RENUM [new[,old[,step]]]: the lines from old on (the first line if not
; given) get the numbers new, new + step, ... (10, 10 if not given); the
; line numbers after GOTO, GOSUB, THEN, ELSE and RESTORE (and in the lists
; of ON) change with them. Numbers of lines that are not there stay.
RNEW    EQU 0B87E0H             ; 2: the first new number
ROLD    EQU 0B87E2H             ; 2: the first line renumbered
RSTEP   EQU 0B87E4H             ; 2
RLINE   EQU 0B87E6H             ; 2: the line being rewritten
RTGT    EQU 0B87E8H             ; 2: a line number referred to
doRenum:
        MV BA,10
        MV [RNEW],BA
        MV [RSTEP],BA
        MV BA,0000H
        MV [ROLD],BA
        CALL skipSpaces
        CALL endOfStmt
        JRZ rnm4
        CALL parseLineNum
        JPC errSyntax
        MV [RNEW],BA
        CALL skipSpaces
        CMP A,','
        JRNZ rnm4
        INC X
        CALL parseLineNum
        JPC errSyntax
        MV [ROLD],BA
        CALL skipSpaces
        CMP A,','
        JRNZ rnm4
        INC X
        CALL parseLineNum
        JPC errSyntax
        MV [RSTEP],BA
rnm4:    MV BA,[RSTEP]
        MV (T16),BA
        MV A,(T16)
        OR A,(T16+1)
        JPZ errArgument
        ; the new numbers must rise above the lines before old and stay
        ; below 65280
        MV BA,[ROLD]
        CALL findLine           ; Y: the first line renumbered
        MV (PTR1),Y
        MV BA,[RNEW]
        MV (MA),BA              ; the number the next line gets
        MV Y,PROG               ; the last line before: below new
rnm5:    MV (PTR2),Y
        CMPP (PTR2),(PTR1)
        JRZ rnm6
        MV BA,[Y+1]
        MV I,BA
        CMPW (MA),I             ; C: new below an old line kept
        JPC errArgument
        JPZ errArgument
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        JR rnm5
rnm6:    MV Y,(PTR1)             ; the last new number fits
rnm6a:   MV A,[Y]
        CMP A,0
        JRZ rnm7
        MV BA,(MA)
        MV I,65280
        CMPW (MA),I
        JPNC errArgument
        CALL renumStep
        JR rnm6a
        ; the references in every line, the old numbers still in place
rnm7:    MV BA,0000H
        MV [RLINE],BA
rnm8:    MV BA,[RLINE]
        CALL findLine
        MV A,[Y]
        CMP A,0
        JRZ rnm9
        MV BA,[Y+1]
        MV [RLINE],BA
        MV (LINENUM),BA
        CALL renumLine
        CALL storeLine
        MV BA,[RLINE]
        INC BA
        MV [RLINE],BA
        MV (T16),BA
        MV A,(T16)
        OR A,(T16+1)
        JRNZ rnm8
        ; the numbers themselves
rnm9:    MV BA,[ROLD]
        CALL findLine
        MV BA,[RNEW]
        MV (MA),BA
rnm10:   MV A,[Y]
        CMP A,0
        JRZ rnm11
        MV BA,(MA)
        MV [Y+1],BA
        CALL renumStep
        JR rnm10
rnm11:   CALL clearVars
        JP mainLoop

; MA = MA + RSTEP (65535 at most), the number of the next line; Y = that
; line.
renumStep:
        MV BA,[RSTEP]
        MV I,BA
        MV BA,(MA)
        ADD BA,I
        JRNC rns1
        MV BA,0FFFFH
rns1:   MV (MA),BA
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        RET

; The tokens of the line at Y into TOKBUF (TOKLEN) with its line number
; references renumbered.
renumLine:
        MV X,Y
        MV BA,3
        ADD X,BA
        MV Y,TOKBUF
rl1a:   MV A,[X++]
        MV [Y++],A
        CMP A,0
        JPZ rl9a
        CMP A,1FH               ; a number stored with its value: as it is
        JRNZ rl1b
        MV A,9
        CALL copyXY
        JR rl1a
rl1b:   CMP A,'"'
        JRNZ rl3a
rl2a:   MV A,[X++]              ; a string as it stands
        MV [Y++],A
        CMP A,0
        JPZ rl9a
        CMP A,'"'
        JRNZ rl2a
        JR rl1a
rl3a:   CMP A,T_REM
        JRZ rl4a
        CMP A,27H
        JRZ rl4a
        CMP A,T_DATA
        JRZ rl5a
        CMP A,T_GOTO
        JRZ rl6a
        CMP A,T_GOSUB
        JRZ rl6a
        CMP A,T_THEN
        JRZ rl6a
        CMP A,T_ELSE
        JRZ rl6a
        CMP A,T_RESTORE
        JRZ rl6a
        JR rl1a
rl4a:   MV A,[X++]              ; the rest of the line as it stands
        MV [Y++],A
        CMP A,0
        JRNZ rl4a
        JR rl9a
rl5a:   MV A,[X]                ; DATA up to ':' outside a string
        CMP A,0
        JRZ rl1a
        CMP A,':'
        JRZ rl1a
        INC X
        MV [Y++],A
        CMP A,'"'
        JRNZ rl5a
rl5b:   MV A,[X++]
        MV [Y++],A
        CMP A,0
        JRZ rl9a
        CMP A,'"'
        JRNZ rl5b
        JR rl5a
rl6a:   MV A,[X]                ; blanks, then perhaps a number
        CMP A,' '
        JRNZ rl6b
        INC X
        MV [Y++],A
        JR rl6a
rl6b:   CALL isDigit
        JRNC rl1a
        PUSHU Y
        CALL parseLineNum
        POPU Y
        JPC errSyntax
        CALL renumTarget
        CALL uintToY
        MV A,[X]                ; ON's list: a ',' and the next number
        CMP A,','
        JRNZ rl1a
        MV A,[X+1]
        CALL isDigit
        JRNC rl1a
        MV A,','
        MV [Y++],A
        INC X
        JR rl6a
rl9a:   MV BA,Y
        MV I,TOKBUF%10000H
        SUB BA,I
        DEC BA
        MV (T16),BA
        CMP (T16+1),0
        JPNZ errMemory
        CMP (T16),250
        JPNC errMemory
        MV A,(T16)
        MV (TOKLEN),A
        RET

; BA = the new number of line BA: the same below ROLD or where there is
; no such line. Saves X, Y.
renumTarget:
        MV [RTGT],BA
        MV I,BA
        MV BA,[ROLD]
        MV (MB),BA
        CMPW (MB),I             ; C: ROLD below it
        JRZ rt2a
        JRNC rt9a               ; below ROLD: the same
rt2a:   PUSHU Y
        MV BA,[ROLD]
        CALL findLine
        MV BA,[RNEW]
        MV (MA),BA
rt3a:   MV A,[Y]
        CMP A,0
        JRZ rt8a
        MV BA,[RTGT]
        MV (T16B),BA
        MV BA,[Y+1]
        MV I,BA
        CMPW (T16B),I
        JRZ rt7a
        JRC rt8a                ; passed: no such line
        CALL renumStep
        JR rt3a
rt7a:   POPU Y
        MV BA,(MA)
        RET
rt8a:   POPU Y
rt9a:   MV BA,[RTGT]
        RET

