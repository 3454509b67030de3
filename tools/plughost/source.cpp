#include "tools/plughost/source.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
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
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = "it is a directory";
        return false;
    }
    if (S_ISREG(status.st_mode) && Map(path)) return true;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    // The size the file has in one read, then whatever more there is (a
    // pipe or a device has no size).
    read_.resize(static_cast<size_t>(status.st_size));
    file.read(read_.data(), static_cast<std::streamsize>(read_.size()));
    read_.resize(static_cast<size_t>(file.gcount()));
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) read_.append(chunk, file.gcount());
    if (file.bad()) {
        *error = "read error";
        return false;
    }
    return true;
}

// False, for the file to be read instead, where it cannot be mapped: an
// empty file, a system without mappings, or any failure.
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
    mapped_ = bytes;
    size_ = static_cast<size_t>(status.st_size);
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
    // Room for lines of 16 bytes on average, fewer than most scripts have,
    // so that the starts of a long script are seldom moved to fresh memory
    // as they grow: memory not used for them is never touched.
    starts.reserve(text.size() / 16 + 1);
    for (const char* start = first; start < end;) {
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
