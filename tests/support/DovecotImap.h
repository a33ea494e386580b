#pragma once
// Dovecot's imap binary as a reader of what the mail store writes: run pre-authenticated over
// its standard input, as the user nobody, on a private copy of a store.
#include <QByteArray>
#include <QString>

#include <set>
#include <vector>

namespace dovecot {

struct Fetched
{
    QByteArray flags;
    QByteArray body;
};

// Why the server cannot run here (not installed, not root); empty when it can.
QString Unavailable();

// Runs `commands` (IMAP lines, each ending with CRLF, the last one LOGOUT; the hierarchy
// separator is '^') on a copy of the store at `storeRoot`. Returns the server's output;
// `diagnostics` gets output and errors for a failure message. Empty when the server could not
// be started.
QByteArray RunImap(const QString& storeRoot, const QByteArray& commands, QByteArray* diagnostics);

// The folder names of the LIST answers, and the flags and bytes of the FETCH answers.
std::set<QByteArray> ParseList(const QByteArray& out);
std::vector<Fetched> ParseFetch(const QByteArray& out);

// An IMAP quoted string.
QByteArray Quoted(const QString& text);

} // namespace dovecot
