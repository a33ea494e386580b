/*
 * Runs Dovecot's imap binary against a private copy of a mail store and parses its answers.
 * RunImap copies the store into a temporary folder, writes a config beside it and hands both over
 * to the user nobody. It then starts the server through setpriv and feeds it the IMAP commands on
 * standard input. Unavailable checks the binary, root and the nobody account that RunImap relies
 * on. ParseList and ParseFetch then pull folder names and message bytes out of the captured
 * output.
 */
#include "DovecotImap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovecot {

namespace {

const QString kImap = QStringLiteral("/usr/lib/dovecot/imap");

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path relative to `from` rebuilds the same layout under `to`; the copy stops at the
        // first entry that fails.
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        const bool ok = it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(path, target);
        if (!ok)
            return false;
    }
    return true;
}

bool ChownTree(const QString& root, uid_t uid, gid_t gid)
{
    // lchown changes links themselves rather than their targets, covering the root and every
    // hidden or system entry below it.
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
    // In a quoted string a backslash takes the next character literally.
    if (text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\')
                ++pos;
            out += text[pos];
        }
        ++pos;
    } else if (text[pos] == '{') {
        // A literal "{n}" is followed by CRLF and then n bytes. For "{5}\r\nhello" the position
        // ends up at the 'h' and five bytes are read.
        const qsizetype close = text.indexOf('}', pos);
        const qsizetype length = text.mid(pos + 1, close - pos - 1).toLongLong();
        pos = close + 3; // "}\r\n"
        out = text.mid(pos, length);
        pos += length;
    } else {
        // Anything else is read as an atom up to the end of the line.
        const qsizetype end = text.indexOf("\r\n", pos);
        out = text.mid(pos, end - pos);
        pos = end;
    }
    return out;
}

} // namespace

QString Unavailable()
{
    if (!QFileInfo(kImap).isExecutable())
        return QStringLiteral("Dovecot's imap binary is not installed (%1)").arg(kImap);
    if (::geteuid() != 0)
        return QStringLiteral("not running as root: setpriv cannot run Dovecot as nobody");
    if (QStandardPaths::findExecutable("setpriv").isEmpty() || !::getpwnam("nobody") || !::getgrnam("nogroup"))
        return QStringLiteral("setpriv, the user nobody or the group nogroup is missing");
    return {};
}

QByteArray RunImap(const QString& storeRoot, const QByteArray& commands, QByteArray* diagnostics)
{
    const uid_t uid = ::getpwnam("nobody")->pw_uid;
    const gid_t gid = ::getgrnam("nogroup")->gr_gid;

    // A copy for the server, owned by nobody, in a folder that only nobody can enter.
    QTemporaryDir peer;
    const QString copy = peer.filePath("store");
    const QString config = peer.filePath("dovecot.conf");
    QFile configFile(config);
    if (!peer.isValid() || !CopyTree(storeRoot, copy) || !configFile.open(QIODevice::WriteOnly))
        return {};
    // The '^' separator matches the one ParseList looks for. Logging to stderr lets the
    // diagnostics capture the server's errors.
    configFile.write("mail_location = maildir:" + QFile::encodeName(copy)
                     + "\nmail_plugins = listescape\n"
                       "namespace inbox {\n  inbox = yes\n  separator = ^\n}\n"
                       "log_path = /dev/stderr\nssl = no\n");
    configFile.close();
    // Ownership by nobody and mode 0700 leave the folder open to the server's user only.
    if (!ChownTree(peer.path(), uid, gid) || ::chmod(QFile::encodeName(peer.path()).constData(), 0700) != 0)
        return {};

    QProcess imap;
    QProcessEnvironment env;
    env.insert("USER", "nobody");
    env.insert("HOME", peer.path());
    env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    imap.setProcessEnvironment(env);
    imap.setWorkingDirectory("/");
    // setpriv drops to nobody's uid and gid and clears the supplementary groups before running
    // imap on the written config.
    imap.start(QStandardPaths::findExecutable("setpriv"),
               { "--reuid", QString::number(uid), "--regid", QString::number(gid), "--clear-groups", kImap, "-c",
                 config });
    if (!imap.waitForStarted(30000))
        return {};
    // The input stays open until the server has answered LOGOUT and quit: at the end of its input
    // it would drop a long FETCH answer half-written.
    imap.write(commands);
    // If the server has not quit within 60 seconds, its input is closed and it gets five more
    // seconds.
    if (!imap.waitForFinished(60000)) {
        imap.closeWriteChannel();
        imap.waitForFinished(5000);
    }
    const QByteArray out = imap.readAllStandardOutput();
    if (diagnostics)
        *diagnostics = out + "\n--- stderr ---\n" + imap.readAllStandardError();
    return out;
}

std::set<QByteArray> ParseList(const QByteArray& out)
{
    std::set<QByteArray> names;
    qsizetype pos = 0;
    while ((pos = out.indexOf("* LIST (", pos)) >= 0) {
        // Skips `) "^" ` (six bytes) to land on the folder name.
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
        // Steps past " FETCH (FLAGS (", 15 bytes. The flags run up to the next ')', and the body
        // is read after "BODY[] ".
        pos += 15;
        Fetched message;
        message.flags = out.mid(pos, out.indexOf(')', pos) - pos);
        pos = out.indexOf("BODY[] ", pos) + 7;
        message.body = ReadImapString(out, pos);
        messages.push_back(message);
    }
    return messages;
}

QByteArray Quoted(const QString& text)
{
    QByteArray out = "\"";
    // Escapes the quote and backslash bytes of the UTF-8 text, the only two that need it inside an
    // IMAP quoted string.
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace dovecot
