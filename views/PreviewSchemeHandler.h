#pragma once
// Serves the rendered message and its parts to the preview page. Only the current document is
// served: requests left over from an earlier preview find nothing.
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

class MessageRenderer;

class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit PreviewSchemeHandler(QObject* parent = nullptr);
    ~PreviewSchemeHandler() override;

    // host: the document's host name (e.g. "doc3"); renderer: its rendered message.
    void setDocument(const QString& host, std::shared_ptr<const MessageRenderer> renderer);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_host;
    std::shared_ptr<const MessageRenderer> m_renderer;
};
