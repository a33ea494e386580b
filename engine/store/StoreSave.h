#pragma once
// Saving one .dbx file into the mail store without the user interface: every message goes into
// a new folder under the store's root, named with the file's full path.
#include "platform/maildir/StoreTypes.h"

#include <QString>

struct StoreSaveResult
{
    bool folderCreated = false;
    STOREFOLDERID folderId = 0;
    bool processed = false; // what ProcessFile returned
    int imported = 0;
    int failed = 0;
};

StoreSaveResult SaveDbxIntoStore(const QString& storeRoot, const QString& dbxPath);
