#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One memory of a simulated board (flash, EEPROM, configuration...), kept between runs in the
// --sim-state folder as "<board>.<memory>.bin" when a folder is given.
class SimulatedMemory {
public:
    SimulatedMemory(std::string name, std::size_t size, std::uint8_t erased = 0xFF);

    const std::string& Name() const { return name_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Erase();

    std::string FileName(const std::string& folder, const std::string& board) const;
    // Loads the saved contents when the file exists; throws std::runtime_error when it exists
    // but cannot be read or has another size.
    void Load(const std::string& folder, const std::string& board);
    // Throws std::runtime_error when the file cannot be written. The first save of a file
    // replaces it whole; later ones write only the bytes changed since, in place, so a board
    // that saves after every command costs its changes, not its size.
    void Save(const std::string& folder, const std::string& board) const;

private:
    // Writes the bytes that differ from `saved_` into the file in place; false when the file
    // cannot be opened or written (the caller then replaces it whole).
    bool SaveChanges(const std::string& path) const;

    std::string name_;
    std::uint8_t erased_;
    std::vector<std::uint8_t> bytes_;
    // What the file at `savedPath_` holds, as last loaded or saved.
    mutable std::vector<std::uint8_t> saved_;
    mutable std::string savedPath_;
};
