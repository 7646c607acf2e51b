; ============================================================ LIST

; LIST [a][-[b]] on the screen, LLIST to the serial port.
doLlist:
        MV (OUTDEV),1
        JR ls0
doList: MV (OUTDEV),0
ls0:    CALL parseRange
        CALL listLines
        MV (OUTDEV),0
        JP stmtEnd

; [a][-[b]] at X: OLDLN = a (0 if not given), NEWLN = b (a for a alone,
; 65535 if not given).
parseRange:
        MV BA,0000H
        MV (OLDLN),BA
        MV BA,0FFFFH
        MV (NEWLN),BA
        CALL skipSpaces
        CALL isDigit
        JRNC ls1
        CALL parseLineNum
        JPC errSyntax
        MV (OLDLN),BA
        MV (NEWLN),BA
        CALL skipSpaces
        CMP A,'-'
        JRNZ lsr9
        MV BA,0FFFFH
        MV (NEWLN),BA
        INC X
        CALL skipSpaces
        CALL isDigit
        JRNC lsr9
        JR ls2
ls1:    CMP A,'-'
        JRNZ lsr9
        INC X
ls2:    CALL parseLineNum
        JPC errSyntax
        MV (NEWLN),BA
lsr9:   RET

; The lines from OLDLN to NEWLN to the output device (BREAK stops it).
; Saves X.
listLines:
        PUSHU X
        MV BA,(OLDLN)
        CALL findLine
ls4:    MV A,[Y]
        CMP A,0
        JRZ ls9
        MV BA,[Y+1]
        MV I,BA
        CMPW (NEWLN),I          ; C: the end of the range is below
        JRC ls9
        TEST (FLAGS),F_BREAK
        JRNZ ls9
        MV (PTR1),Y
        CALL putUInt
        MV A,' '
        CALL outch
        MV Y,(PTR1)
        MV BA,3
        ADD Y,BA
ls5:    MV A,[Y++]
        CMP A,0
        JRZ ls7
        CMP A,1FH               ; a number: its value passed over, its text shown
        JRNZ ls5a
        MV BA,9
        ADD Y,BA
        JR ls5
ls5a:
        CMP A,80H
        JRC ls6
        CALL putKeyword
        JR ls5
ls6:    CALL outch
        JR ls5
ls7:    MV A,0DH
        CALL outch
        CALL flush
        MV Y,(PTR1)
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        JR ls4
ls9:    AND (FLAGS),0FFH-F_BREAK
        POPU X
        RET

; The keyword of token A to the output device. Saves Y.
putKeyword:
        PUSHU Y
        PUSHU X
        SUB A,80H
        MV X,keywords
pk0:    CMP A,0
        JRZ pk5
        MV (TMP),A
pk1:    MV A,[X++]
        CMP A,0
        JRNZ pk1
        MV A,(TMP)
        DEC A
        JR pk0
pk5:    CALL putText
        POPU X
        POPU Y
        RET

; ============================================================ texts

title:  DB 'VORNA BASIC',0
hint:   DB 'Put your ROM in the folder as s3.rom',0

; ============================================================ key tables
; The character of each key code, without and with SHIFT; 0 types
; nothing, FFH the word in keyTexts (8 bytes a key). With SHIFT the keys
; of the top row of letters and ';' type the legends above them (those of
; machine/keyboard_map.txt); the other keys type what they type alone.
; The CAPS key switches the letters between capitals and small ones.

        ORG 0C7000H
keyChars:
        DB 0,'Q',0,'A',0,'Z',0,0                        ; 0-7
        DB 'W','E','S','D','X','C',0,0                  ; 8-15
        DB 'R','T','F','G','V','B',' ',K_DOWN           ; 16-23
        DB 'Y','U','H','J','N','M',K_UP,K_LEFT          ; 24-31
        DB 'I','O','K','L',',',';',K_RIGHT,K_ENTER      ; 32-39
        DB 0,0,0,'E','7','4','1','0'                    ; 40-47
        DB 0,0FFH,0,'^','8','5','2',0                   ; 48-55
        DB K_CLS,0FFH,0FFH,0FFH,'9','6','3','.'         ; 56-63
        DB 0,0FFH,0FFH,0,'/','*','-','+'                ; 64-71
        DB ')',0,0,'(',K_DEL,K_BS,K_INS,'='             ; 72-79
        DB 'P',0,0,0,0,0,0,0                            ; 80-87
        DB 0,0,0,0,0,0,0,0                              ; 88-95
shiftChars:
        DB 0,'!',0,'A',0,'Z',0,0
        DB '"','#','S','D','X','C',0,0
        DB '$','%','F','G','V','B',' ',K_DOWN
        DB '&','?','H','J','N','M',K_UP,K_LEFT
        DB '<','>','K','L',',',':',K_RIGHT,K_ENTER
        DB 0,0,0,'E','7','4','1','0'
        DB 0,0FFH,0,'^','8','5','2',0
        DB K_CLS,0FFH,0FFH,0FFH,'9','6','3','.'
        DB 0,0FFH,0FFH,0,'/','*','-','+'
        DB ')',0,0,'(',K_DEL,K_BS,K_INS,'='
        DB '@',0,0,0,0,0,0,0
        DB 0,0,0,0,0,0,0,0

keyTexts EQU 0C7100H
        ORG keyTexts+49*8
        DB 'SIN ',0
        ORG keyTexts+57*8
        DB 'COS ',0
        ORG keyTexts+58*8
        DB 'LN ',0
        ORG keyTexts+59*8
        DB 'SQR ',0
        ORG keyTexts+65*8
        DB 'TAN ',0
        ORG keyTexts+66*8
        DB 'LOG ',0

; ============================================================ vectors

        ORG 0FFFF0H
        DB 1, 0                 ; version 1.0: below 8, no extended ROM
        ORG 0FFFFAH
        DT irq                  ; interrupt vector
        ORG 0FFFFDH
        DT start                ; RESET vector

; The font table (label font, 8 bytes per character from 20H) follows; the
; build appends it from font5x7.txt.
