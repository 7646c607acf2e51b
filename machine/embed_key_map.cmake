# Writes a C++ source file that holds the text of the keyboard map.
#   cmake -DMAP=keyboard_map.txt -DOUT=keyboard_map_text.cpp -P embed_key_map.cmake

foreach(var MAP OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_key_map.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${MAP}" text)
string(FIND "${text}" ")keymap\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${MAP} holds the text )keymap\" that ends the embedded string")
endif()
file(WRITE "${OUT}.tmp"
  "// Made by the build from keyboard_map.txt (machine/embed_key_map.cmake); not edited by hand.\n"
  "#include \"machine/key_map.h\"\n"
  "\n"
  "namespace vorna {\n"
  "\n"
  "std::string_view KeyMap::builtInText() {\n"
  "    static constexpr const char text[] = R\"keymap(${text})keymap\";\n"
  "    return std::string_view(text, sizeof text - 1);\n"
  "}\n"
  "\n"
  "}  // namespace vorna\n")
file(RENAME "${OUT}.tmp" "${OUT}")
