#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramBlock.h"

class AddressRanges;
class FileType;
class ProgressSink;

// The program image: a flat 32-bit byte address space held as a list of blocks
// sorted by start address that never overlap; 0xFF stands for every byte that no
// block holds. Loading and saving go through the format class that the file
// name's extension chooses.
class UserProgram {
public:
    using BlockList = std::vector<std::unique_ptr<ProgramBlock>>;

    explicit UserProgram(ProgressSink& progress);
    ~UserProgram();
    UserProgram(const UserProgram&) = delete;
    UserProgram& operator=(const UserProgram&) = delete;

    // Adds the file's content to the image with blocks of `requestedBlockSize`.
    // A load that fails leaves the image exactly as it was.
    void Load(const std::string& fileName);
    // Writes the image in the format the extension names; the image is not changed.
    void Save(const std::string& fileName) const;
    // The format object for a file name, or none for an unknown extension.
    std::unique_ptr<FileType> CreateFileType(const std::string& fileName) const;
    // The detail of failure 15 for `fileName`: the file and the extensions that are accepted.
    static std::string UnrecognisedTypeDetail(const std::string& fileName);

    // The block holding `address`. When none does and `create` is set, a new
    // block of `blockSize` bytes aligned to `blockSize` is made (shortened where
    // it would overlap a neighbour or pass the top of the address space).
    // `offset` receives address - start of the block returned.
    ProgramBlock* FindBlock(uint32_t address, bool create, uint32_t* offset = nullptr);
    // Tells the load in progress that about `bytes` more bytes of data are coming, mostly in
    // consecutive addresses: the index is sized for their blocks, and their memory is made
    // ready for them. Only a hint; Load forgets it when it ends.
    void ExpectBytes(uint64_t bytes);
    // Copies bytes into the image, making blocks as needed; later writes win.
    void WriteBytes(const uint8_t* data, size_t length, uint32_t address);
    // Copies bytes out of the image; 0xFF where no block holds a byte.
    void ReadBytes(uint32_t address, uint8_t* out, size_t length) const;
    // Removes every block; the sizes and the transfer counter keep their values.
    void ClearBlocks();

    // The blocks in address order. Their bytes may be changed in place.
    const BlockList& Blocks() const { return blocks_; }
    bool IsEmpty() const { return blocks_.empty(); }
    // The bytes the blocks hold, gaps inside blocks included: what a write sends.
    uint64_t TotalBytes() const;
    // First address of the lowest block and last address of the highest (0 when empty).
    uint32_t LowestAddress() const;
    uint32_t HighestAddress() const;
    ProgressSink& Progress() const { return progress_; }

    // Length of the blocks the image makes (1 to 2048); set by Load and by owners
    // that write bytes themselves.
    uint32_t blockSize = 0;
    // Block size chosen by device selection; Load copies it into blockSize.
    int32_t requestedBlockSize = 0;
    // Index of the next block a block-by-block transfer sends.
    int32_t transferCounter = 0;
    // When set, every WriteBytes adds its range here: the addresses a file's records filled.
    AddressRanges* writtenRanges = nullptr;
    // The address of a raw binary file's first byte (--bin-base): where Load places it and
    // where Save starts it. Not set: a binary loads at 0 and saves from the lowest block.
    std::optional<uint32_t> binaryBase;

private:
    // Index of the first block whose start is above `address`.
    size_t UpperBound(uint64_t address) const;
    // Index of the block holding `address`; when none does, blocks_.size(), and `above` receives
    // the index where a block for it belongs.
    size_t IndexOf(uint32_t address, size_t& above) const;
    // Inserts at index `above` the block for `address` (see FindBlock), holding from `address`
    // on the first of the `count` bytes of `bytes` that fit in it; returns it.
    ProgramBlock* MakeBlock(uint32_t address, size_t above, const uint8_t* bytes, size_t count);
    BlockList CopyBlocks() const;

    BlockList blocks_;
    ProgressSink& progress_;
    // Index of the block found last: consecutive writes nearly always land in it
    // or in the one after it.
    mutable size_t hint_ = 0;
};
