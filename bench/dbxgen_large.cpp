// dbxgen_large: writes a .dbx file of a few very large messages among small ones, the folder of
// someone who mailed big files around.
//   dbxgen_large OUT.dbx [--large N] [--small N] [--megabytes M] [--kilobytes LO-HI] [--lost N]
//                [--scattered N] [--shared N] [--layout regions|anywhere|interleaved] [--tiny 1]
//                [--unindexed 1] [--dense STEP --dense-megabytes M] [--seed S]
// Each large message is a short text part and one base64 attachment whose encoded text is about
// M MB; the small ones are dbxgen's. Large and small alternate, each chain in blocks of its own
// that follow one another in the file, as the mail program appends a message it receives. The
// last N large messages lose their index entry (the lost-message pass rebuilds them). With
// --scattered, every k-th large message (N of them, spread evenly, lost ones included) has its
// blocks in a shuffled order within its region, as a folder whose freed blocks were reused:
// following its chain jumps back and forth through the file. With --shared N, the index names the
// first large message N times, as a damaged index whose records all point at one long chain.
// --kilobytes gives each large message a size of its own between LO and HI KiB instead. --tiny
// makes the small messages one block each. --unindexed writes no index: only the lost-message scan
// finds the messages. --layout anywhere puts every block of every message at a random place in
// the whole file, as a folder written, compacted and written again for years; --layout interleaved
// writes the chains side by side, a block of each in turn, as messages received at once.
// --dense appends M MB in which every STEP-th byte (4 or 8) starts a word holding its own offset,
// as a file of damaged records would: each is a block header to the scan. With STEP 8 the word
// between two of them, the next block of the header before, names the last header of a random
// 4 KiB page, so that looking such blocks up lands where a page holds the most headers.
#include "DbxLayout.h"
#include "DbxSynthMail.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

using namespace dbxtest;

namespace {

constexpr quint64 kMaxOffset = 0xFFFFFFFFull;
// The signature the mail program writes at the start of a message folder (other tools check it).
constexpr unsigned char kFolderMagic[16] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                                            0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};

struct Options
{
    int large = 20;
    int small = 20;
    int megabytes = 100;
    int lost = 0;
    int scattered = 0;
    int shared = 1;
    int kilobytesLow = 0; // 0: --megabytes
    int kilobytesHigh = 0;
    QString layout = QStringLiteral("regions");
    bool tiny = false;
    bool unindexed = false;
    int denseStep = 0; // 0: no dense region
    int denseMegabytes = 0;
    quint64 seed = 1;
};

int Usage()
{
    std::fprintf(stderr, "usage: dbxgen_large OUT.dbx [--large 20] [--small 20] [--megabytes 100] [--kilobytes LO-HI] [--lost 0]"
                         " [--scattered 0] [--shared 1] [--layout regions|anywhere|interleaved] [--tiny 1] [--unindexed 1]"
                         " [--dense 4|8 --dense-megabytes M] [--seed 1]\n");
    return 2;
}

QByteArray LE32(quint32 value)
{
    QByteArray out(4, '\0');
    PutLE32(out.data(), value);
    return out;
}

// A message with one attachment of about `encodedBytes` of base64 text.
QByteArray LargeMessage(SynthRandom& random, int serial, qint64 encodedBytes)
{
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const QByteArray boundary = "----=_NextPart_000_" + QByteArray::number(serial).rightJustified(4, '0') + "_01C4A1F2.5E3C8A40";
    const QByteArray name = "archive_" + QByteArray::number(serial + 1) + ".zip";
    QByteArray t;
    t.reserve(encodedBytes + encodedBytes / 38 + 4096);
    t += "From: \"Large Sender\" <large.sender@example.com>\r\n";
    t += "To: \"Paul Evans\" <paul.evans@example.net>\r\n";
    t += "Subject: Files for the project #" + QByteArray::number(serial) + "\r\n";
    t += "Date: Tue, 05 Mar 2002 14:03:" + QByteArray::number(10 + serial % 50) + " +0100\r\n";
    t += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n";
    t += "X-Mailer: Microsoft Outlook Express 6.00.2900.2180\r\n\r\n";
    t += "This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n";
    t += "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    t += "Here are the files, all in one archive.\r\n\r\n--" + boundary + "\r\n";
    t += "Content-Type: application/octet-stream;\r\n\tname=\"" + name + "\"\r\n";
    t += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" + name + "\"\r\n\r\n";
    char line[78];
    for (qint64 done = 0; done < encodedBytes; done += 76) {
        quint64 bits = 0;
        for (int i = 0; i < 76; ++i) {
            if (i % 10 == 0)
                bits = random.Next();
            line[i] = kBase64[bits & 63];
            bits >>= 6;
        }
        line[76] = '\r';
        line[77] = '\n';
        t.append(line, 78);
    }
    t += "\r\n--" + boundary + "--\r\n\r\n";
    return t;
}

// A message of one block: a few header lines and a line of text.
QByteArray TinyMessage(int serial)
{
    QByteArray t;
    t += "From: \"Short Note\" <note" + QByteArray::number(serial) + "@example.org>\r\n";
    t += "To: \"Paul Evans\" <paul.evans@example.net>\r\n";
    t += "Subject: Note " + QByteArray::number(serial) + "\r\n";
    t += "Date: Wed, 06 Mar 2002 09:" + QByteArray::number(10 + serial % 50) + ":00 +0100\r\n\r\n";
    t += "See you at " + QByteArray::number(serial % 24) + " o'clock.\r\n";
    return t;
}

// Whether large message `serial` is one of the scattered ones: spread evenly over the large ones.
bool Scattered(int serial, const Options& options)
{
    if (options.scattered == 0)
        return false;
    return (serial * options.scattered) % options.large < options.scattered;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith("--"))
        return Usage();
    Options options;
    for (int i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage();
        bool ok = false;
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == "--large")
            options.large = value.toInt(&ok);
        else if (name == "--small")
            options.small = value.toInt(&ok);
        else if (name == "--megabytes")
            options.megabytes = value.toInt(&ok);
        else if (name == "--lost")
            options.lost = value.toInt(&ok);
        else if (name == "--scattered")
            options.scattered = value.toInt(&ok);
        else if (name == "--shared")
            options.shared = value.toInt(&ok);
        else if (name == "--kilobytes") {
            const QStringList range = value.split('-');
            bool highOk = false;
            options.kilobytesLow = range.first().toInt(&ok);
            options.kilobytesHigh = range.size() == 2 ? range.last().toInt(&highOk) : -1;
            ok = ok && highOk && options.kilobytesLow > 0 && options.kilobytesLow <= options.kilobytesHigh;
        } else if (name == "--layout") {
            options.layout = value;
            ok = value == "regions" || value == "anywhere" || value == "interleaved";
        } else if (name == "--tiny")
            options.tiny = value.toInt(&ok) != 0;
        else if (name == "--unindexed")
            options.unindexed = value.toInt(&ok) != 0;
        else if (name == "--dense") {
            options.denseStep = value.toInt(&ok);
            ok = ok && (options.denseStep == 4 || options.denseStep == 8);
        } else if (name == "--dense-megabytes")
            options.denseMegabytes = value.toInt(&ok);
        else if (name == "--seed")
            options.seed = value.toULongLong(&ok);
        if (!ok || options.large < 0 || options.small < 0 || options.megabytes < 0 || options.lost < 0
            || options.scattered < 0 || options.scattered > options.large || options.shared < 1
            || options.denseMegabytes < 0)
            return Usage();
    }

    QFile out(args.first());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "dbxgen_large: cannot create %s\n", qPrintable(args.first()));
        return 1;
    }
    QByteArray header(kHeaderSize, '\0');
    std::copy(std::begin(kFolderMagic), std::end(kFolderMagic), header.begin());
    bool ok = out.write(header) == header.size();
    quint64 position = kHeaderSize;
    const auto append = [&](const QByteArray& bytes) {
        ok = ok && out.write(bytes) == bytes.size();
        position += quint64(bytes.size());
    };
    const auto align4 = [&] {
        if (position % 4)
            append(QByteArray(qsizetype(4 - position % 4), '\0'));
    };

    SynthRandom random(options.seed);
    SynthMailFactory factory(options.seed + 1);
    std::vector<quint32> records;
    quint64 largest = 0;
    const int total = std::max(options.large, options.small) * 2;
    const auto textOf = [&](int i, bool large, int serial) {
        if (large) {
            const qint64 kib = options.kilobytesLow == 0
                                 ? qint64(options.megabytes) << 10
                                 : qint64(random.Range(quint64(options.kilobytesLow), quint64(options.kilobytesHigh)));
            return LargeMessage(random, serial, kib << 10);
        }
        return options.tiny ? TinyMessage(serial) : factory.Make(quint64(i)).text;
    };
    // How many records name the message: none for a lost one, several for a shared one.
    const auto namesOf = [&](bool large, int serial) {
        if (options.unindexed)
            return 0;
        const bool lost = large && serial >= options.large - options.lost;
        return lost ? 0 : large && serial == 0 ? options.shared : 1;
    };
    const auto addRecords = [&](int i, quint32 firstBlock, int named) {
        for (int k = 0; k < named; ++k) {
            align4();
            records.push_back(quint32(position));
            append(EncodeIndexRecord(RecordWithFirstBlock(firstBlock, quint32(i)), quint32(position)));
        }
    };
    if (options.layout == "regions") {
        for (int i = 0; i < total && ok; ++i) {
            const bool large = i % 2 == 1;
            const int serial = i / 2;
            if (large ? serial >= options.large : serial >= options.small)
                continue;
            const QByteArray text = textOf(i, large, serial);
            largest = std::max<quint64>(largest, quint64(text.size()));
            align4();
            const quint32 blocks = BlocksFor(text.size());
            if (position + quint64(blocks) * kBlockSpan + 4096 > kMaxOffset) {
                std::fprintf(stderr, "dbxgen_large: the file would outgrow 32-bit offsets\n");
                return 1;
            }
            std::vector<quint32> offsets(blocks);
            for (quint32 b = 0; b < blocks; ++b)
                offsets[b] = quint32(position + quint64(b) * kBlockSpan);
            if (large && Scattered(serial, options)) {
                for (quint32 b = blocks; b > 1; --b) // Fisher-Yates
                    std::swap(offsets[b - 1], offsets[std::size_t(random.Range(0, b - 1))]);
            }
            QByteArray region(qsizetype(blocks) * kBlockSpan, '\0');
            WriteChain(region.data(), quint32(position), offsets, text);
            append(region);
            addRecords(i, offsets.front(), namesOf(large, serial));
        }
    } else {
        // Every message first, then one data area whose block places are dealt out to them.
        struct Message
        {
            int i;
            bool large;
            int serial;
            QByteArray text;
            std::vector<quint32> offsets;
        };
        std::vector<Message> messages;
        quint64 blocks = 0;
        for (int i = 0; i < total; ++i) {
            const bool large = i % 2 == 1;
            const int serial = i / 2;
            if (large ? serial >= options.large : serial >= options.small)
                continue;
            messages.push_back({i, large, serial, textOf(i, large, serial), {}});
            largest = std::max<quint64>(largest, quint64(messages.back().text.size()));
            blocks += BlocksFor(messages.back().text.size());
        }
        if (position + blocks * kBlockSpan + quint64(messages.size()) * 4096 > kMaxOffset) {
            std::fprintf(stderr, "dbxgen_large: the file would outgrow 32-bit offsets\n");
            return 1;
        }
        std::vector<quint32> places(blocks);
        if (options.layout == "anywhere") {
            for (quint64 b = 0; b < blocks; ++b)
                places[b] = quint32(position + b * kBlockSpan);
            for (quint64 b = blocks; b > 1; --b)
                std::swap(places[b - 1], places[std::size_t(random.Range(0, b - 1))]);
            std::size_t next = 0;
            for (Message& m : messages) {
                const quint32 count = BlocksFor(m.text.size());
                m.offsets.assign(places.begin() + std::ptrdiff_t(next), places.begin() + std::ptrdiff_t(next + count));
                next += count;
            }
        } else {
            // A block of every unfinished message in turn.
            quint64 place = 0;
            for (quint32 b = 0; place < blocks; ++b) {
                for (Message& m : messages) {
                    if (b < BlocksFor(m.text.size()))
                        m.offsets.push_back(quint32(position + place++ * kBlockSpan));
                }
            }
        }
        std::vector<char> area(std::size_t(blocks * kBlockSpan), '\0');
        for (const Message& m : messages)
            WriteChain(area.data(), quint32(position), m.offsets, m.text);
        ok = ok && out.write(area.data(), qint64(area.size())) == qint64(area.size());
        position += area.size();
        std::vector<char>().swap(area);
        for (const Message& m : messages)
            addRecords(m.i, m.offsets.front(), namesOf(m.large, m.serial));
    }

    if (options.denseStep != 0 && options.denseMegabytes > 0 && ok) {
        // Starts on a page, so that every page of the region is full of headers.
        constexpr quint64 kPage = 4096;
        if (position % kPage)
            append(QByteArray(qsizetype(kPage - position % kPage), '\0'));
        const quint64 bytes = quint64(options.denseMegabytes) << 20;
        if (position + bytes > kMaxOffset) {
            std::fprintf(stderr, "dbxgen_large: the file would outgrow 32-bit offsets\n");
            return 1;
        }
        const quint64 pages = bytes / kPage;
        const quint64 start = position;
        std::vector<char> area(std::size_t(bytes), '\0');
        for (quint64 at = 0; at < bytes; at += quint64(options.denseStep)) {
            PutLE32(area.data() + at, quint32(start + at));
            if (options.denseStep == 8)
                PutLE32(area.data() + at + 4, quint32(start + random.Range(0, pages - 1) * kPage + kPage - 8));
        }
        ok = ok && out.write(area.data(), qint64(area.size())) == qint64(area.size());
        position += bytes;
    }

    quint32 root = 0;
    if (!records.empty()) {
        align4();
        quint64 next = position;
        const auto nodes = PlanIndexTree(records, kNodeSlots, [&next] {
            const quint64 at = next;
            next += kNodeSize;
            return quint32(at);
        });
        for (const PlacedNode& placed : nodes)
            append(EncodeTreeNode(placed.node, placed.offset));
        root = nodes.front().offset;
    }
    ok = ok && out.seek(0xC4) && out.write(LE32(quint32(records.size()))) == 4 && out.seek(0xE4)
      && out.write(LE32(root)) == 4;
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "dbxgen_large: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    std::printf("messages=%d indexed=%zu scattered=%d largest_bytes=%llu file_size=%llu\n",
                options.large + options.small, records.size(), options.scattered, (unsigned long long)largest,
                (unsigned long long)position);
    return 0;
}
