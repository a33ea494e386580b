/*
 * Saves one .dbx file into a new store folder. It initializes a Maildir namespace at the store
 * root, creates the folder under the root, opens it in a reader that has no user interface, and
 * lets ProcessFile call ImportOne for each message. The result's fields are filled as each step
 * gets through, so an early failure returns with the later ones still zero or false.
 */
#include "engine/store/StoreSave.h"

#include "engine/dbx/DbxReader.h"
#include "platform/maildir/StoreNamespace.h"

#include <QFileInfo>

namespace {

struct SaveContext
{
    CDbxReader* reader;
    StoreSaveResult* result;
};

// Called by the reader once per message; a message with no written file counts as failed.
void ImportOne(void* user, int deleted)
{
    auto* context = static_cast<SaveContext*>(user);
    const QString& source = context->reader->m_strMessageFile; // empty: read but not written
    if (!source.isEmpty() && context->reader->ImportIntoOeFolder(source, deleted != 0))
        ++context->result->imported;
    else
        ++context->result->failed;
}

} // namespace

StoreSaveResult SaveDbxIntoStore(const QString& storeRoot, const QString& dbxPath)
{
    StoreSaveResult result;
    const std::shared_ptr<IStoreNamespace> store = CreateMaildirStoreNamespace();
    if (FAILED(store->Initialize(storeRoot)))
        return result;
    STOREFOLDERID folderId = 0;
    if (FAILED(store->CreateFolder(FOLDERID_ROOT, QFileInfo(dbxPath).absoluteFilePath(), folderId)))
        return result;
    result.folderCreated = true;
    result.folderId = folderId;

    CDbxReader reader(nullptr);
    reader.OpenOeFolder(*store, folderId);
    if (!reader.m_pOeFolder)
        return result;
    SaveContext context { &reader, &result };
    reader.m_pfnSave = &ImportOne;
    // The context lives on this stack frame, which lasts until ProcessFile returns.
    reader.m_pCallbackUser = &context;
    reader.m_nSaveRange = SAVERANGE_ALL;
    result.processed = reader.ProcessFile(dbxPath, nullptr, nullptr, true, nullptr, true);
    reader.m_pOeFolder.reset();
    return result;
}
