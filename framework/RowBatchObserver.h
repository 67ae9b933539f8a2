#pragma once
// Follows the rows of a data packet while they are decoded into a data set, batch by batch, so
// that work on them (a file written while the answer still arrives) can start before the last
// row is in. Set on a data set before a call (TDataSet::RowObserver); the data set that
// receives the call's rows takes it over (TClientDataSet::PrepareFresh).

#include <cstddef>
#include <string_view>

namespace sdx {

class TDataSet;

// Called on the decoding thread, one call at a time and never while the data set changes. Its
// calls must not throw: a failure of the observer's own work is the observer's to keep.
class RowBatchObserver {
public:
    virtual ~RowBatchObserver() = default;

    // A load into the data set begins, or begins again (the call is sent once more after its
    // connection broke): whatever the calls before told is void.
    virtual void restart() noexcept = 0;
    // The packet's fields are in `data`, no row yet; `json` is the text of its "fields" array.
    virtual void fields(const TDataSet& data, std::string_view json) noexcept = 0;
    // Storage rows [first, last) were appended to `data`, decoded from `json`, the text of an
    // array of those rows. The data set and the text may be read until the call returns, and
    // not after: the next batch may move the data set's values.
    virtual void rows(const TDataSet& data, std::size_t first, std::size_t last,
                      std::string_view json) noexcept = 0;
};

} // namespace sdx
