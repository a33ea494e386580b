#pragma once
// Values exchanged with the mail store: result codes in the Windows style (negative = failure,
// S_FALSE = "nothing more"), folder and message ids, the folder record and the message flags.
#include <QString>
#include <QtGlobal>

using HRESULT = qint32;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT E_HANDLE = HRESULT(0x80070006u);
inline constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001Du);
// A folder of that name exists already under the parent.
inline constexpr HRESULT STORE_E_ALREADYEXISTS = HRESULT(0x800700B7u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Store folder id; 0 is the root of the store.
using STOREFOLDERID = quint32;
inline constexpr STOREFOLDERID FOLDERID_ROOT = 0;

// Message id handed out by CreateStream and given back to CommitStream.
using MESSAGEID = quint32;

// Sub-folder enumeration handle; 0 = none.
using HENUMSTORE = quint32;

// Message flags given to CommitStream.
inline constexpr quint32 MSG_UNREAD = 0x2;
inline constexpr quint32 MSG_FLAGGED = 0x800;

// A folder's record: its id and its full (decoded) name.
struct FOLDERPROPS
{
    STOREFOLDERID dwFolderId = 0;
    QString szName;
};
