#include "platform/maildir/FolderNameFit.h"

#include "platform/maildir/MaildirNames.h"

#include <algorithm>
#include <vector>

namespace {

bool IsSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// A place where a kept end may begin: not between the halves of a surrogate pair nor before a
// combining mark, which would then stand alone or on the mark.
bool StartsCharacter(const QString& name, qsizetype i)
{
    return !name[i].isLowSurrogate() && !name[i].isMark();
}

// The longest end behind the mark that fits `room`, or empty.
QString Shorten(const QString& name, qsizetype room)
{
    const auto fits = [room](const QString& candidate) { return EncodeFolderComponent(candidate).size() <= room; };

    // Where the kept end may begin, longest end first: before each separator; then, should not even
    // the last part fit, inside it at a character; then, should not even one whole character fit
    // (a letter with a long run of combining marks), on a mark, as anything is better than nothing.
    std::vector<qsizetype> wholeFolders;
    std::vector<qsizetype> insideLast;
    std::vector<qsizetype> insideCharacter;
    qsizetype lastSeparator = -1;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (IsSeparator(name[i])) {
            lastSeparator = i;
            if (i > 0)
                wholeFolders.push_back(i);
        }
    for (qsizetype i = std::max<qsizetype>(lastSeparator + 1, 1); i < name.size(); ++i) {
        if (StartsCharacter(name, i))
            insideLast.push_back(i);
        if (!name[i].isLowSurrogate())
            insideCharacter.push_back(i);
    }

    // The encoded length shrinks with every character dropped from the start (an escape or a
    // character of a base64 run always costs something), so the first start that fits keeps the
    // most; a binary search finds it.
    const auto shortened = [&](qsizetype start) { return kShortenedMark + name.mid(start); };
    for (const std::vector<qsizetype>* starts : { &wholeFolders, &insideLast, &insideCharacter }) {
        const auto first = std::partition_point(starts->begin(), starts->end(),
                                                 [&](qsizetype start) { return !fits(shortened(start)); });
        if (first != starts->end())
            return shortened(*first);
    }
    return {};
}

} // namespace

QString FitFolderName(const QString& name, qsizetype room)
{
    if (EncodeFolderComponent(name).size() <= room)
        return name;
    const QString roomy = Shorten(name, room - kRoomForChild);
    return roomy.isEmpty() ? Shorten(name, room) : roomy;
}

QString NumberedFolderName(const QString& name, int n)
{
    qsizetype lastPart = name.size();
    while (lastPart > 0 && !IsSeparator(name[lastPart - 1]))
        --lastPart;
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype at = dot > lastPart ? dot : name.size();
    return name.left(at) + QStringLiteral("(%1)").arg(n) + name.mid(at);
}
