#pragma once
// Writes a measured chain's text to a new private file, reading every block once. A chain whose
// blocks lie apart costs a read a block: its text is written in pieces by a few threads at once,
// so that those reads overlap and it is written about as fast as a chain in file order.
// The file is exactly what CChainText's Follow and then WriteTo write: the text ends before the
// first block (in chain order) that cannot be read, counting one read error, and keeps what lies
// in the file of a block the file became too short for.
#include "engine/dbx/ChainLayout.h"
#include "engine/dbx/DbxFile.h"

#include <QString>

// False when the file could not be written (none is left under the name), as for WriteTo: what
// lies beyond a read error never counts. `readErrors` gets the read errors.
bool WriteChainFile(const CDbxFile& file, const CChainLayout& layout, bool nulToUnderscore, const QString& path,
                    quint64& readErrors);
