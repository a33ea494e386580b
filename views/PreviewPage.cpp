#include "views/PreviewPage.h"

#include "views/PreviewRequestInterceptor.h"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>

PreviewPage::PreviewPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_openLink([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    connect(this, &QWebEnginePage::newWindowRequested, this, &PreviewPage::onNewWindowRequested);
}

void PreviewPage::setDocumentUrl(const QUrl& url)
{
    m_documentUrl = url;
}

void PreviewPage::setLinkOpener(LinkOpener opener)
{
    m_openLink = std::move(opener);
}

bool PreviewPage::isExternalLink(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return PreviewRequestInterceptor::isAllowed(url);
    // Our own document, also when a link jumps to an anchor inside it.
    if (url.adjusted(QUrl::RemoveFragment) == m_documentUrl)
        return true;
    if (type == NavigationTypeLinkClicked && isExternalLink(url) && m_openLink)
        m_openLink(url);
    return false;
}

QStringList PreviewPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {}; // a message's form must not open a file chooser
}

void PreviewPage::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // No window is ever opened; a link meant for a new window goes to the desktop instead.
    if (request.isUserInitiated() && isExternalLink(request.requestedUrl()) && m_openLink)
        m_openLink(request.requestedUrl());
}
