set(hex "")
set(total 0)
foreach(f IN LISTS FILES)
  file(READ ${f} content HEX)
  string(LENGTH "${content}" n)
  math(EXPR total "${total} + ${n} / 2")
  string(APPEND hex "${content}")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${FILES}\n#include <string_view>\nnamespace ${NS} {\n"
     "static const char data_[] = {${bytes} 0};\n"
     "extern const std::string_view ${SYMBOL};\n"
     "const std::string_view ${SYMBOL}{data_, ${total}};\n}\n")
