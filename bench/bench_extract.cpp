// Extraction throughput: one long chain of 512-byte blocks written to a message file.
#include "DbxImageBuilder.h"
#include "engine/dbx/DbxReader.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_ExtractLongChain(benchmark::State& state)
{
    // Each argument pair comes from ArgsProduct below: 64, 4096 or 65536 blocks, each laid out
    // contiguously or scattered, which makes six runs.
    const int blocks = int(state.range(0));
    const bool scattered = state.range(1) != 0;
    QTemporaryDir dir;
    dbxtest::DbxImageBuilder image;
    QByteArray text = dbxtest::MailText("long", blocks * 512 - 200);
    // resize pads with 'x' or cuts, so the text is exactly blocks × 512 bytes, the length that the
    // `blocks` offsets hold.
    text.resize(qsizetype(blocks) * 512, 'x');
    // Scattered: blocks interleaved with unrelated data, the chain jumps around the file.
    std::vector<quint32> offsets;
    for (int i = 0; i < blocks; ++i)
        offsets.push_back(scattered ? 0x2600 + quint32((qint64(i) * 7919) % blocks) * 1024 : 0x2600 + quint32(i) * 528);
    // The image is sized for the scattered layout, which is the larger of the two.
    image.Resize(0x2600 + quint32(blocks) * 1024);
    const auto chain = image.PutMessage(text, offsets);
    image.WriteTo(dir.filePath("bench.dbx"));

    for (auto _ : state) {
        // A new reader is made on each iteration, so opening the file is timed along with the
        // extraction.
        CDbxReader reader(nullptr);
        reader.m_strTempDir = dir.path() + "/";
        if (!reader.m_file.Open(dir.filePath("bench.dbx"))) {
            state.SkipWithError("cannot open");
            return;
        }
        QString name = QStringLiteral("dd.eml");
        benchmark::DoNotOptimize(reader.ExtractMessage(reader.m_strTempDir, name, chain[0], 0, false));
    }
    // The bytes-processed figure is the message length once per iteration.
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()) * blocks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractLongChain)
    ->ArgNames({"blocks", "scattered"})
    ->ArgsProduct({{64, 4096, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
