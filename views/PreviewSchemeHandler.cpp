#include "views/PreviewSchemeHandler.h"

#include "engine/mime/MessageRenderer.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace {

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& contentType, const QByteArray& data)
{
    auto* buffer = new QBuffer(job); // freed with the job, after the page has read it
    buffer->setData(data);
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
    if (path.startsWith(kPartPath)) {
        if (const auto part = m_renderer->part(path.mid(kPartPath.size()))) {
            replyWith(job, part->mediaType, part->data);
            return;
        }
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}
