/*
 * Maps folder ids to Maildir++ directories under one root. Initialize resolves the root, turns a
 * missing or empty folder into a Maildir, and loads the id list. Each call that reads or changes
 * the tree takes the store's lock file, reloads the ids, rescans the root's dot-directories and
 * saves ids given to new ones. m_dirs and m_ids stand for the last refresh; DirOf answers from
 * them and refreshes only for an id it does not know. Enumerations are snapshots kept under
 * handles in m_enums until they are closed.
 */
#include "platform/maildir/MaildirNamespace.h"

#include "platform/maildir/FolderNameFit.h"
#include "platform/maildir/MaildirFolder.h"
#include "platform/maildir/MaildirNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSubDirs[] = { "cur", "new", "tmp" };
// How long a caller waits for another process holding the store lock before failing.
constexpr int kLockWaitMs = 10000;
// The longest name of a directory entry (NAME_MAX) that folders are made for: also where the file
// system allows more, so that the store can be copied to any other and a mail server reads it.
constexpr qsizetype kNameMax = 255;

bool IsDirectory(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsMaildir(const QByteArray& path)
{
    return std::all_of(std::begin(kSubDirs), std::end(kSubDirs),
                       [&](const char* sub) { return IsDirectory(path + '/' + sub); });
}

// Creates whichever of cur/, new/ and tmp/ is missing (owner-only).
bool MakeMaildir(const QByteArray& path)
{
    for (const char* sub : kSubDirs) {
        const QByteArray dir = path + '/' + sub;
        // An existing entry is accepted only if it is a directory, so a file named "cur" still
        // fails the call.
        if (::mkdir(dir.constData(), 0700) != 0 && !(errno == EEXIST && IsDirectory(dir)))
            return false;
    }
    return true;
}

bool IsEmptyDirectory(const QByteArray& path)
{
    // Hidden and system entries count, so a folder holding only dotfiles is not treated as empty.
    return QDir(QFile::decodeName(path)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A Maildir++ folder directory: '.' followed by one or more non-empty components.
bool IsFolderDirName(const QByteArray& name)
{
    // readdir's "." and ".." are rejected here: "." is too short, and ".." splits into empty
    // parts. So is ".A..B".
    if (name.size() < 2 || name[0] != '.')
        return false;
    const QList<QByteArray> parts = name.mid(1).split('.');
    return std::none_of(parts.begin(), parts.end(), [](const QByteArray& p) { return p.isEmpty(); });
}

// The enumeration order: by name, ignoring case first.
bool NameLess(const FOLDERPROPS& a, const FOLDERPROPS& b)
{
    const int folded = a.szName.compare(b.szName, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    const int exact = a.szName.compare(b.szName);
    // Names that differ only in case are ordered exactly, and equal names by id, so the order is
    // the same on every listing.
    return exact != 0 ? exact < 0 : a.dwFolderId < b.dwFolderId;
}

QString LockPath(const QString& root)
{
    // The lock file sits in the root beside the id list.
    return QDir(root).filePath(CStoreIds::FileName() + QStringLiteral(".lock"));
}

} // namespace

std::shared_ptr<IStoreNamespace> CreateMaildirStoreNamespace()
{
    return std::make_shared<CMaildirStoreNamespace>();
}

QString DefaultStoreRoot()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Maildir"));
}

HRESULT CMaildirStoreNamespace::Initialize(const QString& rootPath)
{
    // Everything from an earlier root is dropped first, so a failed Initialize leaves the object
    // unopened rather than on the old root.
    m_root.clear();
    m_ids.reset();
    m_dirs.clear();
    m_enums.clear();
    m_initializeError.clear();
    if (rootPath.isEmpty()) {
        m_initializeError = QStringLiteral("no folder is set for it");
        return E_INVALIDARG;
    }
    // The path is made absolute and cleaned, so later paths built from m_root do not depend on the
    // working directory.
    return OpenRoot(QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath())) ? S_OK : E_FAIL;
}

bool CMaildirStoreNamespace::OpenRoot(const QString& root)
{
    const QByteArray native = QFile::encodeName(root);
    const auto fail = [this](const QString& reason, int error = 0) {
        m_initializeError = error ? reason + QStringLiteral(" (%1)").arg(qt_error_string(error)) : reason;
        return false;
    };
    const QFileInfo info(root);
    if (!info.exists()) {
        errno = 0;
        if (!QDir().mkpath(root))
            return fail(QStringLiteral("the folder cannot be created"), errno);
        ::chmod(native.constData(), 0700);
    } else if (!info.isDir()) {
        return fail(QStringLiteral("it is a file, not a folder"));
    }
    // Never turn a folder that holds something else into a store.
    if (!IsMaildir(native)) {
        if (!IsEmptyDirectory(native))
            return fail(QStringLiteral("the folder holds other files and is not a mail store"));
        errno = 0;
        if (!MakeMaildir(native))
            return fail(QStringLiteral("the folder cannot be written to"), errno);
    }

    m_root = root;
    // The file system's own limit is used when smaller, and kNameMax caps it when larger or when
    // pathconf gives no answer (-1).
    const long nameMax = ::pathconf(native.constData(), _PC_NAME_MAX);
    m_nameMax = nameMax > 0 ? std::min<qsizetype>(nameMax, kNameMax) : kNameMax;
    m_ids.emplace(root);
    // m_root and m_ids are set before the lock is taken, because Refresh needs both. On failure
    // they are cleared again, which leaves the namespace unopened.
    QLockFile lock(LockPath(m_root));
    const bool locked = lock.tryLock(kLockWaitMs);
    const bool refreshed = locked && Refresh();
    if (!refreshed) {
        m_root.clear();
        m_ids.reset();
        // LockFailedError means another holder kept the lock for the whole wait; other lock errors
        // come from the folder itself.
        if (!locked && lock.error() == QLockFile::LockFailedError)
            return fail(QStringLiteral("another program keeps it locked"));
        if (!locked)
            return fail(QStringLiteral("the folder cannot be written to"));
        return fail(QStringLiteral("its list of folders (%1) cannot be read or written").arg(CStoreIds::FileName()));
    }
    return true;
}

QByteArray CMaildirStoreNamespace::NativePath(const QByteArray& dir) const
{
    const QByteArray root = QFile::encodeName(m_root);
    return dir.isEmpty() ? root : root + '/' + dir;
}

std::vector<QByteArray> CMaildirStoreNamespace::ScanFolderDirs() const
{
    std::vector<QByteArray> dirs;
    const QByteArray root = QFile::encodeName(m_root);
    // The DIR handle is closed by closedir on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(root.constData()), &::closedir);
    if (!handle)
        return dirs;
    while (const dirent* entry = ::readdir(handle.get())) {
        const QByteArray name(entry->d_name);
        if (IsFolderDirName(name) && IsDirectory(root + '/' + name))
            dirs.push_back(name);
    }
    return dirs;
}

bool CMaildirStoreNamespace::Refresh()
{
    if (m_root.isEmpty() || !m_ids || !m_ids->Load())
        return false;
    m_dirs = ScanFolderDirs();
    // Save runs only when Sync returns true; when Sync returns false, nothing is written and the
    // refresh counts as done.
    return !m_ids->Sync(m_dirs) || m_ids->Save();
}

std::optional<QByteArray> CMaildirStoreNamespace::DirOf(STOREFOLDERID folderId)
{
    if (m_root.isEmpty())
        return std::nullopt;
    if (folderId == FOLDERID_ROOT)
        return QByteArray();
    // Known ids are answered without the lock. Only an unknown id costs a locked refresh, after
    // which it is looked up once more.
    if (auto dir = m_ids->DirOf(folderId))
        return dir;
    QLockFile lock(LockPath(m_root));
    if (!lock.tryLock(kLockWaitMs) || !Refresh())
        return std::nullopt;
    return m_ids->DirOf(folderId);
}

std::optional<QString> CMaildirStoreNamespace::FolderPath(STOREFOLDERID folderId)
{
    const auto dir = DirOf(folderId);
    if (!dir || !IsDirectory(NativePath(*dir)))
        return std::nullopt;
    // The directory must still exist on disk, not just in the id list, for a path to be returned.
    return QFile::decodeName(NativePath(*dir));
}

std::vector<FOLDERPROPS> CMaildirStoreNamespace::Children(const QByteArray& parentDir) const
{
    // Direct children only. Under parent ".A" the prefix is ".A.": ".A.B" gives "B", while
    // ".A.B.C" leaves "B.C" and is skipped. The root's "" gives the prefix ".".
    const QByteArray prefix = parentDir + '.';
    std::vector<FOLDERPROPS> children;
    for (const QByteArray& dir : m_dirs) {
        if (!dir.startsWith(prefix))
            continue;
        const QByteArray last = dir.mid(prefix.size());
        if (last.isEmpty() || last.contains('.'))
            continue;
        // A directory without an id is left out.
        if (const quint32 id = m_ids->IdOf(dir))
            children.push_back(FOLDERPROPS { id, DecodeFolderComponent(last) });
    }
    std::sort(children.begin(), children.end(), NameLess);
    return children;
}

HRESULT CMaildirStoreNamespace::OpenFolder(STOREFOLDERID folderId, std::shared_ptr<IStoreFolder>& folder)
{
    const auto path = FolderPath(folderId);
    if (!path)
        return E_FAIL;
    // Any of cur/, new/ or tmp/ that is missing is made again before the folder is handed out.
    if (!MakeMaildir(QFile::encodeName(*path)))
        return E_FAIL;
    folder = std::make_shared<CMaildirFolder>(*path);
    return S_OK;
}

HRESULT CMaildirStoreNamespace::GetFolderProperties(STOREFOLDERID folderId, FOLDERPROPS& props)
{
    const auto dir = DirOf(folderId);
    if (!dir || !IsDirectory(NativePath(*dir)))
        return E_FAIL;
    props.dwFolderId = folderId;
    // The name is the decoded last component; the root has no name.
    props.szName = dir->isEmpty() ? QString() : DecodeFolderComponent(dir->mid(dir->lastIndexOf('.') + 1));
    return S_OK;
}

HRESULT CMaildirStoreNamespace::GetFirstSubFolder(STOREFOLDERID folderId, FOLDERPROPS& props, HENUMSTORE& handle)
{
    handle = 0;
    if (m_root.isEmpty())
        return E_FAIL;
    {
        QLockFile lock(LockPath(m_root));
        // The lock is held only while refreshing and is released at the end of this block; the
        // listing is a snapshot from then.
        if (!lock.tryLock(kLockWaitMs) || !Refresh())
            return E_FAIL;
    }
    const auto dir = DirOf(folderId);
    if (!dir || !IsDirectory(NativePath(*dir)))
        return E_FAIL;
    Enumeration enumeration { Children(*dir), 0 };
    // Skips 0 and any handle still open, so the counter can wrap around without two enumerations
    // sharing a handle.
    while (m_nextHandle == 0 || m_enums.count(m_nextHandle))
        ++m_nextHandle;
    handle = m_nextHandle++;
    // The first folder is handed out here, so the enumeration's cursor already points at the
    // second.
    auto& stored = m_enums.emplace(handle, std::move(enumeration)).first->second;
    if (stored.folders.empty())
        return S_FALSE;
    props = stored.folders[stored.next++];
    return S_OK;
}

HRESULT CMaildirStoreNamespace::GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props)
{
    const auto it = m_enums.find(handle);
    if (it == m_enums.end())
        return E_HANDLE;
    Enumeration& enumeration = it->second;
    // Past the end, S_FALSE keeps coming until the handle is closed.
    if (enumeration.next >= enumeration.folders.size())
        return S_FALSE;
    props = enumeration.folders[enumeration.next++];
    return S_OK;
}

HRESULT CMaildirStoreNamespace::GetSubFolderClose(HENUMSTORE handle)
{
    return m_enums.erase(handle) ? S_OK : E_HANDLE;
}

HRESULT CMaildirStoreNamespace::CreateFolder(STOREFOLDERID parent, const QString& name, STOREFOLDERID& newId)
{
    if (m_root.isEmpty())
        return E_FAIL;
    if (name.isEmpty())
        return E_INVALIDARG;
    QLockFile lock(LockPath(m_root));
    if (!lock.tryLock(kLockWaitMs) || !Refresh())
        return E_FAIL;
    return CreateFolderLocked(parent, name, newId);
}

HRESULT CMaildirStoreNamespace::CreateFolderLocked(STOREFOLDERID parent, const QString& name, STOREFOLDERID& newId)
{
    // Runs with the lock held and after a refresh, so m_ids is current and no lookup refresh is
    // needed.
    const auto parentDir = parent == FOLDERID_ROOT ? std::optional<QByteArray>(QByteArray()) : m_ids->DirOf(parent);
    if (!parentDir || !IsDirectory(NativePath(*parentDir)))
        return E_INVALIDARG;
    // Also catches a folder of the same name that another program spelled differently on disk.
    const std::vector<FOLDERPROPS> siblings = Children(*parentDir);
    // Sibling names as decoded from disk, compared exactly; a name differing only in case is not
    // taken.
    std::set<QString> taken;
    for (const FOLDERPROPS& sibling : siblings)
        taken.insert(sibling.szName);

    // The folder's directory ".<parent>.<name>" is one entry of the root: the room for the name is
    // what the parent's part leaves of the file system's limit.
    const qsizetype room = m_nameMax - parentDir->size() - 1;
    const QByteArray whole = EncodeFolderComponent(name);
    if (whole.size() <= room)
        return taken.count(name) ? STORE_E_ALREADYEXISTS : MakeFolder(*parentDir + '.' + whole, newId);

    // A shortened name stands for its whole name, which the store keeps: the same whole name meets
    // its folder as a name that fits does, however it was shortened then.
    if (std::any_of(siblings.begin(), siblings.end(),
                    [&](const FOLDERPROPS& sibling) { return m_ids->WholeName(sibling.dwFolderId) == name; }))
        return STORE_E_ALREADYEXISTS;

    // Shortened, the names of different files can meet: the later ones are numbered.
    std::set<QString> tried;
    for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
        // Try 0 is the name itself; try n is "Name(n).ext", each fitted to the same room.
        const QString fitted = FitFolderName(n == 0 ? name : NumberedFolderName(name, n), room);
        // Nothing fits, or the number was cut off and the names repeat.
        if (fitted.isEmpty() || !tried.insert(fitted).second)
            return E_FAIL;
        // A fitted name already on disk is skipped for the next number.
        if (taken.count(fitted))
            continue;
        const HRESULT hr = MakeFolder(*parentDir + '.' + EncodeFolderComponent(fitted), newId, name);
        // EEXIST from mkdir means another program took the entry since the refresh, so the next
        // number is tried.
        if (hr != STORE_E_ALREADYEXISTS)
            return hr;
    }
    return E_FAIL;
}

HRESULT CMaildirStoreNamespace::MakeFolder(const QByteArray& dir, STOREFOLDERID& newId, const QString& wholeName)
{
    const QByteArray path = NativePath(dir);
    // A failure before the directory exists leaves nothing to undo.
    if (::mkdir(path.constData(), 0700) != 0)
        return errno == EEXIST ? STORE_E_ALREADYEXISTS : E_FAIL;

    const QByteArray marker = path + "/maildirfolder";
    // Removes whatever this call made, deepest first. rmdir fails harmlessly on a directory that
    // was never created.
    const auto undo = [&] {
        ::unlink(marker.constData());
        for (const char* sub : kSubDirs)
            ::rmdir((path + '/' + sub).constData());
        ::rmdir(path.constData());
    };
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::close(fd) != 0 || !MakeMaildir(path)) {
        undo();
        return E_FAIL;
    }
    // Assign returns 0 on failure. The whole name is kept only when an id was given.
    const quint32 id = m_ids->Assign(dir);
    if (id != 0)
        m_ids->SetWholeName(id, wholeName);
    if (id == 0 || !m_ids->Save()) {
        undo();
        // Reloads the ids from disk, so the id just assigned in memory is dropped along with the
        // directory.
        m_ids->Load();
        return E_FAIL;
    }
    // m_dirs is updated at once, so Children sees the new folder before the next refresh.
    m_dirs.push_back(dir);
    newId = id;
    return S_OK;
}
