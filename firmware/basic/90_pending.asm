; ============================================================ not yet there
; Statements and functions this firmware does not have yet: their tokens
; are known, and using them is a syntax error.

