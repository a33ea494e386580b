#pragma once
// The Saving Options dialog of the Save command: where the messages go (new mail-store folders
// or .eml files in disk folders) and which of them go. It ends with OK only once the destination
// for the chosen target has been picked.
#include "app/dialogs/SaveOptionsDlgFolder.h"
#include "engine/dbx/DbxTypes.h"

#include <QDialog>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>

class QAbstractButton;
class QRadioButton;

// Where a save goes.
enum SaveTarget : int {
    SAVETARGET_OEFOLDER = 1, // one new store folder per .dbx file, under the chosen store folder
    SAVETARGET_EMLFILES = 2  // one new disk folder per .dbx file, in the chosen folder
};

class CSaveOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 209 };
    enum ControlId {
        IDC_SAVE_AS_DBX = 1058,
        IDC_SAVE_AS_EML = 1059,
        IDC_SAVE_ALL = 1060,
        IDC_SAVE_ALL_SELECTED = 1061,
        IDC_SAVE_ALL_BUT_DELETED = 1083,
        IDC_SAVE_ALL_BUT_EXISTING = 1084,
        IDC_SAVE_ALL_BUT_EXISTING_2 = 1086 // the second line of 1084's text
    };
    static inline const QString kBrowseTitle = QStringLiteral("Select folder path");
    static inline const QString kErrBadFolder =
        QStringLiteral("Please Select appropriate path for saving repaired file(s)");

    explicit CSaveOptionsDlg(QWidget* parent = nullptr);
    ~CSaveOptionsDlg() override;

    // The window of a control by its id (OK is 1, Cancel 2); nullptr for an unknown id.
    QWidget* GetDlgItem(int id) const;
    bool IsChecked(int id) const;

    // The folder browser; the chosen folder, or empty when cancelled or refused.
    QString BrowseForSaveFolder();

    // Results, read after the dialog ended with OK.
    quint32 m_dwOeFolderId = 0;
    QString m_strFolder;
    int m_nSaveTarget = 0;
    int m_nSaveRange = 0;

    // Where the folder check learns about a folder's volume; tests replace it.
    std::function<SaveVolumeInfo(const QString&)> m_volumeOf = &VolumeOf;

    void OnSaveAsDbx();
    void OnSaveAsEml();
    void OnSaveAll();
    void OnSaveAllButDeleted();
    void OnSaveAllButExisting();
    void OnSaveAllSelected();
    void OnOK();

private:
    bool OnInitDialog();
    QRadioButton* AddRadio(int id, const QString& text, int x, int y, int cx, int cy);
    // Checks `on` and clears the others of its set.
    void CheckOneOf(int on, std::initializer_list<int> set);
    void SetCheck(int id, bool checked);

    std::map<int, QWidget*> m_controls; // children, by id
};
