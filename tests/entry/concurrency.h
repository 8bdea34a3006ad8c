// The calls of the concurrency test and its run, shared by the Linux test
// (concurrency_test.cpp) and the Windows one (tests/windows/concurrency_driver.cpp),
// which load the modules and start the threads each their own way.
//
// Eight threads call the modules at once, 200 calls per thread and module,
// each on its own inputs (some of them bad, so that errors leave the module
// on several threads too), and every outcome is compared bit for bit with
// that of the same call made on one thread beforehand.
#pragma once
#include <functional>
#include <vector>

#include "tests/testhost/testhost.h"

// Runs body(t) on n threads at once, t = 0..n-1, and waits for them all.
using RunThreads = void (*)(int n, const std::function<void(int)>& body);

// entry[m] is the entry point of moduleNames()[m] (tests/support/modules.h),
// or null for a module that the platform does not have. Prints a summary;
// returns the exit code.
int runConcurrencyTest(const std::vector<thMexFunction>& entry, RunThreads runThreads);
