/*
 * Copies raw bytes between a file and the image, with the base address as the only placement
 * information. Load reads pieces of up to 256 KiB and writes them at rising addresses from the
 * base. Save walks the blocks in order, pads the gaps between them and replaces the target only in
 * the final Commit. Code after a CORVANE_FAIL_DETAIL relies on it not returning.
 */
#include "Files/FileTypeBIN.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Files/AtomicFileWriter.h"
#include "Files/InputFile.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace {
constexpr uint64_t kPieceSize = uint64_t{256} << 10;
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
}  // namespace

std::string FileTypeBIN::StartText(const UserProgram& image)
{
    return "The binary file starts at address " + AddressText(StartAddress(image)) + ".";
}

uint64_t FileTypeBIN::StartAddress(const UserProgram& image)
{
    // A base that was set wins over the first block's start, just as in Save.
    if (image.binaryBase) {
        return *image.binaryBase;
    }
    return image.Blocks().empty() ? 0 : image.Blocks().front()->start;
}

std::string FileTypeBIN::AddressText(uint64_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

FileTypeBIN::FileTypeBIN(std::string name, ProgressSink& sink) : FileType(std::move(name), sink) {}

void FileTypeBIN::Load(UserProgram& image)
{
    InputFile file;
    if (!file.Open(fileName)) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Load", Detail("cannot open: " + file.Error()));
    }
    // Byte i lands at address base + i, so a file past the 4 GiB address space cannot be placed.
    const uint64_t base = image.binaryBase.value_or(0);
    // With base 0xFFFFFF00, for example, only 256 bytes fit.
    if (file.Size() > kAddressSpaceEnd - base) {
        CORVANE_FAIL_DETAIL(53, "FileTypeBIN::Load",
                            Detail(base == 0 ? std::string("larger than the 4 GiB address space")
                                             : "does not fit below 4 GiB from its base " +
                                                   AddressText(base)));
    }
    image.ExpectBytes(file.Size());
    // The extra byte keeps the buffer from having size 0: an empty file gets 1 byte, a 100-byte
    // file 101.
    const size_t capacity = static_cast<size_t>(std::min<uint64_t>(kPieceSize, file.Size() + 1));
    const auto piece = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    uint64_t address = base;
    while (const size_t count = file.Read(piece.get(), capacity)) {
        // The check above trusts the reported size; this one counts what really arrives, so the
        // cast to 32 bits below cannot wrap.
        if (count > kAddressSpaceEnd - address) {
            CORVANE_FAIL_DETAIL(53, "FileTypeBIN::Load",
                                Detail("larger than the 4 GiB address space"));
        }
        image.WriteBytes(piece.get(), count, static_cast<uint32_t>(address));
        address += count;
    }
    // Read returns 0 at the end of the file and on an error alike; only Failed tells them apart.
    if (file.Failed()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Load", Detail("cannot read: " + file.Error()));
    }
}

void FileTypeBIN::Save(const UserProgram& image)
{
    const auto& blocks = image.Blocks();
    // Checked before the temporary file is created, and front() below needs a block.
    if (blocks.empty()) {
        CORVANE_FAIL_DETAIL(18, "FileTypeBIN::Save", Detail("the image holds no data to save"));
    }
    AtomicFileWriter out(fileName);
    if (!out.IsOpen()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Save", Detail(out.Error()));
    }
    uint64_t next = blocks.front()->start;
    if (image.binaryBase) {
        if (next < *image.binaryBase) {
            CORVANE_FAIL_DETAIL(21, "FileTypeBIN::Save",
                                Detail("data at " + AddressText(next) + " lies below the base " +
                                       AddressText(*image.binaryBase) +
                                       " the binary is to start at"));
        }
        next = *image.binaryBase;
    }
    for (const auto& block : blocks) {
        // With base 0x1000 and a first block at 0x1100 this writes 256 filler bytes; without a
        // base the first count is 0. Blocks must be in address order without overlap, or the
        // unsigned difference would wrap to a huge count.
        out.Fill(0xFF, block->start - next);
        out.Write(block->data(), static_cast<size_t>(block->length));
        next = block->end();
    }
    // The loop checks no write; an error in any of them surfaces here.
    if (!out.Commit()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Save", Detail(out.Error()));
    }
}
