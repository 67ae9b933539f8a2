#pragma once
// The workbook's zip container, written by minizip straight into a pending file: the small
// parts (content types, relationships, workbook, styles, document properties) deflated by
// minizip, and the one sheet, whose deflate data the caller hands over already compressed
// (minizip's raw mode), so the headers and the central directory stay in the library.

#include "framework/PendingSave.h"

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace sdx::automation {

class XlsxPackage {
public:
    // Opens the zip on the pending file's descriptor, which stays the file's: close() leaves it
    // open for the save's finish(). Every failure throws AutomationError naming file.path(),
    // with the system's text when a write failed.
    explicit XlsxPackage(const PendingSave& file);
    // Closes an unfinished zip; the pending file is then removed by its owner.
    ~XlsxPackage();
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    // Writes every part but the sheet, for one sheet named `sheetName`; `created` is the
    // document's creation time.
    void writeParts(const QString& sheetName, const QDateTime& created);

    // The sheet entry, without zip64 (sizes under 4 GiB): begun with the deflate level that
    // compressed it (recorded only), written in pieces of deflate data, ended with the
    // uncompressed size and CRC-32.
    void beginSheet(int level);
    void writeSheet(const void* deflated, std::size_t size);
    void endSheet(std::uint64_t xmlBytes, std::uint32_t crc);

    // Writes the central directory.
    void close();

    // Throws fileSaveMessage(<final name>, why) as AutomationError.
    [[noreturn]] void fail(const QString& why) const;

    struct Output; // the file minizip writes through, in the .cpp

private:
    void writePart(const char* name, const QByteArray& xml);
    void check(int result, const char* call) const;

    QString finalPath_;
    QDateTime created_;
    Output* output_ = nullptr;
    void* zip_ = nullptr;
};

} // namespace sdx::automation
