#pragma once
// The real main window for tests of its frame: settings in a private folder, an empty system
// drive for the identity scan, prompts answered by the test and the desktop's URL opener
// replaced by a recorder.
#include "EventWait.h"
#include "ScopedSettings.h"
#include "ScriptedPrompts.h"
#include "app/HelpServices.h"
#include "app/MainFrame.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settings.isValid());
        ASSERT_TRUE(m_drive.isValid());
        m_settings.Set(QStringLiteral("SystemDrive"), m_drive.path());
        SetUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }

    void TearDown() override
    {
        m_frame.reset();
        SetUrlOpener({});
        g_bBusy = false;
        g_bListHasRows = false;
    }

    void StartFrame()
    {
        m_frame = std::make_unique<CMainFrame>();
        m_frame->resize(1200, 800);
        m_frame->show();
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    }

    ScopedSettings m_settings;
    QTemporaryDir m_drive;
    ScriptedPrompts m_prompts;
    QList<QUrl> m_opened;
    std::unique_ptr<CMainFrame> m_frame;
};
