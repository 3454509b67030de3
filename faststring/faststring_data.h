// The per-instance data of a FastString: a growable byte buffer kept in a
// host MemoryBlock, and an optional bound source to append sections from.
#pragma once

#include <cstdint>

#include "host/host.h"

// The host reserves these 32 bytes in every instance and tells us where
// (the class record's dataOffset). Length and capacity are kept apart: the
// content is the first `length` bytes of a block of `size` bytes.
struct FastStringData {
    int32_t length;               // bytes of content; 0 <= length <= size
    int32_t size;                 // capacity: the result block's own size word; 0 without a block
    int32_t increment;            // extra bytes added by each growth; at least 1, 1024 at first
    HostMemoryBlock resultBlock;  // holds the bytes; one reference held; nil only if the host made none
    uint8_t* resultData;          // resultBlock's data pointer, or null without a block
    HostMemoryBlock sourceBlock;  // the bound source; one reference held; nil when unbound
    uint8_t* sourceData;          // sourceBlock's data pointer, taken when bound, or null
    HostString sourceString;      // the string sourceBlock views, one lock held; else nil
};

static_assert(sizeof(FastStringData) == 32, "FastStringData is eight 32-bit fields");
