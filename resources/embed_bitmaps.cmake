# Build step (cmake -P): writes the generated source that carries the seven BMP files as byte arrays.
# Inputs: -DOUTPUT=<generated .cpp> -DBITMAP_LIST=<bitmaps.cmake>
include(${BITMAP_LIST})

set(body "")
set(table "")
set(checks "")
list(LENGTH TAMBERLOW_BITMAP_IDS count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET TAMBERLOW_BITMAP_IDS ${i} id)
  list(GET TAMBERLOW_BITMAP_NAMES ${i} name)
  list(GET TAMBERLOW_BITMAP_PATHS ${i} path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # 24 bytes a line (48 hex digits; CMake regexes have no repeat counts).
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  get_filename_component(file ${path} NAME)
  string(APPEND body "// ${file}, ${size} bytes\nconst unsigned char ${name}Bytes[${size}] = {\n${hex}\n};\n\n")
  string(APPEND table "    {${name}, ${name}Bytes, sizeof ${name}Bytes},\n")
  string(APPEND checks "static_assert(${name} == ${id}, \"bitmaps.cmake and resource_ids.h disagree\");\n")
endforeach()

set(text "// GENERATED FILE, do not edit: written by resources/embed_bitmaps.cmake from resources/*.bmp.\n")
string(APPEND text "#include \"resources/embedded_bitmaps.h\"\n#include \"resources/resource_ids.h\"\n\n${checks}\nnamespace {\n\n${body}")
string(APPEND text "const EmbeddedBitmap kEmbeddedBitmaps[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND text "const EmbeddedBitmap* findEmbeddedBitmap(int id) {\n")
string(APPEND text "    for (const EmbeddedBitmap& bitmap : kEmbeddedBitmaps)\n")
string(APPEND text "        if (bitmap.id == id) return &bitmap;\n")
string(APPEND text "    return nullptr;\n}\n")

file(WRITE ${OUTPUT} "${text}")
