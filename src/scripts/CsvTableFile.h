#pragma once

#include <cstdio>
#include <string>

// A chip table opened for reading, line by line, closed when the object goes away.
class CsvTableFile {
public:
    CsvTableFile() = default;
    ~CsvTableFile();
    CsvTableFile(const CsvTableFile&) = delete;
    CsvTableFile& operator=(const CsvTableFile&) = delete;

    // Opens `path` for reading; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();

    // Next line without its line break (a CR before the LF is dropped too, so tables
    // edited on Windows read the same); false at the end of the file. A read error
    // raises failure 36.
    bool ReadLine(std::string& line);

    // The path given to the last Open, for failure details.
    const std::string& Path() const { return path_; }
    // The number (from 1) of the line the last ReadLine gave; 0 before any.
    int LineNumber() const { return lineNumber_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int lineNumber_ = 0;
};
