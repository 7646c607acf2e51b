; VORNA BASIC, the built-in firmware: its main source. It takes in the
; parts in the order they are assembled (the system and the screen, the
; editor, the program lines, running, expressions, numbers, strings, DATA
; and INPUT, the functions of numbers, graphics, files, LIST); the build
; adds the font table made from font5x7.txt after them (font_table.cmake).

        INCLUDE "10_system.asm"
        INCLUDE "20_editor.asm"
        INCLUDE "30_program.asm"
        INCLUDE "40_run.asm"
        INCLUDE "50_expr.asm"
        INCLUDE "60_float.asm"
        INCLUDE "65_strings.asm"
        INCLUDE "66_data.asm"
        INCLUDE "67_math.asm"
        INCLUDE "68_graphics.asm"
        INCLUDE "69_files.asm"
        INCLUDE "70_list.asm"
        INCLUDE "90_pending.asm"
