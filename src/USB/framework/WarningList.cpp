#include "USB/framework/WarningList.h"

std::vector<Warning> WarningList;

void AddWarning(int code, const std::string& text)
{
    WarningList.push_back({code, text});
}
