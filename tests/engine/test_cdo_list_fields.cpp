// Listing and saving read the fields from message text in memory or read by position from where
// it lies, on worker threads: they must be exactly what the file-based readers give, for good and
// for damaged messages.
#include "engine/mime/CdoMessage.h"
#include "support/QStringPrinter.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace {

struct Named
{
    QString name;
    QByteArray bytes;
};

// Every message fixture, each cut in a few places, the nesting that only its header block is
// read of, and random bytes.
std::vector<Named> Inputs()
{
    std::vector<Named> inputs;
    const QDir eml(testpaths::fixturesDir() + "/eml");
    for (const QString& name : eml.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        QFile file(eml.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        inputs.push_back({name, bytes});
        for (qsizetype cut : {qsizetype(1), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
            inputs.push_back({name + " cut at " + QString::number(cut), bytes.left(cut)});
    }
    for (int depth : {900, 1200, 5000}) {
        QByteArray deep = "From: a@b\r\nTo: c@d\r\nSubject: deep\r\n";
        for (int i = 0; i < depth; ++i)
            deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
                + QByteArray::number(i) + "\r\n";
        deep += "Content-Type: application/octet-stream; name=\"deep.bin\"\r\n\r\nx\r\n";
        inputs.push_back({"nested " + QString::number(depth), deep});
    }
    // "boundary" words across the reader's 256 KiB chunks, the header end far behind them.
    QByteArray spread = "Subject: spread\r\n";
    while (spread.size() < 600 * 1024)
        spread += "X-Filler: boundary BOUNDARY and more words to fill the line\r\n";
    inputs.push_back({"boundary words in the header", spread + "\r\nbody\r\n"});
    std::mt19937 random(11);
    for (int size : {0, 3, 100, 5000}) {
        QByteArray bytes(size, '\0');
        for (char& c : bytes)
            c = char(random());
        inputs.push_back({"random " + QString::number(size), bytes});
    }
    return inputs;
}

// A source that hands out at most a few bytes a call, as a chain of blocks may.
CdoTextSource Trickle(const QByteArray& bytes)
{
    CdoTextSource source;
    source.length = quint64(bytes.size());
    source.read = [&bytes](quint64 offset, char* to, std::size_t length) -> qint64 {
        const std::size_t n = std::min<std::size_t>({length, std::size_t(7), std::size_t(bytes.size()) - std::size_t(offset)});
        std::memcpy(to, bytes.constData() + offset, n);
        return qint64(n);
    };
    return source;
}

TEST(CdoListFields, TextInMemoryOrFromASourceGivesWhatTheFileGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Named& input : Inputs()) {
        SCOPED_TRACE(input.name.toStdString());
        const QString path = dir.filePath("message.eml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(input.bytes);
        file.close();

        QString bcc, cc, from, to, html, text, subject;
        DATE date = 0;
        ReadMessageHeaders(path, bcc, cc, from, to, html, text, subject, date);
        QStringList names;
        ReadAttachmentNames(path, names);

        for (bool attachments : {false, true}) {
            CdoListFields fromText;
            ReadListFields(input.bytes, attachments, fromText);
            CdoListFields fromFile;
            ReadListFields(path, attachments, fromFile);
            CdoListFields fromSource;
            ReadListFields(Trickle(input.bytes), attachments, fromSource);
            for (const CdoListFields& f : {fromText, fromFile, fromSource}) {
                EXPECT_EQ(f.from, from);
                EXPECT_EQ(f.to, to);
                EXPECT_EQ(f.subject, subject);
                EXPECT_EQ(f.date, date);
                EXPECT_EQ(f.attachments, attachments ? names : QStringList());
            }
        }
    }
}

// Decoding on several threads at once gives every thread the same fields as one thread alone.
TEST(CdoListFields, ThreadsDecodeIndependently)
{
    const std::vector<Named> inputs = Inputs();
    std::vector<CdoListFields> expected(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        ReadListFields(inputs[i].bytes, true, expected[i]);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    CdoListFields f;
                    ReadListFields(inputs[(i + std::size_t(t)) % inputs.size()].bytes, true, f);
                    const CdoListFields& e = expected[(i + std::size_t(t)) % inputs.size()];
                    if (f.from != e.from || f.to != e.to || f.subject != e.subject || f.date != e.date
                        || f.attachments != e.attachments)
                        ++mismatches[std::size_t(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
