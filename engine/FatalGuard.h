// The outermost frame of a program: an exception nothing else caught ends the program with one
// line on stderr and a non-zero status, instead of std::terminate's abort and core dump.
//
//   int main(int argc, char** argv) { return eng::RunMain("ludo", [&] { return Run(argc, argv); }); }
#pragma once

#include <cstdio>
#include <exception>

namespace eng {

template <class F>
int RunMain(const char* program, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: fatal: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: fatal: an exception that is not a std::exception\n", program);
  }
  return 1;
}

}  // namespace eng
