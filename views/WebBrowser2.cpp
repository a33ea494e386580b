#include "views/WebBrowser2.h"

#include "views/PreviewRequestInterceptor.h"
#include "views/PreviewSchemeHandler.h"
#include "views/PreviewUrlScheme.h"

#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Content from a recovered message is hostile: everything that could run, reach out or leave
// traces is off.
void applySafeSettings(QWebEngineSettings* settings)
{
    using S = QWebEngineSettings;
    for (S::WebAttribute off :
         {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
          S::JavascriptCanPaste, S::LocalStorageEnabled, S::LocalContentCanAccessRemoteUrls,
          S::LocalContentCanAccessFileUrls, S::PluginsEnabled, S::DnsPrefetchEnabled,
          S::HyperlinkAuditingEnabled, S::ErrorPageEnabled, S::PdfViewerEnabled,
          S::NavigateOnDropEnabled, S::AutoLoadIconsForPage, S::TouchIconsEnabled, S::WebGLEnabled,
          S::Accelerated2dCanvasEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
          S::FocusOnNavigationEnabled, S::AllowRunningInsecureContent,
          S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript}) {
        settings->setAttribute(off, false);
    }
    // A clicked mailto: link must reach the page's navigation check, which hands it to the
    // desktop; the check refuses the navigation itself, so the engine launches nothing.
    settings->setUnknownUrlSchemePolicy(S::AllowUnknownUrlSchemesFromUserInteraction);
}

QString localPath(const QString& url)
{
    return url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(url).toLocalFile() : url;
}

} // namespace

CWebBrowser2::CWebBrowser2(QWidget* parent)
    : QWidget(parent)
    , m_render([this](PreviewRenderQueue::Renderer renderer) {
        onRendered(m_documentHost, m_documentUrl, std::move(renderer));
    })
{
    // A profile without a storage name is off the record: no disk cache, no cookies kept.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(new PreviewRequestInterceptor(m_profile));
    m_handler = new PreviewSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(kPreviewScheme, m_handler);
    applySafeSettings(m_profile->settings());

    m_view = new QWebEngineView(this);
    m_page = new PreviewPage(m_profile, m_view);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadFinished, this, &CWebBrowser2::onLoadFinished);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

CWebBrowser2::~CWebBrowser2()
{
    // The page must go before the profile it was created with.
    delete m_view;
}

void CWebBrowser2::Stop()
{
    m_render.Cancel();
    m_page->triggerAction(QWebEnginePage::Stop);
}

void CWebBrowser2::SetVisible(bool visible)
{
    setVisible(visible);
}

void CWebBrowser2::Navigate2(const QString& url, int flags)
{
    // Each navigation gets a host of its own, so that parts of an earlier message still being
    // requested can never be mixed into this one.
    m_documentHost = QStringLiteral("doc%1").arg(++m_documentNumber);
    m_documentUrl = QUrl(QStringLiteral("%1://%2/").arg(QLatin1String(kPreviewScheme), m_documentHost));
    m_clearHistory = (flags & navNoHistory) != 0;
    // Parsing a large or hostile message takes long; the window must keep answering meanwhile.
    m_render.Request(localPath(url), m_documentUrl.toString() + QStringLiteral("part/"));
}

void CWebBrowser2::onRendered(const QString& host, const QUrl& documentUrl, PreviewRenderQueue::Renderer renderer)
{
    m_handler->setDocument(host, std::move(renderer));
    m_page->setDocumentUrl(documentUrl);
    m_page->load(documentUrl);
}

void CWebBrowser2::SetTheaterMode(bool on)
{
    m_theaterMode = on;
}

void CWebBrowser2::SetLinkOpener(PreviewPage::LinkOpener opener)
{
    m_page->setLinkOpener(std::move(opener));
}

void CWebBrowser2::onLoadFinished(bool ok)
{
    if (m_clearHistory)
        m_page->history()->clear();
    emit loadFinished(ok);
}
