// An arbitrary byte string as a .dbx file: the whole list-mode processing (index walk, chains,
// decoding, lost-message scan and rebuild) into the grid, a preview of every listed row, then a
// save of everything on a fresh engine. The file must come out unchanged.
#include "FuzzTempDir.h"
#include "engine/dbx/DbxReader.h"
#include "engine/model/MailGrid.h"
#include "engine/dbx/UiSinks.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct NullProgress : CDbxProgressBar
{
    void SetPos(int) override {}
};

struct NullStatus : CDbxStatusWindow
{
    void SetWindowText(const QString&) override {}
};

// Reads the saved message the way a save target would, so a message file that is not fully
// written shows up as a sanitizer report.
void ReadSaved(void* user, int)
{
    const auto* reader = static_cast<const CDbxReader*>(user);
    QFile file(reader->m_strMessageFile);
    if (!file.open(QIODevice::ReadOnly))
        std::abort(); // announced but not there
    const QByteArray bytes = file.readAll();
    volatile std::size_t sum = 0;
    for (const char c : bytes)
        sum = sum + uchar(c);
}

void Attach(CDbxReader& reader, const QString& tempDir)
{
    reader.m_strTempDir = tempDir;
    reader.m_pfnSave = &ReadSaved;
    reader.m_pCallbackUser = &reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzTempDir& tmp = FuzzTempDir::Instance();
    tmp.Clear();
    const QString dbx = tmp.WriteInput(QStringLiteral("input.dbx"), data, size);
    const QString work = tmp.Path() + QStringLiteral("/");

    NullProgress progress;
    NullStatus status;
    CMailGrid grid;
    {
        CDbxReader lister(&progress);
        Attach(lister, work);
        lister.ProcessFile(dbx, &grid, &status, false, nullptr, false);
        for (int i = 0; i < grid.GetRowCount(); ++i) {
            const quint64 key = grid.GetRow(i)->GetKey();
            lister.PreviewMessage(quint32(key), quint32(key >> 32));
        }
    }
    {
        CDbxReader saver(&progress);
        Attach(saver, work);
        saver.m_nSaveRange = SAVERANGE_ALL;
        saver.ProcessFile(dbx, &grid, &status, true, nullptr, true);
    }

    QFile file(dbx);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray after = file.readAll();
    if (std::size_t(after.size()) != size || (size && std::memcmp(after.constData(), data, size) != 0))
        std::abort(); // the engine wrote to the .dbx file
    return 0;
}
