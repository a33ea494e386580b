#pragma once
// Realistic synthetic Internet messages for large test files: the headers a mail client writes,
// word text bodies of varying length and, for some, base64 attachments, a few of them large.
// Deterministic for a given seed.
#include <QByteArray>
#include <QtGlobal>

namespace dbxtest {

// Small, fast and reproducible (xoshiro256**).
class SynthRandom
{
public:
    explicit SynthRandom(quint64 seed);
    quint64 Next();
    // Uniform in [lo, hi].
    quint64 Range(quint64 lo, quint64 hi);
    double Unit();

private:
    quint64 m_s[4];
};

struct SynthMail
{
    QByteArray text;
    QByteArray from;    // the From field as written
    QByteArray subject; // the Subject field as written (possibly an encoded word)
    int attachments = 0;
};

// Message sizes: Classic averages about 5.4 KB with attachments of at most 200 KB; Realistic
// averages about 16 KB as a folder of long use does: plain and HTML bodies, many small
// attachments, some of a few hundred KB and about one message in a thousand of several MB.
enum class SynthSizes { Classic, Realistic };

class SynthMailFactory
{
public:
    explicit SynthMailFactory(quint64 seed, SynthSizes sizes = SynthSizes::Classic) : m_random(seed), m_sizes(sizes) {}
    // The message with this serial number; its Subject ends with "#serial" so rows can be matched.
    SynthMail Make(quint64 serial);

private:
    void AppendWords(QByteArray& out, qsizetype bytes);
    void AppendBase64(QByteArray& out, qsizetype rawBytes);
    void AppendHtml(QByteArray& out, qsizetype bytes);
    // The part header of attachment `index` (from 0) with a made-up file name.
    void AppendAttachmentHeader(QByteArray& t, const QByteArray& boundary, int index);
    void AppendHeaders(QByteArray& t, const SynthMail& mail, quint64 serial);
    void AppendRealisticBody(QByteArray& t, SynthMail& mail, quint64 serial);
    QByteArray Boundary(quint64 serial, const char* kind);
    QByteArray Address(bool withName);
    QByteArray DateText();

    SynthRandom m_random;
    SynthSizes m_sizes;
};

} // namespace dbxtest
