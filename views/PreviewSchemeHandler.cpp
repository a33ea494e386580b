/*
 * Answers the preview scheme's requests for the single document set by setDocument. Only GET
 * requests for the current host are served: the root path gets the rendered HTML, and "/part/<id>"
 * gets that part, decoded on the preview worker threads. The reply is then made on the
 * application's thread. Any other method, host or path fails at once.
 */
#include "views/PreviewSchemeHandler.h"

#include "engine/mime/MessageRenderer.h"
#include "views/PreviewRenderQueue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace {

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& contentType, const QByteArray& data)
{
    auto* buffer = new QBuffer(job); // freed with the job, after the page has read it
    buffer->setData(data);
    // The buffer is opened read-only before reply so the job can read from it.
    buffer->open(QIODevice::ReadOnly);
    job->reply(contentType, buffer);
}

} // namespace

PreviewSchemeHandler::PreviewSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

PreviewSchemeHandler::~PreviewSchemeHandler() = default;

void PreviewSchemeHandler::setDocument(const QString& host, std::shared_ptr<const MessageRenderer> renderer)
{
    m_host = host;
    m_renderer = std::move(renderer);
}

void PreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Requests for an earlier document's host, or made before any document is set, end here.
    if (!m_renderer || url.host() != m_host) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = url.path();
    if (path.isEmpty() || path == u"/") {
        replyWith(job, "text/html; charset=utf-8", m_renderer->html().toUtf8());
        return;
    }
    static const QString kPartPath = QStringLiteral("/part/");
    if (!path.startsWith(kPartPath)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // A large inline image takes a while to decode; the window must not wait for it. The page
    // may have dropped the request by the time the part is ready.
    PreviewWorkers().start([renderer = m_renderer, id = path.mid(kPartPath.size()),
                            pending = QPointer<QWebEngineUrlRequestJob>(job)] {
        // The renderer is captured by shared_ptr, so a later setDocument does not free it during
        // decoding. The id is the text after "/part/", so "/part/3" gives "3".
        std::optional<RenderedPart> part = renderer->part(id);
        // The reply is queued to the application's thread rather than made from the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pending, part = std::move(part)] {
                // The QPointer becomes null if the page destroyed the job while the part was
                // decoding.
                if (!pending)
                    return;
                if (part)
                    replyWith(pending, part->mediaType, part->data);
                else
                    pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
            },
            Qt::QueuedConnection);
    });
}
