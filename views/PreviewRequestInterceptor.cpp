/*
 * Blocks each WebEngine request whose scheme is neither the preview scheme nor data; PreviewPage
 * applies isAllowed to subframe navigations as well.
 */
#include "views/PreviewRequestInterceptor.h"

#include "views/PreviewUrlScheme.h"

#include <QUrl>

bool PreviewRequestInterceptor::isAllowed(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String(kPreviewScheme) || scheme == QLatin1String("data");
}

void PreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!isAllowed(info.requestUrl()))
        info.block(true);
}
