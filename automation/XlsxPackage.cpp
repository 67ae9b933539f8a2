#include "automation/XlsxPackage.h"

#include "automation/AutomationError.h"
#include "framework/SystemErrorText.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

namespace sdx::automation {

// minizip writes through these POSIX calls, so that a failing write keeps its errno for the
// user's text (stdio would lose it in its buffer).
struct XlsxPackage::Output {
    // -1 before the open and again after closeOutput, which is how the destructor knows whether a
    // descriptor is left to close.
    int fd = -1;
    int error = 0;         // errno of the first failed call
    off_t flushedUpTo = 0; // where the last early write-back ended
};

namespace {

using Output = XlsxPackage::Output;

// The pending save opened the file already.
voidpf openOutput(voidpf opaque, const void*, int) { return opaque; }

// The descriptor is write-only and the archive is created from nothing, so there is nothing to
// read back; minizip still wants the entry filled in.
uLong readOutput(voidpf, voidpf, void*, uLong) { return 0; }

// The save ends with fsync; starting the write-back of each finished stretch while the rest is
// still being made leaves that fsync little to wait for. Only a hint: its failure is ignored,
// the fsync reports any real one.
constexpr off_t kWriteBackStretch = off_t(16) << 20;

void startWriteBack(Output& out) {
    const off_t at = ::lseek(out.fd, 0, SEEK_CUR);
    // With flushedUpTo at 0, a position of 10 MiB does nothing, while 17 MiB starts the write-back
    // of all 17 and moves the mark there. A failed lseek (-1), or a position behind the mark after
    // minizip went back to fill in a header, gives a small or negative difference and returns here
    // too.
    if (at - out.flushedUpTo < kWriteBackStretch) return;
    ::sync_file_range(out.fd, out.flushedUpTo, at - out.flushedUpTo, SYNC_FILE_RANGE_WRITE);
    out.flushedUpTo = at;
}

uLong writeOutput(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* out = static_cast<Output*>(stream);
    const char* p = static_cast<const char*>(buf);
    uLong done = 0;
    // A write may take part of the data: if 1000 of 4096 bytes go through, the next turn offers
    // the remaining 3096. An interrupted call is simply repeated.
    while (done < size) {
        const ssize_t n = ::write(out->fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk. An earlier
            // error is kept, since later ones tend to be its consequences. The short count
            // returned below is what tells minizip that the write failed.
            if (!out->error) out->error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += uLong(n);
    }
    if (done == size) startWriteBack(*out);
    return done;
}

ZPOS64_T tellOutput(voidpf, voidpf stream) {
    auto* out = static_cast<Output*>(stream);
    const off_t at = ::lseek(out->fd, 0, SEEK_CUR);
    if (at < 0 && !out->error) out->error = errno;
    // Minizip takes the all-ones value as a failed tell.
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}

// Needed even though the archive is written front to back: on closing an entry, minizip returns to
// its local header to fill in the CRC and sizes, then seeks to the end again.
long seekOutput(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* out = static_cast<Output*>(stream);
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    if (::lseek(out->fd, off_t(offset), whence) < 0) {
        if (!out->error) out->error = errno;
        return -1;
    }
    return 0;
}

// The descriptor is the pending save's, which flushes and closes it.
int closeOutput(voidpf, voidpf) { return 0; }

// Stays non-zero after the first failure, as no callback resets it.
int outputError(voidpf, voidpf stream) { return static_cast<Output*>(stream)->error; }

// Escapes the double quote as well as <, > and &, so the result fits both element text and the
// double-quoted name attribute in workbook(). A sheet called A & B becomes A &amp; B.
QByteArray xmlEscaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Each PartName is a zip entry name from writeParts or beginSheet with a slash in front. A part
// renamed or added there has to be changed here too, or Excel will not recognise it.
QByteArray contentTypes() {
    return QByteArray(kDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "</Types>";
}

// Targets are relative to the root of the package, unlike those in workbookRelationships.
QByteArray packageRelationships() {
    return QByteArray(kDeclaration) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"xl/workbook.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "extended-properties\" Target=\"docProps/app.xml\"/>"
           "</Relationships>";
}

// The counts are fixed for one sheet: the heading pair says one worksheet, and the titles vector
// holds one name. A second sheet would need both changed.
QByteArray appProperties(const QString& sheetName) {
    return QByteArray(kDeclaration) +
           "<Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity>"
           "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" "
           "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
           "<vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs>"
           "<TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>" +
           xmlEscaped(sheetName) +
           "</vt:lpstr></vt:vector></TitlesOfParts><Company></Company>"
           "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
           "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion>"
           "</Properties>";
}

QByteArray coreProperties(const QDateTime& created) {
    // The conversion to UTC is what makes the literal Z true: 09:00 at UTC-3 is written as
    // 12:00:00Z. The same text serves as creation and modification time.
    const QByteArray when =
        created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
    return QByteArray(kDeclaration) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           when + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + when +
           "</dcterms:modified></cp:coreProperties>";
}

// The r:id here must match the worksheet's Id in workbookRelationships, which leads to the sheet's
// entry.
QByteArray workbook(const QString& sheetName) {
    return QByteArray(kDeclaration) +
           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
           "windowHeight=\"9660\"/></bookViews><sheets><sheet name=\"" +
           xmlEscaped(sheetName) +
           "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"124519\" "
           "fullCalcOnLoad=\"1\"/></workbook>";
}

// Targets are relative to xl/, the folder of the workbook part, so worksheets/sheet1.xml means the
// entry xl/worksheets/sheet1.xml.
QByteArray workbookRelationships() {
    return QByteArray(kDeclaration) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/>"
           "</Relationships>";
}

// Defines a single cell format, index 0, which cells without a style attribute get. Excel reserves
// the first two fills, so both stand here although the format uses just the first. Each count
// attribute must agree with the elements inside it.
QByteArray styles() {
    return QByteArray(kDeclaration) +
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<fonts count=\"1\"><font><sz val=\"11\"/><color rgb=\"FF000000\"/>"
           "<name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
           "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
           "defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
           "</styleSheet>";
}

zip_fileinfo entryInfo(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    // Zeroing leaves dosDate at 0, which makes minizip build the entry's time from tmz_date.
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(local.time().second());
    info.tmz_date.tm_min = uInt(local.time().minute());
    info.tmz_date.tm_hour = uInt(local.time().hour());
    info.tmz_date.tm_mday = uInt(local.date().day());
    // Minizip counts months from 0, so March is 2, whereas QDate counts from 1; the year is passed
    // in full.
    info.tmz_date.tm_mon = uInt(local.date().month() - 1);
    info.tmz_date.tm_year = uInt(local.date().year());
    return info;
}

} // namespace

XlsxPackage::XlsxPackage(const PendingSave& file) : finalPath_(file.path()), output_(new Output) {
    output_->fd = file.descriptor();
    zlib_filefunc64_def io{};
    io.zopen64_file = openOutput;
    io.zread_file = readOutput;
    io.zwrite_file = writeOutput;
    io.ztell64_file = tellOutput;
    io.zseek64_file = seekOutput;
    io.zclose_file = closeOutput;
    io.zerror_file = outputError;
    io.opaque = output_;
    zip_ = zipOpen2_64(file.temporaryPath().constData(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip_) {
        const int error = output_->error;
        delete output_;
        output_ = nullptr;
        fail(error ? SystemErrorText(error) : QStringLiteral("o minizip não abriu o arquivo"));
    }
}

XlsxPackage::~XlsxPackage() {
    if (zip_) zipClose(zip_, nullptr); // the file is incomplete anyway and will be removed
    delete output_;
}

void XlsxPackage::check(int result, const char* call) const {
    if (result == ZIP_OK) return;
    if (output_->error) fail(SystemErrorText(output_->error));
    fail(QStringLiteral("%1 falhou com o código %2").arg(QLatin1String(call)).arg(result));
}

// Takes the part through a whole entry, with minizip deflating it and computing its CRC. An entry
// must be closed before the next one opens. Relies on created_ being set.
void XlsxPackage::writePart(const char* name, const QByteArray& xml) {
    const zip_fileinfo info = entryInfo(created_);
    check(zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0),
          "zipOpenNewFileInZip64");
    check(zipWriteInFileInZip(zip_, xml.constData(), unsigned(xml.size())), "zipWriteInFileInZip");
    check(zipCloseFileInZip(zip_), "zipCloseFileInZip");
}

void XlsxPackage::writeParts(const QString& sheetName, const QDateTime& created) {
    // Stored first because writePart and beginSheet both read it for their entries' time stamps.
    created_ = created;
    writePart("[Content_Types].xml", contentTypes());
    writePart("_rels/.rels", packageRelationships());
    writePart("docProps/app.xml", appProperties(sheetName));
    writePart("docProps/core.xml", coreProperties(created));
    writePart("xl/workbook.xml", workbook(sheetName));
    writePart("xl/_rels/workbook.xml.rels", workbookRelationships());
    writePart("xl/styles.xml", styles());
}

// In raw mode minizip stores the bytes as they come, so level just sets the header's flags and
// compresses nothing. The negative window bits stand for deflate data without a zlib header. With
// zip64 off, both sizes must fit in 32 bits, which convertTextToXlsx checks before each
// writeSheet. The entry stays open until endSheet.
void XlsxPackage::beginSheet(int level) {
    const zip_fileinfo info = entryInfo(created_);
    check(zipOpenNewFileInZip4_64(zip_, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0,
                                  nullptr, Z_DEFLATED, level, /*raw=*/1, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, /*zip64=*/0),
          "zipOpenNewFileInZip4_64");
}

// Successive calls continue the same entry, so their data must join into one deflate stream, in
// order.
void XlsxPackage::writeSheet(const void* deflated, std::size_t size) {
    // zipWriteInFileInZip takes an unsigned length.
    const char* p = static_cast<const char*>(deflated);
    while (size > 0) {
        // 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB; a size of 0 writes nothing.
        const std::size_t piece = std::min<std::size_t>(size, 1u << 30);
        check(zipWriteInFileInZip(zip_, p, unsigned(piece)), "zipWriteInFileInZip");
        p += piece;
        size -= piece;
    }
}

// Raw mode leaves minizip unable to know the XML behind the data, so its uncompressed length and
// CRC come from the caller; the compressed length it has counted itself.
void XlsxPackage::endSheet(std::uint64_t xmlBytes, std::uint32_t crc) {
    check(zipCloseFileInZipRaw64(zip_, xmlBytes, crc), "zipCloseFileInZipRaw64");
}

// Writes the zip's central directory and closes the descriptor, so it must follow endSheet and
// precede the commit of the pending file. No further part can be written afterwards; output_
// remains, so check can still report an errno from this last step.
void XlsxPackage::close() {
    void* zip = zip_;
    zip_ = nullptr; // zipClose frees it, failing or not
    check(zipClose(zip, nullptr), "zipClose");
}

void XlsxPackage::fail(const QString& why) const {
    throw AutomationError(fileSaveMessage(finalPath_, why));
}

} // namespace sdx::automation
