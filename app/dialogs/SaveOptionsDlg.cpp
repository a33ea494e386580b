/*
 * Builds the Saving Options dialog from a table of radio buttons kept by control id in m_controls,
 * where GetDlgItem, IsChecked and SetCheck find them. The click handlers, not Qt, keep each of the
 * two sets exclusive: the target and the range. On OK the chosen target leads either to the folder
 * chooser or to a folder browser. Only when that step succeeds are the target, the range and the
 * folder or folder id stored and the dialog accepted.
 */
#include "app/dialogs/SaveOptionsDlg.h"
#include "app/UserPrompts.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/OeFolderSelectDlg.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

CSaveOptionsDlg::CSaveOptionsDlg(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    OnInitDialog();
}

CSaveOptionsDlg::~CSaveOptionsDlg() = default;

QWidget* CSaveOptionsDlg::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    // An id never added gives nullptr, so IsChecked is false for it and SetCheck does nothing.
    return it == m_controls.end() ? nullptr : it->second;
}

bool CSaveOptionsDlg::IsChecked(int id) const
{
    const auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    // qobject_cast also yields nullptr for a control that is not a button, such as the label kept
    // under IDC_SAVE_ALL_BUT_EXISTING_2.
    return button && button->isChecked();
}

void CSaveOptionsDlg::SetCheck(int id, bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
        button->setChecked(checked);
}

QRadioButton* CSaveOptionsDlg::AddRadio(int id, const QString& text, int x, int y, int cx, int cy)
{
    auto* radio = new QRadioButton(text, this);
    // Each button is a group of its own; the handlers keep each set exclusive.
    radio->setAutoExclusive(false);
    radio->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    // A fresh CDialogUnits made from the dialog's font matches SetUpDialog's units only when it
    // runs after that call has set the font.
    CDialogUnits(font()).Place(radio, x, y, cx, cy);
    m_controls[id] = radio;
    return radio;
}

bool CSaveOptionsDlg::OnInitDialog()
{
    const CDialogUnits units = SetUpDialog(this, QStringLiteral("Saving Options"), 341, 202);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    units.Place(ok, 115, 181, 50, 14);
    m_controls[IDOK] = ok;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    units.Place(cancel, 181, 181, 50, 14);
    m_controls[IDCANCEL] = cancel;
    units.Place(new QGroupBox(this), 7, 7, 327, 57);
    units.Place(new QGroupBox(this), 7, 72, 327, 101);

    struct Radio
    {
        int id;
        const char* text;
        int x, y, cx, cy;
        void (CSaveOptionsDlg::*handler)();
    };
    // Each entry gives the id, the text, the place in dialog units and the click handler that
    // keeps its set exclusive; being static, the table is shared by every dialog.
    static const Radio radios[] = {
        { IDC_SAVE_AS_DBX, "Save as DBX (Select this option to save emails in new .DBX file)", 43, 22, 243, 10,
          &CSaveOptionsDlg::OnSaveAsDbx },
        { IDC_SAVE_AS_EML, "Save as EML (Select this option to save emails in .EML files)", 44, 42, 257, 11,
          &CSaveOptionsDlg::OnSaveAsEml },
        { IDC_SAVE_ALL, "Save all (Select this option to save every recovered emails)", 41, 101, 274, 14,
          &CSaveOptionsDlg::OnSaveAll },
        { IDC_SAVE_ALL_BUT_DELETED,
          "Save all but deleted (Select this option to save only the deleted recovered emails)", 41, 120, 274, 14,
          &CSaveOptionsDlg::OnSaveAllButDeleted },
        { IDC_SAVE_ALL_BUT_EXISTING,
          "Save all but existing (Select this option to save only the existing recovered emails ", 41, 139, 274,
          16, &CSaveOptionsDlg::OnSaveAllButExisting },
    };
    for (const Radio& r : radios)
        connect(AddRadio(r.id, QString::fromLatin1(r.text), r.x, r.y, r.cx, r.cy), &QAbstractButton::clicked, this,
                r.handler);
    // Not a button, but registered under its own id so that it can be disabled together with the
    // option whose text it continues.
    auto* secondLine = new QLabel(QStringLiteral("excluding deleted recovered emails)"), this);
    units.Place(secondLine, 52, 154, 127, 9);
    m_controls[IDC_SAVE_ALL_BUT_EXISTING_2] = secondLine;
    connect(AddRadio(IDC_SAVE_ALL_SELECTED,
                     QStringLiteral("Save all selected (Select this option to save selected recovered emails)"), 41,
                     83, 274, 14),
            &QAbstractButton::clicked, this, &CSaveOptionsDlg::OnSaveAllSelected);

    connect(ok, &QPushButton::clicked, this, &CSaveOptionsDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(ok, cancel);

    // Only the target can be chosen; the range stays "Save all".
    for (int id : { IDC_SAVE_ALL_SELECTED, IDC_SAVE_ALL_BUT_DELETED, IDC_SAVE_ALL_BUT_EXISTING,
                    IDC_SAVE_ALL_BUT_EXISTING_2 })
        GetDlgItem(id)->setEnabled(false);
    // Set directly rather than by clicks, so no handler runs; one button of each set starts
    // checked.
    SetCheck(IDC_SAVE_AS_DBX, true);
    SetCheck(IDC_SAVE_ALL, true);
    ok->setFocus();
    return true;
}

void CSaveOptionsDlg::CheckOneOf(int on, std::initializer_list<int> set)
{
    // Checks `on` and clears every other id of the set; an `on` that is not in the set leaves all
    // of them cleared.
    for (int id : set)
        SetCheck(id, id == on);
}

namespace {
// The arrays behind these namespace-scope lists have static storage, so the handlers can pass them
// at any time.
constexpr std::initializer_list<int> kTargets = { CSaveOptionsDlg::IDC_SAVE_AS_DBX, CSaveOptionsDlg::IDC_SAVE_AS_EML };
constexpr std::initializer_list<int> kRanges = { CSaveOptionsDlg::IDC_SAVE_ALL, CSaveOptionsDlg::IDC_SAVE_ALL_BUT_DELETED,
                                                 CSaveOptionsDlg::IDC_SAVE_ALL_BUT_EXISTING,
                                                 CSaveOptionsDlg::IDC_SAVE_ALL_SELECTED };
} // namespace

void CSaveOptionsDlg::OnSaveAsDbx() { CheckOneOf(IDC_SAVE_AS_DBX, kTargets); }
void CSaveOptionsDlg::OnSaveAsEml() { CheckOneOf(IDC_SAVE_AS_EML, kTargets); }
void CSaveOptionsDlg::OnSaveAll() { CheckOneOf(IDC_SAVE_ALL, kRanges); }
void CSaveOptionsDlg::OnSaveAllButDeleted() { CheckOneOf(IDC_SAVE_ALL_BUT_DELETED, kRanges); }
void CSaveOptionsDlg::OnSaveAllButExisting() { CheckOneOf(IDC_SAVE_ALL_BUT_EXISTING, kRanges); }
void CSaveOptionsDlg::OnSaveAllSelected() { CheckOneOf(IDC_SAVE_ALL_SELECTED, kRanges); }

void CSaveOptionsDlg::OnOK()
{
    if (IsChecked(IDC_SAVE_AS_DBX)) {
        // Constructing the chooser already opens the store and lists its folders.
        COeFolderSelectDlg chooser(this);
        // A store that cannot be opened offers nothing to choose: tell why, once, and let the
        // user pick "Save as EML" instead.
        if (!chooser.m_strStoreError.isEmpty()) {
            MessageBoxOk(this, chooser.m_strStoreError);
            return;
        }
        // Run through Prompts() so that a test can accept or reject it with no modal loop; a
        // rejected chooser leaves this dialog open and its members unchanged.
        if (Prompts().ExecDialog(chooser) != QDialog::Accepted)
            return;
        m_nSaveTarget = SAVETARGET_OEFOLDER;
        m_dwOeFolderId = chooser.m_dwSelectedFolder;
    } else {
        const QString folder = BrowseForSaveFolder();
        // An empty path, whether cancelled or refused, keeps the dialog open with nothing stored.
        if (folder.isEmpty())
            return;
        m_strFolder = folder;
        m_nSaveTarget = SAVETARGET_EMLFILES;
    }
    static const std::pair<int, int> rangeOf[] = {
        { IDC_SAVE_ALL_SELECTED, SAVERANGE_SELECTED },
        { IDC_SAVE_ALL, SAVERANGE_ALL },
        { IDC_SAVE_ALL_BUT_DELETED, SAVERANGE_DELETED_ONLY },
        { IDC_SAVE_ALL_BUT_EXISTING, SAVERANGE_EXISTING_ONLY },
    };
    // Every checked range is written in table order, so with several checked the last one wins;
    // with none, m_nSaveRange keeps the value it had.
    for (const auto& [id, range] : rangeOf)
        if (IsChecked(id))
            m_nSaveRange = range;
    accept();
}

QString CSaveOptionsDlg::BrowseForSaveFolder()
{
    const QString path = Prompts().GetExistingDirectory(this, kBrowseTitle);
    if (path.isEmpty())
        return {};
    // A folder that cannot take the files would only show at the end of the save, with every
    // message lost; refuse it now, as a CD-ROM is refused.
    if (IsCdRomVolume(m_volumeOf(path)) || !IsWritableFolder(path)) {
        MessageBoxOk(this, kErrBadFolder);
        return {};
    }
    // The path is returned with the platform's native separators, for example backslashes on
    // Windows.
    return QDir::toNativeSeparators(path);
}
