// How Print shows values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hostsim/host.h"
#include "tools/plughost/value.h"

namespace plughost {

// Strings as their text, with \xNN for controls and bytes above 126 and a
// doubled backslash for a backslash; Nil as Nil; booleans as True and False; Integers in
// decimal, Colors as &h and eight hexadecimal digits, Singles to 7 and
// Doubles to 15 significant digits (NaN, Infinity and -Infinity alike); a MemoryBlock as its size and first 32
// bytes in hexadecimal; any other object as its class in angle brackets, a
// FolderItem with its path.
std::string FormatValue(const hostsim::Host& host, const Value& value);

// The bytes of text, escaped as Print shows a string.
std::string EscapedText(const std::string& text);

// Text for messages: controls and bytes above 126 as \xNN, as Print shows
// them, the rest (backslashes included) as it is.
std::string PrintableText(const std::string& text);

// The most characters of a line that a message quotes.
constexpr size_t kQuotedWidth = 72;

// A line as a message quotes it: without its leading and trailing blanks,
// as PrintableText shows it, and when that is wider than kQuotedWidth only
// about that many characters from a little before column (counted from 1;
// 0 when not known: from the start), with "…" where the line goes on.
std::string QuotedLine(std::string_view line, size_t column);

// The warning for a view that outlived its string, named by the place its
// string went and the place it was made where the host labelled them; two
// lines, each ending in a line feed.
std::string OrphanedViewWarning(const hostsim::OrphanedView& orphan);

}  // namespace plughost
