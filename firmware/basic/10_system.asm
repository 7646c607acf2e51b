; VORNA BASIC: the built-in firmware
;
; A system ROM for 0xC0000-0xFFFFF that the emulator runs when the user has
; not given it the machine's own: a BASIC with a line editor on the 40 x 4
; character screen (the 5x7 font of font5x7.txt, 6 x 8 dots a cell), decimal
; floating point numbers computed with the CPU's decimal instructions, and
; LPRINT to the serial port. The start screen shows the title, the date and
; time of the clock chip and where the user's own ROM goes; then the prompt.
;
; The source is in several files that basic.asm takes in with INCLUDE, in
; order; the build adds the font table.
;
; Structure. The interrupt routine scans the key matrix: at once on the
; key interrupt, and on the main timer's ticks (every 16 ms) while a key is
; held, so that every press and release is seen however busy the main
; program is; the characters go into a queue. Everything else it only
; notes (flags in internal RAM): the main program draws the screen and the
; indicators and talks to the serial port. Bytes that come in through the
; serial port are typed as keys too (a terminal), but only when the program
; asks for a character, so none is lost.
;
; Idle: the wait loops HALT only while some request stands, as a HALT with
; no request would stop the timers too.

        CPU SC62015

; ------------------------------------------------------------ I/O registers

BPREG   EQU 0ECH                ; BP
KOL     EQU 0F0H                ; key output lines 0-7
KOH     EQU 0F1H                ; key output lines 8-11 (bits 0-3)
KIL     EQU 0F2H                ; key input
USR     EQU 0F8H                ; serial status; bit 5: a byte stands in RXD
RXD     EQU 0F9H                ; serial receive data
TXD     EQU 0FAH                ; serial transmit data
INTMASK EQU 0FBH                ; IMR: interrupt mask, bit 7 master enable
ISR     EQU 0FCH                ; interrupt requests
SCR     EQU 0FDH                ; timer dividers

IRQ_MAIN EQU 01H                ; main timer, every 16 ms (SCR bit 1)
IRQ_SUB EQU 02H                 ; sub timer, every 500 ms
IRQ_KEY EQU 04H                 ; a strobed key line has a key down
IRQ_ON  EQU 08H                 ; the ON key
MASK_ON EQU 80H+IRQ_MAIN+IRQ_SUB+IRQ_KEY+IRQ_ON
SCR_SLOW EQU 02H                ; the main timer ticks every 8 x 1536 cycles

USR_RX  EQU 20H
KOH_RX  EQU 20H                 ; KOH bit 5 lets the serial port deliver bytes
KOH_ALL EQU KOH_RX+0FH          ; all of lines 8-11, receive open

; ------------------------------------------------------------ LCD controller
; Two chips of 64 x 64 dots. Chip 1 shows screen columns 0-63 (rows 0-31 of
; its RAM) and, mirrored, 239-176 (rows 32-63); chip 0 shows 64-119 and,
; mirrored, 175-120 from its RAM columns 0-55. Column 63 of chip 0 switches
; the symbols above the dots. A text line L (0-3) of 8 dot rows is page L
; on the left half of the screen and page 4+L on the right half.

LCD_CMD   EQU 02000H
LCD_DATA  EQU 02002H
LCD1_CMD  EQU 02004H
LCD1_DATA EQU 02006H
LCD0_CMD  EQU 02008H
LCD0_DATA EQU 0200AH

C_ON     EQU 3FH
C_START  EQU 0C0H
C_PAGE   EQU 0B8H
C_COLUMN EQU 40H

SYM_BUSY EQU 01H                ; page 0 of chip 0, column 63: BUSY
SYM_2NDF EQU 10H                ; page 4 of chip 0, column 63: 2ndF
SYM_CAPS EQU 08H                ; page 4 of chip 0, column 63: CAPS

; ------------------------------------------------------------ clock chip
; One decimal digit per byte, units first.

RTC_SEC   EQU 01000H
RTC_MIN   EQU 01002H
RTC_HOUR  EQU 01004H
RTC_DAY   EQU 01006H
RTC_MONTH EQU 01008H
RTC_YEAR  EQU 0100AH
RTC_CTRL  EQU 0100FH

; ------------------------------------------------------------ internal RAM

; A = the character at X after any blanks (skipSpaces), the blank test in
; line: most places have none, and the call would cost more than the test.
SKIPSP  MACRO
        MV A,[X]
        CMP A,' '
        JRNZ done
        CALL skipSpaces
done:
        ENDM

; Direct addressing (BP = 0).

FLAGS   EQU 00H
F_TIME  EQU 01H                 ; the sub timer ticked
F_SYMS  EQU 02H                 ; the indicators are to be drawn
F_WAKE  EQU 04H                 ; ON after OFF: set up the LCD, redraw
F_BREAK EQU 08H                 ; the ON key: stop the running program
F_OFF   EQU 10H                 ; the OFF key was pressed
F_BLINK EQU 20H                 ; the cursor is in its dark phase
F_DRAW  EQU 40H                 ; 64 ms have passed: a running program's screen is drawn

KQHEAD  EQU 01H                 ; key queue: next to take
KQTAIL  EQU 02H                 ; key queue: next free
IND0    EQU 03H
IND4    EQU 04H
SHIFTED EQU 05H
ANYKEY  EQU 06H
STROBE  EQU 07H
KEYCODE EQU 08H
LINES   EQU 09H
BITS    EQU 0AH
NEWKEYS EQU 0BH
NOWKEYS EQU 0CH
LINEPG  EQU 0DH
CHARS   EQU 0EH
GLYPH   EQU 0FH
COUNT   EQU 10H
CURROW  EQU 11H                 ; output position on the screen
CURCOL  EQU 12H
DIRTY   EQU 13H                 ; bit n: text line n is to be drawn
CURVIS  EQU 14H                 ; non-zero: the cursor is shown
CROW    EQU 15H                 ; where the cursor is
CCOL    EQU 16H
SCROLLS EQU 17H                 ; counts the screen's scrolls
OUTDEV  EQU 18H                 ; 0 screen, 1 serial port
SERCOL  EQU 19H                 ; column on the serial port
IMMED   EQU 1AH                 ; non-zero: running the line typed
INLEN   EQU 1BH                 ; editor: length of the line
INPOS   EQU 1CH                 ; editor: cursor in the line
STROW   EQU 1DH                 ; editor: where the line starts
STCOL   EQU 1EH
OLDLEN  EQU 1FH                 ; editor: length drawn before
CURLINE EQU 20H                 ; 3: the program line running
PROGEND EQU 23H                 ; 3: the end mark of the program
VSP     EQU 26H                 ; 3: value stack
CSP     EQU 29H                 ; 3: control stack (FOR, GOSUB)
VAREND  EQU 2CH                 ; 3: end of the variables
DATAPTR EQU 2FH                 ; 3: next DATA item
T16     EQU 32H                 ; 2: scratch
T16B    EQU 34H                 ; 2: scratch
ERRNO   EQU 36H
TMP     EQU 37H
TMP2    EQU 38H
CNT     EQU 39H
SAVEX   EQU 3AH                 ; 3
LINENUM EQU 3DH                 ; 2
FA      EQU 40H                 ; number accumulator: sign, exponent, 6 bytes
FA_S    EQU 40H
FA_E    EQU 41H
FA_M    EQU 42H
FB      EQU 48H                 ; second operand
FB_S    EQU 48H
FB_E    EQU 49H
FB_M    EQU 4AH
WA      EQU 50H                 ; 8 bytes: overflow, 12 digits, 2 guard digits
WB      EQU 58H
WC      EQU 60H                 ; 16 bytes
WD      EQU 70H                 ; 16 bytes
FT      EQU 80H                 ; 8: a saved number
EXPT    EQU 88H                 ; number parsing: decimal exponent
NDIG    EQU 89H                 ; number parsing/printing: digits
ESIGN   EQU 8AH
DIGIT   EQU 8BH
SEENDIG EQU 8CH
ANGLE   EQU 8DH                 ; 0 DEG, 1 RAD, 2 GRAD
CONTOK  EQU 8EH                 ; CONT possible
CONTX   EQU 8FH                 ; 3
CONTLN  EQU 92H                 ; 3
VARPTR  EQU 95H                 ; 3: the variable found
NAME1   EQU 98H
NAME2   EQU 99H
FORVAR  EQU 9AH                 ; 3
OLDLN   EQU 9DH                 ; 2
NEWLN   EQU 9FH                 ; 2 (A0)
RELOP   EQU 0A1H
TOKLEN  EQU 0A2H
FC      EQU 0A8H                ; 8: another saved number
FD      EQU 0B0H                ; 8
RNDSEED EQU 0B8H                ; 8
STRLEN  EQU FA+1                ; a string in FA: its length
STRPTR  EQU FA+2                ; 3: where its characters are
ARG1    EQU 0C0H                ; string functions: the numbers given
ARG2    EQU 0C1H
NSIGN   EQU 0C2H                ; a number read from text: its sign
ITEMEND EQU 0C3H                ; what ends an item of DATA (':') or INPUT (0)
DIM1    EQU 0C4H                ; 2
DIM2    EQU 0C6H                ; 2
PTR1    EQU 0C8H                ; 3: scratch
PTR2    EQU 0CBH                ; 3: scratch
LOOPS   EQU 0CEH                ; the steps of a series
LASTRX  EQU 0CFH                ; the byte received before
KQTMP   EQU 0D0H                ; the character being queued
ESIZE   EQU 0D1H                ; DIM: the length of a string element
MA      EQU 0D2H                ; 2: mul16's operands and product
MB      EQU 0D4H                ; 2
MP      EQU 0D6H                ; 2
MOVF    EQU 0D8H
MCNT    EQU 0D9H
INMODE  EQU 0DAH                ; non-zero: INPUT is reading a line
STRSLOT EQU 0DBH                ; the work string used last
ARN1     EQU 0DCH                ; 2: an array's first extent
ARN2     EQU 0DEH                ; 2: its second extent (1 for one dimension)
AES     EQU 0E0H                ; 2: the bytes of an element
NDIMS   EQU 0E2H
CCNT    EQU 0E3H                ; copy count
SAVEY   EQU 0E4H                ; 3
CAPSLK  EQU 0E7H                ; non-zero: the letter keys type small letters
DRAWTK  EQU 0E8H                ; main timer ticks, for F_DRAW
DRAWFR  EQU 0A3H                ; editor: the first character to draw again
LNCTX   EQU 0A6H                ; tokenizing: line numbers follow (A7: scratch)

; ------------------------------------------------------------ RAM card 1
; s1.ram; the program, its variables and the magic that says they are
; valid survive a restart.

PROG    EQU 080000H             ; the program lines, up to PROGTOP
PROGTOP EQU 08FF00H
VARS    EQU 090000H             ; the variables, up to VARTOP
VARTOP  EQU 09FF00H
VSTACK  EQU 0B0000H             ; value stack, 2 KB
VSTOP   EQU 0B07F0H
CSTACK  EQU 0B1000H             ; control stack, 4 KB
CSTOP   EQU 0B1FC0H
INBUF   EQU 0B2000H             ; the line being edited
TOKBUF  EQU 0B2100H             ; it, tokenized (3 bytes before: a record head)
NUMBUF  EQU 0B2300H             ; a number as text
DIGS    EQU 0B2340H             ; 12 digits
INTXT   EQU 0B2380H             ; 3: INPUT: where the line typed is read
INPX    EQU 0B2383H             ; 3: INPUT: the next variable in the statement
INPSTMT EQU 0B2389H             ; 3: INPUT: the statement, for BREAK and CONT
DATALN  EQU 0B238CH             ; 3: the line that READ reads DATA from
DATAIN  EQU 0B238FH             ; non-zero: DATAPTR is at an item
READX   EQU 0B2390H             ; 3: READ: the next variable in the statement
VCACHE  EQU 0B2600H             ; 64 x 4: where variables were found (lookVar)
JCACHE  EQU 0B2700H             ; 16 x 8: where jumps go (jumpLine)
STRTMP  EQU 0B3000H             ; 16 work strings of 256 bytes, used in turn
MAGIC   EQU 0B7F00H             ; 'VB' and a version: the program is valid
TEXT    EQU 0B8000H             ; the four lines of 40 characters
COLS    EQU 0B8100H             ; one text line as 240 columns of dots
KEYNOW  EQU 0B8200H
KEYWAS  EQU 0B8210H
KEYQ    EQU 0B8220H             ; 16 characters
ROWBUF  EQU 0B8240H
USTACK  EQU 0BFC00H
SSTACK  EQU 0BFF00H

MAXIN   EQU 120                 ; longest line typed

; Characters the keys make besides printable ASCII.
K_LEFT  EQU 01H
K_RIGHT EQU 02H
K_UP    EQU 03H
K_DOWN  EQU 04H
K_INS   EQU 05H
K_DEL   EQU 06H
K_BS    EQU 08H
K_CLS   EQU 0CH
K_ENTER EQU 0DH
K_BREAK EQU 07H                 ; ON while INPUT reads a line

; ============================================================ cold start

        ORG 0C0000H
start:  MV (INTMASK),00H
        MV S,SSTACK
        MV U,USTACK
        MV (BPREG),00H
        MV (SCR),SCR_SLOW
        MV (ISR),00H
        MV (KOL),0FFH
        MV (KOH),KOH_ALL
        AND (USR),0FFH-USR_RX
        MV A,(RXD)              ; the first touch asks for the first byte
        MV A,08H
        MV [RTC_CTRL],A

        MV (FLAGS),00H
        MV (KQHEAD),00H
        MV (KQTAIL),00H
        MV (IND0),00H
        MV (IND4),00H
        MV (SHIFTED),00H
        MV (CURVIS),00H
        MV (OUTDEV),00H
        MV (SERCOL),00H
        MV (ANGLE),00H
        MV (LASTRX),00H
        MV (CAPSLK),00H
        MV (CONTOK),00H
        MV (INMODE),00H
        MV X,KEYWAS
        MV A,00H
        MV I,12
clrkey: MV [X++],A
        DEC I
        JRNZ clrkey
        MV (INTMASK),MASK_ON    ; keys are taken from here on
        CALL fpZero             ; RND starts from 0
        MV I,8
        MVL (RNDSEED),(FA)
        CALL keepProgram        ; the program kept in the RAM card, or NEW
        CALL clearVars
        CALL clsScreen
        MV X,title
        CALL putText
        CALL newline
        CALL readClock
        CALL newline
        MV X,hint
        CALL putText
        CALL newline
        CALL lcdInit
        MV (DIRTY),0FH
        CALL flush
        CALL drawSymbols
        JP mainLoop

; ============================================================ interrupts

irq:    PUSHU BA
        PUSHU I
        PUSHU X
        PUSHU Y
        TEST (ISR),IRQ_SUB
        JRZ irq1
        AND (ISR),0FFH-IRQ_SUB
        OR (FLAGS),F_TIME
irq1:   TEST (ISR),IRQ_ON
        JRZ irq2
        AND (ISR),0FFH-IRQ_ON
        OR (FLAGS),F_WAKE+F_BREAK
irq2:   TEST (ISR),IRQ_MAIN
        JRZ irq3
        AND (ISR),0FFH-IRQ_MAIN
        INC (DRAWTK)
        TEST (DRAWTK),03H
        JRNZ irq2a
        OR (FLAGS),F_DRAW
irq2a:  CMP (ANYKEY),0          ; a key held: look again for its release
        JRNZ irq4
irq3:   TEST (ISR),IRQ_KEY
        JRZ irq5
irq4:   CALL keyScan
        AND (ISR),0FFH-IRQ_KEY  ; the scan raised it again for held keys
        CMP (ANYKEY),0
        JRNZ irq5
        MV (KOL),0FFH           ; a key that came down just now asks again
irq5:   POPU Y
        POPU X
        POPU I
        POPU BA
        RETI

; ============================================================ waiting

; Serves what the interrupts noted: the key matrix, the cursor's blink,
; OFF and the wake-up after it. Uses A, I, X, Y (saves X).
service:
        PUSHU X
        TEST (FLAGS),F_SYMS
        JRZ sv1
        AND (FLAGS),0FFH-F_SYMS
        CALL drawSymbols
sv1:    TEST (FLAGS),F_DRAW
        JRZ sv1a
        AND (FLAGS),0FFH-F_DRAW
        CALL flush
sv1a:   TEST (FLAGS),F_TIME
        JRZ sv2
        AND (FLAGS),0FFH-F_TIME
        XOR (FLAGS),F_BLINK
        CALL markCursor
sv2:    TEST (FLAGS),F_WAKE
        JRZ sv3
        AND (FLAGS),0FFH-F_WAKE
        CALL lcdInit
        MV (DIRTY),0FH
        CALL drawSymbols
sv3:    TEST (FLAGS),F_OFF
        JRZ sv4
        AND (FLAGS),0FFH-F_OFF
        AND (USR),0FFH-USR_RX
        OFF                     ; the emulator saves the machine here
sv4:    POPU X
        RET

; The row of the cursor is to be drawn again.
markCursor:
        CMP (CURVIS),0
        JRZ mc0
        MV A,(CROW)
        CALL rowBit
        OR (DIRTY),A
mc0:    RET

; A = the bit of text line A in DIRTY.
rowBit: MV (TMP),A
        MV A,01H
        CMP (TMP),0
        JRZ rb1
rb0:    ADD A,A
        DEC (TMP)
        JRNZ rb0
rb1:    RET

; Waits for a character: from the key queue, else from the serial port;
; draws the screen meanwhile. Returns it in A. Saves X.
getKey:
        CALL flush
        CMP (INMODE),0
        JRZ gk0
        TEST (FLAGS),F_BREAK
        JRZ gk0
        MV A,K_BREAK
        RET
gk0:    CALL pollKey
        JRNC gk1
        RET
gk1:    TEST (ISR),0FFH
        JRZ gk2
        HALT
gk2:    CALL service
        JR getKey

; C set and A = a character if one is there (key queue, then serial port).
; Saves X.
pollKey:
        MV A,(KQHEAD)
        CMP (KQTAIL),A
        JRZ pk2
        PUSHU X
        MV X,KEYQ
        MV BA,0000H
        MV A,(KQHEAD)
        ADD X,BA
        MV A,[X]
        POPU X
        INC (KQHEAD)
        AND (KQHEAD),0FH
        SC
        RET
pk2:    CALL serialIn
        JRNC pk9
        MV (TMP2),A
        MV A,(LASTRX)
        MV (TMP),A
        MV A,(TMP2)
        MV (LASTRX),A
        CMP A,0AH               ; a line ends with CR, LF or CR LF
        JRNZ pk2a
        CMP (TMP),0DH
        JRZ pk9
        MV A,K_ENTER
pk2a:   CMP A,1AH               ; end of the file
        JRZ pk9
        CMP A,7FH
        JRNZ pk3
        MV A,K_BS
pk3:    SC
        RET
pk9:    RC
        RET

; C set and A = the byte received, if one stands in RXD.
serialIn:
        TEST (USR),USR_RX
        JRZ si9
        AND (USR),0FFH-USR_RX
        MV A,(RXD)              ; this byte; touching RXD brings the next
        SC
        RET
si9:    RC
        RET

; Puts A into the key queue (dropped when it is full).
queueKey:
        PUSHU X
        PUSHU BA
        MV (KQTMP),A
        MV A,(KQTAIL)
        INC A
        AND A,0FH
        CMP (KQHEAD),A
        JRZ qk1
        MV BA,0000H
        MV A,(KQTAIL)
        MV X,KEYQ
        ADD X,BA
        MV A,(KQTMP)
        MV [X],A
        INC (KQTAIL)
        AND (KQTAIL),0FH
qk1:    POPU BA
        POPU X
        RET

; ============================================================ keyboard

; Reads the twelve lines of the key matrix and queues the keys that went
; down since the last scan. Called by the interrupt routine only.
keyScan:
        MV X,KEYNOW
        MV (KOH),KOH_RX
        MV (STROBE),01H
ks1:    MV A,(STROBE)
        MV (KOL),A
        MV A,(KIL)
        MV [X++],A
        MV A,(STROBE)
        ADD (STROBE),A
        JRNZ ks1
        MV (KOL),00H
        MV (STROBE),01H
ks2:    MV A,(STROBE)
        OR A,KOH_RX
        MV (KOH),A
        MV A,(KIL)
        MV [X++],A
        MV A,(STROBE)
        ADD (STROBE),A
        CMP (STROBE),10H
        JRNZ ks2
        MV (KOL),0FFH
        MV (KOH),KOH_ALL

        MV A,[KEYNOW]
        AND A,40H
        MV (SHIFTED),A
        MV (ANYKEY),00H
        MV X,KEYNOW
        MV Y,KEYWAS
        MV (KEYCODE),00H
        MV (LINES),12
ks3:    MV A,[X++]
        MV (NOWKEYS),A
        OR (ANYKEY),A
        MV A,[Y]
        XOR A,0FFH
        AND A,(NOWKEYS)
        MV (NEWKEYS),A
        MV A,(NOWKEYS)
        MV [Y++],A
        MV (BITS),08H
ks4:    RC
        SHR (NEWKEYS)
        JRNC ks5
        PUSHU X
        PUSHU Y
        CALL keyDown
        POPU Y
        POPU X
ks5:    INC (KEYCODE)
        DEC (BITS)
        JRNZ ks4
        DEC (LINES)
        JRNZ ks3

        MV A,(IND0)
        AND A,0FFH-SYM_BUSY
        CMP (ANYKEY),00H
        JRZ ks6
        OR A,SYM_BUSY
ks6:    CMP (IND0),A
        JRZ ks6a
        OR (FLAGS),F_SYMS
ks6a:   MV (IND0),A
        MV A,(IND4)
        AND A,0FFH-SYM_2NDF-SYM_CAPS
        CMP (SHIFTED),00H
        JRZ ks7
        OR A,SYM_2NDF
ks7:    CMP (CAPSLK),00H
        JRZ ks7a
        OR A,SYM_CAPS
ks7a:   CMP (IND4),A
        JRZ ks8
        OR (FLAGS),F_SYMS
ks8:    MV (IND4),A
        RET

; Key KEYCODE went down: its character, or the text of a named key, goes
; into the key queue. OFF asks for the machine to switch off.
keyDown:
        MV A,(KEYCODE)
        CMP A,88
        JRNZ kd0
        OR (FLAGS),F_OFF
        RET
kd0:    CMP A,14                ; CAPS: capitals or small letters
        JRNZ kd0a
        XOR (CAPSLK),1
        RET
kd0a:   MV BA,0000H
        MV A,(KEYCODE)
        MV X,keyChars
        CMP (SHIFTED),00H
        JRZ kd1
        MV X,shiftChars
kd1:    ADD X,BA
        MV A,[X]
        CMP A,00H
        JRZ kd9
        CMP A,0FFH              ; a key that types a word
        JRZ kd2
        CMP (CAPSLK),0
        JRZ kd1a
        CMP A,'A'
        JRC kd1a
        CMP A,'Z'+1
        JRNC kd1a
        ADD A,20H
kd1a:   JP queueKey
kd2:    MV BA,0000H
        MV A,(KEYCODE)
        ADD BA,BA
        ADD BA,BA
        ADD BA,BA
        MV X,keyTexts
        ADD X,BA
kd3:    MV A,[X++]
        CMP A,00H
        JRZ kd9
        CALL queueKey
        JR kd3
kd9:    RET

; ============================================================ clock

; Writes the clock's date and time, YYYY-MM-DD HH:MM:SS, to the screen.
readClock:
        MV A,'2'
        CALL putch
        MV A,'0'
        CALL putch
        MV Y,RTC_YEAR
        CALL putPair
        MV A,'-'
        CALL putch
        MV Y,RTC_MONTH
        CALL putPair
        MV A,'-'
        CALL putch
        MV Y,RTC_DAY
        CALL putPair
        MV A,' '
        CALL putch
        MV Y,RTC_HOUR
        CALL putPair
        MV A,':'
        CALL putch
        MV Y,RTC_MIN
        CALL putPair
        MV A,':'
        CALL putch
        MV Y,RTC_SEC
; The two digits of a clock register (tens at Y+1, units at Y) to outch.
putPair:
        MV A,[Y+1]
        AND A,0FH
        ADD A,'0'
        PUSHU Y
        CALL outch
        POPU Y
        MV A,[Y]
        AND A,0FH
        ADD A,'0'
        JP outch

; ============================================================ LCD

lcdInit:
        MV A,C_ON
        MV [LCD_CMD],A
        MV A,C_START
        MV [LCD_CMD],A
        MV (COUNT),C_PAGE
li0:    MV A,(COUNT)
        MV [LCD_CMD],A
        MV A,C_COLUMN
        MV [LCD_CMD],A
        MV A,00H
        MV I,64
li1:    MV [LCD_DATA],A
        DEC I
        JRNZ li1
        INC (COUNT)
        CMP (COUNT),C_PAGE+8
        JRNZ li0
        RET

; Draws the text lines marked in DIRTY. Saves X.
flush:  CMP (DIRTY),0
        JRNZ fl0
        RET
fl0:    PUSHU X
        MV (LINEPG),0
fl1:    RC
        SHR (DIRTY)
        JRNC fl2
        CALL drawRow
fl2:    INC (LINEPG)
        CMP (LINEPG),4
        JRNZ fl1
        MV (DIRTY),0
        POPU X
        RET

drawSymbols:
        MV A,C_PAGE+0
        MV [LCD0_CMD],A
        MV A,C_COLUMN+63
        MV [LCD0_CMD],A
        MV A,(IND0)
        MV [LCD0_DATA],A
        MV A,C_PAGE+4
        MV [LCD0_CMD],A
        MV A,C_COLUMN+63
        MV [LCD0_CMD],A
        MV A,(IND4)
        MV [LCD0_DATA],A
        RET

; Draws text line LINEPG: first into COLS, six columns per character, the
; cursor as a line under its cell, then COLS onto the screen's four parts.
drawRow:
        MV BA,0000H
        MV A,(LINEPG)
        CALL rowAddr
        MV Y,COLS
        MV (CHARS),40
dl0:    MV A,[X++]
        CMP A,20H
        JRC dl1
        CMP A,7FH
        JRC dl2
dl1:    MV A,'?'
dl2:    PUSHU X
        MV (GLYPH),A
        MV BA,0000H
        MV A,(GLYPH)
        ADD BA,BA
        ADD BA,BA
        ADD BA,BA
        MV X,font-20H*8
        ADD X,BA
        MV I,6
dl3:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ dl3
        POPU X
        DEC (CHARS)
        JRNZ dl0

        MV A,[GANY]             ; the dots drawn on this line
        CMP A,0
        JRZ dlg9
        MV X,GBUF
        MV A,(LINEPG)
        MV (TMP),A
dlg1:   CMP (TMP),0
        JRZ dlg2
        MV BA,240
        ADD X,BA
        DEC (TMP)
        JR dlg1
dlg2:   MV Y,COLS
        MV I,240
dlg3:   MV A,[Y]
        MV (TMP),A
        MV A,[X++]
        OR A,(TMP)
        MV [Y++],A
        DEC I
        JRNZ dlg3

dlg9:   CMP (CURVIS),0          ; the cursor on this line, in its dark phase
        JRZ dl4a
        TEST (FLAGS),F_BLINK
        JRNZ dl4a
        MV A,(CROW)
        CMP (LINEPG),A
        JRNZ dl4a
        MV BA,0000H
        MV A,(CCOL)
        MV I,BA
        ADD BA,BA
        ADD BA,I
        ADD BA,BA
        MV X,COLS
        ADD X,BA
        MV I,6
dlc:    MV A,[X]
        OR A,80H
        MV [X++],A
        DEC I
        JRNZ dlc

dl4a:   MV A,(LINEPG)
        OR A,C_PAGE
        MV [LCD1_CMD],A
        MV A,C_COLUMN
        MV [LCD1_CMD],A
        MV X,COLS
        MV I,64
dl4:    MV A,[X++]
        MV [LCD1_DATA],A
        DEC I
        JRNZ dl4
        MV A,(LINEPG)
        OR A,C_PAGE
        MV [LCD0_CMD],A
        MV A,C_COLUMN
        MV [LCD0_CMD],A
        MV I,56
dl5:    MV A,[X++]
        MV [LCD0_DATA],A
        DEC I
        JRNZ dl5
        MV A,(LINEPG)
        OR A,C_PAGE+4
        MV [LCD0_CMD],A
        MV A,C_COLUMN
        MV [LCD0_CMD],A
        MV X,COLS+176
        MV I,56
dl6:    MV A,[--X]
        MV [LCD0_DATA],A
        DEC I
        JRNZ dl6
        MV A,(LINEPG)
        OR A,C_PAGE+4
        MV [LCD1_CMD],A
        MV A,C_COLUMN
        MV [LCD1_CMD],A
        MV X,COLS+240
        MV I,64
dl7:    MV A,[--X]
        MV [LCD1_DATA],A
        DEC I
        JRNZ dl7
        RET

; X = the first character of text line A (BA's high byte 0).
rowAddr:
        MV X,TEXT
        CMP A,0
        JRZ ra1
        MV (TMP),A
ra0:    MV BA,40
        ADD X,BA
        DEC (TMP)
        JRNZ ra0
ra1:    RET

; ============================================================ text output

; The screen blank, the position at the top left.
clsScreen:
        PUSHU X
        MV X,TEXT
        MV A,' '
        MV I,160
cs0:    MV [X++],A
        DEC I
        JRNZ cs0
        MV (CURROW),0
        MV (CURCOL),0
        MV (DIRTY),0FH
        POPU X
        JP clearGraphics

; Writes A at the output position and moves on; CR (0DH) starts a new
; line. Saves X, Y.
putch:  CMP A,0DH
        JRZ newline
        PUSHU X
        PUSHU BA
        PUSHU A
        MV BA,0000H
        MV A,(CURROW)
        CALL rowAddr
        MV A,(CURCOL)
        ADD X,BA
        POPU A
        MV [X],A
        MV A,(CURROW)
        CALL rowBit
        OR (DIRTY),A
        POPU BA
        POPU X
        INC (CURCOL)
        CMP (CURCOL),40
        JRNC newline
        RET
; The output position to the start of the next line, scrolling the screen
; up at the bottom. Saves X, Y.
newline:
        MV (CURCOL),0
        INC (CURROW)
        CMP (CURROW),4
        JRNC scrollUp
        RET
scrollUp:
        PUSHU X
        PUSHU Y
        MV X,TEXT+40
        MV Y,TEXT
        MV I,120
su0:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ su0
        MV A,' '
        MV I,40
su1:    MV [Y++],A
        DEC I
        JRNZ su1
        MV A,[GANY]             ; the dots move up with the text
        CMP A,0
        JRZ su3
        MV X,GBUF+240
        MV Y,GBUF
        MV I,720
su2:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ su2
        MV A,0
        MV I,240
su2a:   MV [Y++],A
        DEC I
        JRNZ su2a
su3:    MV (CURROW),3
        MV (DIRTY),0FH
        INC (SCROLLS)
        POPU Y
        POPU X
        RET

; Writes the text at X up to its 0 byte to the output device. X ends after
; the 0.
putText:
        MV A,[X++]
        CMP A,00H
        JRZ pt0
        CALL outch
        JR putText
pt0:    RET

; Writes A to the output device: the screen, or for LPRINT the serial port,
; where CR becomes CR LF. Keeps the column for the comma of PRINT. Saves
; X, Y.
outch:  CMP (OUTDEV),0
        JPZ putch
        CMP A,0DH
        JRZ oc1
        MV (TXD),A
        INC (SERCOL)
        RET
oc1:    MV (TXD),A
        MV A,0AH
        MV (TXD),A
        MV (SERCOL),0
        RET

; The column of the output device in A.
outColumn:
        MV A,(SERCOL)
        CMP (OUTDEV),0
        JRNZ ocl
        MV A,(CURCOL)
ocl:    RET

; A new line on the output device unless it is at the start of one.
freshLine:
        CALL outColumn
        CMP A,0
        JRZ fr0
        MV A,0DH
        JP outch
fr0:    RET
