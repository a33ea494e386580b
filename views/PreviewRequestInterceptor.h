#pragma once
// Lets the preview page load nothing but the message's own parts and inline data: no network,
// no local files, whatever the recovered message asks for.
#include <QWebEngineUrlRequestInterceptor>

class PreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool isAllowed(const QUrl& url);
};
