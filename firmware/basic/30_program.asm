; ============================================================ tokens

T_PRINT  EQU 80H
T_LPRINT EQU 81H
T_LET    EQU 82H
T_IF     EQU 83H
T_GOTO   EQU 84H
T_GOSUB  EQU 85H
T_RETURN EQU 86H
T_FOR    EQU 87H
T_NEXT   EQU 88H
T_END    EQU 89H
T_REM    EQU 8AH
T_RUN    EQU 8BH
T_LIST   EQU 8CH
T_NEW    EQU 8DH
T_INPUT  EQU 8EH
T_DIM    EQU 8FH
T_DATA   EQU 90H
T_READ   EQU 91H
T_RESTORE EQU 92H
T_ON     EQU 93H
T_STOP   EQU 94H
T_CONT   EQU 95H
T_CLS    EQU 96H
T_DEG    EQU 97H
T_RAD    EQU 98H
T_GRAD   EQU 99H
T_PSET   EQU 9AH
T_PRESET EQU 9BH
T_LINE   EQU 9CH
T_DELETE EQU 9DH
T_RENUM  EQU 9EH
T_SAVE   EQU 9FH
T_LOAD   EQU 0A0H
T_LLIST  EQU 0A1H
T_LASTST EQU 0A1H
T_THEN   EQU 0A2H
T_ELSE   EQU 0A3H
T_TO     EQU 0A4H
T_STEP   EQU 0A5H
T_AND    EQU 0A6H
T_OR     EQU 0A7H
T_NOT    EQU 0A8H
T_MEM    EQU 0A9H
T_ABS    EQU 0AAH               ; the functions, from here on
T_INT    EQU 0ABH
T_SGN    EQU 0ACH
T_SQR    EQU 0ADH
T_SIN    EQU 0AEH
T_COS    EQU 0AFH
T_TAN    EQU 0B0H
T_ATN    EQU 0B1H
T_LN     EQU 0B2H
T_LOG    EQU 0B3H
T_EXP    EQU 0B4H
T_RND    EQU 0B5H
T_PI     EQU 0B6H
T_LEN    EQU 0B7H
T_LEFT   EQU 0B8H
T_RIGHT  EQU 0B9H
T_MID    EQU 0BAH
T_CHR    EQU 0BBH
T_ASC    EQU 0BCH
T_VAL    EQU 0BDH
T_STR    EQU 0BEH
T_INKEY  EQU 0BFH
T_TIME   EQU 0C0H
T_DATE   EQU 0C1H
T_POINT  EQU 0C2H
T_LAST   EQU 0C2H

; ============================================================ tokenizing

; INBUF (INLEN characters) into TOKBUF, 0-ended: keywords become their
; tokens, small letters outside strings capital ones; after REM and ' the
; rest of the line and after DATA the rest of the statement stay as typed.
; A line number in front goes to LINENUM and sets C; TOKLEN is the length
; of the tokens without the 0.
tokenize:
        MV X,INBUF
        MV BA,0000H
        MV A,(INLEN)
        ADD X,BA
        MV A,0
        MV [X],A                ; INBUF 0-ended
        MV X,INBUF
        CALL skipSpaces
        MV (TMP2),0             ; no line number
        MV A,[X]
        CALL isDigit
        JRNC tk1
        CALL parseLineNum
        JPC errSyntax
        MV (LINENUM),BA
        MV BA,0000H
        CMPW (LINENUM),BA
        JPZ errSyntax
        MV (TMP2),1
        CALL skipSpaces
tk1:    MV Y,TOKBUF
        MV (LNCTX),0
tk2:    MV A,[X]
        CMP A,0
        JPZ tkEnd
        CMP A,'"'
        JRNZ tk4
        MV [Y++],A              ; a string as it stands
        INC X
tk3:    MV A,[X]
        CMP A,0
        JPZ tkEnd
        MV [Y++],A
        INC X
        CMP A,'"'
        JRNZ tk3
        JR tk2
tk4:    CMP A,27H               ; ': a remark
        JRZ tkRest
        CALL matchKeyword       ; A = token and X past it, or C clear
        JRNC tk6
        MV [Y++],A
        CALL lineToken
        CMP A,T_REM
        JRZ tkRest
        CMP A,T_DATA
        JRZ tkData
        JR tk2
tk6:    MV A,[X]
        CMP (LNCTX),0
        JRZ tk6b
        CALL isDigit            ; line numbers: digits, blanks, ',' and '-'
        JRC tkRaw
        CMP A,' '
        JRZ tkRaw
        CMP A,','
        JRZ tkRaw
        CMP A,'-'
        JRZ tkRaw
        MV (LNCTX),0
tk6b:   CALL isDigit
        JRC tkNum
        CMP A,'.'
        JRNZ tkRaw
tkNum:  MV (PTR1),Y              ; room for it: the tokens so far, its 10
        MV (PTR2),X             ; bytes more and the rest of the line as it
        MV BA,0000H             ; is, 250 at most (INBUF and TOKBUF start
        MV A,(INLEN)            ; at a 256-byte boundary)
        MV I,BA
        MV BA,0000H
        MV A,(PTR1)
        ADD BA,I
        MV I,10
        ADD BA,I
        MV (T16),BA
        MV BA,0000H
        MV A,(PTR2)
        MV I,BA
        MV BA,(T16)
        SUB BA,I
        MV (T16),BA
        MV I,251
        CMPW (T16),I
        JRNC tkRaw
        CMP (PTR1),0            ; not within a name
        JRZ tkn1
        MV A,[Y-1]
        CALL isLetter
        JRC tkRaw
        CALL isDigit
        JRC tkRaw
tkn1:   MV A,(TMP2)             ; the number, parsed once now
        PUSHU A
        MV (SAVEY),Y
        MV (PTR1),X
        CALL fpParse
        POPU A
        MV (TMP2),A
        MV Y,(SAVEY)
        MV A,1FH
        MV [Y++],A
        MV (PTR2),X
        MV A,(PTR2)
        SUB A,(PTR1)
        MV [Y++],A
        MV (CNT),A
        MV I,8
        MVL [Y++],(FA)
        MV X,(PTR1)
        MV A,(CNT)
        CALL copyXY
        JP tk2
tkRaw:  MV A,[X++]
        CMP A,'a'
        JRC tk7
        CMP A,'z'+1
        JRNC tk7
        SUB A,20H
tk7:    MV [Y++],A
        JP tk2
tkRest: MV A,[X++]
        MV [Y++],A
        CMP A,0
        JRNZ tkRest
        DEC Y
        JR tkEnd
tkData: MV (TMP),0              ; in a string
tkd0:   MV A,[X]
        CMP A,0
        JRZ tkEnd
        CMP A,'"'
        JRNZ tkd1
        XOR (TMP),1
tkd1:   CMP A,':'
        JRNZ tkd2
        CMP (TMP),0
        JPZ tk2
tkd2:   MV [Y++],A
        INC X
        JR tkd0
tkEnd:  MV A,0
        MV [Y],A
        MV X,TOKBUF
        SUB Y,X
        MV BA,Y
        MV (TOKLEN),A
        RC
        CMP (TMP2),0
        JRZ tke1
        SC
tke1:   RET

; LNCTX set if token A is followed by line numbers (they stay text: a
; number elsewhere is stored as 1FH, the length of its text, its value in
; 8 bytes and its text, so that it is not parsed again at each run).
; Saves A.
lineToken:
        MV (LNCTX+1),A
        MV (LNCTX),1
        PUSHU X
        MV X,lineTokens
lnt0:   MV A,[X++]
        CMP A,0
        JRZ lnt8
        CMP (LNCTX+1),A
        JRNZ lnt0
        JR lnt9
lnt8:   MV (LNCTX),0
lnt9:   MV A,(LNCTX+1)
        POPU X
        RET
lineTokens:
        DB T_GOTO,T_GOSUB,T_THEN,T_ELSE,T_RESTORE,T_RUN,T_LIST,T_LLIST,T_DELETE,T_RENUM,0

; Does a keyword of the table start at X (capital or small letters)? Then
; C set, A = its token and X after it. Saves Y.
matchKeyword:
        MV A,[X]
        CMP A,'A'
        JRC mk9
        PUSHU Y
        MV Y,keywords
        MV (TMP),T_PRINT
mk0:    MV A,[Y]
        CMP A,0
        JRZ mk8                 ; end of the table
        MV (SAVEX),X
mk1:    MV A,[Y++]
        CMP A,0
        JRZ mk5                 ; the whole keyword matched
        MV (CNT),A
        MV A,[X++]
        CMP A,'a'
        JRC mk2
        CMP A,'z'+1
        JRNC mk2
        SUB A,20H
mk2:    CMP (CNT),A
        JRZ mk1
mk3:    MV A,[Y++]              ; to the next keyword
        CMP A,0
        JRNZ mk3
        MV X,(SAVEX)
        INC (TMP)
        JR mk0
mk5:    POPU Y
        MV A,(TMP)
        SC
        RET
mk8:    POPU Y
mk9:    RC
        RET

keywords:
        DB 'PRINT',0,'LPRINT',0,'LET',0,'IF',0,'GOTO',0,'GOSUB',0,'RETURN',0
        DB 'FOR',0,'NEXT',0,'END',0,'REM',0,'RUN',0,'LIST',0,'NEW',0
        DB 'INPUT',0,'DIM',0,'DATA',0,'READ',0,'RESTORE',0,'ON',0,'STOP',0
        DB 'CONT',0,'CLS',0,'DEG',0,'RAD',0,'GRAD',0,'PSET',0,'PRESET',0
        DB 'LINE',0,'DELETE',0,'RENUM',0,'SAVE',0,'LOAD',0,'LLIST',0
        DB 'THEN',0,'ELSE',0,'TO',0,'STEP',0,'AND',0,'OR',0,'NOT',0,'MEM',0
        DB 'ABS',0,'INT',0,'SGN',0,'SQR',0,'SIN',0,'COS',0,'TAN',0,'ATN',0
        DB 'LN',0,'LOG',0,'EXP',0,'RND',0,'PI',0,'LEN',0,'LEFT$',0
        DB 'RIGHT$',0,'MID$',0,'CHR$',0,'ASC',0,'VAL',0,'STR$',0,'INKEY$',0
        DB 'TIME$',0,'DATE$',0,'POINT',0
        DB 0

; C set if A is a digit.
isDigit:
        CMP A,'0'
        JRC id1
        CMP A,'9'+1
        RET                     ; C set below '9'+1
id1:    RC
        RET

; C set if A is a capital letter.
isLetter:
        CMP A,'A'
        JRC il1
        CMP A,'Z'+1
        RET
il1:    RC
        RET

skipSpaces:
        MV A,[X]
        CMP A,' '
        JRNZ ss1
        INC X
        JR skipSpaces
ss1:    RET

; A line number at X (digits) into BA; X after it. C set if it is too
; large (above 65279) or there is no digit.
parseLineNum:
        CALL skipSpaces
        CALL isDigit
        JRNC pl9
        MVW (T16),0
pl0:    MV A,[X]
        CALL isDigit
        JRNC pl8
        INC X
        SUB A,'0'
        MV (TMP),A
        MV I,6528
        CMPW (T16),I            ; C: below 6528, room for one more digit
        JRNC pl9
        MV BA,(T16)
        ADD BA,BA
        MV I,BA
        ADD BA,BA
        ADD BA,BA
        ADD BA,I
        MV IL,(TMP)
        ADD BA,I
        MV (T16),BA
        JR pl0
pl8:    MV BA,(T16)
        RC
        RET
pl9:    SC
        RET

; ============================================================ program lines
; A line: its length (all of it), its number (2 bytes, low first), its
; tokens, a 0. A length of 0 ends the program.

; Y = the first line whose number is BA or above (or the end mark); Z set
; if its number is BA. Saves X.
findLine:
        MV Y,PROG
        MV (T16B),BA
fn0:    MV A,[Y]
        CMP A,0
        JRZ fn8
        MV I,[Y+1]
        CMPW (T16B),I           ; C: BA below the line's number
        JRC fn8
        JRZ fn9
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        JR fn0
fn8:    MV A,1                  ; Z clear
        CMP A,0
fn9:    MV BA,(T16B)
        RET

; The line in TOKBUF (TOKLEN bytes) stored as line LINENUM, replacing the
; line of that number; with no tokens it only deletes that line.
storeLine:
        CALL resetData          ; the lines move: READ starts again
        CALL clearJumpCache
        MV BA,(LINENUM)
        CALL findLine
        JRNZ st2
        CALL removeLine
st2:    CMP (TOKLEN),0
        JRNZ st3
        RET
st3:    MV (SAVEX),Y            ; the place of the new line
        MV BA,0000H
        MV A,(TOKLEN)
        ADD A,4
        MV X,(PROGEND)
        ADD X,BA                ; the new end mark's place
        MV Y,PROGTOP
        SUB Y,X
        JPC errMemory
        MV (PTR1),X
        MV X,(PROGEND)          ; the bytes from the place to the end mark
        MV Y,(SAVEX)
        SUB X,Y
        MV I,X
        INC I
        MV X,(PROGEND)
        INC X
        MV Y,(PTR1)
        INC Y
st4:    MV A,[--X]
        MV [--Y],A
        DEC I
        JRNZ st4
        MV Y,(PTR1)
        MV (PROGEND),Y
        MV Y,(SAVEX)            ; the new line
        MV A,(TOKLEN)
        ADD A,4
        MV [Y++],A
        MV BA,(LINENUM)
        MV [Y++],BA
        MV X,TOKBUF             ; the tokens and the 0 (values may hold 0s)
        MV A,(TOKLEN)
        CALL copyXY
        MV A,0
        MV [Y],A
        RET

; The line at Y out of the program: the rest, end mark included, moves
; down. Y stays (at the next line now). Saves X.
removeLine:
        CALL clearJumpCache
        PUSHU X
        MV (SAVEX),Y
        MV BA,0000H
        MV A,[Y]
        MV X,Y
        ADD X,BA                ; X = the next line
        MV Y,(PROGEND)
        SUB Y,X
        MV I,Y
        INC I                   ; the end mark too
        MV Y,(SAVEX)
st1:    MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ st1
        DEC Y
        MV (PROGEND),Y
        MV Y,(SAVEX)
        POPU X
        RET

; NEW: no program, no variables.
newProgram:
        MV X,PROG
        MV A,0
        MV [X],A
        MV (PROGEND),X
        MV X,MAGIC
        MV A,'V'
        MV [X++],A
        MV A,'B'
        MV [X++],A
        MV A,1
        MV [X],A
        JP clearVars

; At the start: the program in the RAM card is kept when the magic says it
; is one and its lines hold together; else NEW.
keepProgram:
        MV X,MAGIC
        MV A,[X++]
        CMP A,'V'
        JRNZ newProgram
        MV A,[X++]
        CMP A,'B'
        JRNZ newProgram
        MV A,[X]
        CMP A,1
        JRNZ newProgram
        MV X,PROG
kp0:    MV BA,0000H
        MV A,[X]
        CMP A,0
        JRZ kp2
        CMP A,5                 ; length, number, a token, the 0
        JRC newProgram
        ADD X,BA
        MV Y,PROGTOP
        SUB Y,X
        JRC newProgram
        MV A,[X-1]              ; each line ends in 0
        CMP A,0
        JRNZ newProgram
        JR kp0
kp2:    MV (PROGEND),X
        RET

; No variables, empty stacks, DATA from the start.
clearVars:
        PUSHU X
        MV X,VARS
        MV (VAREND),X
        MV X,VSTACK
        MV (VSP),X
        MV X,CSTACK
        MV (CSP),X
        MV (CONTOK),0
        POPU X
        CALL clearVarCache
        CALL clearJumpCache
; READ from the first DATA of the program.
resetData:
        PUSHU X
        MV X,PROG
        MV [DATALN],X
        MV BA,3
        ADD X,BA
        MV (DATAPTR),X
        MV A,0
        MV [DATAIN],A
        POPU X
        RET
