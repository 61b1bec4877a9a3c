/*
 * Appends findings to a list that each thread holds separately.
 */
#include "USB/framework/WarningList.h"

thread_local std::vector<Warning> WarningList;

void AddWarning(int code, const std::string& text)
{
    WarningList.push_back({code, text});
}
