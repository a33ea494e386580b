#pragma once
// The lower right pane: a header painted by the view (Subject; From with the fourth line at its
// right end; "To:" and the To value; "Attachments:" with the list of attachment names) above
// the host dialog that shows either a text or the previewed message.
#include <QPen>
#include <QString>
#include <QStringList>
#include <QWidget>

class CPreviewHostDlg;
class QListWidget;

class CTorvaneMailPreviewView : public QWidget
{
    Q_OBJECT
public:
    explicit CTorvaneMailPreviewView(QWidget* parent = nullptr);
    ~CTorvaneMailPreviewView() override;

    // Stores From and Subject, hides the attachment list and repaints.
    void SetHeader(const QString& from, const QString& subject, int style = 0);
    void SetTo(const QString& to);
    // The line at the right end of the From line; "Date" draws nothing.
    void SetDateLine(const QString& text);
    // Lists the names (last name first; ".eml" added to a name without a full stop) with their
    // file-type icons and shows the list when there is at least one.
    void SetAttachments(const QStringList& names);
    void ShowPreviewText(const QString& text);
    void ShowPreviewFile(const QString& filePath);
    CPreviewHostDlg* GetPreviewHost() const { return m_dlgHost; }

    // Header geometry, shared by painting, layout and tests.
    static constexpr int kSeparatorY = 95;
    static constexpr int kSeparatorYWithAttachments = 115;
    int SeparatorY() const { return m_bAttachments ? kSeparatorYWithAttachments : kSeparatorY; }
    bool HasAttachmentList() const { return m_bAttachments; }

    CPreviewHostDlg* m_dlgHost = nullptr;      // child
    QListWidget* m_wndAttachments = nullptr;   // child
    QString m_strFrom;
    QString m_strTo;
    QString m_strSubject;
    QString m_strDateLine = QStringLiteral("Date");
    QPen m_penSeparator;
    int m_nMargin = 7;
    int m_nStyle = 0;
    bool m_bAttachments = false;

protected:
    void Layout(bool withAttachments, int cx, int cy);
    void OnSize(int cx, int cy);
    void OnDraw(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
