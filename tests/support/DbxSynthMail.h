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

class SynthMailFactory
{
public:
    explicit SynthMailFactory(quint64 seed) : m_random(seed) {}
    // The message with this serial number; its Subject ends with "#serial" so rows can be matched.
    SynthMail Make(quint64 serial);

private:
    void AppendWords(QByteArray& out, qsizetype bytes);
    void AppendBase64(QByteArray& out, qsizetype rawBytes);
    QByteArray Address(bool withName);
    QByteArray DateText();

    SynthRandom m_random;
};

} // namespace dbxtest
