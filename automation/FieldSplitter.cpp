/*
 * Strips the quotes from one field in a single pass, into a buffer that the next quoted field
 * overwrites.
 */
#include "automation/FieldSplitter.h"

namespace sdx::automation {

// Called at 0, the line "a;""b"x;c leaves a;"bx in unquoted_ and returns 8, the position of the
// delimiter.
std::size_t FieldSplitter::unquote(std::string_view line, std::size_t at) {
    unquoted_.clear();
    std::size_t i = at + 1;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                unquoted_.push_back('"');
                i += 2;
                continue;
            }
            ++i;
            const std::size_t end = fieldEnd(line, i);
            unquoted_.append(line.substr(i, end - i));
            return end;
        }
        unquoted_.push_back(c);
        ++i;
    }
    return i;
}

} // namespace sdx::automation
