#include "Files/FileType.h"

#include <utility>

FileType::FileType(std::string name, ProgressSink& sink) : fileName(std::move(name)), progress(sink)
{
}

FileType::~FileType() = default;
