#pragma once
// A GMime stream over message text that is read by position from wherever it lies (a chain of
// blocks in a .dbx file, a buffer), so that the parser sees the text without a copy of it in
// memory. Seekable: the parser keeps each part's content as a substream, read only on demand.
#include "engine/mime/CdoMessage.h"

typedef struct _GMimeStream GMimeStream;
typedef unsigned long GType;

// The stream's class; made once before any decoding thread can ask for it.
extern "C" GType cdo_source_stream_get_type();

// The source is not owned: it must outlive the stream, its substreams and every object parsed
// from them. Read-only; a stream is used by one thread at a time.
gobj::Ref<GMimeStream> NewSourceStream(const CdoTextSource& source);
