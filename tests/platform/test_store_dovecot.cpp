// A real mail server reads what the store writes: Dovecot's imap, pre-authenticated over its
// standard input, lists every folder under its full name and fetches every message with its
// flags and its bytes unchanged.
#include "platform/maildir/MaildirNamespace.h"

#include "support/DovecotImap.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// Builds a test message with CRLF line ends and a body of Latin-1 bytes above 0x7F, declared as
// 8bit. Any recoding or line-end change by the store then makes the fetched bytes differ.
// bodyLines sets the size: 40 lines and 3 lines give the two messages different bodies.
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
    // Unavailable returns an empty string when imap can be run; otherwise its text becomes the
    // skip message.
    const QString unavailable = dovecot::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();

    // The store as the program writes it.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(work.filePath("Maildir")), S_OK);
    // `other` is reused for the four awkward names because only how they are listed matters, not
    // their ids.
    STOREFOLDERID a = 0, a1 = 0, inbox = 0, other = 0;
    ASSERT_EQ(store.CreateFolder(0, "A", a), S_OK);
    ASSERT_EQ(store.CreateFolder(a, "A1", a1), S_OK);
    // A name holding slashes and a dot must come back from LIST as one folder with exactly this
    // name, not as a path of nested folders.
    ASSERT_EQ(store.CreateFolder(0, "/home/u/Mail/Inbox.dbx", inbox), S_OK);
    for (const char* name : { "Entwürfe", "~tilde", "back\\slash", "R&D" })
        ASSERT_EQ(store.CreateFolder(0, QString::fromUtf8(name), other), S_OK);

    const QByteArray indexed = Message("indexed", 40);
    const QByteArray lost = Message("lost", 3);
    std::shared_ptr<IStoreFolder> folder;
    ASSERT_EQ(store.OpenFolder(inbox, folder), S_OK);
    // The checks below expect the unread message to carry neither \Seen nor \Flagged, and the
    // flagged one to carry both \Flagged and \Seen.
    for (const auto& [bytes, flags] : { std::pair(indexed, MSG_UNREAD), std::pair(lost, MSG_FLAGGED) }) {
        std::unique_ptr<IStream> stream;
        MESSAGEID id = 0;
        ASSERT_EQ(folder->CreateStream(stream, id), S_OK);
        ASSERT_EQ(stream->Write(bytes.constData(), quint32(bytes.size()), nullptr), S_OK);
        ASSERT_EQ(folder->CommitStream(flags, *stream, id), S_OK);
    }

    // Gets imap's diagnostic output, which is appended to every failure message below.
    QByteArray diagnostics;
    // Runs in one session, in order: LIST every folder, SELECT the inbox by its full stored name,
    // then FETCH all messages. BODY.PEEK is used because a plain BODY fetch would set \Seen and
    // change the flags being tested.
    const QByteArray out = dovecot::RunImap(work.filePath("Maildir"),
                                            "a LIST \"\" \"*\"\r\n"
                                            "b SELECT \"/home/u/Mail/Inbox.dbx\"\r\n"
                                            "c FETCH 1:* (FLAGS BODY.PEEK[])\r\n"
                                            "d LOGOUT\r\n",
                                            &diagnostics);
    // A tagged "c OK" at the start of a line shows that the FETCH completed; without it the
    // parsing checks would only give confusing failures.
    ASSERT_TRUE(out.contains("\r\nc OK")) << diagnostics.constData();

    // Names as IMAP reports them: INBOX for the root, A1 under A as "A^A1", non-ASCII in modified
    // UTF-7, and '&' written as "&-".
    const std::set<QByteArray> expected { "INBOX", "A", "A^A1", "/home/u/Mail/Inbox.dbx", "Entw&APw-rfe",
                                          "~tilde", "back\\slash", "R&-D" };
    EXPECT_EQ(dovecot::ParseList(out), expected) << diagnostics.constData();

    const std::vector<dovecot::Fetched> messages = dovecot::ParseFetch(out);
    ASSERT_EQ(messages.size(), 2u) << diagnostics.constData();
    // Counts the bodies that match byte for byte. A body changed in any byte matches neither
    // message and leaves the count below 2.
    int seen = 0;
    for (const dovecot::Fetched& m : messages) {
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
