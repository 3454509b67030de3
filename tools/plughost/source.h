// The text of a host script and the names of its lines in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// The most bytes a script may have, and one of its lines (its line feed not
// counted), whether it comes from a file, a pipe or the prompt.
constexpr size_t kLargestScript = size_t{64} << 20;
constexpr size_t kLongestLine = size_t{1} << 20;

// The bytes of a script file, held unchanged for as long as they are used.
// A regular file is mapped rather than read where the system can, so that a
// large script is neither copied nor first filled with zeros; anything else
// (a pipe, a device) is read to its end, but never past kLargestScript. A
// file cut shorter by another program while it is mapped can end the process
// with SIGBUS, as for any reader that maps its input.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // False with the reason in error when the file cannot be read or is
    // longer than kLargestScript.
    bool Read(const std::string& path, std::string* error);
    std::string_view View() const {
        return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_) : read_;
    }

private:
    bool Map(const std::string& path);
    void Unmap();

    void* mapped_ = nullptr;
    size_t size_ = 0;
    std::string read_;
};

// The first line of text longer than kLongestLine, and its index from 0;
// false when there is none.
bool FindLongLine(std::string_view text, size_t* index, std::string_view* line);

// Whether the text from a line's start has an s or an f, in any case, for
// its first byte after spaces and tabs: only such a line may start a Sub or
// a Function (StartsProcedure).
inline bool MayStartProcedure(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const char first = static_cast<char>(start < text.size() ? text[start] | 0x20 : 0);
    return first == 's' || first == 'f';
}

// The text of a script, held once with where each line starts, and how
// messages name its lines. Parsed statements point into the text, so it
// changes only while nothing parsed from it is in use.
struct Source {
    Source() = default;
    ~Source() = default;
    Source(const Source&) = delete;  // text may point into the object itself
    Source& operator=(const Source&) = delete;
    Source(Source&&) = delete;
    Source& operator=(Source&&) = delete;

    std::string name;     // "tour.bas", "-e", "stdin"
    int firstNumber = 1;  // the number of the first line
    std::string label;    // when not empty, the one name of every line ("test:3")

    std::string_view text;       // every line, each but maybe the last followed by a line feed
    std::vector<size_t> starts;  // where each line starts in text
    size_t lastEnd = 0;          // where the last line ends, before its line feed if it has one
    // The lines that MayStartProcedure, in order: found as the text is cut,
    // so that the procedures of a long script are found without a second
    // pass over it.
    std::vector<size_t> mayStartProcedure;

    // The whole text, cut at each line feed; a last line without one is a
    // line too.
    void SetText(std::string whole);
    void SetFile(FileBytes bytes);
    // One more line after the others, line feeds in it included.
    void AppendLine(std::string_view line);

    size_t LineCount() const { return starts.size(); }
    // A line without its line feed. The byte after it can always be read and
    // is a line feed or a zero byte: the line's line feed, or after the last
    // line the zero that ends a string or fills a mapped file's last page.
    std::string_view Line(size_t line) const {
        const size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : lastEnd;
        return std::string_view(text.data() + starts[line], end - starts[line]);
    }

    std::string Where(size_t line) const {
        return label.empty() ? name + ":" + std::to_string(firstNumber + static_cast<int>(line)) : label;
    }

    void SplitLines();

    // Where text is: in owned, or in file.
    std::string owned;
    FileBytes file;
};

}  // namespace plughost
