; ============================================================ line editor

; Reads a line into INBUF (INLEN characters) at the output position: the
; characters typed replace the one under the cursor, the arrows move the
; cursor (up and down by a screen line), INS opens a blank at the cursor,
; DEL takes away the character under it, BS the one before it, CCE clears
; the screen and the line; ENTER ends it. The screen scrolls as the line
; grows.
readLine:
        MV (INLEN),0
        MV (INPOS),0
        MV (OLDLEN),0
        MV (DRAWFR),0
        MV A,(CURROW)
        MV (STROW),A
        MV A,(CURCOL)
        MV (STCOL),A
        AND (FLAGS),0FFH-F_BREAK
rl0:    CALL showLine
        CALL getKey
        CMP A,K_ENTER
        JPZ rlEnter
        CMP A,K_BREAK
        JPZ rlBreak
        CMP A,20H
        JRC rlCtl
        CMP A,7FH
        JRNC rl0
        ; a character at the cursor
        MV (TMP2),A
        MV A,(INPOS)
        CMP A,MAXIN
        JRNC rl0
        CALL fromCursor
        CALL inAddr
        MV A,(TMP2)
        MV [X],A
        MV A,(INPOS)
        CMP (INLEN),A
        JRNZ rl1
        INC (INLEN)
rl1:    INC (INPOS)
        JR rl0
rlCtl:  CMP A,K_LEFT
        JRNZ rlc1
        CMP (INPOS),0
        JRZ rl0
        DEC (INPOS)
        JR rl0
rlc1:   CMP A,K_RIGHT
        JRNZ rlc2
        MV A,(INPOS)
        CMP (INLEN),A
        JRZ rl0
        INC (INPOS)
        JR rl0
rlc2:   CMP A,K_UP
        JRNZ rlc3
        MV A,(INPOS)
        SUB A,40
        JRNC rlc2a
        MV A,0
rlc2a:  MV (INPOS),A
        JR rl0
rlc3:   CMP A,K_DOWN
        JRNZ rlc4
        MV A,(INPOS)
        ADD A,40
        CMP (INLEN),A
        JRNC rlc3a
        MV A,(INLEN)
rlc3a:  MV (INPOS),A
        JP rl0
rlc4:   CMP A,K_INS
        JRNZ rlc5
        MV A,(INLEN)
        CMP A,MAXIN
        JPNC rl0
        CALL fromCursor
        CALL openGap
        JP rl0
rlc5:   CMP A,K_BS
        JRNZ rlc6
        CMP (INPOS),0
        JPZ rl0
        DEC (INPOS)
        CALL fromCursor
        CALL closeGap
        JP rl0
rlc6:   CMP A,K_DEL
        JRNZ rlc7
        CALL fromCursor
        CALL closeGap
        JP rl0
rlc7:   CMP A,K_CLS
        JPNZ rl0
        CALL clsScreen
        MV (INLEN),0
        MV (INPOS),0
        MV (OLDLEN),0
        MV (DRAWFR),0
        MV (STROW),0
        MV (STCOL),0
        JP rl0
rlEnter:
        MV A,(INLEN)            ; the cursor off, the position after the line
        MV (INPOS),A
        CALL showLine
        MV (CURVIS),0
        CALL markCursorRow
        MV A,(CROW)
        MV (CURROW),A
        MV A,(CCOL)
        MV (CURCOL),A
        CALL newline
        AND (FLAGS),0FFH-F_BREAK ; ON while editing woke the machine, stops nothing
        RET

; BREAK while INPUT reads: the cursor off, the program stops at the INPUT,
; which CONT runs again.
rlBreak:
        CALL rlEnter
        MV (INMODE),0
        MV X,[INPSTMT]
        MV (SAVEX),X
        JP doBreak

; The line changes from the cursor on: it is drawn again from there.
fromCursor:
        MV A,(INPOS)
        MV (DRAWFR),A
        RET

markCursorRow:
        MV A,(CROW)
        CALL rowBit
        OR (DIRTY),A
        RET

; X = INBUF + INPOS.
inAddr: MV X,INBUF
        MV BA,0000H
        MV A,(INPOS)
        ADD X,BA
        RET

; A blank into the line at the cursor.
openGap:
        MV X,INBUF
        MV BA,0000H
        MV A,(INLEN)
        ADD X,BA
        MV Y,X
        INC Y
        MV A,(INLEN)
        SUB A,(INPOS)
        JRZ og1
        MV (TMP),A
og0:    MV A,[--X]
        MV [--Y],A
        DEC (TMP)
        JRNZ og0
og1:    MV A,' '
        MV [X],A
        INC (INLEN)
        RET

; The character under the cursor out of the line.
closeGap:
        MV A,(INPOS)
        CMP (INLEN),A
        JRC cg1
        JRZ cg1
        CALL inAddr
        MV Y,X
        INC X
        MV A,(INLEN)
        SUB A,(INPOS)
        MV (TMP),A
        DEC (TMP)
        JRZ cg2
cg0:    MV A,[X++]
        MV [Y++],A
        DEC (TMP)
        JRNZ cg0
cg2:    DEC (INLEN)
cg1:    RET

; Draws the line from character DRAWFR on (what came before it is on the
; screen already), blanks where it was longer, and puts the cursor at
; INPOS; only the text lines written and the cursor's old and new line are
; drawn again. The screen scrolls where the line or the cursor passes its
; bottom, and the start moves up with it.
showLine:
        CALL markCursorRow      ; the cursor leaves its old place
        MV A,(STROW)            ; the output position: STROW*40 + STCOL + DRAWFR
        MV (CURROW),A
        MV A,(STCOL)
        ADD A,(DRAWFR)
sla:    CMP A,40
        JRC slb
        SUB A,40
        INC (CURROW)
        JR sla
slb:    MV (CURCOL),A
        MV (SCROLLS),0
        MV X,INBUF
        MV BA,0000H
        MV A,(DRAWFR)
        ADD X,BA
        MV A,(INLEN)
        SUB A,(DRAWFR)
        MV (CNT),A
        JRZ sl1
sl0:    MV A,[X++]
        CALL putch
        DEC (CNT)
        JRNZ sl0
sl1:    MV A,(OLDLEN)           ; blanks over the rest of the old line
        SUB A,(INLEN)
        JRC sl3
        JRZ sl3
        MV (CNT),A
sl2:    MV A,' '
        CALL putch
        DEC (CNT)
        JRNZ sl2
sl3:    MV A,(INLEN)
        MV (OLDLEN),A
        MV (DRAWFR),A
        MV A,(STROW)
        SUB A,(SCROLLS)
        MV (STROW),A
        ; the cursor: STROW*40 + STCOL + INPOS
        MV A,(STROW)
        MV (CROW),A
        MV A,(STCOL)
        ADD A,(INPOS)
sl4:    CMP A,40
        JRC sl5
        SUB A,40
        INC (CROW)
        JR sl4
sl5:    MV (CCOL),A
        CMP (CROW),4
        JRC sl6
        CALL scrollUp
        DEC (STROW)
        DEC (CROW)
sl6:    MV (CURVIS),1
        AND (FLAGS),0FFH-F_BLINK
        CALL markCursorRow
        RET

; ============================================================ main loop

mainLoop:
        MV S,SSTACK
        MV U,USTACK
        MV (OUTDEV),0
        MV (IMMED),1
        CALL freshLine
        MV A,'>'
        CALL putch
ml1:    CALL readLine
        CALL tokenize           ; INBUF -> TOKBUF; LINENUM and C if numbered
        JRNC ml2
        CALL storeLine
        MV (CONTOK),0
        JR mainLoop2
ml2:    MV X,TOKBUF
        MV (IMMED),1
        JP runText
mainLoop2:
        ; a line stored: the next line, without a prompt line between
        MV A,'>'
        CALL putch
        JR ml1
