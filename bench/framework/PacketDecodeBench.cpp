// Decoding of a getArquivo answer into the two data sets, as the export run does it:
// the answer line checked, the two packets validated, then each decoded into its data set.
//   bench_packet_decode [--rows N] [--summary-rows N]

#include "framework/ServerResult.h"
#include "framework/TClientDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The highest resident size so far. The kernel never lowers it by itself, so a later reading also
// covers everything done before. Gives 0 when the line is absent.
long peakKiB() {
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (QByteArray line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toLong();
    return 0;
}

// The fields of both packets: the first ten are shared, then each its own.
const char* kCommonFields =
    R"({"name":"CDFILIAL","type":"string","size":4},{"name":"NMFILIAL","type":"string","size":30},)"
    R"({"name":"NRINSJURCLIE","type":"string","size":20},{"name":"NMFANTCLIE","type":"string","size":50},)"
    R"({"name":"CDCONSUMIDOR","type":"string","size":21},{"name":"CDIDCONSUMID","type":"string","size":21},)"
    R"({"name":"NMCONSUMIDOR","type":"string","size":50},{"name":"CDCCUSCLIE","type":"string","size":10},)"
    R"({"name":"NMCCUSCLIE","type":"string","size":40},{"name":"CDTIPOCONS","type":"string","size":2},)";
// Values in a row are matched to fields by position, so the order here must stay in step with
// analyticRow: the ten shared fields, then these eleven. The shared list ends in a comma, so this
// one can be appended directly.
const char* kAnalyticOwnFields =
    R"({"name":"CDPRODUTO","type":"string","size":10},{"name":"NMPRODUTO","type":"string","size":50},)"
    R"({"name":"NMVERBA","type":"string","size":40},{"name":"NMLOCAL","type":"string","size":40},)"
    R"({"name":"CDCAIXA","type":"string","size":3},{"name":"CDTIPORECE","type":"string","size":3},)"
    R"({"name":"NRCUPOM","type":"string","size":9},{"name":"QTVENDIDA","type":"number"},)"
    R"({"name":"VRUNIT","type":"number"},{"name":"VRTOTAL","type":"number"},{"name":"DTVENDA","type":"datetime"})";
const char* kSummaryOwnFields =
    R"({"name":"NMVERBA","type":"string","size":40},{"name":"NMLOCAL","type":"string","size":40},)"
    R"({"name":"QTVENDIDA","type":"number"},{"name":"VRTOTAL","type":"number"})";

// Sale times in order, as the server sends them: one sale every 2.5 s from 1 June.
std::string analyticRow(long i) {
    // Integer arithmetic makes the gaps alternate between 2 and 3 seconds. Row 100,000 gives s =
    // 250,000, which is 2026-06-03T21:26:40. The month is fixed, so the dates stay within June up
    // to 1,036,800 rows.
    long s = i * 5 / 2;
    long day = 1 + s / 86400, hour = s / 3600 % 24, minute = s / 60 % 60, second = s % 60;
    char buf[600];
    // The consumer code repeats every 2,000 rows and most other texts are constant, while the
    // coupon number differs in each row. The remainder by 999,999 keeps the MAT number at six
    // digits.
    std::snprintf(buf, sizeof buf,
                  R"(["0001","São Paulo - Paulista","69437733000194","Distribuidora Cerrado 29",)"
                  R"("%08ld","MAT-%06ld","Débora Damião Romão","000005","Recursos Humanos","01",)"
                  R"("000185","Café Expresso Tradicional","Café da Manhã","Refeitório Central",)"
                  R"("001","001","%09ld",1.000,6.39,6.39,"2026-06-%02ldT%02ld:%02ld:%02ld"])",
                  i % 2000, i % 999999, i, day, hour, minute, second);
    return buf;
}

// Each row has its own consumer code, zero-padded and rising, so the rows arrive already in
// CDCONSUMIDOR order. The values follow the ten shared fields and then the four of
// kSummaryOwnFields.
std::string summaryRow(long i) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  R"(["0001","São Paulo - Paulista","00865291000180","Colégio Atlântico","%08ld",)"
                  R"("MAT-%06ld","Mônica Carvalho","000001","Administração","01","Café da Manhã",)"
                  R"("Refeitório Central",13.000,80.85])",
                  i, i);
    return buf;
}

// The current resident size, unlike peakKiB, so the difference of two readings shows what the data
// sets hold.
long rssKiB() {
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (QByteArray line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toLong();
    return 0;
}

// Adds 1 for each text column held as a dictionary; the bool result counts as 0 or 1.
int dictionaryColumns(const sdx::TDataSet& ds) {
    int n = 0;
    for (const auto& f : ds.Fields())
        n += f->isDictionary() && f->DataType == sdx::TFieldType::String;
    return n;
}

} // namespace

// Builds one answer text in memory, decodes it first through the stream and then as a whole line,
// and prints the timings of both ways.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long rows = 1000000, summaryRows = 100000;
    QStringList args = app.arguments();
    // The bound leaves out the last argument as an option name, so args[i + 1] always exists.
    // Unknown arguments are ignored, and a value that is not a number becomes 0.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--rows") rows = args[i + 1].toLong();
        if (args[i] == "--summary-rows") summaryRows = args[i + 1].toLong();
    }
    std::string line = R"({"jsonrpc":"2.0","id":7,"result":[{"fields":[)";
    (line += kCommonFields) += kAnalyticOwnFields;
    line += R"(],"rows":[)";
    // The comma goes before every row but the first, so there is none after the last, which JSON
    // would not allow.
    for (long i = 0; i < rows; ++i) (line += i ? "," : "") += analyticRow(i);
    line += R"(]},{"fields":[)";
    (line += kCommonFields) += kSummaryOwnFields;
    line += R"(],"rows":[)";
    for (long i = 0; i < summaryRows; ++i) (line += i ? "," : "") += summaryRow(i);
    line += "]}]}";
    // Taken now because line is moved from further down and its size can't be relied on
    // afterwards.
    double mb = line.size() / 1e6;
    long before = peakKiB();

    // The same answer fed as it would arrive, in 1 MiB pieces, through the streaming reader
    // that the export run uses (the rows decoded batch by batch, the answer not kept).
    {
        // The inner scope frees these data sets before the second decoding begins. The answer text
        // is already resident at this reading, so it does not count towards the data sets.
        const long rssBefore = rssKiB();
        sdx::TClientDataSet analytic, summary;
        analytic.SetIndexFieldNames("DTVENDA");
        summary.SetIndexFieldNames("CDCONSUMIDOR");
        QElapsedTimer t;
        t.start();
        sdx::TAnswerStream stream({&analytic, &summary});
        // The last piece is whatever remains: 2.5 MiB goes in as 1, 1 and 0.5 MiB.
        for (std::size_t at = 0; at < line.size(); at += 1 << 20)
            stream.feed(line.data() + at, std::min<std::size_t>(1 << 20, line.size() - at));
        // The built text has no line feed, so the end of the answer line is fed separately. result
        // and finishPackets come after it, once the whole answer is in.
        stream.feed("\n", 1);
        stream.result();
        stream.finishPackets(QStringLiteral("forma"));
        std::printf("streamed in 1 MiB pieces: %lld ms = %.0f MB/s, %zu + %zu rows\n", t.elapsed(),
                    mb / (t.elapsed() / 1000.0), analytic.RecordCount(), summary.RecordCount());
        std::printf("data sets resident: %ld MiB (%d of the analytic packet's %zu columns kept "
                    "as dictionaries)\n",
                    (rssKiB() - rssBefore) / 1024, dictionaryColumns(analytic),
                    analytic.Fields().size());
    }

    QElapsedTimer t;
    t.start();
    // Hands the text over instead of copying it, so line must not be read after this.
    sdx::TServerResult result = sdx::TServerResult::fromLine(std::move(line));
    qint64 envelope = t.elapsed();
    sdx::TServerPayload packets = sdx::CheckResultServ(result, true, 0);
    bool ok = packets.IsArrayOfObjects(2);
    qint64 validated = t.elapsed();
    sdx::TClientDataSet analytic, summary;
    // The index is named before SetData so that sorting falls within the time measured for the
    // analytic packet.
    analytic.SetIndexFieldNames("DTVENDA");
    summary.SetIndexFieldNames("CDCONSUMIDOR");
    analytic.SetData(packets.Element(0));
    qint64 first = t.elapsed();
    summary.SetData(packets.Element(1));
    qint64 total = t.elapsed();

    std::printf("answer %.1f MB, %ld + %ld rows, two packets: %s\n", mb, rows, summaryRows,
                ok ? "yes" : "no");
    // The clock runs on through all the steps, so each time is a difference: readings of 100, 150,
    // 900 and 1000 ms print as 100, 50, 750 and 100.
    std::printf("envelope %lld ms, validation %lld ms, analytic %lld ms (incl. sort), summary "
                "%lld ms; total %lld ms = %.0f MB/s\n",
                envelope, validated - envelope, first - validated, total - first, total,
                mb / (total / 1000.0));
    // The second peak covers both decodings, since the streamed one ran earlier in the same
    // process.
    std::printf("peak memory: %ld MiB before decoding, %ld MiB after\n", before / 1024,
                peakKiB() / 1024);
    // The exit code depends only on the analytic row count of the second decoding; the two-packet
    // check is just printed.
    return analytic.RecordCount() == std::size_t(rows) ? 0 : 1;
}
