// A real mail server reads what the store writes: Dovecot's imap, pre-authenticated over its
// standard input, lists every folder under its full name and fetches every message with its
// flags and its bytes unchanged.
#include "platform/maildir/MaildirNamespace.h"

#include "support/StoreTestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace {

const QString kImap = QStringLiteral("/usr/lib/dovecot/imap");

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        const bool ok = it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(path, target);
        if (!ok)
            return false;
    }
    return true;
}

bool ChownTree(const QString& root, uid_t uid, gid_t gid)
{
    if (::lchown(QFile::encodeName(root).constData(), uid, gid) != 0)
        return false;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

// An IMAP string at `pos` (atom, quoted or literal); moves `pos` past it.
QByteArray ReadImapString(const QByteArray& text, qsizetype& pos)
{
    QByteArray out;
    if (pos >= text.size())
        return out;
    if (text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\')
                ++pos;
            out += text[pos];
        }
        ++pos;
    } else if (text[pos] == '{') {
        const qsizetype close = text.indexOf('}', pos);
        const qsizetype length = text.mid(pos + 1, close - pos - 1).toLongLong();
        pos = close + 3; // "}\r\n"
        out = text.mid(pos, length);
        pos += length;
    } else {
        const qsizetype end = text.indexOf("\r\n", pos);
        out = text.mid(pos, end - pos);
        pos = end;
    }
    return out;
}

struct Fetched
{
    QByteArray flags;
    QByteArray body;
};

std::set<QByteArray> ParseList(const QByteArray& out)
{
    std::set<QByteArray> names;
    qsizetype pos = 0;
    while ((pos = out.indexOf("* LIST (", pos)) >= 0) {
        pos = out.indexOf(") \"^\" ", pos) + 6;
        names.insert(ReadImapString(out, pos));
    }
    return names;
}

std::vector<Fetched> ParseFetch(const QByteArray& out)
{
    std::vector<Fetched> messages;
    qsizetype pos = 0;
    while ((pos = out.indexOf(" FETCH (FLAGS (", pos)) >= 0) {
        pos += 15;
        Fetched message;
        message.flags = out.mid(pos, out.indexOf(')', pos) - pos);
        pos = out.indexOf("BODY[] ", pos) + 7;
        message.body = ReadImapString(out, pos);
        messages.push_back(message);
    }
    return messages;
}

QByteArray Message(const QByteArray& subject, int bodyLines)
{
    QByteArray text = "From: someone@example.org\r\nTo: me@example.org\r\nSubject: " + subject
        + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n";
    for (int i = 0; i < bodyLines; ++i)
        text += "line " + QByteArray::number(i) + " caf\xE9 \xE0 la cr\xE8me\r\n";
    return text;
}

TEST(StoreWithDovecot, ListsFoldersAndFetchesFlagsAndBytes)
{
    if (!QFileInfo(kImap).isExecutable())
        GTEST_SKIP() << "Dovecot's imap binary is not installed (" << kImap.toStdString() << ")";
    if (::geteuid() != 0)
        GTEST_SKIP() << "not running as root: setpriv cannot run Dovecot as nobody";
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_FALSE(setpriv.isEmpty());
    ASSERT_TRUE(nobody && nogroup);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nogroup->gr_gid;

    // The store as the program writes it.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(work.filePath("Maildir")), S_OK);
    STOREFOLDERID a = 0, a1 = 0, inbox = 0, other = 0;
    ASSERT_EQ(store.CreateFolder(0, "A", a), S_OK);
    ASSERT_EQ(store.CreateFolder(a, "A1", a1), S_OK);
    ASSERT_EQ(store.CreateFolder(0, "/home/u/Mail/Inbox.dbx", inbox), S_OK);
    for (const char* name : { "Entwürfe", "~tilde", "back\\slash", "R&D" })
        ASSERT_EQ(store.CreateFolder(0, QString::fromUtf8(name), other), S_OK);

    const QByteArray indexed = Message("indexed", 40);
    const QByteArray lost = Message("lost", 3);
    std::shared_ptr<IStoreFolder> folder;
    ASSERT_EQ(store.OpenFolder(inbox, folder), S_OK);
    for (const auto& [bytes, flags] : { std::pair(indexed, MSG_UNREAD), std::pair(lost, MSG_FLAGGED) }) {
        std::unique_ptr<IStream> stream;
        MESSAGEID id = 0;
        ASSERT_EQ(folder->CreateStream(stream, id), S_OK);
        ASSERT_EQ(stream->Write(bytes.constData(), quint32(bytes.size()), nullptr), S_OK);
        ASSERT_EQ(folder->CommitStream(flags, *stream, id), S_OK);
    }

    // A copy for the server, owned by nobody, in a folder that only nobody can enter.
    QTemporaryDir peer;
    ASSERT_TRUE(peer.isValid());
    const QString copy = peer.filePath("store");
    ASSERT_TRUE(CopyTree(work.filePath("Maildir"), copy));
    const QString config = peer.filePath("dovecot.conf");
    ASSERT_TRUE(storetest::WriteFile(config, "mail_location = maildir:" + QFile::encodeName(copy)
                                                 + "\nmail_plugins = listescape\n"
                                                   "namespace inbox {\n  inbox = yes\n  separator = ^\n}\n"
                                                   "log_path = /dev/stderr\nssl = no\n"));
    ASSERT_TRUE(ChownTree(peer.path(), uid, gid));
    ASSERT_EQ(::chmod(QFile::encodeName(peer.path()).constData(), 0700), 0);

    QProcess imap;
    QProcessEnvironment env;
    env.insert("USER", "nobody");
    env.insert("HOME", peer.path());
    env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    imap.setProcessEnvironment(env);
    imap.setWorkingDirectory("/");
    imap.start(setpriv, { "--reuid", QString::number(uid), "--regid", QString::number(gid), "--clear-groups",
                          kImap, "-c", config });
    ASSERT_TRUE(imap.waitForStarted(30000));
    imap.write("a LIST \"\" \"*\"\r\n"
               "b SELECT \"/home/u/Mail/Inbox.dbx\"\r\n"
               "c FETCH 1:* (FLAGS BODY.PEEK[])\r\n"
               "d LOGOUT\r\n");
    imap.closeWriteChannel();
    ASSERT_TRUE(imap.waitForFinished(60000));
    const QByteArray out = imap.readAllStandardOutput();
    const QByteArray diagnostics = out + "\n--- stderr ---\n" + imap.readAllStandardError();
    ASSERT_TRUE(out.contains("\r\nc OK")) << diagnostics.constData();

    const std::set<QByteArray> expected { "INBOX", "A", "A^A1", "/home/u/Mail/Inbox.dbx", "Entw&APw-rfe",
                                          "~tilde", "back\\slash", "R&-D" };
    EXPECT_EQ(ParseList(out), expected) << diagnostics.constData();

    const std::vector<Fetched> messages = ParseFetch(out);
    ASSERT_EQ(messages.size(), 2u) << diagnostics.constData();
    int seen = 0;
    for (const Fetched& m : messages) {
        const bool flagged = m.flags.contains("\\Flagged");
        const bool read = m.flags.contains("\\Seen");
        if (m.body == lost) {
            EXPECT_TRUE(flagged && read) << m.flags.constData();
            ++seen;
        } else if (m.body == indexed) {
            EXPECT_FALSE(flagged || read) << m.flags.constData();
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2) << diagnostics.constData();
}

} // namespace
