#include "views/PreviewHostDlg.h"

#include "views/PreviewTextPane.h"
#include "views/WebBrowser2.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>

CPreviewHostDlg::CPreviewHostDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Widget); // a borderless child, not a window of its own
    m_wndText = new PreviewTextPane(this);
    m_wndBrowser = new CWebBrowser2(this);
    connect(m_wndText, &PreviewTextPane::clickNotified, this, &CPreviewHostDlg::OnRichEditClick);
    watchTree(this);
    OnInitDialog();
}

CPreviewHostDlg::~CPreviewHostDlg() = default;

bool CPreviewHostDlg::OnInitDialog()
{
    // Until the first file, only the (empty) text pane can be seen.
    m_wndBrowser->SetVisible(false);
    return true;
}

void CPreviewHostDlg::ShowText(const QString& text)
{
    m_wndBrowser->SetVisible(false);
    m_wndText->show();
    m_wndText->setPlainText(text);
}

void CPreviewHostDlg::ShowFile(const QString& filePath)
{
    m_wndBrowser->Stop();
    m_wndBrowser->SetVisible(true);
    m_wndText->hide();
    m_wndBrowser->Navigate2(filePath, CWebBrowser2::navNoHistory | CWebBrowser2::navNoReadFromCache
                                          | CWebBrowser2::navNoWriteToCache);
    m_wndBrowser->SetTheaterMode(true);
}

void CPreviewHostDlg::OnSize(int cx, int cy)
{
    m_wndBrowser->setGeometry(0, 0, cx, cy);
    m_wndText->setGeometry(0, 0, cx, cy);
}

void CPreviewHostDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

bool CPreviewHostDlg::PreTranslateMessage(QObject*, QEvent* event)
{
    return m_inputFilter.consumes(event);
}

bool CPreviewHostDlg::eventFilter(QObject* watched, QEvent* event)
{
    // QtWebEngine creates the widget that really receives the input (the view's focus proxy)
    // only when the first page loads, so every new child gets the filter too.
    if (event->type() == QEvent::ChildAdded)
        watchTree(static_cast<QChildEvent*>(event)->child());
    if (PreTranslateMessage(watched, event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CPreviewHostDlg::watchTree(QObject* object)
{
    if (!object || !object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watchTree(child);
}

void CPreviewHostDlg::OnRichEditClick(const QPointF& pos)
{
    SendLeftButtonUp(pos);
}

void CPreviewHostDlg::SendLeftButtonUp(const QPointF& pos)
{
    // One left-button release where the click happened, delivered straight to the pane.
    QWidget* target = m_wndText->viewport();
    QMouseEvent release(QEvent::MouseButtonRelease, pos, target->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}
