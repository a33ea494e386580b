#pragma once
// A growable array of plain values in pages of its own. Growing moves the pages to a larger
// mapping instead of copying them: a table of hundreds of megabytes that outgrows its guess
// neither holds twice its size for a moment nor stops its filler for the copy. Arrays of 2 MiB
// and more ask for huge pages, as the kernel fills those faster.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class MappedArray
{
    static_assert(std::is_trivially_copyable_v<T>, "pages are moved, not copied element by element");

public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_bytes);
    }

    // Room for `count` values; throws std::bad_alloc when the address space cannot be had.
    void reserve(std::size_t count)
    {
        if (count > ~std::size_t(0) / sizeof(T) / 2)
            throw std::bad_alloc();
        const std::size_t bytes = Round(count * sizeof(T));
        if (bytes <= m_bytes)
            return;
        void* p = MAP_FAILED;
        if (m_data == nullptr) {
            p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        } else {
#if defined(__linux__)
            p = ::mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE);
#else
            p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                std::memcpy(p, m_data, m_size * sizeof(T));
                ::munmap(m_data, m_bytes);
            }
#endif
        }
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (bytes >= kHugePage)
            ::madvise(p, bytes, MADV_HUGEPAGE);
        m_data = static_cast<T*>(p);
        m_bytes = bytes;
    }
    void push_back(const T& value)
    {
        if (m_size == capacity())
            reserve(std::max<std::size_t>(m_size * 2, 1));
        m_data[m_size++] = value;
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_bytes / sizeof(T); }
    bool empty() const { return m_size == 0; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    const T& back() const { return m_data[m_size - 1]; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    // Small arrays in whole pages, large ones in whole huge pages.
    static std::size_t Round(std::size_t bytes)
    {
        const std::size_t unit = bytes >= kHugePage ? kHugePage : kPage;
        return (std::max<std::size_t>(bytes, 1) + unit - 1) / unit * unit;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_bytes = 0; // mapped
};
