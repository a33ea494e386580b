#pragma once
// Writes large synthetic .dbx files straight to disk, a few messages at a time: header, message
// chains whose blocks are interleaved and partly out of order, index records, and an index tree
// over the indexed messages. Some messages are lost (no index entry), some deleted (freed the
// way the mail program frees them), a few have a broken tail. Deterministic for a given seed.
//
// Index records hold the message serial as a direct field 0, as the mail program's do. The
// backward rebuild of a lost chain whose first block offset happens to equal such an entry,
// (serial << 8) | 0x80, steps on into that record, so the message is not listed: about one
// lost message in 2,500 in these files.
#include "DbxImageBuilder.h"
#include "DbxSynthMail.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dbxtest {

struct SynthOptions
{
    quint64 messages = 1000;
    double lostFraction = 0.2;
    double deletedFraction = 0.02;
    double brokenTailFraction = 0.005;
    quint64 seed = 1;
    int maxNodeEntries = kNodeSlots;
    SynthSizes sizes = SynthSizes::Classic;
};

struct SynthMessage
{
    quint64 serial = 0; // writing order, from 0
    Disposition disposition = Disposition::Indexed;
    quint32 first = 0;  // first block offset: the message key
    quint32 blocks = 0;
    quint32 size = 0;   // bytes of the original text
    quint32 record = 0; // indexed only
    qint64 indexPosition = -1; // indexed only: position in the index walk
    int attachments = 0;
    QByteArray from;
    QByteArray subject;
};

struct SynthSummary
{
    quint64 messages = 0;
    quint64 indexed = 0;
    quint64 lost = 0;
    quint64 deleted = 0;
    quint64 brokenTail = 0;
    quint64 blocks = 0;
    quint64 textBytes = 0;
    quint32 largestBlocks = 0;
    quint64 fileSize = 0;
    quint32 root = 0;
    quint32 indexCount = 0;
    quint32 treeNodes = 0;
};

// Called once per message, in writing order, with the original text.
using SynthObserver = std::function<void(const SynthMessage&, const QByteArray& text)>;

// Nothing when the file cannot be written or would outgrow 32-bit offsets (`error` says why).
std::optional<SynthSummary> WriteSynthDbx(const QString& path, const SynthOptions& options,
                                          const SynthObserver& observer = {}, QString* error = nullptr);

const char* DispositionName(Disposition disposition);

} // namespace dbxtest
