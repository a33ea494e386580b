// An arbitrary byte string as a .dbx file: the whole list-mode processing (index walk, chains,
// decoding, lost-message scan and rebuild) into the grid, a preview of every listed row, then a
// save of everything on a fresh engine. The file must come out unchanged. An input may name a
// part of the file that fails late (LateFailure.h): after each listed message's chain was
// followed, while its text is parsed and written, and in the middle of the save run.
#include "FuzzTempDir.h"
#include "LateFailure.h"
#include "engine/dbx/ChainText.h"
#include "engine/dbx/DbxReader.h"
#include "engine/mime/CdoMessage.h"
#include "engine/model/MailGrid.h"
#include "engine/dbx/UiSinks.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

struct NullProgress : CDbxProgressBar
{
    void SetPos(int) override {}
};

struct NullStatus : CDbxStatusWindow
{
    void SetWindowText(const QString&) override {}
};

struct RunContext
{
    CDbxReader* reader = nullptr;
    std::optional<LateFailure> late;
    quint32 pumps = 0;
};

// Reads the saved message the way a save target would, so a message file that is not fully
// written shows up as a sanitizer report.
void ReadSaved(void* user, int)
{
    const auto* context = static_cast<const RunContext*>(user);
    QFile file(context->reader->m_strMessageFile);
    if (!file.open(QIODevice::ReadOnly))
        std::abort(); // announced but not there
    const QByteArray bytes = file.readAll();
    volatile std::size_t sum = 0;
    for (const char c : bytes)
        sum = sum + uchar(c);
}

// The late failure starts at its pump, while the decoding threads read.
void Pump(void* user)
{
    auto* context = static_cast<RunContext*>(user);
    if (context->late && ++context->pumps == context->late->pump)
        context->reader->m_file.SetFailingRange(context->late->begin, quint64(context->late->begin) + context->late->length);
}

void Attach(CDbxReader& reader, RunContext& context, const QString& tempDir)
{
    context.reader = &reader;
    reader.m_strTempDir = tempDir;
    reader.m_pfnSave = &ReadSaved;
    reader.m_pfnPump = &Pump;
    reader.m_pCallbackUser = &context;
}

// Every reader of a message's text, as a decoding thread runs them, with the range failing only
// once the chain was followed.
void ReadFollowedChain(CDbxFile& file, quint32 first, const LateFailure& late, const QString& copy)
{
    std::vector<unsigned char> window;
    CChainText text(file, window);
    // A chain that loops is cut where the file could hold no more blocks.
    text.Follow(first, file.GetLength() / (kDbxBlockHeaderSize + kDbxBlockDataMax) + 1, false);
    file.SetFailingRange(late.begin, quint64(late.begin) + late.length);
    text.WriteTo(copy);
    CdoListFields fields;
    ReadListFields(text.Source(), true, fields);
    file.SetFailingRange(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<LateFailure> late = LateFailure::Take(data, size);
    const FuzzTempDir& tmp = FuzzTempDir::Instance();
    tmp.Clear();
    const QString dbx = tmp.WriteInput(QStringLiteral("input.dbx"), data, size);
    const QString work = tmp.Path() + QStringLiteral("/");

    NullProgress progress;
    NullStatus status;
    CMailGrid grid;
    {
        CDbxReader lister(&progress);
        RunContext context;
        Attach(lister, context, work);
        lister.ProcessFile(dbx, &grid, &status, false, nullptr, false);
        for (int i = 0; i < grid.GetRowCount(); ++i) {
            const quint64 key = grid.GetRow(i)->GetKey();
            lister.PreviewMessage(quint32(key), quint32(key >> 32));
            if (late)
                ReadFollowedChain(lister.m_file, quint32(key), *late, work + QStringLiteral("late.eml"));
        }
    }
    {
        CDbxReader saver(&progress);
        RunContext context;
        context.late = late;
        Attach(saver, context, work);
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
