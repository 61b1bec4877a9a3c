/*
 * Reads a table through one FILE handle that Open replaces and Close clears, so either may be
 * called repeatedly.
 */
#include "scripts/CsvTableFile.h"

#include "USB/framework/CorvaneException.h"

CsvTableFile::~CsvTableFile()
{
    Close();
}

bool CsvTableFile::Open(const std::string& path)
{
    Close();
    path_ = path;
    lineNumber_ = 0;
    file_ = std::fopen(path.c_str(), "r");
    return file_ != nullptr;
}

void CsvTableFile::Close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool CsvTableFile::ReadLine(std::string& line)
{
    line.clear();
    if (!file_) {
        return false;
    }
    bool readAny = false;
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) {
        readAny = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    // getc returns EOF for an error as well as at the end, so the two are told apart here.
    if (std::ferror(file_)) {
        CORVANE_FAIL(36, "CsvTableFile::ReadLine");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // A last line without a line break still counts, and so does an empty line.
    if (readAny) {
        ++lineNumber_;
    }
    return readAny;
}
