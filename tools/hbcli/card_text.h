// The card exports' texts (JSON and failure texts in GBK) as the terminal
// shows them: converted to the locale's encoding on Linux (UTF-8 when the
// locale names plain ASCII), written as UTF-16 to a Windows console, and as
// UTF-8 into a Windows file or pipe. raw: the library's bytes unchanged.
#pragma once

#include <cstdio>
#include <string>

void card_text_print(std::FILE *f, const std::string &gbk, bool raw);
// The text converted as card_text_print would write it to a file.
std::string card_text_convert(const std::string &gbk);
