#include <iostream>
#include <string>
#include <vector>

#include "CCorvanev3App.h"
#include "ProgramFolder.h"

int main(int argc, char** argv)
{
    CCorvanev3App app(RunningExecutablePath(argc > 0 ? argv[0] : nullptr), std::cout, std::cerr);
    return app.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
