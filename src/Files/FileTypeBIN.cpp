#include "Files/FileTypeBIN.h"

#include <algorithm>
#include <memory>

#include "Files/AtomicFileWriter.h"
#include "Files/InputFile.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace {
constexpr uint64_t kPieceSize = uint64_t{256} << 10;
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
}  // namespace

FileTypeBIN::FileTypeBIN(std::string name, ProgressSink& sink) : FileType(std::move(name), sink) {}

void FileTypeBIN::Load(UserProgram& image)
{
    InputFile file;
    if (!file.Open(fileName)) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Load", Detail("cannot open: " + file.Error()));
    }
    // Byte i lands at address i, so a file past 4 GiB cannot be placed.
    if (file.Size() > kAddressSpaceEnd) {
        CORVANE_FAIL_DETAIL(53, "FileTypeBIN::Load", Detail("larger than the 4 GiB address space"));
    }
    image.ExpectBytes(file.Size());
    const size_t capacity = static_cast<size_t>(std::min<uint64_t>(kPieceSize, file.Size() + 1));
    const auto piece = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    uint64_t address = 0;
    while (const size_t count = file.Read(piece.get(), capacity)) {
        if (count > kAddressSpaceEnd - address) {
            CORVANE_FAIL_DETAIL(53, "FileTypeBIN::Load",
                                Detail("larger than the 4 GiB address space"));
        }
        image.WriteBytes(piece.get(), count, static_cast<uint32_t>(address));
        address += count;
    }
    if (file.Failed()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Load", Detail("cannot read: " + file.Error()));
    }
}

void FileTypeBIN::Save(const UserProgram& image)
{
    const auto& blocks = image.Blocks();
    if (blocks.empty()) {
        CORVANE_FAIL_DETAIL(18, "FileTypeBIN::Save", Detail("the image holds no data to save"));
    }
    AtomicFileWriter out(fileName);
    if (!out.IsOpen()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Save", Detail(out.Error()));
    }
    uint64_t next = blocks.front()->start;
    for (const auto& block : blocks) {
        out.Fill(0xFF, block->start - next);
        out.Write(block->data(), static_cast<size_t>(block->length));
        next = block->end();
    }
    if (!out.Commit()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeBIN::Save", Detail(out.Error()));
    }
}
