#pragma once
// Turns a stored Internet message into one HTML document for the preview, the way a mail reader
// shows it, and serves the message's own parts (inline images, style sheets) by id.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct RenderedPart
{
    QByteArray mediaType; // e.g. "image/png"; text parts carry their charset parameter
    QByteArray data;      // transfer-decoded content
};

class MessageRenderer
{
public:
    // Reads and parses the file at once, as the message's fields are read (LoadCdoMessage), and
    // shows the body that ReadMessageHeaders gives. A missing, empty or broken file never fails:
    // the document then shows whatever could be read, or nothing. References to the message's
    // own parts become partUrlPrefix followed by the part's id. May be built on any thread and
    // then handed to another; one thread at a time uses it.
    MessageRenderer(const QString& filePath, const QString& partUrlPrefix);
    ~MessageRenderer();
    MessageRenderer(const MessageRenderer&) = delete;
    MessageRenderer& operator=(const MessageRenderer&) = delete;

    // The whole document: the HTML body, else the escaped plain-text body, else an empty page.
    const QString& html() const;

    // The content of one leaf part by the id used in html(); nothing for an unknown id. Any
    // thread may ask, also several at once.
    std::optional<RenderedPart> part(const QString& partId) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
