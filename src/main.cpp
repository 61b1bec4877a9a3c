#include <cstdio>
#include <cstring>

#include "USB/CorvaneException.h"

int main(int argc, char** argv)
{
    LastFailureCode = 0;
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(GetVersionString().c_str());
        return 0;
    }
    return LastFailureCode;
}
