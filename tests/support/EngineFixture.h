#pragma once
// A temporary folder with a .dbx image in it and an engine wired to recorders.
#include "DbxImageBuilder.h"
#include "Recorders.h"
#include "engine/dbx/DbxReader.h"
#include "engine/model/MailGrid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Whether the engine has reached the block at `offset`: a look at its used-block list only, which
// is safe from a pump callback while the engine prepares the rebuild on another thread.
inline bool HasReached(const CDbxReader& reader, quint64 offset)
{
    const std::vector<BlockRef>& used = reader.UsedBlocks();
    return std::any_of(used.begin(), used.end(), [offset](const BlockRef& b) { return b.Offset() == offset; });
}

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        NewReader();
    }

    // A fresh engine whose temporary files go to the test's folder.
    void NewReader()
    {
        m_reader = std::make_unique<CDbxReader>(&m_progress);
        m_reader->m_strTempDir = m_tmp.path() + "/";
        m_rec = CallbackRecorder();
        m_rec.Attach(*m_reader);
    }

    QString Write(const dbxtest::DbxImageBuilder& image, const QString& name = "test.dbx")
    {
        const QString path = m_tmp.filePath(name);
        EXPECT_TRUE(image.WriteTo(path));
        return path;
    }

    // Opens the file in the engine the way processing does, without running any pass.
    void Open(const QString& path)
    {
        ASSERT_TRUE(m_reader->m_file.Open(path));
        m_reader->m_strDbxPath = path;
    }

    bool List(const QString& path) { return m_reader->ProcessFile(path, &m_grid, &m_status, false, nullptr, false); }

    bool Save(const QString& path, int range, const CMailSelection* selection = nullptr, bool whole = true)
    {
        m_reader->m_nSaveRange = range;
        return m_reader->ProcessFile(path, &m_grid, &m_status, true, selection, whole);
    }

    std::vector<quint64> RowKeys() const
    {
        std::vector<quint64> keys;
        for (int i = 0; i < m_grid.GetRowCount(); ++i)
            keys.push_back(m_grid.GetRow(i)->GetKey());
        return keys;
    }

    QTemporaryDir m_tmp;
    RecordingProgress m_progress;
    RecordingStatus m_status;
    CMailGrid m_grid;
    CallbackRecorder m_rec;
    std::unique_ptr<CDbxReader> m_reader;
};
