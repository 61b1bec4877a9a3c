#pragma once

#include <cstddef>
#include <cstdint>

class UserProgram;

// Compares `length` bytes that a board read back with the image's bytes from `imageAddress`;
// a difference is failure 20 ("Data validation failure.") from `function`, whose detail names
// the first differing address (in the image) and both values.
void CheckReadBack(const UserProgram& image, std::uint64_t imageAddress, const std::uint8_t* read,
                   std::size_t length, const char* function);
