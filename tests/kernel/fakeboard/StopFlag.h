#pragma once

#include <csignal>

// Set by SIGTERM and SIGINT: the bridges end their loop, unplug the board and save its memories.
inline volatile std::sig_atomic_t stopRequested = 0;
