// The FastString internals: growth, adoption of a new result block, and the
// appends, inserts and section copies that the class's routines share.
//
// The class's interface to the rest of the plug-in is part of this header:
// charset/ registers fastStringClass, and replace-all (strfuncs/) builds its
// result in a private instance with NewFastStringFromBytes, FastStringDataOf,
// ReserveExactly, SetSourceBlock, EnsureFree and FillFreeRoom, and takes it
// with the class's GetString, never touching the instance's fields itself.
// Everything else here serves the class's own routines only.
//
// In each, data is an instance's FastStringData; counts and positions are
// signed 32-bit. None of them reports an error: a routine that cannot get the
// memory it needs leaves the instance exactly as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "faststring/faststring_data.h"
#include "host/host.h"

// The FastString class record; the host writes its dataOffset at registration.
extern ClassDefinition fastStringClass;

// The instance's data, at the instance address plus the dataOffset the host
// wrote, read afresh on every call.
inline FastStringData* FastStringDataOf(HostObject instance) {
    return static_cast<FastStringData*>(InstanceData(instance, fastStringClass));
}

// Replaces the result block by one of length + increment + needed bytes,
// copying the whole old capacity. False, with nothing changed, when that size
// is not a positive 32-bit value or the host makes no block.
bool GrowBy(FastStringData* data, int32_t needed);

// True when n bytes are free behind the content, growing by n if need be.
inline bool EnsureFree(FastStringData* data, int32_t n) {
    if (data->size - data->length < n) return GrowBy(data, n);
    return true;
}

// Replaces the result block by one of exactly newSize bytes (at least 1),
// keeping its first min(size, newSize) bytes. False, unchanged, on failure.
bool ResizeResult(FastStringData* data, int32_t newSize);

// Makes the capacity count with a block of exactly that size when it is less
// (unchanged if the host makes none), and increment the growth added after.
void ReserveExactly(FastStringData* data, int32_t count, int32_t increment);

// Has fill(source, room, roomEnd) write bytes into the free room behind the
// content and makes the count it gives back content (-1: nothing changes).
// source is the bound source's bytes, or null without a source; the room is
// room .. roomEnd - 1, and fill gives back at most roomEnd - room.
template <typename Fill>
bool FillFreeRoom(FastStringData* data, Fill fill) {
    const int32_t written = fill(static_cast<const uint8_t*>(data->sourceData), data->resultData + data->length,
                                 static_cast<const uint8_t*>(data->resultData + data->size));
    // Replace-all gives -1 only when its count and its build disagree. GCOVR_EXCL_BR_START
    if (written < 0) return false;
    // GCOVR_EXCL_BR_STOP
    data->length += written;
    return true;
}

// Makes block (not nil) the result block, taking over the caller's reference
// on it; size becomes the block's own size and length is cut to it. When the
// old block was the bound string's view and no view of it is left, the
// string is unlocked.
void AdoptResultBlock(FastStringData* data, HostMemoryBlock block);

// Appends count bytes from bytes; nothing when count < 1, bytes is null or no
// room can be made. bytes may lie in the result block itself only when no
// growth is needed (callers that append the instance to itself make the room
// first, then take the pointer).
inline void AppendBytes(FastStringData* data, const uint8_t* bytes, int32_t count) {
    // The bytes of a non-empty object are never nil. GCOVR_EXCL_BR_START
    if (count < 1 || bytes == nullptr) return;
    // GCOVR_EXCL_BR_STOP
    if (!EnsureFree(data, count)) return;
    // One byte, the commonest append, is stored without a call; longer
    // appends keep the straight path to memmove, which they had before.
    if (__builtin_expect(count > 1, 1)) {
        std::memmove(data->resultData + data->length, bytes, static_cast<size_t>(count));
    } else {
        data->resultData[data->length] = *bytes;
    }
    data->length += count;
}

// Inserts count bytes of s from its 1-based position srcStart so that the
// first lands at the 1-based position destPos, which must lie within the
// content (1 .. length). The caller has checked srcStart and count against s.
void InsertBytes(FastStringData* data, HostString s, int32_t destPos, int32_t srcStart, int32_t count);

// A new host string of count bytes of the content from the 1-based position
// startPos, cut at the end of the content; nil when the section starts before
// the content, begins past its end, or has a negative count.
HostString SectionToString(const FastStringData* data, int32_t startPos, int32_t count);

// The same section as a new FastString instance (NewFastStringFromBytes);
// nil where SectionToString gives nil.
HostObject SectionToFastString(const FastStringData* data, int32_t startPos, int32_t count);

// A new FastString instance holding count bytes copied from bytes, compacted
// to its content. With bytes null, an empty instance with at least count + 256
// free bytes, not compacted. Nil when the host makes no instance or the
// reserving growth fails.
HostObject NewFastStringFromBytes(const uint8_t* bytes, int32_t count);

// Appends count bytes of the source from the 0-based offset. Nothing without
// a source or for count < 1; the caller keeps the section within the source.
void AppendFromSource(FastStringData* data, int32_t offset, int32_t count);

// Binds mb as the source, or unbinds it when mb is nil. The new reference is
// taken before the old is dropped; binding the block already bound (a
// string's view included) changes nothing. The string bound as source stays
// locked while the source or the result still shows its bytes.
void SetSourceBlock(FastStringData* data, HostMemoryBlock mb);

// Binds a view of s's text as the source; nothing for a nil s. The instance
// holds one lock on the string bound as source for as long as it holds a
// view of it, as its source or as its result (a host program may set the
// source's view as Result), and gives it back when it holds neither; a
// result that still shows the string bound before first gets a block of its
// own with the same bytes, and nothing changes when the host makes none.
// When the host makes no view, the source is unbound, s still locked.
void SetSourceString(FastStringData* data, HostString s);

// Appends count bytes of mb from the 0-based offset, which the caller has
// checked against mb's size; nothing when no room can be made.
void AppendFromBlock(FastStringData* data, HostMemoryBlock mb, int32_t offset, int32_t count);

// Makes the capacity exactly length, or 1 for an empty buffer, when there is
// spare room; otherwise nothing.
void CompactResult(FastStringData* data);
