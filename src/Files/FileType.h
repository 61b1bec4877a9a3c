#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ProgressSink;
class UserProgram;

// One program file format; made for a single load or save of one file.
class FileType {
public:
    FileType(std::string fileName, ProgressSink& progress);
    virtual ~FileType();
    FileType(const FileType&) = delete;
    FileType& operator=(const FileType&) = delete;

    // Writes the image to the file, replacing it only once the whole file is written.
    virtual void Save(const UserProgram& image) = 0;
    // Adds the file's content to the image.
    virtual void Load(UserProgram& image) = 0;

protected:
    // Detail texts of failures: "<file>: <what>" and "<file>: line <n>: <what>".
    std::string Detail(std::string_view what) const;
    std::string LineDetail(uint64_t line, std::string_view what) const;

    const std::string fileName;
    ProgressSink& progress;
};
