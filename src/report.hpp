// The reporter and its events are public; the tree includes them by this name.
#pragma once

#include "mavpack/report.hpp"
