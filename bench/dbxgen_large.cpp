// dbxgen_large: writes a .dbx file of a few very large messages among small ones, the folder of
// someone who mailed big files around.
//   dbxgen_large OUT.dbx [--large N] [--small N] [--megabytes M] [--lost N] [--scattered N] [--shared N]
//                [--seed S]
// Each large message is a short text part and one base64 attachment whose encoded text is about
// M MB; the small ones are dbxgen's. Large and small alternate, each chain in blocks of its own
// that follow one another in the file, as the mail program appends a message it receives. The
// last N large messages lose their index entry (the lost-message pass rebuilds them). With
// --scattered, every k-th large message (N of them, spread evenly, lost ones included) has its
// blocks in a shuffled order within its region, as a folder whose freed blocks were reused:
// following its chain jumps back and forth through the file. With --shared N, the index names the
// first large message N times, as a damaged index whose records all point at one long chain.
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
    quint64 seed = 1;
};

int Usage()
{
    std::fprintf(stderr, "usage: dbxgen_large OUT.dbx [--large 20] [--small 20] [--megabytes 100] [--lost 0] [--scattered 0] [--shared 1] [--seed 1]\n");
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
        else if (name == "--seed")
            options.seed = value.toULongLong(&ok);
        if (!ok || options.large < 0 || options.small < 0 || options.megabytes < 0 || options.lost < 0
            || options.scattered < 0 || options.scattered > options.large || options.shared < 1)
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
    for (int i = 0; i < total && ok; ++i) {
        const bool large = i % 2 == 1;
        const int serial = i / 2;
        if (large ? serial >= options.large : serial >= options.small)
            continue;
        const QByteArray text = large ? LargeMessage(random, serial, qint64(options.megabytes) << 20)
                                      : factory.Make(quint64(i)).text;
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
        const bool lost = large && serial >= options.large - options.lost;
        const int named = lost ? 0 : large && serial == 0 ? options.shared : 1;
        for (int k = 0; k < named; ++k) {
            align4();
            records.push_back(quint32(position));
            append(EncodeIndexRecord(RecordWithFirstBlock(offsets.front(), quint32(i)), quint32(position)));
        }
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
