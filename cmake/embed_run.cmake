set(hex "")
set(total 0)
foreach(f IN LISTS FILES)
  file(READ ${f} content HEX)
  string(LENGTH "${content}" n)
  math(EXPR total "${total} + ${n} / 2")
  string(APPEND hex "${content}")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${DIR}/${NAME}.cpp "// Generated from ${FILES}\n#include \"${NAME}.h\"\nnamespace ${NS} {\n"
     "static const char data_[] = {${bytes} 0};\n"
     "const std::string_view ${SYMBOL}{data_, ${total}};\n}\n")
# The header changes only with the symbol: written through a copy that leaves an unchanged file
# alone, so editing a script recompiles the generated source, not every user of the header.
file(WRITE ${DIR}/${NAME}.h.new "// Generated; do not edit.\n#pragma once\n#include <string_view>\n"
     "namespace ${NS} {\nextern const std::string_view ${SYMBOL};\n}\n")
configure_file(${DIR}/${NAME}.h.new ${DIR}/${NAME}.h COPYONLY)
file(REMOVE ${DIR}/${NAME}.h.new)
