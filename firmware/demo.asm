; VORNA demo firmware
;
; A small system ROM for 0xC0000-0xFFFFF that the emulator can run when the
; user has not given it the machine's own. It shows on the LCD, in a 5x7 font
; of its own (font5x7.txt, turned into the table at `font` by the build):
;
;   line 1  the title
;   line 2  the date and time of the clock chip, YYYY-MM-DD HH:MM:SS,
;           read again at every tick of the sub timer
;   line 3  the keys pressed last (their characters, or short names in
;           brackets) and the bytes that come in through the serial port
;   line 4  where the user's own ROM goes
;
; The 2ndF symbol is lit while SHIFT is held (the LCD has no symbol of its
; own for SHIFT; SHIFT also makes letters small and gives the legends above
; the keys) and BUSY while any key is
; down. Every key typed is also sent out through TXD. The OFF key switches
; the machine off with the OFF instruction; ON wakes it, and the screen,
; which the controller lost meanwhile, is drawn again.
;
; Structure: the interrupt routine only takes note (flags in internal RAM,
; serial bytes into line 3); the main loop does the drawing, the matrix
; scan and the sending. So the LCD controller and the key lines are driven
; from one place only.
;
; Idle: the main loop waits with HALT, but only while some request stands.
; A HALT with none standing stops the timers along with the CPU, so the sub
; timer that paces the clock line would never come and only a key would end
; it. The main timer's request (ISR bit 0) is therefore neither enabled nor
; cleared: it stands from the first 1536 cycles on (OFF clears it, and the
; loop runs until it is back), HALT returns at once while it does, and the
; loop keeps the timers going; everything else arrives by interrupt.

        CPU SC62015

; ------------------------------------------------------------ I/O registers
; (internal RAM; IMR is a register name to the assembler, hence INTMASK)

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

IRQ_SUB EQU 02H                 ; sub timer, every 500 ms
IRQ_KEY EQU 04H                 ; a strobed key line has a key down
IRQ_ON  EQU 08H                 ; the ON key
IRQ_TX  EQU 10H                 ; a byte went out through TXD
IRQ_RX  EQU 20H                 ; a byte waits in RXD
MASK_ON EQU 80H+IRQ_SUB+IRQ_KEY+IRQ_ON+IRQ_TX+IRQ_RX

USR_RX  EQU 20H
KOH_RX  EQU 20H                 ; KOH bit 5 lets the serial port deliver bytes
KOH_ALL EQU KOH_RX+0FH          ; all of lines 8-11, receive open

; ------------------------------------------------------------ LCD controller
; Two chips of 64 x 64 dots. Chip 1 shows screen columns 0-63 (rows 0-31 of
; its RAM) and, mirrored, 239-176 (rows 32-63); chip 0 shows 64-119 and,
; mirrored, 175-120 from its RAM columns 0-55. Column 63 of chip 0 switches
; the symbols above the dots. A text line L (0-3) of 8 dot rows is page L
; on the left half of the screen and page 4+L on the right half.

LCD_CMD   EQU 02000H            ; command to both chips
LCD_DATA  EQU 02002H            ; data to both chips
LCD1_CMD  EQU 02004H
LCD1_DATA EQU 02006H
LCD0_CMD  EQU 02008H
LCD0_DATA EQU 0200AH

C_ON     EQU 3FH                ; display on
C_START  EQU 0C0H               ; display start line 0
C_PAGE   EQU 0B8H               ; + page 0-7
C_COLUMN EQU 40H                ; + column 0-63

SYM_BUSY EQU 01H                ; page 0 of chip 0, column 63: BUSY
SYM_2NDF EQU 10H                ; page 4 of chip 0, column 63: 2ndF

; ------------------------------------------------------------ clock chip
; One decimal digit per byte, units first.

RTC_SEC   EQU 01000H
RTC_MIN   EQU 01002H
RTC_HOUR  EQU 01004H
RTC_DAY   EQU 01006H
RTC_MONTH EQU 01008H
RTC_YEAR  EQU 0100AH            ; year within the century
RTC_CTRL  EQU 0100FH            ; bit 3: 24-hour mode

; ------------------------------------------------------------ variables
; Internal RAM, direct addressing. Kept with the CPU state by the status
; file; FLAGS is set by the interrupt routine and cleared by the main loop,
; each with one instruction.

FLAGS   EQU 00H
F_TIME  EQU 01H                 ; the clock line is due
F_KEYS  EQU 02H                 ; the key matrix is to be scanned
F_WAKE  EQU 04H                 ; ON: set up the LCD and draw everything
F_LINE3 EQU 08H                 ; line 3 has changed
F_OFF   EQU 10H                 ; the OFF key was pressed

LOGLEN  EQU 01H                 ; characters on line 3, 0-40
LOGCH   EQU 02H                 ; character being added to line 3
IND0    EQU 03H                 ; symbol byte of page 0
IND4    EQU 04H                 ; symbol byte of page 4
SHIFTED EQU 05H                 ; 40H while SHIFT is held
ANYKEY  EQU 06H                 ; non-zero while a key is held
STROBE  EQU 07H                 ; key line being scanned
KEYCODE EQU 08H                 ; key code being looked at
LINES   EQU 09H                 ; key lines left to compare
BITS    EQU 0AH                 ; input bits left on the line
NEWKEYS EQU 0BH                 ; keys gone down on the line
NOWKEYS EQU 0CH                 ; keys held on the line
LINEPG  EQU 0DH                 ; page of the text line being drawn
CHARS   EQU 0EH                 ; characters left to draw
GLYPH   EQU 0FH                 ; character being drawn
COUNT   EQU 10H

; RAM card 1 (kept in s1.ram).
TEXT    EQU 0B8000H             ; the four lines of 40 characters
LINE1   EQU TEXT
LINE2   EQU TEXT+40
LINE3   EQU TEXT+80
LINE4   EQU TEXT+120
COLS    EQU 0B8100H             ; one text line as 240 columns of dots
KEYNOW  EQU 0B8200H             ; the 12 key lines as scanned now
KEYWAS  EQU 0B8210H             ; and as scanned before
USTACK  EQU 0BFC00H             ; user stack (PUSHU, POPU)
SSTACK  EQU 0BFF00H             ; system stack (calls, interrupts)

; ============================================================ cold start

        ORG 0C0000H
start:  MV (INTMASK),00H        ; no interrupts until everything is set
        MV S,SSTACK
        MV U,USTACK
        MV (BPREG),00H
        MV (SCR),00H            ; sub timer every 500 ms
        MV (ISR),00H
        MV (KOL),0FFH           ; strobe all key lines: any key interrupts
        MV (KOH),KOH_ALL
        AND (USR),0FFH-USR_RX   ; nothing received yet
        MV A,08H
        MV [RTC_CTRL],A         ; 24-hour clock

        MV (FLAGS),00H
        MV (LOGLEN),00H
        MV (IND0),00H
        MV (IND4),00H
        MV (SHIFTED),00H
        MV X,KEYWAS             ; no key was down
        MV A,00H
        MV I,12
clrkey: MV [X++],A
        DEC I
        JRNZ clrkey

        MV X,TEXT               ; four blank lines
        MV A,' '
        MV I,160
clrtxt: MV [X++],A
        DEC I
        JRNZ clrtxt
        MV X,title
        MV Y,LINE1
        CALL copyText
        MV X,hint
        MV Y,LINE4
        CALL copyText

        CALL lcdInit
        CALL readClock
        CALL drawAll
        MV (INTMASK),MASK_ON

; ============================================================ main loop

idle:   TEST (ISR),0FFH
        JRZ idle0               ; nothing standing: HALT would stop the timers
        HALT                    ; until the next request
idle0:  TEST (FLAGS),F_WAKE
        JRZ idle1
        AND (FLAGS),0FFH-F_WAKE
        CALL lcdInit            ; after OFF the chips start off and blank
        CALL readClock
        CALL drawAll
idle1:  TEST (FLAGS),F_KEYS
        JRZ idle2
        CALL keyScan
idle2:  TEST (FLAGS),F_TIME
        JRZ idle3
        AND (FLAGS),0FFH-F_TIME
        CALL readClock
        MV X,LINE2
        MV (LINEPG),01H
        CALL drawLine
idle3:  TEST (FLAGS),F_LINE3
        JRZ idle4
        AND (FLAGS),0FFH-F_LINE3
        MV X,LINE3
        MV (LINEPG),02H
        CALL drawLine
idle4:  TEST (FLAGS),F_OFF
        JRZ idle
        AND (FLAGS),0FFH-F_OFF
        AND (USR),0FFH-USR_RX   ; a byte still standing is not taken after ON
        OFF                     ; the emulator saves the machine here
        JR idle                 ; ON: the ON interrupt asks for a redraw

; ============================================================ interrupts
; Entered through the vector at 0FFFFAH with IMR bit 7 clear; serves every
; request it finds and returns with RETI, which enables them again.

irq:    PUSHU BA
        PUSHU I
        PUSHU X
        PUSHU Y
        TEST (ISR),IRQ_SUB
        JRZ irq1
        AND (ISR),0FFH-IRQ_SUB
        OR (FLAGS),F_TIME
irq1:   TEST (ISR),IRQ_KEY
        JRZ irq2
        AND (ISR),0FFH-IRQ_KEY
        OR (FLAGS),F_KEYS
irq2:   TEST (ISR),IRQ_ON
        JRZ irq3
        AND (ISR),0FFH-IRQ_ON
        OR (FLAGS),F_WAKE
irq3:   TEST (ISR),IRQ_TX
        JRZ irq4
        AND (ISR),0FFH-IRQ_TX
irq4:   TEST (ISR),IRQ_RX
        JRZ irq6
        TEST (USR),USR_RX       ; a byte delivered, or only the first request?
        MV A,(RXD)              ; either way touching RXD brings the next byte
        JRZ irq5
        CALL rxByte
irq5:   AND (ISR),0FFH-IRQ_RX
irq6:   POPU Y
        POPU X
        POPU I
        POPU BA
        RETI

; A received byte (A) onto line 3: printable ASCII as it is, other bytes as
; '.'; the end-of-file mark 1AH is dropped.
rxByte: CMP A,1AH
        JRZ rxb2
        CMP A,20H
        JRC rxb0
        CMP A,7FH
        JRC rxb1
rxb0:   MV A,'.'
rxb1:   CALL logChar
        OR (FLAGS),F_LINE3
rxb2:   RET

; ============================================================ keyboard

; Reads the 12 key lines one by one into KEYNOW, then handles each key that
; has gone down since the last scan and sets the BUSY and 2ndF symbols.
; Strobing all lines again at the end raises the key request anew while a
; key is still held, so the matrix is scanned again until all are up.
keyScan:
        AND (FLAGS),0FFH-F_KEYS
        MV X,KEYNOW
        MV (KOH),KOH_RX         ; lines 8-11 off
        MV (STROBE),01H
ks1:    MV A,(STROBE)
        MV (KOL),A              ; the matrix answers in KIL after this
        MV A,(KIL)
        MV [X++],A
        MV A,(STROBE)
        ADD (STROBE),A          ; next line, 0 after line 7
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

        MV A,[KEYNOW]           ; SHIFT is line 0, input bit 6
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
        MV (NEWKEYS),A          ; down now, up before
        MV A,(NOWKEYS)
        MV [Y++],A
        MV (BITS),08H
ks4:    RC
        SHR (NEWKEYS)           ; C: key KEYCODE went down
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
ks6:    MV (IND0),A
        MV A,(IND4)
        AND A,0FFH-SYM_2NDF
        CMP (SHIFTED),00H
        JRZ ks7
        OR A,SYM_2NDF
ks7:    MV (IND4),A
        JP drawSymbols

; Key KEYCODE went down: its text (keyText; with SHIFT held the legend
; above the key, keyShiftText, where it has one) goes onto line 3 and out
; through TXD. OFF asks the main loop to switch off; SHIFT, ON and RESET
; have no text.
keyDown:
        MV A,(KEYCODE)
        CMP A,88
        JRNZ kd0
        OR (FLAGS),F_OFF
        RET
kd0:    CMP (SHIFTED),00H
        JRZ kd0a
        MV BA,0000H             ; SHIFT held: the legend above the key, if any
        MV A,(KEYCODE)
        MV X,keyShiftText
        ADD X,BA
        MV A,[X]
        CMP A,00H
        JRZ kd0a
        CALL typeChar
        JR kd3b
kd0a:   MV BA,0000H
        MV A,(KEYCODE)
        ADD BA,BA               ; eight bytes per key
        ADD BA,BA
        ADD BA,BA
        MV X,keyText
        ADD X,BA
        MV A,[X]
        CMP A,00H
        JRZ kd3                 ; no text
        MV A,[X+1]
        CMP A,00H
        JRNZ kd1                ; a name
        MV A,[X]                ; one character: SHIFT makes letters small
        CMP A,'A'
        JRC kd2
        CMP A,'Z'+1
        JRNC kd2
        CMP (SHIFTED),00H
        JRZ kd2
        ADD A,20H
kd2:    CALL typeChar
        JR kd3b
kd1:    MV A,[X++]
        CMP A,00H
        JRZ kd3b
        PUSHU X
        CALL typeChar
        POPU X
        JR kd1
kd3b:   OR (FLAGS),F_LINE3
kd3:    RET

; Sends the character A through TXD and adds it to line 3; the receive
; interrupt, which also adds to line 3, waits meanwhile.
typeChar:
        MV (TXD),A
        PUSHU IMR               ; clears IMR bit 7
        CALL logChar
        POPU IMR
        RET

; Adds the character A at the end of line 3, moving the line one to the
; left when it is full. Uses A, I, X, Y.
logChar:
        MV (LOGCH),A
        CMP (LOGLEN),40
        JRC lc1
        MV X,LINE3+1
        MV Y,LINE3
        MV I,39
lc0:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ lc0
        MV A,(LOGCH)
        MV [Y],A
        RET
lc1:    MV BA,0000H
        MV A,(LOGLEN)
        MV X,LINE3
        ADD X,BA
        MV A,(LOGCH)
        MV [X],A
        INC (LOGLEN)
        RET

; ============================================================ clock

; Writes the clock chip's date and time into line 2.
readClock:
        MV Y,LINE2
        MV A,'2'                ; the chip keeps the year within the century
        MV [Y++],A
        MV A,'0'
        MV [Y++],A
        MV A,[RTC_YEAR+1]
        CALL putDigit
        MV A,[RTC_YEAR]
        CALL putDigit
        MV A,'-'
        MV [Y++],A
        MV A,[RTC_MONTH+1]
        CALL putDigit
        MV A,[RTC_MONTH]
        CALL putDigit
        MV A,'-'
        MV [Y++],A
        MV A,[RTC_DAY+1]
        CALL putDigit
        MV A,[RTC_DAY]
        CALL putDigit
        MV A,' '
        MV [Y++],A
        MV A,[RTC_HOUR+1]
        CALL putDigit
        MV A,[RTC_HOUR]
        CALL putDigit
        MV A,':'
        MV [Y++],A
        MV A,[RTC_MIN+1]
        CALL putDigit
        MV A,[RTC_MIN]
        CALL putDigit
        MV A,':'
        MV [Y++],A
        MV A,[RTC_SEC+1]
        CALL putDigit
        MV A,[RTC_SEC]
putDigit:
        AND A,0FH
        ADD A,'0'
        MV [Y++],A
        RET

; ============================================================ LCD

; Both chips on, start line 0, all dots clear.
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
li1:    MV [LCD_DATA],A         ; both chips, column after column
        DEC I
        JRNZ li1
        INC (COUNT)
        CMP (COUNT),C_PAGE+8
        JRNZ li0
        RET

; The four text lines and the symbols.
drawAll:
        MV X,LINE1
        MV (LINEPG),00H
        CALL drawLine
        MV X,LINE2
        MV (LINEPG),01H
        CALL drawLine
        MV X,LINE3
        MV (LINEPG),02H
        CALL drawLine
        MV X,LINE4
        MV (LINEPG),03H
        CALL drawLine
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

; Draws the 40 characters at X as text line LINEPG: first into COLS, six
; columns per character, then COLS onto the four parts of the screen.
drawLine:
        MV Y,COLS
        MV (CHARS),40
dl0:    MV A,[X++]
        CMP A,20H
        JRC dl1
        CMP A,7FH
        JRC dl2
dl1:    MV A,'?'                ; outside the font
dl2:    PUSHU X
        MV (GLYPH),A
        MV BA,0000H
        MV A,(GLYPH)
        ADD BA,BA               ; eight bytes per character
        ADD BA,BA
        ADD BA,BA
        MV X,font-20H*8
        ADD X,BA
        MV I,6                  ; five columns and the blank one
dl3:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ dl3
        POPU X
        DEC (CHARS)
        JRNZ dl0

        MV A,(LINEPG)           ; chip 1: screen columns 0-63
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
        MV A,(LINEPG)           ; chip 0: screen columns 64-119
        OR A,C_PAGE
        MV [LCD0_CMD],A
        MV A,C_COLUMN
        MV [LCD0_CMD],A
        MV I,56
dl5:    MV A,[X++]
        MV [LCD0_DATA],A
        DEC I
        JRNZ dl5
        MV A,(LINEPG)           ; chip 0, page 4+L: columns 175 down to 120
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
        MV A,(LINEPG)           ; chip 1, page 4+L: columns 239 down to 176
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

; Copies the text at X up to its 0 byte to Y.
copyText:
        MV A,[X++]
        CMP A,00H
        JRZ ct0
        MV [Y++],A
        JR copyText
ct0:    RET

; ============================================================ texts

title:  DB 'VORNA demo firmware',0
hint:   DB 'Put your ROM in the folder as s3.rom',0

; What each key adds to line 3, by key code (8 bytes each, ended by 0).
; Code c sits on key line c/8, input bit c mod 8.
keyText EQU 0C9000H
        ORG keyText+0*8
        DB '[<>]',0                     ; the diamond key
        ORG keyText+1*8
        DB 'Q',0
        ORG keyText+2*8
        DB '[MENU]',0
        ORG keyText+3*8
        DB 'A',0
        ORG keyText+4*8
        DB '[BASIC]',0
        ORG keyText+5*8
        DB 'Z',0
        ORG keyText+6*8
        DB 0                            ; SHIFT: lights its symbol only
        ORG keyText+7*8
        DB '[CTRL]',0                   ; CTRL
        ORG keyText+8*8
        DB 'W',0
        ORG keyText+9*8
        DB 'E',0
        ORG keyText+10*8
        DB 'S',0
        ORG keyText+11*8
        DB 'D',0
        ORG keyText+12*8
        DB 'X',0
        ORG keyText+13*8
        DB 'C',0
        ORG keyText+14*8
        DB '[CAPS]',0
        ORG keyText+15*8
        DB '[KANA]',0                   ; kana
        ORG keyText+16*8
        DB 'R',0
        ORG keyText+17*8
        DB 'T',0
        ORG keyText+18*8
        DB 'F',0
        ORG keyText+19*8
        DB 'G',0
        ORG keyText+20*8
        DB 'V',0
        ORG keyText+21*8
        DB 'B',0
        ORG keyText+22*8
        DB ' ',0                        ; SPACE
        ORG keyText+23*8
        DB '[DOWN]',0                   ; cursor down
        ORG keyText+24*8
        DB 'Y',0
        ORG keyText+25*8
        DB 'U',0
        ORG keyText+26*8
        DB 'H',0
        ORG keyText+27*8
        DB 'J',0
        ORG keyText+28*8
        DB 'N',0
        ORG keyText+29*8
        DB 'M',0
        ORG keyText+30*8
        DB '[UP]',0                     ; cursor up
        ORG keyText+31*8
        DB '[LEFT]',0                   ; cursor left
        ORG keyText+32*8
        DB 'I',0
        ORG keyText+33*8
        DB 'O',0
        ORG keyText+34*8
        DB 'K',0
        ORG keyText+35*8
        DB 'L',0
        ORG keyText+36*8
        DB ',',0
        ORG keyText+37*8
        DB ';',0
        ORG keyText+38*8
        DB '[RIGHT]',0                  ; cursor right
        ORG keyText+39*8
        DB '[RET]',0                    ; RETURN
        ORG keyText+40*8
        DB '[RCL]',0
        ORG keyText+41*8
        DB '[HYP]',0
        ORG keyText+42*8
        DB '[HEX]',0
        ORG keyText+43*8
        DB '[EXP]',0
        ORG keyText+44*8
        DB '7',0
        ORG keyText+45*8
        DB '4',0
        ORG keyText+46*8
        DB '1',0
        ORG keyText+47*8
        DB '0',0
        ORG keyText+48*8
        DB '[STO]',0
        ORG keyText+49*8
        DB '[SIN]',0
        ORG keyText+50*8
        DB '[DEG]',0
        ORG keyText+51*8
        DB '^',0                        ; y to the x: ^ in a BASIC line
        ORG keyText+52*8
        DB '8',0
        ORG keyText+53*8
        DB '5',0
        ORG keyText+54*8
        DB '2',0
        ORG keyText+55*8
        DB '[+/-]',0
        ORG keyText+56*8
        DB '[CCE]',0
        ORG keyText+57*8
        DB '[COS]',0
        ORG keyText+58*8
        DB '[LN]',0
        ORG keyText+59*8
        DB '[SQR]',0                    ; square root
        ORG keyText+60*8
        DB '9',0
        ORG keyText+61*8
        DB '6',0
        ORG keyText+62*8
        DB '3',0
        ORG keyText+63*8
        DB '.',0
        ORG keyText+64*8
        DB '[<>]',0                     ; the second diamond key
        ORG keyText+65*8
        DB '[TAN]',0
        ORG keyText+66*8
        DB '[LOG]',0
        ORG keyText+67*8
        DB '[X^2]',0                    ; x squared
        ORG keyText+68*8
        DB '/',0
        ORG keyText+69*8
        DB '*',0
        ORG keyText+70*8
        DB '-',0
        ORG keyText+71*8
        DB '+',0
        ORG keyText+72*8
        DB ')',0
        ORG keyText+73*8
        DB '[FSE]',0
        ORG keyText+74*8
        DB '[1/X]',0
        ORG keyText+75*8
        DB '(',0
        ORG keyText+76*8
        DB '[DEL]',0
        ORG keyText+77*8
        DB '[BS]',0
        ORG keyText+78*8
        DB '[INS]',0
        ORG keyText+79*8
        DB '=',0
        ORG keyText+80*8
        DB 'P',0
        ORG keyText+81*8
        DB '[2NDF]',0                   ; 2ndF
        ORG keyText+82*8
        DB '[PF5]',0
        ORG keyText+83*8
        DB '[PF4]',0
        ORG keyText+84*8
        DB '[PF3]',0
        ORG keyText+85*8
        DB '[PF2]',0
        ORG keyText+86*8
        DB '[PF1]',0
        ORG keyText+87*8
        DB '[?]',0                      ; no key
        ORG keyText+88*8
        DB 0                            ; OFF: switches off
        ORG keyText+89*8
        DB 0                            ; ON: its own interrupt
        ORG keyText+90*8
        DB 0                            ; RESET: restarts the CPU
        ORG keyText+91*8
        DB '[?]',0                      ; no key
        ORG keyText+92*8
        DB '[?]',0                      ; no key
        ORG keyText+93*8
        DB '[?]',0                      ; low battery (emulator)
        ORG keyText+94*8
        DB '[?]',0                      ; debug (emulator)
        ORG keyText+95*8
        DB '[?]',0                      ; quit (emulator)

; The legend above each key, typed with SHIFT (one character, 0: none), by
; key code: the legends of the keyboard (machine/keyboard_map.txt).
keyShiftText EQU keyText+96*8
        ORG keyShiftText
        DB 0, '!', 0, 0, 0, 0, 0, 0              ; 0-7: Q
        DB '"', '#', 0, 0, 0, 0, 0, 0            ; 8-15: W E
        DB '$', '%', 0, 0, 0, 0, 0, 0            ; 16-23: R T
        DB '&', '?', 0, 0, 0, 0, 0, 0            ; 24-31: Y U
        DB '<', '>', 0, 0, 0, ':', 0, 0          ; 32-39: I O ;
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 40-47
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 48-55
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 56-63
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 64-71
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 72-79
        DB '@', 0, 0, 0, 0, 0, 0, 0              ; 80-87: P
        DB 0, 0, 0, 0, 0, 0, 0, 0                ; 88-95

; ============================================================ vectors

        ORG 0FFFF0H
        DB 1, 0                 ; version 1.0: below 8, no extended ROM
        ORG 0FFFFAH
        DW irq-(irq/10000H)*10000H   ; interrupt vector, 20 bits low byte first
        DB irq/10000H
        ORG 0FFFFDH
        DW start-(start/10000H)*10000H   ; RESET vector
        DB start/10000H

; The font table (label font, 8 bytes per character from 20H) follows; the
; build appends it from font5x7.txt.
