#pragma once
// An allocator for large, long-lived arrays that asks the kernel for huge pages: the lost-message
// scan fills millions of entries, and on virtual machines the page faults of ordinary 4 KiB pages
// cost more than filling them.
#include <cstddef>
#include <new>
#include <sys/mman.h>

template <typename T>
struct HugePageAllocator
{
    using value_type = T;
    static constexpr std::size_t kHugePage = 2u << 20;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes));
        void* p = ::mmap(nullptr, Round(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, Round(bytes), MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            ::operator delete(p);
        else
            ::munmap(p, Round(bytes));
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }

private:
    static std::size_t Round(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};
