#pragma once
// The web-browser control of the preview: shows a stored message file as a mail reader does, in
// a safe form (no scripts, nothing loaded from the network or other files, no navigation away).
#include "views/PreviewPage.h"
#include "views/PreviewRenderQueue.h"

#include <QUrl>
#include <QWidget>

class PreviewSchemeHandler;
class QWebEngineProfile;
class QWebEngineView;

class CWebBrowser2 : public QWidget
{
    Q_OBJECT
public:
    // Navigate2 flags (they add up; the preview passes 14).
    static constexpr int navNoHistory = 2;
    static constexpr int navNoReadFromCache = 4;
    static constexpr int navNoWriteToCache = 8;

    explicit CWebBrowser2(QWidget* parent = nullptr);
    ~CWebBrowser2() override;

    // Stops loading, and drops a document that is still being prepared.
    void Stop();
    void SetVisible(bool visible);
    // url: the message file's path (or a file: URL). The file is read afresh on every call and
    // nothing is cached; navNoHistory leaves no history entry to go back to. Returns at once:
    // the message is rendered on another thread and the page loads it when it is ready, unless
    // a later Navigate2 or Stop came first. documentUrl() names the new document at once.
    void Navigate2(const QString& url, int flags);
    // A document asked for by Navigate2 is still being rendered.
    bool IsPreparing() const { return m_render.IsPending(); }
    PreviewRenderQueue& RenderQueue() { return m_render; }
    // The view has no chrome of its own, so its content always fills the pane.
    void SetTheaterMode(bool on);
    bool TheaterMode() const { return m_theaterMode; }

    void SetLinkOpener(PreviewPage::LinkOpener opener);
    QWebEngineView* view() const { return m_view; }
    QUrl documentUrl() const { return m_documentUrl; }

signals:
    void loadFinished(bool ok);

private:
    void onLoadFinished(bool ok);
    void onRendered(const QString& host, const QUrl& documentUrl, PreviewRenderQueue::Renderer renderer);

    QWebEngineProfile* m_profile = nullptr;      // child; outlives the view's page
    PreviewSchemeHandler* m_handler = nullptr;   // child of m_profile
    PreviewPage* m_page = nullptr;               // child of m_view
    QWebEngineView* m_view = nullptr;            // child
    QUrl m_documentUrl;
    QString m_documentHost;
    quint64 m_documentNumber = 0;
    PreviewRenderQueue m_render;
    bool m_clearHistory = false;
    bool m_theaterMode = false;
};
