#pragma once

#include <string>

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
    const std::string fileName;
    ProgressSink& progress;
};
