#pragma once
// Reads an entry's uncompressed size from a zip file's central directory, to check what a zip
// writer reported against what it was given.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sdx::automation {

// The uncompressed size of the entry `name` of the zip file at `nativePath`; nullopt when the
// file has no such entry. Throws AutomationError when the file cannot be read or its central
// directory is not a valid zip one (ZIP64 is not read: the workbooks are written without it).
std::optional<std::uint64_t> zipEntrySize(const QByteArray& nativePath, std::string_view name);

} // namespace sdx::automation
