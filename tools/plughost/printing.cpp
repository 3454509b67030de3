/*
 * Turns values, string bytes, script lines and orphaned-view reports into text fit for display.
 * FormatValue picks the form by the value's kind and leaves floats, blocks and strings to helpers.
 * Both public escapers run the same loop and differ only in whether a backslash is doubled; quoted
 * lines and warnings use the one that leaves it single. Nothing here keeps state, and the host is
 * only read.
 */
#include "tools/plughost/printing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plughost {

namespace {

const int32_t kShownBlockBytes = 32;
const char kEllipsis[] = "\xE2\x80\xA6";  // "…" in UTF-8

// NaN and the infinities read the same on every platform, as the host
// language writes them.
std::string Formatted(const char* format, double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // The longest text of %.15g, such as -1.23456789012345e-300, has 22 characters, so it fits
    // with room to spare.
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// Two bytes read as <MemoryBlock 2 bytes: 0A FF>. A block of size 0, or one the host gives no data
// for, ends after its size.
std::string BlockText(const hostsim::Host& host, hostsim::MemoryBlock block) {
    const int32_t size = host.SizeWord(block);
    const uint8_t* data = host.Data(block);
    std::string text = "<MemoryBlock " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    if (size > 0 && data != nullptr) {
        text += ":";
        const int32_t shown = size < kShownBlockBytes ? size : kShownBlockBytes;
        for (int32_t i = 0; i < shown; ++i) {
            // Room for exactly a space, two digits and the terminator: data holds unsigned bytes,
            // so %02X never writes a third digit.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", data[i]);
            text += hex;
        }
        if (shown < size) text += " ...";
    }
    return text + ">";
}

}  // namespace

namespace {

std::string Escaped(const std::string& text, bool doubleBackslashes) {
    std::string escaped;
    // Read as unsigned: where char is signed, the byte E9 would be negative and print as FFFFFFE9.
    for (unsigned char c : text) {
        if (c == '\\' && doubleBackslashes) {
            // Doubled so that a backslash in the text can be told from the start of an \xNN
            // escape.
            escaped += "\\\\";
        } else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            escaped += hex;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

}  // namespace

std::string EscapedText(const std::string& text) { return Escaped(text, true); }

std::string PrintableText(const std::string& text) { return Escaped(text, false); }

std::string QuotedLine(std::string_view line, size_t column) {
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    const size_t last = line.find_last_not_of(" \t\r\n");
    // last - first is the width less one, so up to 72 bytes pass. The size is tested again after
    // escaping, since 20 bytes shown as \xNN already take 80 characters.
    if (last - first < kQuotedWidth) {
        std::string whole = PrintableText(std::string(line.substr(first, last - first + 1)));
        if (whole.size() <= kQuotedWidth) return whole;
    }
    // The stretch starts a third of its width before the column.
    size_t start = first;
    // With first 0 and column 100 the stretch starts at index 75, which leaves 24 bytes before the
    // column's own, index 99. The condition keeps the subtraction from going below first, and min
    // handles a column past the end of the line.
    if (column > first + kQuotedWidth / 3) start = std::min(column - 1 - kQuotedWidth / 3, last);
    std::string quoted = start > first ? kEllipsis : "";
    size_t shown = 0;
    size_t at = start;
    // Goes byte by byte so that no escape is cut in half; the last one may run over the width,
    // from 71 to 75 characters at most.
    for (; at <= last && shown < kQuotedWidth; ++at) {
        const std::string byte = PrintableText(std::string(1, line[at]));
        shown += byte.size();
        quoted += byte;
    }
    if (at <= last) quoted += kEllipsis;
    return quoted;
}

std::string OrphanedViewWarning(const hostsim::OrphanedView& orphan) {
    const std::string where = orphan.wentAt.empty() ? "plughost" : orphan.wentAt;
    const std::string made = orphan.madeAt.empty() ? "" : " (the view was made at " + orphan.madeAt + ")";
    return where + ": warning: a view outlived its string: the host frees this text under the view" + made + "\n    " +
           PrintableText(orphan.text) + " went while " + PrintableText(orphan.view) + " pointed into it\n";
}

std::string FormatValue(const hostsim::Host& host, const Value& value) {
    // Comes before the switch, so that the cases below hand the host no null reference.
    if (value.IsReference() && value.reference == nullptr) return "Nil";
    switch (value.type) {
        case ValueKind::None: return "";
        case ValueKind::Nil: return "Nil";
        case ValueKind::Integer: return std::to_string(value.integer);
        case ValueKind::Color: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "&h%08X", static_cast<uint32_t>(value.integer));
            return hex;
        }
        case ValueKind::Boolean: return value.integer != 0 ? "True" : "False";
        case ValueKind::Single: return Formatted("%.7g", static_cast<double>(value.single));
        case ValueKind::Double: return Formatted("%.15g", value.decimal);
        case ValueKind::String: return EscapedText(host.Text(static_cast<hostsim::String>(value.reference)));
        case ValueKind::MemoryBlock: return BlockText(host, static_cast<hostsim::MemoryBlock>(value.reference));
        case ValueKind::Object: {
            const std::string className = host.ClassOf(value.reference);
            if (className == "FolderItem") {
                return "<FolderItem " + host.FolderItemPath(static_cast<hostsim::Object>(value.reference)) + ">";
            }
            // The host's name for the class comes first; the value's own is used only when the
            // host gives an empty one. With neither, the text is <>.
            if (!className.empty() || value.className == nullptr) return "<" + className + ">";
            return "<" + *value.className + ">";
        }
    }
    return "";
}

}  // namespace plughost
