// Reads a fuzzer's input as a stream of small decisions. Past its end every
// read gives zeros, so any input decodes to something.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ >= size_; }

    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

    // A signed 32-bit value, most often near an edge: small, at the limits,
    // or any value at all.
    int32_t Integer() {
        uint8_t form = Byte();
        switch (form % 8) {
            case 0: return INT32_MIN + Byte() % 4;
            case 1: return INT32_MAX - Byte() % 4;
            case 2: return -static_cast<int32_t>(Byte() % 8);
            case 3: {
                uint32_t word = 0;
                for (int i = 0; i < 4; ++i) word = word << 8 | Byte();
                return static_cast<int32_t>(word);
            }
            default: return static_cast<int32_t>(Byte()) + (form >= 128 ? 256 * (form % 4) : 0);
        }
    }

    // Up to limit bytes, the count read first.
    std::string Bytes(size_t limit) {
        size_t count = Byte();
        if (count == 255) count = static_cast<size_t>(Byte()) * 16;
        if (count > limit) count = limit;
        if (count > size_ - position_) count = size_ - position_;
        std::string bytes(reinterpret_cast<const char*>(data_ + position_), count);
        position_ += count;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};
