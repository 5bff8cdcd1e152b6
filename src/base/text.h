// The two string kinds of the program.
//
// A Text is a byte string in code page 936 (GBK). It ends at its first zero
// byte: functions that produce a Text never put a zero byte inside it.
// Bytes is a byte string that carries its own length and may hold zeros.
// Both are std::string so that they move cheaply between layers; the two
// names tell the reader which one a value is.
#pragma once

#include <string>

namespace qc {

using Text = std::string;
using Bytes = std::string;

}  // namespace qc
