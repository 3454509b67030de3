// The text of a host script and the names of its lines in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// The text of a script, held once with where each line starts, and how
// messages name its lines. Parsed statements point into the text, so it
// changes only while nothing parsed from it is in use.
struct Source {
    std::string name;     // "tour.bas", "-e", "stdin"
    int firstNumber = 1;  // the number of the first line
    std::string label;    // when not empty, the one name of every line ("test:3")

    std::string text;            // every line, each but maybe the last followed by a line feed
    std::vector<size_t> starts;  // where each line starts in text
    size_t lastEnd = 0;          // where the last line ends, before its line feed if it has one

    // The whole text, cut at each line feed; a last line without one is a
    // line too.
    void SetText(std::string whole);
    // One more line after the others, line feeds in it included.
    void AppendLine(std::string_view line);

    size_t LineCount() const { return starts.size(); }
    std::string_view Line(size_t line) const {
        const size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : lastEnd;
        return std::string_view(text.data() + starts[line], end - starts[line]);
    }

    std::string Where(size_t line) const {
        return label.empty() ? name + ":" + std::to_string(firstNumber + static_cast<int>(line)) : label;
    }
};

}  // namespace plughost
