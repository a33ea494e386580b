#pragma once
// The About box: the program's picture with its name, version and the publisher's addresses
// drawn in blue over it; a click on the text opens the home page and leaves the box open.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 198, IDC_ABOUT_TEXT = 1067 };
    static inline const QString kCaption = QStringLiteral("About Mavrin for Outlook Express - Version 9.04.01");

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // The text of control 1067, line by line.
    static QString AboutText();

    QLabel* m_wndPicture = nullptr; // child
    QLabel* m_wndText = nullptr;    // child
    QPushButton* m_btnOk = nullptr; // child

    void OnClickHomepage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnInitDialog();
    // White behind everything, blue text straight onto the picture.
    void OnCtlColor();
};
