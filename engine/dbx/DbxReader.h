#pragma once
// The engine object: one per .dbx file listed or saved. It reads the file's index, extracts
// every message chain to a file, scans the whole file for lost messages and hands each message
// to the grid (list mode) or to the save callback (save mode). It never writes the .dbx file.
#include "engine/dbx/CandidateList.h"
#include "engine/dbx/ChainExtents.h"
#include "engine/dbx/ChainLayout.h"
#include "engine/dbx/DbxFile.h"
#include "engine/dbx/DbxMailInfo.h"
#include "engine/dbx/DbxTypes.h"
#include "engine/dbx/MessageFile.h"
#include "engine/dbx/PassProgress.h"
#include "engine/dbx/TableExtents.h"

#include <QString>

#include <array>
#include <unordered_set>
#include <memory>
#include <vector>

class CDbxProgressBar;
class CDecodeQueue;
struct CdoListFields;
struct DecodedChain;
class CDbxStatusWindow;
class CMailGrid;
class CMailSelection;
class IStoreFolder;
class IStoreNamespace;

// Process-wide number of the last preview file ("tempfil%d.mht").
extern int g_nPreviewFileNumber;

class CDbxReader
{
public:
    explicit CDbxReader(CDbxProgressBar* progress);
    virtual ~CDbxReader();
    CDbxReader(const CDbxReader&) = delete;
    CDbxReader& operator=(const CDbxReader&) = delete;

    // Processing (list mode: save false, no selection, whole false). Never throws: an error
    // that ends the run early makes it return false, with the last error set.
    bool ProcessFile(QString path, CMailGrid* grid, CDbxStatusWindow* status, bool save,
                     const CMailSelection* selection, bool whole);
    void ReadIndexedMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                             const CMailSelection* selection, bool whole);
    void SetLastError(const QString& text) { m_strLastError = text; }

    // Index and records.
    void LoadIndex(quint32 root, quint32 count);
    void WalkIndexNode(quint32 parent, quint32 node, quint32 first, quint32 count);
    void ReadIndexRecord(quint32 offset);
    void ParseIndexRecord();
    // Field positions are offsets into the record body, so that a value that lies outside the
    // body never yields a pointer.
    void SetFieldStart(quint8 id, quint64 start, quint64 length);
    void SetFieldEnd(quint8 id, quint64 end);
    quint32 GetFieldMask() const { return m_dwFieldMask; }
    quint32 GetFieldValue(quint8 id) const;

    // Chains. `name` is in and out: the renaming fallback may change it.
    bool ExtractMessage(QString folder, QString& name, quint32 firstLow, quint32 firstHigh, bool markOnly);

    // Output and preview.
    bool OutputMessage(CMailGrid* grid, CDbxStatusWindow* status, bool save, const QString& name,
                       quint32 first, const QString& fullPath, bool deleted);
    bool PreviewMessage(quint32 firstLow, quint32 firstHigh);

    // Lost messages.
    void FindLostMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                          const CMailSelection* selection, bool whole);
    void RecoverLostMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                             const CMailSelection* selection, bool whole);
    quint64 FindPrevBlock(quint64 offset) const;
    // Whether m_pCandidates holds every block header of the file as it is open now (a whole scan
    // of this opening), so that chains are followed through it.
    bool HasBlockTable() const { return m_tableSerial != 0 && m_tableSerial == m_file.OpenSerial(); }

    // Save callback: takes the message's file (empty when it could not be written), which the
    // caller then owns and lets go of when done with it. A file not taken is removed once the
    // callback returns. A holder that keeps files must let them go on another thread: while the
    // files held fill the room left to message files, the run waits for them.
    CMessageFile TakeMessageFile() { return std::move(m_messageFile); }

    // The mail store.
    void OpenOeFolder(IStoreNamespace& store, quint32 folderId);
    // True when the message was committed into the open folder.
    bool ImportIntoOeFolder(const QString& path, bool deleted);

    // Read-only views used by tests and the frame.
    const std::vector<BlockRef>& UsedBlocks() const { return m_pUsedBlocks; }
    bool IsBlockUsed(quint64 offset) const;
    const QString& GetLastError() const { return m_strLastError; }
    quint32 GetIndexEntry(quint32 position) const;
    bool HasIndex() const { return m_pIndex != nullptr; }

    // One filled position of the index. Only filled positions are stored: the header's count
    // bounds the positions but is not trusted to size memory.
    struct IndexSlot
    {
        quint32 position;
        quint32 record;
    };

private:
    struct ChainMeasure
    {
        quint64 total = 0;      // used bytes, at most 512 a block from the block table: 0 when no block holds data
        quint64 blocks = 0;     // headers read (the writing pass writes exactly these)
        quint64 textBytes = 0;  // the bytes the writing pass yields: at most 512 a block, within the file
        bool nulToUnderscore = false;
        bool incomplete = false; // a header could not be read: the chain ends before it
        CChainLayout layout;     // where the text lies: the writing pass reads just these blocks
    };
    ChainMeasure MeasureChain(quint32 first, bool pumpAndRecord);
    bool WriteChain(const ChainMeasure& measure, const QString& path);
    // `candidate`: the block's position among the candidates where the caller knows it, else -1.
    void AddUsedBlock(quint64 offset, std::ptrdiff_t candidate = -1);
    // The header at `cur` for following a chain: from the block table where it holds it, else
    // read from the file. `near`: its position in the table, -1 when the table does not hold it;
    // `jumped`: it does not follow closely on the header read before.
    // Returns the bytes of the header that the file holds (16 when whole) or -1 on a read error.
    qint64 ChainHeader(quint32 cur, unsigned char* head, std::ptrdiff_t near, bool jumped);
    // Scans the whole file for block headers into m_pCandidates. False when the user stopped it
    // (only while pumping): the list is then no table.
    // `countErrors`: read errors count for the run (the lost-message pass's own scan).
    bool ScanForBlocks(bool pump, bool showProgress, bool countErrors);
    quint64 FarReadsBeforeScan() const;
    // Whether [begin, end) overlaps a block the chain being measured took; `at`: the table's
    // position of the block at `begin`, -1 when it holds none there.
    bool Overlaps(quint64 begin, quint64 end, std::ptrdiff_t at) const;
    // Sorts the used-block list and drops repeated blocks.
    void CompactUsedBlocks();
    void Pump();
    void FreeRecord();
    void WalkIndexNodeAt(quint32 parent, quint32 node, quint64 first, quint64 count, int depth);
    // A message of a pass: its chain is followed here (pumps, used blocks), decoded on the worker
    // threads and output in turn by DeliverDecoded. `workDone`: the pass's work done once it is
    // output, for the progress bar.
    void HandOutMessage(CMailGrid* grid, CDbxStatusWindow* status, bool save, quint32 first, bool deleted,
                        quint64 workDone);
    // Outputs the decoded messages in the order they were handed out: those that are ready, or
    // (all) every one, pumping while it waits. Stops at once when the user stops.
    void DeliverDecoded(CMailGrid* grid, CDbxStatusWindow* status, bool save, bool all);
    void DeliverChain(CMailGrid* grid, CDbxStatusWindow* status, bool save, DecodedChain& chain);
    // ProcessFile's work; an error that no pass takes leaves it.
    bool ProcessFileOrThrow(QString path, CMailGrid* grid, CDbxStatusWindow* status, bool save,
                            const CMailSelection* selection, bool whole);
    // Before a save hands out another message: waits, pumping, while the message files that the
    // save callback holds leave no room for more.
    void WaitForHeldFiles();
    // Runs one pass of ProcessFile; an exception ends that pass only (see DbxProcess.cpp).
    template <typename Pass>
    void RunPass(CMailGrid* grid, CDbxStatusWindow* status, bool save, Pass&& pass);
    // `dateText`: the date as the grid shows it (list mode).
    bool OutputFields(CMailGrid* grid, CDbxStatusWindow* status, bool save, const CdoListFields& fields,
                      const QString& dateText,
                      quint32 first, const QString& fullPath, bool deleted);
    // The free name for a message file in `folder`: `name`, else the first of "0name", "1name", ...
    bool ClaimTempName(QString folder, QString& name, QString& target);
    // Runs `task` on another thread, pumping until it ends.
    template <typename Task>
    void RunPumping(Task&& task);
    // The same, calling `tick` with each pump (to show how far the task has got).
    template <typename Task, typename Tick>
    void RunPumping(Task&& task, Tick&& tick);
    void FinishIndex();
    // Returns the number of candidates left unused.
    std::size_t MarkUsedCandidates();
    // The lost-message pass's work ahead, for its progress bar (see DbxLost.cpp).
    struct LostPassCost
    {
        quint64 scan = 0;
        quint64 prepare = 0;
        quint64 rebuild = 0;
    };
    LostPassCost EstimateLostPass(quint64 length) const;

public:
    // Members, in the order of the engine's design.
    CDbxFile m_file;
    std::array<unsigned char, kDbxHeaderSize> m_header {};
    quint32 m_nIndexCount = 0;
    std::unique_ptr<std::vector<IndexSlot>> m_pIndex; // in position order after the walk
    quint32 m_dwCurOffset = 0;
    std::vector<BlockRef> m_pUsedBlocks;
    std::array<const unsigned char*, 32> m_apFieldData {};
    std::array<quint32, 32> m_anFieldLen {};
    quint32 m_dwRecordBodyLen = 0;
    quint8 m_nRecordEntries = 0;
    std::unique_ptr<unsigned char[]> m_pRecordBody;
    quint32 m_dwFieldMask = 0;
    std::unique_ptr<CandidateList> m_pCandidates;
    QString m_strTempDir;
    QString m_strLastError;
    CDbxProgressBar* m_pProgress = nullptr;
    DbxPumpCallback m_pfnPump = nullptr;
    DbxSaveCallback m_pfnSave = nullptr;
    void* m_pCallbackUser = nullptr;
    bool m_bAbort = false;
    DbxMailInfo m_mailInfo;
    QString m_strMessageFile;
    // Save mode, for the save callback: the message file holds only the part of the message that
    // could be read before a read error. Empty m_strMessageFile: the message was read but its
    // file could not be written, so it cannot be saved.
    bool m_bMessageIncomplete = false;
    std::shared_ptr<IStoreFolder> m_pOeFolder;
    qint32 m_nSaveRange = SAVERANGE_SELECTED;
    QString m_strDbxPath;

private:
    // Used-block membership by candidate position (the only offsets ever asked about),
    // so the rebuild's test is constant time. Filled when the scan ends, kept in step after.
    std::vector<bool> m_candidateUsed;
    bool m_candidateUsedReady = false;
    // File ranges [start, end) that the current measuring pass took (header and data of each
    // block): a block that overlaps one of them ends the chain, so a looping or
    // overlapping chain never yields more text than the file holds. Tree nodes visited by the
    // current walk (loop guard).
    CChainExtents m_chainExtents;     // blocks that the block table does not hold
    CTableExtents m_tableExtents;     // those it holds
    std::unordered_set<quint32> m_visitedNodes;
    // The table's positions of the blocks of the lost chain being handed out, first to last.
    std::vector<quint32> m_chainPath;
    // The opening of the file whose whole scan m_pCandidates holds; 0: none.
    quint64 m_tableSerial = 0;
    // Headers read from the file after a jump in this run, and whether the lost-message pass will
    // scan the file anyway: chains that jump around cost a read a block until the scan is made.
    quint64 m_farHeaderReads = 0;
    bool m_bScanFollows = false;
    // The bar's position in the current pass.
    CPassProgress m_progress;
    // The worker threads of the current run; made on the first message of a run.
    std::unique_ptr<CDecodeQueue> m_pDecoder;
    // The current message's file while the save callback runs, and the files it took.
    CMessageFile m_messageFile;
    std::shared_ptr<CHeldFileBytes> m_pHeldFiles = std::make_shared<CHeldFileBytes>();
    // Field positions of the current record, as body offsets (see SetFieldStart).
    std::array<quint64, 32> m_fieldPos {};
    std::array<bool, 32> m_fieldSet {};
};

// Decimal text of a 32-bit signed integer.
QString IntToString(qint32 value);
