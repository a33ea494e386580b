// Decoding speed: header fields plus attachment names over a folder of generated messages,
// as the listing does for every message.
#include "engine/mime/CdoMessage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The 200 messages are written once into a temporary directory; `paths` drives the decoding loop
// and `bytes` the throughput counters.
struct MessageFolder
{
    QTemporaryDir dir;
    QStringList paths;
    qint64 bytes = 0;

    MessageFolder()
    {
        // A fixed seed writes the same attachment sizes and bytes on every run, so that runs
        // compare.
        QRandomGenerator random(42);
        for (int i = 0; i < 200; ++i) {
            QByteArray text = "Received: from mx.example.org by mail.example.net; Tue, 5 Mar 2002 14:03:09 +0100\r\n"
                              "From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.de>\r\nTo: rcpt" + QByteArray::number(i)
                + "@example.com\r\nSubject: =?UTF-8?B?4oKsIDEwMA==?= message " + QByteArray::number(i)
                + "\r\nDate: Tue, 5 Mar 2002 13:00:00 +0000\r\nMIME-Version: 1.0\r\n";
            // Every fourth message (i = 0, 4, 8, ...), 50 of the 200, is multipart with three
            // attachments; the other 150 are plain text of 40 lines.
            const bool withAttachments = i % 4 == 0;
            if (!withAttachments) {
                text += "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n";
                for (int line = 0; line < 40; ++line)
                    text += "Some plain text of a small message, line " + QByteArray::number(line) + ".\r\n";
            } else {
                text += "Content-Type: multipart/mixed; boundary=\"MIX\"\r\n\r\n--MIX\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n\r\nSee the files.\r\n";
                for (int a = 0; a < 3; ++a) {
                    // bounded(n) yields 0 to n-1, so each attachment is between 100 KiB and just
                    // under 200 KiB of random bytes, and about 4/3 of that once base64-encoded.
                    QByteArray payload(100 * 1024 + int(random.bounded(100 * 1024)), Qt::Uninitialized);
                    for (char& c : payload)
                        c = char(random.bounded(256));
                    text += "--MIX\r\nContent-Type: application/octet-stream; name=\"file" + QByteArray::number(a)
                        + ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n\r\n";
                    const QByteArray encoded = payload.toBase64();
                    // The encoded attachment is cut into lines of 76 characters, the MIME limit
                    // for base64.
                    for (qsizetype at = 0; at < encoded.size(); at += 76)
                        text += encoded.mid(at, 76) + "\r\n";
                }
                text += "--MIX--\r\n";
            }
            const QString path = dir.filePath(QStringLiteral("m%1.eml").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
            paths.append(path);
            // The size of the generated text is added whether or not the file was written.
            bytes += text.size();
        }
    }
};

void BM_DecodeFolder(benchmark::State& state)
{
    // Static, so the folder is generated once in the first call; its generation never falls inside
    // the timed loop, however often the function is run.
    static const auto folder = std::make_unique<MessageFolder>();
    for (auto _ : state) {
        for (const QString& path : folder->paths) {
            QString bcc, cc, from, to, html, text, subject;
            DATE date = 0;
            ReadMessageHeaders(path, bcc, cc, from, to, html, text, subject, date);
            QStringList names;
            ReadAttachmentNames(path, names);
            benchmark::DoNotOptimize(names);
            benchmark::DoNotOptimize(subject);
        }
    }
    const double messages = double(folder->paths.size());
    // With kIsRate, the counter is divided by the elapsed time: for example, 200 messages times 10
    // iterations in 2 s gives 1000 messages/s.
    state.counters["messages/s"] =
        benchmark::Counter(messages * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(double(folder->bytes) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    // The folder's size in decimal megabytes is shown as a plain value, not a rate.
    state.counters["folder_MB"] = double(folder->bytes) / 1e6;
}
BENCHMARK(BM_DecodeFolder)->Unit(benchmark::kMillisecond);

} // namespace
