// tarnwave --rewrite INPUT OUTPUT: reads a document as the window would and
// writes it again with the document writer.
#pragma once

#include <iosfwd>
#include <string>

// Returns the exit status: 0 written; 1 when the input cannot be read, is not
// a document or is too new, or the output cannot be written (the message goes
// to `messages`, standard error when none).
int RunRewrite(const std::string& input, const std::string& output, std::ostream* messages = nullptr);
