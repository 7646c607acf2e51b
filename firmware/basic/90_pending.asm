; ============================================================ not yet there
; Statements and functions this firmware does not have yet: their tokens
; are known, and using them is a syntax error.

doInput   EQU errSyntax
doDim     EQU errSyntax
doRead    EQU errSyntax
doRestore EQU errSyntax
doOn      EQU errSyntax
doPset    EQU errSyntax
doPreset  EQU errSyntax
doLine    EQU errSyntax
doDelete  EQU errSyntax
doRenum   EQU errSyntax
doSave    EQU errSyntax
doLoad    EQU errSyntax
fnSin     EQU errSyntax
fnCos     EQU errSyntax
fnTan     EQU errSyntax
fnAtn     EQU errSyntax
fnLn      EQU errSyntax
fnLog     EQU errSyntax
fnExp     EQU errSyntax
fnRnd     EQU errSyntax
fnLen     EQU errSyntax
fnLeft    EQU errSyntax
fnRight   EQU errSyntax
fnMid     EQU errSyntax
fnChr     EQU errSyntax
fnAsc     EQU errSyntax
fnVal     EQU errSyntax
fnStr     EQU errSyntax
fnInkey   EQU errSyntax
fnTime    EQU errSyntax
fnDate    EQU errSyntax
fnPoint   EQU errSyntax
letString EQU errType
loadString EQU errType
strCmp    EQU errType
strJoin   EQU errType
