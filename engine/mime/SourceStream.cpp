/*
 * Implements a read-only GMime stream type whose reads go to a CdoTextSource by absolute offset,
 * so the parser never needs its own copy of the message text. NewSourceStream makes the root
 * stream with bounds 0 to -1, and -1 stands for the source's current length. Each substream shares
 * the same source pointer and only narrows the bounds. Every stream function works from GMime's
 * own position, bound_start and bound_end fields. Writes always fail, and flush and close do
 * nothing.
 */
#include "engine/mime/SourceStream.h"

#include <gmime/gmime.h>

#include <algorithm>

// Positions are absolute text offsets; a substream is the same text within narrower bounds, as
// GMime's memory stream does it.
struct CdoSourceStream
{
    // parent must stay first: SourceOf, StreamSubstream and NewBounded cast a GMimeStream*
    // straight to this struct.
    GMimeStream parent;
    const CdoTextSource* source;
};

struct CdoSourceStreamClass
{
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(CdoSourceStream, cdo_source_stream, GMIME_TYPE_STREAM)

namespace {

const CdoTextSource& SourceOf(GMimeStream* stream)
{
    return *reinterpret_cast<CdoSourceStream*>(stream)->source;
}

// An open end (-1) is read as the source's length at each call, so the root stream needs no length
// when it is made.
gint64 BoundEnd(GMimeStream* stream)
{
    return stream->bound_end != -1 ? stream->bound_end : gint64(SourceOf(stream).length);
}

ssize_t StreamRead(GMimeStream* stream, char* buffer, size_t length)
{
    // Example: bound end 100, position 90, length 4096 gives want 10. want is negative only if the
    // position lies past the end.
    const gint64 want = std::min<gint64>(BoundEnd(stream) - stream->position, gint64(length));
    if (want < 0)
        return -1;
    if (want == 0)
        return 0;
    // A read error ends the read; the bytes before it still count and move the position on, so
    // that the next read starts at the failing place, fails there, and the parser sees the end.
    gint64 done = 0;
    while (done < want) {
        // The source may return fewer bytes than asked, so the loop repeats until want is filled
        // or the source returns 0 or less.
        const qint64 got = SourceOf(stream).read(quint64(stream->position + done), buffer + done, std::size_t(want - done));
        if (got <= 0)
            break;
        done += got;
    }
    stream->position += done;
    // Gives -1 only when not a single byte was read.
    return done > 0 ? ssize_t(done) : -1;
}

ssize_t StreamWrite(GMimeStream*, const char*, size_t)
{
    // Read-only: any write fails.
    return -1;
}

int StreamFlush(GMimeStream*)
{
    return 0;
}

int StreamClose(GMimeStream*)
{
    return 0;
}

gboolean StreamEos(GMimeStream* stream)
{
    return stream->position >= BoundEnd(stream);
}

int StreamReset(GMimeStream* stream)
{
    stream->position = stream->bound_start;
    return 0;
}

gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    const gint64 end = BoundEnd(stream);
    gint64 real = stream->position;
    switch (whence) {
    case GMIME_STREAM_SEEK_SET: real = offset; break;
    case GMIME_STREAM_SEEK_CUR: real = stream->position + offset; break;
    case GMIME_STREAM_SEEK_END: real = end + offset; break;
    }
    // Clamped into [bound_start, end]. The max keeps the range valid if end lies before start.
    // Example: bounds 10..50 with SEEK_END and offset 5 gives 55, stored as 50. An unknown whence
    // leaves the position as it was.
    stream->position = std::clamp(real, stream->bound_start, std::max(stream->bound_start, end));
    return stream->position;
}

gint64 StreamTell(GMimeStream* stream)
{
    return stream->position;
}

gint64 StreamLength(GMimeStream* stream)
{
    // The length is counted from the bound start, not from offset 0.
    return BoundEnd(stream) - stream->bound_start;
}

GMimeStream* NewBounded(const CdoTextSource* source, gint64 start, gint64 end)
{
    auto* stream = static_cast<CdoSourceStream*>(g_object_new(cdo_source_stream_get_type(), nullptr));
    // init left source null; it is set before construct because the stream functions need it.
    stream->source = source;
    g_mime_stream_construct(GMIME_STREAM(stream), start, end);
    return GMIME_STREAM(stream);
}

GMimeStream* StreamSubstream(GMimeStream* stream, gint64 start, gint64 end)
{
    // The substream points at the same source with absolute offsets, so the bytes are not copied.
    return NewBounded(reinterpret_cast<CdoSourceStream*>(stream)->source, start, end);
}

} // namespace

static void cdo_source_stream_class_init(CdoSourceStreamClass* klass)
{
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(klass);
    stream->read = StreamRead;
    stream->write = StreamWrite;
    stream->flush = StreamFlush;
    stream->close = StreamClose;
    stream->eos = StreamEos;
    stream->reset = StreamReset;
    stream->seek = StreamSeek;
    stream->tell = StreamTell;
    stream->length = StreamLength;
    stream->substream = StreamSubstream;
}

static void cdo_source_stream_init(CdoSourceStream* stream)
{
    stream->source = nullptr;
}

gobj::Ref<GMimeStream> NewSourceStream(const CdoTextSource& source)
{
    return gobj::Ref<GMimeStream>(NewBounded(&source, 0, -1));
}
