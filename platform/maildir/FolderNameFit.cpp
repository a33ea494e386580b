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

} // namespace

QString FitFolderName(const QString& name, qsizetype room)
{
    const auto fits = [room](const QString& candidate) { return EncodeFolderComponent(candidate).size() <= room; };
    if (fits(name))
        return name;

    // Where the kept end may begin, longest end first: before each separator; then, should not even
    // the last part fit, inside it.
    std::vector<qsizetype> wholeFolders;
    std::vector<qsizetype> insideLast;
    qsizetype lastSeparator = -1;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (IsSeparator(name[i])) {
            lastSeparator = i;
            if (i > 0)
                wholeFolders.push_back(i);
        }
    for (qsizetype i = std::max<qsizetype>(lastSeparator + 1, 1); i < name.size(); ++i)
        if (StartsCharacter(name, i))
            insideLast.push_back(i);

    // The encoded length shrinks with every character dropped from the start (an escape or a
    // character of a base64 run always costs something), so the first start that fits keeps the
    // most; a binary search finds it.
    const auto shortened = [&](qsizetype start) { return kShortenedMark + name.mid(start); };
    for (const std::vector<qsizetype>* starts : { &wholeFolders, &insideLast }) {
        const auto first = std::partition_point(starts->begin(), starts->end(),
                                                 [&](qsizetype start) { return !fits(shortened(start)); });
        if (first != starts->end())
            return shortened(*first);
    }
    return {};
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
