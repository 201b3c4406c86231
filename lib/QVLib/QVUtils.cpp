/*
 * Keeps the details of a failed check in globals before throwing, so whoever catches the bare int
 * can still read them.
 */
#include "lib/QVLib/QVUtils.h"

#include <cstdio>

namespace QVLib {

int AssertLine = 0;
const char* AssertFile = nullptr;
char AssertDetail[192] = "";

void ThrowIfErr(int error) {
    if (error != 0) throw error;
}

void FailCheck(int line, const char* file, const char* detail) {
    AssertLine = line;
    AssertFile = file;
    std::snprintf(AssertDetail, sizeof AssertDetail, "%s", detail ? detail : "");
    throw kAssertError;
}

}  // namespace QVLib
