#pragma once

// Fakes for the on-access units: the scriptable scanner of the engine test kit, a log capture
// and the wait helper.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "ovrcorp/avcore/tests/FakeScanner.h"

namespace fmtest {

using namespace std::chrono_literals;

using AvCoreTest::Factory;
using AvCoreTest::FakeScanner;
using AvCoreTest::Script;
using AvCoreTest::Verdict;

using korvelav::testing::LogCapture;

using korvelav::testing::Eventually;

}  // namespace fmtest
