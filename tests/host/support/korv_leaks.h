// The end-to-end tests' closing check: nothing the plug-in took is left open.
#pragma once

#include <gtest/gtest.h>

#include "host/harness.h"

namespace korv::test {

inline void expectClean(const korv::host::Host& host) {
    const korv::host::LeakReport leaks = host.leaks();
    EXPECT_TRUE(leaks.clean()) << leaks.text();
}

}  // namespace korv::test
