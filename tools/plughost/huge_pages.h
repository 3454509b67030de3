// Storage for the arrays that grow with the length of a script. Past a few
// MiB it is mapped on its own, on 2 MiB boundaries, and offered to the
// system's transparent huge pages, so that filling it takes one page fault
// every 2 MiB rather than one every 4 KiB; the code of a long script is such
// an array. Below that, and where there are no such mappings, it is the
// ordinary heap's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace plughost {

template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

    T* allocate(size_t count) {
        if (count > (SIZE_MAX - 2 * kHugePage) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
#ifndef _WIN32
        if (bytes >= kSmallest) {
            // Mapped with a huge page to spare, then cut to whole huge pages
            // that start on a boundary.
            const size_t size = Rounded(bytes);
            void* const mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                      -1, 0);
            if (mapped == MAP_FAILED) throw std::bad_alloc();
            char* const base = static_cast<char*>(mapped);
            char* const start = base + (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
            if (start != base) munmap(base, static_cast<size_t>(start - base));
            if (start + size != base + size + kHugePage) {
                munmap(start + size, static_cast<size_t>(base + size + kHugePage - (start + size)));
            }
            madvise(start, size, MADV_HUGEPAGE);
            return reinterpret_cast<T*>(start);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* storage, size_t count) {
#ifndef _WIN32
        if (count * sizeof(T) >= kSmallest) {
            munmap(storage, Rounded(count * sizeof(T)));
            return;
        }
#endif
        ::operator delete(storage);
        (void)count;
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>& /*other*/) const {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>& /*other*/) const {
        return false;
    }

private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kSmallest = size_t{4} << 20;
    static size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace plughost
