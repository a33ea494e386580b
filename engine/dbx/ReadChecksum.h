#pragma once
// What a run read from a file, kept as one checksum, so that the file can be asked at the end
// whether it still holds what was read. The runs read the same bytes many times over (windows
// read ahead, both passes); each 4 KiB page of the file is hashed once, from the first read that
// gets it, and later reads of it cost a look at its state. Reads come from several threads in any
// order; the checksum does not depend on that order.
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class CReadChecksum
{
public:
    // A file of `length` bytes, nothing read yet.
    void Reset(quint64 length);

    // Around each read of [offset, offset + length) from `fd`: Begin before it, then End with
    // the bytes delivered, or Abandon when the read failed; both on the thread that reads. A page
    // hashed before a read began is left alone: had the file changed there since, the page
    // would differ at the end.
    void Begin(quint64 offset, std::size_t length);
    void End(int fd, quint64 offset, const unsigned char* data, std::size_t delivered);
    void Abandon();

    // Whether the file `fd` holds now, in every page and range hashed, the bytes that were read
    // there. False also when a part cannot be read again.
    bool Matches(int fd) const;

private:
    enum PageState : unsigned char { kUntouched, kClaimed, kHashed };
    struct Range
    {
        quint64 offset;
        std::size_t length;
    };

    Range PageRange(quint64 page) const;
    void HashPage(int fd, quint64 page, quint64 offset, const unsigned char* data, std::size_t delivered);
    void AddRange(quint64 offset, const unsigned char* data, std::size_t length);

    quint64 m_length = 0;
    std::unique_ptr<std::atomic<unsigned char>[]> m_pages;
    std::atomic<quint64> m_sum{0}; // of each hashed page's and range's hash
    std::atomic<bool> m_differed{false}; // a page read again while hashed held other bytes
    mutable std::mutex m_rangesMutex;
    std::vector<Range> m_ranges; // bytes of pages that another read was hashing at the time
};
