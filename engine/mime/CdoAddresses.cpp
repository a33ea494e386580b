/*
 * Turns a GMime address list into display strings. ReadAddressField joins the mailboxes with ", ",
 * and when there are none it falls back to the decoded raw header text.
 */
#include "engine/mime/CdoInternal.h"

namespace {

void AppendMailboxes(InternetAddressList* list, QStringList& out, int depth)
{
    // The depth limit bounds recursion through groups nested inside groups.
    if (!list || depth > kMaxMimeDepth)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        // A group is flattened: its members are added in its place and its name is dropped.
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            AppendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, depth + 1);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        const QString name = QString::fromUtf8(internet_address_get_name(address)).trimmed();
        const QString addr =
            QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))).trimmed();
        if (name.isEmpty() && addr.isEmpty())
            continue;
        if (name.isEmpty()) {
            out.append(addr);
        } else if (addr.isEmpty()) {
            out.append(name);
        } else {
            QString quoted = name;
            // Backslashes are escaped before quotes so that the added escapes are not doubled. A
            // name `He said "hi"` becomes `"He said \"hi\"" <addr>`.
            quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
            out.append(QLatin1Char('"') + quoted + QLatin1String("\" <") + addr + QLatin1Char('>'));
        }
    }
}

} // namespace

QString ReadAddressField(GMimeMessage* message, GMimeAddressType type, const char* headerName)
{
    QStringList mailboxes;
    AppendMailboxes(g_mime_message_get_addresses(message, type), mailboxes, 0);
    if (!mailboxes.isEmpty())
        return mailboxes.join(QLatin1String(", "));

    // Not addresses (e.g. a bare "undisclosed-recipients:;" or free text): the decoded header text.
    const char* value = g_mime_object_get_header(GMIME_OBJECT(message), headerName);
    if (!value)
        return {};
    // The parser has already unfolded and RFC 2047 decoded the value.
    return QString::fromUtf8(value).trimmed();
}
