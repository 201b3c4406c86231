// The image library's failure model: host error codes and violated preconditions both leave an
// operation as an int exception; nothing in the library returns a status.
#pragma once

namespace QVLib {

// The int thrown for every failed check.
inline constexpr int kAssertError = 999;

// Record of the most recent failed check. Written on the calling thread only; nothing reads it
// back except diagnostics and tests. AssertDetail says what failed when the check knows more
// than its line (the dispatcher names the operation and the element type).
extern int AssertLine;
extern const char* AssertFile;
extern char AssertDetail[192];

// Returns when error is 0; otherwise throws error as an int (517 for a user cancel).
void ThrowIfErr(int error);

// Records line, file and a detail text (truncated to fit) and throws the int 999.
[[noreturn]] void FailCheck(int line, const char* file, const char* detail);

// Returns when condition holds; otherwise records line and file, clears the detail and throws
// the int 999.
inline void _Assert(bool condition, int line, const char* file) {
    if (!condition) FailCheck(line, file, "");
}

}  // namespace QVLib
