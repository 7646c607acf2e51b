; ============================================================ not yet there
; Statements and functions this firmware does not have yet: their tokens
; are known, and using them is a syntax error.

doPset    EQU errSyntax
doPreset  EQU errSyntax
doLine    EQU errSyntax
doDelete  EQU errSyntax
doRenum   EQU errSyntax
doSave    EQU errSyntax
doLoad    EQU errSyntax
fnPoint   EQU errSyntax
