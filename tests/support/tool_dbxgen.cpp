// dbxgen: writes a large synthetic .dbx file for benchmarks and manual checks.
//   dbxgen OUT.dbx --messages N [--lost-fraction F] [--deleted-fraction F]
//          [--broken-fraction F] [--seed S] [--node-entries K] [--sizes classic|realistic]
//          [--manifest FILE.tsv]
// Realistic sizes average about 16 KB a message: 210,000 messages make a file of about 3.4 GB.
// The manifest has one line per message: serial, disposition, key (first block), blocks, size,
// index position, attachments, From, Subject; a leading comment line holds the totals.
#include "DbxSynth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace dbxtest;

namespace {

// Exit code 2 marks a usage error, apart from 1 for a failed write.
int Usage()
{
    std::fprintf(stderr,
                 "usage: dbxgen OUT.dbx --messages N [--lost-fraction 0.2] [--deleted-fraction 0.02]\n"
                 "              [--broken-fraction 0.005] [--seed S] [--node-entries 51] [--sizes classic|realistic]\n"
                 "              [--manifest FILE.tsv]\n");
    return 2;
}

QByteArray Summary(const SynthSummary& s)
{
    return QStringLiteral("messages=%1 indexed=%2 lost=%3 deleted=%4 broken_tail=%5 blocks=%6 text_bytes=%7 "
                          "largest_blocks=%8 file_size=%9 index_count=%10 root=%11 tree_nodes=%12")
        .arg(s.messages).arg(s.indexed).arg(s.lost).arg(s.deleted).arg(s.brokenTail).arg(s.blocks)
        .arg(s.textBytes).arg(s.largestBlocks).arg(s.fileSize).arg(s.indexCount).arg(s.root).arg(s.treeNodes)
        .toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name; the first remaining argument must be the output path, so an
    // option in its place means the path is missing.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith("--"))
        return Usage();
    const QString outPath = args.first();
    SynthOptions options;
    QString manifestPath;
    bool haveCount = false;
    // Every option takes exactly one value, so each pass consumes two arguments. An option left
    // without a value, or an unknown name (ok stays false), prints the usage.
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (i + 1 >= args.size())
            return Usage();
        const QString value = args[++i];
        bool ok = false;
        if (name == "--messages") {
            options.messages = value.toULongLong(&ok);
            // --messages is the only required option; haveCount records whether its last given
            // value parsed.
            haveCount = ok;
        } else if (name == "--lost-fraction") {
            options.lostFraction = value.toDouble(&ok);
        } else if (name == "--deleted-fraction") {
            options.deletedFraction = value.toDouble(&ok);
        } else if (name == "--broken-fraction") {
            options.brokenTailFraction = value.toDouble(&ok);
        } else if (name == "--seed") {
            options.seed = value.toULongLong(&ok);
        } else if (name == "--node-entries") {
            options.maxNodeEntries = value.toInt(&ok);
            // A value outside 1..kNodeSlots is rejected like an unparsable one.
            ok = ok && options.maxNodeEntries >= 1 && options.maxNodeEntries <= kNodeSlots;
        } else if (name == "--sizes") {
            ok = value == "classic" || value == "realistic";
            // Any value other than the two names fails; sizes is still assigned, but Usage returns
            // before it is used.
            options.sizes = value == "realistic" ? SynthSizes::Realistic : SynthSizes::Classic;
        } else if (name == "--manifest") {
            manifestPath = value;
            ok = true;
        }
        if (!ok)
            return Usage();
    }
    if (!haveCount)
        return Usage();

    QFile manifest;
    QByteArray lines;
    // Opened before generation, so a bad manifest path fails before any long write starts.
    if (!manifestPath.isEmpty()) {
        manifest.setFileName(manifestPath);
        if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "dbxgen: cannot create %s\n", qPrintable(manifestPath));
            return 1;
        }
        manifest.write("# serial\tdisposition\tkey\tblocks\tsize\tindex_position\tattachments\tfrom\tsubject\n");
    }
    // Tabs and line breaks in From or Subject become spaces, so each message stays one line of
    // nine tab-separated fields.
    const auto clean = [](QByteArray s) { return s.replace('\t', ' ').replace('\r', ' ').replace('\n', ' '); };
    const SynthObserver observer = [&](const SynthMessage& m, const QByteArray&) {
        // Without a manifest the observer does nothing and lines stays empty.
        if (!manifest.isOpen())
            return;
        lines += QByteArray::number(m.serial) + '\t' + DispositionName(m.disposition) + '\t'
               + QByteArray::number(m.first) + '\t' + QByteArray::number(m.blocks) + '\t'
               + QByteArray::number(m.size) + '\t' + QByteArray::number(m.indexPosition) + '\t'
               + QByteArray::number(m.attachments) + '\t' + clean(m.from) + '\t' + clean(m.subject) + '\n';
        // Lines are buffered and written in chunks once the buffer passes 1 MiB (1 << 20 bytes),
        // rather than once per message.
        if (lines.size() > (1 << 20)) {
            manifest.write(lines);
            lines.clear();
        }
    };

    QElapsedTimer timer;
    timer.start();
    QString error;
    // An empty result means the write failed, with its reason in error.
    const auto summary = WriteSynthDbx(outPath, options, observer, &error);
    if (!summary) {
        std::fprintf(stderr, "dbxgen: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray totals = Summary(*summary);
    // Lines still buffered are written before the totals, so the totals line comes last.
    if (manifest.isOpen()) {
        manifest.write(lines);
        manifest.write("# " + totals + "\n");
        manifest.close();
    }
    // Nanoseconds over 1e9 give seconds, e.g. 2500000000 ns prints seconds=2.500.
    std::printf("%s seconds=%.3f\n", totals.constData(), double(timer.nsecsElapsed()) / 1e9);
    return 0;
}
