#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class UserProgram;

// The bits a chip keeps of the byte at an image address (0xFF: all of them); the others read
// back as the chip makes them and are not compared.
using KeptBits = std::function<std::uint8_t(std::uint64_t address)>;

// Compares `length` bytes that a board read back with the image's bytes from `imageAddress`;
// a difference in the kept bits is failure 20 ("Data validation failure.") from `function`,
// whose detail names the first differing address (in the image) and both values.
void CheckReadBack(const UserProgram& image, std::uint64_t imageAddress, const std::uint8_t* read,
                   std::size_t length, const char* function, const KeptBits& kept = {});
