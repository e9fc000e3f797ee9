// Every test helper at once, for tests that use several: scratch
// directories, fixture planes, running the tool, expected texts and
// injected faults.
#pragma once

#include "expected_text.hpp"
#include "fault_hook.hpp"
#include "fixtures.hpp"
#include "scratch.hpp"
#include "tool_runner.hpp"
