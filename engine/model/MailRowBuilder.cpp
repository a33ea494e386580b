/*
 * Fills a new row with redraw off, because the row is not yet in the grid and nothing could be
 * notified. It then appends the row, and AddRow announces it to the observer.
 */
#include "engine/model/MailRowBuilder.h"

CMailGridRow* AddMessageRow(CMailGrid& grid, const MailRowValues& values)
{
    std::unique_ptr<CMailGridRow> row = grid.CreateRow();
    row->GetItem(kColIcon)->SetImage(kCellImageMessage, false);
    if (values.hasAttachments)
        row->GetItem(kColAttachment)->SetImage(kCellImageAttachment, false);
    row->GetItem(kColFrom)->SetValue(values.from, false);
    row->GetItem(kColSubject)->SetValue(values.subject, false);
    row->GetItem(kColDate)->SetValue(values.date, false);
    // A quint64 value lands in the row's key slot. A hidden value is kept, but the grid shows no
    // text for it.
    row->GetItem(kColKey)->SetHiddenValue(QVariant::fromValue<quint64>(values.key));
    if (values.lost) {
        // Columns From through Key (3..6) are coloured; the icon and check cells keep the default
        // colour.
        for (int column = kColFrom; column <= kColKey; ++column)
            row->GetItem(column)->SetTextColor(kLostMessageText, false);
    }
    CMailGridCell* check = row->GetItem(kColCheck); // a CMailCheckItem cell
    check->MakeCheckCell();
    check->SetValue(true, false);
    // Every cell, the check cell included, gets the checked grey, matching the check value set
    // above. Only columns after 0 become read-only.
    for (int column = 0; column < kMailGridColumns; ++column) {
        row->GetItem(column)->SetBackgroundColor(kRowCheckedBackground, false);
        if (column > kColCheck)
            row->GetItem(column)->AllowEdit(false);
    }
    return grid.AddRow(std::move(row));
}
