; ============================================================ graphics
; The dots drawn by PSET, PRESET and LINE are kept in GBUF, 240 columns of
; a byte for each of the four text lines (bit 0 the top dot), and the
; screen shows them together with the text (drawRow). CLS clears them, and
; they scroll with the text. Coordinates: x 0-239 from the left, y 0-31
; from the top; dots outside are not drawn, and coordinates beyond -1000 to
; 1000 are an error.

GBUF    EQU 0B8400H             ; 960 bytes
GANY    EQU 0B87C0H             ; non-zero: GBUF has dots
GMODE   EQU 0B87C1H             ; 0 PSET, 1 PRESET
LX      EQU 0B87C2H             ; LINE: the point drawn, 2 bytes each
LY      EQU 0B87C4H
LX2     EQU 0B87C6H             ; its end
LY2     EQU 0B87C8H
LDX     EQU 0B87CAH             ; |dx|
LDY     EQU 0B87CCH             ; -|dy|
LSX     EQU 0B87CEH             ; the steps, 1 or -1
LSY     EQU 0B87D0H
LERR    EQU 0B87D2H
LE2     EQU 0B87D4H
BX1     EQU 0B87D6H             ; the box's corners
BY1     EQU 0B87D8H
BX2     EQU 0B87DAH
BY2     EQU 0B87DCH
LFY     EQU 0B87DEH             ; a filled box: the y of its line

; No dots.
clearGraphics:
        PUSHU X
        MV X,GBUF
        MV A,0
        MV I,960
cg0a:   MV [X++],A
        DEC I
        JRNZ cg0a
        MV [GANY],A
        POPU X
        RET

; (x,y) at X: DIM1 = x, DIM2 = y.
coordPair:
        CALL skipSpaces
        CMP A,'('
        JPNZ errSyntax
        INC X
        CALL evalNum
        CALL coordArg
        PUSHU BA
        CALL skipSpaces
        CMP A,','
        JPNZ errSyntax
        INC X
        CALL evalNum
        CALL coordArg
        PUSHU BA
        CALL closeParen
        POPU BA
        MV (DIM2),BA
        POPU BA
        MV (DIM1),BA
        RET

; BA = FA as a whole coordinate, -1000 to 1000.
coordArg:
        CALL fpToSInt
        MV (T16),BA
        MV I,1000
        ADD BA,I
        MV (T16B),BA
        MV I,2001
        CMPW (T16B),I
        JPNC errArgument
        MV BA,(T16)
        RET

; The dot (DIM1, DIM2): X = its byte in GBUF, TMP2 = its bit; C set if it
; is off the screen.
dotAddr:
        MV I,240
        CMPW (DIM1),I
        JRNC da9
        MV I,32
        CMPW (DIM2),I
        JRNC da9
        MV X,GBUF
        MV A,(DIM2)
        MV (CNT),A
da1:    CMP (CNT),8
        JRC da2
        MV BA,240
        ADD X,BA
        MV A,(CNT)
        SUB A,8
        MV (CNT),A
        JR da1
da2:    MV BA,(DIM1)
        ADD X,BA
        MV A,(CNT)
        CALL rowBit
        MV (TMP2),A
        RC
        RET
da9:    SC
        RET

; Sets (GMODE 0) or clears the dot (DIM1, DIM2) and marks its text line
; to be drawn. Saves X.
plot:   PUSHU X
        CALL dotAddr
        JRC pt9
        MV A,[GMODE]
        CMP A,0
        JRNZ pt1
        MV A,[X]
        OR A,(TMP2)
        MV [X],A
        JR pt2
pt1:    MV A,(TMP2)
        XOR A,0FFH
        MV (TMP2),A
        MV A,[X]
        AND A,(TMP2)
        MV [X],A
pt2:    MV A,1
        MV [GANY],A
        MV A,(DIM2)
        RC
        SHR A
        RC
        SHR A
        RC
        SHR A
        CALL rowBit
        OR (DIRTY),A
pt9:    POPU X
        RET

doPset: MV A,0
        JR ps0
doPreset:
        MV A,1
ps0:    MV [GMODE],A
        CALL coordPair
        CALL plot
        JP stmtEnd

; POINT(x,y): 1 where a dot is drawn, else 0 (also off the screen).
fnPoint:
        CALL coordPair
        PUSHU X
        CALL dotAddr
        MV BA,0000H
        JRC po1
        MV A,[X]
        AND A,(TMP2)
        JRZ po1
        MV BA,1
po1:    POPU X
        JP fpFromUInt

; LINE (x1,y1)-(x2,y2)[,B|,BF]: a line, a box or a filled box.
doLine: CALL coordPair
        MV BA,(DIM1)
        MV [BX1],BA
        MV BA,(DIM2)
        MV [BY1],BA
        CALL skipSpaces
        CMP A,'-'
        JPNZ errSyntax
        INC X
        CALL coordPair
        MV BA,(DIM1)
        MV [BX2],BA
        MV BA,(DIM2)
        MV [BY2],BA
        MV A,0
        MV [GMODE],A
        MV (ARG1),0
        CALL skipSpaces
        CMP A,','
        JRNZ li2a
        INC X
        CALL skipSpaces
        CMP A,'B'
        JPNZ errSyntax
        INC X
        MV (ARG1),1
        MV A,[X]
        CMP A,'F'
        JRNZ li2a
        INC X
        MV (ARG1),2
li2a:   CMP (ARG1),1
        JRZ li3
        JRNC li4
        MV BA,[BX1]             ; a line
        MV [LX],BA
        MV BA,[BY1]
        MV [LY],BA
        MV BA,[BX2]
        MV [LX2],BA
        MV BA,[BY2]
        MV [LY2],BA
        CALL drawLine
        JP stmtEnd
li3:    MV BA,[BY1]             ; a box: its four sides
        CALL hLine
        MV BA,[BY2]
        CALL hLine
        MV BA,[BX1]
        CALL vLine
        MV BA,[BX2]
        CALL vLine
        JP stmtEnd
li4:    MV BA,[BY1]             ; filled: a line for each y
li5:    MV [LFY],BA
        CALL hLine
        MV BA,[BY2]
        MV I,BA
        MV BA,[LFY]
        SUB BA,I
        MV (T16),BA
        CMP (T16),0
        JRNZ li6
        CMP (T16+1),0
        JPZ stmtEnd
li6:    MV BA,[LFY]             ; one step towards y2
        MV I,1
        TEST (T16+1),80H
        JRNZ li7
        MV I,0FFFFH
li7:    ADD BA,I
        JR li5

; From (BX1, BA) to (BX2, BA).
hLine:  MV [LY],BA
        MV [LY2],BA
        MV BA,[BX1]
        MV [LX],BA
        MV BA,[BX2]
        MV [LX2],BA
        JR drawLine
; From (BA, BY1) to (BA, BY2).
vLine:  MV [LX],BA
        MV [LX2],BA
        MV BA,[BY1]
        MV [LY],BA
        MV BA,[BY2]
        MV [LY2],BA
; From (LX, LY) to (LX2, LY2), Bresenham's way.
drawLine:
        MV BA,[LX]
        MV I,BA
        MV BA,[LX2]
        SUB BA,I
        CALL absBA
        MV [LDX],BA
        MV BA,1
        JRNC dw1
        MV BA,0FFFFH
dw1:    MV [LSX],BA
        MV BA,[LY]
        MV I,BA
        MV BA,[LY2]
        SUB BA,I
        CALL absBA
        PUSHU BA
        MV BA,1
        JRNC dw2
        MV BA,0FFFFH
dw2:    MV [LSY],BA
        POPU BA
        MV (T16),BA
        MV I,(T16)
        MV BA,0000H
        SUB BA,I
        MV [LDY],BA
        MV I,BA
        MV BA,[LDX]
        ADD BA,I
        MV [LERR],BA
dw3:    MV BA,[LX]
        MV (DIM1),BA
        MV BA,[LY]
        MV (DIM2),BA
        CALL plot
        MV BA,[LX]              ; at the end?
        MV I,BA
        MV BA,[LX2]
        SUB BA,I
        MV (T16),BA
        MV BA,[LY]
        MV I,BA
        MV BA,[LY2]
        SUB BA,I
        MV (T16B),BA
        MV A,(T16)
        OR A,(T16+1)
        OR A,(T16B)
        OR A,(T16B+1)
        JRNZ dw4
        RET
dw4:    MV BA,[LERR]
        ADD BA,BA
        MV [LE2],BA
        MV BA,[LDY]             ; e2 >= dy: a step in x
        MV I,BA
        MV BA,[LE2]
        SUB BA,I
        MV (T16),BA
        TEST (T16+1),80H
        JRNZ dw5
        MV BA,[LDY]
        MV I,BA
        MV BA,[LERR]
        ADD BA,I
        MV [LERR],BA
        MV BA,[LSX]
        MV I,BA
        MV BA,[LX]
        ADD BA,I
        MV [LX],BA
dw5:    MV BA,[LE2]             ; e2 <= dx: a step in y
        MV I,BA
        MV BA,[LDX]
        SUB BA,I
        MV (T16),BA
        TEST (T16+1),80H
        JRNZ dw3
        MV BA,[LDX]
        MV I,BA
        MV BA,[LERR]
        ADD BA,I
        MV [LERR],BA
        MV BA,[LSY]
        MV I,BA
        MV BA,[LY]
        ADD BA,I
        MV [LY],BA
        JR dw3

; BA = |BA|; C set if it was negative.
absBA:  MV (T16),BA
        TEST (T16+1),80H
        JRZ ab1
        MV I,(T16)
        MV BA,0000H
        SUB BA,I
        SC
        RET
ab1:    RC
        RET

; DELETE a[-b], -b, a-: the lines of the range out of the program.
doDelete:
        CALL skipSpaces
        CALL endOfStmt
        JPZ errSyntax
        CALL parseRange
        MV BA,(OLDLN)
        CALL findLine
dlt1:   MV A,[Y]
        CMP A,0
        JRZ dlt2
        MV BA,[Y+1]
        MV I,BA
        CMPW (NEWLN),I          ; C: past the range
        JRC dlt2
        CALL removeLine
        JR dlt1
dlt2:   CALL resetData
        MV (CONTOK),0
        JP mainLoop
