#include "tools/plughost/source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plughost {

void Source::SetText(std::string whole) {
    text = std::move(whole);
    starts.clear();
    lastEnd = 0;
    if (text.empty()) return;
    const char* const first = text.data();
    const char* const end = first + text.size();
    for (const char* start = first; start < end;) {
        starts.push_back(static_cast<size_t>(start - first));
        const void* feed = std::memchr(start, '\n', static_cast<size_t>(end - start));
        const char* lineEnd = feed != nullptr ? static_cast<const char*>(feed) : end;
        lastEnd = static_cast<size_t>(lineEnd - first);
        start = lineEnd + 1;
    }
}

void Source::AppendLine(std::string_view line) {
    // A last line without its line feed gets one first, so that each line
    // ends one byte before the next starts.
    if (!starts.empty() && lastEnd == text.size()) text += '\n';
    starts.push_back(text.size());
    text.append(line);
    lastEnd = text.size();
    text += '\n';
}

}  // namespace plughost
