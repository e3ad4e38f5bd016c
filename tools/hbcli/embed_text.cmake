# cmake -DIN=help.txt -DOUT=help_text.h -P embed_text.cmake: the help text as
# one C string, so --help, the man page and the README share one source.
file(READ ${IN} text)
file(WRITE ${OUT} "// Made from help.txt at build time.\n#pragma once\ninline constexpr const char hbcli_help_text[] = R\"hbcli_help(${text})hbcli_help\";\n")
