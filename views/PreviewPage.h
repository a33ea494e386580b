#pragma once
// The preview's web page: it shows one document of ours and cannot be navigated away from it.
// Clicked web and mail links go to the desktop, as in a mail reader.
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineNewWindowRequest;

class PreviewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using LinkOpener = std::function<void(const QUrl&)>;

    PreviewPage(QWebEngineProfile* profile, QObject* parent);

    // The only document that the page may show in its main frame.
    void setDocumentUrl(const QUrl& url);
    // Receives the http, https and mailto links that the user clicks.
    void setLinkOpener(LinkOpener opener);

    static bool isExternalLink(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

    QUrl m_documentUrl;
    LinkOpener m_openLink;
};
