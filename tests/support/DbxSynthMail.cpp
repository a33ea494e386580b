/*
 * Generates reproducible synthetic Internet messages from one seeded xoshiro-style generator. Make
 * builds the From and Subject first, then headers, then a body whose size class comes from one
 * roll of Unit, in the Classic or the Realistic profile. Every helper draws from the same m_random
 * in a fixed order. So adding, removing or reordering a single draw anywhere changes every later
 * message for a given seed, and with it any test expectations tied to that seed.
 */
#include "DbxSynthMail.h"

#include <QDateTime>
#include <QLocale>

#include <array>

namespace dbxtest {

namespace {

// Advances the caller's value by a fixed step and mixes it; the reference lets the constructor
// draw four distinct outputs from one seed.
quint64 SplitMix(quint64& x)
{
    quint64 z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Callers pass k of 7 and 45 only; both shifts stay within 1 to 63.
quint64 Rotl(quint64 x, int k)
{
    return (x << k) | (x >> (64 - k));
}

constexpr std::array kWords = {
    "the", "meeting", "project", "report", "please", "find", "attached", "budget", "schedule",
    "thanks", "regards", "tomorrow", "morning", "office", "review", "draft", "final", "version",
    "customer", "order", "invoice", "shipment", "delivery", "question", "answer", "about", "with",
    "from", "your", "our", "team", "weekend", "holiday", "photos", "family", "dinner", "friday",
    "monday", "update", "status", "server", "backup", "printer", "network", "password", "account",
    "travel", "hotel", "flight", "booking", "conference", "agenda", "minutes", "notes", "call",
    "phone", "number", "address", "contract", "proposal", "price", "quote", "discount", "sale",
    "new", "old", "good", "great", "quick", "short", "long", "important", "urgent", "later",
    "and", "or", "but", "so", "if", "when", "we", "you", "they", "it", "is", "was", "will", "can",
    "should", "would", "could", "have", "has", "had", "do", "not", "all", "some", "any", "more",
    "less", "this", "that", "these", "those", "here", "there", "now", "then", "again", "still"};

constexpr std::array kFirstNames = {"John", "Mary", "Peter", "Anna", "David", "Laura", "Michael",
                                    "Susan", "Robert", "Linda", "James", "Karen", "Thomas", "Nancy",
                                    "Daniel", "Helen", "Mark", "Sarah", "Paul", "Julia"};
constexpr std::array kLastNames = {"Smith", "Miller", "Brown", "Wilson", "Taylor", "Clark", "Lewis",
                                   "Walker", "Hall", "Young", "King", "Wright", "Green", "Baker",
                                   "Adams", "Nelson", "Carter", "Turner", "Parker", "Evans"};
constexpr std::array kDomains = {"example.com", "mail.example.net", "corp.example.org",
                                 "isp.example.co.uk", "home.example.de", "shop.example.com"};
constexpr std::array kExtensions = {"pdf", "doc", "xls", "jpg", "zip", "txt", "ppt", "gif"};

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename Array>
const char* Pick(SynthRandom& random, const Array& items)
{
    return items[random.Range(0, items.size() - 1)];
}

} // namespace

// Each of the four state words takes the next SplitMix output, with the seed advanced in place
// between them.
SynthRandom::SynthRandom(quint64 seed)
{
    for (quint64& s : m_s)
        s = SplitMix(seed);
}

quint64 SynthRandom::Next()
{
    // The result depends only on m_s[1] as it was before this call; the steps below then move the
    // state on for the next call.
    const quint64 result = Rotl(m_s[1] * 5, 7) * 9;
    const quint64 t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = Rotl(m_s[3], 45);
    return result;
}

// Inclusive on both ends: Range(0, 11) yields one of 12 values, so a test of == 0 holds about once
// in 12 draws.
quint64 SynthRandom::Range(quint64 lo, quint64 hi)
{
    return lo + Next() % (hi - lo + 1);
}

double SynthRandom::Unit()
{
    // Keeps the top 53 bits and scales them by 2 to the power -53, giving a double in [0, 1) that
    // the size rolls compare against thresholds.
    return double(Next() >> 11) * (1.0 / 9007199254740992.0);
}

// Appends at least `bytes` bytes of words, wrapped at 72 columns, plus a final CRLF. The last word
// can overshoot the target, so the real length is a little larger than asked.
void SynthMailFactory::AppendWords(QByteArray& out, qsizetype bytes)
{
    const qsizetype end = out.size() + bytes;
    int column = 0;
    bool sentenceStart = true;
    while (out.size() < end) {
        QByteArray word = Pick(m_random, kWords);
        // Words in kWords are lowercase, so subtracting 'a' and adding 'A' turns the first letter
        // into a capital.
        if (sentenceStart)
            word[0] = char(word[0] - 'a' + 'A');
        // About one word in 12 ends a sentence. Its period is added here, and the next word is
        // capitalised.
        sentenceStart = m_random.Range(0, 11) == 0;
        if (sentenceStart)
            word += '.';
        // Wraps before a word would pass column 72: at column 68 a word of 7 characters starts a
        // new line instead of following a space.
        if (column + word.size() > 72) {
            out += "\r\n";
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += int(word.size());
    }
    out += "\r\n";
}

// Emits (rawBytes + 2) / 3 * 4 random base64 characters in lines of 76. For 1000 raw bytes that is
// 1336 characters: 17 full lines and one of 44. No padding is written.
void SynthMailFactory::AppendBase64(QByteArray& out, qsizetype rawBytes)
{
    qsizetype chars = (rawBytes + 2) / 3 * 4;
    // Reserves the characters, one CRLF per line and a little slack, so large attachments do not
    // reallocate as lines are added.
    out.reserve(out.size() + chars + chars / 76 * 2 + 4);
    while (chars > 0) {
        const qsizetype line = std::min<qsizetype>(chars, 76);
        quint64 bits = 0;
        for (qsizetype i = 0; i < line; ++i) {
            // One 64-bit draw supplies ten 6-bit characters, using 60 of its bits.
            if (i % 10 == 0)
                bits = m_random.Next();
            out += kBase64[bits & 63];
            bits >>= 6;
        }
        out += "\r\n";
        chars -= line;
    }
}

QByteArray SynthMailFactory::Address(bool withName)
{
    const QByteArray first = Pick(m_random, kFirstNames);
    const QByteArray last = Pick(m_random, kLastNames);
    // The mailbox is the lowercased first and last name joined by a dot, at one of the domains.
    // With a name, it is wrapped as a quoted display name followed by the address in angle
    // brackets.
    const QByteArray mailbox = first.toLower() + "." + last.toLower() + "@" + Pick(m_random, kDomains);
    if (!withName)
        return mailbox;
    return "\"" + first + " " + last + "\" <" + mailbox + ">";
}

QByteArray SynthMailFactory::DateText()
{
    // 2000-01-01 to 2008-12-31, the years the mail program was in use.
    const qint64 when = qint64(m_random.Range(946684800ull, 1230681600ull));
    // Zone offset from -5 to +5 hours. The UTC time is shifted by that amount so the printed clock
    // time matches the printed zone, for example -3 gives " -0300".
    const int zoneHours = int(m_random.Range(0, 10)) - 5;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(when, Qt::UTC).addSecs(zoneHours * 3600);
    const QString zone = QString::asprintf(" %c%02d00", zoneHours < 0 ? '-' : '+', qAbs(zoneHours));
    // The C locale keeps the day and month names in English whatever the system locale is.
    return (QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + zone).toLatin1();
}

void SynthMailFactory::AppendHeaders(QByteArray& t, const SynthMail& mail, quint64 serial)
{
    // A single date is drawn and used in both the Received line and the Date field, so the two
    // agree.
    const QByteArray date = DateText();
    t += "Received: from mx" + QByteArray::number(m_random.Range(1, 9)) + "." + Pick(m_random, kDomains)
       + " ([10." + QByteArray::number(m_random.Range(0, 255)) + "." + QByteArray::number(m_random.Range(0, 255))
       + ".7]) by pop.example.net; " + date + "\r\n";
    // The Message-ID starts with the serial, which keeps IDs distinct across a file.
    t += "Message-ID: <" + QByteArray::number(serial) + "." + QByteArray::number(m_random.Next() & 0xFFFFFF, 16)
       + "@" + Pick(m_random, kDomains) + ">\r\n";
    // Reads mail.from and mail.subject, so Make has to set both before calling this.
    t += "From: " + mail.from + "\r\n";
    t += "To: " + Address(m_random.Range(0, 1) != 0) + "\r\n";
    if (m_random.Range(0, 4) == 0)
        t += "Cc: " + Address(true) + ", " + Address(false) + "\r\n";
    t += "Subject: " + mail.subject + "\r\n";
    t += "Date: " + date + "\r\n";
    t += "MIME-Version: 1.0\r\n";
    t += "X-Priority: 3\r\nX-Mailer: Microsoft Outlook Express 6.00.2900.2180\r\n";
}

QByteArray SynthMailFactory::Boundary(quint64 serial, const char* kind)
{
    // The serial is printed in hex and padded to four digits (serial 26 gives 001a). The kind
    // "000" is used for mixed parts and "001" for alternative parts.
    return "----=_NextPart_" + QByteArray(kind) + "_" + QByteArray::number(serial, 16).rightJustified(4, '0')
         + "_01C4A1F2." + QByteArray::number(m_random.Next() & 0xFFFFFFFF, 16).toUpper();
}

void SynthMailFactory::AppendAttachmentHeader(QByteArray& t, const QByteArray& boundary, int index)
{
    const QByteArray name = QByteArray(Pick(m_random, kWords)) + "_" + QByteArray::number(index + 1) + "."
                          + Pick(m_random, kExtensions);
    t += "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"" + name
       + "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\""
       + name + "\"\r\n\r\n";
}

void SynthMailFactory::AppendHtml(QByteArray& out, qsizetype bytes)
{
    // The =3D sequences are '=' encoded as quoted-printable, which this part declares as its
    // transfer encoding.
    out += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n<HTML><HEAD>\r\n"
           "<META http-equiv=3DContent-Type content=3D\"text/html; charset=3Diso-8859-1\">\r\n"
           "</HEAD>\r\n<BODY bgColor=3D#ffffff>\r\n";
    const qsizetype end = out.size() + bytes;
    // Appends paragraphs of 40 to 400 bytes of words until `bytes` is reached, so the last
    // paragraph can run past it.
    while (out.size() < end) {
        out += "<DIV><FONT face=3DArial size=3D2>";
        AppendWords(out, qsizetype(m_random.Range(40, 400)));
        out += "</FONT></DIV>\r\n";
    }
    out += "</BODY></HTML>\r\n";
}

// Size classes of the realistic profile (by share of messages): plain text 62%, text with an
// HTML alternative 22%, small attachments 14.4%, attachments of a few hundred KB 1.5%, and
// messages of 1 to 7 MB 0.1%.
void SynthMailFactory::AppendRealisticBody(QByteArray& t, SynthMail& mail, quint64 serial)
{
    // The thresholds are cumulative. Below 0.001 the message is huge; from 0.001 to 0.016 it is
    // medium; up to 0.16 it is small; up to 0.38 it is alternative; otherwise plain. Each class's
    // share is the gap between two thresholds.
    const double roll = m_random.Unit();
    const bool huge = roll < 0.001;
    const bool medium = !huge && roll < 0.016;
    const bool small = !huge && !medium && roll < 0.16;
    const bool alternative = !huge && !medium && !small && roll < 0.38;
    // Drawn before the branch, so every class consumes this draw in the same position of the
    // sequence.
    const qsizetype textBytes = qsizetype(m_random.Range(300, alternative ? 9000 : 7000));
    const auto appendText = [&](const QByteArray& boundary) {
        t += "--" + boundary + "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
             "Content-Transfer-Encoding: 7bit\r\n\r\n";
        AppendWords(t, textBytes);
    };
    if (!alternative && !small && !medium && !huge) {
        t += "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        AppendWords(t, textBytes);
        return;
    }
    if (alternative) {
        const QByteArray boundary = Boundary(serial, "001");
        t += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
        t += "This is a multi-part message in MIME format.\r\n\r\n";
        appendText(boundary);
        t += "\r\n--" + boundary + "\r\nContent-Type: text/html;\r\n\tcharset=\"iso-8859-1\"\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        // The HTML copy is one and a half times the plain text, e.g. 6000 bytes for 4000 of text.
        AppendHtml(t, textBytes + textBytes / 2);
        t += "\r\n--" + boundary + "--\r\n\r\n";
        return;
    }
    // Huge messages get one or two attachments, medium ones get one, and small ones get one to
    // three.
    mail.attachments = huge ? int(m_random.Range(1, 2)) : medium ? 1 : int(m_random.Range(1, 3));
    const QByteArray boundary = Boundary(serial, "000");
    t += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    t += "This is a multi-part message in MIME format.\r\n\r\n";
    appendText(boundary);
    for (int a = 0; a < mail.attachments; ++a) {
        AppendAttachmentHeader(t, boundary, a);
        const quint64 raw = huge ? m_random.Range(700000, 2600000)
                                 : medium ? m_random.Range(60000, 250000) : m_random.Range(1000, 16000);
        AppendBase64(t, qsizetype(raw));
    }
    t += "\r\n--" + boundary + "--\r\n\r\n";
}

SynthMail SynthMailFactory::Make(quint64 serial)
{
    SynthMail mail;
    // Three in four senders carry a display name.
    mail.from = Address(m_random.Range(0, 3) != 0);
    QByteArray subject;
    const int words = int(m_random.Range(2, 7));
    for (int i = 0; i < words; ++i)
        subject += QByteArray(i ? " " : "") + Pick(m_random, kWords);
    subject[0] = char(subject[0] - 'a' + 'A');
    // Kind 0 (1 in 20) makes a quoted-printable encoded word with underscores for spaces. Kinds 1
    // to 4 add "Re: ". Either way the subject keeps the "#serial" ending, after an underscore
    // inside the encoded word.
    const quint64 kind = m_random.Range(0, 19);
    if (kind == 0)
        mail.subject = "=?iso-8859-1?Q?Caf=E9_" + subject.replace(' ', '_') + "_#" + QByteArray::number(serial) + "?=";
    else
        mail.subject = (kind < 5 ? "Re: " : "") + subject + " #" + QByteArray::number(serial);

    if (m_sizes == SynthSizes::Realistic) {
        mail.text.reserve(16384);
        AppendHeaders(mail.text, mail, serial);
        AppendRealisticBody(mail.text, mail, serial);
        return mail;
    }

    // Size classes: mostly short text, some with small attachments, a few with large ones
    // (hundreds of blocks). Average about 5.4 KB.
    const double roll = m_random.Unit();
    // The Classic thresholds nest: below 0.013 a message is large and also has attachments; from
    // 0.013 to 0.163 it has one or two small attachments; the rest are plain text.
    const bool large = roll < 0.013;
    const bool withAttachments = roll < 0.163;
    mail.attachments = withAttachments ? (large ? 1 : int(m_random.Range(1, 2))) : 0;

    QByteArray& t = mail.text;
    // Only large messages reserve room for their one attachment of 40,000 to 150,000 raw bytes.
    t.reserve(large ? 200000 : 8192);
    AppendHeaders(t, mail, serial);

    const qsizetype bodyBytes = qsizetype(withAttachments ? m_random.Range(100, 1500) : m_random.Range(300, 4000));
    if (!withAttachments) {
        t += "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        AppendWords(t, bodyBytes);
        return mail;
    }
    const QByteArray boundary = Boundary(serial, "000");
    t += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    t += "This is a multi-part message in MIME format.\r\n\r\n";
    t += "--" + boundary + "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\n";
    AppendWords(t, bodyBytes);
    for (int a = 0; a < mail.attachments; ++a) {
        AppendAttachmentHeader(t, boundary, a);
        AppendBase64(t, qsizetype(large ? m_random.Range(40000, 150000) : m_random.Range(1000, 7000)));
    }
    t += "\r\n--" + boundary + "--\r\n\r\n";
    return mail;
}

} // namespace dbxtest
