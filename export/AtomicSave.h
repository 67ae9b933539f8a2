#pragma once
// Saving a whole file so that readers see the old file or the new one, never a part.

#include <QString>

#include <cstddef>

namespace sdx {

// Writes `size` bytes to a temporary file beside `path`, flushes it to disk and renames it
// over `path`. On failure nothing is left under `path` but what was there before, and
// Error is raised: "Não foi possível gravar o arquivo <path>: <system's error text>".
void saveFileAtomically(const QString& path, const char* data, std::size_t size);

} // namespace sdx
