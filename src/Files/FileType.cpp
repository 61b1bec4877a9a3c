/*
 * Keeps the file name and progress sink for the formats; LineDetail puts its line prefix through
 * Detail, so both texts start alike.
 */
#include "Files/FileType.h"

#include <utility>

FileType::FileType(std::string name, ProgressSink& sink) : fileName(std::move(name)), progress(sink)
{
}

FileType::~FileType() = default;

std::string FileType::Detail(std::string_view what) const
{
    return fileName + ": " + std::string(what);
}

std::string FileType::LineDetail(uint64_t line, std::string_view what) const
{
    return Detail("line " + std::to_string(line) + ": " + std::string(what));
}
