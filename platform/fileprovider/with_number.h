#pragma once
// Text followed by a decimal number, built by appending: GCC 12 at -O3
// warns falsely (-Wrestrict) about "text" + std::to_string(n).

#include <string>

namespace fp {

inline std::string withNumber(const char* text, long long n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

}  // namespace fp
