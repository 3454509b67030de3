#include "tools/plughost/source.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace plughost {

FileBytes::~FileBytes() { Unmap(); }

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      read_(std::move(other.read_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        Unmap();
        mapped_ = std::exchange(other.mapped_, nullptr);
        size_ = std::exchange(other.size_, 0);
        read_ = std::move(other.read_);
    }
    return *this;
}

bool FileBytes::Read(const std::string& path, std::string* error) {
    Unmap();
    read_.clear();
    const std::string tooLong = "it is longer than " + std::to_string(kLargestScript >> 20) +
                                " MiB, the most a script may have";
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = "it is a directory";
        return false;
    }
    if (S_ISREG(status.st_mode) && static_cast<uintmax_t>(status.st_size) > kLargestScript) {
        *error = tooLong;
        return false;
    }
    if (S_ISREG(status.st_mode) && Map(path)) return true;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    // Chunks up to one byte past the limit: a pipe or a device has no size,
    // and may have no end.
    char chunk[65536];
    size_t got = 0;
    while (read_.size() <= kLargestScript && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        read_.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    const int failure = errno;
    std::fclose(file);
    if (failed) {
        *error = std::strerror(failure);
        return false;
    }
    if (read_.size() > kLargestScript) {
        read_.clear();
        read_.shrink_to_fit();
        *error = tooLong;
        return false;
    }
    return true;
}

// False, for the file to be read instead, where it cannot be mapped: an
// empty file, a system without mappings, a file whose last page it fills
// without a last line feed, or any failure.
bool FileBytes::Map(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status = {};
    void* bytes = MAP_FAILED;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<uintmax_t>(status.st_size) <= SIZE_MAX) {
        bytes = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
    }
    close(descriptor);
    if (bytes == MAP_FAILED) return false;
    const auto size = static_cast<size_t>(status.st_size);
    // The byte after the text is read as the end of its last line
    // (Source::Line): past a last page that the text fills, which a file
    // without a last line feed ends in, there is none.
    const long page = sysconf(_SC_PAGESIZE);
    if (static_cast<const char*>(bytes)[size - 1] != '\n' && (page <= 0 || size % static_cast<size_t>(page) == 0)) {
        munmap(bytes, size);
        return false;
    }
    mapped_ = bytes;
    size_ = size;
    return true;
#endif
}

void FileBytes::Unmap() {
#ifndef _WIN32
    if (mapped_ != nullptr) munmap(mapped_, size_);
#endif
    mapped_ = nullptr;
    size_ = 0;
}

// Lines are found from the last line feed within reach of a line's start,
// which passes every line in between at once: a long script of short lines
// costs a step every kLongestLine bytes.
bool FindLongLine(std::string_view text, size_t* index, std::string_view* line) {
    size_t start = 0;  // of a line
    while (text.size() - start > kLongestLine) {
        size_t feed = start + kLongestLine;  // where a line of kLongestLine bytes has its line feed
        while (feed > start && text[feed] != '\n') --feed;
        if (text[feed] != '\n') {
            *index = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(start), '\n'));
            *line = text.substr(start, text.find('\n', start) - start);
            return true;
        }
        start = feed + 1;
    }
    return false;
}

void Source::SetText(std::string whole) {
    file = FileBytes();
    owned = std::move(whole);
    text = owned;
    SplitLines();
}

void Source::SetFile(FileBytes bytes) {
    owned.clear();
    file = std::move(bytes);
    text = file.View();
    SplitLines();
}

void Source::SplitLines() {
    starts.clear();
    mayStartProcedure.clear();
    lastEnd = 0;
    if (text.empty()) return;
    const char* const first = text.data();
    const char* const end = first + text.size();
    // A script saved with a UTF-8 byte-order mark starts after it.
    const std::string_view mark = "\xEF\xBB\xBF";
    const char* const after = text.substr(0, mark.size()) == mark ? first + mark.size() : first;
    // Room for lines of 16 bytes on average, fewer than most scripts have,
    // so that the starts of a long script are seldom moved to fresh memory
    // as they grow: memory not used for them is never touched.
    starts.reserve(text.size() / 16 + 1);
    for (const char* start = after; start < end;) {
        if (MayStartProcedure(std::string_view(start, static_cast<size_t>(end - start)))) {
            mayStartProcedure.push_back(starts.size());
        }
        starts.push_back(static_cast<size_t>(start - first));
        const void* feed = std::memchr(start, '\n', static_cast<size_t>(end - start));
        const char* lineEnd = feed != nullptr ? static_cast<const char*>(feed) : end;
        lastEnd = static_cast<size_t>(lineEnd - first);
        start = lineEnd + 1;
    }
}

void Source::AppendLine(std::string_view line) {
    if (owned.empty() && !text.empty()) owned = std::string(text);
    file = FileBytes();
    // A last line without its line feed gets one first, so that each line
    // ends one byte before the next starts.
    if (!starts.empty() && lastEnd == owned.size()) owned += '\n';
    if (MayStartProcedure(line)) mayStartProcedure.push_back(starts.size());
    starts.push_back(owned.size());
    owned.append(line);
    lastEnd = owned.size();
    owned += '\n';
    text = owned;
}

}  // namespace plughost
