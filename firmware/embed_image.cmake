# Writes a C++ source file that holds the bytes of the demo firmware image.
#   cmake -DIMAGE=s3.rom -DOUT=demo_firmware_image.cpp -P embed_image.cmake

foreach(var IMAGE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_image.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(name "${IMAGE}" NAME)
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" digits)
if(NOT digits EQUAL 524288)
  math(EXPR size "${digits} / 2")
  message(FATAL_ERROR "${IMAGE}: ${size} bytes, not the 262144 of a system ROM")
endif()
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
# 16 bytes to a line.
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "    \\1\n" bytes "${bytes}")

file(WRITE "${OUT}.tmp"
  "// Made by the build from ${name} (firmware/embed_image.cmake); not edited by hand.\n"
  "#include \"firmware/demo_firmware.h\"\n"
  "\n"
  "namespace vorna {\n"
  "\n"
  "namespace {\n"
  "\n"
  "const uint8_t image[demoFirmwareSize] = {\n"
  "${bytes}"
  "};\n"
  "\n"
  "}  // namespace\n"
  "\n"
  "std::span<const uint8_t> demoFirmwareImage() { return image; }\n"
  "\n"
  "}  // namespace vorna\n")
file(RENAME "${OUT}.tmp" "${OUT}")
