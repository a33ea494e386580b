#pragma once
// The real main window over a fixture system drive: copies of the sample .dbx files in the
// profile layout that the identity scan searches, settings in a private folder, prompts
// answered by the test. Every .dbx file the fixture made must be byte-identical at the end.
#include "EventWait.h"
#include "ScriptedPrompts.h"
#include "TestPaths.h"
#include "app/AppSettings.h"
#include "app/MainFrame.h"
#include "app/PumpMessages.h"
#include "app/dialogs/ProgressDlg.h"
#include "engine/dbx/DbxReader.h"
#include "platform/window/WindowMessages.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace frametest {

inline const QString kUser = QStringLiteral("alice");
inline const QString kIdentity = QStringLiteral("{6B5A2C10-11D2-4E8B-9A33-0F1E2D3C4B5A}");

inline QByteArray FileSha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settingsDir.isValid());
        ASSERT_TRUE(m_drive.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        InitSettingsIdentity();
        QSettings().setValue(QStringLiteral("SystemDrive"), m_drive.path());
        // Every pump call of the engine runs the event loop, so that an action waiting for a
        // state in the middle of a run (WhenPumped) runs at the first call after it is reached.
        SetPumpInterval(0);
        BuildDrive();
    }

    void TearDown() override
    {
        m_frame.reset();
        SetPumpInterval(kPumpIntervalMs);
        for (const auto& [path, sha] : m_hashes)
            EXPECT_EQ(FileSha(path), sha) << "changed: " << qPrintable(path);
    }

    // The drive's layout; tests that need another one override it.
    virtual void BuildDrive()
    {
        for (const char* name : {"basic", "deep-tree", "varied"})
            AddSample(kUser, kIdentity, QString::fromLatin1(name));
    }

    static QString MailFolder(const QString& root, const QString& user, const QString& identity)
    {
        return root + "/Documents and Settings/" + user + "/Local Settings/Application Data/Identities/" + identity
             + "/Microsoft/Outlook Express";
    }

    // Copies a sample into an identity's mail folder; returns the copy's native path.
    QString AddSample(const QString& user, const QString& identity, const QString& name)
    {
        const QString folder = MailFolder(m_drive.path(), user, identity);
        QDir().mkpath(folder);
        const QString copy = folder + "/" + name + ".dbx";
        EXPECT_TRUE(QFile::copy(testpaths::sampleDir() + "/" + name + ".dbx", copy));
        Track(copy);
        return QDir::toNativeSeparators(copy);
    }

    // A private copy of a sample outside the drive, for Open.
    QString CopySample(const QString& name, const QString& as)
    {
        const QString copy = m_other.filePath(as);
        EXPECT_TRUE(QFile::copy(testpaths::sampleDir() + "/" + name + ".dbx", copy));
        Track(copy);
        return QDir::toNativeSeparators(copy);
    }

    void Track(const QString& path) { m_hashes[path] = FileSha(path); }

    void StartFrame()
    {
        m_frame = std::make_unique<CMainFrame>();
        m_frame->resize(1200, 800);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }

    CFolderTreeCtrl& Tree() { return *m_frame->m_pFolderView->m_wndTree; }
    CMailGridCtrl& GridCtrl() { return m_frame->m_pListView->GetGrid(); }
    CMailGrid& Grid() { return *GridCtrl().GetMailGrid(); }
    CTorvaneMailPreviewView& Preview() { return *m_frame->m_pPreviewView; }

    // The file item whose text ends with "/<name>.dbx".
    QTreeWidgetItem* FileItem(const QString& name)
    {
        const QString suffix = QDir::separator() + name + ".dbx";
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
            if ((*it)->text(0).endsWith(suffix) && (*it)->childCount() == 0)
                return *it;
        return nullptr;
    }

    // Generous: a loaded machine may be slow, a passing test never waits this long.
    static constexpr int kStateTimeoutMs = 60000;

    // Lists an item the way a click on its label does, and waits until the grid shows every row
    // the listing left (the grid announces rows to the view in batches, from the event loop).
    void List(QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(SendToMainWindow(UM_LOAD_DBX, quintptr(item), item->data(0, Qt::UserRole).toInt()), 1);
        ASSERT_TRUE(WaitFor([this] { return GridShowsEveryRow(); }, kStateTimeoutMs));
    }

    bool GridShowsEveryRow() { return GridCtrl().model()->rowCount() == Grid().GetRowCount(); }

    // The point of the tree at the centre of `rect` of an item, once the item is shown there.
    QPoint TreePoint(QTreeWidgetItem* item, QRect (CFolderTreeCtrl::*part)(const QTreeWidgetItem*) const)
    {
        Tree().scrollToItem(item);
        QPoint point;
        EXPECT_TRUE(WaitFor(
            [&] {
                point = (Tree().*part)(item).center();
                return Tree().viewport()->rect().contains(point) && Tree().itemAt(point) == item;
            },
            kStateTimeoutMs));
        return point;
    }
    QPoint LabelPoint(QTreeWidgetItem* item) { return TreePoint(item, &CFolderTreeCtrl::LabelRect); }
    QPoint CheckBoxPoint(QTreeWidgetItem* item) { return TreePoint(item, &CFolderTreeCtrl::CheckBoxRect); }

    void ClickLabel(QTreeWidgetItem* item)
    {
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, LabelPoint(item));
    }

    void ClickCheckBox(QTreeWidgetItem* item)
    {
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, CheckBoxPoint(item));
    }

    // The point of the grid's viewport at the centre of a row's cell, once the cell is shown.
    QPoint CellPoint(const CMailGridRow* row, int column)
    {
        QModelIndex index;
        EXPECT_TRUE(WaitFor(
            [&] {
                index = GridCtrl().IndexOf(row, column);
                return index.isValid();
            },
            kStateTimeoutMs))
            << "the grid never showed the row";
        GridCtrl().scrollTo(index);
        QPoint point;
        EXPECT_TRUE(WaitFor(
            [&] {
                point = GridCtrl().visualRect(index).center();
                return GridCtrl().viewport()->rect().contains(point) && GridCtrl().indexAt(point) == index;
            },
            kStateTimeoutMs));
        return point;
    }

    // A click on a row's cell, as the user makes it.
    void ClickCell(CMailGridRow* row, int column)
    {
        QTest::mouseClick(GridCtrl().viewport(), Qt::LeftButton, {}, CellPoint(row, column));
    }

    // Runs `action` once from the event loop (that is, from a run's pump) when `when` holds.
    void WhenPumped(std::function<bool()> when, std::function<void()> action)
    {
        auto* timer = new QTimer(m_frame.get());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, when, action] {
            if (!when())
                return;
            timer->stop();
            action();
        });
        timer->start();
    }

    static bool RowIsGrey(const CMailGridRow* row)
    {
        for (int c = 0; c < kMailGridColumns; ++c)
            if (row->GetItem(c)->GetBackgroundColor() != kRowCheckedBackground)
                return false;
        return true;
    }
    static bool RowIsWhite(const CMailGridRow* row)
    {
        for (int c = 0; c < kMailGridColumns; ++c)
            if (row->GetItem(c)->GetBackgroundColor() != kRowUncheckedBackground)
                return false;
        return true;
    }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_drive;
    QTemporaryDir m_other;
    ScriptedPrompts m_prompts;
    std::map<QString, QByteArray> m_hashes;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace frametest
