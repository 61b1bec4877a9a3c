#pragma once

// libsystemd, opened on the first sd-bus call: only the Bluetooth features use D-Bus, and a run
// without them (a conversion, a board listing) saves loading the library and the six it needs
// (about 1 MiB of memory and their start-up time). SdBusLibrary.cpp defines, for this program
// alone, the sd-bus calls the program makes; each finds its function in the library.
class SdBusLibrary {
public:
    // The library's function `name`; null when libsystemd.so.0 or the function is missing.
    static void* Function(const char* name);
};
