#pragma once
// The optional end of a fuzz_dbx_process input that makes part of the .dbx file fail late, as a
// sector that goes bad (or a file another program cuts) after a message's chain was followed:
//   the input's .dbx bytes, then "LATE", the failing range's start and length, and the pump of
//   the save run at which it starts failing (each 32-bit little-endian).
// An input without it is the .dbx file as it is, and nothing fails.
#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

struct LateFailure
{
    static constexpr char kMagic[4] = {'L', 'A', 'T', 'E'};
    static constexpr std::size_t kSize = sizeof(kMagic) + 3 * 4;

    quint32 begin = 0;
    quint32 length = 0;
    quint32 pump = 0;

    // The trailer at the end of `data`, if any; `size` becomes that of the file before it.
    static std::optional<LateFailure> Take(const std::uint8_t* data, std::size_t& size)
    {
        if (size < kSize)
            return std::nullopt;
        const std::uint8_t* at = data + size - kSize;
        if (std::memcmp(at, kMagic, sizeof(kMagic)) != 0)
            return std::nullopt;
        at += sizeof(kMagic);
        LateFailure late;
        late.begin = qFromLittleEndian<quint32>(at);
        late.length = qFromLittleEndian<quint32>(at + 4);
        late.pump = qFromLittleEndian<quint32>(at + 8);
        size -= kSize;
        return late;
    }

    QByteArray Trailer() const
    {
        QByteArray bytes(kMagic, sizeof(kMagic));
        for (quint32 value : {begin, length, pump}) {
            char le[4];
            qToLittleEndian(value, le);
            bytes.append(le, 4);
        }
        return bytes;
    }
};
