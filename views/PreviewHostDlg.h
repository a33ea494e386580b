#pragma once
// The host area of the mail preview: a read-only text pane for the frame's short notes and the
// web-browser control for the previewed message, laid over each other, one shown at a time.
// It also keeps unwanted input (Enter, Escape, Backspace, right clicks, double clicks) away
// from both.
#include "views/PreviewInputFilter.h"

#include <QDialog>

class CWebBrowser2;
class PreviewTextPane;

class CPreviewHostDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CPreviewHostDlg(QWidget* parent = nullptr);
    ~CPreviewHostDlg() override;

    void ShowText(const QString& text);
    void ShowFile(const QString& filePath);

    CWebBrowser2* Browser() const { return m_wndBrowser; }
    PreviewTextPane* TextPane() const { return m_wndText; }

protected:
    bool OnInitDialog();
    void OnSize(int cx, int cy);
    // The input filter for the dialog and every widget inside it; true = swallowed.
    bool PreTranslateMessage(QObject* target, QEvent* event);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRichEditClick(const QPointF& pos);
    void SendLeftButtonUp(const QPointF& pos);
    void watchTree(QObject* object);

    PreviewTextPane* m_wndText = nullptr;     // child
    CWebBrowser2* m_wndBrowser = nullptr;     // child
    PreviewInputFilter m_inputFilter;
};
