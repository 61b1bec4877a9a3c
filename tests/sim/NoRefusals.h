#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The rule of every test on simulated boards: a board that refused something the test did not
// provoke on purpose fails the test, since a real board would have refused it too.
inline void ExpectNoRefusals(const std::vector<std::string>& refusals)
{
    std::string text;
    for (const std::string& refusal : refusals) {
        text += "\n  " + refusal;
    }
    EXPECT_TRUE(refusals.empty()) << "the simulated boards refused:" << text;
}
