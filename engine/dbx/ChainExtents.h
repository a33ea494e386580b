#pragma once
// The file ranges that the blocks of one chain took so far, to find a block that overlaps one
// of them (a loop, or a damaged chain stepping back into its own bytes). A chain whose blocks lie
// apart takes hundreds of thousands of ranges: each is found through the 4 KiB pieces of the file
// it touches, so a question costs a lookup or two, however many ranges there are.
#include <QtGlobal>

#include <unordered_map>
#include <vector>

class CChainExtents
{
public:
    void Clear();
    // Whether [begin, end) shares a byte with a range taken.
    bool Overlaps(quint64 begin, quint64 end) const;
    // Takes [begin, end), which overlaps none; a range that goes on from the last one taken joins it.
    void Take(quint64 begin, quint64 end);

private:
    struct Range
    {
        quint64 begin;
        quint64 end;
    };
    static constexpr int kPieceShift = 12;
    void Enter(quint32 range, quint64 fromPiece, quint64 toPiece);

    std::vector<Range> m_ranges;
    // Piece number -> the ranges that touch that piece.
    std::unordered_map<quint64, std::vector<quint32>> m_pieces;
};
