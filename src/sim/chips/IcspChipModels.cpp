/*
 * Holds the constant tables that describe the supported PIC16 and PIC18 chips, and looks a chip up
 * in them by name. The flag sets and configuration byte arrays at the top are shared by the rows
 * of related chips. A compile-time check ties each PIC18 row's blank bytes to its implemented
 * bits. The lookups return pointers into these static tables, so a result stays valid for the
 * whole run and must not be freed.
 */
#include "sim/chips/IcspChipModels.h"

#include <algorithm>

#include "scripts/AsciiCase.h"

namespace {

using M = IcspChipModels;
using W = M::Pic16Write;
using E = M::Pic18Erase;

// With kBulkByBegin, 0x09 and 0x0B only arm an erase, which the next 0x08 carries out; 0x1F erases
// the whole chip at once.
constexpr unsigned k87xA = M::kChipErase | M::kBulkByBegin | M::kExternalProgram | M::kEnd17;
constexpr unsigned k88 = M::kChipErase | M::kBulkByBegin | M::kExternalProgram | M::kEnd17;
constexpr unsigned k6xx = M::kExternalProgram | M::kEnd0A;
// Has no kChipErase, so a bulk erase of program memory with the address in configuration memory is
// what clears the configuration words and the protection.
constexpr unsigned k88x = M::kExternalProgram | M::kEnd0A | M::kRowErase;
// The set of k88x plus 0x16, which brings the address back to 0 without leaving programming mode.
constexpr unsigned kEnhanced = M::kExternalProgram | M::kEnd0A | M::kRowErase | M::kResetAddress;

// Rows are positional, in the order of the Pic16 fields: the 16F88 has 4096 words, 256 EEPROM
// bytes, 2 configuration words and 4 latches, programs in 1000 us and erases in 8000 us. The latch
// count must be a power of two, because SimulatedPic16Chip masks addresses with that count less
// one. The low bits of a device id stay clear, as the revision is ORed into them.
constexpr M::Pic16 kPic16[] = {
    {"16F877A", 0x0E20, 8192, 256, 1, 0x2000, 8, W::EraseProgram, k87xA, 8000, 8000},
    {"16F876A", 0x0E00, 8192, 256, 1, 0x2000, 8, W::EraseProgram, k87xA, 8000, 8000},
    {"16F874A", 0x0E60, 4096, 128, 1, 0x2000, 8, W::EraseProgram, k87xA, 8000, 8000},
    {"16F873A", 0x0E40, 4096, 128, 1, 0x2000, 8, W::EraseProgram, k87xA, 8000, 8000},
    {"16F88", 0x0760, 4096, 256, 2, 0x2000, 4, W::RowErase, k88, 1000, 8000},
    {"16F87", 0x0720, 4096, 256, 2, 0x2000, 4, W::RowErase, k88, 1000, 8000},
    {"16F628A", 0x1060, 2048, 128, 1, 0x2000, 1, W::ProgramOnly, 0, 4000, 6000},
    {"16F648A", 0x1100, 4096, 256, 1, 0x2000, 1, W::ProgramOnly, 0, 4000, 6000},
    {"16F627A", 0x1040, 1024, 128, 1, 0x2000, 1, W::ProgramOnly, 0, 4000, 6000},
    {"16F84A", 0x0560, 1024, 64, 1, 0x2000, 1, W::EraseProgram, M::kBulkByBegin, 8000, 10000},
    {"16F886", 0x2060, 8192, 256, 2, 0x2000, 8, W::ProgramOnly, k88x, 2500, 6000},
    {"16F887", 0x2080, 8192, 256, 2, 0x2000, 8, W::ProgramOnly, k88x, 2500, 6000},
    {"16F690", 0x1400, 4096, 256, 1, 0x2000, 4, W::ProgramOnly, k88x, 2500, 6000},
    {"12F675", 0x0FC0, 1024, 128, 1, 0x2000, 1, W::ProgramOnly, k6xx, 2500, 8000},
    {"12F629", 0x0F80, 1024, 128, 1, 0x2000, 1, W::ProgramOnly, k6xx, 2500, 8000},
    {"12F683", 0x0460, 2048, 256, 1, 0x2000, 4, W::ProgramOnly, k88x, 2500, 6000},
    {"16F1827", 0x27A0, 4096, 256, 2, 0x8000, 8, W::ProgramOnly, kEnhanced, 2500, 5000},
    {"16F1826", 0x2780, 2048, 256, 2, 0x8000, 8, W::ProgramOnly, kEnhanced, 2500, 5000},
    {"16F1937", 0x2380, 8192, 256, 2, 0x8000, 8, W::ProgramOnly, kEnhanced, 2500, 5000},
    {"16F1938", 0x23A0, 16384, 256, 2, 0x8000, 8, W::ProgramOnly, kEnhanced, 2500, 5000},
};

// Blank configuration bytes per family (0x300000-0x30000D) and the bytes implemented.
constexpr std::array<std::uint8_t, 14> kUsbBlank = {0x00, 0x05, 0x1F, 0x1F, 0x00, 0x83, 0x85,
                                                    0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// Differs from kUsbBlank only in byte 1, 0x300001: 0x07 instead of 0x05.
constexpr std::array<std::uint8_t, 14> k2520Blank = {0x00, 0x07, 0x1F, 0x1F, 0x00, 0x83, 0x85,
                                                     0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// Bytes 8, 10 and 12 have six bits set here, 0x3F, where k2520Blank has four, 0x0F; byte 5 is 0x82
// instead of 0x83.
constexpr std::array<std::uint8_t, 14> k2685Blank = {0x00, 0x07, 0x1F, 0x1F, 0x00, 0x82, 0x85,
                                                     0x00, 0x3F, 0xC0, 0x3F, 0xE0, 0x3F, 0x40};
// Differs from k2520Blank in bytes 1, 3 and 5.
constexpr std::array<std::uint8_t, 14> kK22Blank = {0x00, 0x25, 0x1F, 0x3F, 0x00, 0xBF, 0x85,
                                                    0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
constexpr std::array<std::uint8_t, 14> kK50Blank = {0x00, 0x25, 0x5F, 0x3F, 0x00, 0xD3, 0x85,
                                                    0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// The same as kK50Blank but for bytes 8, 10 and 12, which have two bits, 0x03, instead of four.
// k24K50Bits follows kK50Bits in the same way, so a change to one pair usually concerns the other.
constexpr std::array<std::uint8_t, 14> k24K50Blank = {0x00, 0x25, 0x5F, 0x3F, 0x00, 0xD3, 0x85,
                                                      0x00, 0x03, 0xC0, 0x03, 0xE0, 0x03, 0x40};
constexpr std::array<std::uint8_t, 14> kXx2Blank = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85,
                                                    0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// The bits implemented, from the chips' configuration register maps (CONFIG1L to CONFIG7H;
// 0x300004 and 0x300007 have none).
constexpr std::array<std::uint8_t, 14> kUsbBits = {0x3F, 0xCF, 0x3F, 0x1F, 0x00, 0x87, 0xE5,
                                                   0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// Byte 0 is 0 here, unlike in kUsbBits, so 0x300000 takes no write on these chips.
constexpr std::array<std::uint8_t, 14> k2520Bits = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x87, 0xC5,
                                                    0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
constexpr std::array<std::uint8_t, 14> k2685Bits = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x86, 0xF5,
                                                    0x00, 0x3F, 0xC0, 0x3F, 0xE0, 0x3F, 0x40};
constexpr std::array<std::uint8_t, 14> kK22Bits = {0x00, 0xFF, 0x1F, 0x3F, 0x00, 0xBF, 0xC5,
                                                   0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
constexpr std::array<std::uint8_t, 14> kK50Bits = {0x3B, 0xEF, 0x5F, 0x3F, 0x00, 0xD3, 0xE5,
                                                   0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
constexpr std::array<std::uint8_t, 14> k24K50Bits = {0x3B, 0xEF, 0x5F, 0x3F, 0x00, 0xD3, 0xE5,
                                                     0x00, 0x03, 0xC0, 0x03, 0xE0, 0x03, 0x40};
// Equal to kXx2Blank byte for byte: on these chips every implemented bit reads 1 after an erase.
constexpr std::array<std::uint8_t, 14> kXx2Bits = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85,
                                                   0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

// Rows are positional, in the order of the Pic18 fields: the 18F2520 has 0x8000 flash bytes, 256
// EEPROM bytes and a 32-byte write buffer, and needs a 1000 us configuration pulse followed by 100
// us low. The last two entries must come from the same family, blank bytes first; swapping them
// fails the check below wherever a chip has bits that do not read 1 when blank.
constexpr M::Pic18 kPic18[] = {
    {"18F4455", 0x1220, 0x6000, 256, 32, E::Family2xxx, 1000, 100, kUsbBlank, kUsbBits},
    {"18F2455", 0x1260, 0x6000, 256, 32, E::Family2xxx, 1000, 100, kUsbBlank, kUsbBits},
    {"18F2550", 0x1240, 0x8000, 256, 32, E::Family2xxx, 1000, 100, kUsbBlank, kUsbBits},
    {"18F4550", 0x1200, 0x8000, 256, 32, E::Family2xxx, 1000, 100, kUsbBlank, kUsbBits},
    {"18F24K50", 0x5C60, 0x4000, 256, 64, E::FamilyK, 5000, 200, k24K50Blank, k24K50Bits},
    {"18F25K50", 0x5C20, 0x8000, 256, 64, E::FamilyK, 5000, 200, kK50Blank, kK50Bits},
    {"18F45K50", 0x5C00, 0x8000, 256, 64, E::FamilyK, 5000, 200, kK50Blank, kK50Bits},
    {"18F2520", 0x1100, 0x8000, 256, 32, E::Family2xxx, 1000, 100, k2520Blank, k2520Bits},
    {"18F4520", 0x1080, 0x8000, 256, 32, E::Family2xxx, 1000, 100, k2520Blank, k2520Bits},
    {"18F2620", 0x0C80, 0x10000, 1024, 64, E::Family2xxx, 1000, 100, k2520Blank, k2520Bits},
    {"18F4620", 0x0C00, 0x10000, 1024, 64, E::Family2xxx, 1000, 100, k2520Blank, k2520Bits},
    {"18F2685", 0x2720, 0x18000, 1024, 64, E::Family2xxx, 1000, 100, k2685Blank, k2685Bits},
    {"18F4685", 0x2760, 0x18000, 1024, 64, E::Family2xxx, 1000, 100, k2685Blank, k2685Bits},
    {"18F25K22", 0x5540, 0x8000, 256, 64, E::FamilyK, 5000, 200, kK22Blank, kK22Bits},
    {"18F45K22", 0x5500, 0x8000, 256, 64, E::FamilyK, 5000, 200, kK22Blank, kK22Bits},
    {"18F26K22", 0x5440, 0x10000, 1024, 64, E::FamilyK, 5000, 200, kK22Blank, kK22Bits},
    {"18F46K22", 0x5400, 0x10000, 1024, 64, E::FamilyK, 5000, 200, kK22Blank, kK22Bits},
    {"18F252", 0x0400, 0x8000, 256, 8, E::FamilyXx2, 1000, 100, kXx2Blank, kXx2Bits},
    {"18F452", 0x0420, 0x8000, 256, 8, E::FamilyXx2, 1000, 100, kXx2Blank, kXx2Bits},
};

// An erased chip reads no bit that the chip does not implement.
constexpr bool BlanksFitTheirBits()
{
    for (const M::Pic18& model : kPic18) {
        for (std::size_t i = 0; i < model.blankConfig.size(); ++i) {
            // Any bit left over is set in the blank value but not implemented. For byte 1 of the
            // 18F2520, 0x07 & ~0xCF is 0 and passes; a blank of 0x17 would leave 0x10 and fail.
            if ((model.blankConfig[i] & ~model.configBits[i]) != 0) {
                return false;
            }
        }
    }
    return true;
}
// Stops the build on a bad row. It finds only surplus blank bits: a blank byte with too few bits
// set still passes.
static_assert(BlanksFitTheirBits());

// Searches linearly and compares whole names, so "18f2520" finds the 18F2520 but "2520" finds
// nothing. The end iterator must be tested before it is dereferenced, hence the explicit null.
template <class Model>
const Model* FindIn(std::span<const Model> models, std::string_view name)
{
    const auto it = std::find_if(models.begin(), models.end(), [name](const Model& model) {
        return AsciiCase::Equal(model.name, name);
    });
    return it == models.end() ? nullptr : &*it;
}

}  // namespace

std::span<const IcspChipModels::Pic16> IcspChipModels::Pic16Chips() { return kPic16; }

std::span<const IcspChipModels::Pic18> IcspChipModels::Pic18Chips() { return kPic18; }

const IcspChipModels::Pic16* IcspChipModels::FindPic16(std::string_view name)
{
    // The element type of the span selects the Model, and with it the table searched: the name of
    // a PIC18 gives null here.
    return FindIn(Pic16Chips(), name);
}

const IcspChipModels::Pic18* IcspChipModels::FindPic18(std::string_view name)
{
    return FindIn(Pic18Chips(), name);
}
