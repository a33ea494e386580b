// Writes the small .dbx seed files of fuzz_dbx_process into the folder given.
//   fuzz_make_seeds OUT_DIR
#include "DbxImageBuilder.h"
#include "LateFailure.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace dbxtest;

namespace {

// A multipart message with a quoted-printable text part, an HTML part and a base64 attachment. The
// attachment's name parameter is an encoded word that differs from its filename, so the decoders
// get both forms.
QByteArray WithAttachment(const QString& subject)
{
    return QByteArray("From: Bob <bob@example.com>\r\nTo: carol@example.com\r\nSubject: ") + subject.toUtf8()
           + "\r\nDate: Tue, 3 Mar 2009 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
             "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "Gr=FC=DFe\r\n"
             "--b1\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n"
             "--b1\r\nContent-Type: application/octet-stream; name=\"=?utf-8?B?w6TDtsO8LnR4dA==?=\"\r\n"
             "Content-Disposition: attachment; filename=\"a.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "aGVsbG8=\r\n--b1--\r\n";
}

// One message of each disposition, two of them indexed; BuildIndex is called after all the
// messages are added.
DbxImageBuilder Mixed()
{
    DbxImageBuilder b;
    b.AddMessage(MailText("indexed"), Disposition::Indexed);
    b.AddMessage(MailText("lost", 700), Disposition::Lost);
    b.AddMessage(WithAttachment("attached"), Disposition::Indexed);
    b.AddMessage(MailText("deleted"), Disposition::Deleted);
    b.AddMessage(MailText("broken", 1200), Disposition::BrokenTail);
    b.BuildIndex();
    return b;
}

DbxImageBuilder SmallNodes()
{
    DbxImageBuilder b;
    for (int i = 0; i < 7; ++i)
        b.AddMessage(MailText(QString("m%1").arg(i), 40), Disposition::Indexed);
    b.BuildIndex(2);
    return b;
}

// The root names itself as its only child.
DbxImageBuilder SelfTree()
{
    // The node is appended at the current end of the image, so root is its own offset. Both its
    // left child and its single entry's child point back at it. An index count of 1000 exceeds the
    // one real entry, so a walker must stop on the cycle rather than on the count.
    DbxImageBuilder b;
    const AddedMessage m = b.AddMessage(MailText("loop"), Disposition::Indexed);
    const quint32 root = b.Size();
    TreeNode node;
    node.leftChild = root;
    node.entries.push_back({m.record, root, 5});
    b.AppendNode(node);
    b.SetRoot(root).SetIndexCount(1000);
    return b;
}

// A chain whose second block points back at the first.
DbxImageBuilder ChainLoop()
{
    DbxImageBuilder b;
    const AddedMessage m = b.AddMessage(MailText("chain", 900), Disposition::Indexed);
    // Overwrites the word 12 bytes into the second block with the first block's offset, so the
    // chain runs block 0, block 1, block 0 and so on.
    b.Poke32(m.blocks[1] + 12, m.blocks[0]);
    b.BuildIndex();
    return b;
}

// A message larger than a decoding thread's read window and one whose blocks lie out of order,
// then a trailer that makes a block in the middle of the large one fail late.
QByteArray LateFailing()
{
    DbxImageBuilder b;
    const AddedMessage large = b.AddMessage(MailText("large", 120000), Disposition::Indexed);
    const QByteArray scatteredText = MailText("scattered", 20000);
    const quint32 base = b.Size();
    const quint32 count = BlocksFor(scatteredText.size());
    std::vector<quint32> offsets; // backwards through the file
    // The first block is placed last. With count 3 the offsets are base+2*kBlockSpan,
    // base+kBlockSpan and base.
    for (quint32 i = 0; i < count; ++i)
        offsets.push_back(base + (count - 1 - i) * kBlockSpan);
    b.AddMessage(scatteredText, Disposition::Indexed, offsets);
    b.BuildIndex();
    LateFailure late;
    // One byte, 100 bytes into the large message's middle block. It starts failing at the third
    // pump of the save run, as Pump in fuzz_dbx_process counts pumps.
    late.begin = large.blocks[large.blocks.size() / 2] + 100;
    late.length = 1;
    late.pump = 3;
    // Appended after the image, so LateFailure::Take strips it again and the fuzzer sees the plain
    // .dbx bytes.
    return b.Bytes() + late.Trailer();
}

// True only if the file opens and the whole buffer is written.
bool Write(const QString& dir, const char* name, const QByteArray& bytes)
{
    QFile file(QDir(dir).filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Exits with 2 on a wrong argument count and 1 when a seed cannot be written. The && chain stops
// at the first failed Write, so later seeds are not written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The result is ignored; a folder that cannot be made shows up as a failed Write.
    QDir().mkpath(dir);
    // A builder with nothing added; tiny.dbx is just 16 zero bytes.
    DbxImageBuilder empty;
    const bool ok = Write(dir, "mixed.dbx", Mixed().Bytes()) && Write(dir, "small-nodes.dbx", SmallNodes().Bytes())
                    && Write(dir, "self-tree.dbx", SelfTree().Bytes()) && Write(dir, "chain-loop.dbx", ChainLoop().Bytes())
                    && Write(dir, "header-only.dbx", empty.Bytes()) && Write(dir, "tiny.dbx", QByteArray(16, '\0'))
                    && Write(dir, "late-failing.dbx", LateFailing());
    return ok ? 0 : 1;
}
