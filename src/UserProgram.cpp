/*
 * Keeps a sparse memory image in sorted blocks and moves bytes between it and files through a
 * format object picked by extension. Writes go through IndexOf, which finds the block or the place
 * for a new one, and MakeBlock, which cuts a new block to fit between its neighbours. Both rely on
 * the blocks staying sorted and free of overlap. The shared hint_ is checked before each use, so a
 * stale value costs only time. blockSize must be valid before a block can be made; Load sets it
 * from requestedBlockSize.
 */
#include "UserProgram.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AddressRanges.h"
#include "BlockArena.h"
#include "Files/FileType.h"
#include "Files/FileTypeBIN.h"
#include "Files/FileTypeHEX.h"
#include "Files/FileTypeS19.h"
#include "USB/framework/CorvaneException.h"

namespace {

// One past the last 32-bit address, held in 64 bits so that a block end of 0x100000000 can be
// compared without wrapping to 0.
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;

// The text after the last '.' of the file-name part, lower-cased (ASCII).
std::string LowerExtension(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.find_last_of('.');
    // A dot in a directory name does not count: "build.v2/image" has its last dot before the name
    // starts and gives an empty extension, which matches no entry of kFormats.
    if (dot == std::string::npos || dot < nameStart) {
        return {};
    }
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

}  // namespace

UserProgram::UserProgram(ProgressSink& progress) : progress_(progress) {}

UserProgram::~UserProgram() = default;

namespace {

// Gives the constructors of the format classes one common function type, so that kFormats can hold
// plain pointers to them.
template <class Format>
std::unique_ptr<FileType> MakeFormat(const std::string& fileName, ProgressSink& progress)
{
    return std::make_unique<Format>(fileName, progress);
}

struct FormatEntry {
    std::string_view extension;  // lower case, without the dot
    std::unique_ptr<FileType> (*make)(const std::string& fileName, ProgressSink& progress);
};

// The formats by extension; the extension is compared in any case.
constexpr FormatEntry kFormats[] = {
    {"hex", &MakeFormat<FileTypeHEX>},
    {"s19", &MakeFormat<FileTypeS19>},
    // The other usual names of S-record files.
    {"srec", &MakeFormat<FileTypeS19>},
    {"s28", &MakeFormat<FileTypeS19>},
    {"s37", &MakeFormat<FileTypeS19>},
    {"mot", &MakeFormat<FileTypeS19>},
    {"bin", &MakeFormat<FileTypeBIN>},
};

}  // namespace

std::unique_ptr<FileType> UserProgram::CreateFileType(const std::string& fileName) const
{
    const std::string extension = LowerExtension(fileName);
    for (const FormatEntry& format : kFormats) {
        if (extension == format.extension) {
            return format.make(fileName, progress_);
        }
    }
    return nullptr;
}

std::string UserProgram::UnrecognisedTypeDetail(const std::string& fileName)
{
    std::string accepted;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        // Yields ".hex, .s19, .srec, .s28, .s37, .mot or .bin", built from the table so that the
        // message follows a change to it.
        accepted += i == 0 ? "" : i + 1 == std::size(kFormats) ? " or " : ", ";
        accepted += '.';
        accepted += kFormats[i].extension;
    }
    return fileName + ": the file name must end in " + accepted + " (any case)";
}

void UserProgram::Load(const std::string& fileName)
{
    const std::unique_ptr<FileType> fileType = CreateFileType(fileName);
    if (!fileType) {
        CORVANE_FAIL_DETAIL(15, "UserProgram::Load", UnrecognisedTypeDetail(fileName));
    }
    // Checked before the image is touched, so failures 15 and 18 need no rollback.
    if (requestedBlockSize < 1 || requestedBlockSize > ProgramBlock::kMaxLength) {
        CORVANE_FAIL(18, "UserProgram::Load");
    }
    // The copy costs nothing for the usual load into an empty image.
    BlockList previousBlocks = CopyBlocks();
    const uint32_t previousBlockSize = blockSize;
    blockSize = static_cast<uint32_t>(requestedBlockSize);
    // The format works on the live image, so a failure part-way can leave new or overwritten
    // blocks behind. The copied blocks, the old block size and a reset hint undo that before the
    // exception goes on to the caller.
    try {
        fileType->Load(*this);
    } catch (...) {
        BlockArena::Expect(0, 0);
        blocks_ = std::move(previousBlocks);
        blockSize = previousBlockSize;
        hint_ = 0;
        throw;
    }
    BlockArena::Expect(0, 0);
}

void UserProgram::ExpectBytes(uint64_t bytes)
{
    // An unusable size is passed over here because this is only a hint; MakeBlock raises failure
    // 18 once a block is really needed.
    if (blockSize < 1 || blockSize > static_cast<uint32_t>(ProgramBlock::kMaxLength)) {
        return;
    }
    // One more block for data that does not start on a block boundary.
    const uint64_t count = std::min(bytes, kAddressSpaceEnd) / blockSize + 1;
    // For 1000 bytes in blocks of 256 the count is 1000 / 256 + 1 = 4.
    try {
        blocks_.reserve(blocks_.size() + static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return;  // the index grows as blocks come, as without the hint
    }
    BlockArena::Expect(static_cast<size_t>(count), sizeof(ProgramBlock) + blockSize);
}

void UserProgram::Save(const std::string& fileName) const
{
    const std::unique_ptr<FileType> fileType = CreateFileType(fileName);
    if (!fileType) {
        CORVANE_FAIL_DETAIL(15, "UserProgram::Save", UnrecognisedTypeDetail(fileName));
    }
    fileType->Save(*this);
}

uint64_t UserProgram::TotalBytes() const
{
    // A full address space holds 2^32 bytes, one more than uint32_t can express.
    uint64_t total = 0;
    for (const auto& block : blocks_) {
        total += block->length;
    }
    return total;
}

size_t UserProgram::UpperBound(uint64_t address) const
{
    const auto it =
        std::upper_bound(blocks_.begin(), blocks_.end(), address,
                         [](uint64_t value, const std::unique_ptr<ProgramBlock>& block) {
                             return value < block->start;
                         });
    return static_cast<size_t>(it - blocks_.begin());
}

// Tries the hinted block, then its successor, and only then searches. `above` is not written when
// the hint succeeds, so callers may use it only when the result is blocks_.size().
size_t UserProgram::IndexOf(uint32_t address, size_t& above) const
{
    if (hint_ < blocks_.size() && blocks_[hint_]->Contains(address)) {
        return hint_;
    }
    if (hint_ + 1 < blocks_.size() && blocks_[hint_ + 1]->Contains(address)) {
        return hint_ + 1;
    }
    // Past the last block (the usual case while a file loads) needs no search.
    above =
        blocks_.empty() || address >= blocks_.back()->end() ? blocks_.size() : UpperBound(address);
    // As blocks are sorted and do not overlap, only the one just before the first that starts
    // above the address can hold it.
    return above > 0 && blocks_[above - 1]->Contains(address) ? above - 1 : blocks_.size();
}

// With blockSize 0x100, address 0x1234 asks for 0x1200 to 0x1300. A lower neighbour ending at
// 0x1210 moves the start there and an upper one starting at 0x1280 cuts the end, leaving 0x70
// bytes with the address at offset 0x24. Neighbours can lie off the grid when they were made with
// another block size. `above` must be the insertion index from IndexOf, or both the clamping and
// the sort order break.
ProgramBlock* UserProgram::MakeBlock(uint32_t address, size_t above, const uint8_t* bytes,
                                     size_t count)
{
    if (blockSize < 1 || blockSize > static_cast<uint32_t>(ProgramBlock::kMaxLength)) {
        CORVANE_FAIL(18, "UserProgram::FindBlock");
    }
    uint64_t start = address - address % blockSize;
    uint64_t end = std::min(start + blockSize, kAddressSpaceEnd);
    if (above > 0) {
        start = std::max(start, blocks_[above - 1]->end());
    }
    if (above < blocks_.size()) {
        end = std::min<uint64_t>(end, blocks_[above]->start);
    }
    const size_t offset = address - start;
    auto block = ProgramBlock::Make(static_cast<uint32_t>(start), static_cast<int32_t>(end - start),
                                    offset, bytes, std::min<uint64_t>(count, end - address));
    ProgramBlock* const made = block.get();
    // Only the owning pointers move in the vector, so block pointers returned earlier stay valid.
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(above), std::move(block));
    hint_ = above;
    return made;
}

ProgramBlock* UserProgram::FindBlock(uint32_t address, bool create, uint32_t* offset)
{
    size_t above = 0;
    const size_t index = IndexOf(address, above);
    ProgramBlock* block = nullptr;
    if (index < blocks_.size()) {
        hint_ = index;
        block = blocks_[index].get();
    } else if (create) {
        block = MakeBlock(address, above, nullptr, 0);
    } else {
        // `offset` stays unwritten on this path, so callers must test the pointer first.
        return nullptr;
    }
    if (offset) {
        *offset = address - block->start;
    }
    return block;
}

void UserProgram::WriteBytes(const uint8_t* data, size_t length, uint32_t address)
{
    // Subtracting avoids an overflow in address + length: at 0xFFFFFFF0, 16 bytes fit and 17 fail
    // with 19, before a range is recorded or a byte stored.
    if (length > kAddressSpaceEnd - address) {
        CORVANE_FAIL(19, "UserProgram::WriteBytes");
    }
    if (writtenRanges) {
        writtenRanges->Add(address, length);
    }
    uint64_t next = address;
    while (length > 0) {
        size_t above = 0;
        const size_t index = IndexOf(static_cast<uint32_t>(next), above);
        const bool found = index < blocks_.size();
        // A new block is made with its bytes, so only the bytes around them are filled.
        ProgramBlock* const block =
            found ? blocks_[index].get()
                  : MakeBlock(static_cast<uint32_t>(next), above, data, length);
        // With 0x100-byte blocks, 0x20 bytes at 0x12F0 split into 0x10 for the block ending at
        // 0x1300 and 0x10 for the next. For a new block this equals the count MakeBlock has
        // already copied, so only a block that existed before needs the memcpy.
        const size_t count = std::min<uint64_t>(length, block->end() - next);
        if (found) {
            hint_ = index;
            std::memcpy(block->data() + (next - block->start), data, count);
        }
        data += count;
        length -= count;
        next += count;
    }
}

// Walks blocks and gaps in turn after a single search, keeping `above` at the first block that
// starts after `next`. With one block at 0x100 to 0x1FF, reading 0x100 bytes from 0x80 first fills
// 0x80 bytes with 0xFF, then moves `above` on and copies the first 0x80 bytes of the block.
void UserProgram::ReadBytes(uint32_t address, uint8_t* out, size_t length) const
{
    uint64_t next = address;
    size_t above = UpperBound(next);
    while (length > 0) {
        size_t count = 0;
        if (above > 0 && blocks_[above - 1]->Contains(next)) {
            const ProgramBlock& block = *blocks_[above - 1];
            count = std::min<uint64_t>(length, block.end() - next);
            std::memcpy(out, block.data() + (next - block.start), count);
        } else {
            // Past the last block the gap has no end, so `length` alone bounds the fill.
            const uint64_t gapEnd = above < blocks_.size() ? blocks_[above]->start : UINT64_MAX;
            count = std::min<uint64_t>(length, gapEnd - next);
            std::memset(out, 0xFF, count);
        }
        out += count;
        length -= count;
        next += count;
        if (above < blocks_.size() && next >= blocks_[above]->start) {
            ++above;
        }
    }
}

void UserProgram::ClearBlocks()
{
    blocks_.clear();
    hint_ = 0;
}

uint32_t UserProgram::LowestAddress() const
{
    return blocks_.empty() ? 0 : blocks_.front()->start;
}

uint32_t UserProgram::HighestAddress() const
{
    // end() can be 0x100000000, so 1 is subtracted before narrowing to 32 bits. The 0 for an empty
    // image is also a possible address; IsEmpty tells the two apart.
    return blocks_.empty() ? 0 : static_cast<uint32_t>(blocks_.back()->end() - 1);
}

// Copies the blocks themselves, not just the index, because writes change block bytes in place and
// would otherwise reach the saved state.
UserProgram::BlockList UserProgram::CopyBlocks() const
{
    BlockList copy;
    copy.reserve(blocks_.size());
    for (const auto& block : blocks_) {
        copy.push_back(block->Copy());
    }
    return copy;
}
