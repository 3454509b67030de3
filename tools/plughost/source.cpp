#include "tools/plughost/source.h"

#include <algorithm>
#include <utility>

namespace plughost {

void Source::SetText(std::string whole) {
    text = std::move(whole);
    starts.clear();
    lastEnd = 0;
    for (size_t start = 0; start < text.size();) {
        starts.push_back(start);
        lastEnd = std::min(text.find('\n', start), text.size());
        start = lastEnd + 1;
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
