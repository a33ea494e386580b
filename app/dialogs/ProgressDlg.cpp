#include "app/dialogs/ProgressDlg.h"
#include "app/UserPrompts.h"
#include "app/dialogs/DialogUnits.h"
#include "platform/window/WindowMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QPainter>
#include <QTimerEvent>
#include <QWindow>

namespace {

constexpr QSize kBannerSize(806, 40);

QPixmap BannerPixmap()
{
    QSvgRenderer renderer(QStringLiteral(":/app/progress_banner.svg"));
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(kBannerSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QLabel* TextLine(QLabel* line)
{
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->setWordWrap(true);
    return line;
}

} // namespace

CProgressCtrl::CProgressCtrl(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 100);
    setTextVisible(false);
}

void CProgressCtrl::SetPos(int position)
{
    setValue(qBound(minimum(), position, maximum()));
}

CStatusLabel::CStatusLabel(QWidget* parent)
    : QLabel(parent)
{
}

void CStatusLabel::SetWindowText(const QString& text)
{
    setText(text);
}

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner)
    , m_pOwner(owner)
{
    setWindowTitle(QStringLiteral("Please wait while current process finishes"));
    setModal(false);
    // Caption with the close box only; the box asks the Cancel question.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    const CDialogUnits du(font);

    // Controls in tab order.
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    du.Place(m_btnCancel, 107, 187, 50, 14);
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgressDlg::reject);
    m_stcNote = TextLine(new QLabel(this));
    du.Place(m_stcNote, 7, 78, 252, 24);
    m_wndAnimate = new QLabel(this);
    m_wndAnimate->setAlignment(Qt::AlignCenter);
    du.Place(m_wndAnimate, 0, 25, 266, 40);
    // The banner at its natural size, cut off at the dialog's right edge.
    m_banner = new QLabel(this);
    m_banner->setPixmap(BannerPixmap());
    m_banner->setGeometry(QRect(QPoint(0, 0), QSize(kBannerSize.width(), du.Y(25))));
    m_banner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stcStatus = new CStatusLabel(this);
    TextLine(m_stcStatus);
    du.Place(m_stcStatus, 7, 107, 252, 24);
    m_wndProgress = new CProgressCtrl(this);
    du.Place(m_wndProgress, 7, 171, 252, 10);
    m_stcTask = TextLine(new QLabel(this));
    du.Place(m_stcTask, 7, 136, 252, 31);
    setFixedSize(du.Size(266, 209));

    OnInitDialog();
    if (m_pOwner)
        m_pOwner->window()->installEventFilter(this);
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::OnInitDialog()
{
    // The animation and the hide timer run for the whole life of the window, shown or hidden.
    m_movie = new QMovie(QStringLiteral(":/app/progress.gif"), QByteArray(), this);
    m_movie->setCacheMode(QMovie::CacheAll);
    m_wndAnimate->setMovie(m_movie);
    m_movie->start();
    m_hideTimer = startTimer(kHideTimerMs);
}

void CProgressDlg::ShowProgress(int show)
{
    if (show == SW_HIDE) {
        m_bHidePending = true;
        return;
    }
    m_bHidePending = false;
    StayAboveOwner();
    this->show();
}

void CProgressDlg::StayAboveOwner()
{
    // A window manager keeps a dialog above the window it names as its parent window. Qt names
    // the main window's when it first makes the dialog's window; but the main window's own
    // window may be made anew later (the preview's web view does that), and the dialog then
    // names none (under X11: Qt's hidden leader window), so a click on the main window raises
    // it over the dialog and its Cancel. Name the main window's current one at every show.
    QWidget* top = m_pOwner ? m_pOwner->window() : nullptr;
    QWindow* window = windowHandle();
    if (top && window && top->windowHandle() && window->transientParent() != top->windowHandle())
        window->setTransientParent(top->windowHandle());
}

bool CProgressDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The main window's native window was made anew while the dialog was shown (the preview's
    // web view can do that at any time): the dialog's window still names the old one, which the
    // window manager no longer keeps it above. A window names its parent when it is shown, so
    // show it once more, after the main window's new one exists.
    if (event->type() == QEvent::WinIdChange && m_pOwner && watched == m_pOwner->window() && isVisible()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* top = m_pOwner->window();
                if (!isVisible() || !top->windowHandle())
                    return;
                hide();
                StayAboveOwner();
                show();
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void CProgressDlg::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
    QDialog::timerEvent(event);
}

void CProgressDlg::OnTimer(int timerId)
{
    if (timerId == m_hideTimer && m_bHidePending)
        hide();
}

void CProgressDlg::reject()
{
    OnCancel();
}

void CProgressDlg::OnCancel()
{
    // The dialog stays up either way: the run stops at its flags and then asks it to hide.
    if (!AskYesNo(this, QStringLiteral("Are you sure that you want to stop the current process?")))
        return;
    if (m_pOwner) {
        CWindowMessage stop(UM_STOP_PROCESS, 0, 0);
        QCoreApplication::sendEvent(m_pOwner, &stop);
    }
}
