#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts a program on its own, outliving the caller, with each argument
// passed whole (no shell). 0, or why it could not start: ENOENT where
// there is no such program, else EACCES.
int StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments);

// A program's full path: itself when it has a folder, else from the PATH;
// "" when none is found.
std::string FindProgram(const std::string& name);

// What the user is told when a program did not start.
std::string StartErrorText(const std::string& program, int error);

}  // namespace platform
