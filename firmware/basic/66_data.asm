; ============================================================ DATA, READ, INPUT, ON

; DATA: passed over when run.
doData: MV (TMP),0
dd0:    MV A,[X]
        CMP A,0
        JPZ stmtEnd
        CMP A,'"'
        JRNZ dd1
        XOR (TMP),1
dd1:    CMP A,':'
        JRNZ dd2
        CMP (TMP),0
        JPZ stmtEnd
dd2:    INC X
        JR dd0

; The item at X: a "string", or the text up to ITEMEND, ',' or the end of
; the line, without the blanks around it, as a string in FA. X at what ends
; it.
itemText:
        CALL skipSpaces
        CMP A,'"'
        JRNZ itm1
        CALL strLiteral
        JP skipSpaces
itm1:   MV (STRPTR),X
        MV (STRLEN),0
        MV (CCNT),0
itm2:   MV A,[X]
        CMP A,0
        JRZ itm3
        CMP A,','
        JRZ itm3
        CMP (ITEMEND),A
        JRZ itm3
        INC X
        INC (STRLEN)
        CMP A,' '
        JRZ itm2
        MV A,(STRLEN)
        MV (CCNT),A
        JR itm2
itm3:   MV A,(CCNT)
        MV (STRLEN),A
        MV (FA_S),01H
        RET

; The item at X into the variable found (VARPTR; C set for a string): a
; number or a string. C set if the item is no number for a numeric
; variable. X after the item.
itemToVar:
        JRNC iv1
        CALL itemText
        MV Y,(VARPTR)
        CALL storeString
        RC
        RET
iv1:    CALL numText
        JRC iv9
        CALL skipSpaces
        CMP A,0
        JRZ iv2
        CMP A,','
        JRZ iv2
        CMP (ITEMEND),A
        JRZ iv2
        SC
iv9:    RET
iv2:    MV Y,(VARPTR)
        MV I,8
        MVL [Y],(FA)
        RC
        RET

; X = the next DATA item, from DATAPTR on; OUT OF DATA after the last.
findData:
        MV Y,[DATALN]
        MV A,[Y]
        CMP A,0
        JPZ errData
        MV X,(DATAPTR)
        MV A,[DATAIN]
        CMP A,0
        JRNZ fdt9
fdt1:   MV A,[X]                ; the next DATA token of the line
        CMP A,0
        JRZ fdt4
        INC X
        CMP A,1FH
        JRNZ fdt1a
        MV BA,9
        ADD X,BA
        JR fdt1
fdt1a:  CMP A,'"'
        JRNZ fdt3
fdt2:   MV A,[X]
        CMP A,0
        JRZ fdt1
        INC X
        CMP A,'"'
        JRNZ fdt2
        JR fdt1
fdt3:   CMP A,T_REM
        JRZ fdt4
        CMP A,27H
        JRZ fdt4
        CMP A,T_DATA
        JRNZ fdt1
        MV A,1
        MV [DATAIN],A
fdt9:   RET
fdt4:   MV Y,[DATALN]           ; the next line
        MV BA,0000H
        MV A,[Y]
        ADD Y,BA
        MV [DATALN],Y
        MV A,[Y]
        CMP A,0
        JPZ errData
        MV X,Y
        MV BA,3
        ADD X,BA
        JR fdt1

; READ v[,w...]
doRead: CALL findVar
        MV [READX],X
        PUSHU F
        CALL findData
        MV (ITEMEND),':'
        POPU F
        CALL itemToVar
        JPC errType
        CALL skipSpaces         ; after the item: ',', or the end of the DATA
        CMP A,','
        JRNZ rd1
        INC X
        JR rd2
rd1:    CMP A,':'
        JRZ rd1a
        CMP A,0
        JPNZ errSyntax
rd1a:   MV A,0
        MV [DATAIN],A
rd2:    MV (DATAPTR),X
        MV X,[READX]
        CALL skipSpaces
        CMP A,','
        JPNZ stmtEnd
        INC X
        JR doRead

; RESTORE [line]: READ from the first DATA (of the line given, or after it).
doRestore:
        CALL skipSpaces
        CALL isDigit
        JRC rs1
        CALL resetData
        JP stmtEnd
rs1:    CALL parseLineNum
        JPC errSyntax
        CALL findLine
        MV [DATALN],Y
        MV BA,3
        ADD Y,BA
        MV (DATAPTR),Y
        MV A,0
        MV [DATAIN],A
        JP stmtEnd

; INPUT ["prompt";] v[,w...]: a line typed, its items (separated by ',')
; into the variables in turn; "?" asks for more when the line has too few,
; and a number that is none asks for the whole line again.
doInput:
        MV Y,X
        DEC Y
        MV [INPSTMT],Y
        MV (OUTDEV),0
        CALL skipSpaces
        CMP A,'"'
        JRNZ ip2
        CALL strLiteral
        CALL putString
        CALL skipSpaces
        CMP A,';'
        JRZ ip1
        CMP A,','
        JPNZ errSyntax
ip1:    INC X
        JR ip3
ip2:    MV A,'?'
        CALL putch
        MV A,' '
        CALL putch
ip3:    MV [INPX],X
        CALL inputLine
ip4:    MV X,[INPX]
        CALL findVar
        MV [INPX],X
        PUSHU F
        MV X,[INTXT]
        CALL skipSpaces
        CMP A,0
        JRNZ ip5
        MV A,'?'                ; the line has run out: more
        CALL putch
        MV A,' '
        CALL putch
        CALL inputLine
        MV X,[INTXT]
ip5:    MV (ITEMEND),0
        POPU F
        CALL itemToVar
        JRC ipRedo
        CALL skipSpaces
        CMP A,','
        JRNZ ip6
        INC X
ip6:    MV [INTXT],X
        MV X,[INPX]
        CALL skipSpaces
        CMP A,','
        JPNZ stmtEnd
        INC X
        MV [INPX],X
        JR ip4
ipRedo: MV X,redoText           ; the prompt again, the whole line anew
        CALL putText
        CALL newline
        MV X,[INPSTMT]
        INC X
        JP doInput
redoText:
        DB '?REDO',0

; A line typed for INPUT into INBUF, 0-ended; INTXT = its start.
inputLine:
        MV (INMODE),1
        CALL readLine
        MV (INMODE),0
        MV X,INBUF
        MV [INTXT],X
        MV BA,0000H
        MV A,(INLEN)
        ADD X,BA
        MV A,0
        MV [X],A
        RET

; ON n GOTO|GOSUB a,b,...: to the n-th line of the list; with no n-th, on
; with the next statement.
doOn:   CALL evalNum
        CALL fpToUIntBig
        MV (MA),BA
        CALL skipSpaces
        MV (ARG1),0
        CMP A,T_GOTO
        JRZ on1
        CMP A,T_GOSUB
        JPNZ errSyntax
        MV (ARG1),1
on1:    INC X
        MV (ARG2),0             ; not found yet
on2:    CALL parseLineNum
        JPC errSyntax
        MV (MB),BA
        MV I,1
        CMPW (MA),I
        JRNZ on3
        MV BA,(MB)
        MV (DIM1),BA
        MV (ARG2),1
on3:    MV I,0
        CMPW (MA),I
        JRZ on4
        MV BA,(MA)
        MV I,1
        SUB BA,I
        MV (MA),BA
on4:    CALL skipSpaces
        CMP A,','
        JRNZ on5
        INC X
        JR on2
on5:    CMP (ARG2),0
        JPZ stmtEnd
        CMP (ARG1),0
        JRZ on6
        CALL pushGosub
on6:    MV BA,(DIM1)
        JP goLine
