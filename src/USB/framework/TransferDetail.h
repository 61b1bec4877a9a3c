#pragma once

#include <cstddef>
#include <string>

#include "USB/framework/BusStatus.h"

// What went wrong with one transfer, as the detail of a failure: "no reply within 5000 ms",
// "reply of 3 bytes, expected 64", "board removed". `read` tells a reply from data sent to the
// board; `asked` is the byte count the transfer was for. Empty when the transfer moved all of it.
std::string TransferDetail(const TransferResult& result, bool read, std::size_t asked,
                           int timeoutMs);
