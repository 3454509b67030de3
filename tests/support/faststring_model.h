// A plain model of a FastString, written from its rules: the content and
// capacity bytes, length, size, increment and source, and the host requests
// each operation makes. The model-based test runs it beside the real class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model {

using Bytes = std::vector<uint8_t>;
// A MemoryBlock: its bytes, whose count is its size. Shared, because a block
// can be the result of one instance, the source of another and held by the
// test at once.
using Block = std::shared_ptr<Bytes>;

enum RequestKind { kNewMemoryBlock, kBuildString, kNewInstance, kPtrToMemoryBlock, kRequestKinds };

// The host as the model sees it: the requests made, one planned failure, a
// size limit and the slack a new block gets.
struct Host {
    int32_t slack = 0;
    int32_t limit = INT32_MAX;
    uint8_t freshByte = 0xA5;
    RequestKind failKind = kNewMemoryBlock;
    int failAfter = -1;  // requests of failKind that pass before one fails; -1 for none
    int requests[kRequestKinds] = {};
    int failures = 0;

    // Counts a request; false when it fails.
    bool Grant(RequestKind kind);
    // A new block of size bytes (plus slack) holding the fresh pattern, or nil.
    Block NewBlock(int32_t size);
};

// A string argument: nil, or its bytes.
struct Text {
    bool nil = true;
    std::string bytes;
    int32_t Length() const { return nil ? 0 : static_cast<int32_t>(bytes.size()); }
};

struct FastString {
    int32_t length = 0;
    int32_t size = 0;
    int32_t increment = 1024;
    Block result;
    Block source;
    // The string bound as source stays locked while its view is the source
    // or the result; stringView is that view (nil when the host made none).
    bool holdsString = false;
    Block stringView;

    void Initialise(Host& host);
    void ReleaseHeld();
    void ReleaseStringIfUnviewed();

    bool GrowBy(Host& host, int64_t needed);
    bool EnsureFree(Host& host, int64_t n);
    bool ResizeResult(Host& host, int64_t newSize);
    void Adopt(const Block& block);
    void AppendBytes(Host& host, const Bytes& bytes);
    void Compact(Host& host);

    std::string Content() const;

    // The host-called operations.
    void AppendString(Host& host, const Text& s);
    void AppendSectString(Host& host, const Text& s, int32_t startPos, int32_t count);
    void AppendFastString(Host& host, const FastString* fs);
    void AppendSectFastString(Host& host, const FastString* fs, int32_t startPos, int32_t count);
    void AppendValue(Host& host, const Bytes& bytes) { AppendBytes(host, bytes); }
    void AppendMemoryBlock(Host& host, const Block& mb);
    void AppendSectMemoryBlock(Host& host, const Block& mb, int32_t startPos, int32_t count);
    void AppendSectSource(Host& host, int32_t startPos, int32_t count);
    // Every string bound is taken to be another host string than the one
    // bound before, as the model's callers make a new one for each call.
    void UseStringAsSource(Host& host, const Text& s);
    void SetSource(const Block& mb);
    void SetResult(const Block& mb);
    void SetLength(Host& host, int32_t value);
    void SetSize(Host& host, int32_t value);
    void SetIncrement(int32_t value) { increment = value > 1 ? value : 1; }
    void SetFreeSize(Host& host, int32_t value);
    void EnsureMinSize(Host& host, int32_t minSize);
    void Delete(int32_t startPos, int32_t count);
    void Insert(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t count);
    void InsertString(Host& host, const Text& s, int32_t destPos) { Insert(host, s, destPos, 1, s.Length()); }
    void InsertSectString(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t srcLength);
    void ReplaceString(Host& host, const Text& s, int32_t destPos);
    void ReplaceSectString(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t srcLength);

    // Reading: a section as a string (false for nil), typed values, searches.
    bool Section(Host& host, int32_t startPos, int32_t count, std::string* text) const;
    bool CopyOfResult(Host& host, Bytes* copy) const;
    // The new instance GetFastString makes, or false for nil.
    bool GetFastString(Host& host, int32_t startPos, int32_t count, FastString* made) const;
    Bytes ValueAt(int32_t offset, int32_t width) const;  // empty when not within the content
    int32_t Search(const std::string& method, int32_t start, int32_t finish, const Text& argument, int32_t byte) const;
    bool MidEquals(int32_t startPos, int32_t count, const Text& pattern) const;
};

}  // namespace model
