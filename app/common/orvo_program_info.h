// The two questions every program answers without starting: "--help" and "--version". Plain C++
// with no Qt, so a program can answer before it sets up anything (no window, no display needed).
#pragma once

#include <cstdio>
#include <optional>

// The project's one version, set in the top CMakeLists.txt.
const char* orvoProjectVersion();

// When argv holds the program and exactly one argument, "--help" or "--version", writes the usage
// or "<name> <version>" and a newline to out and answers the exit code (0, or 1 when out cannot
// be written). Any other command line answers nothing and is the program's as before.
std::optional<int> orvoAnswerProgramInfo(int argc, const char* const* argv, const char* name, const char* usage,
                                         std::FILE* out = stdout);
