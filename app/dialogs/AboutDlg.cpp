/*
 * Builds the About box by hand: a fixed-size dialog laid out in dialog units, with a picture
 * filling it, the centred wrapped text over it and a default OK button. The constructor runs the
 * whole setup. An event filter on the text label turns a left-button release inside it into
 * opening the home page, and the dialog stays open.
 */
#include "app/dialogs/AboutDlg.h"
#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "app/HelpServices.h"
#include "app/dialogs/DialogUnits.h"

#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    OnInitDialog();
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::AboutText()
{
    const QStringList lines = {
        AppTitle() + QLatin1Char(' '),
        QStringLiteral(" Version 9.04.01"),
        QStringLiteral("Copyright (C) Mavrin Software. All rights reserved."),
        QString(),
        QString(),
        QString(),
        HomePageSetting(),
        QStringLiteral("Sales: sales@mavrin.example"),
        QStringLiteral("Support: support@mavrin.example"),
    };
    return lines.join(QLatin1Char('\n'));
}

bool CAboutDlg::OnInitDialog()
{
    const CDialogUnits units = SetUpDialog(this, kCaption, 251, 198);

    m_wndPicture = new QLabel(this);
    // rect() already has the fixed size SetUpDialog gave the dialog, so the picture label covers
    // all of it, under the controls made after it.
    m_wndPicture->setGeometry(rect());
    QImageReader picture(QStringLiteral(":/dialogs/about.svg"));
    picture.setScaledSize(size()); // drawn afresh at the dialog's size, not stretched
    m_wndPicture->setPixmap(QPixmap::fromImage(picture.read()));

    m_wndText = new QLabel(this);
    m_wndText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_wndText->setWordWrap(true);
    units.Place(m_wndText, 7, 53, 237, 79);
    m_wndText->installEventFilter(this);

    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setDefault(true);
    units.Place(m_btnOk, 98, 177, 50, 14);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    m_btnOk->setFocus();

    // Runs only after both labels exist, since it sets the palette of each of them.
    OnCtlColor();
    m_wndText->setText(AboutText());
    return true;
}

void CAboutDlg::OnCtlColor()
{
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    for (QLabel* label : { m_wndPicture, m_wndText }) {
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, QColor(0, 0, 255));
        label->setPalette(text);
        label->setAutoFillBackground(false);
    }
}

void CAboutDlg::OnClickHomepage()
{
    OpenHomePage(this);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wndText && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must fall inside the label, so a press started there but released outside it
        // does not open the page.
        if (mouse->button() == Qt::LeftButton && m_wndText->rect().contains(mouse->position().toPoint()))
            OnClickHomepage();
    }
    // The event is never consumed here, so the label still gets its usual handling of every click.
    return QDialog::eventFilter(watched, event);
}
